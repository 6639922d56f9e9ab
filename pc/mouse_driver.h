// The INT 33h mouse driver as the host and the tests see it.
#pragma once

#include <cstdint>

#include "pc/pc.h"

struct PcMouseDriverState {
    bool present;               // answers function 00h
    int buttons_fitted;         // 2 or 3
    int x, y;                   // driver coordinates (x is twice the pixel x in 320-wide modes)
    int x_min, x_max, y_min, y_max;
    uint16_t buttons;           // bit 0 left, bit 1 right, bit 2 middle
    int cursor_level;           // 0 shown, below 0 hidden
    int hot_x, hot_y;
    uint16_t shape[32];         // screen mask, then cursor mask
    PcMouseEventProc event_proc;
    uint16_t event_mask;
    int mickeys_x, mickeys_y;   // mickeys per 8 pixels
    int double_speed;           // mickeys per second
    uint32_t events_delivered;  // calls of the event procedure
};
const PcMouseDriverState& pc_mouse_driver_state();

// Whether a driver is loaded and how many buttons the mouse has; read at
// boot from QZPC_MOUSE ("none", "2" or "3"; default 3), changeable after.
void pc_mouse_driver_configure(bool present, int buttons);
