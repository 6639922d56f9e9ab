// The span state, the span column rules, the triangle walking shared by the
// rasterizer families and the coverage spans of front-to-back drawing.
#include "engine/soft/qzspan.h"

#include "engine/soft/qzwalk.h"

#include <algorithm>

#include "engine/qzviewport.h"
#include "engine/soft/qzwrap.h"

QzSpanState qz_span;

namespace {

using namespace qzwrap;

inline int32_t saturate32(int64_t x) {
    return x > INT32_MAX ? INT32_MAX : x < INT32_MIN ? INT32_MIN : (int32_t)x;
}

// a / rows for a row count >= 1, in 64 bits, saturated.
inline int32_t per_row(int64_t a, int64_t rows) { return saturate32(a / rows); }

}  // namespace

void qz_span_set_texture(const KbxBlock* texture) {
    if (!texture || texture->width <= 0 || texture->height <= 0) {
        qz_span.texels = nullptr;
        qz_span.stride = 0;
        qz_span.wrap_mask = 0;
        qz_span.texel_count = 0;
        return;
    }
    qz_span.texels = kbx_block_pixels(texture);
    qz_span.stride = texture->width;
    qz_span.wrap_mask = (uint32_t)texture->height * 256u - 1u;
    qz_span.texel_count = (int32_t)texture->width * texture->height;
}

// ---------------------------------------------------------------------------
// Triangle walking
// ---------------------------------------------------------------------------

void qz_order_vertices(const QzWalkVertex* v0, const QzWalkVertex* v1, const QzWalkVertex* v2,
                       const QzWalkVertex** top, const QzWalkVertex** middle, const QzWalkVertex** lowest) {
    const int32_t y0 = v0->y, y1 = v1->y, y2 = v2->y;
    if (y0 < y1) {
        if (y2 < y0) {
            *top = v2, *middle = v0, *lowest = v1;
        } else if (y2 < y1) {
            *top = v0, *middle = v2, *lowest = v1;
        } else {
            *top = v0, *middle = v1, *lowest = v2;
        }
    } else {
        if (y2 < y1) {
            *top = v2, *middle = v1, *lowest = v0;
        } else if (y0 < y2) {
            *top = v1, *middle = v0, *lowest = v2;
        } else {
            *top = v1, *middle = v2, *lowest = v0;
        }
    }
}

void qz_walk_vertices(const QzPolygon* polygon, QzWalkVertex out[3]) {
    for (int i = 0; i < 3; i++) {
        const QzPolygonVertex& p = polygon->v[i];
        out[i] = {p.x, p.y, {p.u, p.v, p.shade}};
    }
}

int32_t qz_walk_gradient(int32_t d_long, int32_t d_short, int32_t slope_long, int32_t slope_short) {
    const int32_t ds = sub32(slope_long, slope_short);
    const int64_t d = ds < 0 ? -(int64_t)ds : (int64_t)ds;
    if (d < 256) return 0;
    const int64_t dividend = (int64_t)sub32(d_long, d_short) * 65536;
    return saturate32(dividend / ds);
}

bool qz_setup_triangle(const QzWalkVertex v[3], int32_t values, QzTriangleSetup* s) {
    *s = {};
    const QzWalkVertex *t, *m, *l;
    qz_order_vertices(&v[0], &v[1], &v[2], &t, &m, &l);
    s->t = *t;
    s->m = *m;
    s->l = *l;
    s->values = std::clamp<int32_t>(values, 0, QZ_WALK_VALUES);
    if (l->y == t->y) return false;

    const int64_t rows_long = (int64_t)l->y - t->y;
    const int64_t rows_upper = (int64_t)m->y - t->y;
    const int64_t rows_lower = (int64_t)l->y - m->y;
    s->slope_long = per_row(((int64_t)l->x - t->x) * 65536, rows_long);
    for (int i = 0; i < s->values; i++) s->step_long[i] = per_row((int64_t)l->value[i] - t->value[i], rows_long);
    if (rows_upper > 0) {
        s->slope_upper = per_row(((int64_t)m->x - t->x) * 65536, rows_upper);
        for (int i = 0; i < s->values; i++)
            s->step_upper[i] = per_row((int64_t)m->value[i] - t->value[i], rows_upper);
    }
    if (rows_lower > 0) {
        s->slope_lower = per_row(((int64_t)l->x - m->x) * 65536, rows_lower);
        for (int i = 0; i < s->values; i++)
            s->step_lower[i] = per_row((int64_t)l->value[i] - m->value[i], rows_lower);
    }
    const bool upper = rows_upper > 0;
    const int32_t slope_short = upper ? s->slope_upper : s->slope_lower;
    const int32_t* step_short = upper ? s->step_upper : s->step_lower;
    for (int i = 0; i < s->values; i++)
        s->gradient[i] = qz_walk_gradient(s->step_long[i], step_short[i], s->slope_long, slope_short);
    const int64_t long_at_m = (int64_t)t->x * 65536 + (int64_t)s->slope_long * rows_upper;
    const int64_t gap = (int64_t)m->x * 65536 - long_at_m;
    s->widest = saturate32((gap < 0 ? -gap : gap) >> 16);
    return true;
}

namespace {

// The procedure-pointer walks: each row as a QzWalkRow.
template <int N, bool Clipped>
void walk_with_proc(const QzTriangleSetup* s, QzWalkRowProc proc, void* context) {
    QzWalkRow w{};
    w.gradient = s->gradient;
    auto row = [&](uint8_t* line, int32_t y, int32_t xl, int32_t xr, const int32_t* values) {
        w.row = line;
        w.y = y;
        w.xl = xl;
        w.xr = xr;
        for (int i = 0; i < N; i++) w.value[i] = values[i];
        proc(&w, context);
    };
    if (Clipped)
        qzwalk::walk_triangle_clipped<N>(s, row);
    else
        qzwalk::walk_triangle<N>(s, row);
}

template <bool Clipped>
void walk_by_values(const QzTriangleSetup* s, QzWalkRowProc proc, void* context) {
    switch (s->values) {
    case 0: return walk_with_proc<0, Clipped>(s, proc, context);
    case 1: return walk_with_proc<1, Clipped>(s, proc, context);
    case 2: return walk_with_proc<2, Clipped>(s, proc, context);
    default: return walk_with_proc<3, Clipped>(s, proc, context);
    }
}

}  // namespace

void qz_walk_triangle(const QzTriangleSetup* s, QzWalkRowProc proc, void* context) {
    walk_by_values<false>(s, proc, context);
}

void qz_walk_triangle_clipped(const QzTriangleSetup* s, QzWalkRowProc proc, void* context) {
    walk_by_values<true>(s, proc, context);
}

// ---------------------------------------------------------------------------
// Coverage spans
// ---------------------------------------------------------------------------

// Room for the right part of a split range: a new slot while the line has
// one, else a used-up slot; -1 when every slot holds a live range.
static int32_t free_range_slot(int32_t y) {
    const int32_t count = qz_span_coverage.range_count[y];
    if (count >= 0 && count < QZ_COVERAGE_RANGES) return count;
    for (int32_t i = 0; i < QZ_COVERAGE_RANGES; i++)
        if (qz_span_coverage.ranges[y][i].done) return i;
    return -1;
}

void qz_cover_span_biased(int32_t y, int32_t xl, int32_t xr, int32_t bias, QzCoverDrawProc draw, void* context) {
    if (y < 0 || y >= QZ_COVERAGE_LINES) return;
    if ((float)qz_span_coverage.covered[y] == qz_current_viewport.width) return;
    const int32_t saved_left = qz_clip_edges.clip_left, saved_right = qz_clip_edges.clip_right;
    const int64_t first = ((int64_t)xl + bias) >> 16;
    const int64_t last = (int64_t)xr >> 16;
    int64_t n = last - first + 1;
    QzCoverageRange* ranges = qz_span_coverage.ranges[y];
    for (int32_t i = 0; i < qz_span_coverage.range_count[y] && i < QZ_COVERAGE_RANGES && n > 0; i++) {
        QzCoverageRange& r = ranges[i];
        if (r.done || r.x2 < first || r.x1 > last) continue;
        qz_clip_edges.clip_left = shl16(r.x1);
        qz_clip_edges.clip_right = add32(shl16(r.x2), 0xFFFF);
        draw(context);
        const int64_t a = std::max<int64_t>(first, r.x1), b = std::min<int64_t>(last, r.x2);
        qz_span_coverage.covered[y] += (int32_t)(b - a + 1);
        if (a <= r.x2 && b == r.x2) {
            r.x2 = (int16_t)(a - 1);
        } else if (r.x1 <= b && r.x1 == a) {
            r.x1 = (int16_t)(b + 1);
        } else if (r.x1 < a && b < r.x2) {
            const int32_t slot = free_range_slot(y);
            if (slot == qz_span_coverage.range_count[y]) {
                qz_add_coverage_range(slot, (int32_t)(b + 1), r.x2, y);
            } else if (slot >= 0) {
                ranges[slot] = {(int16_t)(b + 1), r.x2, 0};
            }
            // With no slot left the right part is given up: it stays as the
            // page holds it, but no range is written outside the line.
            r.x2 = (int16_t)(a - 1);
            n = 0;
        }
        if (r.x2 < r.x1) r.done = 1;
    }
    qz_clip_edges.clip_left = saved_left;
    qz_clip_edges.clip_right = saved_right;
}
