// The linear drawing bodies on block targets.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "toolkit/kbx.h"

namespace {

using Pixels = std::set<std::pair<int, int>>;

struct DrawLinear : ::testing::Test {
    KbxBlock* target = nullptr;
    void SetUp() override {
        pc_reset();
        use(320, 200);
    }
    void TearDown() override {
        kbx_set_target_screen();
        kbx_free_block(target);
    }
    void use(int w, int h) {
        kbx_set_target_screen();
        kbx_free_block(target);
        target = kbx_new_block((int16_t)w, (int16_t)h);
        ASSERT_NE(target, nullptr);
        kbx_set_target(target);
        kbx_set_colour(7);
    }
    uint8_t at(int x, int y) const { return kbx_block_pixels(target)[y * target->width + x]; }
    Pixels set_pixels() const {
        Pixels p;
        for (int y = 0; y < target->height; y++)
            for (int x = 0; x < target->width; x++)
                if (at(x, y)) p.insert({x, y});
        return p;
    }
};

KbxBlock* make_block(int w, int h, int first = 1) {
    KbxBlock* b = kbx_new_block((int16_t)w, (int16_t)h);
    for (int i = 0; i < w * h; i++) kbx_block_pixels(b)[i] = (uint8_t)(first + i);
    return b;
}

TEST_F(DrawLinear, LineFollowsTheErrorWalk) {
    kbx_draw_line_linear(10, 10, 20, 14);
    Pixels want = {{10, 10}, {11, 10}, {12, 10}, {13, 11}, {14, 11}, {15, 12},
                   {16, 12}, {17, 12}, {18, 13}, {19, 13}, {20, 14}};
    EXPECT_EQ(set_pixels(), want);
}

TEST_F(DrawLinear, StraightRunsAreCutToTheWindow) {
    struct Case {
        int x1, y1, x2, y2;
        Pixels want;
    } cases[] = {
        {-10, 5, 10, 5, {}},
        {5, -3, 5, -1, {}},
        {4, 4, 4, 4, {{4, 4}}},
        {3, 198, 3, 250, {{3, 198}, {3, 199}}},
        {-5, -1, 5, -1, {}},
    };
    for (int x = 0; x <= 10; x++) cases[0].want.insert({x, 5});
    for (const Case& c : cases) {
        use(320, 200);
        kbx_draw_line_linear((int16_t)c.x1, (int16_t)c.y1, (int16_t)c.x2, (int16_t)c.y2);
        EXPECT_EQ(set_pixels(), c.want) << c.x1 << "," << c.y1 << "-" << c.x2 << "," << c.y2;
    }
}

// A clipped line is exactly the inside part of the unclipped walk: draw each
// line on a canvas large enough to hold it whole, shifted, and compare.
TEST_F(DrawLinear, ClippedLineIsTheInsideOfTheWholeWalk) {
    constexpr int SHIFT = 1100, BIG = 2500;
    KbxBlock* big = kbx_new_block(BIG, BIG);
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> far(-1000, 1320), near(-20, 340);
    for (int n = 0; n < 300; n++) {
        auto pick = [&] { return n % 3 == 0 ? far(rng) : near(rng); };
        int x1 = pick(), y1 = pick(), x2 = pick(), y2 = pick();
        memset(kbx_block_pixels(big), 0, (size_t)BIG * BIG);
        kbx_set_target(big);
        kbx_draw_line_linear((int16_t)(x1 + SHIFT), (int16_t)(y1 + SHIFT), (int16_t)(x2 + SHIFT), (int16_t)(y2 + SHIFT));
        use(320, 200);
        kbx_set_clip_window_clamped(10, 20, 300, 180);
        kbx_draw_line_linear((int16_t)x1, (int16_t)y1, (int16_t)x2, (int16_t)y2);
        const uint8_t* whole = kbx_block_pixels(big);
        for (int y = 0; y < 200; y++)
            for (int x = 0; x < 320; x++) {
                bool inside = x >= 10 && x <= 300 && y >= 20 && y <= 180;
                uint8_t want = inside ? whole[(y + SHIFT) * BIG + x + SHIFT] : 0;
                ASSERT_EQ(at(x, y), want) << x << "," << y << " of " << x1 << "," << y1 << "-" << x2 << "," << y2;
            }
    }
    kbx_set_target(target);
    kbx_free_block(big);
}

TEST_F(DrawLinear, PatternLineStoresEveryOtherStep) {
    kbx_draw_fast_line_unclipped(0, 0, 20, 0, 0x5555);
    Pixels want;
    for (int x = 0; x <= 20; x += 2) want.insert({x, 0});
    EXPECT_EQ(set_pixels(), want);
    // The counter wraps after bit 15: pattern 1 stores steps 0 and 16.
    use(320, 200);
    kbx_draw_fast_line_unclipped(0, 3, 0, 40, 0x0001);
    EXPECT_EQ(set_pixels(), (Pixels{{0, 3}, {0, 19}, {0, 35}}));
}

TEST_F(DrawLinear, SlopedLinesNeverLeaveTheTarget) {
    use(16, 16);
    kbx_draw_fast_line(-30, -10, 40, 25);
    kbx_draw_fast_line_unclipped(-300, 500, 300, -500, 0xFFFF);
    kbx_put_pixel_unclipped(-1, 3);
    kbx_put_pixel_unclipped(16, 3);
    EXPECT_EQ(kbx_get_pixel_linear(-1, 0), 0);
    EXPECT_EQ(kbx_get_pixel_linear(0, 16), 0);
    // The fast line ignores the clip window for sloped lines, not the target.
    use(16, 16);
    kbx_set_clip_window_clamped(4, 4, 8, 8);
    kbx_draw_fast_line(0, 0, 15, 15);
    EXPECT_EQ(set_pixels().size(), 16u);
}

TEST_F(DrawLinear, RectangleDrawsFourSides) {
    kbx_draw_rectangle_linear(2, 3, 6, 5);
    Pixels want;
    for (int x = 2; x <= 6; x++) want.insert({x, 3}), want.insert({x, 5});
    want.insert({2, 4});
    want.insert({6, 4});
    EXPECT_EQ(set_pixels(), want);
}

// The public horizontal line keeps to the clip window's rows (the linear
// body tests only the target's), so the public rectangle loses a side that
// lies above or below the window.
TEST_F(DrawLinear, PublicHlineAndRectangleKeepToTheClipRows) {
    use(16, 16);
    kbx_set_clip_window_clamped(2, 2, 12, 12);
    kbx_draw_hline(0, 15, 1);
    kbx_draw_hline(0, 15, 13);
    EXPECT_TRUE(set_pixels().empty());
    kbx_draw_hline(15, 0, 2);
    Pixels want;
    for (int x = 2; x <= 12; x++) want.insert({x, 2});
    EXPECT_EQ(set_pixels(), want);

    use(16, 16);
    kbx_set_clip_window_clamped(2, 2, 12, 12);
    kbx_draw_rectangle(3, 1, 8, 6);  // the top side is above the window
    want.clear();
    for (int y = 2; y <= 6; y++) want.insert({3, y}), want.insert({8, y});
    for (int x = 3; x <= 8; x++) want.insert({x, 6});
    EXPECT_EQ(set_pixels(), want);
}

TEST_F(DrawLinear, BarOrdersCornersAndClips) {
    kbx_draw_bar_linear(50, 40, 10, 20);
    Pixels p = set_pixels();
    EXPECT_EQ(p.size(), 41u * 21u);
    EXPECT_TRUE(p.count({10, 20}) && p.count({50, 40}));
    use(320, 200);
    kbx_draw_bar_linear(-50, 10, -1, 20);
    kbx_draw_bar_linear(320, 10, 400, 20);
    kbx_draw_bar_linear(0, 200, 10, 300);
    EXPECT_TRUE(set_pixels().empty());
    kbx_draw_bar_linear(-32768, -32768, 32767, 32767);
    EXPECT_EQ(set_pixels().size(), 320u * 200u);
}

TEST_F(DrawLinear, HlineTestsTheTargetRowsOnly) {
    kbx_set_clip_window_clamped(10, 10, 20, 20);
    kbx_draw_hline_linear(0, 100, 5);  // rows are the caller's: drawn
    kbx_draw_hline_linear(0, 100, -1);  // outside the target: dropped
    kbx_draw_hline_linear(0, 100, 200);
    Pixels want;
    for (int x = 10; x <= 20; x++) want.insert({x, 5});
    EXPECT_EQ(set_pixels(), want);
}

TEST_F(DrawLinear, PutBlockClipsAtEveryEdge) {
    KbxBlock* b = make_block(8, 8);
    kbx_put_block_linear(-4, -4, b, 0);
    Pixels p = set_pixels();
    EXPECT_EQ(p.size(), 16u);
    EXPECT_EQ(at(0, 0), 1 + 4 * 8 + 4);
    EXPECT_EQ(at(3, 3), 1 + 7 * 8 + 7);
    struct Case {
        int x, y;
        size_t count;
    } cases[] = {{311, 0, 64}, {312, 0, 64}, {313, 0, 56}, {316, 196, 16}, {320, 0, 0}, {0, -8, 0}, {-8, 0, 0}};
    for (const Case& c : cases) {
        use(320, 200);
        kbx_put_block_linear((int16_t)c.x, (int16_t)c.y, b, 0);
        EXPECT_EQ(set_pixels().size(), c.count) << c.x << "," << c.y;
    }
    kbx_free_block(b);
}

TEST_F(DrawLinear, TransparentPutKeepsTheTargetUnderZeros) {
    KbxBlock* b = make_block(4, 1);
    kbx_block_pixels(b)[1] = 0;
    kbx_set_colour(9);
    kbx_draw_bar_linear(0, 0, 5, 0);
    kbx_put_block_linear(1, 0, b, 1);
    EXPECT_EQ(at(0, 0), 9);
    EXPECT_EQ(at(1, 0), 1);
    EXPECT_EQ(at(2, 0), 9);
    EXPECT_EQ(at(3, 0), 3);
    kbx_put_block_linear(1, 0, b, 0);
    EXPECT_EQ(at(2, 0), 0);
    kbx_free_block(b);
}

TEST_F(DrawLinear, TransparentRowCopyEqualsAByteLoop) {
    std::mt19937 rng(7);
    for (int n = 0; n < 500; n++) {
        int count = (int)(rng() % 41);
        int offset = (int)(rng() % 8);  // any alignment
        std::vector<uint8_t> src(48), dst(48), want;
        for (auto& v : src) v = rng() % 3 ? 0 : (uint8_t)(rng() | 1);
        if (n % 5 == 0) std::fill(src.begin(), src.end(), 0x80);
        for (auto& v : dst) v = (uint8_t)rng();
        want = dst;
        for (int i = 0; i < count; i++)
            if (src[offset + i]) want[offset + i] = src[offset + i];
        kbx_copy_row_transparent(count, src.data() + offset, dst.data() + offset);
        ASSERT_EQ(dst, want) << n;
    }
}

TEST_F(DrawLinear, GrabKeepsItsSizeAndZeroFillsOutside) {
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++) kbx_block_pixels(target)[y * 320 + x] = (uint8_t)(x + y * 3);
    KbxBlock* g = kbx_get_block_linear(10, 10, 5, 7);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->width, 6);
    EXPECT_EQ(g->height, 4);
    EXPECT_EQ(kbx_block_pixels(g)[0], at(5, 7));
    EXPECT_EQ(kbx_block_pixels(g)[23], at(10, 10));
    kbx_free_block(g);
    // A cursor grab at the bottom-right corner: the inside part, zeros beyond.
    g = kbx_get_block_linear(318, 198, 321, 201);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->width, 4);
    EXPECT_EQ(kbx_block_pixels(g)[0], at(318, 198));
    EXPECT_EQ(kbx_block_pixels(g)[5], at(319, 199));
    EXPECT_EQ(kbx_block_pixels(g)[2], 0);
    EXPECT_EQ(kbx_block_pixels(g)[15], 0);
    kbx_free_block(g);
    EXPECT_EQ(kbx_get_block_linear(-32768, 0, 32767, 0), nullptr);  // wider than a block can be
}

TEST_F(DrawLinear, ResizeDoublesA2x2Block) {
    KbxBlock* b = make_block(2, 2);
    kbx_resize_block_linear(0, 0, 3, 3, b, 0);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) EXPECT_EQ(at(x, y), 1 + (y / 2) * 2 + x / 2) << x << "," << y;
    kbx_free_block(b);
}

// The rows of a scaled block, worked out by hand from the stepping rule:
// ystep = block height x 65536 / rows, truncated; after each row the row
// fraction gains ystep's low 16 bits and, once past 65535, loses 65535 (not
// 65536) and moves one source row on. So every carry leaves the fraction one
// higher than exact arithmetic would. A top clip of d rows starts at the
// exact d x ystep and so lacks the drift of the carries it skips.
TEST_F(DrawLinear, ResizeRowsFollowTheRowFractionRule) {
    struct Case {
        const char* what;
        int height, y1, y2, top;
        std::vector<int> rows;  // source row of each drawn row, from the first drawn
    } cases[] = {
        // 8 rows into 14: ystep = 524288 / 14 = 37449. Fractions after rows
        // 0..6: 37449, 9363 (carry), 46812, 18726 (carry), 56175, 28089
        // (carry), 3 (carry: 65538 - 65535): row 7 shows source 4. With
        // 65536 the sixth fraction would be 65535, no carry: source 3.
        {"8 into 14", 8, 0, 13, 0, {0, 0, 1, 1, 2, 2, 3, 4, 4, 5, 5, 6, 6, 7}},
        // Clipped at row 7: 7 x 37449 = 262143 = 3 x 65536 + 65535, so row 7
        // shows source 3 with fraction 65535; the next add carries to 4.
        {"8 into 14, clip top 7", 8, 0, 13, 7, {3, 4, 5, 5, 6, 6, 7}},
        {"8 into 14, starting 7 rows above the window", 8, -7, 6, 0, {3, 4, 5, 5, 6, 6, 7}},
        // 8 into 18: ystep 29127; the whole draw reaches source 4 at row 9
        // (four carries), the clip at 9 starts at 9 x 29127 = 262143: 3.
        {"8 into 18", 8, 0, 17, 0, {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 7}},
        {"8 into 18, clip top 9", 8, 0, 17, 9, {3, 4, 4, 5, 5, 6, 6, 7, 7}},
        // 10 into 12: ystep 54613; after row 5 the fraction has reached
        // 65538 through five carries (65533 exactly): row 6 shows source 5
        // (4 with 65536).
        {"10 into 12", 10, 0, 11, 0, {0, 0, 1, 2, 3, 4, 5, 5, 6, 7, 8, 9}},
        // Shrinking, 8 into 3: ystep 174762 = 2 + 43690 / 65536; the second
        // add carries: 0, 2, then 2 + 1 + 2 = 5.
        {"8 into 3", 8, 0, 2, 0, {0, 2, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KbxBlock* b = make_block(1, c.height);  // row r holds 1 + r
        use(4, 40);
        kbx_set_clip_window_clamped(0, (int16_t)c.top, 3, 39);
        kbx_resize_block_linear(1, (int16_t)c.y1, 1, (int16_t)c.y2, b, 0);
        const int first = std::max(c.y1, c.top);
        std::vector<int> got;
        for (int y = first; y <= c.y2; y++) got.push_back(at(1, y) - 1);
        EXPECT_EQ(got, c.rows);
        EXPECT_EQ(first > 0 ? at(1, first - 1) : 0, 0) << "nothing above the first drawn row";
        EXPECT_EQ(at(1, c.y2 + 1), 0) << "nothing below the last";
        kbx_free_block(b);
    }
}

// Columns carry exactly (the carry out of the 16-bit fraction), so a left
// clip gives the whole draw's columns: 8 into 14, xstep 37449, column c
// shows c x 37449 >> 16.
TEST_F(DrawLinear, ResizeColumnsCarryExactly) {
    KbxBlock* b = make_block(8, 1);  // column c holds 1 + c
    const std::vector<int> whole = {0, 0, 1, 1, 2, 2, 3, 3, 4, 5, 5, 6, 6, 7};
    for (int left : {0, 7, 10}) {
        use(20, 3);
        kbx_set_clip_window_clamped((int16_t)left, 0, 19, 2);
        kbx_resize_block_linear(0, 1, 13, 1, b, 0);
        for (int x = 0; x < 20; x++) {
            const int want = x >= left && x < 14 ? 1 + whole[x] : 0;
            EXPECT_EQ(at(x, 1), want) << "left " << left << " column " << x;
        }
    }
    kbx_free_block(b);
}

// "Transparent" is any flag value but 0, in every body that takes the flag.
TEST_F(DrawLinear, AnyNonZeroFlagIsTransparent) {
    KbxBlock* b = kbx_new_block(4, 4);
    for (int i = 0; i < 16; i++) kbx_block_pixels(b)[i] = (uint8_t)(i % 3 ? 20 + i : 0);
    auto block_at = [&](int x, int y) { return kbx_block_pixels(b)[y * 4 + x]; };
    const int flags[] = {0, 1, 2, 0x80, 0x100, 0x7FFF, -1, INT_MIN};
    for (int flag : flags) {
        SCOPED_TRACE(flag);
        // Opaque (0) copies the zeros; any other value keeps the background.
        auto want = [&](uint8_t v) { return v == 0 && flag != 0 ? 9 : v; };
        struct Draw {
            const char* what;
            std::function<void()> draw;
            std::function<uint8_t(int, int)> source;  // block pixel under (x, y), or 9 outside
        };
        const Draw draws[] = {
            {"put block", [&] { kbx_put_block_linear(2, 3, b, flag); },
             [&](int x, int y) -> uint8_t { return x >= 2 && x < 6 && y >= 3 && y < 7 ? block_at(x - 2, y - 3) : 9; }},
            {"put block (dispatcher)", [&] { kbx_put_block(2, 3, b, flag); },
             [&](int x, int y) -> uint8_t { return x >= 2 && x < 6 && y >= 3 && y < 7 ? block_at(x - 2, y - 3) : 9; }},
            {"scaled block", [&] { kbx_resize_block_linear(0, 0, 7, 7, b, flag); },
             [&](int x, int y) -> uint8_t { return x < 8 && y < 8 ? block_at(x / 2, y / 2) : 9; }},
            {"scaled block (dispatcher)", [&] { kbx_resize_block(0, 0, 7, 7, b, flag); },
             [&](int x, int y) -> uint8_t { return x < 8 && y < 8 ? block_at(x / 2, y / 2) : 9; }},
            {"scaled column", [&] { kbx_draw_scaled_column(5, 0, 7, b, 0, flag); },
             [&](int x, int y) -> uint8_t { return x == 5 && y < 8 ? block_at(0, y / 2) : 9; }},
        };
        for (const Draw& d : draws) {
            SCOPED_TRACE(d.what);
            use(10, 10);
            memset(kbx_block_pixels(target), 9, 100);
            d.draw();
            for (int y = 0; y < 10; y++)
                for (int x = 0; x < 10; x++) ASSERT_EQ(at(x, y), want(d.source(x, y))) << x << "," << y;
        }
    }
    kbx_free_block(b);
}

TEST_F(DrawLinear, ResizeIntoOneColumnAtTheOrigin) {
    // Fitting into a 1-wide block: the rectangle (0,0)-(0,h) is drawn.
    KbxBlock* b = make_block(4, 4);
    use(1, 8);
    kbx_resize_block_linear(0, 0, 0, 7, b, 0);
    for (int y = 0; y < 8; y++) EXPECT_EQ(at(0, y), 1 + (y / 2) * 4) << y;
    kbx_free_block(b);
}

TEST_F(DrawLinear, ScaledColumnNormalFlippedAndClipped) {
    KbxBlock* b = make_block(3, 2);  // column 1 holds 2 and 5
    struct Case {
        int y1, y2, top, bottom;
        std::vector<int> want;  // rows 0..5 of column 4
    } cases[] = {
        {0, 3, 0, 199, {2, 2, 5, 5, 0, 0}},
        {3, 0, 0, 199, {5, 2, 2, 2, 0, 0}},  // flipped, the magnified end held at row 0
        {-4, 3, 0, 199, {5, 5, 5, 5, 0, 0}},
        {0, 5, 2, 3, {0, 0, 2, 2, 0, 0}},
    };
    for (const Case& c : cases) {
        use(8, 6);
        kbx_set_clip_window_clamped(0, (int16_t)c.top, 7, (int16_t)c.bottom);
        kbx_draw_scaled_column(4, (int16_t)c.y1, (int16_t)c.y2, b, 1, 0);
        std::vector<int> got;
        for (int y = 0; y < 6; y++) got.push_back(at(4, y));
        EXPECT_EQ(got, c.want) << c.y1 << "-" << c.y2;
    }
    use(8, 6);
    kbx_draw_scaled_column(4, 0, 5, b, 3, 0);   // no such column
    kbx_draw_scaled_column(8, 0, 5, b, 0, 0);   // outside the target
    kbx_draw_scaled_column(-1, 0, 5, b, 0, 0);
    EXPECT_TRUE(set_pixels().empty());
    kbx_free_block(b);
}

// Hostile calls: wild coordinates, clip windows written past the target (as
// the devices do), empty and corrupt blocks. Under AddressSanitizer any
// write outside the target block fails the run.
TEST_F(DrawLinear, HostileCallsStayInsideTheTarget) {
    use(17, 9);
    kbx_clip = {-5000, -5000, 5000, 5000};
    KbxBlock* b = make_block(5, 5);
    KbxBlock* bad = make_block(2, 2);
    bad->width = -3;
    KbxBlock* empty = kbx_new_block(0, 0);
    const int v[] = {-32768, -1000, -9, -1, 0, 8, 16, 17, 1000, 32767};
    for (int x1 : v)
        for (int y1 : v) {
            int x2 = -x1 / 2 + 4, y2 = y1 / 3 + 2;
            kbx_put_pixel_linear((int16_t)x1, (int16_t)y1);
            kbx_draw_line_linear((int16_t)x1, (int16_t)y1, (int16_t)x2, (int16_t)y2);
            kbx_draw_fast_line((int16_t)x1, (int16_t)y1, (int16_t)x2, (int16_t)y2);
            kbx_draw_fast_line_unclipped((int16_t)x1, (int16_t)y1, (int16_t)x2, (int16_t)y2, 0xA5A5);
            kbx_draw_hline_linear((int16_t)x1, (int16_t)x2, (int16_t)y1);
            kbx_draw_bar_linear((int16_t)x1, (int16_t)y1, (int16_t)x2, (int16_t)y2);
            kbx_draw_rectangle_linear((int16_t)x1, (int16_t)y1, (int16_t)x2, (int16_t)y2);
            for (KbxBlock* blk : {b, bad, empty, (KbxBlock*)nullptr}) {
                kbx_put_block_linear((int16_t)x1, (int16_t)y1, blk, x1 & 1);
                kbx_resize_block_linear((int16_t)x1, (int16_t)y1, (int16_t)x2, (int16_t)y2, blk, y1 & 1);
                kbx_draw_scaled_column((int16_t)x2, (int16_t)y1, (int16_t)y2, blk, x1 & 3, 0);
                kbx_put_block_part((int16_t)x1, (int16_t)y1, (int16_t)x2, (int16_t)y2, blk, (int16_t)x2, (int16_t)y2);
            }
            if (std::abs(x1 - x2) < 3000 && std::abs(y1 - y2) < 3000)
                kbx_free_block(kbx_get_block_linear((int16_t)x1, (int16_t)y1, (int16_t)x2, (int16_t)y2));
            (void)kbx_get_pixel_linear((int16_t)x1, (int16_t)y1);
        }
    kbx_free_block(b);
    kbx_free_block(bad);
    kbx_free_block(empty);
    SUCCEED();
}

}  // namespace
