// Frame start, the key sorts, the span coverage buffer and the partial
// screen update.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "engine/qz.h"
#include "pc/pc.h"

namespace {

// Base fixture: the PC state is reset before the engine is built, and the engine is shut down
// after each test. The tests work directly on the engine's global lists and counters, so they rely
// on this to begin from a fresh engine.
struct FrameSupport : ::testing::Test {
    void SetUp() override {
        pc_reset();
        qz_init_engine(64);
    }
    void TearDown() override { qz_shutdown_engine(); }

    std::vector<int32_t> order(int32_t n) {
        return std::vector<int32_t>(qz_polygon_list.order, qz_polygon_list.order + n);
    }
    // Writes straight into the list's key storage with no bounds check, so the vector must not
    // hold more keys than the list's capacity. The sorts take their count as an argument of their
    // own.
    void set_keys(const std::vector<int32_t>& keys) {
        std::copy(keys.begin(), keys.end(), qz_polygon_list.keys);
        qz_polygon_list.count = (int32_t)keys.size();
    }
};

// Farthest first, equal keys in submission order: what the radix sorts
// must give, built with the standard stable sort.
std::vector<int32_t> expected_order(const std::vector<int32_t>& keys, bool low16) {
    std::vector<int32_t> idx(keys.size());
    std::iota(idx.begin(), idx.end(), 0);
    // The cast to unsigned puts -1 (0xFFFFFFFF) above every positive key. With low16, 65537
    // becomes 1.
    auto k = [&](int32_t i) { return low16 ? (uint32_t)keys[i] & 0xFFFF : (uint32_t)keys[i]; };
    // Strict greater-than makes equal keys compare as equivalent, so stable_sort leaves them in
    // index order, which is submission order.
    std::stable_sort(idx.begin(), idx.end(), [&](int32_t a, int32_t b) { return k(a) > k(b); });
    return idx;
}

// Each field gets a non-empty value first, so that the checks cannot pass just because the engine
// starts out zeroed.
TEST_F(FrameSupport, BeginFrameEmptiesTheListsAndCounters) {
    qz_polygon_list.count = 12;
    qz_init_light_list(&qz_active_lights, 4);
    qz_active_lights.count = 3;
    qz_span_pixel_count = 100;
    qz_span_span_count = 7;
    QzMaterial m{};
    qz_glide_last_material = &m;
    qz_polygons_dropped = 5;
    qz_begin_frame();
    EXPECT_EQ(qz_polygon_list.count, 0);
    EXPECT_EQ(qz_active_lights.count, 0);
    EXPECT_EQ(qz_span_pixel_count, 0);
    EXPECT_EQ(qz_span_span_count, 0);
    EXPECT_EQ(qz_glide_last_material, nullptr);
    EXPECT_EQ(qz_polygons_dropped, 0);
    // The test allocated this list itself. Beginning a frame is only expected to empty it, so it
    // is freed here.
    qz_free_light_list(&qz_active_lights);
}

TEST_F(FrameSupport, PerspectiveStepSetsRunAndShift) {
    EXPECT_EQ(qz_perspective_run, 16);
    EXPECT_EQ(qz_perspective_shift, 4);
    // The argument is the shift and the run is two to that power: 3 gives 8 pixels, 4 gives 16.
    qz_set_perspective_step(3);
    EXPECT_EQ(qz_perspective_run, 8);
    EXPECT_EQ(qz_perspective_shift, 3);
    qz_set_perspective_step(4);
    EXPECT_EQ(qz_perspective_run, 16);
}

TEST_F(FrameSupport, RadixSortsAreStableAndFarthestFirst) {
    struct Case {
        const char* what;
        std::vector<int32_t> keys;
        std::vector<int32_t> order16, order32;
    };
    // In the last case 256 has a low byte of 0 and 257 a low byte of 1, so ordering by the low
    // byte alone would put 255 first. The fourth key, 0x100FF, ties with 255 in 16 bits and stays
    // behind it, but is the largest in 32 bits.
    const Case cases[] = {
        {"equal keys keep their order", {5, 9, 5, 1}, {1, 0, 2, 3}, {1, 0, 2, 3}},
        // The 16-bit sort sees only the low half: 65537 sorts as 1.
        {"16-bit sort ignores the high half", {65537, 2, 0}, {1, 0, 2}, {0, 1, 2}},
        // The 32-bit sort compares unsigned: -1 is the largest.
        {"negative key is farthest for 32 bits", {100, -1, 7}, {1, 0, 2}, {1, 0, 2}},
        {"one key", {42}, {0}, {0}},
        {"keys crossing a byte", {255, 256, 257, 0x10000 + 255}, {2, 1, 0, 3}, {3, 2, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t n = (int32_t)c.keys.size();
        set_keys(c.keys);
        qz_sort_keys_16(n);
        EXPECT_EQ(order(n), c.order16);
        // Sorts the same keys again without reloading them, so the 16-bit sort must have left the
        // key array unchanged.
        qz_sort_keys_32(n);
        EXPECT_EQ(order(n), c.order32);
    }
}

TEST_F(FrameSupport, SortOfNoKeysWritesNothing) {
    qz_polygon_list.order[0] = 1234;
    qz_sort_keys_16(0);
    qz_sort_keys_32(0);
    EXPECT_EQ(qz_polygon_list.order[0], 1234);
}

TEST_F(FrameSupport, RadixSortsMatchAStableSortAtCapacity) {
    // A fixed seed, so that a failing set of keys comes back on the next run.
    std::mt19937 rng(7);
    std::vector<int32_t> keys(qz_polygon_list.capacity);
    // Few distinct values, so that stability is exercised on every byte.
    for (int32_t& k : keys) k = (int32_t)(rng() % 6) * 0x01010101 - (int32_t)(rng() % 2) * 0x40000000;
    set_keys(keys);
    const int32_t n = (int32_t)keys.size();
    qz_sort_keys_32(n);
    EXPECT_EQ(order(n), expected_order(keys, false));
    // The subtraction of 0x40000000 changes only the top byte, so 0x05050505 and 0xC5050505 differ
    // in the 32-bit sort but tie here, which adds more equal keys to the stability check.
    qz_sort_keys_16(n);
    EXPECT_EQ(order(n), expected_order(keys, true));
    // A count beyond the capacity sorts only what the list holds.
    qz_sort_keys_32(n + 10);
    // The list held the 16-bit order before this call, so a sort that simply refused the large
    // count would fail here.
    EXPECT_EQ(order(n), expected_order(keys, false));
}

TEST_F(FrameSupport, ShellSortIsDescending) {
    std::vector<int32_t> keys = {3, 10, -2, 7, 7, 0, 99, 5, 1, 10, 4, 8, 2, 6};
    std::vector<int32_t> out(keys.size());
    qz_shell_sort_descending(keys.data(), (int32_t)keys.size(), out.data());
    std::vector<int32_t> seen(out);
    std::sort(seen.begin(), seen.end());
    // Sorted, the output must read 0, 1, 2 and so on: each index appears exactly once, with none
    // lost or repeated.
    for (size_t i = 0; i < seen.size(); i++) EXPECT_EQ(seen[i], (int32_t)i);
    // Only the descending order is checked. The two 7s and the two 10s may come out either way
    // round, since this sort is not required to be stable.
    for (size_t i = 1; i < out.size(); i++) EXPECT_GE(keys[out[i - 1]], keys[out[i]]);
}

// ---------------------------------------------------------------------------
// Coverage
// ---------------------------------------------------------------------------

struct Coverage : FrameSupport {
    QzViewport vp{};
    // An empty device hook, installed before the viewport is opened and selected, so that any clip
    // window call made on the way has no effect.
    static void clip_stub(int32_t, int32_t, int32_t, int32_t) {}
    // Takes a size but passes inclusive corners: 320 by 200 becomes 0, 0 to 319, 199. A failed
    // ASSERT leaves only this helper, not the test that called it.
    void open(int32_t w, int32_t h) {
        qz_device.set_clip_window = clip_stub;
        ASSERT_EQ(qz_open_viewport(&vp, 0, 0, w - 1, h - 1, 0), 0);
        qz_select_viewport(&vp);
    }
    // The viewport is closed while the engine is still up. Some tests never call open(), so
    // closing must also accept the zeroed record.
    void TearDown() override {
        qz_close_viewport(&vp);
        FrameSupport::TearDown();
    }
};

TEST_F(Coverage, ResetGivesOneFullRangePerViewportLine) {
    open(320, 200);
    qz_clear_coverage();
    qz_span_coverage.range_count[200] = 9;  // below the viewport: left alone
    qz_reset_coverage();
    for (int y = 0; y < 200; y++) {
        ASSERT_EQ(qz_span_coverage.range_count[y], 1) << y;
        EXPECT_EQ(qz_span_coverage.covered[y], 0);
        EXPECT_EQ(qz_span_coverage.ranges[y][0].x1, 0);
        EXPECT_EQ(qz_span_coverage.ranges[y][0].x2, 319);
        EXPECT_EQ(qz_span_coverage.ranges[y][0].done, 0);
    }
    EXPECT_EQ(qz_span_coverage.range_count[200], 9);
}

TEST_F(Coverage, FillPaintsWhatIsNotDone) {
    open(32, 8);
    qz_reset_coverage();
    // Line 3: the first range used up, a second range appended.
    qz_span_coverage.ranges[3][0].done = 1;
    // The arguments are range index, first x, last x and line. This has to follow the reset, which
    // puts every viewport line back to a single range.
    ASSERT_EQ(qz_add_coverage_range(1, 4, 9, 3), 0);
    KbxBlock* page = kbx_new_block(32, 8);
    kbx_set_target(page);
    qz_fill_uncovered(0x100 + 17);  // only the low byte counts
    const uint8_t* px = kbx_block_pixels(page);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 32; x++) {
            const bool painted = y != 3 || (x >= 4 && x <= 9);
            EXPECT_EQ(px[y * 32 + x], painted ? 17 : 0) << x << "," << y;
        }
    kbx_free_block(page);
}

TEST_F(Coverage, RangesOutsideTheBufferAreRefused) {
    qz_clear_coverage();
    EXPECT_EQ(qz_add_coverage_range(QZ_COVERAGE_RANGES, 0, 5, 0), -1);
    EXPECT_EQ(qz_add_coverage_range(-1, 0, 5, 0), -1);
    EXPECT_EQ(qz_add_coverage_range(0, 0, 5, QZ_COVERAGE_LINES), -1);
    EXPECT_EQ(qz_add_coverage_range(0, 0, 5, -1), -1);
    EXPECT_EQ(qz_span_coverage.range_count[0], 0);
    EXPECT_EQ(qz_add_coverage_range(QZ_COVERAGE_RANGES - 1, 0, 5, QZ_COVERAGE_LINES - 1), 0);
    // The count rises by one per accepted range, whatever index was written: here the last slot
    // was filled on an empty line and the count is 1.
    EXPECT_EQ(qz_span_coverage.range_count[QZ_COVERAGE_LINES - 1], 1);
}

int tall_list_draws = 0;
// Starts at a value that is neither 0 nor 1, so a hook that was never called cannot look like a
// recorded flag.
uint8_t tall_list_flag = 0xFF;
void count_tall_list_draw() {
    tall_list_draws++;
    tall_list_flag = qz_front_to_back;
}

TEST_F(Coverage, ViewportTallerThanTheBufferStopsAtItsLastLine) {
    // The viewport record alone: no page is needed to reset and fill.
    qz_current_viewport = {};
    qz_current_viewport.width = 4.0f;
    // Must stay larger than QZ_COVERAGE_LINES, or the test no longer reaches the too-tall path.
    qz_current_viewport.height = 5000.0f;
    qz_reset_coverage();
    EXPECT_EQ(qz_span_coverage.range_count[QZ_COVERAGE_LINES - 1], 1);
    KbxBlock* page = kbx_new_block(4, 4);
    kbx_set_target(page);
    // Too tall for the buffer: the fill paints the background and then has
    // the device draw the list back to front over it.
    qz_device.draw_polygon_list = count_tall_list_draw;
    // Set to 1 so that both changes can be seen: the hook must find 0 during the draw, and the
    // flag must be 1 again afterwards.
    qz_front_to_back = 1;
    qz_fill_uncovered(1);  // lines past the block are cut by the toolkit
    EXPECT_EQ(kbx_block_pixels(page)[0], 1);
    EXPECT_EQ(tall_list_draws, 1);
    EXPECT_EQ(tall_list_flag, 0);
    EXPECT_EQ(qz_front_to_back, 1);
    kbx_free_block(page);
}

// ---------------------------------------------------------------------------
// Partial update, on the mode-13h screen
// ---------------------------------------------------------------------------

struct Partial : FrameSupport {
    QzViewport vp{};
    KbxBlock* background = nullptr;
    static void clip_stub(int32_t, int32_t, int32_t, int32_t) {}
    void SetUp() override {
        FrameSupport::SetUp();
        kbx_set_vga_mode();
        kbx_set_target_screen();
        kbx_set_clip_window(0, 0, 319, 199);
        qz_device.set_clip_window = clip_stub;
        ASSERT_EQ(qz_open_viewport(&vp, 0, 0, 63, 31, QZ_VIEWPORT_PARTIAL), 0);
        qz_select_viewport(&vp);
        // The viewport has 32 lines but its page has 33, and the background has to match the page.
        // The fill value 9 tells restored pixels from the page's own 5.
        background = kbx_new_block(64, 33);
        memset(kbx_block_pixels(background), 9, 64 * 33);
        // An empty box has its right edge left of its left edge. These extremes lie outside any
        // page, so neither box contributes an area until a test sets or measures one.
        qz_dirty_last = {32767, 32767, -1, -1};
        qz_dirty_this = {32767, 32767, -1, -1};
        qz_clear_colour = 0;
    }
    void TearDown() override {
        kbx_free_block(background);
        qz_close_viewport(&vp);
        FrameSupport::TearDown();
    }
    // Mode 13h memory: 320 by 200 pixels at one byte each, so pixel x, y is at y * 320 + x.
    uint8_t* screen() { return pc_phys(0xA0000, 64000); }
    uint8_t* page() { return kbx_block_pixels(vp.page_block1); }
    void fill_page(uint8_t c) { memset(page(), c, 64 * 33); }
    // Appends a record directly, without a capacity check. Only the three corner positions are
    // filled in, and everything else in the record is zero.
    void add_polygon(int x1, int y1, int x2, int y2, int x3, int y3) {
        QzPolygon& p = qz_polygon_list.records[qz_polygon_list.count++];
        p = {};
        p.v[0].x = x1, p.v[0].y = y1, p.v[1].x = x2, p.v[1].y = y2, p.v[2].x = x3, p.v[2].y = y3;
    }
    int count_screen(uint8_t c) { return (int)std::count(screen(), screen() + 64000, c); }
};

TEST_F(Partial, BothBoxesEmptyCopyNothing) {
    fill_page(5);
    qz_restore_dirty_rect(vp.page_block1, background);
    qz_show_dirty_rect(vp.page_block1, 0, 0, 0);
    EXPECT_EQ(count_screen(5), 0);
    EXPECT_LT(qz_dirty_last.x2, qz_dirty_last.x1);
}

TEST_F(Partial, ThisFramesPolygonsAreCopiedToTheOffset) {
    fill_page(5);
    qz_restore_dirty_rect(vp.page_block1, background);
    add_polygon(10, 4, 20, 4, 15, 8);
    qz_measure_dirty_rect();
    EXPECT_EQ(qz_dirty_this.x1, 10);
    EXPECT_EQ(qz_dirty_this.y1, 4);
    EXPECT_EQ(qz_dirty_this.x2, 20);
    EXPECT_EQ(qz_dirty_this.y2, 8);
    qz_show_viewport(&vp, 100, 50);
    // Box edges are inclusive: 10 to 20 is 11 columns and 4 to 8 is 5 lines. Counting over the
    // whole screen also catches pixels copied outside the box.
    EXPECT_EQ(count_screen(5), 11 * 5);
    // Page pixel 10, 4 lands at screen 110, 54 once the offset of 100, 50 is added.
    EXPECT_EQ(screen()[(50 + 4) * 320 + 100 + 10], 5);
    EXPECT_EQ(screen()[(50 + 8) * 320 + 100 + 20], 5);
    EXPECT_EQ(screen()[(50 + 3) * 320 + 100 + 10], 0);
    // Last frame's box is now this frame's.
    EXPECT_EQ(qz_dirty_last.x1, 10);
    EXPECT_EQ(qz_dirty_last.y2, 8);
}

TEST_F(Partial, LastFramesBoxIsRestoredFromTheBackgroundOrBarred) {
    qz_dirty_last = {2, 3, 5, 4};
    fill_page(5);
    qz_restore_dirty_rect(vp.page_block1, background);
    for (int y = 0; y < 33; y++)
        for (int x = 0; x < 64; x++) {
            const bool in = x >= 2 && x <= 5 && y >= 3 && y <= 4;
            ASSERT_EQ(page()[y * 64 + x], in ? 9 : 5) << x << "," << y;
        }
    // This frame's box is emptied to the page's size.
    EXPECT_EQ(qz_dirty_this.x1, 63);
    EXPECT_EQ(qz_dirty_this.y1, 32);
    EXPECT_EQ(qz_dirty_this.x2, 0);

    fill_page(5);
    qz_clear_colour = 44;
    // Without a background the box is filled with the clear colour instead. The first restore must
    // have left last frame's box in place, as it is not set again here.
    qz_restore_dirty_rect(vp.page_block1, nullptr);
    EXPECT_EQ(page()[3 * 64 + 2], 44);
    EXPECT_EQ(page()[4 * 64 + 5], 44);
    EXPECT_EQ(page()[2 * 64 + 2], 5);
}

TEST_F(Partial, UnionWithLastFrameIsShownAndClampedToThePage) {
    fill_page(5);
    qz_dirty_last = {-10, -10, 3, 3};  // partly outside: clamped
    qz_restore_dirty_rect(vp.page_block1, background);
    // The restore put 9 into the clamped corner 0 to 3 by 0 to 3. Without this refill those 16
    // pixels would be missing from the count of 5s below.
    fill_page(5);
    // Clamped, this box is 60 to 63 by 30 to 32. Together with the corner box it spans the whole
    // page, and the area between the two is copied as well.
    add_polygon(60, 30, 90, 30, 70, 40);  // beyond the page's right and bottom
    qz_measure_dirty_rect();
    qz_show_dirty_rect(vp.page_block1, 0, 0, 0);
    // The union 0..63 x 0..32 reaches the screen.
    EXPECT_EQ(count_screen(5), 64 * 33);
    // What is kept for the next frame is this frame's own box, not the union, whose left edge is
    // 0. Keeping the union would let the copied area grow from frame to frame and never shrink.
    EXPECT_EQ(qz_dirty_last.x1, 60);
}

}  // namespace
