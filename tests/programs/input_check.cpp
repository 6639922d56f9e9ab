// Exercises the keyboard, timer and mouse handlers in a whole program; the
// scenario is argv[1]. Input comes from the machine's input script.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pc/mouse_driver.h"
#include "toolkit/kbx.h"

static PcIsr g_bios8, g_bios9;

static void say(const char* text) {
    std::printf("%s\n", text);
    std::fflush(stdout);
}

// Registered first, so it runs last: what the other exit procedures left.
static void report_vectors() {
    std::printf("vector 8 %s, vector 9 %s\n", pc_get_vector(8) == g_bios8 ? "restored" : "ours",
                pc_get_vector(9) == g_bios9 ? "restored" : "ours");
    std::printf("mouse procedure %s\n", pc_mouse_driver_state().event_proc ? "set" : "removed");
    std::fflush(stdout);
}

static void other_handler() { pc_outp(0x20, 0x20); }

static volatile int g_ticks;
static void tick() { g_ticks = g_ticks + 1; }

// Key table changes, frame by frame, until Esc is held.
static int watch_keys() {
    kbx_install_keyboard();
    int16_t last[128] = {};
    for (int frame = 0; frame < 2000 && !kbx_key_state[1]; ++frame) {
        kbx_wait_retrace();
        for (int n = 0; n < 128; ++n) {
            if (kbx_key_state[n] == last[n]) continue;
            std::printf("%c%d\n", kbx_key_state[n] ? '+' : '-', n);
            last[n] = kbx_key_state[n];
        }
    }
    std::printf("esc %d, presses %d\n", kbx_key_state[1], kbx_key_presses);
    kbx_remove_keyboard();
    return 0;
}

// Characters read at the console, typed or sent as keys.
static int console_keys(int count) {
    for (int i = 0; i < count; ++i) std::printf("%d ", pc_getch());
    std::printf("\n");
    return 0;
}

// Mode 13h, 60 Hz tick, the mouse drawing where it is: the picture depends
// on every scripted event and its time.
static int draw_mouse() {
    kbx_set_vga_mode();
    kbx_set_target_screen();
    if (kbx_init_mouse() <= 0) return 2;
    kbx_install_keyboard();
    kbx_install_timer();
    kbx_start_timer(tick, 19886);
    uint8_t* screen = pc_phys(0xA0000, 64000);
    while (!kbx_key_state[1] && g_ticks < 600) {
        kbx_wait_retrace();
        const int x = kbx_mouse.x, y = kbx_mouse.y;
        if (x >= 0 && x < 320 && y >= 0 && y < 200) screen[y * 320 + x] = uint8_t(1 + kbx_mouse.buttons);
        screen[(g_ticks % 200) * 320 + 319] = 15;
    }
    kbx_reset_mouse();
    kbx_stop_timer();
    kbx_remove_timer();
    kbx_remove_keyboard();
    std::printf("ticks %d\n", g_ticks);
    return 0;
}

int program_main(int argc, char** argv) {
    const char* what = argc > 1 ? argv[1] : "";
    g_bios8 = pc_get_vector(8);
    g_bios9 = pc_get_vector(9);
    if (!std::strcmp(what, "fatal")) {
        // A fatal error with every handler installed.
        kbx_add_exit_procedure(report_vectors);
        kbx_set_vga_mode();
        kbx_set_target_screen();
        kbx_init_mouse();
        kbx_install_keyboard();
        kbx_install_timer();
        kbx_start_timer(tick, 19886);
        kbx_fatal("boom");
    }
    if (!std::strcmp(what, "removed")) {
        // Removed by the program first: the exit list's removals do nothing.
        kbx_add_exit_procedure(report_vectors);
        kbx_install_keyboard();
        kbx_install_timer();
        kbx_remove_keyboard();
        kbx_remove_timer();
        pc_set_vector(9, other_handler);  // someone else's handler now; must stay
        g_bios9 = other_handler;
        say("main returns");
        return 0;
    }
    if (!std::strcmp(what, "keys")) return watch_keys();
    if (!std::strcmp(what, "console")) return console_keys(argc > 2 ? std::atoi(argv[2]) : 1);
    if (!std::strcmp(what, "mouse")) return draw_mouse();
    say("unknown scenario");
    return 1;
}
