// Blocks, the drawing target and the clip window.
#include <gtest/gtest.h>

#include <cstring>

#include "toolkit/kbx.h"
#include "tests/toolkit/target_reset.h"

namespace {

class Target : public ::testing::Test {
protected:
    void SetUp() override
    {
        pc_reset();
        reset_drawing_target();
        kbx_vesa_info_width = kbx_vesa_info_height = 0;
    }
    static void expect_clip(int l, int t, int r, int b)
    {
        EXPECT_EQ(kbx_clip.left, l);
        EXPECT_EQ(kbx_clip.top, t);
        EXPECT_EQ(kbx_clip.right, r);
        EXPECT_EQ(kbx_clip.bottom, b);
    }
};

TEST_F(Target, NewBlockIsHeaderThenZeroPixelsAndSpareByte)
{
    KbxBlock* b = kbx_new_block(3, 2);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(kbx_get_block_width(b), 3);
    EXPECT_EQ(kbx_get_block_height(b), 2);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(b);
    // Little-endian 16-bit width and height, as a BLK file holds them.
    EXPECT_EQ(bytes[0], 3);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[2], 2);
    EXPECT_EQ(bytes[3], 0);
    EXPECT_EQ(kbx_block_pixels(b), bytes + 4);
    for (int i = 4; i < 11; i++)  // 6 pixels and the spare byte
        EXPECT_EQ(bytes[i], 0) << i;
    kbx_free_block(b);
}

TEST_F(Target, NewBlockSizes)
{
    struct Case {
        int16_t w, h;
        bool made;
    };
    const Case cases[] = {
        {0, 0, true},      // only the header and the spare byte
        {0, 50, true},
        {-1, 10, false},   // a negative size would wrap the allocation size
        {10, -1, false},
        {-32768, -32768, false},
        {32767, 3, true},  // w x h beyond 16 bits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        KbxBlock* b = kbx_new_block(c.w, c.h);
        EXPECT_EQ(b != nullptr, c.made);
        if (b) {
            uint8_t* p = kbx_block_pixels(b);
            p[size_t(c.w) * size_t(c.h)] = 0xAA;  // the spare byte is ours to write
            kbx_free_block(b);
        }
    }
}

TEST_F(Target, SwitchingTheTargetResetsTheClipWindowToTheWholeTarget)
{
    kbx_set_vga_mode();
    KbxBlock* b = kbx_new_block(64, 32);
    kbx_clip = {5, 5, 10, 10};
    kbx_set_target(b);
    EXPECT_EQ(kbx_screen.pixels, kbx_block_pixels(b));
    EXPECT_EQ(kbx_screen.width, 64);
    EXPECT_EQ(kbx_screen.height, 32);
    EXPECT_EQ(kbx_screen.kind, KBX_TARGET_BLOCK);
    expect_clip(0, 0, 63, 31);
    kbx_set_target(nullptr);
    EXPECT_EQ(kbx_screen.pixels, pc_phys(PC_VIDEO_WINDOW, 64000));
    EXPECT_EQ(kbx_screen.width, 320);
    EXPECT_EQ(kbx_screen.height, 200);
    EXPECT_EQ(kbx_screen.kind, KBX_TARGET_LINEAR);
    expect_clip(0, 0, 319, 199);
    kbx_set_target(b);
    kbx_set_target_screen();
    expect_clip(0, 0, 319, 199);
    kbx_free_block(b);
}

TEST_F(Target, FreeingTheCurrentTargetMakesTheScreenTheTarget)
{
    kbx_set_vga_mode();
    KbxBlock* other = kbx_new_block(8, 8);
    KbxBlock* b = kbx_new_block(16, 16);
    kbx_set_target(b);
    kbx_free_block(other);  // not the target: nothing changes
    EXPECT_EQ(kbx_screen.pixels, kbx_block_pixels(b));
    kbx_free_block(b);
    EXPECT_EQ(kbx_screen.pixels, pc_phys(PC_VIDEO_WINDOW, 64000));
    EXPECT_EQ(kbx_screen.kind, KBX_TARGET_LINEAR);
    expect_clip(0, 0, 319, 199);
    kbx_clear_target(3);  // would write freed memory under ASan otherwise
    EXPECT_EQ(pc_phys(PC_VIDEO_WINDOW, 64000)[63999], 3);
    kbx_free_block(nullptr);
}

TEST_F(Target, SetClipWindowOrdersAndClampsToTheModeResolution)
{
    struct Case {
        int16_t x1, y1, x2, y2;
        int l, t, r, b;
    };
    const Case cases[] = {
        {300, 150, 10, 20, 10, 20, 300, 150},
        {-5, -5, 5000, 5000, 0, 0, 639, 479},
        {640, 480, 0, 0, 0, 0, 639, 479},
        {639, 479, 639, 479, 639, 479, 639, 479},
        {-32768, -1, -2, 100, 0, 0, -2, 100},  // a window left of the screen stays empty
    };
    // A 640 x 480 VESA screen: its mode information and the visible screen.
    kbx_vesa_info_width = 640;
    kbx_vesa_info_height = 480;
    KbxBlock* page = kbx_new_block(640, 480);
    kbx_set_target(page);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2);
        kbx_set_clip_window(c.x1, c.y1, c.x2, c.y2);
        expect_clip(c.l, c.t, c.r, c.b);
    }
    kbx_free_block(page);
}

TEST_F(Target, SetClipWindowNeverLeavesTheTarget)
{
    // The mode is larger than the target block...
    kbx_vesa_info_width = 640;
    kbx_vesa_info_height = 480;
    KbxBlock* b = kbx_new_block(100, 50);
    kbx_set_target(b);
    kbx_set_clip_window(-5, -5, 5000, 5000);
    expect_clip(0, 0, 99, 49);
    // ...or no mode information has been read yet.
    kbx_vesa_info_width = kbx_vesa_info_height = 0;
    kbx_set_clip_window(10, 10, 400, 400);
    expect_clip(10, 10, 99, 49);
    kbx_free_block(b);
}

TEST_F(Target, SetClipWindowClampedKeepsTheOrderGiven)
{
    struct Case {
        int16_t l, t, r, b;
        int el, et, er, eb;
    };
    const Case cases[] = {
        {-3, 4, 400, 100, 0, 4, 319, 100},
        {200, 150, 100, 50, 200, 150, 100, 50},  // left > right is kept
        {0, 0, 319, 199, 0, 0, 319, 199},
        {0, 0, 320, 200, 0, 0, 319, 199},
        {-100, -100, -50, -50, 0, 0, -50, -50},
    };
    KbxBlock* b = kbx_new_block(320, 200);
    kbx_set_target(b);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.l << "," << c.t << "," << c.r << "," << c.b);
        kbx_set_clip_window_clamped(c.l, c.t, c.r, c.b);
        expect_clip(c.el, c.et, c.er, c.eb);
    }
    kbx_free_block(b);
}

TEST_F(Target, ClearFillsTheWholeTargetWhateverTheClipWindow)
{
    KbxBlock* b = kbx_new_block(7, 5);
    kbx_set_target(b);
    kbx_set_clip_window_clamped(2, 2, 3, 3);
    kbx_clear_target(0x5A);
    const uint8_t* p = kbx_block_pixels(b);
    for (int i = 0; i < 35; i++)
        EXPECT_EQ(p[i], 0x5A) << i;
    EXPECT_EQ(p[35], 0);  // the spare byte is not part of the picture
    kbx_free_block(b);

    kbx_set_vga_mode();
    kbx_set_target_screen();
    kbx_clear_target(9);
    const uint8_t* screen = pc_phys(PC_VIDEO_WINDOW, 64000);
    EXPECT_EQ(screen[0], 9);
    EXPECT_EQ(screen[63999], 9);
}

TEST_F(Target, ClearLeavesABankedScreenToItsOwnClear)
{
    // 640 x 480 seen through the 64 KB window: a linear fill would run off it.
    kbx_screen.pixels = pc_phys(PC_VIDEO_WINDOW, PC_VIDEO_WINDOW_SIZE);
    kbx_screen.width = 640;
    kbx_screen.height = 480;
    kbx_screen.kind = KBX_TARGET_BANKED;
    std::memset(kbx_screen.pixels, 1, PC_VIDEO_WINDOW_SIZE);
    kbx_clear_target(2);
    EXPECT_EQ(kbx_screen.pixels[0], 1);
}

}  // namespace
