// The timer handler on the virtual PIT: rates over virtual seconds, the
// chain that keeps the BIOS clock, retrace synchronisation and the
// measuring steps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "pc/host.h"
#include "pc/machine.h"
#include "pc/pit.h"
#include "toolkit/kbx.h"

namespace {

uint32_t bios_ticks() {
    const uint8_t* p = pc_phys(0x46C, 4);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int g_calls;
int g_depth, g_max_depth;
std::vector<int64_t> g_call_times;

void count_call() {
    ++g_calls;
    g_call_times.push_back(pc_host_ticks());
}

class Timer : public ::testing::Test {
protected:
    void SetUp() override {
        pc_reset();
        g_calls = 0;
        g_depth = g_max_depth = 0;
        g_call_times.clear();
    }
    void TearDown() override { kbx_remove_timer(); }
};

std::vector<PcPitWrite> writes_since(size_t first) {
    const auto& all = pc_pit_writes();
    return std::vector<PcPitWrite>(all.begin() + long(first), all.end());
}

void expect_writes(const std::vector<PcPitWrite>& got, const std::vector<std::pair<uint16_t, uint8_t>>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].port, want[i].first) << "write " << i;
        EXPECT_EQ(got[i].value, want[i].second) << "write " << i;
    }
}

TEST_F(Timer, NothingTouchesThePitBeforeInstall) {
    const PcIsr bios = pc_get_vector(8);
    pc_pit_clear_writes();
    kbx_set_timer_rate(19886);
    kbx_start_timer(count_call, 19886);
    kbx_stop_timer();
    kbx_set_timer_rate(0);
    kbx_remove_timer();
    EXPECT_TRUE(pc_pit_writes().empty());
    EXPECT_EQ(pc_get_vector(8), bios);
    EXPECT_EQ(pc_pit_reload(0), 65536u);
}

TEST_F(Timer, RateProgrammingBytes) {
    const PcIsr bios = pc_get_vector(8);
    pc_pit_clear_writes();
    kbx_install_timer();
    EXPECT_EQ(pc_get_vector(8), &kbx_timer_interrupt);
    expect_writes(pc_pit_writes(), {{0x43, 0x36}, {0x40, 0x00}, {0x40, 0x00}});
    struct RateCase {
        int32_t count;
        uint8_t lo, hi;
        uint32_t reload;
    };
    const RateCase cases[] = {
        {19886, 0xAE, 0x4D, 19886},
        {17045, 0x95, 0x42, 17045},
        {65536, 0x00, 0x00, 65536},
        // Out of range counts are clamped, never written modulo 65536.
        {70000, 0x00, 0x00, 65536},
        {-5, 0x01, 0x00, 1},
    };
    // Count 1 would interrupt on every PIT tick: keep the line quiet.
    pc_disable();
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.count);
        const size_t first = pc_pit_writes().size();
        kbx_set_timer_rate(c.count);
        expect_writes(writes_since(first), {{0x43, 0x36}, {0x40, c.lo}, {0x40, c.hi}});
        EXPECT_EQ(pc_pit_reload(0), c.reload);
        EXPECT_EQ(pc_pit_mode(0), 3);
    }
    kbx_set_timer_rate(65536);
    pc_enable();
    kbx_install_timer();  // harmless a second time
    kbx_remove_timer();
    EXPECT_EQ(pc_get_vector(8), bios);
    EXPECT_EQ(pc_pit_reload(0), 65536u);
}

struct RateRun {
    int32_t count;
    int calls;        // user procedure calls in one virtual second
    int bios_ticks;   // BIOS clock ticks in the same second
};

TEST_F(Timer, UserProcedureRateAndBiosClockOverOneSecond) {
    const RateRun runs[] = {
        {19886, 60, 18},  // the demo's 60 Hz tick
        {17045, 70, 18},  // the GUI's 70 Hz tick
        {65536, 18, 18},
    };
    for (const RateRun& r : runs) {
        SCOPED_TRACE(r.count);
        pc_reset();
        g_calls = 0;
        kbx_install_timer();
        kbx_start_timer(count_call, r.count);
        const uint32_t ticks0 = bios_ticks();
        const int calls0 = g_calls;
        pc_host_advance(PC_PIT_HZ);
        EXPECT_NEAR(g_calls - calls0, r.calls, 1);
        EXPECT_NEAR(int(bios_ticks() - ticks0), r.bios_ticks, 1);
        kbx_remove_timer();
    }
}

TEST_F(Timer, BiosClockKeeps18HzOverTenSeconds) {
    kbx_install_timer();
    kbx_start_timer(count_call, 19886);
    const uint32_t ticks0 = bios_ticks();
    pc_host_advance(10 * PC_PIT_HZ);
    // 10 s x 18.2065 Hz.
    EXPECT_NEAR(int(bios_ticks() - ticks0), 182, 1);
    EXPECT_NEAR(g_calls, 600, 1);
}

TEST_F(Timer, StopReturnsToTheBiosRate) {
    kbx_install_timer();
    kbx_start_timer(count_call, 19886);
    pc_host_advance(PC_PIT_HZ / 2);
    kbx_stop_timer();
    const int calls = g_calls;
    pc_host_advance(PC_PIT_HZ);
    EXPECT_EQ(g_calls, calls);
    EXPECT_EQ(pc_pit_reload(0), 65536u);
}

TEST_F(Timer, RetraceModeRunsOncePerFrameAtTheRetraceStart) {
    kbx_install_timer();
    kbx_start_timer(count_call, 0);
    // One frame measured (17045 ticks, give or take the port accesses of
    // the measurement) less the 1024-tick lead.
    EXPECT_NEAR(int(pc_pit_reload(0)), 17045 - 1024, 16);
    EXPECT_EQ(pc_pit_mode(0), 0);
    g_call_times.clear();
    const int calls0 = g_calls;
    const uint32_t ticks0 = bios_ticks();
    pc_host_advance(10 * PC_PIT_HZ);
    EXPECT_NEAR(g_calls - calls0, 700, 2);
    // The measured frame feeds the BIOS clock, which keeps 18.2 Hz.
    EXPECT_NEAR(int(bios_ticks() - ticks0), 182, 2);
    ASSERT_FALSE(g_call_times.empty());
    for (int64_t t : g_call_times) {
        const int64_t phase = t % PC_FRAME_TICKS;
        EXPECT_LT(phase, 64) << "call at " << t;
    }
}

TEST_F(Timer, MeasuringStepsOnTheVirtualCard) {
    kbx_install_timer();
    const int32_t frame = kbx_measure_frame_ticks();
    EXPECT_NEAR(frame, 17045, 16);
    // Channel 2 on its own: open the gate, count, stop and read back.
    kbx_start_pit_count();
    pc_host_advance(5000);
    const int32_t elapsed = kbx_read_pit_count();
    EXPECT_NEAR(elapsed, 5000, 4);
    // The control word stopped the count: a second read gives the same.
    const int lo = pc_inp(0x42), hi = pc_inp(0x42);
    pc_host_advance(1000);
    EXPECT_EQ(65536 - (lo | hi << 8), elapsed);
}

// A machine that loses a whole frame of time (as to a long system
// interrupt) inside every second measuring window, so that no two
// measurements ever agree.
int g_window_count;
int g_last_mode;
bool g_stalled;

void stall_every_second_window(void*) {
    const int mode = pc_pit_mode(2);
    if (mode == 2 && g_last_mode != 2) {
        ++g_window_count;
        g_stalled = false;
    }
    g_last_mode = mode;
    if (mode == 2 && g_window_count % 2 == 0 && !g_stalled) {
        g_stalled = true;
        pc_clock_wait_until(pc_clock_now() + PC_FRAME_TICKS);
    }
    pc_event_schedule(pc_clock_now() + 4000, stall_every_second_window, nullptr);
}

TEST_F(Timer, MeasurementsThatNeverAgreeFallBackTo70Hz) {
    kbx_install_timer();
    g_window_count = 0;
    g_last_mode = pc_pit_mode(2);
    g_stalled = false;
    pc_event_schedule(pc_clock_now() + 4000, stall_every_second_window, nullptr);
    EXPECT_EQ(kbx_measure_frame_ticks(), 17045);
    EXPECT_EQ(g_window_count, 32);  // 16 tries of two windows each
    kbx_start_timer(count_call, 0);
    EXPECT_EQ(pc_pit_reload(0), uint32_t(17045 - 1024));
}

void nesting_call() {
    ++g_calls;
    ++g_depth;
    if (g_depth > g_max_depth) g_max_depth = g_depth;
    if (g_calls == 1) {
        // A long user procedure that enables interrupts and overruns the
        // next tick.
        pc_enable();
        pc_host_advance(19886 + 19886 / 2);
    }
    --g_depth;
}

TEST_F(Timer, ALongUserProcedureNeverNests) {
    kbx_install_timer();
    kbx_start_timer(nesting_call, 19886);
    pc_host_advance(PC_PIT_HZ);
    EXPECT_EQ(g_max_depth, 1);
    // The overrun tick waits for the end of interrupt: never two at once.
    EXPECT_GE(g_calls, 59);
    EXPECT_LE(g_calls, 60);
    EXPECT_FALSE(pc_irq_in_service(0));
}

void acknowledging_call() {
    ++g_calls;
    ++g_depth;
    if (g_depth > g_max_depth) g_max_depth = g_depth;
    if (g_calls == 1) {
        // Acknowledges the interrupt itself and waits past the next tick, so
        // the handler is entered again while its body still runs.
        pc_outp(0x20, 0x20);
        pc_enable();
        pc_host_advance(19886 + 19886 / 2);
    }
    --g_depth;
}

TEST_F(Timer, ATickWhileTheBodyRunsIsDropped) {
    kbx_install_timer();
    kbx_start_timer(acknowledging_call, 19886);
    pc_host_advance(PC_PIT_HZ);
    EXPECT_EQ(g_max_depth, 1);
    EXPECT_EQ(g_calls, 59);  // 60 ticks, one of them dropped
    EXPECT_FALSE(pc_irq_in_service(0));
}

}  // namespace
