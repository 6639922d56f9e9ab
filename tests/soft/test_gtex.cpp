// Gouraud-shaded textured rasterizers (affine and offset-table members):
// the shade level each pixel is drawn at, in its 8.8 (affine) and 8.16
// (offset-table) forms, and the texel it shows.
#include <gtest/gtest.h>

#include "engine/soft/qzdraw.h"
#include "lit_fixture.h"

using namespace lit_fixture;

namespace {

struct GouraudTextured : Lit {
    void SetUp() override {
        Lit::SetUp();
        make_target(128, 8);
        fill_table([](int r, int) { return r; });  // a pixel shows its level's row
        qz_span.lookup = table.data();
        qz_span.mode = 0;
    }
    // A span of n pixels from column `first` of row 0 at level s with step
    // dsdx, over a solid texture (u and v do not move).
    void affine(int first, int n, int32_t s, int32_t dsdx, bool wrap = false) {
        qz_span_set_texture(wrap ? texture(256, 1, [](int, int) { return 1; }) : solid(1));
        (wrap ? qz_span_gouraud_textured_wrap
              : qz_span_gouraud_textured)(row(0), FIX(first), FIX(first + n - 1), 0, 0, s, 0, 0, dsdx);
    }
    void offsets(int first, int n, int32_t s, int32_t dsdx) {
        qz_span_set_texture(solid(1));
        qz_fill_texel_offsets(0, 0, 4, n + 2);
        qz_span_lgouraud_textured(row(0), FIX(first), FIX(first + n - 1), 0, 0, s, dsdx);
    }
};

// s = 5.0, ds/dx = 0.5: rows 5, 5, 6, 6, 7, 7 from the first pixel on.
TEST_F(GouraudTextured, HalfStepsFromFive) {
    const int want[6] = {5, 5, 6, 6, 7, 7};
    for (int kind = 0; kind < 3; kind++) {
        clear();
        if (kind == 2)
            offsets(3, 6, FIX(5), FIX(1) / 2);
        else
            affine(3, 6, FIX(5), FIX(1) / 2, kind == 1);
        for (int k = 0; k < 6; k++) EXPECT_EQ(at(3 + k, 0), want[k]) << "kind " << kind << " pixel " << k;
        EXPECT_EQ(at(9, 0), BACKGROUND);
    }
}

// ds/dx = 19660 (0.3): the affine 8.8 step is 76/256, the offset-table step
// the whole 19660/65536. From s = 5.0 + 655/65536, pixel 100 is at
// (1282 + 100 x 76) / 256 = 34.7 in the affine loops and at
// (328335 + 100 x 19660) / 65536 = 35.01 in the offset-table loops.
TEST_F(GouraudTextured, EightEightStepDropsTheLowFraction) {
    affine(0, 101, FIX(5) + 655, 19660);
    EXPECT_EQ(at(100, 0), 34);
    clear();
    offsets(0, 101, FIX(5) + 655, 19660);
    EXPECT_EQ(at(100, 0), 35);
}

// The row is 8 bits: below 0 it reads row 255, past 255 row 0.
TEST_F(GouraudTextured, LevelsWrapAroundTheTable) {
    for (int kind = 0; kind < 2; kind++) {
        clear();
        kind ? offsets(0, 3, FIX(1) / 2, -FIX(1)) : affine(0, 3, FIX(1) / 2, -FIX(1));
        EXPECT_EQ(at(0, 0), 0);
        EXPECT_EQ(at(1, 0), 255);
        EXPECT_EQ(at(2, 0), 254);
        clear();
        kind ? offsets(0, 3, FIX(255), FIX(1)) : affine(0, 3, FIX(255), FIX(1));
        EXPECT_EQ(at(0, 0), 255);
        EXPECT_EQ(at(1, 0), 0);
        EXPECT_EQ(at(2, 0), 1);
    }
}

// The wrapping Gouraud loop fetches before it steps: u = 0, du/dx = 1.0
// shows columns 0, 1, 2, ... where the flat-shaded wrapping loop shows
// 1, 2, 3, ....
TEST_F(GouraudTextured, WrappingLoopFetchesFirst) {
    fill_table([](int, int t) { return t; });
    qz_span_set_texture(texture(256, 1, [](int x, int) { return x; }));
    qz_span_gouraud_textured_wrap(row(0), FIX(0), FIX(9), 0, 0, FIX(3), FIX(1), 0, 0);
    qz_span_flat_textured_wrap(row(1), FIX(0), FIX(9), 0, 0, FIX(1), 0);
    for (int k = 0; k < 10; k++) {
        EXPECT_EQ(at(k, 0), k);
        EXPECT_EQ(at(k, 1), k + 1);
    }
}

// Every position of spans of 1 to 17 pixels from an even and an odd column
// shows the texel and the level of its own position; texel 0 is skipped in
// the transparent members, the next texel still showing its own level. With
// ds/dx = 0.25 the 8.8 and 8.16 forms agree: level 3.5 + k / 4.
TEST_F(GouraudTextured, EveryPositionShowsItsTexelAndLevel) {
    fill_table([](int r, int t) { return (r * 16 + t) & 255; });
    auto texel = [](int x) { return x % 5 == 2 ? 0 : x % 16; };
    KbxBlock* line = texture(256, 1, [&](int x, int) { return texel(x); });
    const int32_t s = FIX(3) + FIX(1) / 2, dsdx = FIX(1) / 4;
    struct Kind {
        const char* name;
        bool transparent, offsets;
        void (*draw)(uint8_t* row, int first, int n, int32_t s, int32_t dsdx);
    } kinds[] = {
        {"stepped", false, false,
         [](uint8_t* r, int f, int n, int32_t s, int32_t d) {
             qz_span_gouraud_textured(r, FIX(f), FIX(f + n - 1), 0, 0, s, FIX(1), 0, d);
         }},
        {"wrapping", false, false,
         [](uint8_t* r, int f, int n, int32_t s, int32_t d) {
             qz_span_gouraud_textured_wrap(r, FIX(f), FIX(f + n - 1), 0, 0, s, FIX(1), 0, d);
         }},
        {"stepped transparent", true, false,
         [](uint8_t* r, int f, int n, int32_t s, int32_t d) {
             qz_span_gouraud_textured_transparent(r, FIX(f), FIX(f + n - 1), 0, 0, s, FIX(1), 0, d);
         }},
        {"wrapping transparent", true, false,
         [](uint8_t* r, int f, int n, int32_t s, int32_t d) {
             qz_span_gouraud_textured_wrap_transparent(r, FIX(f), FIX(f + n - 1), 0, 0, s, FIX(1), 0, d);
         }},
        {"offset table", false, true,
         [](uint8_t* r, int f, int n, int32_t s, int32_t d) {
             qz_span_lgouraud_textured(r, FIX(f), FIX(f + n - 1), 0, 0, s, d);
         }},
        {"offset table transparent", true, true,
         [](uint8_t* r, int f, int n, int32_t s, int32_t d) {
             qz_span_lgouraud_textured(r, FIX(f), FIX(f + n - 1), 0, 0, s, d);
         }},
    };
    for (const Kind& k : kinds)
        for (int first : {4, 5})
            for (int n = 1; n <= 17; n++) {
                SCOPED_TRACE(std::string(k.name) + " from " + std::to_string(first) + ", " + std::to_string(n));
                qz_span_set_texture(line);
                if (k.offsets) qz_fill_texel_offsets(FIX(1), 0, 256, n + 2);
                qz_span.mode = k.transparent ? QZ_RASTER_TRANSPARENT : 0;
                clear();
                k.draw(row(0), first, n, s, dsdx);
                for (int x = 0; x < w(); x++) {
                    int want = BACKGROUND;
                    if (x >= first && x < first + n) {
                        const int i = x - first, t = texel(i), level = (s + i * dsdx) >> 16;
                        if (t || !k.transparent) want = table[level * 256 + t];
                    }
                    ASSERT_EQ(at(x, 0), want) << "column " << x;
                }
            }
}

// The 8.8 level and the texture fractions step apart: from level 0xFF80 a
// step of 0x80 wraps the level to row 0 and moves no texel, even with the
// v fraction (stepped loop) or u fraction (wrapping loop) at 0xFFFF and
// du/dx = dv/dx = 0.
TEST_F(GouraudTextured, LevelNeverCarriesIntoTheTextureFraction) {
    fill_table([](int r, int t) { return r == 0 ? t + 100 : t; });
    const int32_t s = FIX(255) + 0x8000, dsdx = 0x8000;
    qz_span_set_texture(texture(4, 2, [](int, int y) { return y + 1; }));
    qz_span_gouraud_textured(row(0), FIX(0), FIX(3), 0, 0xFFFF, s, 0, 0, dsdx);
    qz_span_set_texture(texture(256, 1, [](int x, int) { return x + 1; }));
    qz_span_gouraud_textured_wrap(row(1), FIX(0), FIX(3), FIX(5) + 0xFFFF, 0, s, 0, 0, dsdx);
    // Levels 255.5, 0.0, 0.5, 1.0: rows 255, 0, 0, 1.
    const int stepped[4] = {1, 101, 101, 1}, wrapping[4] = {6, 106, 106, 6};
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(at(k, 0), stepped[k]) << k;
        EXPECT_EQ(at(k, 1), wrapping[k]) << k;
    }
}

// A clipped span whose rounded start lies 2.5 pixels left of clip_left
// advances s, u and v by 2 steps.
TEST_F(GouraudTextured, ClippedSpanAdvancesWholePixels) {
    fill_table([](int r, int t) { return (r * 16 + t) & 255; });
    qz_span_set_texture(texture(16, 16, [](int x, int y) { return x + y; }));
    qz_set_clip_rect(10, 0, 40, 7);
    const int32_t xl = FIX(10) - FIX(5) / 2 - 64000;
    qz_span_gouraud_textured_clipped(row(0), xl, FIX(12), FIX(1), FIX(2), FIX(3), FIX(1), FIX(1) / 2, FIX(1));
    qz_fill_texel_offsets(FIX(1), FIX(1) / 2, 16, 8);
    qz_span_lgouraud_textured_clipped(row(1), xl, FIX(12), FIX(1), FIX(2), FIX(1), FIX(1) / 2, FIX(3), FIX(1));
    // At column 10: u = 3, v = 3, level 5.
    EXPECT_EQ(at(9, 0), BACKGROUND);
    EXPECT_EQ(at(10, 0), (5 * 16 + 6) & 255);
    EXPECT_EQ(at(10, 1), (5 * 16 + 6) & 255);
}

// The right triangle with shades 2.0 at (0, 0), 6.0 at (8, 0) and 10.0 at
// (0, 8): ds/dx = 0.5 and the left edge's shade is 2 + y, so pixel (k, y)
// is drawn at row 2 + y + k / 2 with texel (k, y).
TEST_F(GouraudTextured, RightTriangleShades) {
    make_target(32, 16);
    fill_table([](int r, int t) { return (r * 16 + t) & 255; });
    KbxBlock* t = texture(16, 16, numbered);
    const Family families[] = {
        {"affine", qz_raster_gouraud_textured, qz_raster_gouraud_textured_clipped},
        {"offset table", qz_raster_lgouraud_textured, qz_raster_lgouraud_textured_clipped},
    };
    for (const Family& f : families)
        for (bool clipped : {false, true}) {
            SCOPED_TRACE(std::string(f.name) + (clipped ? " clipped" : ""));
            clear();
            QzPolygon p = right_triangle(FIX(2), FIX(6), FIX(10));
            (clipped ? f.clipped : f.plain)(&p, t, table.data());
            for (int y = 0; y < h(); y++)
                for (int x = 0; x < w(); x++) {
                    int want = BACKGROUND;
                    if (y < 8 && x <= 8 - y) want = table[(2 + y + x / 2) * 256 + numbered(x, y)];
                    ASSERT_EQ(at(x, y), want) << x << ", " << y;
                }
        }
}

// In front-to-back mode the affine members draw texel 0 too; the
// offset-table transparent members keep it transparent.
TEST_F(GouraudTextured, FrontToBackRows) {
    make_target(32, 16);
    fill_table([](int, int t) { return t + 100; });
    KbxBlock* t = texture(16, 16, [](int x, int) { return x % 2 ? 0 : 9; });
    for (bool offset_table : {false, true}) {
        clear();
        fresh_coverage();
        qz_front_to_back = 1;
        qz_span.mode = QZ_RASTER_TRANSPARENT;
        QzPolygon p = right_triangle(FIX(2), FIX(6), FIX(10));
        (offset_table ? qz_raster_lgouraud_textured : qz_raster_gouraud_textured)(&p, t, table.data());
        qz_front_to_back = 0;
        EXPECT_EQ(at(0, 0), 109) << offset_table;
        EXPECT_EQ(at(1, 0), offset_table ? BACKGROUND : 100) << offset_table;
        EXPECT_EQ(qz_span_coverage.covered[0], 9) << offset_table;
    }
}

// The list drawing finds the flat-shaded and Gouraud-shaded routines of
// every Gouraud textured method, and the flat-shaded ones of every flat
// textured method.
TEST_F(GouraudTextured, MethodTableSlots) {
    qz_fill_method_routines();
    for (int m = T_LCFLAT_TEXTURED; m <= T_XWGOURAUD_TEXTURED8; m++) {
        EXPECT_NE(qz_method_routines[m].flat[0], nullptr) << m;
        EXPECT_NE(qz_method_routines[m].flat[1], nullptr) << m;
    }
    for (int m = T_LCGOURAUD_TEXTURED; m <= T_XWGOURAUD_TEXTURED8; m++) {
        EXPECT_NE(qz_method_routines[m].gouraud[0], nullptr) << m;
        EXPECT_NE(qz_method_routines[m].gouraud[1], nullptr) << m;
    }
    for (int m = T_PCFLAT_TEXTURED; m <= T_PXWGOURAUD_TEXTURED; m++) {
        EXPECT_NE(qz_method_routines[m].flat[0], nullptr) << m;
        EXPECT_EQ(qz_method_routines[m].gouraud[0] != nullptr, m >= T_PCGOURAUD_TEXTURED) << m;
    }
}

}  // namespace
