// The keyboard controller: bytes one at a time on port 0x60, one IRQ 1
// each, the next only after the last was acknowledged; the BIOS's INT 9
// turning them into console keys.
#include <gtest/gtest.h>

#include <vector>

#include "pc/host.h"
#include "pc/kbc.h"
#include "pc/machine.h"

namespace {

// The handler takes no arguments, so tests read what it received and steer it through these two
// globals, which SetUp restores before each test.
std::vector<uint8_t> g_bytes;
bool g_acknowledge = true;

// Reading port 0x60 takes the byte, and writing 0x20 to port 0x20 is the end of interrupt. Without
// that write IRQ 1 stays in service and the next byte waits.
void recording_handler() {
    g_bytes.push_back(pc_inp(0x60));
    if (g_acknowledge) pc_outp(0x20, 0x20);
}

class Kbc : public ::testing::Test {
protected:
    void SetUp() override {
        pc_reset();
        g_bytes.clear();
        g_acknowledge = true;
    }
    static void settle() { pc_host_advance(PC_PIT_HZ / 20); }
};

TEST_F(Kbc, KeysBecomeSet1BytesInOrder) {
    pc_set_vector(9, recording_handler);
    pc_kbc_key(0x1E, false, true);
    pc_kbc_key(0x1E, false, false);
    pc_kbc_key(0x48, true, true);
    pc_kbc_key(0x48, true, false);
    settle();
    // A release is the scan code with bit 7 set (0x1E gives 0x9E, 0x48 gives 0xC8), and an
    // extended key puts 0xE0 before both its press and its release.
    EXPECT_EQ(g_bytes, (std::vector<uint8_t>{0x1E, 0x9E, 0xE0, 0x48, 0xE0, 0xC8}));
    EXPECT_EQ(pc_kbc_irq_count(), 6u);
}

TEST_F(Kbc, AnUnacknowledgedInterruptHoldsTheNextByte) {
    pc_set_vector(9, recording_handler);
    g_acknowledge = false;
    pc_kbc_send_byte(0x10);
    pc_kbc_send_byte(0x90);
    settle();
    EXPECT_EQ(g_bytes, std::vector<uint8_t>{0x10});
    EXPECT_TRUE(pc_irq_in_service(1));
    EXPECT_EQ(pc_kbc_queued(), 1);
    // Set before the end of interrupt below, so that the handler acknowledges the second byte
    // itself whenever it arrives.
    g_acknowledge = true;
    pc_outp(0x20, 0x20);
    settle();
    EXPECT_EQ(g_bytes, (std::vector<uint8_t>{0x10, 0x90}));
}

TEST_F(Kbc, DisabledInterruptsHoldDelivery) {
    pc_set_vector(9, recording_handler);
    pc_disable();
    pc_kbc_send_byte(0x39);
    pc_host_advance(PC_PIT_HZ / 10);
    EXPECT_TRUE(g_bytes.empty());
    EXPECT_TRUE(pc_irq_pending(1));
    // The status port shows the full output buffer meanwhile.
    EXPECT_EQ(pc_inp(0x64) & 1, 1);
    // Enabling delivers the pending interrupt at once: no time is advanced before the checks. The
    // handler's read of port 0x60 then empties the output buffer.
    pc_enable();
    EXPECT_EQ(g_bytes, std::vector<uint8_t>{0x39});
    EXPECT_EQ(pc_inp(0x64) & 1, 0);
}

TEST_F(Kbc, BiosHandlerFillsTheConsoleBuffer) {
    struct ConsoleCase {
        const char* what;
        std::vector<std::pair<uint8_t, bool>> keys;  // (scan, extended), each tapped
        std::vector<uint16_t> bios_keys;
    };
    // Each expected word holds the scan code in its high byte and the ASCII code in its low byte:
    // 0x2368 is scan 0x23 with 'h'. Cursor up and F1 have no ASCII code, so their low byte is 0.
    const ConsoleCase cases[] = {
        {"letters and digits", {{0x23, false}, {0x17, false}, {0x02, false}}, {0x2368, 0x1769, 0x0231}},
        {"enter and escape", {{0x1C, false}, {0x01, false}}, {0x1C0D, 0x011B}},
        {"cursor up", {{0x48, true}}, {0x4800}},
        {"F1", {{0x3B, false}}, {0x3B00}},
        {"shift alone gives nothing", {{0x2A, false}}, {}},
    };
    for (const ConsoleCase& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp runs once for the whole table, so each case needs its own reset.
        pc_reset();
        for (auto [scan, ext] : c.keys) {
            pc_kbc_key(scan, ext, true);
            pc_kbc_key(scan, ext, false);
        }
        settle();
        std::vector<uint16_t> got;
        uint16_t key;
        while (pc_bios_key_pop(&key)) got.push_back(key);
        EXPECT_EQ(got, c.bios_keys);
    }
}

TEST_F(Kbc, ShiftedLetterThroughTheBios) {
    pc_kbc_key(0x2A, false, true);
    pc_kbc_key(0x1E, false, true);
    pc_kbc_key(0x1E, false, false);
    // Shift goes up between the two presses of 0x1E, so the first gives 'A' and the second 'a'.
    pc_kbc_key(0x2A, false, false);
    pc_kbc_key(0x1E, false, true);
    settle();
    ASSERT_TRUE(pc_kbhit());
    EXPECT_EQ(pc_getch(), 'A');
    EXPECT_EQ(pc_getch(), 'a');
}

TEST_F(Kbc, ScriptKeysReachTheController) {
    pc_set_vector(9, recording_handler);
    pc_input_key(0x01, false, true);
    pc_input_key(0x4B, true, true);
    settle();
    EXPECT_EQ(g_bytes, (std::vector<uint8_t>{0x01, 0xE0, 0x4B}));
}

}  // namespace
