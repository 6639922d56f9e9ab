// A headless picture check: mode 13h, a palette through the DAC, blocks
// cleared and written pixel by pixel and copied to the screen, one retrace.
#include <cstring>

#include "toolkit/kbx.h"

// Copies a block row by row onto the 320-wide mode 13h screen.
static void copy_to_screen(const KbxBlock* b, int x, int y)
{
    uint8_t* screen = kbx_screen.pixels;
    const uint8_t* src = kbx_block_pixels(b);
    for (int row = 0; row < b->height; row++)
        std::memcpy(screen + (y + row) * 320 + x, src + row * b->width, size_t(b->width));
}

// A block of one colour, made by clearing it as the drawing target.
static KbxBlock* solid_block(int16_t w, int16_t h, uint8_t colour)
{
    KbxBlock* b = kbx_new_block(w, h);
    kbx_set_target(b);
    kbx_clear_target(colour);
    return b;
}

int program_main(int, char**)
{
    if (!kbx_detect_vga())
        return 1;
    kbx_set_vga_mode();

    KbxPalette pal = {};
    kbx_set_palette_entry(1, 63, 0, 0, &pal);
    kbx_set_palette_entry(2, 0, 63, 0, &pal);
    kbx_set_palette_entry(3, 0, 0, 63, &pal);
    kbx_set_palette_entry(4, 63, 63, 63, &pal);
    kbx_set_palette_entry(5, 32, 16, 8, &pal);
    kbx_set_palette_entry(6, 70, 80, 255, &pal);  // each above 63: white
    kbx_set_palette(0, 255, &pal);

    kbx_set_target_screen();
    kbx_clear_target(0);

    KbxBlock* red = solid_block(100, 60, 1);
    KbxBlock* green = solid_block(100, 60, 2);
    KbxBlock* blue = solid_block(100, 60, 3);
    // 8 x 8 checks of colours 4 and 5, written pixel by pixel.
    KbxBlock* checks = kbx_new_block(64, 64);
    uint8_t* p = kbx_block_pixels(checks);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++)
            p[y * 64 + x] = uint8_t(((x / 8 + y / 8) & 1) ? 5 : 4);

    kbx_set_target_screen();
    copy_to_screen(red, 10, 10);
    copy_to_screen(green, 120, 10);
    copy_to_screen(blue, 210, 130);
    copy_to_screen(checks, 10, 120);
    kbx_screen.pixels[199 * 320 + 319] = 6;

    kbx_free_block(red);
    kbx_free_block(green);
    kbx_free_block(blue);
    kbx_free_block(checks);
    kbx_wait_retrace();
    return 0;
}
