// The DAC, the retrace status on the virtual frame clock, interrupts and time.
#include <gtest/gtest.h>

#include <vector>

#include "pc/host.h"

namespace {

class Ports : public ::testing::Test {
protected:
    void SetUp() override { pc_reset(); }
};

TEST_F(Ports, DacStepsAfterThreeBytesAndKeepsSixBits) {
    pc_outp(0x3C8, 16);
    const uint8_t bytes[] = {1, 2, 3, 0x40 | 4, 0xFF, 6};
    for (uint8_t b : bytes) pc_outp(0x3C9, b);
    EXPECT_EQ(pc_inp(0x3C8), 18);
    const uint8_t* dac = pc_dac();
    EXPECT_EQ(dac[16 * 3 + 0], 1);
    EXPECT_EQ(dac[16 * 3 + 2], 3);
    EXPECT_EQ(dac[17 * 3 + 0], 4);   // 6 bits kept
    EXPECT_EQ(dac[17 * 3 + 1], 63);
    // An unfinished triple writes nothing yet.
    pc_outp(0x3C8, 200);
    pc_outp(0x3C9, 9);
    pc_outp(0x3C9, 9);
    EXPECT_NE(dac[200 * 3], 9);
    // Reading from 17: three bytes per entry, then 18.
    pc_outp(0x3C7, 17);
    EXPECT_EQ(pc_inp(0x3C7), 3);  // the DAC is in read state
    EXPECT_EQ(pc_inp(0x3C9), 4);
    EXPECT_EQ(pc_inp(0x3C9), 63);
    EXPECT_EQ(pc_inp(0x3C9), 6);
    pc_outp(0x3C8, 18);
    pc_outp(0x3C9, 7);
    pc_outp(0x3C9, 8);
    pc_outp(0x3C9, 9);
    pc_outp(0x3C7, 18);
    EXPECT_EQ(pc_inp(0x3C9), 7);
    // The index wraps from 255 to 0.
    pc_outp(0x3C8, 255);
    for (int i = 0; i < 6; ++i) pc_outp(0x3C9, uint8_t(10 + i));
    EXPECT_EQ(dac[255 * 3], 10);
    EXPECT_EQ(dac[0], 13);
    // Scaled to 8 bits by replicating the top bits.
    EXPECT_EQ(pc_dac_to_8bit(0), 0);
    EXPECT_EQ(pc_dac_to_8bit(63), 255);
    EXPECT_EQ(pc_dac_to_8bit(32), 130);
}

// The toolkit's wait: bit 3 clear, then set.
int64_t wait_retrace() {
    while (pc_inp(0x3DA) & 8) {
    }
    while (!(pc_inp(0x3DA) & 8)) {
    }
    return pc_host_ticks();
}

TEST_F(Ports, RetraceStartsOnTheFrameClock) {
    // Time 0 lies inside retrace 0: the wait sees it end and returns at the next start.
    const int64_t t1 = wait_retrace();
    EXPECT_GE(t1, PC_FRAME_TICKS);
    EXPECT_LT(t1, PC_FRAME_TICKS + 4);
    const int64_t t2 = wait_retrace();  // called during a retrace: the following one
    EXPECT_GE(t2, 2 * PC_FRAME_TICKS);
    EXPECT_LT(t2, 2 * PC_FRAME_TICKS + 4);
    pc_host_advance(PC_FRAME_TICKS / 2);
    const int64_t t3 = wait_retrace();
    EXPECT_GE(t3, 3 * PC_FRAME_TICKS);
    EXPECT_LT(t3, 3 * PC_FRAME_TICKS + 4);
    // The retrace lasts PC_RETRACE_TICKS.
    while (pc_inp(0x3DA) & 8) {
    }
    const int64_t end = pc_host_ticks() - 3 * PC_FRAME_TICKS;
    EXPECT_GE(end, PC_RETRACE_TICKS);
    EXPECT_LT(end, PC_RETRACE_TICKS + 4);
    // Each retrace the program waited for is a shown frame.
    EXPECT_EQ(pc_frame_number(), 3u);
}

TEST_F(Ports, OnePollDoesNotJumpTime) {
    const int64_t t0 = pc_host_ticks();
    pc_inp(0x3DA);
    pc_inp(0x3C8);  // anything else between two status reads: no busy wait
    pc_inp(0x3DA);
    EXPECT_LT(pc_host_ticks() - t0, 10);
}

// A read shows the level at its own moment: right after the wait returns
// (the retrace has just begun) a few more reads still see the retrace, and
// reading takes no more time than the reads cost.
TEST_F(Ports, ReadsAfterTheWaitSeeTheRetrace) {
    const int64_t start = wait_retrace();
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(pc_inp(0x3DA) & 8) << "read " << i + 1 << " after the wait";
    EXPECT_LT(pc_host_ticks() - start, 8);
    // A read costs one tick: one read at its last tick still sees it, the
    // next one, at its end, no longer.
    pc_host_advance(PC_RETRACE_TICKS - 2 - pc_host_ticks() % PC_FRAME_TICKS);
    EXPECT_TRUE(pc_inp(0x3DA) & 8);
    EXPECT_EQ(pc_host_ticks() % PC_FRAME_TICKS, PC_RETRACE_TICKS - 1);
    EXPECT_FALSE(pc_inp(0x3DA) & 8);
}

// A spin still costs only the reads: waiting for the retrace to end from its
// start returns at its end, with every read before the change seeing it set.
TEST_F(Ports, SpinEndsAtTheChange) {
    const int64_t start = wait_retrace();
    int reads = 0;
    while (pc_inp(0x3DA) & 8) ++reads;
    const int64_t end = pc_host_ticks();
    EXPECT_EQ(end - start, PC_RETRACE_TICKS) << "the read that sees the change happens at the change";
    EXPECT_GT(reads, 4);
    EXPECT_LT(reads, 100) << "a spin jumps on instead of reading through the retrace";
}

TEST_F(Ports, PagesShownTakeAFrameEach) {
    pc_frame_shown();
    EXPECT_EQ(pc_frame_number(), 1u);
    pc_frame_shown();  // a second page in the same frame period waits for the next
    EXPECT_EQ(pc_frame_number(), 2u);
    EXPECT_GE(pc_host_ticks(), PC_FRAME_TICKS);
    pc_frame_shown();
    EXPECT_EQ(pc_frame_number(), 3u);
    EXPECT_GE(pc_host_ticks(), 2 * PC_FRAME_TICKS);
    // A retrace wait followed by a copy to the screen is one frame.
    wait_retrace();
    const uint32_t f = pc_frame_number();
    pc_frame_shown();
    EXPECT_EQ(pc_frame_number(), f);
}

int g_hits;
int g_order[8];
int g_order_n;
bool g_ack = true;

void isr_timer() {
    ++g_hits;
    g_order[g_order_n++ & 7] = 0;
    if (g_ack) pc_outp(0x20, 0x20);
}
void isr_keyboard() {
    g_order[g_order_n++ & 7] = 1;
    pc_outp(0x20, 0x20);
}

class Irq : public Ports {
protected:
    void SetUp() override {
        Ports::SetUp();
        g_hits = 0;
        g_order_n = 0;
        g_ack = true;
        pc_set_vector(8, isr_timer);
        pc_set_vector(9, isr_keyboard);
    }
};

TEST_F(Irq, DeliveredOnlyAtSafePointsWithInterruptsOn) {
    pc_irq_raise(0);
    EXPECT_EQ(g_hits, 0);  // raising is not a safe point
    pc_disable();
    pc_yield();
    pc_inp(0x3C8);
    EXPECT_EQ(g_hits, 0);
    pc_enable();  // enabling is
    EXPECT_EQ(g_hits, 1);
    pc_irq_raise(0);
    pc_yield();
    EXPECT_EQ(g_hits, 2);
}

TEST_F(Irq, LineWaitsForItsEndOfInterrupt) {
    g_ack = false;
    pc_irq_raise(0);
    pc_yield();
    EXPECT_EQ(g_hits, 1);
    EXPECT_TRUE(pc_irq_in_service(0));
    pc_irq_raise(0);
    pc_yield();
    EXPECT_EQ(g_hits, 1);  // not acknowledged: held back
    // A lower-priority line also waits behind the one in service.
    pc_irq_raise(1);
    pc_yield();
    EXPECT_EQ(g_order_n, 1);
    g_ack = true;
    pc_outp(0x20, 0x20);  // the EOI is itself a safe point: both come in priority order
    EXPECT_EQ(g_hits, 2);
    ASSERT_EQ(g_order_n, 3);
    EXPECT_EQ(g_order[1], 0);
    EXPECT_EQ(g_order[2], 1);
}

TEST_F(Irq, MaskedLineWaits) {
    pc_outp(0x21, 0x01);
    pc_irq_raise(0);
    pc_yield();
    EXPECT_EQ(g_hits, 0);
    pc_outp(0x21, 0x00);
    EXPECT_EQ(g_hits, 1);
}

bool g_saw_if;
void isr_checks_flag() {
    g_saw_if = pc_interrupts_enabled();
    pc_outp(0x20, 0x20);
}

TEST_F(Irq, HandlerRunsWithInterruptsOff) {
    g_saw_if = true;
    pc_set_vector(8, isr_checks_flag);
    pc_irq_raise(0);
    pc_yield();
    EXPECT_FALSE(g_saw_if);
    EXPECT_TRUE(pc_interrupts_enabled());
}

void raise_timer(void*) { pc_irq_raise(0); }

TEST_F(Irq, WaitsDeliverAtTheEventsTime) {
    pc_event_schedule(5000, raise_timer, nullptr);
    pc_event_schedule(9000, raise_timer, nullptr);
    pc_delay(10);  // 11932 ticks
    EXPECT_EQ(g_hits, 2);
    EXPECT_GE(pc_host_ticks(), 11931);
}

TEST_F(Irq, BiosTickCountsTimerInterrupts) {
    pc_reset();  // the BIOS's own INT 8
    pc_irq_raise(0);
    pc_yield();
    pc_irq_raise(0);
    pc_yield();
    const uint8_t* ticks = pc_phys(0x46C, 4);
    EXPECT_EQ(ticks[0], 2);
    EXPECT_FALSE(pc_irq_in_service(0));  // it sent its end of interrupt
}

std::vector<int64_t> run_once() {
    pc_reset();
    std::vector<int64_t> seen;
    for (int i = 0; i < 5; ++i) {
        wait_retrace();
        for (int k = 0; k < 100; ++k) pc_outp(0x3C9, uint8_t(k));
        pc_delay(3);
        seen.push_back(pc_host_ticks());
    }
    return seen;
}

TEST(Clock, SameProgramSameTimes) {
    const std::vector<int64_t> a = run_once();
    const std::vector<int64_t> b = run_once();
    EXPECT_EQ(a, b);
    EXPECT_GT(a.back(), 5 * PC_FRAME_TICKS);
}

TEST(Clock, TimeLimitEndsTheProgramWithCode3) {
    EXPECT_EXIT(
        {
            PcSettings s;
            s.time_limit = 0.25;
            std::string error;
            if (!pc_boot(s, &error)) std::_Exit(9);
            for (;;) pc_inp(0x3DA);  // stuck on the status register
        },
        ::testing::ExitedWithCode(3), "time limit of 0.25 virtual seconds reached");
}

}  // namespace
