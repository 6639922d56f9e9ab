// BIOS video modes.
#pragma once

// INT 10h mode 13h: the screen becomes the 320 x 200 x 256 window at
// 0xA0000 (mode 19). The clip window is left as it is.
void kbx_set_vga_mode();
// INT 10h function 00h with the mode (0..255; larger numbers make no call);
// records the number in kbx_screen.mode and changes nothing else there.
void kbx_set_video_mode(int mode);
// The current BIOS mode (INT 10h AX = 0F00h).
int kbx_get_video_mode();
// 1 when the display combination code is VGA or MCGA with a colour
// analog display (8 or 12), else 0.
int kbx_detect_vga();
