// Triangle walking and the affine textured family: which pixels a triangle
// covers, where spans start and end, and which texel every pixel shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <initializer_list>

#include "affine_fixture.h"

using namespace affine_fixture;

namespace {

struct Walk : Target {
    // Per row the first and last column written (-1, -1: none).
    std::vector<std::pair<int, int>> rows_written() const {
        std::vector<std::pair<int, int>> out(h(), {-1, -1});
        for (int y = 0; y < h(); y++)
            for (int x = 0; x < w(); x++)
                if (at(x, y) != BACKGROUND) {
                    if (out[y].first < 0) out[y].first = x;
                    out[y].second = x;
                }
        return out;
    }
    void draw(QzPolygon p, bool clipped = false) {
        qz_span.mode = 0;
        KbxBlock* t = solid(7);
        clipped ? qz_raster_textured_clipped(&p, t) : qz_raster_textured(&p, t);
    }
};

TEST_F(Walk, FlatTopTriangleCoversRowsTopToOneAboveTheLowestVertex) {
    draw(polygon({0, 0}, {10, 0}, {0, 10}));
    const auto rows = rows_written();
    for (int y = 0; y < 10; y++) EXPECT_EQ(rows[y], std::make_pair(0, 10 - y)) << "row " << y;
    for (int y = 10; y < h(); y++) EXPECT_EQ(rows[y].first, -1) << "row " << y;
}

// Two triangles sharing the edge (0,0)-(3,10) and the square's corners:
// every pixel of their union is written by exactly one of them except the
// shared top vertex, whose row starts at a whole column in both. The ends
// follow from the slopes 19660 (shared edge), -45875 (B's long edge) and the
// left-end bias 64000.
TEST_F(Walk, SharedEdgeIsDrawnByOneTriangle) {
    const int a_last[10] = {0, 0, 0, 0, 1, 1, 1, 2, 2, 2};
    const int b_first[10] = {0, 1, 1, 1, 2, 2, 2, 3, 3, 3};
    const int b_last[10] = {10, 9, 8, 7, 7, 6, 5, 5, 4, 3};
    draw(polygon({0, 0}, {3, 10}, {0, 10}));
    const auto a = rows_written();
    clear();
    draw(polygon({0, 0}, {10, 0}, {3, 10}));
    const auto b = rows_written();
    for (int y = 0; y < 10; y++) {
        EXPECT_EQ(a[y], std::make_pair(0, a_last[y])) << "row " << y;
        EXPECT_EQ(b[y], std::make_pair(b_first[y], b_last[y])) << "row " << y;
        if (y > 0) {
            EXPECT_EQ(a[y].second + 1, b[y].first) << "gap or overlap at row " << y;
        }
    }
    EXPECT_EQ(a[10].first, -1);
    EXPECT_EQ(b[10].first, -1);
}

TEST_F(Walk, SharedHorizontalEdgeBelongsToTheLowerTriangle) {
    draw(polygon({0, 0}, {8, 5}, {0, 5}));
    const auto upper = rows_written();
    clear();
    draw(polygon({0, 5}, {8, 5}, {0, 10}));
    const auto lower = rows_written();
    for (int y = 0; y < 5; y++) EXPECT_GE(upper[y].first, 0) << y;
    EXPECT_EQ(upper[5].first, -1);
    EXPECT_EQ(lower[4].first, -1);
    for (int y = 5; y < 10; y++) EXPECT_GE(lower[y].first, 0) << y;
    EXPECT_EQ(lower[10].first, -1);
}

TEST_F(Walk, RowLimits) {
    struct Case {
        const char* name;
        QzPolygon p;
        int clip_bottom;
        int first_row, last_row;  // -1, -1: nothing
    };
    const Case cases[] = {
        {"one row", polygon({2, 5}, {20, 5}, {9, 5}), 23, -1, -1},
        {"ten rows", polygon({2, 10}, {20, 10}, {9, 20}), 23, 10, 19},
        {"cut at the clip bottom", polygon({2, 10}, {20, 10}, {9, 20}), 15, 10, 15},
        {"flat bottom", polygon({9, 3}, {2, 12}, {20, 12}), 23, 3, 11},
    };
    for (const Case& c : cases) {
        clear();
        kbx_clip.bottom = (int16_t)c.clip_bottom;
        draw(c.p);
        const auto rows = rows_written();
        int first = -1, last = -1;
        for (int y = 0; y < h(); y++)
            if (rows[y].first >= 0) {
                if (first < 0) first = y;
                last = y;
            }
        EXPECT_EQ(first, c.first_row) << c.name;
        EXPECT_EQ(last, c.last_row) << c.name;
    }
}

// The clipped walk draws the unclipped triangle's pixels inside the window,
// also when the window's top row lies below the middle vertex (the upper
// short edge's slope is whole, so M's x is reached exactly either way).
TEST_F(Walk, ClippedTriangleIsTheUnclippedOneCutToTheWindow) {
    struct Window {
        int x1, y1, x2, y2;
    };
    // The first shape's upper short edge is not whole (18 / 5 pixels per
    // row): a window starting below its middle vertex restarts the lower
    // edge at M where the unclipped walk carries its accumulated x on, so
    // only windows starting above M are compared for it.
    struct Shape {
        QzPolygon p;
        bool whole_upper_slope;
    };
    const Shape shapes[] = {{polygon({2, 1}, {20, 6}, {5, 18}), false},
                            {polygon({2, 1}, {12, 6}, {5, 18}), true},
                            {polygon({12, 6}, {2, 1}, {28, 22}), true}};
    const Window windows[] = {{0, 4, 31, 12}, {3, 0, 15, 23}, {0, 8, 31, 23}, {6, 2, 9, 30}};
    for (const Shape& s : shapes) {
        const QzPolygon& shape = s.p;
        qz_set_clip_rect(0, 0, w() - 1, h() - 1);
        clear();
        draw(shape);
        std::vector<uint8_t> whole(kbx_block_pixels(page), kbx_block_pixels(page) + w() * h());
        for (const Window& win : windows) {
            if (!s.whole_upper_slope && win.y1 > 6) continue;
            clear();
            qz_set_clip_rect(win.x1, win.y1, win.x2, win.y2);
            draw(shape, true);
            for (int y = 0; y < h(); y++)
                for (int x = 0; x < w(); x++) {
                    const bool inside = x >= win.x1 && x <= win.x2 && y >= win.y1 && y <= win.y2;
                    ASSERT_EQ(at(x, y), inside ? whole[y * w() + x] : BACKGROUND)
                        << "window (" << win.x1 << "," << win.y1 << ")-(" << win.x2 << "," << win.y2 << ") pixel " << x
                        << "," << y;
                }
        }
    }
}

// Every triple of rows from 0 .. 2 comes out top to lowest, each vertex
// once; among equal rows the order is fixed (it decides which vertex
// starts the short edge), as listed.
TEST(VertexOrder, SortsEveryTripleAndKeepsTheTieOrder) {
    struct Tie {
        int y0, y1, y2, top, middle, lowest;
    };
    const Tie ties[] = {{0, 0, 0, 1, 2, 0}, {0, 1, 1, 0, 1, 2}, {1, 0, 0, 1, 2, 0}, {0, 0, 1, 1, 0, 2},
                        {1, 1, 0, 2, 1, 0}, {1, 0, 1, 1, 2, 0}, {0, 1, 0, 0, 2, 1}};
    for (int k = 0; k < 27; k++) {
        QzWalkVertex v[3] = {};
        v[0].y = k % 3, v[1].y = k / 3 % 3, v[2].y = k / 9;
        const QzWalkVertex *t, *m, *l;
        qz_order_vertices(&v[0], &v[1], &v[2], &t, &m, &l);
        EXPECT_TRUE(t->y <= m->y && m->y <= l->y) << k;
        EXPECT_TRUE(t != m && m != l && t != l) << k;
        for (const Tie& e : ties)
            if (e.y0 == v[0].y && e.y1 == v[1].y && e.y2 == v[2].y) {
                EXPECT_EQ(t - v, e.top) << k;
                EXPECT_EQ(m - v, e.middle) << k;
                EXPECT_EQ(l - v, e.lowest) << k;
            }
    }
}

TEST(WalkGradient, ThresholdSymmetryAndSaturation) {
    // Slopes 255 apart: nearly parallel edges, no gradient.
    EXPECT_EQ(qz_walk_gradient(FIX(4), 0, 1000, 1255), 0);
    EXPECT_EQ(qz_walk_gradient(FIX(4), 0, 1255, 1000), 0);
    // 256 apart: the exact quotient, whichever edge is named first.
    EXPECT_EQ(qz_walk_gradient(256, 0, 256, 0), 65536);
    EXPECT_EQ(qz_walk_gradient(0, 256, 0, 256), 65536);
    EXPECT_EQ(qz_walk_gradient(-FIX(8), 0, -FIX(1), 0), FIX(8));
    // A quotient beyond 32 bits saturates instead of trapping.
    EXPECT_EQ(qz_walk_gradient(0x40000000, 0, 300, 0), INT32_MAX);
    EXPECT_EQ(qz_walk_gradient(-0x40000000, 0, 300, 0), INT32_MIN);
    // The differences are 32-bit: one that wraps is taken as it wraps.
    EXPECT_EQ(qz_walk_gradient(INT32_MAX, INT32_MIN, 256, 0), -256);
}

// ---------------------------------------------------------------------------
// Spans
// ---------------------------------------------------------------------------

struct Spans : Target {
    KbxBlock* tex = nullptr;  // texel (x, y) = y x 64 + x + 1: column x reads x + 1
    void SetUp() override {
        Target::SetUp();
        tex = texture(64, 4, [](int x, int y) { return (y * 64 + x + 1) & 255; });
        qz_span_set_texture(tex);
    }
    // Every span of n pixels from every u and v with every pair of steps,
    // plain and transparent, on texture t: each pixel shows the texel of
    // its own row and column sums, clamped to the texture (a zero texel
    // leaves the transparent span's target).
    void expect_clamped_sums(KbxBlock* t, std::initializer_list<int32_t> us, std::initializer_list<int32_t> vs,
                             std::initializer_list<int32_t> steps, std::initializer_list<int> ns) {
        qz_span_set_texture(t);
        const uint8_t* texels = kbx_block_pixels(t);
        const int64_t tw = t->width, count = (int64_t)t->width * t->height;
        for (bool transparent : {false, true})
            for (int32_t u : us)
                for (int32_t v : vs)
                    for (int32_t du : steps)
                        for (int32_t dv : steps)
                            for (int n : ns) {
                                clear();
                                (transparent ? qz_span_textured_transparent : qz_span_textured)(row(0), 0, FIX(n - 1),
                                                                                                 u, v, du, dv);
                                const int64_t start = (int64_t)(v >> 16) * tw + (u >> 16);
                                for (int k = 0; k < n; k++) {
                                    const int64_t place = start +
                                                          (((int64_t)(v & 0xFFFF) + (int64_t)k * dv) >> 16) * tw +
                                                          (((int64_t)(u & 0xFFFF) + (int64_t)k * du) >> 16);
                                    const uint8_t texel = texels[std::clamp<int64_t>(place, 0, count - 1)];
                                    ASSERT_EQ(at(k, 0), transparent && texel == 0 ? BACKGROUND : texel)
                                        << t->width << " x " << t->height << ", u " << u << " v " << v << " du " << du
                                        << " dv " << dv << " pixel " << k << " of " << n
                                        << (transparent ? " transparent" : "");
                                }
                            }
    }
};

TEST_F(Spans, EndsClippingAndCounts) {
    struct Case {
        const char* name;
        int clip_left, clip_right;
        bool clipped;
        int32_t xl, xr;
        int first, last;  // -1: nothing drawn
        int first_texel;  // texel value at the first pixel
    };
    const Case cases[] = {
        {"one pixel", 0, 31, false, FIX(10), FIX(10), 10, 10, 1},
        {"fraction below 1536 keeps its column", 0, 31, false, FIX(10) + 1535, FIX(12), 10, 12, 1},
        {"fraction 1536 starts on the next column", 0, 31, false, FIX(10) + 1536, FIX(12), 11, 12, 1},
        {"right end cut at the clip column", 0, 20, false, FIX(15), FIX(25) + 5, 15, 20, 1},
        {"clipped right end cut", 0, 20, true, FIX(15), FIX(25), 15, 20, 1},
        {"clipped span left of the window", 8, 31, true, FIX(2), FIX(7) + 0xFFFF, -1, -1, 0},
        {"clipped span right of the window", 0, 8, true, FIX(9), FIX(12), -1, -1, 0},
        {"clipped 2.5 pixels left of the window: two steps", 8, 31, true, FIX(8) - 163840 - 64000, FIX(12), 8, 12, 3},
        {"clipped start inside the window", 8, 31, true, FIX(9), FIX(12), 9, 12, 1},
        {"right end left of the left end", 0, 31, false, FIX(12), FIX(11), -1, -1, 0},
    };
    for (const Case& c : cases) {
        clear();
        qz_set_clip_rect(c.clip_left, 0, c.clip_right, h() - 1);
        qz_span_pixel_count = 5;
        qz_span_span_count = 2;
        (c.clipped ? qz_span_textured_clipped : qz_span_textured)(row(3), c.xl, c.xr, 0, 0, FIX(1), 0);
        const int n = c.first < 0 ? 0 : c.last - c.first + 1;
        EXPECT_EQ(qz_span_pixel_count, 5 + n) << c.name;
        EXPECT_EQ(qz_span_span_count, 2 + (n > 0 ? 1 : 0)) << c.name;
        for (int x = 0; x < w(); x++) {
            const bool drawn = c.first >= 0 && x >= c.first && x <= c.last;
            if (drawn)
                EXPECT_EQ(at(x, 3), c.first_texel + (x - c.first)) << c.name << " column " << x;
            else
                EXPECT_EQ(at(x, 3), BACKGROUND) << c.name << " column " << x;
        }
        for (int y = 0; y < h(); y++) {
            if (y == 3) continue;
            for (int x = 0; x < w(); x++) ASSERT_EQ(at(x, y), BACKGROUND) << c.name;
        }
    }
}

TEST_F(Spans, ExactPixelCountsAtOddAndEvenAddresses) {
    struct Case {
        int first, n;
    };
    const Case cases[] = {{1, 1}, {2, 13}, {3, 13}, {4, 8}, {5, 16}, {0, 32}};
    for (int transparent = 0; transparent < 2; transparent++)
        for (const Case& c : cases) {
            clear();
            const auto span = transparent ? qz_span_textured_transparent : qz_span_textured;
            span(row(2), FIX(c.first), FIX(c.first + c.n - 1), 0, 0, FIX(1), 0);
            for (int x = 0; x < w(); x++) {
                const bool in = x >= c.first && x < c.first + c.n;
                EXPECT_EQ(at(x, 2), in ? x - c.first + 1 : BACKGROUND) << c.first << "+" << c.n << " column " << x;
            }
        }
}

// The stepped spans fetch before they step, the wrapping spans step first.
TEST_F(Spans, SteppedShowsTheStartTexelWrappingTheNext) {
    KbxBlock* wide = texture(256, 64, [](int x, int y) { return (x + y * 5) & 255; });
    qz_span_set_texture(wide);
    qz_span_textured(row(0), FIX(0), FIX(5), 0, 0, FIX(1), 0);
    qz_span_textured_wrap(row(1), FIX(0), FIX(5), 0, 0, FIX(1), 0);
    for (int k = 0; k < 6; k++) {
        EXPECT_EQ(at(k, 0), k) << k;
        EXPECT_EQ(at(k, 1), k + 1) << k;
    }
}

TEST_F(Spans, WrappingCoordinatesWrapAtTheRowAndTheTextureHeight) {
    KbxBlock* wide = texture(256, 64, [](int x, int y) { return (x * 3 + y * 7 + 1) & 255; });
    auto texel = [](int x, int y) { return (x * 3 + y * 7 + 1) & 255; };
    qz_span_set_texture(wide);
    // u from 254: columns 255, 0, 1, 2 on row 0.
    qz_span_textured_wrap(row(0), FIX(0), FIX(3), FIX(254), 0, FIX(1), 0);
    // v from 62 with a 64-row texture: rows 63, 0, 1, 2 in column 4.
    qz_span_textured_wrap(row(1), FIX(0), FIX(3), FIX(4), FIX(62), 0, FIX(1));
    const int cols[4] = {255, 0, 1, 2};
    const int rows[4] = {63, 0, 1, 2};
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(at(k, 0), texel(cols[k], 0)) << k;
        EXPECT_EQ(at(k, 1), texel(4, rows[k])) << k;
    }
}

TEST_F(Spans, TransparentTexelsLeaveTheTargetInEveryPosition) {
    // Texel 0 in every third column, so zeros fall on the first pixel, in
    // eight-pixel passes and in the 4, 2 and 1 pixel tails.
    KbxBlock* holes = texture(256, 4, [](int x, int) { return x % 3 == 0 ? 0 : x; });
    qz_span_set_texture(holes);
    struct Case {
        int first, n;
        bool wrap;
    };
    const Case cases[] = {{1, 13, false}, {2, 23, false}, {3, 7, true}, {4, 27, true}, {0, 32, false}};
    for (const Case& c : cases) {
        clear();
        const auto span = c.wrap ? qz_span_textured_wrap_transparent : qz_span_textured_transparent;
        // The wrapping span shows column k + 1 at pixel k: start it one
        // column back so both show column k.
        span(row(1), FIX(c.first), FIX(c.first + c.n - 1), c.wrap ? -FIX(1) : 0, 0, FIX(1), 0);
        for (int x = 0; x < w(); x++) {
            const int k = x - c.first;
            const int want = (k < 0 || k >= c.n || k % 3 == 0) ? BACKGROUND : k;
            EXPECT_EQ(at(x, 1), want) << c.first << "+" << c.n << (c.wrap ? " wrap" : "") << " column " << x;
        }
    }
}

TEST_F(Spans, SteppedSpanNeverReadsOutsideItsTexture) {
    KbxBlock* small = texture(4, 4, [](int x, int y) { return 10 + y * 4 + x; });
    qz_span_set_texture(small);
    // Runs off the right and the bottom of the 4 x 4 texture, and starts above it.
    qz_span_textured(row(0), FIX(0), FIX(31), FIX(2), FIX(3), FIX(1), FIX(1) / 2);
    qz_span_textured(row(1), FIX(0), FIX(31), FIX(1), -FIX(5), 0, FIX(1));
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 32; x++) {
            EXPECT_GE(at(x, y), 10) << x << "," << y;
            EXPECT_LE(at(x, y), 25) << x << "," << y;
        }
    // While the span stays inside, the texels are the exact ones.
    EXPECT_EQ(at(0, 0), 10 + 3 * 4 + 2);
    EXPECT_EQ(at(1, 0), 10 + 3 * 4 + 3);
}

// Spans that leave an 8 x 6 texture across every edge, or start outside
// it, in every direction: each pixel shows the texel of its own row and
// column sums, clamped to the texture, whatever part of the span the walk
// proves inside and draws unchecked. Zero texels leave the target on the
// transparent span.
TEST_F(Spans, SteppedSpansLeavingTheTextureShowTheClampedTexels) {
    constexpr int TW = 8, TH = 6;
    KbxBlock* small = texture(TW, TH, [](int x, int y) { return (x + y) % 5 == 0 ? 0 : 10 + y * TW + x; });
    expect_clamped_sums(small, {0x8000, FIX(5) + 0x1234, FIX(7) + 0xFFFF, -FIX(1) + 0x4000},
                        {0x4000, FIX(3) + 0xC000, FIX(5) + 0xF000, FIX(6) + 0x100},
                        {0, 0x3000, -0x5000, FIX(1) + 0x1111, -FIX(2) - 0x0F0F}, {1, 2, 7, 20, 32});
}

// On a texture of 256-texel rows a stepped span that stays on one row's
// columns takes the packed walk; one crossing a row's end, past the 256th
// row or the texture's last takes the stepped walk. Either way each pixel
// shows the texel of its own row and column sums, clamped to the texture:
// spans about both column edges and the last rows of a 3-row and a
// 300-row texture, forwards and backwards.
TEST_F(Spans, SteppedSpansOn256TexelRowsShowTheTexelsOfTheirSums) {
    for (int th : {3, 300}) {
        KbxBlock* t = texture(256, th, [](int x, int y) {
            const int s = x * 7 + y * 3;
            return s % 11 == 0 ? 0 : 1 + s % 250;
        });
        expect_clamped_sums(t, {0x8000, FIX(250) + 0x1234, FIX(255) + 0xF000, FIX(3) + 0x4000},
                            {0x4000, FIX(th - 1) + 0xC000, FIX(th > 256 ? 255 : 1) + 0x100},
                            {0, 0x3000, -0x5000, FIX(1) + 0x1111, -FIX(2) - 0x0F0F}, {1, 4, 7, 32});
    }
}

// ---------------------------------------------------------------------------
// Whole triangles against texels worked out by hand
// ---------------------------------------------------------------------------

// (0,0) u 0 v 0, (8,0) u 8, (0,8) v 8: the long edge runs from (8,0) to
// (0,8) with du -1 and dv +1 per row, the short edge down x = 0 with dv +1,
// so du/dx = 1 and dv/dx = 0; row y starts at u 0, v y and spans columns 0
// to 8 - y.
TEST_F(Target, TexturedTriangleShowsTheTexelsOfItsGradients) {
    const QzPolygon p = polygon({0, 0, 0, 0}, {8, 0, FIX(8), 0}, {0, 8, 0, FIX(8)});
    KbxBlock* tex16 = texture(16, 16, [](int x, int y) { return y * 16 + x; });
    KbxBlock* tex256 = texture(256, 16, [](int x, int y) { return (y * 16 + x) & 255; });
    struct Case {
        const char* name;
        int32_t mode;
        bool clipped;
        int shift;  // texel column shown at pixel k: k + shift
    };
    const Case cases[] = {{"T_TEXTURED", 0, false, 0}, {"T_TEXTURED clipped", 0, true, 0},
                          {"T_WTEXTURED", QZ_RASTER_WRAP, false, 1}, {"T_WTEXTURED clipped", QZ_RASTER_WRAP, true, 1}};
    for (const Case& c : cases) {
        clear();
        QzPolygon q = p;
        qz_span.mode = c.mode;
        const KbxBlock* t = (c.mode & QZ_RASTER_WRAP) ? tex256 : tex16;
        c.clipped ? qz_raster_textured_clipped(&q, t) : qz_raster_textured(&q, t);
        for (int y = 0; y < 10; y++)
            for (int x = 0; x < 12; x++) {
                const int want = (y < 8 && x <= 8 - y) ? (y * 16 + x + c.shift) & 255 : BACKGROUND;
                EXPECT_EQ(at(x, y), want) << c.name << " pixel " << x << "," << y;
            }
    }
}

// With the long edge on the left the long edge carries u and v.
TEST_F(Target, LongLeftEdgeCarriesTheTextureCoordinates) {
    // (0,0) u 0 v 0, (6,3) u 6 v 0, (0,6) u 0 v 6: du/dx from the upper
    // short edge: slope_long 0, slope_s 2.0 per row, du_s 2.0, dv_long 1.0 ->
    // du/dx = (0 - 2) / (0 - 2) = 1, dv/dx = (1 - 0) / (0 - 2) = -0.5.
    QzPolygon p = polygon({0, 0, 0, 0}, {6, 3, FIX(6), 0}, {0, 6, 0, FIX(6)});
    KbxBlock* tex = texture(16, 16, [](int x, int y) { return y * 16 + x; });
    qz_span.mode = 0;
    qz_raster_textured(&p, tex);
    const int last[6] = {0, 2, 4, 6, 4, 2};
    for (int y = 0; y < 6; y++)
        for (int x = 0; x <= last[y]; x++) {
            // Row y starts at u 0, v y; pixel x: u = x, v = y - x / 2.
            const int v = y + ((-FIX(1) / 2 * x) >> 16);
            EXPECT_EQ(at(x, y), v * 16 + x) << x << "," << y;
        }
    EXPECT_EQ(at(last[1] + 1, 1), BACKGROUND);
}

TEST_F(Target, FrameStartZeroesTheSpanCounters) {
    QzPolygon p = polygon({0, 0}, {10, 0}, {0, 10});
    qz_span.mode = 0;
    qz_raster_textured(&p, solid(3));
    EXPECT_EQ(qz_span_span_count, 10);
    EXPECT_EQ(qz_span_pixel_count, 11 + 10 + 9 + 8 + 7 + 6 + 5 + 4 + 3 + 2);
    qz_init_engine(4);
    qz_begin_frame();
    EXPECT_EQ(qz_span_span_count, 0);
    EXPECT_EQ(qz_span_pixel_count, 0);
    qz_shutdown_engine();
}

}  // namespace
