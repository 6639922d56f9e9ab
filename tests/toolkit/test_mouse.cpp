// The toolkit's mouse routines against the virtual INT 33h driver.
#include <gtest/gtest.h>

#include <cstring>

#include "pc/host.h"
#include "pc/machine.h"
#include "pc/mouse_driver.h"
#include "toolkit/kbx.h"

namespace {

class Mouse : public ::testing::Test {
protected:
    void SetUp() override {
        pc_reset();
        kbx_set_vga_mode();
        kbx_set_target_screen();
        kbx_mouse.buttons = 0;
        kbx_mouse.x = 0;
        kbx_mouse.y = 0;
    }
    // Lets pending driver events reach the event procedure.
    static void settle() { pc_host_advance(PC_PIT_HZ / 100); }
};

int lock_calls(uint32_t* lengths, int max) {
    int n = 0;
    for (const PcCall& c : pc_host_calls()) {
        if (c.intno != 0x31 || (c.in.eax & 0xFFFF) != 0x0600) continue;
        if (n < max) lengths[n] = (c.in.esi & 0xFFFF) << 16 | (c.in.edi & 0xFFFF);
        ++n;
    }
    return n;
}

TEST_F(Mouse, InitOnA320x200Target) {
    pc_host_clear_calls();
    EXPECT_EQ(kbx_init_mouse(), 3);
    EXPECT_EQ(kbx_mouse.x, 160);
    EXPECT_EQ(kbx_mouse.y, 100);
    EXPECT_EQ(kbx_mouse.buttons, 0);
    const PcMouseDriverState& d = pc_mouse_driver_state();
    // The doubled horizontal space: 2 x 0 .. 2 x 319.
    EXPECT_EQ(d.x_min, 0);
    EXPECT_EQ(d.x_max, 638);
    EXPECT_EQ(d.y_min, 0);
    EXPECT_EQ(d.y_max, 199);
    EXPECT_EQ(std::memcmp(d.shape, kbx_default_cursor, sizeof d.shape), 0);
    EXPECT_EQ(d.hot_x, 0);
    EXPECT_EQ(d.hot_y, 0);
    EXPECT_EQ(d.event_proc, &kbx_mouse_event);
    EXPECT_EQ(d.event_mask, 0xFF);
    // The three words, then the event procedure's code.
    uint32_t lengths[4] = {};
    ASSERT_EQ(lock_calls(lengths, 4), 2);
    EXPECT_EQ(lengths[0], 6u);
    EXPECT_EQ(lengths[1], 40u);
}

TEST_F(Mouse, NoDriverInstallsNothing) {
    pc_mouse_driver_configure(false, 3);
    pc_host_clear_calls();
    EXPECT_EQ(kbx_init_mouse(), 0);
    EXPECT_EQ(kbx_mouse.x, 160);
    EXPECT_EQ(kbx_mouse.y, 100);
    uint32_t lengths[2];
    EXPECT_EQ(lock_calls(lengths, 2), 0);
    for (const PcCall& c : pc_host_calls()) EXPECT_NE(c.in.eax & 0xFFFF, 0x0Cu) << "event procedure set";
    EXPECT_EQ(pc_mouse_driver_state().event_proc, nullptr);
}

TEST_F(Mouse, LockRefusedInstallsNoEventProcedure) {
    pc_host_refuse_locks(true);
    pc_host_clear_calls();
    EXPECT_EQ(kbx_init_mouse(), -1);
    // The words' lock was asked for and refused; nothing came after it.
    uint32_t lengths[2] = {};
    EXPECT_EQ(lock_calls(lengths, 2), 1);
    EXPECT_EQ(lengths[0], 6u);
    EXPECT_EQ(pc_host_lock_count(), 0);
    for (const PcCall& c : pc_host_calls()) {
        if (c.intno == 0x33) {
            EXPECT_NE(c.in.eax & 0xFFFF, 0x0Cu) << "event procedure set";
        }
    }
    EXPECT_EQ(pc_mouse_driver_state().event_proc, nullptr);
    EXPECT_EQ(kbx_mouse.x, 160);
    EXPECT_EQ(kbx_mouse.y, 100);
}

TEST_F(Mouse, TwoButtonMouse) {
    pc_mouse_driver_configure(true, 2);
    EXPECT_EQ(kbx_init_mouse(), 2);
}

TEST_F(Mouse, EventProcedureStoresTheWords) {
    struct EventCase {
        uint16_t buttons, x, y;
        int16_t want_buttons, want_x, want_y;
    };
    const EventCase cases[] = {
        {0x0001, 301, 7, 1, 150, 7},
        {0x0035, 0, 0, 5, 0, 0},      // only the low four button bits
        {0x0000, 638, 199, 0, 319, 199},
        {0x0002, 0xFFFF, 0xFFFF, 2, -1, -1},  // halved toward minus infinity
        {0x0000, 0xFFFD, 3, 0, -2, 3},
    };
    for (const EventCase& c : cases) {
        kbx_mouse_event(1, c.buttons, c.x, c.y);
        EXPECT_EQ(kbx_mouse.buttons, c.want_buttons);
        EXPECT_EQ(kbx_mouse.x, c.want_x);
        EXPECT_EQ(kbx_mouse.y, c.want_y);
    }
    EXPECT_TRUE(pc_interrupts_enabled());
}

TEST_F(Mouse, SetPositionDoublesXAndStoresAtOnce) {
    ASSERT_EQ(kbx_init_mouse(), 3);
    pc_host_clear_calls();
    kbx_set_mouse_position(100, 50);
    EXPECT_EQ(kbx_mouse.x, 100);
    EXPECT_EQ(kbx_mouse.y, 50);
    ASSERT_EQ(pc_host_calls().size(), 1u);
    const PcCall& c = pc_host_calls()[0];
    EXPECT_EQ(c.intno, 0x33);
    EXPECT_EQ(c.in.eax & 0xFFFF, 0x04u);
    EXPECT_EQ(c.in.ecx & 0xFFFF, 200u);
    EXPECT_EQ(c.in.edx & 0xFFFF, 50u);
    EXPECT_EQ(pc_mouse_driver_state().x, 200);
    EXPECT_EQ(pc_mouse_driver_state().y, 50);
}

TEST_F(Mouse, LimitsSpeedThresholdVisibility) {
    ASSERT_EQ(kbx_init_mouse(), 3);
    kbx_set_mouse_limits(10, 20, 300, 180);
    const PcMouseDriverState& d = pc_mouse_driver_state();
    EXPECT_EQ(d.x_min, 20);
    EXPECT_EQ(d.x_max, 600);
    EXPECT_EQ(d.y_min, 20);
    EXPECT_EQ(d.y_max, 180);
    kbx_set_mouse_speed(16, 32);
    EXPECT_EQ(d.mickeys_x, 16);
    EXPECT_EQ(d.mickeys_y, 32);
    kbx_set_mouse_threshold(300);
    EXPECT_EQ(d.double_speed, 300);
    EXPECT_EQ(d.cursor_level, -1);
    kbx_show_mouse();
    EXPECT_EQ(d.cursor_level, 0);
    kbx_hide_mouse();
    EXPECT_EQ(d.cursor_level, -1);
    static const uint16_t shape[32] = {0x1234, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                       0x5678, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    kbx_set_mouse_cursor(3, 4, shape);
    EXPECT_EQ(d.hot_x, 3);
    EXPECT_EQ(d.hot_y, 4);
    EXPECT_EQ(std::memcmp(d.shape, shape, sizeof shape), 0);
}

TEST_F(Mouse, ScriptedMotionAndButtonsReachTheWords) {
    ASSERT_EQ(kbx_init_mouse(), 3);
    // 24 mickeys right at 8 mickeys per 8 driver steps: 24 steps of the
    // doubled space, 12 pixels. 16 mickeys down at 16 per 8: 8 pixels.
    pc_input_mouse_move(24, 16);
    settle();
    EXPECT_EQ(pc_mouse_driver_state().x, 320 + 24);
    EXPECT_EQ(kbx_mouse.x, 172);
    EXPECT_EQ(kbx_mouse.y, 108);
    pc_input_mouse_button(0, true);
    settle();
    EXPECT_EQ(kbx_mouse.buttons, 1);
    pc_input_mouse_button(2, true);
    settle();
    EXPECT_EQ(kbx_mouse.buttons, 5);
    pc_input_mouse_button(0, false);
    pc_input_mouse_button(2, false);
    settle();
    EXPECT_EQ(kbx_mouse.buttons, 0);
    // Motion stops at the limits.
    pc_input_mouse_move(-2000, -2000);
    settle();
    EXPECT_EQ(kbx_mouse.x, 0);
    EXPECT_EQ(kbx_mouse.y, 0);
}

TEST_F(Mouse, EventsWaitWhileInterruptsAreDisabled) {
    ASSERT_EQ(kbx_init_mouse(), 3);
    const uint32_t delivered = pc_mouse_driver_state().events_delivered;
    pc_disable();
    pc_input_mouse_button(1, true);
    pc_host_advance(PC_PIT_HZ / 10);
    EXPECT_EQ(kbx_mouse.buttons, 0);
    pc_enable();
    settle();
    EXPECT_EQ(kbx_mouse.buttons, 2);
    EXPECT_EQ(pc_mouse_driver_state().events_delivered, delivered + 1);
}

void release_left(void*) { pc_input_mouse_button(0, false); }

TEST_F(Mouse, WaitReleaseEndsWithTheScriptedRelease) {
    ASSERT_EQ(kbx_init_mouse(), 3);
    pc_input_mouse_button(0, true);
    settle();
    ASSERT_EQ(kbx_mouse.buttons, 1);
    const int64_t release_at = pc_host_ticks() + PC_PIT_HZ / 2;
    pc_event_schedule(release_at, release_left, nullptr);
    kbx_wait_mouse_release();
    EXPECT_GE(pc_host_ticks(), release_at);
    EXPECT_EQ(kbx_mouse.buttons, 0);
}

TEST_F(Mouse, WaitReleaseEndsWithoutTheEventProcedure) {
    ASSERT_EQ(kbx_init_mouse(), 3);
    pc_input_mouse_button(0, true);
    settle();
    ASSERT_EQ(kbx_mouse.buttons, 1);
    // Someone resets the driver behind the toolkit's back: the procedure is
    // gone and the word stays 1, but the poll still sees the release.
    PcRegs r{};
    pc_int386(0x33, &r, &r);
    ASSERT_EQ(pc_mouse_driver_state().event_proc, nullptr);
    pc_event_schedule(pc_host_ticks() + PC_PIT_HZ / 4, release_left, nullptr);
    kbx_wait_mouse_release();
    EXPECT_EQ(kbx_mouse.buttons, 0);
}

TEST_F(Mouse, ResetRemovesTheEventProcedure) {
    ASSERT_EQ(kbx_init_mouse(), 3);
    pc_input_mouse_move(40, 0);
    settle();
    ASSERT_EQ(kbx_mouse.x, 180);
    kbx_reset_mouse();
    EXPECT_EQ(kbx_mouse.x, 160);
    EXPECT_EQ(kbx_mouse.y, 100);
    EXPECT_EQ(pc_mouse_driver_state().event_proc, nullptr);
    pc_input_mouse_move(40, 40);
    pc_input_mouse_button(0, true);
    settle();
    EXPECT_EQ(kbx_mouse.x, 160);
    EXPECT_EQ(kbx_mouse.y, 100);
    EXPECT_EQ(kbx_mouse.buttons, 0);
}

}  // namespace
