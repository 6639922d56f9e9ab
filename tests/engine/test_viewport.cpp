// Viewports: projection values, pages and depth buffer, failures, showing.
#include <algorithm>

#include "tests/engine/frame_fixture.h"

namespace {

// Opens, resizes, selects, shows and closes viewports, and checks the values and buffers each step
// leaves behind. One viewport, vp, serves a whole test and is closed after it, while a counting
// stub stands in for the device's clip function. Opening fills vp, selecting copies it to
// qz_current_viewport, and showing puts its page on the screen.
int clip_calls = 0;
void count_clip(int32_t, int32_t, int32_t, int32_t) { clip_calls++; }

struct Viewports : ::testing::Test {
    QzViewport vp{};
    void SetUp() override {
        pc_reset();
        qz_device.set_clip_window = count_clip;
        clip_calls = 0;
    }
    // Runs even after a test has closed vp or failed to open it, so closing must accept a viewport
    // with nothing left to free.
    void TearDown() override { qz_close_viewport(&vp); }
};

TEST_F(Viewports, OpenFillsProjectionValuesAndPage) {
    // Corners are inclusive, so 0..319 is 320 wide. The half sizes get 0.1 extra and the centres
    // 0.4: 160.1 and 160.4 across. The low flag bits give the depth bytes per pixel, here 2.
    ASSERT_EQ(qz_open_viewport(&vp, 0, 0, 319, 199, 2), 0);
    EXPECT_FLOAT_EQ(vp.width, 320.0f);
    EXPECT_FLOAT_EQ(vp.height, 200.0f);
    EXPECT_FLOAT_EQ(vp.half_width, 160.1f);
    EXPECT_FLOAT_EQ(vp.half_height, 100.1f);
    EXPECT_FLOAT_EQ(vp.centre_x, 160.4f);
    EXPECT_FLOAT_EQ(vp.centre_y, 100.4f);
    ASSERT_NE(vp.page_block1, nullptr);
    EXPECT_EQ(vp.page_block1->width, 320);
    EXPECT_EQ(vp.page_block1->height, 201);  // one spare row
    EXPECT_EQ(vp.page_block2, nullptr);
    EXPECT_EQ(vp.depth_bytes, 2);
    EXPECT_EQ(vp.depth_max, 32768u);
    EXPECT_NE(vp.depth_buffer, nullptr);
    EXPECT_EQ(qz_depth_buffer, vp.depth_buffer);
    EXPECT_EQ(clip_calls, 1);
    // The last byte of the 128000 for 320 x 200 pixels, so a clear that stops short is noticed.
    vp.depth_buffer[320 * 200 * 2 - 1] = 7;
    qz_clear_viewport_depth(&vp);
    EXPECT_EQ(vp.depth_buffer[320 * 200 * 2 - 1], 0);
}

TEST_F(Viewports, DepthMaximumByDepthBytes) {
    const struct {
        int32_t bytes;
        uint32_t max;
    } cases[] = {{0, 0x80000000u}, {1, 128u}, {2, 32768u}, {4, 0x80000000u}};
    // The maximum is half the range of the depth value: 2^7, 2^15 or 2^31. With 0 bytes there is
    // no buffer, but the maximum is that of 4 bytes.
    for (const auto& c : cases) {
        ASSERT_EQ(qz_open_viewport(&vp, 0, 0, 15, 15, c.bytes), 0);
        EXPECT_EQ(vp.depth_max, c.max) << c.bytes;
        EXPECT_EQ(vp.depth_buffer != nullptr, c.bytes != 0);
        qz_close_viewport(&vp);
    }
}

TEST_F(Viewports, AllocationFailuresAreReported) {
    // Too large for a block.
    EXPECT_EQ(qz_open_viewport(&vp, 0, 0, 40000, 10, 1), QZ_OUT_OF_MEMORY);
    EXPECT_EQ(vp.page_block1, nullptr);
    EXPECT_EQ(vp.depth_buffer, nullptr);
    // A failed open must leave the device's clip window alone.
    EXPECT_EQ(clip_calls, 0);
    // Flipped pages without a linear frame buffer.
    EXPECT_EQ(qz_open_viewport(&vp, 0, 0, 319, 199, QZ_VIEWPORT_FLIP), QZ_OUT_OF_MEMORY);
    EXPECT_EQ(vp.flip_page1, nullptr);
    qz_close_viewport(&vp);  // nothing to free
}

TEST_F(Viewports, ResizeKeepsFlagsAndClosingClearsTheEnginesCopy) {
    ASSERT_EQ(qz_open_viewport(&vp, 0, 0, 99, 49, QZ_VIEWPORT_COPY | 1), 0);
    ASSERT_EQ(qz_resize_viewport(&vp, 0, 0, 199, 99), 0);
    EXPECT_EQ(vp.flags, QZ_VIEWPORT_COPY | 1);
    EXPECT_FLOAT_EQ(vp.width, 200.0f);
    qz_select_viewport(&vp);
    EXPECT_EQ(qz_current_viewport.page_block1, vp.page_block1);
    qz_close_viewport(&vp);
    // The selected copy holds the same pointers as vp, so they would dangle if closing cleared
    // only vp.
    EXPECT_EQ(qz_current_viewport.page_block1, nullptr);
    EXPECT_EQ(qz_current_viewport.depth_buffer, nullptr);
    EXPECT_EQ(qz_depth_buffer, nullptr);
}

TEST_F(Viewports, CopyTakesPrecedenceAndDoubleLinesSkipOddRows) {
    kbx_set_vga_mode();
    ASSERT_EQ(qz_open_viewport(&vp, 0, 0, 15, 7, QZ_VIEWPORT_COPY | QZ_VIEWPORT_PARTIAL), 0);
    qz_select_viewport(&vp);
    uint8_t* px = kbx_block_pixels(vp.page_block1);
    // Nine rows: the eight visible ones and the spare one, each in its own colour from 10 to 18.
    for (int y = 0; y < 9; y++) std::fill(px + y * 16, px + y * 16 + 16, (uint8_t)(10 + y));
    uint8_t* screen = pc_phys(0xA0000, 64000);
    // A partial update would take this frame's box into last frame's.
    qz_dirty_this = {1, 1, 2, 2};
    // An empty box, with x1 greater than x2. It must still be empty after the show.
    qz_dirty_last = {32767, 32767, -1, -1};
    qz_show_viewport(&vp, 20, 30);
    for (int y = 0; y < 8; y++) EXPECT_EQ(screen[(30 + y) * 320 + 20], 10 + y);
    EXPECT_EQ(screen[(30 + 2) * 320 + 36], 0);
    EXPECT_GT(qz_dirty_last.x1, qz_dirty_last.x2) << "the partial update ran too";

    memset(screen, 0, 64000);
    vp.flags = QZ_VIEWPORT_DOUBLE_LINES;
    qz_show_viewport(&vp, 0, 0);
    // The spare row is shown too: block row 8 lands on screen row 16.
    for (int i = 0; i < 9; i++) {
        EXPECT_EQ(screen[(2 * i) * 320 + 5], 10 + i) << i;
        EXPECT_EQ(screen[(2 * i + 1) * 320 + 5], 0) << i;
    }
}

}  // namespace
