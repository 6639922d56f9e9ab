// Keyboard and timer interrupts: the INT 9 key-state handler and the INT 8
// timer that calls one user procedure at a programmed PIT rate, or once per
// video frame at the start of the vertical retrace.
#pragma once

#include <cstdint>

// Entry n is 1 while the key with scan code n is held down. Written only by
// the keyboard handler.
extern volatile int16_t kbx_key_state[128];
// Key presses seen (every make code that reached the table), wrapping.
extern volatile int16_t kbx_key_presses;
// 128 right after an 0xE0 prefix byte, 0 after any other byte.
extern volatile int32_t kbx_key_extended;

// Install and remove the INT 9 handler. Installing also registers the
// removal in the exit list, so a fatal exit never leaves the vector pointing
// at a dead handler; both are harmless when repeated.
void kbx_install_keyboard();
void kbx_remove_keyboard();
void kbx_keyboard_interrupt();
