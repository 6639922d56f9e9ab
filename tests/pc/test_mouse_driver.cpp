// The INT 33h driver: its functions, limits and clamping, mickeys, the
// event procedure with its mask and conditions, and a missing driver.
#include <gtest/gtest.h>

#include <vector>

#include "pc/host.h"
#include "pc/machine.h"
#include "pc/mouse_driver.h"

namespace {

// The arguments go in as AX, BX, CX and DX, and ptr carries the event procedure's address for
// function 0x0C. Callers cut the returned registers to 16 bits before comparing.
PcRegs mouse(uint32_t ax, uint32_t bx = 0, uint32_t cx = 0, uint32_t dx = 0, void* ptr = nullptr) {
    PcRegs in{};
    in.eax = ax;
    in.ebx = bx;
    in.ecx = cx;
    in.edx = dx;
    in.ptr = ptr;
    PcRegs out{};
    pc_int386(0x33, &in, &out);
    return out;
}

struct Event {
    uint16_t mask, buttons, x, y;
};
std::vector<Event> g_events;
// Installed with function 0x0C. It only stores its arguments, so a test can check the order and
// content of the calls after settle().
void record(uint16_t mask, uint16_t buttons, uint16_t x, uint16_t y) { g_events.push_back({mask, buttons, x, y}); }

class MouseDriver : public ::testing::Test {
protected:
    void SetUp() override {
        pc_reset();
        g_events.clear();
        PcRegs r{};
        r.eax = 0x13;
        pc_int386(0x10, &r, &r);  // mode 13h: a 640 x 200 driver screen
    }
    static void settle() { pc_host_advance(PC_PIT_HZ / 100); }
};

TEST_F(MouseDriver, ResetReportsTheDriverAndCentres) {
    const PcRegs r = mouse(0x00);
    EXPECT_EQ(r.eax & 0xFFFF, 0xFFFFu);
    EXPECT_EQ(r.ebx & 0xFFFF, 3u);
    const PcRegs p = mouse(0x03);
    EXPECT_EQ(p.ebx & 0xFFFF, 0u);
    // The centre of the 640 x 200 driver screen that SetUp selects through mode 13h.
    EXPECT_EQ(p.ecx & 0xFFFF, 320u);
    EXPECT_EQ(p.edx & 0xFFFF, 100u);
    EXPECT_EQ(pc_mouse_driver_state().cursor_level, -1);
}

TEST_F(MouseDriver, AbsentDriverAnswersZero) {
    pc_mouse_driver_configure(false, 3);
    const PcRegs r = mouse(0x00, 0x1234);
    EXPECT_EQ(r.eax & 0xFFFF, 0u);
    // Installing a procedure must have no effect here: the movement below would otherwise be
    // recorded.
    mouse(0x0C, 0, 0xFF, 0, reinterpret_cast<void*>(&record));
    pc_input_mouse_move(10, 10);
    settle();
    EXPECT_TRUE(g_events.empty());
}

TEST_F(MouseDriver, PositionIsClampedToTheLimits) {
    mouse(0x00);
    struct PosCase {
        int x1, x2, y1, y2;  // limits as given (maybe reversed)
        int set_x, set_y;
        int want_x, want_y;
    };
    const PosCase cases[] = {
        {0, 638, 0, 199, 200, 50, 200, 50},
        {0, 638, 0, 199, 700, 300, 638, 199},
        {100, 20, 180, 40, 0, 0, 20, 40},  // reversed ranges are ordered
        {0, 1278, 0, 479, 1000, 400, 1000, 400},
        {-10, 10, -5, 5, -20, -20, -10, -5},
    };
    // Nothing is reset between cases, so each sets both ranges before its position. Negative
    // values travel as 16-bit two's complement: -10 goes in as 0xFFF6 and is read back through
    // int16_t.
    for (const PosCase& c : cases) {
        mouse(0x07, 0, uint16_t(c.x1), uint16_t(c.x2));
        mouse(0x08, 0, uint16_t(c.y1), uint16_t(c.y2));
        mouse(0x04, 0, uint16_t(c.set_x), uint16_t(c.set_y));
        const PcRegs p = mouse(0x03);
        EXPECT_EQ(int16_t(p.ecx), c.want_x);
        EXPECT_EQ(int16_t(p.edx), c.want_y);
    }
}

TEST_F(MouseDriver, MickeysFollowTheSpeedSetting) {
    mouse(0x00);
    // Horizontally 10 mickeys * 8 / 8 is 10 steps, 320 to 330; vertically 10 * 8 / 16 is 5 steps,
    // 100 to 105.
    pc_input_mouse_move(10, 10);  // default 8 and 16 mickeys per 8 steps
    PcRegs p = mouse(0x03);
    EXPECT_EQ(p.ecx & 0xFFFF, 330u);
    EXPECT_EQ(p.edx & 0xFFFF, 105u);
    // One vertical mickey is half a step. The remainder has to survive until the second call,
    // which completes the step from 105 to 106.
    pc_input_mouse_move(1, 1);  // half steps add up
    pc_input_mouse_move(0, 1);
    p = mouse(0x03);
    EXPECT_EQ(p.ecx & 0xFFFF, 331u);
    EXPECT_EQ(p.edx & 0xFFFF, 106u);
    // The ratios swap to 16 and 8, so the same movement now adds 5 horizontally (331 to 336) and
    // 10 vertically (106 to 116).
    mouse(0x0F, 0, 16, 8);
    pc_input_mouse_move(10, 10);
    p = mouse(0x03);
    EXPECT_EQ(p.ecx & 0xFFFF, 336u);
    EXPECT_EQ(p.edx & 0xFFFF, 116u);
}

TEST_F(MouseDriver, EventProcedureGetsConditionsButtonsAndPosition) {
    mouse(0x00);
    mouse(0x0C, 0, 0xFF, 0, reinterpret_cast<void*>(&record));
    pc_input_mouse_move(4, 0);
    // Time runs after every input so that each one is delivered as its own event; the test counts
    // five calls.
    settle();
    pc_input_mouse_button(0, true);
    settle();
    pc_input_mouse_button(1, true);
    settle();
    pc_input_mouse_button(0, false);
    settle();
    pc_input_mouse_button(2, true);
    settle();
    ASSERT_EQ(g_events.size(), 5u);
    // The mask names what happened: 0x01 movement, 0x02 and 0x04 button 0 down and up, 0x08 button
    // 1 down, 0x20 button 2 down. The buttons field is the state after the change, one bit per
    // button: with 1 and 2 held it is 2 + 4 = 6.
    EXPECT_EQ(g_events[0].mask, 0x01);
    EXPECT_EQ(g_events[0].x, 324);
    EXPECT_EQ(g_events[0].y, 100);
    EXPECT_EQ(g_events[1].mask, 0x02);
    EXPECT_EQ(g_events[1].buttons, 1);
    EXPECT_EQ(g_events[2].mask, 0x08);
    EXPECT_EQ(g_events[2].buttons, 3);
    EXPECT_EQ(g_events[3].mask, 0x04);
    EXPECT_EQ(g_events[3].buttons, 2);
    EXPECT_EQ(g_events[4].mask, 0x20);
    EXPECT_EQ(g_events[4].buttons, 6);
}

TEST_F(MouseDriver, MaskSelectsTheEvents) {
    mouse(0x00);
    mouse(0x0C, 0, 0x06, 0, reinterpret_cast<void*>(&record));  // left press and release only
    pc_input_mouse_move(4, 4);
    pc_input_mouse_button(1, true);
    settle();
    EXPECT_TRUE(g_events.empty());
    pc_input_mouse_button(0, true);
    settle();
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].mask, 0x02);
}

TEST_F(MouseDriver, ResetRemovesTheProcedureAndRestoresLimits) {
    mouse(0x00);
    mouse(0x0C, 0, 0xFF, 0, reinterpret_cast<void*>(&record));
    mouse(0x07, 0, 100, 200);
    mouse(0x00);
    pc_input_mouse_move(400, 0);
    settle();
    EXPECT_TRUE(g_events.empty());
    // 320 + 400 is 720, clamped to the full width's last position, 639. Had the range 100 to 200
    // survived the reset, this would read 200.
    EXPECT_EQ(mouse(0x03).ecx & 0xFFFF, 639u);
}

}  // namespace
