// The span state, the span column rules, the triangle walking shared by the
// rasterizer families and the coverage spans of front-to-back drawing.
#include "engine/soft/qzspan.h"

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

inline int64_t floor_div_65536(int64_t x) { return x >> 16; }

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

void qz_span_load_steps(int32_t dudx, int32_t dvdx) {
    qz_span.u_frac_step = (uint16_t)(dudx & 0xFFFF);
    qz_span.v_frac_step = (uint16_t)(dvdx & 0xFFFF);
    qz_span.u_int_step = (uint8_t)((uint32_t)dudx >> 16);
    qz_span.v_int_step = (uint8_t)((uint32_t)dvdx >> 16);
    qz_span.u_step_int = dudx >> 16;
    qz_span.v_step_int = dvdx >> 16;
    qz_span.step_no_carry = add32(qz_span.u_step_int, mul32(qz_span.v_step_int, qz_span.stride));
    qz_span.step_carry = add32(qz_span.step_no_carry, qz_span.stride);
}

bool qz_stepped_span_inside(int64_t offset, uint16_t u_frac, uint16_t v_frac, int32_t n) {
    const QzSpanState& s = qz_span;
    if (!s.texels || s.texel_count <= 0 || s.stride <= 0 || n < 1) return false;
    // The step pair must be the one the guard steps describe.
    const int64_t no_carry = (int64_t)s.u_step_int + (int64_t)s.v_step_int * s.stride;
    if (no_carry != s.step_no_carry || (int64_t)s.step_carry != no_carry + s.stride) return false;
    // Pixel k reads row R(k) x stride + column C(k) from the texels, with
    // R(0) = 0, C(0) = offset; both move one way only, so the extremes lie
    // at the span's two ends.
    const int64_t k = n - 1;
    const int64_t r_end = (int64_t)s.v_step_int * k + floor_div_65536((int64_t)v_frac + k * s.v_frac_step);
    const int64_t c_end = offset + (int64_t)s.u_step_int * k + floor_div_65536((int64_t)u_frac + k * s.u_frac_step);
    const int64_t lo = std::min<int64_t>(0, r_end) * s.stride + std::min(offset, c_end);
    const int64_t hi = std::max<int64_t>(0, r_end) * s.stride + std::max(offset, c_end);
    return lo >= 0 && hi < s.texel_count;
}

// ---------------------------------------------------------------------------
// Span columns
// ---------------------------------------------------------------------------

// Keeps a span inside the current target's columns.
static QzSpanColumns keep_in_target(int64_t first, int64_t last, int64_t skipped) {
    const int64_t width = kbx_screen.pixels ? kbx_screen.width : 0;
    if (first < 0) {
        skipped += -first;
        first = 0;
    }
    if (last > width - 1) last = width - 1;
    const int64_t n = last - first + 1;
    if (n < 1) return {0, 0, 0};
    return {(int32_t)first, (int32_t)n, saturate32(skipped)};
}

QzSpanColumns qz_span_columns(int32_t xl, int32_t xr, int32_t bias) {
    const int64_t right = std::min(xr, qz_clip_edges.clip_right);
    const int64_t first = ((int64_t)xl + bias) >> 16;
    const int64_t last = right >> 16;
    if (last - first + 1 < 1) return {0, 0, 0};
    return keep_in_target(first, last, 0);
}

QzSpanColumns qz_span_columns_clipped(int32_t xl, int32_t xr, int32_t bias) {
    int64_t s = (int64_t)xl + bias;
    if (((int64_t)xr >> 16) - (s >> 16) + 1 < 1 || s > qz_clip_edges.clip_right || xr < qz_clip_edges.clip_left)
        return {0, 0, 0};
    const int64_t right = std::min(xr, qz_clip_edges.clip_right);
    int64_t skipped = 0;
    if (s < qz_clip_edges.clip_left) {
        skipped = ((int64_t)qz_clip_edges.clip_left - s) >> 16;
        s = qz_clip_edges.clip_left;
    }
    const int64_t first = s >> 16, last = right >> 16;
    if (last - first + 1 < 1) return {0, 0, 0};
    return keep_in_target(first, last, skipped);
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

// One edge of the walk: 16.16 x and the values it carries.
struct Edge {
    int32_t x;
    int32_t value[QZ_WALK_VALUES];
};

Edge edge_at(const QzWalkVertex& v, int32_t n) {
    Edge e{shl16(v.x), {}};
    for (int i = 0; i < n; i++) e.value[i] = v.value[i];
    return e;
}

void advance(Edge* e, int32_t slope, const int32_t* steps, int32_t n, int64_t k) {
    e->x = add32(e->x, mul32(slope, k));
    for (int i = 0; i < n; i++) e->value[i] = add32(e->value[i], mul32(steps[i], k));
}

struct Walk {
    const QzTriangleSetup* s;
    QzWalkRowProc proc;
    void* context;
    int64_t y;
    QzWalkRow row;
};

// Draws `rows` rows from w->y with the given edges; the left edge's values
// are stepped, both edges' x.
void walk_rows(Walk* w, int64_t rows, Edge* short_edge, int32_t slope_short, const int32_t* step_short,
               Edge* long_edge, bool short_left) {
    const QzTriangleSetup* s = w->s;
    const int32_t n = s->values;
    const int64_t height = kbx_screen.pixels ? kbx_screen.height : 0;
    int64_t r = 0;
    if (w->y < 0 && rows > 0) {
        // Rows above the target draw nothing: step the edges past them at
        // once (the stepping wraps, so k steps are one multiply).
        const int64_t k = std::min(rows, -w->y);
        Edge* left = short_left ? short_edge : long_edge;
        const int32_t* steps = short_left ? step_short : s->step_long;
        short_edge->x = add32(short_edge->x, mul32(slope_short, k));
        long_edge->x = add32(long_edge->x, mul32(s->slope_long, k));
        for (int i = 0; i < n; i++) left->value[i] = add32(left->value[i], mul32(steps[i], k));
        w->y += k;
        r = k;
    }
    for (; r < rows; r++) {
        if (w->y >= height) {
            // Every later row lies below the target too.
            w->y += rows - r;
            return;
        }
        Edge* left = short_left ? short_edge : long_edge;
        Edge* right = short_left ? long_edge : short_edge;
        if (w->y >= 0) {
            w->row.row = kbx_screen.pixels + (ptrdiff_t)w->y * kbx_screen.width;
            w->row.y = (int32_t)w->y;
            w->row.xl = left->x;
            w->row.xr = right->x;
            for (int i = 0; i < n; i++) w->row.value[i] = left->value[i];
            w->proc(&w->row, w->context);
        }
        short_edge->x = add32(short_edge->x, slope_short);
        long_edge->x = add32(long_edge->x, s->slope_long);
        const int32_t* steps = short_left ? step_short : s->step_long;
        for (int i = 0; i < n; i++) left->value[i] = add32(left->value[i], steps[i]);
        w->y++;
    }
}

}  // namespace

// The rows are written as one flat run of pixels each: a target seen
// through the banked video window cannot take them.
static bool flat_target() { return kbx_screen.pixels && kbx_screen.kind != KBX_TARGET_BANKED; }

void qz_walk_triangle(const QzTriangleSetup* s, QzWalkRowProc proc, void* context) {
    if (s->l.y == s->t.y || !flat_target()) return;
    const int32_t n = s->values;
    const int64_t bottom = kbx_clip.bottom;
    Walk w{s, proc, context, s->t.y, {}};
    w.row.gradient = s->gradient;
    Edge long_edge = edge_at(s->t, n);
    Edge short_edge = long_edge;
    const bool upper = s->m.y > s->t.y;
    if (upper) {
        int64_t rows = (int64_t)s->m.y - s->t.y;
        if ((int64_t)s->m.y - 1 > bottom) rows = bottom - s->t.y + 1;
        walk_rows(&w, rows, &short_edge, s->slope_upper, s->step_upper, &long_edge, s->slope_upper < s->slope_long);
    }
    if (s->l.y > s->m.y) {
        if (!upper || s->restart_lower) short_edge = edge_at(s->m, n);
        int64_t rows = (int64_t)s->l.y - s->m.y;
        if (w.y + rows - 1 > bottom) rows = bottom - w.y + 1;
        if (rows > 0)
            walk_rows(&w, rows, &short_edge, s->slope_lower, s->step_lower, &long_edge, s->slope_lower > s->slope_long);
    }
}

void qz_walk_triangle_clipped(const QzTriangleSetup* s, QzWalkRowProc proc, void* context) {
    const int64_t top = kbx_clip.top, bottom = kbx_clip.bottom;
    const int64_t yt = s->t.y, ym = s->m.y, yl = s->l.y;
    if (yl == yt || top > yl || yt > bottom || !flat_target()) return;
    const int32_t n = s->values;
    const int64_t y0 = std::max(yt, top);
    Walk w{s, proc, context, y0, {}};
    w.row.gradient = s->gradient;
    Edge long_edge = edge_at(s->t, n);
    advance(&long_edge, s->slope_long, s->step_long, n, y0 - yt);
    Edge short_edge;
    bool short_left = s->slope_upper < s->slope_long;
    int64_t lower_rows = yl - ym;
    if (ym > yt && top <= ym) {
        short_edge = edge_at(s->t, n);
        advance(&short_edge, s->slope_upper, s->step_upper, n, y0 - yt);
        int64_t rows = ym - y0;
        if (ym - 1 > bottom) rows = bottom - y0 + 1;
        walk_rows(&w, rows, &short_edge, s->slope_upper, s->step_upper, &long_edge, short_left);
        if (s->restart_lower) short_edge = edge_at(s->m, n);
    } else {
        const int64_t k = y0 - ym;
        short_edge = edge_at(s->m, n);
        advance(&short_edge, s->slope_lower, s->step_lower, n, k);
        lower_rows -= k;
        if (ym == yt) short_left = short_edge.x <= long_edge.x;
    }
    if (lower_rows > 0) {
        if (w.y + lower_rows - 1 > bottom) lower_rows = bottom - w.y + 1;
        if (lower_rows > 0)
            walk_rows(&w, lower_rows, &short_edge, s->slope_lower, s->step_lower, &long_edge, short_left);
    }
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

void qz_cover_span(int32_t y, int32_t xl, int32_t xr, QzCoverDrawProc draw, void* context) {
    if (y < 0 || y >= QZ_COVERAGE_LINES) return;
    if ((float)qz_span_coverage.covered[y] == qz_current_viewport.width) return;
    const int32_t saved_left = qz_clip_edges.clip_left, saved_right = qz_clip_edges.clip_right;
    const int64_t first = ((int64_t)xl + QZ_SPAN_BIAS) >> 16;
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
