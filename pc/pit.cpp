// The 8254 programmable interval timer: channel 0 paces IRQ 0 on the
// machine's clock, channel 2 counts behind its gate in port 0x61 and can be
// read back. Channel 1 (memory refresh) only shows in 0x61's refresh bit.
#include "pc/pit.h"

#include <cstring>

#include "pc/core.h"

namespace {

constexpr uint16_t PIT_PORT_CHANNEL0 = 0x40;
constexpr uint16_t PIT_PORT_CONTROL = 0x43;
constexpr uint16_t PIT_PORT_SYSTEM = 0x61;
constexpr uint32_t PIT_FULL_COUNT = 65536;
// The refresh request bit of 0x61 toggles every 15.085 us.
constexpr int64_t PIT_REFRESH_TICKS = 18;

enum Access : uint8_t { ACCESS_LATCH = 0, ACCESS_LO = 1, ACCESS_HI = 2, ACCESS_LOHI = 3 };

struct Channel {
    int mode;
    Access access;
    uint32_t reload;       // 1..65536 once written; 0 while waiting for a count
    uint8_t pending_lo;    // first byte of a lo/hi write
    bool write_hi_next;
    bool read_hi_next;
    bool latched;
    uint16_t latch;        // latched (or frozen) count
    bool counting;         // the count runs (loaded, gate open)
    int64_t start;         // time the count was (re)loaded
    uint32_t held;         // the count while stopped
    uint32_t irq_event;    // channel 0's next expiry
};

Channel g_ch[3];
uint8_t g_system;          // 0x61 bits 0-3 as written
std::vector<PcPitWrite> g_writes;
uint64_t g_irq0_count;

bool periodic(int mode) { return mode == 2 || mode == 3; }

// The counting element of a running channel at time t.
uint32_t count_at(const Channel& c, int64_t t) {
    if (!c.counting || c.reload == 0) return c.held;
    const int64_t elapsed = t - c.start;
    if (periodic(c.mode)) {
        const uint32_t into = uint32_t(elapsed % c.reload);
        return c.reload - into;  // reload..1, shown as 0 for 65536
    }
    // One-shot modes count down through zero and wrap.
    return uint32_t((int64_t(c.reload) - elapsed) & 0xFFFF);
}

uint16_t shown(uint32_t count) { return uint16_t(count & 0xFFFF); }

void cancel_irq(Channel& c) {
    if (c.irq_event) pc_event_cancel(c.irq_event);
    c.irq_event = 0;
}

void channel0_expired(void*);

void schedule_channel0(int64_t when) {
    Channel& c = g_ch[0];
    c.irq_event = pc_event_schedule(when, channel0_expired, nullptr);
}

void channel0_expired(void*) {
    Channel& c = g_ch[0];
    c.irq_event = 0;
    ++g_irq0_count;
    pc_irq_raise(0);
    if (periodic(c.mode) && c.counting && c.reload) {
        // Whole periods from the load, so the rate never drifts.
        const int64_t now = pc_clock_now();
        int64_t next = c.start + ((now - c.start) / c.reload + 1) * int64_t(c.reload);
        schedule_channel0(next);
    }
}

bool gate_open(int channel) { return channel != 2 || (g_system & 1); }

void start_count(int channel) {
    Channel& c = g_ch[channel];
    cancel_irq(c);
    c.held = c.reload & 0xFFFF;
    c.counting = gate_open(channel);
    c.start = pc_clock_now();
    if (channel == 0 && c.counting) schedule_channel0(c.start + c.reload);
}

void stop_count(int channel) {
    Channel& c = g_ch[channel];
    c.held = count_at(c, pc_clock_now());
    c.counting = false;
    cancel_irq(c);
}

void write_control(uint8_t value) {
    const int channel = value >> 6;
    if (channel == 3) {
        // Read-back: latch the counts of the channels named in bits 1-3.
        if (!(value & 0x20)) {
            for (int n = 0; n < 3; ++n) {
                if (!(value & (2u << n))) continue;
                Channel& c = g_ch[n];
                c.latch = shown(count_at(c, pc_clock_now()));
                c.latched = true;
                c.read_hi_next = false;
            }
        }
        return;
    }
    Channel& c = g_ch[channel];
    const Access access = Access((value >> 4) & 3);
    if (access == ACCESS_LATCH) {
        if (!c.latched) {
            c.latch = shown(count_at(c, pc_clock_now()));
            c.latched = true;
            c.read_hi_next = false;
        }
        return;
    }
    // A new control word stops the channel until its count is written; the
    // count it had stays readable.
    stop_count(channel);
    int mode = (value >> 1) & 7;
    if (mode > 5) mode -= 4;
    c.mode = mode;
    c.access = access;
    c.write_hi_next = false;
    c.read_hi_next = false;
    c.latched = false;
}

void write_count(int channel, uint8_t value) {
    Channel& c = g_ch[channel];
    uint32_t count;
    switch (c.access) {
    case ACCESS_LO: count = value; break;
    case ACCESS_HI: count = uint32_t(value) << 8; break;
    default:
        if (!c.write_hi_next) {
            c.pending_lo = value;
            c.write_hi_next = true;
            // The one-shot mode stops counting while its count is half written.
            if (c.mode == 0) stop_count(channel);
            return;
        }
        c.write_hi_next = false;
        count = c.pending_lo | (uint32_t(value) << 8);
        break;
    }
    c.reload = count == 0 ? PIT_FULL_COUNT : count;
    start_count(channel);
}

uint8_t read_count(int channel) {
    Channel& c = g_ch[channel];
    const uint16_t v = c.latched ? c.latch : shown(count_at(c, pc_clock_now()));
    uint8_t byte;
    switch (c.access) {
    case ACCESS_LO: byte = uint8_t(v); c.latched = false; break;
    case ACCESS_HI: byte = uint8_t(v >> 8); c.latched = false; break;
    default:
        if (!c.read_hi_next) {
            byte = uint8_t(v);
            c.read_hi_next = true;
        } else {
            byte = uint8_t(v >> 8);
            c.read_hi_next = false;
            c.latched = false;
        }
        break;
    }
    return byte;
}

// Channel 2's output, as 0x61 bit 5 shows it.
bool channel2_output() {
    const Channel& c = g_ch[2];
    if (c.reload == 0) return false;
    const uint32_t v = count_at(c, pc_clock_now());
    switch (c.mode) {
    case 0: return c.counting ? (pc_clock_now() - c.start) >= int64_t(c.reload) : false;
    case 3: return v == 0 || v > c.reload / 2;
    default: return v != 1;
    }
}

uint8_t pit_in(uint16_t port) {
    if (port == PIT_PORT_SYSTEM) {
        const bool refresh = (pc_clock_now() / PIT_REFRESH_TICKS) & 1;
        return uint8_t((g_system & 0x0F) | (refresh ? 0x10 : 0) | (channel2_output() ? 0x20 : 0));
    }
    if (port == PIT_PORT_CONTROL) return 0xFF;
    const int channel = port - PIT_PORT_CHANNEL0;
    const bool hi_byte = g_ch[channel].read_hi_next;
    const uint8_t v = read_count(channel);
    // A program spinning on a stopped count waits for the next event (the
    // byte's place counts, so reading a low and an equal high byte is no spin).
    if (!g_ch[channel].counting) pc_poll_idle(uintptr_t(&g_ch[channel]), v | (hi_byte ? 0x100u : 0u));
    return v;
}

void pit_out(uint16_t port, uint8_t value) {
    g_writes.push_back(PcPitWrite{port, value, pc_clock_now()});
    if (port == PIT_PORT_SYSTEM) {
        const bool was_open = g_system & 1;
        g_system = value & 0x0F;
        const bool open = g_system & 1;
        if (open != was_open && g_ch[2].reload) {
            if (!open) {
                stop_count(2);
            } else if (periodic(g_ch[2].mode)) {
                start_count(2);  // a rising gate reloads
            } else {
                Channel& c = g_ch[2];
                c.counting = true;  // counting resumes where it stopped
                c.start = pc_clock_now() - (int64_t(c.reload) - int64_t(c.held ? c.held : PIT_FULL_COUNT));
            }
        }
        return;
    }
    if (port == PIT_PORT_CONTROL) {
        write_control(value);
        return;
    }
    write_count(port - PIT_PORT_CHANNEL0, value);
}

void pit_reset() {
    // The clock's reset has dropped every event of the previous boot.
    std::memset(g_ch, 0, sizeof g_ch);
    g_system = 0;
    g_writes.clear();
    g_irq0_count = 0;
    pc_port_attach(PIT_PORT_CHANNEL0, PIT_PORT_CONTROL, pit_in, pit_out);
    pc_port_attach(PIT_PORT_SYSTEM, PIT_PORT_SYSTEM, pit_in, pit_out);
    // As the BIOS leaves it: channel 0 square wave at 18.2 Hz, channel 1
    // refresh, channel 2 (speaker) programmed but gated off.
    for (int n = 0; n < 3; ++n) {
        g_ch[n].access = ACCESS_LOHI;
        g_ch[n].mode = n == 1 ? 2 : 3;
    }
    g_ch[0].reload = PIT_FULL_COUNT;
    g_ch[1].reload = 18;
    g_ch[2].reload = 1331;  // 896 Hz beep tone
    start_count(0);
    start_count(1);
    start_count(2);
}

}  // namespace

const std::vector<PcPitWrite>& pc_pit_writes() { return g_writes; }
void pc_pit_clear_writes() { g_writes.clear(); }

uint32_t pc_pit_reload(int channel) { return channel >= 0 && channel < 3 ? g_ch[channel].reload : 0; }
int pc_pit_mode(int channel) { return channel >= 0 && channel < 3 ? g_ch[channel].mode : 0; }
uint32_t pc_pit_current_count(int channel) {
    return channel >= 0 && channel < 3 ? shown(count_at(g_ch[channel], pc_clock_now())) : 0;
}
uint64_t pc_pit_irq0_count() { return g_irq0_count; }

PC_DEVICE(pit, pit_reset, nullptr, nullptr);
