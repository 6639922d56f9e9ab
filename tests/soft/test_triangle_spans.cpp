// The affine and offset-table triangle routines hold their texture, steps,
// column rule and counts for the whole triangle and take shortcuts (the
// packed wrap walk, the rule without cuts for triangles inside the
// target). Each must draw, count and leave in the span state exactly what
// its public span does when the procedure-pointer walk hands it the same
// rows one at a time: over random triangles inside and partly outside the
// target, on power-of-two, other and narrow textures, in every mode, on a
// narrow target and on a wide one with steep v gradients (many v wraps per
// span, some spans past the packed walk's reach).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "lit_fixture.h"

using namespace lit_fixture;

namespace {

using Triangle = void (*)(QzPolygon* p, const KbxBlock* texture, const uint8_t* table);

template <void (*R)(QzPolygon*, const KbxBlock*)>
void unshaded(QzPolygon* p, const KbxBlock* t, const uint8_t*) {
    R(p, t);
}

using Affine = void (*)(uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
using Gouraud = void (*)(uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);

const Affine flat_spans[4] = {qz_span_flat_textured, qz_span_flat_textured_wrap, qz_span_flat_textured_transparent,
                              qz_span_flat_textured_wrap_transparent};
const Affine translucent_spans[4] = {qz_span_translucent, qz_span_translucent_wrap, qz_span_translucent_transparent,
                                     qz_span_translucent_wrap_transparent};
const Gouraud gouraud_spans[4] = {qz_span_gouraud_textured, qz_span_gouraud_textured_wrap,
                                  qz_span_gouraud_textured_transparent, qz_span_gouraud_textured_wrap_transparent};

// The rows as the triangle routines' spans get them (the translucent
// affine walk takes 1535 off every right end before its span).
void textured_row(const QzWalkRow* r, void*) {
    qz_textured_span_of_mode(qz_span.mode)(r->row, r->xl, r->xr, r->value[0], r->value[1], r->gradient[0],
                                           r->gradient[1]);
}
void flat_row(const QzWalkRow* r, void*) {
    flat_spans[qz_span.mode & 3](r->row, r->xl, r->xr, r->value[0], r->value[1], r->gradient[0], r->gradient[1]);
}
void translucent_row(const QzWalkRow* r, void*) {
    translucent_spans[qz_span.mode & 3](r->row, r->xl, (int32_t)((uint32_t)r->xr - 1535u), r->value[0], r->value[1],
                                        r->gradient[0], r->gradient[1]);
}
void gouraud_row(const QzWalkRow* r, void*) {
    gouraud_spans[qz_span.mode & 3](r->row, r->xl, r->xr, r->value[0], r->value[1], r->value[2], r->gradient[0],
                                    r->gradient[1], r->gradient[2]);
}
void ltextured_row(const QzWalkRow* r, void*) { qz_span_ltextured(r->row, r->xl, r->xr, r->value[0], r->value[1]); }
void lflat_row(const QzWalkRow* r, void*) { qz_span_lflat_textured(r->row, r->xl, r->xr, r->value[0], r->value[1]); }
void ltranslucent_row(const QzWalkRow* r, void*) {
    qz_span_ltranslucent(r->row, r->xl, r->xr, r->value[0], r->value[1]);
}
void lgouraud_row(const QzWalkRow* r, void*) {
    qz_span_lgouraud_textured(r->row, r->xl, r->xr, r->value[0], r->value[1], r->value[2], r->gradient[2]);
}

struct Routine {
    const char* name;
    Triangle triangle;
    QzWalkRowProc row;
    int values;      // interpolated per row: u, v (and the shade)
    bool offsets;    // fills the offset table first
    bool wrap_modes;
};

const Routine routines[] = {
    {"textured", unshaded<qz_raster_textured>, textured_row, 2, false, true},
    {"flat", qz_raster_flat_textured, flat_row, 2, false, true},
    {"translucent", qz_raster_translucent, translucent_row, 2, false, true},
    {"gouraud", qz_raster_gouraud_textured, gouraud_row, 3, false, true},
    {"ltextured", unshaded<qz_raster_ltextured>, ltextured_row, 2, true, false},
    {"lflat", qz_raster_lflat_textured, lflat_row, 2, true, false},
    {"ltranslucent", qz_raster_ltranslucent, ltranslucent_row, 2, true, false},
    {"lgouraud", qz_raster_lgouraud_textured, lgouraud_row, 3, true, false},
};

// The span state fields a caller can read back.
std::vector<int64_t> observable(const QzSpanState& s) {
    return {s.pixels_left, s.stride,        (int64_t)s.wrap_mask, s.v_frac_step,       s.shade_step,
            s.shade_start, s.u_frac_step,   s.v_int_step,         s.u_int_step,        s.shade_int_step,
            s.shade_start_level, s.step_carry, s.step_no_carry,   s.texel_count,       s.u_step_int,
            s.v_step_int,  qz_span_pixel_count, qz_span_span_count};
}

struct TriangleSpans : Lit {
    std::mt19937 rng{20261227};

    // In 64 bits: a range of more than 2^31 would overflow an int.
    int32_t between(int32_t lo, int32_t hi) {
        return (int32_t)((int64_t)lo + (int64_t)(rng() % (uint64_t)((int64_t)hi - lo + 1)));
    }

    // Every other triangle has one whole-texel u at all three vertices: a
    // u fraction of 0 shows any carry that reaches it.
    QzPolygon random_triangle(int margin, int32_t v_range, bool whole_u) {
        QzPolygon p{};
        const int32_t u = FIX(between(-300, 600));
        for (QzPolygonVertex& v : p.v) {
            v.x = between(-margin, w() - 1 + margin);
            v.y = between(-margin, h() - 1 + margin);
            v.u = whole_u ? u : between(FIX(-300), FIX(600));
            v.v = between(-v_range, v_range);
            v.ooz = 1.0f;
            v.shade = between(FIX(2), FIX(200));
        }
        return p;
    }

    // The page, the observable span state and the counts after drawing.
    struct Result {
        std::vector<uint8_t> pixels;
        std::vector<int64_t> state;
    };
    void fresh_state(int mode) {
        memset(&qz_span, 0x5A, sizeof qz_span);
        qz_span.mode = mode;
        qz_span_pixel_count = 7;
        qz_span_span_count = 3;
        clear();
    }
    Result result() {
        return {std::vector<uint8_t>(kbx_block_pixels(page), kbx_block_pixels(page) + w() * h()), observable(qz_span)};
    }
    Result by_triangle(const Routine& r, QzPolygon p, const KbxBlock* t, int mode) {
        fresh_state(mode);
        r.triangle(&p, t, table.data());
        return result();
    }
    Result by_spans(const Routine& r, const QzPolygon& p, const KbxBlock* t, int mode) {
        fresh_state(mode);
        QzWalkVertex v[3];
        qz_walk_vertices(&p, v);
        QzTriangleSetup setup;
        qz_span.lookup = table.data();
        if (qz_setup_triangle(v, r.values, &setup)) {
            qz_span_set_texture(t);
            if (r.offsets)
                qz_fill_texel_offsets(setup.gradient[0], setup.gradient[1], qz_span.stride,
                                      std::clamp<int32_t>(setup.widest, 0, QZ_TEXEL_OFFSET_ENTRIES - 2) + 2);
            qz_walk_triangle(&setup, r.row, nullptr);
        }
        return result();
    }

    // Every routine in every mode it has, on each texture, for the
    // triangles make(i) gives for i = 0 .. triangles - 1.
    template <class Make>
    void compare(int triangles, Make make) {
        const KbxBlock* textures[] = {
            texture(256, 64, [](int x, int y) { return (x * 3 + y * 5) % 11 == 0 ? 0 : 1 + (x * 7 + y * 13) % 200; }),
            texture(256, 48, [](int x, int y) { return (x + y) % 7 == 0 ? 0 : 1 + (x * 5 + y * 3) % 250; }),
            texture(100, 40, [](int x, int y) { return (x * y) % 9 == 0 ? 0 : 1 + (x * 11 + y) % 240; }),
        };
        for (const KbxBlock* t : textures)
            for (int mode = 0; mode < 4; mode++)
                for (int i = 0; i < triangles; i++) {
                    const QzPolygon p = make(i);
                    for (const Routine& r : routines) {
                        if ((mode & QZ_RASTER_WRAP) && !r.wrap_modes) continue;
                        const Result want = by_spans(r, p, t, mode);
                        const Result got = by_triangle(r, p, t, mode);
                        const std::string where = std::string(r.name) + ", texture " + std::to_string(t->width) +
                                                  " x " + std::to_string(t->height) + ", mode " +
                                                  std::to_string(mode) + ", triangle " + std::to_string(i);
                        ASSERT_EQ(want.pixels, got.pixels) << where;
                        ASSERT_EQ(want.state, got.state) << where;
                    }
                }
    }
    void compare_random(int triangles, int margin, int32_t v_range) {
        compare(triangles, [&](int i) { return random_triangle(i % 2 ? margin : 0, v_range, i % 4 < 2); });
    }
};

TEST_F(TriangleSpans, TrianglesDrawCountAndLeaveWhatTheirSpansDo) {
    fill_table([](int r, int t) { return (t * 7 + r * 3 + 1) & 255; });
    make_target(64, 48);
    compare_random(60, 20, FIX(600));
    make_target(1024, 4);
    compare_random(24, 300, FIX(32000));
}

// Spans of up to 1000 pixels at one whole-texel u, v falling or rising by
// k rows a pixel from -500 k to 500 k: the packed wrap walk's v wraps carry
// into its u half, where a u fraction of 0 shows any carry that reaches
// the u bits. Up to 31 rows a pixel every span of the target's width takes
// the packed walk (up to 121 wraps either way), from 32 none does (at 64,
// 250 wraps would reach the u bits).
TEST_F(TriangleSpans, SteepVGradientsAcrossWideSpans) {
    fill_table([](int r, int t) { return (t * 5 + r + 3) & 255; });
    make_target(1024, 4);
    const int32_t rows_a_pixel[] = {-64, -32, -31, -20, -3, 3, 20, 31, 32, 64};
    compare((int)std::size(rows_a_pixel), [&](int i) {
        const int32_t k = rows_a_pixel[i];
        const int32_t v0 = -FIX(500 * k), v1 = FIX(500 * k);
        QzPolygon p = polygon({2, 0, FIX(10), v0}, {1002, 0, FIX(10), v1}, {2, 3, FIX(10), v0});
        for (QzPolygonVertex& v : p.v) v.shade = FIX(40);
        return p;
    });
}

}  // namespace
