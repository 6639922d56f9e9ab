// Calls one entry of the display-device table before any binding; argv[1]
// is the entry number (0..26 main entries, 27..29 the fog entries). The
// exit procedure shows that the exit list ran.
#include <cstdio>
#include <cstdlib>

#include "engine/qz.h"
#include "toolkit/kbx.h"

// Calls one entry of qz_device, chosen by number, with small dummy arguments and some null
// pointers. Two lines of output tell the outcomes apart: "returned" appears when the entry comes
// back, and the exit procedure's line when the exit list runs.
static void note_exit() { std::printf("exit list ran\n"); }

int program_main(int argc, char** argv)
{
    // Registered before the call, because an entry that ends the program would not come back here.
    kbx_add_exit_procedure(note_exit);
    // Without an argument the number is -1 and falls to default; text that is not a number becomes
    // 0 and calls set_mode.
    const int entry = argc > 1 ? std::atoi(argv[1]) : -1;
    QzDeviceProcs& d = qz_device;
    switch (entry) {
    case 0: d.set_mode(320, 200, 60); break;
    case 1: d.lock_frame_buffer(); break;
    case 2: d.unlock_frame_buffer(); break;
    case 3: d.draw_polygon_list(); break;
    case 4: d.set_clip_window(0, 0, 319, 199); break;
    case 5: d.set_colour(15); break;
    case 6: d.fill_rect(1, 2, 3, 4); break;
    case 7: d.draw_rect(1, 2, 3, 4); break;
    case 8: d.draw_line(1, 2, 3, 4); break;
    case 9: d.draw_vline(1, 2, 3); break;
    case 10: d.draw_hline(1, 2, 3); break;
    case 11: d.draw_text(1, 2, nullptr, "text"); break;
    case 12: d.find_colour(1, 2, 3); break;
    case 13: d.grab_block(1, 2, 3, 4); break;
    case 14: d.put_block(1, 2, 0, 0, nullptr); break;
    case 15: d.put_block_mode(1, 2, nullptr, 0, 1); break;
    case 16: d.clear_screen(); break;
    case 17: d.select_page(1); break;
    case 18: d.show_page(1); break;
    case 19: d.add_texture("name", nullptr); break;
    case 20: d.alloc_textures(16); break;
    case 21: d.free_textures(); break;
    case 22: d.load_texture("file.pcx"); break;
    case 23: d.draw_texture(1, 2, 0, 0); break;
    case 24: d.draw_texture_scaled(1, 2, 3, 4, 0, 0); break;
    case 25: d.reserved(); break;
    case 26: d.draw_faces(nullptr, nullptr, nullptr, 0); break;
    case 27: d.set_fog(1); break;
    case 28: d.set_fog_colour(7); break;
    case 29: d.set_fog_range(1.0f, 2.0f); break;
    // Status 2 keeps a wrong number apart from an entry that returned, which ends with 0.
    default: std::printf("no such entry\n"); return 2;
    }
    std::printf("returned\n");
    return 0;
}
