// Perspective Gouraud-shaded textured rasterizers: the shade restarted
// exactly at every perspective run and stepped in 8.8 within it, the
// texture exact at every run start.
#include <gtest/gtest.h>

#include "engine/soft/qzlitloop.h"
#include "lit_fixture.h"

using namespace lit_fixture;

namespace {

struct PerspectiveGouraud : Lit {
    void SetUp() override {
        Lit::SetUp();
        make_target(64, 8);
        fill_table([](int r, int) { return r; });  // a pixel shows its level's row
        qz_span.lookup = table.data();
        qz_span.mode = 0;
        qz_set_perspective_step(4);
    }
    void TearDown() override {
        qz_set_perspective_step(4);
        Lit::TearDown();
    }
    // n pixels from column 0 of row 0 at 1/z = 1 over a solid texture.
    void levels(int n, int32_t s, int32_t dsdx) {
        qz_span_set_texture(solid(1));
        qz_span_pgouraud_textured(row(0), 0, FIX(n - 1), 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, s, dsdx);
    }
};

// 40 pixels in runs of 16, 16 and 8. With s = 6554/65536 and ds/dx = 65535
// the 8.8 step is 255/256: run starts are exact ((s + 16 r ds/dx) >> 8:
// 25, 4121, 8217), so pixel 32 is at row 32, where 32 steps of 255 from 25
// would give 8185, row 31.
TEST_F(PerspectiveGouraud, RunsRestartTheLevelExactly) {
    levels(40, 6554, 65535);
    const struct {
        int pixel, row;
    } want[] = {{0, 0}, {15, 15}, {16, 16}, {31, 31}, {32, 32}, {39, 39}};
    for (const auto& p : want) EXPECT_EQ(at(p.pixel, 0), p.row) << "pixel " << p.pixel;
    EXPECT_EQ(at(40, 0), BACKGROUND);
    // s = 2.0, ds/dx = 0.3: the third run starts at (131072 + 32 x 19660) >> 8
    // = 2969, row 11.
    clear();
    levels(40, FIX(2), 19660);
    EXPECT_EQ(at(32, 0), 11);
    EXPECT_EQ(qz_span_span_count, 2);
    EXPECT_EQ(qz_span_pixel_count, 80);
}

// Runs of 8 after qz_set_perspective_step(3): from s = 2560/65536 with
// ds/dx = 65535 pixel 15 is at 10 + 15 x 255 = 3835 (row 14) in a run of 16,
// and at ((2560 + 8 x 65535) >> 8) + 7 x 255 = 3842 (row 15) in the second
// run of 8.
TEST_F(PerspectiveGouraud, RunLengthFollowsThePerspectiveStep) {
    levels(20, 2560, 65535);
    EXPECT_EQ(at(15, 0), 14);
    qz_set_perspective_step(3);
    clear();
    levels(20, 2560, 65535);
    EXPECT_EQ(at(15, 0), 15);
}

// u falling by one texel a pixel from 40.5: every member, wrapping or not,
// shows column 40 - k at pixel k (the Gouraud loops fetch first, so each
// run's first pixel shows its exact start), in both run lengths.
TEST_F(PerspectiveGouraud, FallingCoordinatesStepBackwards) {
    fill_table([](int, int t) { return t; });
    KbxBlock* wide = texture(256, 1, [](int x, int) { return x; });
    for (int32_t step : {4, 3})
        for (int32_t mode : {0, QZ_RASTER_WRAP}) {
            SCOPED_TRACE("shift " + std::to_string(step) + " mode " + std::to_string(mode));
            qz_set_perspective_step(step);
            qz_span_set_texture(wide);
            clear();
            (mode ? qz_span_pgouraud_textured_wrap : qz_span_pgouraud_textured)(
                row(0), 0, FIX(31) + 0xFFFF, 1.0f, 40.5f, 0.0f, 1.0f, 8.5f, 0.0f, FIX(3), FIX(1) / 4);
            for (int k = 0; k < 32; k++) ASSERT_EQ(at(k, 0), 40 - k) << "pixel " << k;
        }
}

// A clipped span whose rounded start lies 3.5 pixels left of clip_left
// advances s, 1/z, u/z and v/z by 3 pixels' steps (steps of the uncut span
// of 15 pixels: u/z 15 over 15 pixels, one texel each).
TEST_F(PerspectiveGouraud, ClippedSpanAdvancesWholePixels) {
    fill_table([](int r, int t) { return (r * 16 + t) & 255; });
    qz_span_set_texture(texture(32, 1, [](int x, int) { return x; }));
    qz_set_clip_rect(10, 0, 60, 7);
    const int32_t xl = FIX(10) - FIX(7) / 2 - 64000;
    qz_span_pgouraud_textured_clipped(row(0), xl, FIX(20), 1.0f, 0.0f, 0.0f, 1.0f, 15.0f, 0.0f, FIX(2), FIX(1));
    EXPECT_EQ(at(9, 0), BACKGROUND);
    EXPECT_EQ(at(10, 0), 5 * 16 + 3);
    EXPECT_EQ(at(11, 0), 6 * 16 + 4);
    EXPECT_EQ(at(20, 0), (15 * 16 + 13) & 255);
    EXPECT_EQ(at(21, 0), BACKGROUND);
}

// The right triangle with shades 2.0, 6.0, 10.0 at (0, 0), (8, 0), (0, 8):
// rows as in the flat-shaded perspective member (column k > 0 shows texel
// k - 1), each pixel at row 2 + y + k / 2.
TEST_F(PerspectiveGouraud, RightTriangleShades) {
    fill_table([](int r, int t) { return (r * 16 + t) & 255; });
    KbxBlock* t = texture(16, 16, numbered);
    for (bool clipped : {false, true}) {
        SCOPED_TRACE(clipped ? "clipped" : "plain");
        clear();
        QzPolygon p = right_triangle(FIX(2), FIX(6), FIX(10));
        (clipped ? qz_raster_pgouraud_textured_clipped : qz_raster_pgouraud_textured)(&p, t, table.data());
        for (int y = 0; y < h(); y++)
            for (int x = 0; x < w(); x++) {
                int want = BACKGROUND;
                if (y < 8 && x <= 8 - y) want = table[(2 + y + x / 2) * 256 + numbered(x > 0 ? x - 1 : 0, y)];
                ASSERT_EQ(at(x, y), want) << x << ", " << y;
            }
    }
}

// In front-to-back mode T_PXGOURAUD_TEXTURED draws texel 0 like any other.
TEST_F(PerspectiveGouraud, FrontToBackDrawsTexelZero) {
    fill_table([](int, int t) { return t + 100; });
    KbxBlock* t = texture(16, 16, [](int, int) { return 0; });
    fresh_coverage();
    qz_front_to_back = 1;
    qz_span.mode = QZ_RASTER_TRANSPARENT;
    QzPolygon p = right_triangle(FIX(2), FIX(6), FIX(10));
    qz_raster_pgouraud_textured(&p, t, table.data());
    qz_front_to_back = 0;
    for (int x = 0; x <= 8; x++) EXPECT_EQ(at(x, 0), 100) << x;
    EXPECT_EQ(qz_span_coverage.covered[0], 9);
}

// u/z and v/z take the exact 16.16 coordinates, in the unshaded and the lit
// walks alike: u = 2^24 + 1 times the texel scale 2^-16 (1 + 2^-23) times
// 1/z = 0.5 is 128 + 1.5 x 2^-16 + a little, stored as 128 + 2^-15;
// converting u to a float first (2^24) would give 128 + 2^-16.
TEST_F(PerspectiveGouraud, PerspectiveValuesUseTheExactCoordinates) {
    QzPolygonVertex v{};
    v.u = (1 << 24) + 1;
    v.v = FIX(3);
    v.ooz = 0.5f;
    const QzPerspective p = qz_perspective_of(&v);
    EXPECT_EQ(p.ooz, 0.5f);
    EXPECT_EQ(p.uoz, 128.0f + 0x1p-15f);
    EXPECT_EQ(p.voz, 1.5f + 0x1p-22f);
    // Negative coordinates and a 1/z whose product falls below the normal
    // float range round once too.
    v.u = -((1 << 24) + 1);
    EXPECT_EQ(qz_perspective_of(&v).uoz, -(128.0f + 0x1p-15f));
    v.u = 3;
    v.ooz = 0x1p-126f;
    EXPECT_EQ(qz_perspective_of(&v).uoz, 0x1p-142f * 3.0f);
}

// The runs' packed walk, four pixels a turn from four pixels up, against
// the same accumulators walked two a turn (the affine triangles' form): a
// 256 x 4 texture with zero texels, every run length to 40, steps both
// ways across the texture's edges, each pixel kind, both step orders,
// plain and transparent. Both must write the same bytes and none past the
// run.
struct PackedRuns : Lit {
    template <bool Transparent, bool StepFirst, class Pixel>
    void compare(const char* kind, Pixel px) {
        KbxBlock* tex =
            texture(256, 4, [](int x, int y) { return (x * 7 + y * 3) % 11 == 0 ? 0 : (x + 40 * y) & 255; });
        const QzSpanTexture tx{kbx_block_pixels(tex), 256, 4 * 256 - 1, 4 * 256};
        const int32_t us[] = {0x8000, FIX(254) + 0xF000, -FIX(3) + 0x1234};
        const int32_t vs[] = {0x4000, FIX(3) + 0xC000, FIX(200) + 0x100};
        const int32_t steps[] = {0, 0x3000, -0x5000, FIX(1) + 0x1111, -FIX(2) - 0x0F0F, FIX(70) + 0x7777};
        for (int32_t u : us)
            for (int32_t v : vs)
                for (int32_t du : steps)
                    for (int32_t dv : steps) {
                        const QzSpanSteps st = qz_span_steps_of(du, dv, 256);
                        const uint32_t ua = ((uint32_t)st.u_int_step << 24) | ((uint32_t)st.u_frac_step << 8);
                        const uint32_t va = ((uint32_t)st.v_int_step << 24) | ((uint32_t)st.v_frac_step << 8);
                        const qzlit::PackedWrap pw = qzlit::PackedWrap::of_steps(ua, va, tx.texels, tx.wrap_mask, 40);
                        ASSERT_TRUE(pw.fits);
                        for (int n = 1; n <= 40; n++) {
                            clear();
                            qzlit::packed_wrap_walk<Transparent, StepFirst, Pixel, false>(pw, row(0), n, u, v, px);
                            qzlit::packed_wrap_walk<Transparent, StepFirst, Pixel, true>(pw, row(1), n, u, v, px);
                            for (int x = 0; x < 48; x++)
                                ASSERT_EQ(at(x, 0), at(x, 1))
                                    << kind << (Transparent ? " transparent" : "") << (StepFirst ? " step first" : "")
                                    << " u " << u << " v " << v << " du " << du << " dv " << dv << " n " << n
                                    << " pixel " << x;
                        }
                    }
    }
    template <class Pixel>
    void compare_all(const char* kind, Pixel px) {
        compare<false, false>(kind, px);
        compare<false, true>(kind, px);
        compare<true, false>(kind, px);
        compare<true, true>(kind, px);
    }
};

TEST_F(PackedRuns, FourATurnMatchesTwoATurn) {
    make_target(64, 2);
    fill_table([](int r, int t) { return (r * 5 + t) & 255; });
    compare_all("copy", qzlit::CopyPixel{});
    compare_all("shade row", qzlit::RowPixel{shade_row(9)});
    compare_all("8.8 level", qzlit::Level88Pixel(table.data(), 0x0380, 0x00B7));
    compare_all("8.8 level falling", qzlit::Level88Pixel(table.data(), 0x0140, 0xFF31));
    compare_all("translucency", qzlit::BlendPixel{table.data()});
}

}  // namespace
