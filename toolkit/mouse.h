// The mouse through the INT 33h driver: an event procedure stores the
// buttons and the position in target pixels; the driver's horizontal
// coordinates are twice the pixel x.
#pragma once

#include <cstdint>

// Buttons (bit 0 left, bit 1 right, bit 2 middle), x and y in target pixels:
// 6 bytes in this order, locked, written by the event procedure.
struct KbxMouseState {
    int16_t buttons;
    int16_t x;
    int16_t y;
};
static_assert(sizeof(KbxMouseState) == 6);

extern volatile KbxMouseState kbx_mouse;

// The default arrow: 16 screen-mask words, then 16 cursor-mask words.
extern const uint16_t kbx_default_cursor[32];

// Number of buttons; 0 without a driver; -1 when locking fails.
int kbx_init_mouse();
void kbx_reset_mouse();
void kbx_show_mouse();
void kbx_hide_mouse();
void kbx_wait_mouse_release();
void kbx_set_mouse_limits(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void kbx_set_mouse_speed(int16_t horizontal, int16_t vertical);
void kbx_set_mouse_threshold(int16_t speed);
void kbx_set_mouse_cursor(int16_t hot_x, int16_t hot_y, const uint16_t* shape);
void kbx_set_mouse_position(int16_t x, int16_t y);
void kbx_install_mouse_event();
void kbx_mouse_event(uint16_t mask, uint16_t buttons, uint16_t x, uint16_t y);
void kbx_mouse_event_end();
// DPMI 0600h: 1 when the region is locked, 0 when refused.
int kbx_lock_region(const volatile void* address, uint32_t length);
