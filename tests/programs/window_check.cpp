// Draws a fixed mode 13h picture and waits, frame by frame, for the A key in
// the keyboard handler's table (or for argv[1] frames); with argv[2] "mouse"
// for the left button instead. For the window front
// end: its picture against the headless snapshot, and host keys.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "toolkit/kbx.h"

int program_main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 70;
    kbx_set_vga_mode();
    kbx_set_target_screen();
    // Four bars of pure colours over a grey band.
    static const uint8_t colours[5][3] = {{63, 0, 0}, {0, 63, 0}, {0, 0, 63}, {63, 63, 0}, {32, 32, 32}};
    pc_outp(0x3C8, 1);
    for (const auto& c : colours)
        for (uint8_t v : c) pc_outp(0x3C9, v);
    uint8_t* screen = pc_phys(0xA0000, 64000);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) screen[y * 320 + x] = uint8_t(y >= 80 && y < 120 ? 5 : 1 + x / 80);
    if (argc > 2 && std::strcmp(argv[2], "mouse") == 0) {
        // Until the left button: where the mouse went from the centre.
        if (kbx_init_mouse() <= 0) return 2;
        int frame = 0;
        while (frame < frames && !(kbx_mouse.buttons & 1)) {
            kbx_wait_retrace();
            ++frame;
        }
        std::printf("mouse %d %d buttons %d\n", kbx_mouse.x, kbx_mouse.y, kbx_mouse.buttons);
        kbx_reset_mouse();
        return 0;
    }
    kbx_install_keyboard();
    int frame = 0;
    while (frame < frames && !kbx_key_state[30]) {
        kbx_wait_retrace();
        ++frame;
    }
    std::printf("%s\n", kbx_key_state[30] ? "key A" : "no key");
    kbx_remove_keyboard();
    return 0;
}
