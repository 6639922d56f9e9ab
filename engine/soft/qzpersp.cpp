// The perspective textured family: edges carry 1/z, u/z and v/z; a row is
// drawn in runs that are exact at their first pixel and affine within,
// one division per run, through the affine texel loops.
#include "engine/soft/qzpersp.h"

#include <algorithm>
#include <bit>

#include "engine/qzframe.h"
#include "engine/qzglobals.h"
#include "engine/qzmath.h"
#include "engine/soft/qzspan.h"
#include "engine/soft/qzwrap.h"

namespace {

using namespace qzwrap;

// ---------------------------------------------------------------------------
// Walking
// ---------------------------------------------------------------------------

struct PerspectiveWalk {
    const QzTriangleSetup* s;
    bool clipped;
    QzPerspectiveRowProc proc;
    void* context;
    QzPerspective t, m;
    QzPerspective step_long, step_upper, step_lower;
    QzPerspective on_long, on_short;  // the two edges' values at the current row
    bool shaded;      // the shade is the shared walk's one value
    bool started;
    bool short_left;  // the clipped walk's orientation, fixed at its first row
    int64_t y;        // the current row
};

// Per-row step of an edge: its change times one reciprocal of its rows.
QzPerspective edge_step(const QzPerspective& from, const QzPerspective& to, int64_t rows) {
    if (rows <= 0) return {0.0f, 0.0f, 0.0f};
    return qz_perspective_times(qz_perspective_minus(to, from), 1.0f / (float)rows);
}

// The edges at the first row handed out: the long edge and the upper short
// edge from T, or the lower short edge from M, advanced in one
// multiplication each.
void start_edges(PerspectiveWalk* w, int64_t y0) {
    const QzTriangleSetup& s = *w->s;
    const int64_t yt = s.t.y, ym = s.m.y;
    w->on_long = qz_perspective_advanced(w->t, w->step_long, y0 - yt);
    if (ym > yt && y0 <= ym)
        w->on_short = qz_perspective_advanced(w->t, w->step_upper, y0 - yt);
    else
        w->on_short = qz_perspective_advanced(w->m, w->step_lower, y0 - ym);
    if (ym > yt) {
        w->short_left = s.slope_upper < s.slope_long;
    } else {
        const int32_t long_x = add32(shl16(s.t.x), mul32(s.slope_long, y0 - yt));
        const int32_t short_x = add32(shl16(s.m.x), mul32(s.slope_lower, y0 - ym));
        w->short_left = short_x <= long_x;
    }
}

void track_row(const QzWalkRow* r, void* context) {
    PerspectiveWalk* w = static_cast<PerspectiveWalk*>(context);
    const QzTriangleSetup& s = *w->s;
    const int64_t ym = s.m.y;
    if (!w->started) {
        start_edges(w, r->y);
        w->started = true;
    } else {
        // One step per row, the short edge's by the half the row was in.
        for (int64_t p = w->y; p < r->y; p++) {
            w->on_long = qz_perspective_plus(w->on_long, w->step_long);
            w->on_short = qz_perspective_plus(w->on_short, p < ym ? w->step_upper : w->step_lower);
        }
    }
    w->y = r->y;
    bool short_left = w->short_left;
    if (!w->clipped) short_left = r->y < ym ? s.slope_upper < s.slope_long : s.slope_lower > s.slope_long;
    QzPerspectiveRow row{r->row,
                         r->y,
                         r->xl,
                         r->xr,
                         short_left ? w->on_short : w->on_long,
                         short_left ? w->on_long : w->on_short,
                         w->shaded ? r->value[0] : 0,
                         w->shaded ? r->gradient[0] : 0};
    w->proc(&row, w->context);
}

// ---------------------------------------------------------------------------
// Spans
// ---------------------------------------------------------------------------

// Draws n pixels from dst in runs, starting at the current values and
// stepping them by the per-pixel steps d.
template <bool Wrap, bool Transparent>
void draw_runs(uint8_t* dst, int32_t n, QzPerspective cur, const QzPerspective& d) {
    QzPerspectiveRuns runs = qz_perspective_runs(cur, d);
    for (int32_t left = n; left > 0;) {
        const QzPerspectiveRun r = qz_perspective_next_run(&runs, left);
        const int32_t u = r.u, v = r.v, m = r.pixels;
        const uint16_t uf = (uint16_t)(u & 0xFFFF), vf = (uint16_t)(v & 0xFFFF);
        if (Wrap) {
            const uint32_t offset = qz_wrap_offset(u, v);
            Transparent ? qz_loop_texel_wrap_transparent(dst, offset, uf, vf) : qz_loop_texel_wrap(dst, offset, uf, vf);
        } else {
            const int64_t offset = qz_stepped_offset(u, v);
            Transparent ? qz_loop_texel_transparent(dst, offset, uf, vf) : qz_loop_texel(dst, offset, uf, vf);
        }
        dst += m;
        left -= m;
    }
}

// Both ends need a positive 1/z (the list never holds another); a span
// that has none is not drawn.
inline bool usable(float l_ooz, float r_ooz) { return l_ooz > 0.0f && r_ooz > 0.0f; }

template <bool Wrap, bool Transparent, bool Clipped>
void span(uint8_t* row, int32_t xl, int32_t xr, float l_ooz, float l_uoz, float l_voz, float r_ooz, float r_uoz,
          float r_voz) {
    if (!row || !usable(l_ooz, r_ooz)) return;
    const int64_t s = (int64_t)xl + QZ_SPAN_BIAS;
    // The steps come from the span's count: after its right-edge cut when
    // unclipped, before any cut when clipped.
    const int64_t right = Clipped ? (int64_t)xr : std::min(xr, qz_clip_edges.clip_right);
    const int64_t steps_over = (right >> 16) - (s >> 16) + 1;
    if (steps_over < 1) return;
    const QzSpanColumns c = Clipped ? qz_span_columns_clipped(xl, xr, QZ_SPAN_BIAS) : qz_span_columns(xl, xr, QZ_SPAN_BIAS);
    if (c.count < 1) return;
    qz_count_span(c.count);
    const QzPerspective l{l_ooz, l_uoz, l_voz}, r{r_ooz, r_uoz, r_voz};
    qz_span.persp1 = 1.0f / (float)steps_over;
    const QzPerspective d = qz_perspective_times(qz_perspective_minus(r, l), qz_span.persp1);
    draw_runs<Wrap, Transparent>(row + c.first, c.count, qz_perspective_advanced(l, d, c.skipped), d);
}

struct CoveredSpan {
    uint8_t* row;
    int32_t xl, xr;
    float l_ooz, l_uoz, l_voz, r_ooz, r_uoz, r_voz;
};

void draw_covered(void* context) {
    const CoveredSpan* c = static_cast<const CoveredSpan*>(context);
    auto proc = (qz_span.mode & QZ_RASTER_WRAP) ? qz_span_ptextured_wrap_clipped : qz_span_ptextured_clipped;
    proc(c->row, c->xl, c->xr, c->l_ooz, c->l_uoz, c->l_voz, c->r_ooz, c->r_uoz, c->r_voz);
}

void row_plain(const QzPerspectiveRow* r, void*) {
    const QzPerspective &a = r->left, &b = r->right;
    if (qz_front_to_back)
        qz_span_ptextured_covered(r->row, r->xl, r->xr, a.ooz, a.uoz, a.voz, b.ooz, b.uoz, b.voz, r->y);
    else
        qz_perspective_span_of_mode(qz_span.mode)(r->row, r->xl, r->xr, a.ooz, a.uoz, a.voz, b.ooz, b.uoz, b.voz);
}

void row_clipped(const QzPerspectiveRow* r, void*) {
    const QzPerspective &a = r->left, &b = r->right;
    if (qz_front_to_back)
        qz_span_ptextured_covered(r->row, r->xl, r->xr, a.ooz, a.uoz, a.voz, b.ooz, b.uoz, b.voz, r->y);
    else
        qz_perspective_clipped_span_of_mode(qz_span.mode)(r->row, r->xl, r->xr, a.ooz, a.uoz, a.voz, b.ooz, b.uoz,
                                                         b.voz);
}

void draw_ptextured(const QzPolygon* polygon, const KbxBlock* texture, bool clipped) {
    if (!polygon || !texture) return;
    qz_span_set_texture(texture);
    qz_walk_perspective(polygon, clipped, clipped ? row_clipped : row_plain, nullptr);
}

}  // namespace

float qz_perspective_texel_scale() { return std::bit_cast<float>(0x37800001u); }

QzPerspective qz_perspective_of(const QzPolygonVertex* v) {
    const float k = qz_perspective_texel_scale();
    return {v->ooz, (float)v->u * k * v->ooz, (float)v->v * k * v->ooz};
}

int32_t qz_perspective_run_shift() { return std::clamp<int32_t>(qz_perspective_shift, 0, 30); }

bool qz_walk_perspective(const QzPolygon* polygon, bool clipped, QzPerspectiveRowProc proc, void* context) {
    return qz_walk_perspective_with(polygon, clipped, qz_perspective_of, false, proc, context);
}

bool qz_walk_perspective_with(const QzPolygon* polygon, bool clipped, QzPerspectiveOfProc of, bool shaded,
                              QzPerspectiveRowProc proc, void* context) {
    if (!polygon || !of || !proc) return false;
    QzWalkVertex v[3];
    if (shaded)
        for (int i = 0; i < 3; i++) v[i] = {polygon->v[i].x, polygon->v[i].y, {polygon->v[i].shade, 0, 0}};
    else
        qz_walk_vertices(polygon, v);
    QzTriangleSetup s;
    if (!qz_setup_triangle(v, shaded ? 1 : 0, &s)) return false;
    const QzWalkVertex *t, *m, *l;
    qz_order_vertices(&v[0], &v[1], &v[2], &t, &m, &l);
    const QzPerspective pt = of(&polygon->v[t - v]);
    const QzPerspective pm = of(&polygon->v[m - v]);
    const QzPerspective pl = of(&polygon->v[l - v]);
    PerspectiveWalk w{};
    w.s = &s;
    w.clipped = clipped;
    w.shaded = shaded;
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
    return true;
}

#define QZ_PSPAN(name, wrap, transparent, clipped)                                                               \
    void name(uint8_t* row, int32_t xl, int32_t xr, float l_ooz, float l_uoz, float l_voz, float r_ooz,          \
              float r_uoz, float r_voz) {                                                                         \
        span<wrap, transparent, clipped>(row, xl, xr, l_ooz, l_uoz, l_voz, r_ooz, r_uoz, r_voz);                 \
    }
QZ_PSPAN(qz_span_ptextured, false, false, false)
QZ_PSPAN(qz_span_ptextured_clipped, false, false, true)
QZ_PSPAN(qz_span_ptextured_wrap, true, false, false)
QZ_PSPAN(qz_span_ptextured_wrap_clipped, true, false, true)
QZ_PSPAN(qz_span_ptextured_transparent, false, true, false)
QZ_PSPAN(qz_span_ptextured_transparent_clipped, false, true, true)
QZ_PSPAN(qz_span_ptextured_wrap_transparent, true, true, false)
QZ_PSPAN(qz_span_ptextured_wrap_transparent_clipped, true, true, true)
#undef QZ_PSPAN

void qz_span_ptextured_covered(uint8_t* row, int32_t xl, int32_t xr, float l_ooz, float l_uoz, float l_voz,
                               float r_ooz, float r_uoz, float r_voz, int32_t y) {
    CoveredSpan c{row, xl, xr, l_ooz, l_uoz, l_voz, r_ooz, r_uoz, r_voz};
    qz_cover_span(y, xl, xr, draw_covered, &c);
}

QzPerspectiveSpanProc qz_perspective_span_of_mode(int32_t mode) {
    static const QzPerspectiveSpanProc spans[4] = {qz_span_ptextured, qz_span_ptextured_wrap,
                                                   qz_span_ptextured_transparent, qz_span_ptextured_wrap_transparent};
    return spans[mode & 3];
}

QzPerspectiveSpanProc qz_perspective_clipped_span_of_mode(int32_t mode) {
    static const QzPerspectiveSpanProc spans[4] = {qz_span_ptextured_clipped, qz_span_ptextured_wrap_clipped,
                                                   qz_span_ptextured_transparent_clipped,
                                                   qz_span_ptextured_wrap_transparent_clipped};
    return spans[mode & 3];
}

void qz_raster_ptextured(QzPolygon* polygon, const KbxBlock* texture) { draw_ptextured(polygon, texture, false); }
void qz_raster_ptextured_clipped(QzPolygon* polygon, const KbxBlock* texture) {
    draw_ptextured(polygon, texture, true);
}
