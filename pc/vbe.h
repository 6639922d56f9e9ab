// The virtual SVGA card's VESA BIOS extension, as the host side sees it:
// its settings (from QZPC_VBE at every boot), its state and its call log.
// Only pc/ and the tests include this header.
#pragma once

#include <cstdint>
#include <vector>

struct PcVbeCard {
    uint16_t version;         // 0x0200, 0x0102, or 0: no VBE
    bool lfb;                 // modes offer the linear frame buffer (VBE 2.0)
    uint16_t window_kb;       // window A size
    uint16_t granularity_kb;  // window positions are in these units
    bool eight_bit;           // the 8-bit modes are supported (a board may offer none)
    // Failure injection: the function answers AX = 014Fh.
    bool fail_mode_info, fail_set_mode, fail_set_window, fail_display_start;
};
// The card's settings; a test may change them after the boot.
PcVbeCard* pc_vbe_card();

struct PcVbeState {
    int mode;                  // VBE mode set, -1 while a BIOS mode shows
    bool lfb;                  // set with the linear frame buffer bit
    uint32_t window_offset;    // video memory under window A
    int display_x, display_y;  // display start
};
const PcVbeState* pc_vbe_state();

struct PcVbeCall {
    uint16_t ax, bx, cx, dx;  // as the caller passed them
};
// Every VBE call since boot, in order.
const std::vector<PcVbeCall>& pc_vbe_log();
void pc_vbe_clear_log();

struct PcVbeModeSpec {
    uint16_t number;
    uint16_t width, height;
    uint8_t bpp;
};
// The modes the card lists, in list order.
const std::vector<PcVbeModeSpec>& pc_vbe_modes();
