// The offset-table, perspective and source-transform rasterizers: table
// contents, span ends, texels per pixel, run structure against a
// double-precision perspective reference, and the method-table slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <string>

#include "affine_fixture.h"

using namespace affine_fixture;

namespace {

struct Textured : Target {
    // Texel (x, y) = x + 16 y: a pixel tells its texel.
    KbxBlock* grid(int tw, int th) {
        return texture(tw, th, [](int x, int y) { return (x + 16 * y) & 255; });
    }
    // Texel (x, 0) = x: 256 wide, one row.
    KbxBlock* ramp() {
        return texture(256, 1, [](int x, int) { return x; });
    }
};

// ---------------------------------------------------------------------------
// Offset table
// ---------------------------------------------------------------------------

TEST_F(Textured, OffsetTableEntries) {
    qz_fill_texel_offsets(32768, 0, 64, 8);
    const int32_t halves[] = {0, 0, 1, 1, 2, 2, 3, 3};
    for (int i = 0; i < 8; i++) EXPECT_EQ(qz_texel_offsets[i], halves[i]) << i;
    qz_fill_texel_offsets(0, FIX(1), 64, 4);
    for (int i = 0; i < 4; i++) EXPECT_EQ(qz_texel_offsets[i], 64 * i) << i;
    // Both axes, a negative u step: entry i = (i dv >> 16) x stride + (i du >> 16).
    qz_fill_texel_offsets(-49152, 98304, 10, 5);
    for (int i = 0; i < 5; i++) EXPECT_EQ(qz_texel_offsets[i], ((i * 98304) >> 16) * 10 + ((i * -49152) >> 16)) << i;
    // Entries a span asks for beyond the fill are computed on demand.
    EXPECT_EQ(qz_texel_offsets_ready(9), 9);
    EXPECT_EQ(qz_texel_offsets[8], ((8 * 98304) >> 16) * 10 + ((8 * -49152) >> 16));
    EXPECT_EQ(qz_texel_offsets_ready(QZ_TEXEL_OFFSET_ENTRIES + 5), QZ_TEXEL_OFFSET_ENTRIES);
}

TEST_F(Textured, OffsetTriangleFillsTheWidestRowPlusTwo) {
    make_target(64, 24);
    KbxBlock* t = grid(64, 16);
    // T = (0,0), M = (40,10), L = (0,20): the widest row is at y = 10, 40
    // pixels from the long edge; u runs 0 .. 40 texels across it.
    QzPolygon p = polygon({0, 0, 0, 0}, {40, 10, FIX(40), 0}, {0, 20, 0, 0});
    qz_span.mode = 0;
    qz_raster_ltextured(&p, t);
    for (int i = 0; i <= 41; i++) EXPECT_EQ(qz_texel_offsets[i], i) << i;  // du/dx = 1.0, dv/dx = 0
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 64; x++)
            if (at(x, y) != BACKGROUND) {
                EXPECT_EQ(at(x, y), x) << x << "," << y;
            }
    EXPECT_EQ(at(40, 10), 40);
}

TEST_F(Textured, OffsetSpanEndsAndTexels) {
    KbxBlock* t = grid(16, 8);
    qz_span_set_texture(t);
    qz_span.mode = 0;
    qz_fill_texel_offsets(FIX(1), 0, 16, 20);
    // +0xFFFE starts on column 10, +0xFFFF on 11.
    qz_span_ltextured(row(0), FIX(10) + 0xFFFE, FIX(12), 0, 0);
    EXPECT_EQ(at(9, 0), BACKGROUND);
    EXPECT_EQ(at(10, 0), 0);
    EXPECT_EQ(at(12, 0), 2);
    qz_span_ltextured(row(1), FIX(10) + 0xFFFF, FIX(12), 0, 0);
    EXPECT_EQ(at(10, 1), BACKGROUND);
    EXPECT_EQ(at(11, 1), 0);
    // u = 3.9 texels starts at column 3 of the texture, v = 2.5 at row 2.
    qz_span_ltextured(row(2), FIX(0), FIX(3), 255590, 163840);
    for (int x = 0; x < 4; x++) EXPECT_EQ(at(x, 2), 3 + x + 32) << x;
    // An odd start takes entries 0, 1, 2 ... like an even one.
    qz_span_ltextured(row(3), FIX(5), FIX(17), 0, 0);
    for (int x = 5; x <= 17; x++) EXPECT_EQ(at(x, 3), x - 5) << x;
    EXPECT_EQ(at(18, 3), BACKGROUND);
    EXPECT_EQ(qz_span_span_count, 4);
    EXPECT_EQ(qz_span_pixel_count, 3 + 2 + 4 + 13);
}

TEST_F(Textured, OffsetTransparentAndClippedSpans) {
    KbxBlock* t = texture(8, 1, [](int x, int) { return x % 2 ? x : 0; });
    qz_span_set_texture(t);
    qz_fill_texel_offsets(FIX(1), 0, 8, 8);
    qz_span.mode = QZ_RASTER_TRANSPARENT;
    qz_span_ltextured(row(0), FIX(0), FIX(7), 0, 0);
    for (int x = 0; x < 8; x++) EXPECT_EQ(at(x, 0), x % 2 ? x : BACKGROUND) << x;
    // Clipped at column 4 from xl = 1.5 (s = xl + 1): (4 - 1.5) -> 2 whole
    // pixels advance u by 2 steps, and the table starts again at entry 0.
    qz_span.mode = 0;
    KbxBlock* g = grid(16, 4);
    qz_span_set_texture(g);
    qz_fill_texel_offsets(FIX(2), 0, 16, 10);
    qz_set_clip_rect(4, 0, 31, 23);
    qz_span_ltextured_clipped(row(1), FIX(1) + 32768, FIX(7), FIX(1), 0, FIX(2), 0);
    EXPECT_EQ(at(3, 1), BACKGROUND);
    const uint8_t want[] = {5, 7, 9, 11};  // start u = 1 + 2 x 2, then entries 0, 2, 4, 6
    for (int x = 4; x <= 7; x++) EXPECT_EQ(at(x, 1), want[x - 4]) << x;
}

TEST_F(Textured, OffsetLoopsNeverReadOutsideTheTexture) {
    KbxBlock* t = grid(8, 2);
    qz_span_set_texture(t);
    qz_span.mode = 0;
    qz_fill_texel_offsets(FIX(3), FIX(1), 8, 20);
    // Far past the last texel: every pixel takes the nearest texel inside.
    qz_span_ltextured(row(0), FIX(0), FIX(19), FIX(6), FIX(1));
    EXPECT_EQ(at(0, 0), 6 + 16);
    for (int x = 1; x < 20; x++) EXPECT_EQ(at(x, 0), 7 + 16) << x;
    // Before the first texel likewise.
    qz_fill_texel_offsets(-FIX(1), 0, 8, 20);
    qz_span_ltextured(row(1), FIX(0), FIX(5), FIX(2), 0);
    const uint8_t want[] = {2, 1, 0, 0, 0, 0};
    for (int x = 0; x < 6; x++) EXPECT_EQ(at(x, 1), want[x]) << x;
}

TEST_F(Textured, OffsetCoveredSpanRestartsTheTableInEachRange) {
    KbxBlock* g = grid(16, 1);
    qz_span_set_texture(g);
    qz_span.mode = 0;
    qz_fill_texel_offsets(FIX(1), 0, 16, 32);
    qz_current_viewport.width = 32.0f;
    qz_clear_coverage();
    qz_add_coverage_range(0, 0, 5, 0);
    qz_add_coverage_range(1, 9, 31, 0);
    qz_span_ltextured_covered(row(0), FIX(2), FIX(12), 0, 0, FIX(1), 0, 0);
    // Range 9 .. 31 is drawn clipped from s = xl + 1: (9 x 65536 - s) >> 16
    // = 6 steps at column 9, then entries 0, 1, 2 ...
    const int want[] = {BACKGROUND, BACKGROUND, 0, 1, 2, 3, BACKGROUND, BACKGROUND, BACKGROUND, 6, 7, 8, 9};
    for (int x = 0; x <= 12; x++) EXPECT_EQ(at(x, 0), want[x]) << x;
    EXPECT_EQ(qz_span_coverage.covered[0], 8);
}

// ---------------------------------------------------------------------------
// Perspective
// ---------------------------------------------------------------------------

struct Perspective : Textured {
    void TearDown() override {
        qz_set_perspective_step(4);
        Textured::TearDown();
    }
    // The exact texel column at pixel p of an n-pixel span whose 1/z and
    // u/z run linearly from l to r (u/z in texels).
    static double exact_u(double l_ooz, double l_uoz, double r_ooz, double r_uoz, int n, int p) {
        const double t = (double)p / n;
        return (l_uoz + (r_uoz - l_uoz) * t) / (l_ooz + (r_ooz - l_ooz) * t);
    }
};

TEST_F(Perspective, VertexValuesUseTheTexelScale) {
    EXPECT_EQ(std::bit_cast<uint32_t>(qz_perspective_texel_scale()), 0x37800001u);
    QzPolygonVertex v{};
    v.u = FIX(100);
    v.v = FIX(3);
    v.ooz = 0.5f;
    const QzPerspective p = qz_perspective_of(&v);
    EXPECT_EQ(p.ooz, 0.5f);
    EXPECT_EQ(p.uoz, (float)FIX(100) * qz_perspective_texel_scale() * 0.5f);
    EXPECT_NEAR(p.uoz, 50.0, 1e-4);
    EXPECT_NEAR(p.voz, 1.5, 1e-5);
}

// The cheap road of the scaled product gives the 128-bit form's float bit
// for bit: hand-picked operands (ties, products above 2^63 and 2^64, the
// largest coordinates, results at and below FLT_MIN, overflow, zero,
// subnormal and non-finite 1/z), then random ones over every 1/z exponent
// and over the usual view range, whole 16.16 texels and raw integers.
TEST_F(Perspective, ScaledProductMatchesTheWideForm) {
    auto bits = [](float x) { return std::bit_cast<uint32_t>(x); };
    auto check = [&](int32_t u, float ooz) {
        ASSERT_EQ(bits(qz_perspective_scaled(u, ooz)), bits(qz_perspective_scaled_wide(u, ooz)))
            << "u " << u << " 1/z bits " << std::hex << bits(ooz);
    };
    // u = 3 texels at 1/z = 1 is 3 + 1.5 units in the last place: the tie
    // goes to the even mantissa, up.
    EXPECT_EQ(qz_perspective_scaled(FIX(3), 1.0f), 3.0f + 0x1p-21f);
    EXPECT_EQ(qz_perspective_scaled(-FIX(3), 1.0f), -(3.0f + 0x1p-21f));
    // 335675953 x 0x800001 x 11949049 is 75 bits: its top 24 end in an even
    // bit and the 51 below are one half plus 1193 units of 2^0. The excess
    // lies in the 12 bits the cut to 63 bits drops: without the sticky bit
    // the cut product would tie and round down to the even mantissa.
    const float near_tie = std::bit_cast<float>((127u << 23) | (11949049u & 0x7FFFFFu));
    check(335675953, near_tie);
    check(-335675953, -near_tie);
    // (2^24 - 2) k 2^-134 is FLT_MIN less 2^-172: it rounds up to FLT_MIN at
    // 24 bits and at the subnormal grain alike. (2^24 - 3) k 2^-134 lies a
    // unit of 2^-150 lower and stays below FLT_MIN.
    EXPECT_EQ(qz_perspective_scaled((1 << 24) - 2, 0x1p-134f), FLT_MIN);
    check((1 << 24) - 2, 0x1p-134f);
    check((1 << 24) - 3, 0x1p-134f);
    EXPECT_LT(qz_perspective_scaled((1 << 24) - 3, 0x1p-134f), FLT_MIN);
    EXPECT_EQ(qz_perspective_scaled(INT32_MAX, FLT_MAX), FLT_MAX);
    EXPECT_EQ(qz_perspective_scaled(INT32_MIN, -FLT_MAX), FLT_MAX);
    const int32_t us[] = {0,          1,         -1,         3,          FIX(3),     -FIX(3),    FIX(1) + 1,
                          (1 << 24) + 1, INT32_MAX, INT32_MIN, INT32_MIN + 1, 0x7FFF0000, 0x55555555, -0x2AAAAAAB};
    const float oozs[] = {1.0f,          0.5f,         1.5f,        0.75f,          FLT_MIN,        FLT_MIN * 3.0f,
                          0x1p-100f,     0x1p-110f,    0x1p-111f,   0x1.fffffep-1f, FLT_MAX,        0x1p100f,
                          -1.0f,         0.0f,         -0.0f,       0x1p-149f,      0x1.8p-140f,    INFINITY,
                          -INFINITY,     NAN,          1e-4f,       0x1.000002p0f,  0x1p-96f,       0x1.7ffffep-93f};
    for (int32_t u : us)
        for (float ooz : oozs) check(u, ooz);
    std::mt19937_64 random(12345);
    for (int i = 0; i < 400000; i++) {
        const uint64_t r = random();
        int32_t u = (int32_t)(uint32_t)r;
        if (i & 1) u = (int32_t)((uint32_t)((int32_t)(r >> 40) % 4096) << 16);  // whole texels
        if (i & 2) u >>= (r >> 32) & 31;                                        // small ones too
        float ooz = std::bit_cast<float>((uint32_t)(r >> 20));                 // any float
        if (i & 4) ooz = std::ldexp(1.0f + (float)((r >> 8) & 0xFFFFFF) * 0x1p-24f, -(int)((r >> 34) & 15));
        check(u, ooz);
    }
}

// A 40-pixel span is drawn as runs of 16, 16 and 8: the run starts (0, 16,
// 32) and the last pixel show the exact perspective texel, and inside a run
// the texels follow the straight line between its two ends.
TEST_F(Perspective, RunsAreExactAtTheirEnds) {
    make_target(64, 4);
    qz_span_set_texture(ramp());
    qz_span.mode = 0;
    const float lo = 1.0f, lu = 0.0f, ro = 0.125f, ru = 25.0f;  // u from 0 to 200 texels
    qz_span_ptextured(row(0), FIX(0), FIX(39), lo, lu, 0, ro, ru, 0);
    EXPECT_EQ(qz_span_pixel_count, 40);
    EXPECT_EQ(qz_span_span_count, 1);
    for (int p : {0, 16, 32}) EXPECT_NEAR(at(p, 0), std::floor(exact_u(lo, lu, ro, ru, 40, p)), 1.0) << p;
    for (int run = 0; run < 3; run++) {
        const int p0 = run * 16, m = run < 2 ? 16 : 8;
        const double u0 = exact_u(lo, lu, ro, ru, 40, p0), u1 = exact_u(lo, lu, ro, ru, 40, p0 + m);
        for (int i = 0; i < m; i++) EXPECT_NEAR(at(p0 + i, 0), std::floor(u0 + (u1 - u0) * i / m), 1.0) << p0 + i;
    }
    EXPECT_EQ(at(40, 0), BACKGROUND);
    // Affine interpolation over the whole span would show 80 at pixel 16.
    EXPECT_LT(at(16, 0), 20);
}

// Spans of one to ten runs, whole and partial, at many depths: every
// pixel shows the texel column and row of its run's exact start and steps,
// worked out here run by run in the engine's float operations (1/n from the
// division, each run's start carried on from the last run's end, both ends
// 65536 / (1/z) times u/z and v/z, a whole run's change shifted down, a
// partial one's times 1/m, each rounded to nearest).
TEST_F(Perspective, EveryRunStartsAndStepsFromItsOwnExactEnds) {
    make_target(160, 2);
    KbxBlock* columns = texture(256, 256, [](int x, int) { return x; });
    KbxBlock* rows = texture(256, 256, [](int, int y) { return y; });
    struct Ends {
        float o, u, v;
    };
    struct Case {
        int n;
        Ends l, r;
    };
    std::vector<Case> cases = {
        {32, {1.0f, 10.0f, 5.0f}, {0.5f, 100.0f, 60.0f}},    {33, {0.5f, 120.0f, 100.0f}, {1.0f, 3.0f, 7.0f}},
        {48, {0.8f, 8.0f, 190.0f}, {0.2f, 45.0f, 2.0f}},     {64, {1.0f, 2.5f, 2.5f}, {0.25f, 60.0f, 30.0f}},
        {79, {0.3f, 70.0f, 10.0f}, {0.9f, 10.0f, 200.0f}},   {97, {0.6f, 150.0f, 60.0f}, {0.6f, 10.0f, 60.0f}},
        {128, {1.0f, 250.0f, 4.0f}, {0.125f, 0.5f, 31.0f}},  {127, {0.05f, 12.0f, 0.5f}, {0.07f, 1.0f, 17.0f}},
    };
    // And spans of any length and slope, their texels kept inside.
    std::mt19937 random(2024);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    while (cases.size() < 300) {
        const float lo = uniform(0.05f, 2.0f), ro = uniform(0.05f, 2.0f);
        cases.push_back({(int)(random() % 150) + 1,
                         {lo, uniform(1.0f, 254.0f) * lo, uniform(1.0f, 254.0f) * lo},
                         {ro, uniform(1.0f, 254.0f) * ro, uniform(1.0f, 254.0f) * ro}});
    }
    for (const Case& c : cases) {
        std::vector<int> want_u(c.n), want_v(c.n);
        const float p1 = 1.0f / (float)c.n;
        const Ends d{(c.r.o - c.l.o) * p1, (c.r.u - c.l.u) * p1, (c.r.v - c.l.v) * p1};
        Ends cur = c.l;
        for (int at0 = 0; at0 < c.n; at0 += 16) {
            const int m = std::min(16, c.n - at0);
            const Ends end{cur.o + d.o * (float)m, cur.u + d.u * (float)m, cur.v + d.v * (float)m};
            const float q0 = 65536.0f / cur.o, q1 = 65536.0f / end.o;
            const float u0 = cur.u * q0, v0 = cur.v * q0, u1 = end.u * q1, v1 = end.v * q1;
            const float k = m == 16 ? 1.0f : 1.0f / (float)m;
            const int32_t u = (int32_t)std::nearbyint(u0), v = (int32_t)std::nearbyint(v0);
            int32_t du = (int32_t)std::nearbyint((u1 - u0) * k), dv = (int32_t)std::nearbyint((v1 - v0) * k);
            if (m == 16) du >>= 4, dv >>= 4;
            for (int i = 0; i < m; i++) {
                want_u[at0 + i] = (u + i * du) >> 16;
                want_v[at0 + i] = (v + i * dv) >> 16;
            }
            cur = end;
        }
        for (KbxBlock* t : {columns, rows}) {
            clear();
            qz_span_set_texture(t);
            qz_span_ptextured(row(0), FIX(3), FIX(3 + c.n - 1), c.l.o, c.l.u, c.l.v, c.r.o, c.r.u, c.r.v);
            const std::vector<int>& want = t == columns ? want_u : want_v;
            for (int x = 0; x < c.n; x++) ASSERT_EQ(at(3 + x, 0), want[x]) << c.n << " px, pixel " << x;
            EXPECT_EQ(at(3 + c.n, 0), BACKGROUND);
        }
    }
}

TEST_F(Perspective, RunLengthFollowsThePerspectiveStep) {
    make_target(64, 4);
    qz_span_set_texture(ramp());
    qz_span.mode = 0;
    const float lo = 1.0f, ro = 0.1f, ru = 25.0f;  // u from 0 to 250 texels over 16 pixels
    const double exact8 = exact_u(lo, 0, ro, ru, 16, 8);
    qz_span_ptextured(row(0), FIX(0), FIX(15), lo, 0, 0, ro, ru, 0);
    // One 16-pixel run: pixel 8 lies on the line from 0 to 250.
    EXPECT_NEAR(at(8, 0), 125, 1.0);
    qz_set_perspective_step(3);
    EXPECT_EQ(qz_perspective_run_shift(), 3);
    qz_span_ptextured(row(1), FIX(0), FIX(15), lo, 0, 0, ro, ru, 0);
    EXPECT_NEAR(at(8, 1), exact8, 1.0);
    // A shift set out of range is held to 0 .. 30.
    qz_perspective_shift = 40;
    EXPECT_EQ(qz_perspective_run_shift(), 30);
    qz_perspective_shift = -2;
    EXPECT_EQ(qz_perspective_run_shift(), 0);
    qz_span_ptextured(row(2), FIX(0), FIX(15), lo, 0, 0, ro, ru, 0);
    for (int p = 0; p < 16; p++) EXPECT_NEAR(at(p, 2), exact_u(lo, 0, ro, ru, 16, p), 1.0) << p;
}

TEST_F(Perspective, OnePixelSpanAndTheTwoLoopKinds) {
    qz_span_set_texture(ramp());
    // One short run whose step is nearest(U - U0): the stepped loop shows
    // the left end, the wrapping loop one step on, the right end.
    qz_span_ptextured(row(0), FIX(3), FIX(3), 0.5f, 2.5f, 0, 0.5f, 4.5f, 0);
    EXPECT_EQ(at(3, 0), 5);
    qz_span_ptextured_wrap(row(1), FIX(3), FIX(3), 0.5f, 2.5f, 0, 0.5f, 4.5f, 0);
    EXPECT_EQ(at(3, 1), 9);
    EXPECT_EQ(at(4, 1), BACKGROUND);
}

// The step pairs qz_span_steps_of makes are the exact ones on every stride
// up to 65535, whatever the steps (so the spans take them unchecked there);
// one texel wider, the largest steps wrap the 32-bit sums.
TEST(StepPairs, AreExactUpToAStrideOf65535) {
    const int32_t steps[] = {INT32_MIN, INT32_MIN + 1, -FIX(1), -1, 0, 1, FIX(1) + 7, INT32_MAX};
    for (int32_t stride : {1, 256, 32767, 32768, 65535}) {
        EXPECT_TRUE(qz_step_pairs_exact(stride));
        for (int32_t du : steps)
            for (int32_t dv : steps)
                ASSERT_TRUE(qz_step_pair_accumulates(qz_span_steps_of(du, dv, stride), stride))
                    << stride << " " << du << " " << dv;
    }
    for (int32_t stride : {0, -1, 65536}) EXPECT_FALSE(qz_step_pairs_exact(stride));
    EXPECT_FALSE(qz_step_pair_accumulates(qz_span_steps_of(INT32_MAX, INT32_MAX, 65536), 65536));
    EXPECT_FALSE(qz_step_pair_accumulates(qz_span_steps_of(INT32_MIN, INT32_MIN, 65536), 65536));
}

// Stepped runs on a texture up to 65535 texels wide (every block) take the
// step pair as exact; on a wider one, which only the span state itself can
// name, the pair is proved run by run. Over the same texels both draw the
// same.
TEST_F(Perspective, SpansOnTexturesWiderThanABlockDrawTheSameTexels) {
    make_target(64, 4);
    qz_span.mode = 0;
    std::vector<std::vector<uint8_t>> pictures;
    for (int32_t width : {32768, 70000}) {
        std::vector<uint8_t> texels((size_t)width * 4);
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 300; x++) texels[(size_t)y * width + x] = (uint8_t)((x * 3 + y * 7 + 1) & 255);
        clear();
        qz_span.texels = texels.data();
        qz_span.stride = width;
        qz_span.wrap_mask = 4 * 256 - 1;
        qz_span.texel_count = width * 4;
        // 40 pixels in runs of 16, 16 and 8 over u 0 .. 200 and v 0 .. 3
        // texels; the second row runs past the last texture row, where
        // the fetches are clamped.
        qz_span_ptextured(row(0), FIX(0), FIX(39), 1.0f, 0, 0, 0.25f, 50.0f, 0.75f);
        qz_span_ptextured(row(1), FIX(0), FIX(39), 1.0f, 0, 3.0f, 0.25f, 50.0f, 1.0f);
        pictures.emplace_back(row(0), row(0) + 64 * 2);
        qz_span_set_texture(nullptr);
    }
    EXPECT_EQ(pictures[0], pictures[1]);
    EXPECT_NE(at(20, 0), BACKGROUND);
}

// Stepped spans drawn on a texture of 256-texel rows and on one of
// 512-texel rows holding the same texel at every offset (its row r holds
// the narrow texture's offsets 256 r to 256 r + 511), TH rows each, one
// span a target row; `what` names a failure.
struct OffsetRows : Perspective {
    static constexpr int TH = 8;
    struct Case {
        int32_t xl, xr;
        float lo, lu, lv, ro, ru, rv;
    };
    void expect_alike(const std::vector<Case>& cases, const std::string& what) {
        auto of_offset = [](int o) { return o >= 256 * TH || o % 13 == 0 ? 0 : 1 + (o * 7) % 251; };
        KbxBlock* narrow = texture(256, TH, [&](int x, int y) { return of_offset(y * 256 + x); });
        KbxBlock* wide = texture(512, TH, [&](int x, int y) { return of_offset(y * 256 + x); });
        for (bool transparent : {false, true}) {
            std::vector<uint8_t> pictures[2];
            for (int i = 0; i < 2; i++) {
                clear();
                qz_span_set_texture(i == 0 ? narrow : wide);
                for (size_t y = 0; y < cases.size(); y++) {
                    const Case& c = cases[y];
                    (transparent ? qz_span_ptextured_transparent : qz_span_ptextured)(row((int)y), c.xl, c.xr, c.lo,
                                                                                      c.lu, c.lv, c.ro, c.ru, c.rv);
                }
                pictures[i].assign(row(0), row(0) + w() * cases.size());
            }
            EXPECT_EQ(pictures[0], pictures[1]) << what << (transparent ? ", transparent" : ", opaque");
            EXPECT_LT(std::count(pictures[0].begin(), pictures[0].end(), BACKGROUND), (long)pictures[0].size())
                << what;
        }
    }
};

// Stepped runs on a texture of 256-texel rows take the packed walk while a
// run stays on one row's columns. They show what the same runs show on the
// 512-texel rows, which never take it: runs inside a row, across a row's
// end, backwards, one pixel, and eight-pixel runs ending on every column
// from 252 to 267.
TEST_F(OffsetRows, RunsOn256TexelRowsShowTheTexelsOfTheirOffsets) {
    constexpr int ROWS = 20;
    make_target(64, ROWS);
    std::vector<Case> cases = {
        {FIX(0), FIX(39), 1.0f, 10.0f, 1.0f, 0.5f, 100.0f, 3.0f},   // u 10 to 200, v 1 to 6
        {FIX(0), FIX(39), 1.0f, 200.0f, 2.0f, 0.5f, 150.0f, 1.5f},  // u 200 to 300
        {FIX(0), FIX(39), 0.5f, 125.0f, 2.0f, 1.0f, 100.0f, 4.0f},  // u 250 down to 100
        {FIX(5), FIX(5), 0.5f, 127.75f, 1.0f, 0.5f, 127.9f, 1.0f},  // one pixel at column 255
    };
    // One texel a pixel at one depth, the last pixel on column 252 + k.
    for (int k = 0; cases.size() < ROWS; k++)
        cases.push_back({FIX(2), FIX(9), 1.0f, 245.5f + k, 3.0f, 1.0f, 253.5f + k, 3.0f});
    expect_alike(cases, "runs");
}

// Stepped runs whose exact ends keep a few steps' rounding away from the
// ends of a 256-texel row and of the texture's rows are drawn unchecked.
// Runs ending close to those edges (either side of column 256, just short
// of the last row's end), from either end of the span, at lengths of one
// to a hundred pixels and three run lengths, show what they show on the
// 512-texel rows. Past column 255 both textures show the next row's texel;
// no run reaches past the last row.
TEST_F(OffsetRows, RunsEndingNearTheEdgesOf256TexelRowsShowTheTexelsOfTheirOffsets) {
    constexpr int ROWS = 60;
    make_target(112, ROWS);
    std::mt19937 rng(5);
    auto pick = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    for (int step : {4, 2, 5}) {
        qz_set_perspective_step(step);
        std::vector<Case> cases;
        for (int y = 0; y < ROWS; y++) {
            const int n = 1 + (int)(rng() % 100);
            float u0, v0, u1, v1;  // texels at the span's ends
            if (y % 3 == 0) {  // one end either side of column 256
                const float near = y % 2 ? 0.003f : 0.0006f;  // 0.0006 texels: 40 steps of 1/65536
                u0 = 256.0f + pick(-near, near), u1 = pick(0.01f, 255.0f);
                v0 = pick(0.01f, 6.99f), v1 = pick(0.01f, 6.99f);
            } else if (y % 3 == 1) {  // one end just short of the last row's end
                u0 = pick(0.01f, 254.0f), u1 = pick(0.01f, 254.0f);
                v0 = TH - pick(0.0005f, 0.003f), v1 = pick(0.01f, TH - 0.01f);
            } else {  // from column 0 of row 0
                u0 = v0 = 0.0f, u1 = pick(0.01f, 255.0f), v1 = pick(0.01f, 6.99f);
            }
            if (y % 3 != 2 && (rng() & 1)) std::swap(u0, u1), std::swap(v0, v1);
            const float lo = pick(0.25f, 2.0f), ro = pick(0.25f, 2.0f);
            cases.push_back({FIX(0), FIX(n - 1), lo, u0 * lo, v0 * lo, ro, u1 * ro, v1 * ro});
        }
        expect_alike(cases, "step " + std::to_string(step));
    }
}

TEST_F(Perspective, EqualDepthIsAffine) {
    make_target(64, 4);
    qz_span_set_texture(ramp());
    qz_span.mode = 0;
    // 1/z 0.5 at both ends, u from 0 to 100 texels over 40 pixels.
    qz_span_ptextured(row(0), FIX(0), FIX(39), 0.5f, 0, 0, 0.5f, 50.0f, 0);
    qz_span_textured(row(1), FIX(0), FIX(39), 0, 0, FIX(100) / 40, 0);
    for (int x = 0; x < 40; x++) EXPECT_NEAR(at(x, 0), at(x, 1), 1.0) << x;
}

TEST_F(Perspective, ClippedSpanAdvancesByWholePixelsWithTheUncutSteps) {
    qz_span_set_texture(ramp());
    qz_set_clip_rect(10, 0, 31, 23);
    // s = xl + 64000 = 7.5 pixels, uncut count 22 - 7 + 1 = 16, so u/z steps
    // 64 / 16 = 4 texels; k = (10 - 7.5) -> 2 pixels: column 10 shows 8.
    qz_span_ptextured_clipped(row(0), 491520 - 64000, FIX(22), 1.0f, 0, 0, 1.0f, 64.0f, 0);
    EXPECT_EQ(at(9, 0), BACKGROUND);
    for (int x = 10; x <= 22; x++) EXPECT_EQ(at(x, 0), 8 + 4 * (x - 10)) << x;
    EXPECT_EQ(at(23, 0), BACKGROUND);
    EXPECT_EQ(qz_span_pixel_count, 13);
    // Nothing right of the window, and no 1/z at or below zero.
    qz_span_ptextured_clipped(row(1), FIX(32), FIX(40), 1.0f, 0, 0, 1.0f, 8.0f, 0);
    qz_span_ptextured(row(2), FIX(12), FIX(20), 0.0f, 0, 0, 1.0f, 8.0f, 0);
    for (int x = 0; x < 32; x++) {
        EXPECT_EQ(at(x, 1), BACKGROUND);
        EXPECT_EQ(at(x, 2), BACKGROUND);
    }
    EXPECT_EQ(qz_span_span_count, 1);
}

// Each row's first pixel is a run start: it shows the exact perspective
// texel of the left edge at that row (the left edge's values follow the
// edge linearly in y).
TEST_F(Perspective, TriangleRowStartsMatchTheExactMapping) {
    make_target(64, 40);
    qz_span_set_texture(ramp());
    qz_span.mode = 0;
    // Left edge T (4,0) to L (4,36), 1/z from 1 to 0.1, u from 0 to 200.
    QzPolygon p = polygon({4, 0, 0, 0}, {60, 18, FIX(100), 0}, {4, 36, FIX(200), 0});
    p.v[0].ooz = 1.0f;
    p.v[1].ooz = 0.5f;
    p.v[2].ooz = 0.1f;
    qz_raster_ptextured(&p, textures.back());
    for (int y = 0; y < 36; y++) {
        const double t = y / 36.0;
        const double ooz = 1.0 + (0.1 - 1.0) * t, uoz = (200.0 * 0.1) * t;
        EXPECT_NEAR(at(4, y), uoz / ooz, 1.0) << y;
    }
    EXPECT_EQ(at(4, 36), BACKGROUND);
    // The clipped form starts lower rows where the window starts, the
    // edges advanced to it: same row starts.
    std::vector<uint8_t> plain(row(20), row(20) + 64);
    clear();
    qz_set_clip_rect(0, 20, 63, 39);
    qz_raster_ptextured_clipped(&p, textures.back());
    EXPECT_EQ(at(4, 19), BACKGROUND);
    for (int x = 0; x < 64; x++) EXPECT_NEAR(at(x, 20), plain[x], 1.0) << x;
}

TEST_F(Perspective, CoveredSpanDrawsWithTheUncutSteps) {
    qz_span_set_texture(ramp());
    qz_span.mode = QZ_RASTER_TRANSPARENT;  // ignored: covered spans draw opaque
    qz_current_viewport.width = 32.0f;
    qz_clear_coverage();
    qz_add_coverage_range(0, 0, 3, 0);
    qz_add_coverage_range(1, 8, 31, 0);
    // u from 0 to 64 texels over 16 pixels at 1/z 1: 4 per pixel.
    qz_span_ptextured_covered(row(0), FIX(0), FIX(15), 1.0f, 0, 0, 1.0f, 64.0f, 0, 0);
    for (int x = 0; x < 16; x++) {
        // Range 8 .. 31 is drawn clipped: (8 - 64000 / 65536) -> 7 steps.
        const int want = x <= 3 ? 4 * x : x >= 8 ? 4 * (x - 1) : BACKGROUND;
        EXPECT_EQ(at(x, 0), want) << x;
    }
    EXPECT_EQ(qz_span_coverage.covered[0], 12);
}

// ---------------------------------------------------------------------------
// Source transform
// ---------------------------------------------------------------------------

struct SourceTransform : Textured {
    uint8_t plus_one[256];
    void SetUp() override {
        Textured::SetUp();
        for (int i = 0; i < 256; i++) plus_one[i] = (uint8_t)(i + 1);
        for (int y = 0; y < h(); y++)
            for (int x = 0; x < w(); x++) row(y)[x] = (uint8_t)(x + y);
    }
};

TEST_F(SourceTransform, RowsSkipTheColumnUnderTheLeftEdge) {
    // T = (14,0), M = (10,0), L = (10,4): rows 10.0 .. 14.0, 10 .. 13, ...
    QzPolygon p = polygon({10, 0}, {14, 0}, {10, 4});
    qz_raster_source_transform(&p, plus_one);
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 20; x++) {
            const bool changed = y < 4 && x >= 11 && x <= 14 - y;
            EXPECT_EQ(row(y)[x], (uint8_t)(x + y + (changed ? 1 : 0))) << x << "," << y;
        }
    // Counted with the left column: 5 + 4 + 3 + 2; the row 10 .. 10 of a
    // degenerate row is neither drawn nor counted.
    EXPECT_EQ(qz_span_pixel_count, 14);
    EXPECT_EQ(qz_span_span_count, 4);
}

TEST_F(SourceTransform, ClippedRowsCountWhatTheyTransform) {
    QzPolygon p = polygon({10, 0}, {14, 0}, {10, 4});
    qz_raster_source_transform_clipped(&p, plus_one);
    for (int y = 0; y < 4; y++)
        for (int x = 11; x <= 14 - y; x++) EXPECT_EQ(row(y)[x], (uint8_t)(x + y + 1)) << x << "," << y;
    EXPECT_EQ(row(0)[10], 10);
    EXPECT_EQ(qz_span_pixel_count, 4 + 3 + 2 + 1);
    EXPECT_EQ(qz_span_span_count, 4);
    // Cut at the window's right column.
    qz_set_clip_rect(0, 0, 12, 23);
    QzPolygon q = polygon({10, 10}, {20, 10}, {10, 14});
    qz_raster_source_transform_clipped(&q, plus_one);
    EXPECT_EQ(row(10)[12], (uint8_t)(22 + 1));
    EXPECT_EQ(row(10)[13], 23);
}

TEST_F(SourceTransform, IdentityTableLeavesThePage) {
    uint8_t identity[256];
    for (int i = 0; i < 256; i++) identity[i] = (uint8_t)i;
    std::vector<uint8_t> before(row(0), row(0) + w() * h());
    QzPolygon p = polygon({2, 1}, {28, 6}, {9, 22});
    qz_raster_source_transform(&p, identity);
    qz_raster_source_transform_clipped(&p, identity);
    EXPECT_EQ(before, std::vector<uint8_t>(row(0), row(0) + w() * h()));
}

// ---------------------------------------------------------------------------
// Method-table slots
// ---------------------------------------------------------------------------

TEST(BaseMethods, FillTheirSlotsBothForms) {
    qz_fill_method_routines();
    std::vector<int32_t> methods = {T_WIREFRAME,          T_CFLAT,           T_FLAT,           T_CGOURAUD,
                                    T_GOURAUD,            T_LTEXTURED,       T_LXTEXTURED,     T_LCFLAT_TEXTURED,
                                    T_LXCFLAT_TEXTURED,   T_LFLAT_TEXTURED,  T_LXFLAT_TEXTURED, T_LCGOURAUD_TEXTURED,
                                    T_LXCGOURAUD_TEXTURED, T_LGOURAUD_TEXTURED, T_LXGOURAUD_TEXTURED,
                                    T_SOURCETRANSFORM};
    for (int32_t m = T_PTEXTURED; m <= T_PXWGOURAUD_TEXTURED; m++) methods.push_back(m);
    for (int32_t m : methods) {
        EXPECT_NE(qz_method_routines[m].unshaded[0], nullptr) << m;
        EXPECT_NE(qz_method_routines[m].unshaded[1], nullptr) << m;
    }
    EXPECT_EQ(qz_method_routines[T_PCGOURAUD].unshaded[0], nullptr);
    EXPECT_EQ(qz_method_routines[T_PGOURAUD].unshaded[0], nullptr);
}

}  // namespace
