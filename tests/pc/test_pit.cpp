// The virtual PIT: channel 0's interrupt rate on the virtual clock, the
// one-shot mode, channel 2 behind its gate, latching and stopping.
#include <gtest/gtest.h>

#include "pc/host.h"
#include "pc/machine.h"
#include "pc/pit.h"

namespace {

class Pit : public ::testing::Test {
protected:
    void SetUp() override { pc_reset(); }

    static void program(int channel, uint8_t control, uint32_t count) {
        pc_outp(0x43, control);
        pc_outp(uint16_t(0x40 + channel), uint8_t(count));
        pc_outp(uint16_t(0x40 + channel), uint8_t(count >> 8));
    }
    static uint32_t read_lohi(int channel) {
        const uint32_t lo = pc_inp(uint16_t(0x40 + channel));
        const uint32_t hi = pc_inp(uint16_t(0x40 + channel));
        return lo | hi << 8;
    }
};

uint32_t bios_ticks() {
    const uint8_t* p = pc_phys(0x46C, 4);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

TEST_F(Pit, Channel0RatesOverOneVirtualSecond) {
    struct RateCase {
        uint8_t control;
        uint32_t count;
        uint64_t irqs;  // floor(1193182 / count)
    };
    const RateCase cases[] = {
        {0x36, 0, 18},        // 0 = 65536, the BIOS rate
        {0x36, 19886, 60},
        {0x36, 17045, 70},
        {0x34, 1193, 1000},   // mode 2 is periodic too
        {0x36, 11932, 99},
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.count);
        pc_reset();
        program(0, c.control, c.count);
        const uint64_t first = pc_pit_irq0_count();
        pc_host_advance(PC_PIT_HZ);
        EXPECT_EQ(pc_pit_irq0_count() - first, c.irqs);
    }
}

TEST_F(Pit, BootRateDrivesTheBiosClock) {
    pc_host_advance(10 * PC_PIT_HZ);
    EXPECT_EQ(pc_pit_reload(0), 65536u);
    EXPECT_NEAR(int(bios_ticks()), 182, 1);
    EXPECT_FALSE(pc_irq_in_service(0));
}

TEST_F(Pit, OneShotFiresOnceAndRestartsOnANewCount) {
    program(0, 0x30, 5000);
    const uint64_t first = pc_pit_irq0_count();
    pc_host_advance(4990);
    EXPECT_EQ(pc_pit_irq0_count(), first);
    pc_host_advance(20);
    EXPECT_EQ(pc_pit_irq0_count(), first + 1);
    pc_host_advance(PC_PIT_HZ);
    EXPECT_EQ(pc_pit_irq0_count(), first + 1);
    program(0, 0x30, 100);
    pc_host_advance(200);
    EXPECT_EQ(pc_pit_irq0_count(), first + 2);
}

TEST_F(Pit, ControlWordStopsChannel0UntilItsCount) {
    pc_outp(0x43, 0x36);
    const uint64_t first = pc_pit_irq0_count();
    pc_host_advance(PC_PIT_HZ);
    EXPECT_EQ(pc_pit_irq0_count(), first);
    EXPECT_EQ(pc_pit_reload(0), 65536u);  // the old count stays readable
}

TEST_F(Pit, Channel2CountsWhileItsGateIsOpen) {
    pc_outp(0x61, uint8_t(pc_inp(0x61) | 1));
    program(2, 0xB4, 0);
    pc_host_advance(1000);
    // The stop word is one port access after the advance.
    pc_outp(0x43, 0xB0);
    const uint32_t count = read_lohi(2);
    EXPECT_EQ(65536 - count, uint32_t(1000 + PC_COST_PORT));
    // Stopped: it reads the same later.
    pc_host_advance(5000);
    EXPECT_EQ(read_lohi(2), count);
}

TEST_F(Pit, ClosedGateHoldsChannel2) {
    pc_outp(0x61, uint8_t(pc_inp(0x61) & ~1));
    program(2, 0xB4, 0);
    pc_host_advance(3000);
    EXPECT_EQ(pc_pit_current_count(2), 0u);  // still at its load, 65536
    pc_outp(0x61, uint8_t(pc_inp(0x61) | 1));  // the rising gate starts it
    pc_host_advance(3000);
    EXPECT_NEAR(65536.0 - pc_pit_current_count(2), 3000.0, 4.0);
}

TEST_F(Pit, ReadingAStoppedCountTakesNoTime) {
    // Equal low and high bytes are no busy wait; only re-reading the same
    // byte of a stopped count is, and that waits for the next event.
    pc_outp(0x61, uint8_t(pc_inp(0x61) & ~1));
    program(2, 0xB4, 0x4242);
    const int64_t t0 = pc_host_ticks();
    EXPECT_EQ(read_lohi(2), 0x4242u);
    EXPECT_EQ(read_lohi(2), 0x4242u);
    EXPECT_EQ(pc_host_ticks() - t0, 4 * PC_COST_PORT);
    pc_outp(0x43, 0x90);  // low byte only
    pc_inp(0x42);
    const int64_t t1 = pc_host_ticks();
    pc_inp(0x42);
    EXPECT_GT(pc_host_ticks() - t1, PC_COST_PORT);
}

TEST_F(Pit, LatchedReadKeepsTheCountOfTheLatch) {
    program(0, 0x34, 50000);
    pc_host_advance(10000);
    pc_outp(0x43, 0x00);  // latch channel 0
    const uint32_t expected = 50000 - (10000 + PC_COST_PORT);
    pc_host_advance(777);
    EXPECT_EQ(read_lohi(0), expected);
    // Unlatched, the count has moved on.
    EXPECT_LT(read_lohi(0), expected - 700);
}

TEST_F(Pit, Port61KeepsItsLowBitsAndTogglesRefresh) {
    pc_outp(0x61, 0x03);
    EXPECT_EQ(pc_inp(0x61) & 0x0F, 0x03);
    bool seen[2] = {false, false};
    for (int i = 0; i < 64; ++i) seen[(pc_inp(0x61) >> 4) & 1] = true;
    EXPECT_TRUE(seen[0] && seen[1]);
}

}  // namespace
