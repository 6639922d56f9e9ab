// I/O ports, the VGA DAC and the VGA input status register.
#include <algorithm>
#include <cstring>

#include "pc/core.h"

namespace {

struct Port {
    PcPortIn in;
    PcPortOut out;
};
Port g_ports[0x10000];

// DAC: separate read and write indices; three data accesses step an index.
uint8_t g_dac[768];
uint8_t g_dac_write_index, g_dac_read_index;
uint8_t g_dac_write_part, g_dac_read_part;
uint8_t g_dac_latch[3];
bool g_dac_reading;  // the last index written was the read index

bool g_last_status_retrace;  // what the last 0x3DA read showed
// Identical 0x3DA reads in a row before the one now made; from this many on
// the reader is taken to be spinning. Far fewer than a retrace lasts in
// reads, so a program that reads a few times in a row sees what a card shows.
constexpr int STATUS_SPIN_READS = 16;
int g_status_repeats;

bool in_retrace(int64_t t) { return t % PC_FRAME_TICKS < PC_RETRACE_TICKS; }

int64_t next_transition(int64_t t) {
    const int64_t phase = t % PC_FRAME_TICKS;
    const int64_t start = t - phase;
    return phase < PC_RETRACE_TICKS ? start + PC_RETRACE_TICKS : start + PC_FRAME_TICKS;
}

uint8_t status_byte(int64_t t) {
    // Bit 3 vertical retrace; bit 0 (display disabled) is set during it too.
    return in_retrace(t) ? 0x09 : 0x00;
}

uint8_t vga_in(uint16_t port) {
    switch (port) {
    case 0x3C7: return g_dac_reading ? 0x03 : 0x00;
    case 0x3C8: return g_dac_write_index;
    case 0x3C9: {
        const uint8_t v = g_dac[g_dac_read_index * 3 + g_dac_read_part];
        if (++g_dac_read_part == 3) {
            g_dac_read_part = 0;
            ++g_dac_read_index;
        }
        return v;
    }
    case 0x3DA: {
        // Every read shows the level at this moment. A program that keeps
        // reading an unchanged level is spinning: after a few such reads time
        // moves on to one tick before the next change (or an earlier event,
        // whose interrupt the wait must not skip), so the read that sees the
        // change happens at the change; in window mode this sleeps instead of
        // burning the host's time.
        static const char source = 0;
        const int64_t now = pc_clock_now();
        const uint8_t v = status_byte(now);
        g_status_repeats = pc_poll_repeated(uintptr_t(&source), v) ? g_status_repeats + 1 : 0;
        if (g_status_repeats >= STATUS_SPIN_READS) {
            const int64_t until = std::min(next_transition(now) - 1, pc_clock_next_event());
            if (until > now) pc_clock_wait_until(until);
        }
        const bool retrace = (v & 0x08) != 0;
        if (retrace && !g_last_status_retrace) pc_frame_retrace_seen();
        g_last_status_retrace = retrace;
        return v;
    }
    default: return 0xFF;
    }
}

void vga_out(uint16_t port, uint8_t value) {
    switch (port) {
    case 0x3C7:
        g_dac_read_index = value;
        g_dac_read_part = 0;
        g_dac_reading = true;
        break;
    case 0x3C8:
        g_dac_write_index = value;
        g_dac_write_part = 0;
        g_dac_reading = false;
        break;
    case 0x3C9:
        g_dac_latch[g_dac_write_part] = value & 63;
        if (++g_dac_write_part == 3) {
            std::memcpy(&g_dac[g_dac_write_index * 3], g_dac_latch, 3);
            g_dac_write_part = 0;
            ++g_dac_write_index;
        }
        break;
    default: break;
    }
}

}  // namespace

void pc_port_attach(uint16_t first, uint16_t last, PcPortIn in, PcPortOut out) {
    for (uint32_t p = first; p <= last; ++p) g_ports[p] = Port{in, out};
}

void pc_ports_reset() {
    std::memset(g_ports, 0, sizeof g_ports);
    std::memset(g_dac, 0, sizeof g_dac);
    g_dac_write_index = g_dac_read_index = 0;
    g_dac_write_part = g_dac_read_part = 0;
    g_dac_reading = false;
    g_status_repeats = 0;
    g_last_status_retrace = true;  // a first read inside a retrace has not seen it begin
    pc_port_attach(0x3C7, 0x3C9, vga_in, vga_out);
    pc_port_attach(0x3DA, 0x3DA, vga_in, vga_out);
    pc_port_attach(0x20, 0x21, pc_pic_in, pc_pic_out);
}

uint8_t pc_inp(uint16_t port) {
    pc_clock_charge(PC_COST_PORT);
    const Port& p = g_ports[port];
    return p.in ? p.in(port) : 0xFF;
}

void pc_outp(uint16_t port, uint8_t value) {
    pc_clock_charge(PC_COST_PORT);
    const Port& p = g_ports[port];
    if (p.out) p.out(port, value);
    pc_irq_deliver();  // an end of interrupt or a new mask takes effect at once
}

const uint8_t* pc_dac() { return g_dac; }

void pc_dac_palette_8bit(uint8_t out[768]) {
    for (int i = 0; i < 768; ++i) out[i] = pc_dac_to_8bit(g_dac[i]);
}

// The BIOS loads its default colours at a mode set.
void pc_dac_load(const uint8_t* rgb6, int first, int count) {
    std::memcpy(&g_dac[first * 3], rgb6, size_t(count) * 3);
}
