// The keyboard handler on scripted scan bytes from the virtual controller.
#include <gtest/gtest.h>

#include <vector>

#include "pc/host.h"
#include "pc/kbc.h"
#include "pc/machine.h"
#include "toolkit/kbx.h"

namespace {

class Keyboard : public ::testing::Test {
protected:
    void SetUp() override {
        pc_reset();
        for (auto& k : kbx_key_state) k = 0;
        kbx_key_presses = 0;
        kbx_key_extended = 0;
    }
    void TearDown() override { kbx_remove_keyboard(); }

    // Sends bytes through the controller and lets every one arrive.
    static void send(const std::vector<uint8_t>& bytes) {
        for (uint8_t b : bytes) pc_kbc_send_byte(b);
        pc_host_advance(PC_PIT_HZ / 10);
    }
};

struct KeyCase {
    const char* what;
    std::vector<uint8_t> bytes;
    std::vector<int> held;  // entries left at 1
    int presses;
    int extended;           // the prefix flag afterwards
};

TEST_F(Keyboard, ScanBytesSetTheTableAndCountPresses) {
    const KeyCase cases[] = {
        // Cursor up with the keyboard's fake shift around it: only 0x48.
        {"E0 2A E0 48", {0xE0, 0x2A, 0xE0, 0x48}, {0x48}, 1, 0},
        {"A down and up", {0x1E, 0x9E}, {}, 1, 0},
        {"A held", {0x1E}, {0x1E}, 1, 0},
        // The fake shift's break behind a prefix changes nothing.
        {"E0 AA", {0x2A, 0xE0, 0xAA}, {0x2A}, 1, 0},
        // A real left shift is a key like any other.
        {"shift", {0x2A}, {0x2A}, 1, 0},
        {"break of a key never pressed", {0x9E}, {}, 0, 0},
        // Extended keys share the entry of their code without the prefix.
        {"grey up then keypad 8 up", {0xE0, 0x48, 0xC8}, {}, 1, 0},
        // Typematic repeats count as presses.
        {"repeat", {0x39, 0x39, 0x39}, {0x39}, 3, 0},
        {"prefix left pending", {0x01, 0xE0}, {0x01}, 1, 128},
    };
    kbx_install_keyboard();
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (auto& k : kbx_key_state) k = 0;
        kbx_key_presses = 0;
        kbx_key_extended = 0;
        const uint64_t irqs = pc_kbc_irq_count();
        send(c.bytes);
        for (int n = 0; n < 128; ++n) {
            bool expected = false;
            for (int h : c.held) expected |= h == n;
            EXPECT_EQ(kbx_key_state[n], expected ? 1 : 0) << "entry " << n;
        }
        EXPECT_EQ(kbx_key_presses, c.presses);
        EXPECT_EQ(kbx_key_extended, c.extended);
        // One interrupt per byte, each acknowledged (else the next would wait).
        EXPECT_EQ(pc_kbc_irq_count() - irqs, c.bytes.size());
        EXPECT_FALSE(pc_irq_in_service(1));
        EXPECT_EQ(pc_kbc_queued(), 0);
    }
}

TEST_F(Keyboard, PressCounterWraps) {
    kbx_install_keyboard();
    kbx_key_presses = 32767;
    send({0x1E});
    EXPECT_EQ(kbx_key_presses, -32768);
}

TEST_F(Keyboard, NothingReachesTheBiosWhileInstalled) {
    kbx_install_keyboard();
    send({0x1E, 0x9E});
    EXPECT_FALSE(pc_kbhit());
    kbx_remove_keyboard();
    send({0x1E, 0x9E});
    ASSERT_TRUE(pc_kbhit());
    EXPECT_EQ(pc_getch(), 'a');
}

TEST_F(Keyboard, InstallAndRemoveRestoreTheVector) {
    const PcIsr bios = pc_get_vector(9);
    kbx_remove_keyboard();  // before install: leaves the vector alone
    EXPECT_EQ(pc_get_vector(9), bios);
    kbx_install_keyboard();
    EXPECT_EQ(pc_get_vector(9), &kbx_keyboard_interrupt);
    kbx_install_keyboard();  // a second install must not save our own handler
    kbx_remove_keyboard();
    EXPECT_EQ(pc_get_vector(9), bios);
    kbx_remove_keyboard();
    EXPECT_EQ(pc_get_vector(9), bios);
}

void press_a(void*) { pc_kbc_key(0x1E, false, true); }

TEST_F(Keyboard, RemoveWaitsAndFlushesKeysTypedMeanwhile) {
    kbx_install_keyboard();
    const int64_t start = pc_host_ticks();
    // A key arrives 20 ms into the removal's wait, when the BIOS has the
    // vector again and buffers it.
    pc_event_schedule(start + PC_PIT_HZ / 50, press_a, nullptr);
    kbx_remove_keyboard();
    EXPECT_GE(pc_host_ticks() - start, PC_PIT_HZ / 10);
    EXPECT_FALSE(pc_kbhit());
    // The BIOS handler itself did see it: the same key later is buffered.
    press_a(nullptr);
    pc_host_advance(PC_PIT_HZ / 100);
    EXPECT_TRUE(pc_kbhit());
}

}  // namespace
