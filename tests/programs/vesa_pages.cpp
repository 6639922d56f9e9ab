// A headless page check: four frames in a 640 x 480 VESA mode, each drawn to
// the hidden page and shown, without ever waiting for the retrace. With the
// argument "linear" the pages flip in the frame buffer; otherwise the
// virtual screen is copied to the banked screen. Prints the shown page of
// every frame.
#include <cstdio>
#include <cstring>

#include "toolkit/kbx.h"

int program_main(int argc, char** argv)
{
    int linear = argc > 1 && std::strcmp(argv[1], "linear") == 0;
    if (kbx_detect_vesa() <= 0)
        return 2;
    kbx_read_vesa_modes();
    if (!kbx_set_vesa_mode(640, 480, 8, linear))
        return 3;
    KbxPalette pal = {};
    for (int i = 0; i < 256; i++)
        kbx_set_palette_entry((uint8_t)i, (uint8_t)(i & 63), (uint8_t)(i >> 2), 0, &pal);
    kbx_set_palette(0, 255, &pal);
    for (int k = 0; k < 4; k++) {
        kbx_set_active_page(1);
        kbx_clear_screen((uint8_t)(k + 1));
        kbx_set_colour((uint8_t)(100 + k));
        kbx_draw_bar((int16_t)(k * 100), 200, (int16_t)(k * 100 + 49), 279);
        kbx_set_text_colour(200);
        kbx_print_text(8, 8, nullptr, "frame %d", k);
        kbx_show_page(0);
        std::printf("%d", kbx_vesa.shown_page);
    }
    std::printf("\n");
    kbx_free_virtual_screen();
    kbx_set_video_mode(3);
    return 0;
}
