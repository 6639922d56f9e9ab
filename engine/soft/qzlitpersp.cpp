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

// The product formed in extended precision and stored once as a float
// (held to the float range).
float stored_float(long double x) {
    if (x > FLT_MAX) return FLT_MAX;
    if (x < -FLT_MAX) return -FLT_MAX;
    return (float)x;
}

}  // namespace

QzPerspective qzlit::perspective_of(const QzPolygonVertex* v) {
    const long double k = qz_perspective_texel_scale();
    const long double ooz = v->ooz;
    return {v->ooz, stored_float((long double)v->u * k * ooz), stored_float((long double)v->v * k * ooz)};
}

void qzlit::walk_perspective(const QzPolygon* polygon, bool clipped, PerspectiveRowProc proc, void* context) {
    qz_walk_perspective_with(polygon, clipped, perspective_of, true, proc, context);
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
    const int64_t right_end = Clipped ? (int64_t)xr : std::min(xr, qz_clip_edges.clip_right);
    const int64_t steps_over = (right_end >> 16) - (start >> 16) + 1;
    if (steps_over < 1) return;
    const QzSpanColumns c =
        Clipped ? qz_span_columns_clipped(xl, xr, QZ_SPAN_BIAS) : qz_span_columns(xl, xr, QZ_SPAN_BIAS);
    if (c.count < 1) return;
    qz_count_span(c.count);
    st.persp1 = 1.0f / (float)steps_over;
    const QzPerspective d = qz_perspective_times(qz_perspective_minus(right, left), st.persp1);
    QzPerspective cur = qz_perspective_advanced(left, d, c.skipped);
    s = add32(s, mul32(dsdx, c.skipped));
    if (gouraud) st.shade_step = (uint16_t)((uint32_t)(dsdx >> 8) & 0xFFFFu);

    uint8_t* dst = row + c.first;
    QzPerspectiveRuns runs = qz_perspective_runs(cur, d);
    for (int32_t left_over = c.count; left_over > 0;) {
        const QzPerspectiveRun r = qz_perspective_next_run(&runs, left_over);
        const int32_t u = r.u, v = r.v, m = r.pixels;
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
