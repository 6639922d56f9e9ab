// BIOS video modes through the video BIOS (INT 10h).
#include "toolkit/ksetmode.h"

#include "pc/pc.h"
#include "toolkit/kscreen.h"
#include "toolkit/ktarget.h"

static PcRegs int10(uint32_t ax)
{
    PcRegs in = {};
    in.eax = ax;
    PcRegs out = {};
    pc_int386(0x10, &in, &out);
    return out;
}

void kbx_set_vga_mode()
{
    int10(0x0013);
    kbx_end_vesa_mode();
    kbx_visible_pixels = pc_phys(PC_VIDEO_WINDOW, PC_VIDEO_WINDOW_SIZE);
    kbx_visible_kind = KBX_TARGET_LINEAR;
    kbx_screen.pixels = kbx_visible_pixels;
    kbx_screen.width = 320;
    kbx_screen.height = 200;
    kbx_screen.visible_width = 320;
    kbx_screen.visible_height = 200;
    kbx_screen.mode = 19;
    kbx_screen.kind = KBX_TARGET_LINEAR;
    // The window is otherwise left alone, but a larger mode's window would
    // now reach past the 320 x 200 screen.
    kbx_keep_clip_in_target();
}

void kbx_set_video_mode(int mode)
{
    // AH must stay 0: a larger number would call another BIOS function.
    if (mode < 0 || mode > 255)
        return;
    int10(uint32_t(mode));
    kbx_end_vesa_mode();
    kbx_screen.mode = int16_t(mode);
}

int kbx_get_video_mode() { return int(int10(0x0F00).eax & 0xFF); }

int kbx_detect_vga()
{
    uint8_t code = uint8_t(int10(0x1A00).ebx & 0xFF);
    return code == 8 || code == 12 ? 1 : 0;
}
