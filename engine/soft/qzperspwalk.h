// The perspective walk and the perspective span as templates over their
// row body and run loop, so that a perspective triangle of one mode walks,
// cuts its rows into runs and draws them in one piece. The procedure-
// pointer forms of qzpersp.h and qzlitloop.h are these. Only the software
// rasterizers' own sources include this header.
#pragma once

#include <cstdint>

#include "engine/soft/qzlitloop.h"
#include "engine/soft/qzpersp.h"
#include "engine/soft/qzwalk.h"

namespace qzpersp {

using namespace qzwrap;

// Per-row step of an edge: its change times one reciprocal of its rows.
inline QzPerspective edge_step(const QzPerspective& from, const QzPerspective& to, int64_t rows) {
    if (rows <= 0) return {0.0f, 0.0f, 0.0f};
    return qz_perspective_times(qz_perspective_minus(to, from), 1.0f / (float)rows);
}

// Walks the polygon's triangle (clipped to the clip window's rows or not)
// with the vertices' perspective values from of(vertex); with Shaded the
// vertices' shade is the walk's one 16.16 value. row(const
// QzPerspectiveRow&) gets every row. False when it has no height.
template <bool Shaded, class Of, class Row>
inline bool walk(const QzPolygon* polygon, bool clipped, Of&& of, Row&& row) {
    constexpr int N = Shaded ? 1 : 0;
    QzWalkVertex v[3];
    if (Shaded)
        for (int i = 0; i < 3; i++) v[i] = {polygon->v[i].x, polygon->v[i].y, {polygon->v[i].shade, 0, 0}};
    else
        qz_walk_vertices(polygon, v);
    QzTriangleSetup s;
    if (!qz_setup_triangle(v, N, &s)) return false;
    const QzWalkVertex *t, *m, *l;
    qz_order_vertices(&v[0], &v[1], &v[2], &t, &m, &l);
    const QzPerspective pt = of(&polygon->v[t - v]);
    const QzPerspective pm = of(&polygon->v[m - v]);
    const QzPerspective pl = of(&polygon->v[l - v]);
    const QzPerspective step_long = edge_step(pt, pl, (int64_t)s.l.y - s.t.y);
    const QzPerspective step_upper = edge_step(pt, pm, (int64_t)s.m.y - s.t.y);
    const QzPerspective step_lower = edge_step(pm, pl, (int64_t)s.l.y - s.m.y);
    const int64_t yt = s.t.y, ym = s.m.y;
    QzPerspective on_long{}, on_short{};  // the two edges' values at the current row
    bool started = false, short_left_first = false;
    int64_t at = 0;
    const int32_t shade_gradient = Shaded ? s.gradient[0] : 0;
    auto track = [&](uint8_t* line, int32_t y, int32_t xl, int32_t xr, const int32_t* values) {
        if (!started) {
            // The edges at the first row handed out: the long edge and the
            // upper short edge from T, or the lower short edge from M,
            // advanced in one multiplication each.
            on_long = qz_perspective_advanced(pt, step_long, y - yt);
            if (ym > yt && y <= ym)
                on_short = qz_perspective_advanced(pt, step_upper, y - yt);
            else
                on_short = qz_perspective_advanced(pm, step_lower, y - ym);
            if (ym > yt) {
                short_left_first = s.slope_upper < s.slope_long;
            } else {
                const int32_t long_x = add32(shl16(s.t.x), mul32(s.slope_long, y - yt));
                const int32_t short_x = add32(shl16(s.m.x), mul32(s.slope_lower, y - ym));
                short_left_first = short_x <= long_x;
            }
            started = true;
        } else {
            // One step per row, the short edge's by the half the row was in.
            for (int64_t p = at; p < y; p++) {
                on_long = qz_perspective_plus(on_long, step_long);
                on_short = qz_perspective_plus(on_short, p < ym ? step_upper : step_lower);
            }
        }
        at = y;
        bool short_left = short_left_first;
        if (!clipped) short_left = y < ym ? s.slope_upper < s.slope_long : s.slope_lower > s.slope_long;
        const QzPerspectiveRow r{line,
                                 y,
                                 xl,
                                 xr,
                                 short_left ? on_short : on_long,
                                 short_left ? on_long : on_short,
                                 Shaded ? values[0] : 0,
                                 shade_gradient};
        row(r);
    };
    if (clipped)
        qzwalk::walk_triangle_clipped<N>(&s, track);
    else
        qzwalk::walk_triangle<N>(&s, track);
    return true;
}

// One perspective span: columns and counting as the perspective textured
// spans (per-pixel float steps over the span, or the uncut span when
// clipped), then runs of qz_perspective_run pixels, each drawn from its
// exact start by loop(dst, u, v) (pixels_left and the steps loaded). With
// Gouraud the shade fields are loaded per span (shade_step) and per run
// (shade_start) from s and ds/dx.
template <bool Clipped, bool Gouraud, class Loop>
[[gnu::always_inline]] inline void span(uint8_t* row, int32_t xl, int32_t xr, const QzPerspective& left, const QzPerspective& right,
                 int32_t s, int32_t dsdx, Loop&& loop) {
    // Both ends need a positive 1/z (the list never holds another).
    if (!row || !(left.ooz > 0.0f && right.ooz > 0.0f)) return;
    QzSpanState& st = qz_span;
    // The float steps come from the span's count: after its right-edge cut
    // when unclipped, before any cut when clipped.
    const int64_t start = (int64_t)xl + QZ_SPAN_BIAS;
    const int64_t right_end = Clipped ? (int64_t)xr : std::min(xr, qz_clip_edges.clip_right);
    const int64_t steps_over = (right_end >> 16) - (start >> 16) + 1;
    if (steps_over < 1) return;
    const QzSpanColumns c =
        Clipped ? qz_span_columns_clipped(xl, xr, QZ_SPAN_BIAS) : qz_span_columns(xl, xr, QZ_SPAN_BIAS);
    if (c.count < 1) return;
    qz_count_span(c.count);
    st.persp1 = qz_reciprocal(steps_over);
    const QzPerspective d = qz_perspective_times(qz_perspective_minus(right, left), st.persp1);
    const QzPerspective cur = qz_perspective_advanced(left, d, c.skipped);
    if (Gouraud) {
        s = add32(s, mul32(dsdx, c.skipped));
        st.shade_step = (uint16_t)((uint32_t)(dsdx >> 8) & 0xFFFFu);
    }
    uint8_t* dst = row + c.first;
    QzPerspectiveRuns runs = qz_perspective_runs(cur, d);
    for (int32_t left_over = c.count; left_over > 0;) {
        const QzPerspectiveRun r = qz_perspective_next_run(&runs, left_over);
        if (Gouraud) st.shade_start = (uint16_t)((uint32_t)(s >> 8) & 0xFFFFu);
        loop(dst, r.u, r.v);
        if (Gouraud) s = add32(s, mul32(dsdx, r.pixels));
        dst += r.pixels;
        left_over -= r.pixels;
    }
}

// The run loops: the affine walks of qzlitloop.h with the pixel kind made
// from the span state at each run (the Gouraud-shaded level starts anew at
// every run).
template <bool Wrap, bool Transparent, bool StepFirst, class MakePixel>
struct RunLoop {
    MakePixel make;
    [[gnu::always_inline]] void operator()(uint8_t* dst, int32_t u, int32_t v) const {
        const uint16_t uf = (uint16_t)u, vf = (uint16_t)v;
        if (Wrap)
            qzlit::wrap_loop<Transparent, StepFirst>(dst, qz_wrap_offset(u, v), uf, vf, make());
        else
            qzlit::stepped_loop<Transparent>(dst, qz_stepped_offset(u, v), uf, vf, make());
    }
};

// A flat-shaded or translucent perspective triangle of one mode and clip
// form: every right end moved left by RightCut, the runs drawn with the
// pixel kind Make gives.
template <class Make, int32_t RightCut, bool Wrap, bool Transparent, bool Clipped>
void lit_walk(const QzPolygon* polygon) {
    walk<false>(polygon, Clipped, qz_perspective_of, [](const QzPerspectiveRow& r) {
        span<Clipped, false>(r.row, r.xl, sub32(r.xr, RightCut), r.left, r.right, 0, 0,
                             RunLoop<Wrap, Transparent, true, Make>{});
    });
}

}  // namespace qzpersp
