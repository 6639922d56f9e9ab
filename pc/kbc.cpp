// The keyboard controller: set-1 scan bytes from the keyboard, one at a time
// in the output buffer at port 0x60, each announced by IRQ 1. The next byte
// follows once the program has read the last one and acknowledged its
// interrupt, about a millisecond later, as the keyboard's serial line does.
#include "pc/kbc.h"

#include <deque>

#include "pc/core.h"

namespace {

constexpr uint16_t KBC_PORT_DATA = 0x60;
constexpr uint16_t KBC_PORT_STATUS = 0x64;
constexpr uint8_t KBC_STATUS_OUTPUT_FULL = 0x01;
constexpr uint8_t KBC_STATUS_SYSTEM = 0x04;
constexpr uint8_t KBC_STATUS_UNLOCKED = 0x10;
constexpr int64_t KBC_BYTE_TICKS = PC_PIT_HZ / 1000;
// What a keyboard cannot hold while nobody reads is lost.
constexpr size_t KBC_QUEUE_LIMIT = 256;

std::deque<uint8_t> g_queue;
uint8_t g_output;
bool g_output_full;
uint32_t g_next_event;  // a pending attempt to load the next byte
uint64_t g_irq_count;

void try_load(void*);

void schedule_load(int64_t delay) {
    if (g_next_event) return;
    g_next_event = pc_event_schedule(pc_clock_now() + delay, try_load, nullptr);
}

void try_load(void*) {
    g_next_event = 0;
    if (g_queue.empty()) return;
    // The line must be free: the last byte's interrupt taken and acknowledged.
    if (pc_irq_pending(1) || pc_irq_in_service(1) || g_output_full) {
        schedule_load(KBC_BYTE_TICKS);
        return;
    }
    g_output = g_queue.front();
    g_queue.pop_front();
    g_output_full = true;
    ++g_irq_count;
    pc_irq_raise(1);
    if (!g_queue.empty()) schedule_load(KBC_BYTE_TICKS);
}

uint8_t kbc_in(uint16_t port) {
    if (port == KBC_PORT_STATUS) {
        const uint8_t v = uint8_t(KBC_STATUS_SYSTEM | KBC_STATUS_UNLOCKED | (g_output_full ? KBC_STATUS_OUTPUT_FULL : 0));
        pc_poll_idle(uintptr_t(&g_output_full), v);
        return v;
    }
    // The byte stays readable until the next one replaces it.
    g_output_full = false;
    pc_poll_idle(uintptr_t(&g_output), g_output);
    if (!g_queue.empty()) schedule_load(KBC_BYTE_TICKS);
    return g_output;
}

void kbc_out(uint16_t, uint8_t) {
    // Commands to the controller and the keyboard (LEDs, rates) change
    // nothing that a program here can see.
}

void kbc_key_sink(uint8_t scan, bool extended, bool down) { pc_kbc_key(scan, extended, down); }

void kbc_reset() {
    g_queue.clear();
    g_output = 0;
    g_output_full = false;
    g_next_event = 0;  // the clock's reset dropped the previous boot's events
    g_irq_count = 0;
    pc_port_attach(KBC_PORT_DATA, KBC_PORT_DATA, kbc_in, kbc_out);
    pc_port_attach(KBC_PORT_STATUS, KBC_PORT_STATUS, kbc_in, kbc_out);
    pc_input_attach_keys(kbc_key_sink);
}

}  // namespace

void pc_kbc_send_byte(uint8_t byte) {
    if (g_queue.size() >= KBC_QUEUE_LIMIT) return;
    g_queue.push_back(byte);
    schedule_load(0);
}

void pc_kbc_key(uint8_t scan, bool extended, bool down) {
    if (extended) pc_kbc_send_byte(0xE0);
    pc_kbc_send_byte(uint8_t(down ? (scan & 0x7F) : (scan | 0x80)));
}

int pc_kbc_queued() { return int(g_queue.size()); }
bool pc_kbc_output_full() { return g_output_full; }
uint64_t pc_kbc_irq_count() { return g_irq_count; }

PC_DEVICE(kbc, kbc_reset, nullptr, nullptr);
