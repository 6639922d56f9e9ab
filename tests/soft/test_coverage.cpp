// Coverage spans of front-to-back drawing: the free ranges of a line, what a
// covered span draws and records, and a whole opaque scene drawn nearest
// first giving the picture of the farthest-first drawing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "affine_fixture.h"

using namespace affine_fixture;

namespace {

struct Coverage : Target {
    static constexpr int LINE = 1;
    void SetUp() override {
        Target::SetUp();
        make_target(320, 4);
        qz_current_viewport = {};
        qz_current_viewport.width = 320.0f;
        qz_current_viewport.height = 4.0f;
        qz_clear_coverage();
        qz_add_coverage_range(0, 0, 319, LINE);
        qz_span.mode = 0;
    }
    void span(int first, int last, uint8_t colour, int32_t mode = 0) {
        qz_span_set_texture(solid(colour));
        qz_span.mode = mode;
        qz_span_textured_covered(row(LINE), FIX(first), FIX(last), 0, 0, 0, 0, LINE);
    }
    void expect_ranges(std::initializer_list<std::pair<int, int>> free, int covered) {
        std::vector<std::pair<int, int>> got;
        const int n = qz_span_coverage.range_count[LINE];
        for (int i = 0; i < n && i < QZ_COVERAGE_RANGES; i++) {
            const QzCoverageRange& r = qz_span_coverage.ranges[LINE][i];
            if (!r.done) got.push_back({int(r.x1), int(r.x2)});
        }
        const std::vector<std::pair<int, int>> want(free);
        EXPECT_EQ(got, want);
        EXPECT_EQ(qz_span_coverage.covered[LINE], covered);
    }
    void expect_row(std::initializer_list<std::pair<std::pair<int, int>, uint8_t>> runs) {
        std::vector<uint8_t> want(320, BACKGROUND);
        for (const auto& r : runs)
            for (int x = r.first.first; x <= r.first.second; x++) want[x] = r.second;
        for (int x = 0; x < 320; x++) ASSERT_EQ(at(x, LINE), want[x]) << "column " << x;
    }
};

TEST_F(Coverage, SplitNarrowAndFill) {
    span(100, 199, 1);
    expect_row({{{100, 199}, 1}});
    expect_ranges({{0, 99}, {200, 319}}, 100);
    EXPECT_EQ(qz_span_coverage.range_count[LINE], 2);

    span(50, 250, 2);
    expect_row({{{50, 99}, 2}, {{100, 199}, 1}, {{200, 250}, 2}});
    expect_ranges({{0, 49}, {251, 319}}, 201);

    // Inside used-up pixels, or left of every free range: nothing.
    span(120, 180, 3);
    expect_ranges({{0, 49}, {251, 319}}, 201);
    expect_row({{{50, 99}, 2}, {{100, 199}, 1}, {{200, 250}, 2}});
}

TEST_F(Coverage, FullLineRejectsLaterSpans) {
    span(0, 319, 4);
    expect_row({{{0, 319}, 4}});
    EXPECT_EQ(qz_span_coverage.covered[LINE], 320);
    EXPECT_EQ(qz_span_coverage.ranges[LINE][0].done, 1);
    const int32_t spans = qz_span_span_count;
    span(10, 20, 5);
    expect_row({{{0, 319}, 4}});
    EXPECT_EQ(qz_span_span_count, spans);
}

TEST_F(Coverage, SpanLeftOfEveryFreeRangeDrawsNothing) {
    qz_span_coverage.ranges[LINE][0] = {200, 319, 0};
    span(10, 150, 6);
    expect_row({});
    expect_ranges({{200, 319}}, 0);
}

TEST_F(Coverage, ClipEdgesAreRestored) {
    qz_clip_edges.clip_left = 1234;
    qz_clip_edges.clip_right = 987654;
    span(5, 9, 7);
    EXPECT_EQ(qz_clip_edges.clip_left, 1234);
    EXPECT_EQ(qz_clip_edges.clip_right, 987654);
    // The span drew with the range's edges, not the saved ones.
    expect_row({{{5, 9}, 7}});
}

TEST_F(Coverage, TransparencyIsNotHonouredAndWrapPicksTheWrappingSpan) {
    // Every texel 0: the opaque span writes it.
    span(10, 19, 0, QZ_RASTER_TRANSPARENT);
    expect_row({{{10, 19}, 0}});
    // A wrapping span shows the texel one step on: column 1 of a 256-wide row.
    qz_span_set_texture(texture(256, 1, [](int x, int) { return 100 + x % 50; }));
    qz_span.mode = QZ_RASTER_WRAP;
    qz_span_textured_covered(row(LINE), FIX(30), FIX(33), 0, 0, FIX(1), 0, LINE);
    for (int x = 30; x <= 33; x++) EXPECT_EQ(at(x, LINE), 100 + (x - 30 + 1)) << x;
}

TEST_F(Coverage, ClippedSpanInARangeAdvancesByWholePixels) {
    // The span's biased left end, 98 + 64000 / 65536, lies 101.02 pixels
    // left of the second range's column 200: the range starts 101 whole
    // steps on (the span drawn alone would show 102 there).
    qz_span_coverage.ranges[LINE][0] = {0, 99, 0};
    qz_add_coverage_range(1, 200, 319, LINE);
    qz_span_set_texture(texture(256, 1, [](int x, int) { return x; }));
    qz_span.mode = 0;
    qz_span_textured_covered(row(LINE), FIX(98), FIX(202), 0, 0, FIX(1), 0, LINE);
    EXPECT_EQ(at(98, LINE), 0);
    EXPECT_EQ(at(99, LINE), 1);
    EXPECT_EQ(at(200, LINE), 101);
    EXPECT_EQ(at(202, LINE), 103);
    EXPECT_EQ(at(150, LINE), BACKGROUND);
}

TEST_F(Coverage, SplitOnAFullLineStaysInsideTheLine) {
    // 50 live ranges of 6 pixels each: no slot for a split.
    qz_span_coverage.range_count[LINE] = 0;
    for (int i = 0; i < QZ_COVERAGE_RANGES; i++) qz_add_coverage_range(i, i * 6, i * 6 + 5, LINE);
    const QzCoverageRange next_line = qz_span_coverage.ranges[LINE + 1][0];
    span(13, 14, 8);  // inside range 2 (12 .. 17)
    EXPECT_EQ(qz_span_coverage.range_count[LINE], QZ_COVERAGE_RANGES);
    EXPECT_EQ(qz_span_coverage.ranges[LINE][2].x1, 12);
    EXPECT_EQ(qz_span_coverage.ranges[LINE][2].x2, 12);
    EXPECT_EQ(memcmp(&qz_span_coverage.ranges[LINE + 1][0], &next_line, sizeof next_line), 0);
    expect_row({{{13, 14}, 8}});
    // With a used-up slot the split's right part goes there.
    span(0, 5, 9);  // range 0 used up
    EXPECT_EQ(qz_span_coverage.ranges[LINE][0].done, 1);
    span(25, 26, 10);  // inside range 4 (24 .. 29)
    EXPECT_EQ(qz_span_coverage.ranges[LINE][0].done, 0);
    EXPECT_EQ(qz_span_coverage.ranges[LINE][0].x1, 27);
    EXPECT_EQ(qz_span_coverage.ranges[LINE][0].x2, 29);
    EXPECT_EQ(qz_span_coverage.ranges[LINE][4].x2, 24);
}

TEST_F(Coverage, LinesOutsideTheBufferAreNotDrawn) {
    qz_span_set_texture(solid(3));
    qz_span_textured_covered(row(LINE), FIX(0), FIX(10), 0, 0, 0, 0, -1);
    qz_span_textured_covered(row(LINE), FIX(0), FIX(10), 0, 0, 0, 0, QZ_COVERAGE_LINES);
    expect_row({});
}

// ---------------------------------------------------------------------------
// A whole scene
// ---------------------------------------------------------------------------

struct Scene : Target {
    static constexpr int W = 96, H = 64;
    static constexpr uint8_t SKY = 1;
    // The viewport and draw order as the test found them, put back at the end
    // (a tall viewport left behind sends later list draws past the coverage).
    decltype(qz_current_viewport) saved_viewport = qz_current_viewport;
    uint8_t saved_front_to_back = qz_front_to_back;
    void SetUp() override {
        Target::SetUp();
        qz_init_engine(64);
        qz_bind_vga_device();
        make_target(W, H);
        qz_current_viewport = {};
        qz_current_viewport.width = (float)W;
        qz_current_viewport.height = (float)H;
        qz_alloc_textures(8);
        ASSERT_EQ(qz_alloc_materials(8), 0);
        // Four solid materials: plain, wrapping, transparent bit and both
        // (front to back draws every one of them opaque, so the scene uses
        // textures without texel 0).
        const int32_t methods[4] = {T_TEXTURED, T_WTEXTURED, T_XTEXTURED, T_XWTEXTURED};
        for (int i = 0; i < 4; i++) {
            KbxBlock* b = kbx_new_block(i % 2 ? 256 : 8, 8);
            memset(kbx_block_pixels(b), 20 + i * 10, (size_t)b->width * 8);
            const std::string name = "solid" + std::to_string(i);
            const int32_t t = qz_add_texture(name.c_str(), b);
            ASSERT_GE(t, 0);
            QzMaterial m{};
            qz_set_material_name(&m, name.c_str());
            m.method = methods[i];
            m.texture = t;
            ASSERT_EQ(qz_add_material(&m), i);
        }
    }
    void TearDown() override {
        qz_free_materials();
        qz_free_textures();
        qz_shutdown_engine();
        qz_current_viewport = saved_viewport;
        qz_front_to_back = saved_front_to_back;
        Target::TearDown();
    }
    void add(int material, int32_t key, uint8_t flags, P a, P b, P c) {
        QzPolygon* p = qz_next_polygon();
        ASSERT_NE(p, nullptr);
        *p = polygon(a, b, c);
        p->material = material;
        p->flags = flags;
        qz_polygon_list.keys[qz_polygon_list.count] = key;
        qz_polygon_list.count++;
    }
    std::vector<uint8_t> picture() const {
        return std::vector<uint8_t>(kbx_block_pixels(page), kbx_block_pixels(page) + W * H);
    }
};

TEST_F(Scene, FrontToBackGivesTheBackToFrontPicture) {
    srand(7);
    for (int i = 0; i < 40; i++) {
        // Some triangles reach outside the page; they take the clipping
        // routine (flag byte non-zero).
        auto coord = [](int lo, int hi) { return lo + rand() % (hi - lo + 1); };
        const P a{coord(-10, W + 10), coord(-10, H + 10)};
        const P b{coord(-10, W + 10), coord(-10, H + 10)};
        const P c{coord(-10, W + 10), coord(-10, H + 10)};
        const bool outside = a.x < 0 || a.x >= W || b.x < 0 || b.x >= W || c.x < 0 || c.x >= W || a.y < 0 ||
                             a.y >= H || b.y < 0 || b.y >= H || c.y < 0 || c.y >= H;
        add(i % 4, 1000 - i * 17 % 997, outside ? 0x0F : 0, a, b, c);
    }
    qz_set_clip_rect(0, 0, W - 1, H - 1);

    clear(SKY);
    qz_front_to_back = 0;
    qz_draw_polygon_list();
    const std::vector<uint8_t> back_to_front = picture();

    clear(0xAB);  // whatever the page held: every pixel is drawn or filled
    qz_front_to_back = 1;
    qz_reset_coverage();
    qz_draw_polygon_list();
    qz_fill_uncovered(SKY);
    const std::vector<uint8_t> front_to_back = picture();

    int differ = 0, drawn = 0;
    for (int i = 0; i < W * H; i++) {
        differ += back_to_front[i] != front_to_back[i];
        drawn += back_to_front[i] != SKY;
    }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(drawn, W * H / 4);  // the scene covers a good part of the page
}

TEST_F(Scene, ViewportTallerThanTheCoverageBufferIsDrawnBackToFront) {
    // 2,100 lines do not fit the 2,048 of the coverage buffer: the drawing
    // waits for the background and then lays the list over it farthest
    // first, so the picture is the back-to-front one, below line 2,048 too.
    constexpr int TW = 16, TH = 2100;
    make_target(TW, TH);
    qz_current_viewport.width = (float)TW;
    qz_current_viewport.height = (float)TH;
    qz_set_clip_rect(0, 0, TW - 1, TH - 1);
    add(0, 900, 0, {1, 2040}, {14, 2040}, {1, 2090});    // far
    add(2, 100, 0, {2, 2030}, {15, 2095}, {2, 2099});    // near, over it
    auto picture_of = [&] {
        return std::vector<uint8_t>(kbx_block_pixels(page), kbx_block_pixels(page) + TW * TH);
    };

    clear(SKY);
    qz_front_to_back = 0;
    qz_draw_polygon_list();
    const std::vector<uint8_t> back_to_front = picture_of();

    clear(0xAB);
    qz_front_to_back = 1;
    qz_reset_coverage();
    qz_draw_polygon_list();
    EXPECT_EQ(kbx_block_pixels(page)[2060 * TW + 5], 0xAB) << "nothing is drawn before the background";
    qz_fill_uncovered(SKY);
    EXPECT_EQ(qz_front_to_back, 1);
    EXPECT_EQ(picture_of(), back_to_front);
    EXPECT_NE(back_to_front[2060 * TW + 5], SKY);  // the triangles reach past line 2,048
}

}  // namespace
