// Palette fades on the DAC and palette remapping.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "pc/host.h"
#include "pc/machine.h"
#include "toolkit/kbx.h"

namespace {

// What the program writes to the DAC, as groups: one index write and the
// colour bytes after it.
struct DacWrite {
    int index;
    std::vector<uint8_t> bytes;
};
// Groups are in the order written. The list is shared by every test in this fixture, so SetUp
// empties it first.
std::vector<DacWrite> g_writes;

uint8_t spy_in(uint16_t) { return 0; }
// A write to the index port 0x3C8 opens a new group, and each byte sent to the data port 0x3C9
// joins the newest one. Data bytes that arrive before any index write have no group and are
// dropped.
void spy_out(uint16_t port, uint8_t v) {
    if (port == 0x3C8)
        g_writes.push_back({v, {}});
    else if (port == 0x3C9 && !g_writes.empty())
        g_writes.back().bytes.push_back(v);
}

struct Fade : ::testing::Test {
    void SetUp() override {
        pc_reset();
        g_writes.clear();
    }
    // Called only by tests that inspect single writes. FadeEndsOnTheRealDac leaves it out because
    // it reads the colours back with kbx_read_palette.
    void spy() { pc_port_attach(0x3C8, 0x3C9, spy_in, spy_out); }
};

// Every colour but n is black, so a test can follow one colour through a fade. Values are stored
// as given, even above the DAC's 63.
KbxPalette palette_with(int n, int r, int g, int b) {
    KbxPalette p;
    memset(&p, 0, sizeof p);
    p.rgb[3 * n] = (uint8_t)r;
    p.rgb[3 * n + 1] = (uint8_t)g;
    p.rgb[3 * n + 2] = (uint8_t)b;
    return p;
}

// Indexes without a bounds check, so the group must hold at least three bytes.
std::array<int, 3> rgb(const DacWrite& w) { return {w.bytes[0], w.bytes[1], w.bytes[2]}; }

TEST_F(Fade, FadeOutStepsToBlackAndKeepsThePalette) {
    spy();
    KbxPalette p = palette_with(5, 63, 10, 0);
    KbxPalette before = p;
    double t0 = pc_host_seconds();
    kbx_fade_out(5, 5, 10, &p);
    double elapsed = pc_host_seconds() - t0;
    ASSERT_EQ(g_writes.size(), 64u);
    // The first group is already one step down: red 63 is written as 62 and reaches 0 in group 63,
    // so group 64 repeats black. Green 10 is black from group 10 on and must stay at 0 rather than
    // wrap.
    for (int k = 1; k <= 64; k++) {
        ASSERT_EQ(g_writes[k - 1].index, 5);
        ASSERT_EQ(g_writes[k - 1].bytes.size(), 3u);
        EXPECT_EQ(rgb(g_writes[k - 1]), (std::array<int, 3>{std::max(63 - k, 0), std::max(10 - k, 0), 0})) << k;
    }
    EXPECT_EQ(memcmp(&p, &before, sizeof p), 0);
    // 64 waits of 10 ms of virtual time.
    EXPECT_GE(elapsed, 0.640);
    EXPECT_LT(elapsed, 0.700);
}

TEST_F(Fade, FadeInRisesFromBlackAndLeavesThePaletteAlone) {
    spy();
    KbxPalette p = palette_with(3, 63, 10, 0);
    p.rgb[3 * 4] = 70;  // out of the DAC's range, but the caller's own value
    KbxPalette before = p;
    kbx_fade_in(3, 4, 0, &p);
    // One all-black group comes before the 64 steps, so g_writes[k] is step k here, while the
    // fade-out tests use k - 1.
    ASSERT_EQ(g_writes.size(), 65u);
    EXPECT_EQ(g_writes[0].bytes, std::vector<uint8_t>(6, 0));
    for (int k = 1; k <= 64; k++) {
        const std::vector<uint8_t>& b = g_writes[k].bytes;
        ASSERT_EQ(b.size(), 6u);
        EXPECT_EQ(b[0], std::min(k, 63));
        EXPECT_EQ(b[1], std::min(k, 10));
        // Byte 3 is the red of colour 4, whose goal is 70. Step 64 writes 64, so the goal is not
        // cut to 63.
        EXPECT_EQ(b[3], std::min(k, 70)) << k;
    }
    EXPECT_EQ(memcmp(&p, &before, sizeof p), 0);
}

TEST_F(Fade, FadeToArrivesAndStays) {
    spy();
    KbxPalette cur = palette_with(9, 10, 20, 30);
    KbxPalette goal = palette_with(9, 12, 20, 0);
    kbx_fade_to(9, 9, 0, &cur, &goal);
    ASSERT_EQ(g_writes.size(), 64u);
    EXPECT_EQ(rgb(g_writes[0]), (std::array<int, 3>{11, 20, 29}));
    // Index 28 is step 29: blue has come down from 30 to 1, while red stopped at 12 after two
    // steps.
    EXPECT_EQ(rgb(g_writes[28]), (std::array<int, 3>{12, 20, 1}));
    for (int k = 30; k <= 64; k++) EXPECT_EQ(rgb(g_writes[k - 1]), (std::array<int, 3>{12, 20, 0})) << k;
    // Unlike the fade in and fade out, this one works on the caller's current palette and leaves
    // it equal to the goal.
    EXPECT_EQ(memcmp(&cur, &goal, sizeof cur), 0);
}

TEST_F(Fade, FadeEndsOnTheRealDac) {
    KbxPalette p;
    // Values stay within 0 to 63, so the DAC can return them unchanged and 64 steps are enough to
    // reach each one.
    for (int i = 0; i < 768; i++) p.rgb[i] = (uint8_t)(i % 64);
    kbx_fade_in(0, 255, 0, &p);
    KbxPalette dac;
    kbx_read_palette(0, 255, &dac);
    EXPECT_EQ(memcmp(&dac, &p, sizeof p), 0);
    kbx_fade_out(0, 255, 0, &p);
    kbx_read_palette(0, 255, &dac);
    KbxPalette black;
    memset(&black, 0, sizeof black);
    EXPECT_EQ(memcmp(&dac, &black, sizeof dac), 0);
}

TEST_F(Fade, StepRoutinesTakeTheirArgumentsInOrder) {
    KbxPalette goal = palette_with(1, 5, 5, 5);
    KbxPalette cur = palette_with(1, 4, 6, 5);
    // This step only raises: red goes from 4 to 5, but green 6, already above its goal of 5, is
    // left alone.
    kbx_fade_in_step(1, 1, &goal, &cur);  // target first, then current
    EXPECT_EQ(cur.rgb[3], 5);
    EXPECT_EQ(cur.rgb[4], 6);
    EXPECT_EQ(goal.rgb[3], 5);
    cur = palette_with(1, 4, 6, 5);
    // This step moves both ways, so green now comes down from 6 to 5.
    kbx_fade_step(1, 1, &cur, &goal);  // current first, then target
    EXPECT_EQ(cur.rgb[3], 5);
    EXPECT_EQ(cur.rgb[4], 5);
    EXPECT_EQ(goal.rgb[4], 5);
    kbx_fade_out_step(1, 1, &cur);
    EXPECT_EQ(cur.rgb[3], 4);
    KbxPalette zero = palette_with(0, 0, 0, 0);
    // A component already at 0 must stay there; a plain decrement of the byte would give 255.
    kbx_fade_out_step(0, 255, &zero);
    EXPECT_EQ(zero.rgb[0], 0);
}

TEST_F(Fade, RemapPicksTheNearestLowestColour) {
    KbxPalette a = palette_with(0, 0, 0, 0);
    a.rgb[3] = 30, a.rgb[4] = 30, a.rgb[5] = 30;           // a[1]
    a.rgb[6] = 255, a.rgb[7] = 255, a.rgb[8] = 255;        // a[2], beyond 6 bits
    KbxPalette b;
    memset(&b, 0, sizeof b);
    for (int i = 0; i < 256; i++) b.rgb[3 * i] = 60;        // far from everything
    b.rgb[15] = 28, b.rgb[16] = 30, b.rgb[17] = 30;         // b[5]
    b.rgb[27] = 32, b.rgb[28] = 30, b.rgb[29] = 30;         // b[9]
    b.rgb[21] = 63, b.rgb[22] = 63, b.rgb[23] = 63;         // b[7]
    uint8_t table[256];
    kbx_build_remap_table(&a, &b, table);
    EXPECT_EQ(table[1], 5);  // equal distance: the lower number
    EXPECT_EQ(table[2], 7);  // a distance above 255 still finds a colour
}

TEST_F(Fade, RemapWithTheSamePaletteMapsDuplicatesToTheFirst) {
    KbxPalette p;
    // Red i / 4 and green i % 4 make all 256 colours distinct, so only the copy made next creates
    // a duplicate: colour 200, (50, 0, 0), becomes colour 17, (4, 1, 0).
    for (int i = 0; i < 256; i++) p.rgb[3 * i] = (uint8_t)(i / 4), p.rgb[3 * i + 1] = (uint8_t)(i % 4), p.rgb[3 * i + 2] = 0;
    p.rgb[3 * 200] = p.rgb[3 * 17], p.rgb[3 * 200 + 1] = p.rgb[3 * 17 + 1];
    KbxBlock* b = kbx_new_block(16, 16);
    for (int i = 0; i < 256; i++) kbx_block_pixels(b)[i] = (uint8_t)i;
    kbx_remap_palette(&p, b, &p);
    for (int i = 0; i < 256; i++) EXPECT_EQ(kbx_block_pixels(b)[i], i == 200 ? 17 : i) << i;
    // Null: the whole current target.
    kbx_set_target(b);
    KbxPalette q = p;  // colours 0 and 1 trade places
    memcpy(q.rgb, p.rgb + 3, 3);
    memcpy(q.rgb + 3, p.rgb, 3);
    kbx_remap_palette(&p, nullptr, &q);
    EXPECT_EQ(kbx_block_pixels(b)[0], 1);
    EXPECT_EQ(kbx_block_pixels(b)[1], 0);
    kbx_set_target_screen();
    // A corrupt block does nothing.
    b->width = -16;
    // A remap that did run would swap the pixel back to 0, so a 1 afterwards shows that nothing
    // was touched.
    kbx_remap_palette(&p, b, &q);
    b->width = 16;
    EXPECT_EQ(kbx_block_pixels(b)[0], 1);
    kbx_free_block(b);
}

}  // namespace
