// Translucent textured rasterizers: each pixel is entry d x 256 + t of the
// table (d on the target, t the texel), and spans end early so that two
// triangles sharing an edge write each of its columns once.
#include <gtest/gtest.h>

#include "engine/soft/qzdraw.h"
#include "lit_fixture.h"

using namespace lit_fixture;

namespace {

const Family translucent_families[] = {
    {"affine", qz_raster_translucent, qz_raster_translucent_clipped},
    {"offset table", qz_raster_ltranslucent, qz_raster_ltranslucent_clipped},
    {"perspective", qz_raster_ptranslucent, qz_raster_ptranslucent_clipped},
};

struct Translucent : Lit {
    // The target holds colour (x + 3 y) mod 200 + 20 at (x, y).
    static int under(int x, int y) { return (x + 3 * y) % 200 + 20; }
    void paint_under() {
        for (int y = 0; y < h(); y++)
            for (int x = 0; x < w(); x++) row(y)[x] = (uint8_t)under(x, y);
    }
};

// The right triangle's row y ends at x = (8 - y) << 16 exactly; every
// family's cut end (1535 or 1536 below it) stops at column 7 - y. Each pixel
// mixes the colour under it with texel (x, y): the perspective row now has
// 8 - y pixels for its 8 - y texels, one texel per pixel.
TEST_F(Translucent, RightTriangleMixesTargetAndTexel) {
    KbxBlock* t = texture(16, 16, numbered);
    fill_table([](int d, int x) { return (d * 3 + x * 5) & 255; });
    for (const Family& f : translucent_families)
        for (bool clipped : {false, true}) {
            SCOPED_TRACE(std::string(f.name) + (clipped ? " clipped" : ""));
            paint_under();
            qz_span.mode = 0;
            QzPolygon p = right_triangle();
            (clipped ? f.clipped : f.plain)(&p, t, table.data());
            for (int y = 0; y < h(); y++)
                for (int x = 0; x < w(); x++) {
                    int want = under(x, y);
                    if (y < 8 && x <= 7 - y) {
                        want = table[under(x, y) * 256 + numbered(x, y)];
                    }
                    ASSERT_EQ(at(x, y), want) << "pixel " << x << ", " << y;
                }
        }
}

// Entry (d, t) = t draws the texels, (d, t) = d leaves the target as it is.
TEST_F(Translucent, TableChoosesTexelOrTarget) {
    KbxBlock* t = texture(16, 16, numbered);
    for (const Family& f : translucent_families) {
        SCOPED_TRACE(f.name);
        qz_span.mode = 0;
        fill_table([](int d, int) { return d; });
        paint_under();
        QzPolygon p = right_triangle();
        f.plain(&p, t, table.data());
        for (int y = 0; y < h(); y++)
            for (int x = 0; x < w(); x++) ASSERT_EQ(at(x, y), under(x, y));
        fill_table([](int, int x) { return x; });
        f.plain(&p, t, table.data());
        EXPECT_EQ(at(0, 0), numbered(0, 0));
        EXPECT_EQ(at(7, 0), numbered(7, 0));
        EXPECT_EQ(at(8, 0), under(8, 0));
    }
}

// Two triangles sharing an edge, drawn with entry (d, t) = d + 1: every
// pixel of their union is written exactly once, along a vertical shared edge
// (x = 8: row y is y .. 7 and 8 .. 15 - y) and along a diagonal one
// (x = (8 - y) << 16: row y is 0 .. 7 - y and 8 - y .. 7).
TEST_F(Translucent, SharedEdgesAreWrittenOnce) {
    KbxBlock* t = texture(16, 16, numbered);
    fill_table([](int d, int) { return d + 1; });
    struct Pair {
        const char* name;
        QzPolygon a, b;
        int first[8], last[8];
    } pairs[] = {
        {"vertical",
         polygon({0, 0, 0, 0}, {8, 0, FIX(8), 0}, {8, 8, FIX(8), FIX(8)}),
         polygon({8, 0, FIX(8), 0}, {16, 0, FIX(15), 0}, {8, 8, FIX(8), FIX(8)}),
         {0, 1, 2, 3, 4, 5, 6, 7},
         {15, 14, 13, 12, 11, 10, 9, 8}},
        {"diagonal",
         polygon({0, 0, 0, 0}, {8, 0, FIX(8), 0}, {0, 8, 0, FIX(8)}),
         polygon({8, 0, FIX(8), 0}, {8, 8, FIX(8), FIX(8)}, {0, 8, 0, FIX(8)}),
         {0, 0, 0, 0, 0, 0, 0, 0},
         {7, 7, 7, 7, 7, 7, 7, 7}},
    };
    for (const Family& f : translucent_families)
        for (Pair& pr : pairs) {
            SCOPED_TRACE(std::string(f.name) + " " + pr.name);
            clear(10);
            qz_span.mode = 0;
            f.plain(&pr.a, t, table.data());
            f.plain(&pr.b, t, table.data());
            for (int y = 0; y < h(); y++)
                for (int x = 0; x < w(); x++) {
                    const bool inside = y < 8 && x >= pr.first[y] && x <= pr.last[y];
                    ASSERT_EQ(at(x, y), inside ? 11 : 10) << x << ", " << y;
                }
        }
}

// A right end of k + 1535/65536 ends at column k in the affine spans and at
// k - 1 in the perspective and offset-table spans; k + 1536/65536 ends at
// column k in all three.
TEST_F(Translucent, RightEndCuts) {
    KbxBlock* t = texture(16, 16, numbered);
    qz_span_set_texture(t);
    fill_table([](int, int x) { return x; });
    qz_span.lookup = table.data();
    qz_span.mode = 0;
    for (int32_t fraction : {1535, 1536}) {
        clear();
        qz_span_translucent(row(0), FIX(2), FIX(10) + fraction - 1535, 0, 0, FIX(1), 0);
        qz_fill_texel_offsets(FIX(1), 0, 16, 20);
        qz_span_ltranslucent(row(1), FIX(2), FIX(10) + fraction, 0, 0);
        qz_span_ptranslucent(row(2), FIX(2), FIX(10) + fraction - 1536, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
        // The triangles hand the affine spans xr - 1535 and the perspective
        // spans xr - 1536; the offset-table spans cut 1536 themselves.
        const int affine_last = 10, other_last = fraction == 1535 ? 9 : 10;
        EXPECT_NE(at(affine_last, 0), BACKGROUND) << fraction;
        EXPECT_EQ(at(affine_last + 1, 0), BACKGROUND) << fraction;
        for (int r : {1, 2}) {
            EXPECT_NE(at(other_last, r), BACKGROUND) << fraction << " row " << r;
            EXPECT_EQ(at(other_last + 1, r), BACKGROUND) << fraction << " row " << r;
        }
    }
}

// Texel 0 leaves the target; a non-zero texel over colour 0 writes entry
// (0, t). Spans of 1 to 20 pixels from even and odd columns.
TEST_F(Translucent, TransparentSpans) {
    fill_table([](int d, int x) { return d == 0 ? 200 + (x & 31) : d ^ x; });
    auto texel = [](int x) { return x % 4 == 1 ? 0 : x + 1; };
    KbxBlock* line = texture(256, 1, [&](int x, int) { return texel(x); });
    qz_span_set_texture(line);
    qz_span.lookup = table.data();
    qz_span.mode = QZ_RASTER_TRANSPARENT;
    qz_fill_texel_offsets(FIX(1), 0, 256, 32);
    struct Kind {
        const char* name;
        int shift;
        void (*draw)(uint8_t* row, int first, int n);
    } kinds[] = {
        {"stepped", 0,
         [](uint8_t* r, int first, int n) {
             qz_span_translucent_transparent(r, FIX(first), FIX(first + n - 1), 0, 0, FIX(1), 0);
         }},
        {"wrapping", 1,
         [](uint8_t* r, int first, int n) {
             qz_span_translucent_wrap_transparent(r, FIX(first), FIX(first + n - 1), 0, 0, FIX(1), 0);
         }},
        {"offset table", 0,
         [](uint8_t* r, int first, int n) { qz_span_ltranslucent(r, FIX(first), FIX(first + n) - 1, 0, 0); }},
    };
    for (const Kind& k : kinds)
        for (int first : {4, 5})
            for (int n = 1; n <= 20; n++) {
                SCOPED_TRACE(std::string(k.name) + " from " + std::to_string(first) + ", " + std::to_string(n));
                for (int x = 0; x < w(); x++) row(3)[x] = (uint8_t)(x % 3 == 0 ? 0 : 40 + x);
                k.draw(row(3), first, n);
                for (int x = 0; x < w(); x++) {
                    const int d = x % 3 == 0 ? 0 : 40 + x;
                    int want = d;
                    if (x >= first && x < first + n) {
                        const int t = texel(x - first + k.shift);
                        if (t) want = table[d * 256 + t];
                    }
                    ASSERT_EQ(at(x, 3), want) << "column " << x;
                }
            }
}

// The light maps draw with the affine translucent routines of method 38.
TEST_F(Translucent, LightMapsShareTheTranslucentRoutines) {
    qz_fill_method_routines();
    const QzMethodRoutines& base = qz_method_routines[T_TRANSLUCENT_TEXTURED];
    ASSERT_NE(base.unshaded[0], nullptr);
    ASSERT_NE(base.unshaded[1], nullptr);
    for (int m : {T_LIGHTMAP_ADD, T_LIGHTMAP_TIMES}) {
        EXPECT_EQ(qz_method_routines[m].unshaded[0], base.unshaded[0]) << m;
        EXPECT_EQ(qz_method_routines[m].unshaded[1], base.unshaded[1]) << m;
    }
    for (int m = T_LTRANSLUCENT_TEXTURED; m <= T_XWTRANSLUCENT_TEXTURED; m++)
        EXPECT_NE(qz_method_routines[m].unshaded[0], nullptr) << m;
    for (int m = T_PTRANSLUCENT_TEXTURED; m <= T_PXWTRANSLUCENT_TEXTURED; m++)
        EXPECT_NE(qz_method_routines[m].unshaded[0], nullptr) << m;
}

// In front-to-back mode a translucent row mixes with what is there and then
// counts its columns as covered: a later triangle behind it is not drawn.
// The columns counted are those drawn (0 .. 7 on row 0), in every family.
TEST_F(Translucent, FrontToBackRowsCoverTheirColumns) {
    KbxBlock* t = texture(16, 16, numbered);
    fill_table([](int d, int) { return d + 1; });
    for (const Family& f : translucent_families) {
        SCOPED_TRACE(f.name);
        clear(10);
        fresh_coverage();
        qz_front_to_back = 1;
        qz_span.mode = QZ_RASTER_TRANSPARENT;
        QzPolygon p = right_triangle();
        f.plain(&p, t, table.data());
        f.plain(&p, t, table.data());
        qz_front_to_back = 0;
        EXPECT_EQ(at(0, 0), 11);
        EXPECT_EQ(at(7, 0), 11);
        EXPECT_EQ(at(8, 0), 10);
        EXPECT_EQ(qz_span_coverage.covered[0], 8);
    }
}

}  // namespace
