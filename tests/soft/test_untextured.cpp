// Wireframe, flat and Gouraud rasterizers, the clipped line and the 2D
// polygon clipper: exact pixels of small triangles and exact clipper
// vertices, each worked out by hand from the walking and clipping rules.
#include <gtest/gtest.h>

#include "affine_fixture.h"

using namespace affine_fixture;

namespace {

struct Untextured : Target {
    // Whether (x, y) was written.
    bool set(int x, int y) const { return at(x, y) != BACKGROUND; }
    int written() const {
        int n = 0;
        for (int y = 0; y < h(); y++)
            for (int x = 0; x < w(); x++) n += set(x, y);
        return n;
    }
};

QzPolygon shaded(P a, int32_t sa, P b, int32_t sb, P c, int32_t sc) {
    QzPolygon p = polygon(a, b, c);
    p.v[0].shade = sa;
    p.v[1].shade = sb;
    p.v[2].shade = sc;
    return p;
}

// ---------------------------------------------------------------------------
// Wireframe and clipped lines
// ---------------------------------------------------------------------------

TEST_F(Untextured, WireframeDrawsTheFirstNEdgesInTheColourOfV0) {
    QzPolygon p = shaded({2, 2}, 0x105, {12, 2}, 9, {2, 12}, 9);
    qz_raster_wireframe(&p, 1);
    for (int x = 2; x <= 12; x++) EXPECT_EQ(at(x, 2), 5) << x;  // low byte of the shade
    EXPECT_EQ(written(), 11);
    clear();
    qz_raster_wireframe(&p, 3);
    EXPECT_EQ(at(2, 7), 5);   // V2 to V0
    EXPECT_EQ(at(7, 7), 5);   // V1 to V2
    EXPECT_EQ(at(12, 2), 5);
    EXPECT_FALSE(set(5, 5));  // inside stays
    clear();
    qz_raster_wireframe(&p, 0);
    EXPECT_EQ(written(), 0);
}

TEST_F(Untextured, ClippedLinesEndOnTheClipEdges) {
    struct Case {
        const char* name;
        int32_t x1, y1, x2, y2;
        std::vector<std::pair<int, int>> on, off;
    };
    const Case cases[] = {
        {"left", -10, 5, 10, 5, {{0, 5}, {10, 5}}, {{11, 5}}},
        {"right", 20, 5, 40, 5, {{20, 5}, {31, 5}}, {{19, 5}}},
        {"bottom", 5, 10, 5, 40, {{5, 10}, {5, 23}}, {{5, 9}}},
        {"top", 5, -30, 5, 3, {{5, 0}, {5, 3}}, {{5, 4}}},
        // Left cut of a sloped line: d = 20, s = 65536, y1 = 0 + s x 10.
        {"sloped left", -10, 0, 10, 20, {{0, 10}, {10, 20}}, {{0, 9}, {0, 0}}},
        {"both above", 0, -5, 10, -1, {}, {}},
        {"both right", 40, 0, 50, 10, {}, {}},
    };
    for (const Case& c : cases) {
        clear();
        kbx_set_colour(3);
        qz_draw_clipped_line(c.x1, c.y1, c.x2, c.y2);
        for (auto [x, y] : c.on) EXPECT_TRUE(set(x, y)) << c.name << " " << x << "," << y;
        for (auto [x, y] : c.off) EXPECT_FALSE(set(x, y)) << c.name << " " << x << "," << y;
        if (c.on.empty()) {
            EXPECT_EQ(written(), 0) << c.name;
        }
    }
}

TEST_F(Untextured, ClippedWireframeKeepsInsideTheWindow) {
    qz_set_clip_rect(4, 4, 20, 16);
    QzPolygon p = shaded({0, 0}, 7, {30, 10}, 0, {10, 22}, 0);
    qz_raster_wireframe_clipped(&p, 3);
    for (int y = 0; y < h(); y++)
        for (int x = 0; x < w(); x++)
            if (x < 4 || x > 20 || y < 4 || y > 16) {
                EXPECT_FALSE(set(x, y)) << x << "," << y;
            }
    EXPECT_GT(written(), 0);
}

// ---------------------------------------------------------------------------
// Flat triangles
// ---------------------------------------------------------------------------

TEST_F(Untextured, FlatTriangleRowsAndCounts) {
    make_target(40, 24);
    // T = (20,10), M = (10,10), L = (10,20): the long edge steps -1 per row,
    // the lower short edge stays at 10 and is the left one.
    QzPolygon p = shaded({10, 10}, 4, {20, 10}, 0, {10, 20}, 0);
    qz_raster_flat(&p);
    int pixels = 0;
    for (int y = 0; y < h(); y++)
        for (int x = 0; x < w(); x++) {
            const bool inside = y >= 10 && y <= 19 && x >= 10 && x <= 20 - (y - 10);
            EXPECT_EQ(at(x, y), inside ? 4 : BACKGROUND) << x << "," << y;
            pixels += inside;
        }
    EXPECT_EQ(qz_span_pixel_count, pixels);
    EXPECT_EQ(qz_span_span_count, 10);
}

TEST_F(Untextured, FlatRowTruncatesBothEnds) {
    make_target(40, 24);
    // Row 1 of edges from x = 10 with slopes 0.9 (58982) and 2.2 (144179)
    // per row: 10.9 to 12.2, filled 10 to 12.
    QzPolygon p = shaded({10, 0}, 6, {19, 10}, 0, {32, 10}, 0);
    qz_raster_flat(&p);
    EXPECT_FALSE(set(9, 1));
    for (int x = 10; x <= 12; x++) EXPECT_TRUE(set(x, 1)) << x;
    EXPECT_FALSE(set(13, 1));
    // Row 0: both edges at exactly 10.
    EXPECT_TRUE(set(10, 0));
    EXPECT_FALSE(set(11, 0));
}

TEST_F(Untextured, FlatTriangleIsCutAtTheClipBottomAndTheTarget) {
    qz_set_clip_rect(0, 0, 31, 5);
    QzPolygon p = shaded({0, 0}, 2, {10, 0}, 0, {0, 10}, 0);
    qz_raster_flat(&p);
    EXPECT_TRUE(set(0, 5));
    EXPECT_FALSE(set(0, 6));
    // A triangle reaching past the target's right and lower edges writes
    // only inside the target.
    qz_set_clip_rect(0, 0, 31, 23);
    clear();
    QzPolygon big = shaded({20, 10}, 2, {90, 10}, 0, {20, 90}, 0);
    qz_raster_flat(&big);
    EXPECT_TRUE(set(31, 10));
    EXPECT_TRUE(set(20, 23));
    EXPECT_FALSE(set(19, 23));
}

TEST_F(Untextured, ScissoredFlatAndTheClippedFlatSpan) {
    qz_set_clip_rect(5, 3, 20, 10);
    QzPolygon p = shaded({0, 0}, 8, {30, 0}, 0, {0, 20}, 0);
    qz_raster_flat_scissored(&p);
    for (int y = 0; y < h(); y++)
        for (int x = 0; x < w(); x++) {
            const bool inside = x >= 5 && x <= 20 && y >= 3 && y <= 10 && x <= (60 - 3 * y) / 2;  // long edge 30 - 1.5 y, truncated
            EXPECT_EQ(set(x, y), inside) << x << "," << y;
        }
    // The span counts before it tests: an empty cut still counts one span.
    qz_span_pixel_count = qz_span_span_count = 0;
    qz_span_flat_clipped(row(4), 12, 11, 1);
    EXPECT_EQ(qz_span_span_count, 1);
    EXPECT_EQ(qz_span_pixel_count, 0);
    qz_span_flat_clipped(row(4), 21, 30, 1);  // right of the window
    EXPECT_EQ(qz_span_span_count, 1);
    qz_span_flat_clipped(row(4), 0, 7, 1);
    EXPECT_EQ(qz_span_pixel_count, 3);  // 5 .. 7
    EXPECT_EQ(at(4, 4), BACKGROUND);
}

// ---------------------------------------------------------------------------
// The 2D polygon clipper
// ---------------------------------------------------------------------------

struct Clipper : Untextured {
    void SetUp() override {
        Untextured::SetUp();
        qz_set_clip_rect(5, 5, 25, 15);
    }
    static std::vector<QzPolygonVertex> fixed(std::initializer_list<std::pair<int, int>> pts) {
        std::vector<QzPolygonVertex> v;
        for (auto [x, y] : pts) {
            QzPolygonVertex p{};
            p.x = FIX(x);
            p.y = FIX(y);
            v.push_back(p);
        }
        return v;
    }
};

// Every expected vertex is the edge routine's formula worked by hand; the
// left edge's +65536 and the bottom and right edges' +1 are part of it.
TEST_F(Clipper, OnePassPerEdge) {
    using Pass = int32_t (*)(const QzPolygonVertex*, int32_t, QzPolygonVertex*);
    struct Case {
        const char* name;
        Pass pass;
        std::vector<QzPolygonVertex> in;
        std::vector<std::pair<int32_t, int32_t>> out;
    };
    const Case cases[] = {
        // Left at 5: (10,15)-(0,10): d 10, slope 393216 / 10 = 39321,
        // y = 655360 + 5 x 39321; (10,5)-(0,10): slope -262144 / 10.
        {"left", qz_clip_polygon_left, fixed({{0, 10}, {10, 5}, {10, 15}}),
         {{327680, 851965}, {327680, 524290}, {655360, 327680}, {655360, 983040}}},
        // Top at 5: slopes -65536 and 65536 from (10,0).
        {"top", qz_clip_polygon_top, fixed({{10, 0}, {20, 10}, {0, 10}}),
         {{327680, 327680}, {983040, 327680}, {1310720, 655360}, {0, 655360}}},
        // Bottom at 15 + 0xFFFF: d = (-655359) >> 16 = -10, k = -5.
        {"bottom", qz_clip_polygon_bottom, fixed({{10, 20}, {0, 10}, {20, 10}}),
         {{983040, 1048575}, {327685, 1048575}, {0, 655360}, {1310720, 655360}}},
        // Right at 25 + 0xFFFF: slopes 327681 / -10 and -327679 / -10.
        {"right", qz_clip_polygon_right, fixed({{30, 10}, {20, 5}, {20, 15}}),
         {{1703935, 819200}, {1703935, 491525}, {1310720, 327680}, {1310720, 983040}}},
        {"inside", qz_clip_polygon_left, fixed({{6, 6}, {20, 6}, {6, 14}}),
         {{393216, 393216}, {1310720, 393216}, {393216, 917504}}},
        {"outside", qz_clip_polygon_top, fixed({{6, 0}, {20, 1}, {6, 4}}), {}},
    };
    for (const Case& c : cases) {
        QzPolygonVertex out[QZ_CLIP_VERTICES] = {};
        const int32_t n = c.pass(c.in.data(), (int32_t)c.in.size(), out);
        ASSERT_EQ(n, (int32_t)c.out.size()) << c.name;
        for (int32_t i = 0; i < n; i++) {
            EXPECT_EQ(out[i].x, c.out[i].first) << c.name << " vertex " << i;
            EXPECT_EQ(out[i].y, c.out[i].second) << c.name << " vertex " << i;
        }
    }
}

TEST_F(Clipper, AllFourEdgesGiveAtMostSevenVertices) {
    auto in = fixed({{-40, 10}, {15, -40}, {70, 40}});
    QzPolygonVertex a[QZ_CLIP_VERTICES], b[QZ_CLIP_VERTICES];
    std::copy(in.begin(), in.end(), a);
    int32_t n = 3;
    for (auto pass : {qz_clip_polygon_left, qz_clip_polygon_right, qz_clip_polygon_top, qz_clip_polygon_bottom}) {
        n = pass(a, n, b);
        std::copy(b, b + n, a);
    }
    EXPECT_GE(n, 3);
    EXPECT_LE(n, 7);
    for (int32_t i = 0; i < n; i++) {
        EXPECT_GE(a[i].x, qz_clip_edges.clip_left);
        EXPECT_LE(a[i].x, qz_clip_edges.clip_right);
        EXPECT_GE(a[i].y, qz_clip_edges.clip_top);
        EXPECT_LE(a[i].y, qz_clip_edges.clip_bottom);
    }
}

TEST_F(Clipper, ClippedFlatWithoutBitsIsTheReversedTriangle) {
    QzPolygon p = shaded({6, 6}, 9, {20, 8}, 0, {10, 14}, 0);
    qz_raster_flat_clipped(&p, 0);
    std::vector<uint8_t> clipped(kbx_block_pixels(page), kbx_block_pixels(page) + w() * h());
    clear();
    QzPolygon r = shaded({10, 14}, 9, {20, 8}, 0, {6, 6}, 0);
    qz_raster_flat(&r);
    EXPECT_EQ(clipped, std::vector<uint8_t>(kbx_block_pixels(page), kbx_block_pixels(page) + w() * h()));
}

TEST_F(Clipper, ClippedFlatIsCutAtTheColumnsItsBitsName) {
    QzPolygon p = shaded({0, 8}, 9, {20, 6}, 0, {20, 14}, 0);
    qz_raster_flat_clipped(&p, QZ_CLIP2D_LEFT);
    bool at_edge = false;
    for (int y = 0; y < h(); y++) {
        for (int x = 0; x < 5; x++) EXPECT_FALSE(set(x, y)) << x << "," << y;
        at_edge |= set(5, y);
    }
    EXPECT_TRUE(at_edge);
    // All four bits: nothing outside the window.
    clear();
    QzPolygon big = shaded({-30, -10}, 9, {60, 2}, 0, {10, 60}, 0);
    qz_raster_flat_clipped(&big, QZ_CLIP2D_LEFT | QZ_CLIP2D_RIGHT | QZ_CLIP2D_TOP | QZ_CLIP2D_BOTTOM);
    for (int y = 0; y < h(); y++)
        for (int x = 0; x < w(); x++)
            if (x < 5 || x > 25 || y < 5 || y > 15) {
                EXPECT_FALSE(set(x, y)) << x << "," << y;
            }
    EXPECT_TRUE(set(15, 10));
    // Wholly outside one edge: nothing.
    clear();
    QzPolygon off = shaded({26, 6}, 9, {30, 8}, 0, {28, 12}, 0);
    qz_raster_flat_clipped(&off, QZ_CLIP2D_RIGHT);
    EXPECT_EQ(written(), 0);
}

// ---------------------------------------------------------------------------
// Gouraud
// ---------------------------------------------------------------------------

TEST_F(Untextured, GouraudLoopStepsAfterWritingAndWraps) {
    qz_span_gouraud(row(0), 0, FIX(4), FIX(10), 32768);
    const uint8_t want[] = {10, 10, 11, 11, 12};
    for (int x = 0; x < 5; x++) EXPECT_EQ(at(x, 0), want[x]) << x;
    EXPECT_FALSE(set(5, 0));
    EXPECT_EQ(qz_span_pixel_count, 5);
    EXPECT_EQ(qz_span_span_count, 1);
    qz_span_gouraud(row(1), 0, FIX(3), FIX(254), FIX(1));
    const uint8_t wrapped[] = {254, 255, 0, 1};
    for (int x = 0; x < 4; x++) EXPECT_EQ(at(x, 1), wrapped[x]) << x;
}

TEST_F(Untextured, GouraudSpanEndsAndLeftClipAdvance) {
    // xl = 3 + 1535/65536 starts at 3; + 1536/65536 at 4.
    qz_span_gouraud(row(0), FIX(3) + 1535, FIX(6), FIX(20), FIX(1));
    EXPECT_FALSE(set(2, 0));
    EXPECT_EQ(at(3, 0), 20);
    EXPECT_EQ(at(6, 0), 23);
    qz_span_gouraud(row(1), FIX(3) + 1536, FIX(6), FIX(20), FIX(1));
    EXPECT_FALSE(set(3, 1));
    EXPECT_EQ(at(4, 1), 20);  // no correction for the skipped fraction
    // Clipped: 2.5 pixels left of the edge advance the colour 2 steps.
    qz_set_clip_rect(10, 0, 31, 23);
    qz_span_gouraud_clipped(row(2), FIX(10) - QZ_SPAN_BIAS - FIX(2) - 32768, FIX(14), FIX(40), FIX(1));
    EXPECT_FALSE(set(9, 2));
    EXPECT_EQ(at(10, 2), 42);
    EXPECT_EQ(at(14, 2), 46);
    // The unclipped span cuts its right end at the window.
    qz_span_gouraud(row(3), FIX(28), FIX(40), FIX(1), 0);
    EXPECT_EQ(at(31, 3), 1);
}

TEST_F(Untextured, GouraudTriangleExactShades) {
    // T = (8,0) 18.0, M = (0,0) 10.0, L = (0,8) 10.0: long edge slope -1,
    // dc -1.0 per row; the lower short edge is left with 10.0; dc/dx =
    // (-65536 x 65536) / -65536 = 1.0.
    QzPolygon p = shaded({0, 0}, FIX(10), {8, 0}, FIX(18), {0, 8}, FIX(10));
    qz_raster_gouraud(&p);
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 12; x++) {
            const bool inside = y < 8 && x <= 8 - y;
            EXPECT_EQ(at(x, y), inside ? 10 + x : BACKGROUND) << x << "," << y;
        }
    // Clipped at column 2: every row's left end (0 + 64000) lies 67072 /
    // 65536 = 1 whole pixel left of the edge, so column 2 shows one step.
    clear();
    qz_set_clip_rect(2, 2, 31, 23);
    qz_raster_gouraud_clipped(&p);
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 12; x++) {
            const bool inside = y >= 2 && x >= 2 && y < 8 && x <= 8 - y;
            EXPECT_EQ(at(x, y), inside ? 9 + x : BACKGROUND) << x << "," << y;
        }
}

TEST_F(Untextured, GouraudNearlyParallelEdgesGetNoGradient) {
    // Slopes 65536 x 10 / 20 = 32768 and 65536 x 5 / 10 = 32768: equal, so
    // every row is one colour, its left end's.
    QzPolygon p = shaded({0, 0}, FIX(10), {5, 10}, FIX(200), {10, 20}, FIX(30));
    qz_raster_gouraud(&p);
    for (int y = 0; y < 20; y++) {
        int colour = -1;
        for (int x = 0; x < w(); x++)
            if (set(x, y)) {
                if (colour < 0) colour = at(x, y);
                EXPECT_EQ(at(x, y), colour) << x << "," << y;
            }
    }
}

TEST_F(Untextured, GouraudCoveredSpanDrawsOnlyFreeRanges) {
    qz_current_viewport.width = 32.0f;
    qz_clear_coverage();
    qz_add_coverage_range(0, 0, 31, 0);
    qz_span_gouraud_covered(row(0), FIX(10), FIX(19), FIX(100), FIX(1), 0);
    qz_span_gouraud_covered(row(0), FIX(5), FIX(25), FIX(50), FIX(1), 0);
    for (int x = 0; x < 32; x++) {
        int want = BACKGROUND;
        if (x >= 10 && x <= 19) want = 100 + x - 10;
        else if (x >= 5 && x <= 9) want = 50 + x - 5;
        // The range 20 .. 25 is drawn clipped: (20 x 65536 - (5 x 65536 +
        // 64000)) >> 16 = 14 steps at column 20.
        else if (x >= 20 && x <= 25) want = 50 + 14 + x - 20;
        EXPECT_EQ(at(x, 0), want) << x;
    }
    EXPECT_EQ(qz_span_coverage.covered[0], 21);
    EXPECT_EQ(qz_clip_edges.clip_left, 0);
    EXPECT_EQ(qz_clip_edges.clip_right, FIX(31) + 0xFFFF);
}

}  // namespace
