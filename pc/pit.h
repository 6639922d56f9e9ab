// The programmable interval timer as the host and the tests see it.
#pragma once

#include <cstdint>
#include <vector>

// One write to the timer's ports (0x40-0x43, 0x61), in order since boot.
struct PcPitWrite {
    uint16_t port;
    uint8_t value;
    int64_t ticks;  // virtual time of the write
};
const std::vector<PcPitWrite>& pc_pit_writes();
void pc_pit_clear_writes();

// Channel n's programmed count (1..65536) and mode (0..5); count 0 while the
// channel waits for its count.
uint32_t pc_pit_reload(int channel);
int pc_pit_mode(int channel);
// The count channel n shows now (what an unlatched read would give, 0 = 65536).
uint32_t pc_pit_current_count(int channel);
// IRQ 0 requests raised by channel 0 since boot.
uint64_t pc_pit_irq0_count();
