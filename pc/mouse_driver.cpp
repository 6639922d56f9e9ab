// The mouse driver (INT 33h): position in a virtual screen twice as wide as
// a 320-pixel mode, limits, cursor shape and visibility, and the program's
// event procedure, which is called at safe points while interrupts are
// enabled, as the driver's interrupt-time callback would be.
#include "pc/mouse_driver.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "pc/core.h"

namespace {

constexpr uint16_t EVENT_MOVED = 0x01;
constexpr uint16_t EVENT_PRESSED[3] = {0x02, 0x08, 0x20};
constexpr uint16_t EVENT_RELEASED[3] = {0x04, 0x10, 0x40};
constexpr int64_t RETRY_TICKS = PC_PIT_HZ / 1000;

const uint16_t k_default_shape[32] = {
    0x3FFF, 0x1FFF, 0x0FFF, 0x07FF, 0x03FF, 0x01FF, 0x00FF, 0x007F,
    0x003F, 0x001F, 0x01FF, 0x00FF, 0x30FF, 0xF87F, 0xF87F, 0xFC7F,
    0x0000, 0x4000, 0x6000, 0x7000, 0x7800, 0x7C00, 0x7E00, 0x7F00,
    0x7F80, 0x7C00, 0x6C00, 0x4600, 0x0600, 0x0300, 0x0300, 0x0000,
};

PcMouseDriverState g_state;
int g_remainder_x, g_remainder_y;  // mickeys not yet worth a step
uint16_t g_conditions;             // events since the procedure was last called
uint32_t g_retry_event;
bool g_in_proc;

// The virtual screen the driver assumes for the current BIOS mode.
void default_limits() {
    g_state.x_min = 0;
    g_state.x_max = 639;
    g_state.y_min = 0;
    g_state.y_max = pc_bios_video_mode() == 0x13 || pc_bios_video_mode() == 0x03 ? 199 : 479;
}

void clamp_position() {
    g_state.x = std::clamp(g_state.x, g_state.x_min, g_state.x_max);
    g_state.y = std::clamp(g_state.y, g_state.y_min, g_state.y_max);
}

void driver_reset() {
    default_limits();
    g_state.x = (g_state.x_max + 1) / 2;
    g_state.y = (g_state.y_max + 1) / 2;
    g_state.cursor_level = -1;
    g_state.hot_x = g_state.hot_y = 0;
    std::memcpy(g_state.shape, k_default_shape, sizeof g_state.shape);
    g_state.event_proc = nullptr;
    g_state.event_mask = 0;
    g_state.mickeys_x = 8;
    g_state.mickeys_y = 16;
    g_state.double_speed = 64;
    g_remainder_x = g_remainder_y = 0;
    g_conditions = 0;
}

void retry(void*);

void schedule_retry() {
    if (!g_retry_event) g_retry_event = pc_event_schedule(pc_clock_now() + RETRY_TICKS, retry, nullptr);
}

// Calls the event procedure with what happened since its last call, or
// tries again shortly while interrupts are disabled.
void deliver() {
    const uint16_t conditions = uint16_t(g_conditions & g_state.event_mask);
    if (!g_state.event_proc || !conditions) {
        g_conditions = 0;
        return;
    }
    if (!pc_interrupts_enabled() || g_in_proc) {
        schedule_retry();
        return;
    }
    g_conditions = 0;
    g_in_proc = true;
    ++g_state.events_delivered;
    const PcMouseEventProc proc = g_state.event_proc;
    pc_disable();
    proc(conditions, g_state.buttons, uint16_t(g_state.x), uint16_t(g_state.y));
    pc_enable();
    g_in_proc = false;
}

void retry(void*) {
    g_retry_event = 0;
    deliver();
}

void event(uint16_t conditions) {
    g_conditions |= conditions;
    deliver();
}

void mouse_move(int dx, int dy) {
    if (!g_state.present) return;
    // Mickeys to driver steps: mickeys_x mickeys are 8 steps.
    g_remainder_x += dx * 8;
    g_remainder_y += dy * 8;
    const int sx = g_remainder_x / g_state.mickeys_x;
    const int sy = g_remainder_y / g_state.mickeys_y;
    g_remainder_x -= sx * g_state.mickeys_x;
    g_remainder_y -= sy * g_state.mickeys_y;
    if (dx == 0 && dy == 0) return;
    g_state.x += sx;
    g_state.y += sy;
    clamp_position();
    event(EVENT_MOVED);
}

void mouse_button(int button, bool down) {
    if (!g_state.present || button < 0 || button > 2) return;
    if (button == 2 && g_state.buttons_fitted < 3) return;
    const uint16_t bit = uint16_t(1u << button);
    if (((g_state.buttons & bit) != 0) == down) return;
    g_state.buttons = down ? uint16_t(g_state.buttons | bit) : uint16_t(g_state.buttons & ~bit);
    event(down ? EVENT_PRESSED[button] : EVENT_RELEASED[button]);
}

int16_t s16(uint32_t v) { return int16_t(uint16_t(v)); }
void set_lo16(uint32_t& reg, uint32_t v) { reg = (reg & 0xFFFF0000u) | (v & 0xFFFF); }

void mouse_service(PcRealModeCall* r, void* ptr) {
    if (!g_state.present) {
        // Without a driver the vector holds an IRET: nothing changes, and
        // function 00h reads back AX = 0.
        if ((r->eax & 0xFFFF) == 0) set_lo16(r->eax, 0);
        return;
    }
    switch (r->eax & 0xFFFF) {
    case 0x00:
        driver_reset();
        set_lo16(r->eax, 0xFFFF);
        set_lo16(r->ebx, uint32_t(g_state.buttons_fitted));
        break;
    case 0x01:
        if (g_state.cursor_level < 0) ++g_state.cursor_level;
        break;
    case 0x02: --g_state.cursor_level; break;
    case 0x03:
        // A program spinning on an unchanged poll waits for the next event.
        pc_poll_idle(uintptr_t(&g_state), uint32_t(g_state.buttons) << 26 ^ uint32_t(g_state.x) << 13 ^
                                              uint32_t(g_state.y));
        set_lo16(r->ebx, g_state.buttons);
        set_lo16(r->ecx, uint32_t(g_state.x));
        set_lo16(r->edx, uint32_t(g_state.y));
        break;
    case 0x04:
        g_state.x = s16(r->ecx);
        g_state.y = s16(r->edx);
        clamp_position();
        break;
    case 0x07:
    case 0x08: {
        int lo = s16(r->ecx), hi = s16(r->edx);
        if (lo > hi) std::swap(lo, hi);
        if ((r->eax & 0xFFFF) == 0x07) {
            g_state.x_min = lo;
            g_state.x_max = hi;
        } else {
            g_state.y_min = lo;
            g_state.y_max = hi;
        }
        clamp_position();
        break;
    }
    case 0x09: {
        // ES:EDX names the shape; from protected mode the pointer travels
        // in ptr, through a real-mode call it is a real-mode address.
        const uint8_t* shape = static_cast<const uint8_t*>(ptr);
        if (!shape) shape = pc_phys(uint32_t(r->es) * 16 + (r->edx & 0xFFFF), sizeof g_state.shape);
        if (!shape) break;
        g_state.hot_x = s16(r->ebx);
        g_state.hot_y = s16(r->ecx);
        std::memcpy(g_state.shape, shape, sizeof g_state.shape);
        break;
    }
    case 0x0C:
        // Only a protected-mode procedure can be called back here.
        g_state.event_mask = uint16_t(r->ecx);
        g_state.event_proc = reinterpret_cast<PcMouseEventProc>(ptr);
        g_conditions = 0;
        break;
    case 0x0F:
        g_state.mickeys_x = std::max(1, int(s16(r->ecx)));
        g_state.mickeys_y = std::max(1, int(s16(r->edx)));
        break;
    case 0x13: g_state.double_speed = (r->edx & 0xFFFF) ? int(r->edx & 0xFFFF) : 64; break;
    default: break;
    }
}

void mouse_reset() {
    g_state = PcMouseDriverState{};
    g_state.present = true;
    g_state.buttons_fitted = 3;
    if (const char* setting = std::getenv("QZPC_MOUSE")) {
        if (std::strcmp(setting, "none") == 0) g_state.present = false;
        else if (std::strcmp(setting, "2") == 0) g_state.buttons_fitted = 2;
    }
    g_retry_event = 0;  // the clock's reset dropped the previous boot's events
    g_in_proc = false;
    driver_reset();
    pc_service_attach(0x33, mouse_service);
    pc_input_attach_mouse(mouse_move, mouse_button);
}

void mouse_bios_mode(uint8_t) {
    // A mode set gives the driver the new mode's screen; the cursor hides.
    default_limits();
    clamp_position();
    g_state.cursor_level = -1;
}

}  // namespace

const PcMouseDriverState& pc_mouse_driver_state() { return g_state; }

void pc_mouse_driver_configure(bool present, int buttons) {
    g_state.present = present;
    g_state.buttons_fitted = buttons == 2 ? 2 : 3;
}

PC_DEVICE(mouse_driver, mouse_reset, mouse_bios_mode, nullptr);
