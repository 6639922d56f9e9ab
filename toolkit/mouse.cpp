// The mouse through the INT 33h driver and its event procedure.
#include "toolkit/mouse.h"

#include <cstdint>

#include "pc/pc.h"
#include "toolkit/kexit.h"
#include "toolkit/ktarget.h"

volatile KbxMouseState kbx_mouse;

const uint16_t kbx_default_cursor[32] = {
    // screen mask
    0x3FFF, 0x1FFF, 0x0FFF, 0x07FF, 0x03FF, 0x01FF, 0x00FF, 0x007F,
    0x003F, 0x001F, 0x000F, 0x00FF, 0x10FF, 0x787F, 0xF87F, 0xFC7F,
    // cursor mask
    0x0000, 0x4000, 0x6000, 0x7000, 0x7800, 0x7C00, 0x7E00, 0x7F00,
    0x7F80, 0x7FC0, 0x7E00, 0x4600, 0x0600, 0x0300, 0x0300, 0x0000,
};

namespace {

constexpr uint8_t KBX_INT_MOUSE = 0x33;
constexpr uint8_t KBX_INT_DPMI = 0x31;
constexpr uint32_t KBX_MOUSE_RESET = 0x00;
constexpr uint32_t KBX_MOUSE_SHOW = 0x01;
constexpr uint32_t KBX_MOUSE_HIDE = 0x02;
constexpr uint32_t KBX_MOUSE_POLL = 0x03;
constexpr uint32_t KBX_MOUSE_SET_POSITION = 0x04;
constexpr uint32_t KBX_MOUSE_X_RANGE = 0x07;
constexpr uint32_t KBX_MOUSE_Y_RANGE = 0x08;
constexpr uint32_t KBX_MOUSE_SET_CURSOR = 0x09;
constexpr uint32_t KBX_MOUSE_SET_EVENT = 0x0C;
constexpr uint32_t KBX_MOUSE_SET_SPEED = 0x0F;
constexpr uint32_t KBX_MOUSE_SET_THRESHOLD = 0x13;
constexpr uint32_t KBX_MOUSE_EVERY_EVENT = 0xFF;
constexpr uint32_t KBX_DPMI_LOCK_REGION = 0x0600;
// The event procedure's code, as the driver's callback touches it.
constexpr uint32_t KBX_MOUSE_EVENT_CODE_BYTES = 40;

// The register block every driver call shares.
PcRegs kbx_mouse_in;
PcRegs kbx_mouse_out;
bool kbx_mouse_exit_registered;

// A 16-bit register value from a signed word.
uint32_t kbx_word(int32_t v) { return static_cast<uint16_t>(static_cast<int16_t>(v)); }

const PcRegs& kbx_mouse_call(uint32_t function, uint32_t bx = 0, uint32_t cx = 0, uint32_t dx = 0,
                             const void* buffer = nullptr) {
    kbx_mouse_in = PcRegs{};
    kbx_mouse_in.eax = function;
    kbx_mouse_in.ebx = bx;
    kbx_mouse_in.ecx = cx;
    kbx_mouse_in.edx = dx;
    kbx_mouse_in.ptr = const_cast<void*>(buffer);
    kbx_mouse_out = PcRegs{};
    pc_int386(KBX_INT_MOUSE, &kbx_mouse_in, &kbx_mouse_out);
    return kbx_mouse_out;
}

void kbx_centre_mouse() {
    kbx_mouse.x = static_cast<int16_t>(kbx_screen.width / 2);
    kbx_mouse.y = static_cast<int16_t>(kbx_screen.height / 2);
    kbx_mouse.buttons = 0;
}

}  // namespace

int kbx_lock_region(const volatile void* address, uint32_t length) {
    // The host address does not fit BX:CX; the buffer pointer carries it and
    // BX:CX its low 32 bits, as a flat 32-bit program would pass it.
    uint32_t linear = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
    PcRegs in{};
    PcRegs out{};
    in.eax = KBX_DPMI_LOCK_REGION;
    in.ebx = linear >> 16;
    in.ecx = linear & 0xFFFF;
    in.esi = length >> 16;
    in.edi = length & 0xFFFF;
    in.ptr = const_cast<void*>(address);
    pc_int386(KBX_INT_DPMI, &in, &out);
    return out.cflag ? 0 : 1;
}

int kbx_init_mouse() {
    kbx_centre_mouse();
    const PcRegs& reset = kbx_mouse_call(KBX_MOUSE_RESET);
    if ((reset.eax & 0xFFFF) == 0) return 0;
    int buttons = static_cast<int16_t>(reset.ebx & 0xFFFF);
    if (!kbx_lock_region(&kbx_mouse, sizeof kbx_mouse)) return -1;
    // Function addresses cannot be subtracted portably: lock the procedure
    // from its start for the length of its code.
    if (!kbx_lock_region(reinterpret_cast<const void*>(&kbx_mouse_event), KBX_MOUSE_EVENT_CODE_BYTES))
        return -1;
    kbx_install_mouse_event();
    // A fatal exit must not leave the driver calling into a dead program.
    if (!kbx_mouse_exit_registered && kbx_add_exit_procedure(kbx_reset_mouse) == 0)
        kbx_mouse_exit_registered = true;
    kbx_set_mouse_cursor(0, 0, kbx_default_cursor);
    kbx_set_mouse_limits(0, 0, static_cast<int16_t>(kbx_screen.width - 1),
                         static_cast<int16_t>(kbx_screen.height - 1));
    return buttons;
}

void kbx_reset_mouse() {
    kbx_centre_mouse();
    kbx_mouse_call(KBX_MOUSE_RESET);
}

void kbx_show_mouse() { kbx_mouse_call(KBX_MOUSE_SHOW); }

void kbx_hide_mouse() { kbx_mouse_call(KBX_MOUSE_HIDE); }

void kbx_wait_mouse_release() {
    pc_enable();
    for (;;) {
        const PcRegs& poll = kbx_mouse_call(KBX_MOUSE_POLL);
        // The poll ends the wait too, so a driver that stopped calling the
        // event procedure cannot keep us here.
        if ((poll.ebx & 0x0F) == 0) {
            kbx_mouse.buttons = 0;
            return;
        }
        if (kbx_mouse.buttons == 0) return;
    }
}

void kbx_set_mouse_limits(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    kbx_mouse_call(KBX_MOUSE_X_RANGE, 0, kbx_word(2 * x1), kbx_word(2 * x2));
    kbx_mouse_call(KBX_MOUSE_Y_RANGE, 0, kbx_word(y1), kbx_word(y2));
}

void kbx_set_mouse_speed(int16_t horizontal, int16_t vertical) {
    kbx_mouse_call(KBX_MOUSE_SET_SPEED, 0, kbx_word(horizontal), kbx_word(vertical));
}

void kbx_set_mouse_threshold(int16_t speed) {
    kbx_mouse_call(KBX_MOUSE_SET_THRESHOLD, 0, 0, kbx_word(speed));
}

void kbx_set_mouse_cursor(int16_t hot_x, int16_t hot_y, const uint16_t* shape) {
    uint32_t linear = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(shape));
    kbx_mouse_call(KBX_MOUSE_SET_CURSOR, kbx_word(hot_x), kbx_word(hot_y), linear, shape);
}

void kbx_set_mouse_position(int16_t x, int16_t y) {
    kbx_mouse_call(KBX_MOUSE_SET_POSITION, 0, kbx_word(2 * x), kbx_word(y));
    kbx_mouse.x = x;
    kbx_mouse.y = y;
}

void kbx_install_mouse_event() {
    uint32_t linear = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&kbx_mouse_event));
    kbx_mouse_call(KBX_MOUSE_SET_EVENT, 0, KBX_MOUSE_EVERY_EVENT, linear,
                   reinterpret_cast<const void*>(&kbx_mouse_event));
}

void kbx_mouse_event(uint16_t mask, uint16_t buttons, uint16_t x, uint16_t y) {
    pc_disable();
    kbx_mouse.y = static_cast<int16_t>(y);
    kbx_mouse.x = static_cast<int16_t>(static_cast<int16_t>(x) >> 1);
    kbx_mouse.buttons = static_cast<int16_t>(buttons & 0x0F);
    pc_enable();
}

void kbx_mouse_event_end() {}
