// Inside the virtual PC: what its devices, drivers and front ends share.
// Only pc/ includes this header.
#pragma once

#include <cstdint>

#include "pc/pc.h"

// ---------------------------------------------------------------------------
// Time. The machine counts PIT input ticks (1193182 Hz). Headless, virtual
// time starts at 0 and moves only by the costs of platform entries and by
// waits, which jump to what they wait for; in window mode it follows the
// host's monotonic clock. Scheduled events run at safe points, in time order.
// ---------------------------------------------------------------------------
constexpr int64_t PC_PIT_HZ = 1193182;
constexpr int64_t PC_FRAME_TICKS = 17045;   // one 70 Hz video frame
constexpr int64_t PC_RETRACE_TICKS = 760;   // vertical retrace (bit 3 of 0x3DA), about 0.64 ms
constexpr int64_t PC_COST_PORT = 1;         // one port access
constexpr int64_t PC_COST_CALL = 8;         // one software interrupt or run-time call
constexpr int64_t PC_TIME_NEVER = INT64_MAX;

int64_t pc_clock_now();
bool pc_clock_realtime();
// A platform entry costing ticks (headless); a safe point either way.
void pc_clock_charge(int64_t ticks);
// Waits until time t: events due on the way run and interrupts are delivered
// at their times. Headless this jumps; in window mode it sleeps.
void pc_clock_wait_until(int64_t t);
// Time of the earliest scheduled event, or PC_TIME_NEVER.
int64_t pc_clock_next_event();
int64_t pc_ticks_from_seconds(double seconds);

using PcEventProc = void (*)(void* ctx);
// Schedules proc(ctx) at time when; returns an id (never 0) for pc_event_cancel.
uint32_t pc_event_schedule(int64_t when, PcEventProc proc, void* ctx);
void pc_event_cancel(uint32_t id);

// Delivers what is due: scheduled events, then pending hardware interrupts.
void pc_safe_point();

// Busy-wait detection. A device's polled read reports (source, value); when
// the platform entry just before was the same poll with the same value, the
// caller is spinning, and pc_poll_idle moves time on to the next event (at
// most one frame). Returns true when it was a repeat.
bool pc_poll_repeated(uintptr_t source, uint32_t value);
bool pc_poll_idle(uintptr_t source, uint32_t value);

// ---------------------------------------------------------------------------
// Ports. Unattached ports read 0xFF and ignore writes.
// ---------------------------------------------------------------------------
using PcPortIn = uint8_t (*)(uint16_t port);
using PcPortOut = void (*)(uint16_t port, uint8_t value);
void pc_port_attach(uint16_t first, uint16_t last, PcPortIn in, PcPortOut out);

// ---------------------------------------------------------------------------
// Interrupt controller: IRQ line n raises vector 8 + n. A request waits until
// a safe point with interrupts enabled, the line unmasked and its previous
// interrupt acknowledged (end of interrupt at port 0x20).
// ---------------------------------------------------------------------------
void pc_irq_raise(int line);
bool pc_irq_pending(int line);
bool pc_irq_in_service(int line);
bool pc_interrupts_enabled();
// Replaces the handler that a vector has at boot (the BIOS's own INT 8 and INT 9).
void pc_set_default_vector(uint8_t intno, PcIsr handler);

// ---------------------------------------------------------------------------
// Software-interrupt services. r carries the registers in and out (carry is
// flags bit 0); ptr is PcRegs::ptr of pc_int386 (null through DPMI 0300h).
// ---------------------------------------------------------------------------
using PcService = void (*)(PcRealModeCall* r, void* ptr);
void pc_service_attach(uint8_t intno, PcService service);
// The VESA BIOS extension: INT 10h with AH = 4Fh.
void pc_bios_vbe_attach(PcService service);

// ---------------------------------------------------------------------------
// BIOS keyboard buffer (0040:001E, 16 words, head 0040:001A, tail 0040:001C).
// A key is scan code << 8 | ASCII.
// ---------------------------------------------------------------------------
bool pc_bios_key_push(uint16_t key);       // false when the buffer is full
bool pc_bios_key_peek(uint16_t* key);
bool pc_bios_key_pop(uint16_t* key);
// What the BIOS's INT 9 does with one set-1 scan byte (shift states, ASCII).
void pc_bios_keyboard_byte(uint8_t scan);
// The BIOS key for an ASCII character (scan code of the US layout), 0 if none.
uint16_t pc_key_from_ascii(uint8_t c);

// ---------------------------------------------------------------------------
// Input events: from the input script, or from the window. Keys go to the
// keyboard controller once one is attached (until then down events of keys
// with a character go straight into the BIOS buffer); mouse events go to the
// mouse driver.
// ---------------------------------------------------------------------------
using PcKeySink = void (*)(uint8_t scan, bool extended, bool down);
using PcMouseMoveSink = void (*)(int dx, int dy);
using PcMouseButtonSink = void (*)(int button, bool down);  // 0 left, 1 right, 2 middle
void pc_input_attach_keys(PcKeySink sink);
void pc_input_attach_mouse(PcMouseMoveSink move, PcMouseButtonSink button);
void pc_input_key(uint8_t scan, bool extended, bool down);
void pc_input_mouse_move(int dx, int dy);
void pc_input_mouse_button(int button, bool down);
// Text typed at the console: queued, fed into the BIOS buffer as room frees.
void pc_input_type(const char* text, size_t len);

// ---------------------------------------------------------------------------
// Devices. A device adds itself once (PC_DEVICE at namespace scope in its
// own file); every boot calls its reset, which attaches its ports, services
// and sinks afresh. Devices reset in name order.
// ---------------------------------------------------------------------------
struct PcDevice {
    const char* name;
    void (*reset)();                // at every boot, after the core is reset
    void (*bios_mode)(uint8_t mode);  // after INT 10h 00h set a mode (may be null)
    void (*teardown)();             // machine teardown, after the exit hooks (may be null)
};
void pc_device_add(const PcDevice* device);

#define PC_DEVICE(id, ...)                                         \
    static const PcDevice pc_device_##id = {#id, __VA_ARGS__};     \
    [[maybe_unused]] static const bool pc_device_added_##id =      \
        (pc_device_add(&pc_device_##id), true)

// ---------------------------------------------------------------------------
// The live window (QZPC_DISPLAY=window). Its file registers it once.
// ---------------------------------------------------------------------------
struct PcWindowFrontEnd {
    bool (*open)();                  // false: the machine runs headless
    void (*poll)();                  // host events; called at safe points, a few times a millisecond
    void (*present)(uint32_t frame); // a new picture is shown
    void (*close)();                 // teardown
};
void pc_window_register(const PcWindowFrontEnd* window);
bool pc_window_active();
