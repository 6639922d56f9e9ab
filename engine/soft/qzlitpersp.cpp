// The perspective walk and run drawing of the lit textured families
// (flat-shaded, translucent and Gouraud-shaded "P" methods).
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "engine/qzframe.h"
#include "engine/qzglobals.h"
#include "engine/qzmath.h"
#include "engine/soft/qzlitloop.h"

using namespace qzlit;

namespace {

QzPerspective plus(const QzPerspective& a, const QzPerspective& b) {
    return {a.ooz + b.ooz, a.uoz + b.uoz, a.voz + b.voz};
}
QzPerspective minus(const QzPerspective& a, const QzPerspective& b) {
    return {a.ooz - b.ooz, a.uoz - b.uoz, a.voz - b.voz};
}
QzPerspective times(const QzPerspective& a, float k) { return {a.ooz * k, a.uoz * k, a.voz * k}; }

QzPerspective advanced(const QzPerspective& v, const QzPerspective& step, int64_t k) {
    return k > 0 ? plus(v, times(step, (float)k)) : v;
}

// Per-row step of an edge: its change times one reciprocal of its rows.
QzPerspective edge_step(const QzPerspective& from, const QzPerspective& to, int64_t rows) {
    if (rows <= 0) return {0.0f, 0.0f, 0.0f};
    return times(minus(to, from), 1.0f / (float)rows);
}

// The product formed in extended precision and stored once as a float
// (held to the float range).
float stored_float(long double x) {
    if (x > FLT_MAX) return FLT_MAX;
    if (x < -FLT_MAX) return -FLT_MAX;
    return (float)x;
}

struct Tracker {
    const QzTriangleSetup* s;
    bool clipped;
    PerspectiveRowProc proc;
    void* context;
    QzPerspective t, m;
    QzPerspective step_long, step_upper, step_lower;
    QzPerspective on_long, on_short;  // the two edges' values at the current row
    bool started;
    bool short_left;  // the clipped walk's orientation, fixed at its first row
    int64_t y;
};

// The edges at the first row: the long and upper short edges from T, or the
// lower short edge from M, advanced in one multiplication each.
void start_edges(Tracker* w, int64_t y0) {
    const QzTriangleSetup& s = *w->s;
    const int64_t yt = s.t.y, ym = s.m.y;
    w->on_long = advanced(w->t, w->step_long, y0 - yt);
    if (ym > yt && y0 <= ym)
        w->on_short = advanced(w->t, w->step_upper, y0 - yt);
    else
        w->on_short = advanced(w->m, w->step_lower, y0 - ym);
    if (ym > yt) {
        w->short_left = s.slope_upper < s.slope_long;
    } else {
        const int32_t long_x = add32((int32_t)((uint32_t)s.t.x << 16), mul32(s.slope_long, y0 - yt));
        const int32_t short_x = add32((int32_t)((uint32_t)s.m.x << 16), mul32(s.slope_lower, y0 - ym));
        w->short_left = short_x <= long_x;
    }
}

void track_row(const QzWalkRow* r, void* context) {
    Tracker* w = static_cast<Tracker*>(context);
    const QzTriangleSetup& s = *w->s;
    const int64_t ym = s.m.y;
    if (!w->started) {
        start_edges(w, r->y);
        w->started = true;
    } else {
        // One step per row; the short edge carries on from the upper half.
        for (int64_t p = w->y; p < r->y; p++) {
            w->on_long = plus(w->on_long, w->step_long);
            w->on_short = plus(w->on_short, p < ym ? w->step_upper : w->step_lower);
        }
    }
    w->y = r->y;
    bool short_left = w->short_left;
    if (!w->clipped) short_left = r->y < ym ? s.slope_upper < s.slope_long : s.slope_lower > s.slope_long;
    PerspectiveRow row{r->row,
                       r->y,
                       r->xl,
                       r->xr,
                       short_left ? w->on_short : w->on_long,
                       short_left ? w->on_long : w->on_short,
                       r->value[0],
                       r->gradient[0]};
    w->proc(&row, w->context);
}

}  // namespace

QzPerspective qzlit::perspective_of(const QzPolygonVertex* v) {
    const long double k = qz_perspective_texel_scale();
    const long double ooz = v->ooz;
    return {v->ooz, stored_float((long double)v->u * k * ooz), stored_float((long double)v->v * k * ooz)};
}

void qzlit::walk_perspective(const QzPolygon* polygon, bool clipped, PerspectiveRowProc proc, void* context) {
    if (!polygon || !proc) return;
    // The shared walk carries the shade as its one value.
    QzWalkVertex v[3];
    for (int i = 0; i < 3; i++) v[i] = {polygon->v[i].x, polygon->v[i].y, {polygon->v[i].shade, 0, 0}};
    QzTriangleSetup s;
    if (!qz_setup_triangle(v, 1, &s)) return;
    const QzWalkVertex *t, *m, *l;
    qz_order_vertices(&v[0], &v[1], &v[2], &t, &m, &l);
    const QzPerspective pt = perspective_of(&polygon->v[t - v]);
    const QzPerspective pm = perspective_of(&polygon->v[m - v]);
    const QzPerspective pl = perspective_of(&polygon->v[l - v]);
    Tracker w{};
    w.s = &s;
    w.clipped = clipped;
    w.proc = proc;
    w.context = context;
    w.t = pt;
    w.m = pm;
    w.step_long = edge_step(pt, pl, (int64_t)s.l.y - s.t.y);
    w.step_upper = edge_step(pt, pm, (int64_t)s.m.y - s.t.y);
    w.step_lower = edge_step(pm, pl, (int64_t)s.l.y - s.m.y);
    if (clipped)
        qz_walk_triangle_clipped(&s, track_row, &w);
    else
        qz_walk_triangle(&s, track_row, &w);
}

template <bool Clipped>
void qzlit::perspective_span(uint8_t* row, int32_t xl, int32_t xr, const QzPerspective& left,
                             const QzPerspective& right, int32_t s, int32_t dsdx, bool gouraud, WrapLoopProc wrap,
                             SteppedLoopProc stepped) {
    // Both ends need a positive 1/z (the list never holds another).
    if (!row || !(left.ooz > 0.0f && right.ooz > 0.0f)) return;
    QzSpanState& st = qz_span;
    // The float steps come from the span's count: after its right-edge cut
    // when unclipped, before any cut when clipped.
    const int64_t start = (int64_t)xl + QZ_SPAN_BIAS;
    const int64_t right_end = Clipped ? (int64_t)xr : std::min(xr, st.clip_right);
    const int64_t steps_over = (right_end >> 16) - (start >> 16) + 1;
    if (steps_over < 1) return;
    const QzSpanColumns c =
        Clipped ? qz_span_columns_clipped(xl, xr, QZ_SPAN_BIAS) : qz_span_columns(xl, xr, QZ_SPAN_BIAS);
    if (c.count < 1) return;
    qz_count_span(c.count);
    st.persp1 = 1.0f / (float)steps_over;
    const QzPerspective d = times(minus(right, left), st.persp1);
    QzPerspective cur = advanced(left, d, c.skipped);
    s = add32(s, mul32(dsdx, c.skipped));
    if (gouraud) st.shade_step = (uint16_t)((uint32_t)(dsdx >> 8) & 0xFFFFu);

    const int32_t shift = qz_perspective_run_shift();
    const int32_t run = 1 << shift;
    uint8_t* dst = row + c.first;
    st.persp3 = cur.ooz;
    st.persp2 = 65536.0f / cur.ooz;
    float u_at = cur.uoz * st.persp2, v_at = cur.voz * st.persp2;
    for (int32_t left_over = c.count; left_over > 0;) {
        const float u0 = u_at, v0 = v_at;
        const int32_t m = left_over >= run ? run : left_over;
        cur = plus(cur, times(d, (float)m));
        st.persp3 = cur.ooz;
        st.persp2 = 65536.0f / cur.ooz;
        u_at = cur.uoz * st.persp2;
        v_at = cur.voz * st.persp2;
        int32_t du, dv;
        if (m == run) {
            du = qz_round_i32(u_at - u0) >> shift;
            dv = qz_round_i32(v_at - v0) >> shift;
        } else {
            st.persp1 = 1.0f / (float)m;
            du = qz_round_i32((u_at - u0) * st.persp1);
            dv = qz_round_i32((v_at - v0) * st.persp1);
        }
        const int32_t u = qz_round_i32(u0), v = qz_round_i32(v0);
        st.pixels_left = m;
        qz_span_load_steps(du, dv);
        if (gouraud) st.shade_start = (uint16_t)((uint32_t)(s >> 8) & 0xFFFFu);
        const uint16_t uf = (uint16_t)u, vf = (uint16_t)v;
        if (wrap)
            wrap(dst, qz_wrap_offset(u, v), uf, vf);
        else
            stepped(dst, qz_stepped_offset(u, v), uf, vf);
        s = add32(s, mul32(dsdx, m));
        dst += m;
        left_over -= m;
    }
}

template void qzlit::perspective_span<false>(uint8_t*, int32_t, int32_t, const QzPerspective&, const QzPerspective&,
                                             int32_t, int32_t, bool, WrapLoopProc, SteppedLoopProc);
template void qzlit::perspective_span<true>(uint8_t*, int32_t, int32_t, const QzPerspective&, const QzPerspective&,
                                            int32_t, int32_t, bool, WrapLoopProc, SteppedLoopProc);

namespace {

struct FamilyWalk {
    QzPerspectiveSpanProc span;
    PerspectiveCoveredProc covered;  // set in front-to-back mode
    int32_t right_cut;
};

void family_row(const PerspectiveRow* r, void* context) {
    const FamilyWalk* w = static_cast<const FamilyWalk*>(context);
    const int32_t xr = sub32(r->xr, w->right_cut);
    const QzPerspective &a = r->left, &b = r->right;
    if (w->covered)
        w->covered(r->row, r->xl, xr, a.ooz, a.uoz, a.voz, b.ooz, b.uoz, b.voz, r->y);
    else
        w->span(r->row, r->xl, xr, a.ooz, a.uoz, a.voz, b.ooz, b.uoz, b.voz);
}

}  // namespace

void qzlit::draw_perspective(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* lookup, bool clipped,
                             const PerspectiveFamily* family) {
    qz_span.lookup = lookup;
    if (!polygon || !texture || !lookup) return;
    qz_span_set_texture(texture);
    const int32_t mode = qz_span.mode & 3;
    FamilyWalk w{clipped ? family->clipped_spans[mode] : family->spans[mode],
                 qz_front_to_back ? family->covered : nullptr, family->right_cut};
    walk_perspective(polygon, clipped, family_row, &w);
}

void qzlit::draw_perspective_covered(void* context) {
    const PerspectiveCoveredArgs* c = static_cast<const PerspectiveCoveredArgs*>(context);
    const QzPerspectiveSpanProc span = (qz_span.mode & QZ_RASTER_WRAP) ? c->wrap_clipped : c->stepped_clipped;
    span(c->row, c->xl, c->xr, c->l_ooz, c->l_uoz, c->l_voz, c->r_ooz, c->r_uoz, c->r_voz);
}
