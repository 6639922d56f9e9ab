// The triangle walking of qzspan.h as templates over the row procedure and
// the number of values interpolated, so that a family's row body, span
// rules and inner loop inline into one loop with the edges in registers.
// qz_walk_triangle and qz_walk_triangle_clipped are these with a procedure
// pointer. Only the software rasterizers' own sources include this header.
//
// A row procedure is called as row(row_address, y, xl, xr, left_values),
// or, when it has a block member, once per stretch of rows (BlockRows).
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/soft/qzspan.h"
#include "engine/soft/qzwrap.h"

namespace qzwalk {

using namespace qzwrap;

inline int32_t saturate32(int64_t x) { return x > INT32_MAX ? INT32_MAX : x < INT32_MIN ? INT32_MIN : (int32_t)x; }

// a / rows for a row count >= 1, in 64 bits, saturated.
inline int32_t per_row(int64_t a, int64_t rows) { return saturate32(a / rows); }

// qz_order_vertices inline.
inline void order_vertices(const QzWalkVertex* v0, const QzWalkVertex* v1, const QzWalkVertex* v2,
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

// qz_walk_gradient inline.
inline int32_t walk_gradient(int32_t d_long, int32_t d_short, int32_t slope_long, int32_t slope_short) {
    const int32_t ds = sub32(slope_long, slope_short);
    const int64_t d = ds < 0 ? -(int64_t)ds : (int64_t)ds;
    if (d < 256) return 0;
    const int64_t dividend = (int64_t)sub32(d_long, d_short) * 65536;
    return saturate32(dividend / ds);
}

// qz_setup_triangle for N values (0 .. QZ_WALK_VALUES), every field of *s
// written as it writes them; *order gets the top, middle and lowest of v.
template <int N>
[[gnu::always_inline]] inline bool setup_triangle(const QzWalkVertex v[3], QzTriangleSetup* s,
                                                  const QzWalkVertex* order[3] = nullptr) {
    static_assert(N >= 0 && N <= QZ_WALK_VALUES);
    const QzWalkVertex *t, *m, *l;
    order_vertices(&v[0], &v[1], &v[2], &t, &m, &l);
    if (order) order[0] = t, order[1] = m, order[2] = l;
    s->t = *t;
    s->m = *m;
    s->l = *l;
    s->values = N;
    s->slope_long = s->slope_upper = s->slope_lower = 0;
    for (int i = 0; i < QZ_WALK_VALUES; i++) s->step_long[i] = s->step_upper[i] = s->step_lower[i] = s->gradient[i] = 0;
    s->widest = 0;
    s->restart_lower = 0;
    if (l->y == t->y) return false;

    const int64_t rows_long = (int64_t)l->y - t->y;
    const int64_t rows_upper = (int64_t)m->y - t->y;
    const int64_t rows_lower = (int64_t)l->y - m->y;
    s->slope_long = per_row(((int64_t)l->x - t->x) * 65536, rows_long);
    for (int i = 0; i < N; i++) s->step_long[i] = per_row((int64_t)l->value[i] - t->value[i], rows_long);
    if (rows_upper > 0) {
        s->slope_upper = per_row(((int64_t)m->x - t->x) * 65536, rows_upper);
        for (int i = 0; i < N; i++) s->step_upper[i] = per_row((int64_t)m->value[i] - t->value[i], rows_upper);
    }
    if (rows_lower > 0) {
        s->slope_lower = per_row(((int64_t)l->x - m->x) * 65536, rows_lower);
        for (int i = 0; i < N; i++) s->step_lower[i] = per_row((int64_t)l->value[i] - m->value[i], rows_lower);
    }
    const bool upper = rows_upper > 0;
    const int32_t slope_short = upper ? s->slope_upper : s->slope_lower;
    const int32_t* step_short = upper ? s->step_upper : s->step_lower;
    for (int i = 0; i < N; i++) s->gradient[i] = walk_gradient(s->step_long[i], step_short[i], s->slope_long, slope_short);
    const int64_t long_at_m = (int64_t)t->x * 65536 + (int64_t)s->slope_long * rows_upper;
    const int64_t gap = (int64_t)m->x * 65536 - long_at_m;
    s->widest = saturate32((gap < 0 ? -gap : gap) >> 16);
    return true;
}

// One edge of the walk: 16.16 x and the values it carries.
template <int N>
struct Edge {
    int32_t x;
    int32_t value[N > 0 ? N : 1];
};

template <int N>
inline Edge<N> edge_at(const QzWalkVertex& v) {
    Edge<N> e{shl16(v.x), {}};
    for (int i = 0; i < N; i++) e.value[i] = v.value[i];
    return e;
}

template <int N>
inline void advance(Edge<N>* e, int32_t slope, const int32_t* steps, int64_t k) {
    e->x = add32(e->x, mul32(slope, k));
    for (int i = 0; i < N; i++) e->value[i] = add32(e->value[i], mul32(steps[i], k));
}

// A stretch of rows that step alike, from its first: a row procedure with
// a block member takes each stretch as row.block(stretch, count) instead of
// row by row.
template <int N>
struct BlockRows {
    uint8_t* line;
    ptrdiff_t pitch;
    int32_t y, xl, xl_step, xr, xr_step;
    const int32_t* values;
    const int32_t* value_steps;
};

// Draws `rows` rows from *y with the given edges; the left edge's values
// are stepped, both edges' x. Rows outside the current target's rows are
// not handed out.
template <int N, bool ShortLeft, class Row>
[[gnu::always_inline]] inline void walk_rows(const QzTriangleSetup* s, Row& row, int64_t* y, int64_t rows, Edge<N>* short_edge,
                      int32_t slope_short, const int32_t* step_short, Edge<N>* long_edge) {
    Edge<N>* left = ShortLeft ? short_edge : long_edge;
    Edge<N>* right = ShortLeft ? long_edge : short_edge;
    const int32_t* steps = ShortLeft ? step_short : s->step_long;
    const int32_t slope_long = s->slope_long;
    const int64_t height = kbx_screen.pixels ? kbx_screen.height : 0;
    int64_t r = 0;
    if (*y < 0 && rows > 0) {
        // Rows above the target draw nothing: step the edges past them at
        // once (the stepping wraps, so k steps are one multiply).
        const int64_t k = std::min(rows, -*y);
        short_edge->x = add32(short_edge->x, mul32(slope_short, k));
        long_edge->x = add32(long_edge->x, mul32(slope_long, k));
        for (int i = 0; i < N; i++) left->value[i] = add32(left->value[i], mul32(steps[i], k));
        *y += k;
        r = k;
    }
    if (r >= rows) return;
    if (*y >= height) {
        // Every later row lies below the target too.
        *y += rows - r;
        return;
    }
    // From here on every row lies at or below row 0: stop at the target's
    // last row.
    const int64_t last = std::min(rows, r + (height - *y));
    uint8_t* line = kbx_screen.pixels + (ptrdiff_t)*y * kbx_screen.width;
    const ptrdiff_t pitch = kbx_screen.width;
    int32_t lx = left->x, rx = right->x;
    const int32_t lslope = ShortLeft ? slope_short : slope_long, rslope = ShortLeft ? slope_long : slope_short;
    // The steps in locals: the rows' byte stores may alias the set-up.
    int32_t values[N > 0 ? N : 1], row_steps[N > 0 ? N : 1];
    for (int i = 0; i < N; i++) {
        values[i] = left->value[i];
        row_steps[i] = steps[i];
    }
    int64_t at = *y;
    if constexpr (requires(const BlockRows<N>& b) { row.block(b, 0); }) {
        // The whole stretch in one call (the stepping wraps, so the edges
        // after it are k steps on in one multiply).
        const int64_t k = last - r;
        const BlockRows<N> b{line, pitch, (int32_t)at, lx, lslope, rx, rslope, values, row_steps};
        row.block(b, (int)k);
        lx = add32(lx, mul32(lslope, k));
        rx = add32(rx, mul32(rslope, k));
        for (int i = 0; i < N; i++) values[i] = add32(values[i], mul32(row_steps[i], k));
        at += k;
        r = last;
    } else if constexpr (N == 2) {
        // Both ends and both values step together in one vector (each lane
        // unsigned, so it wraps as add32 does): the row's own locals then
        // need no registers of their own across its pixel loop. Only for
        // two values (the affine textured walks): with the shade beside
        // the vector, the Gouraud-shaded walks measured slower.
        typedef uint32_t U4 __attribute__((vector_size(16)));
        U4 ends{(uint32_t)lx, (uint32_t)rx, (uint32_t)values[0], (uint32_t)values[1]};
        const U4 steps{(uint32_t)lslope, (uint32_t)rslope, (uint32_t)row_steps[0], (uint32_t)row_steps[1]};
        for (; r < last; r++) {
            const int32_t at_values[2] = {(int32_t)ends[2], (int32_t)ends[3]};
            row(line, (int32_t)at, (int32_t)ends[0], (int32_t)ends[1], static_cast<const int32_t*>(at_values));
            ends += steps;
            line += pitch;
            at++;
        }
        lx = (int32_t)ends[0];
        rx = (int32_t)ends[1];
        values[0] = (int32_t)ends[2];
        values[1] = (int32_t)ends[3];
    } else {
        for (; r < last; r++) {
            row(line, (int32_t)at, lx, rx, static_cast<const int32_t*>(values));
            lx = add32(lx, lslope);
            rx = add32(rx, rslope);
            for (int i = 0; i < N; i++) values[i] = add32(values[i], row_steps[i]);
            line += pitch;
            at++;
        }
    }
    left->x = lx;
    right->x = rx;
    for (int i = 0; i < N; i++) left->value[i] = values[i];
    // Rows left over lie below the target and are not walked.
    *y = at + (rows - r);
}

// The rows are written as one flat run of pixels each: a target seen
// through the banked video window cannot take them.
inline bool flat_target() { return kbx_screen.pixels && kbx_screen.kind != KBX_TARGET_BANKED; }

// Rows yT .. yL - 1 cut at the clip window's bottom row (clip bits 0).
template <int N, class Row>
[[gnu::always_inline]] inline void walk_triangle(const QzTriangleSetup* s, Row&& row) {
    if (s->l.y == s->t.y || !flat_target()) return;
    const int64_t bottom = kbx_clip.bottom;
    int64_t y = s->t.y;
    Edge<N> long_edge = edge_at<N>(s->t);
    Edge<N> short_edge = long_edge;
    const bool upper = s->m.y > s->t.y;
    if (upper) {
        int64_t rows = (int64_t)s->m.y - s->t.y;
        if ((int64_t)s->m.y - 1 > bottom) rows = bottom - s->t.y + 1;
        if (s->slope_upper < s->slope_long)
            walk_rows<N, true>(s, row, &y, rows, &short_edge, s->slope_upper, s->step_upper, &long_edge);
        else
            walk_rows<N, false>(s, row, &y, rows, &short_edge, s->slope_upper, s->step_upper, &long_edge);
    }
    if (s->l.y > s->m.y) {
        if (!upper || s->restart_lower) short_edge = edge_at<N>(s->m);
        int64_t rows = (int64_t)s->l.y - s->m.y;
        if (y + rows - 1 > bottom) rows = bottom - y + 1;
        if (rows <= 0) return;
        if (s->slope_lower > s->slope_long)
            walk_rows<N, true>(s, row, &y, rows, &short_edge, s->slope_lower, s->step_lower, &long_edge);
        else
            walk_rows<N, false>(s, row, &y, rows, &short_edge, s->slope_lower, s->step_lower, &long_edge);
    }
}

// The part inside the clip window's rows (clip bits non-zero).
template <int N, class Row>
[[gnu::always_inline]] inline void walk_triangle_clipped(const QzTriangleSetup* s, Row&& row) {
    const int64_t top = kbx_clip.top, bottom = kbx_clip.bottom;
    const int64_t yt = s->t.y, ym = s->m.y, yl = s->l.y;
    if (yl == yt || top > yl || yt > bottom || !flat_target()) return;
    const int64_t y0 = std::max(yt, top);
    int64_t y = y0;
    Edge<N> long_edge = edge_at<N>(s->t);
    advance<N>(&long_edge, s->slope_long, s->step_long, y0 - yt);
    Edge<N> short_edge;
    bool short_left = s->slope_upper < s->slope_long;
    int64_t lower_rows = yl - ym;
    if (ym > yt && top <= ym) {
        short_edge = edge_at<N>(s->t);
        advance<N>(&short_edge, s->slope_upper, s->step_upper, y0 - yt);
        int64_t rows = ym - y0;
        if (ym - 1 > bottom) rows = bottom - y0 + 1;
        if (short_left)
            walk_rows<N, true>(s, row, &y, rows, &short_edge, s->slope_upper, s->step_upper, &long_edge);
        else
            walk_rows<N, false>(s, row, &y, rows, &short_edge, s->slope_upper, s->step_upper, &long_edge);
        if (s->restart_lower) short_edge = edge_at<N>(s->m);
    } else {
        const int64_t k = y0 - ym;
        short_edge = edge_at<N>(s->m);
        advance<N>(&short_edge, s->slope_lower, s->step_lower, k);
        lower_rows -= k;
        if (ym == yt) short_left = short_edge.x <= long_edge.x;
    }
    if (lower_rows > 0) {
        if (y + lower_rows - 1 > bottom) lower_rows = bottom - y + 1;
        if (lower_rows <= 0) return;
        if (short_left)
            walk_rows<N, true>(s, row, &y, lower_rows, &short_edge, s->slope_lower, s->step_lower, &long_edge);
        else
            walk_rows<N, false>(s, row, &y, lower_rows, &short_edge, s->slope_lower, s->step_lower, &long_edge);
    }
}

}  // namespace qzwalk

// The triangle procedures of one template walk<Wrap, Transparent, Clipped>
// by clip form and mode: [clipped][mode & 3].
#define QZ_WALKS_BY_MODE(walk)                                                                                     \
    {                                                                                                             \
        {walk<false, false, false>, walk<true, false, false>, walk<false, true, false>, walk<true, true, false>}, \
        {walk<false, false, true>, walk<true, false, true>, walk<false, true, true>, walk<true, true, true>},     \
    }

// The same for a walk<Make, RightCut, Wrap, Transparent, Clipped> of a lit
// family.
#define QZ_LIT_WALKS(walk, make, cut)                                                                              \
    {                                                                                                             \
        {walk<make, cut, false, false, false>, walk<make, cut, true, false, false>,                               \
         walk<make, cut, false, true, false>, walk<make, cut, true, true, false>},                                \
        {walk<make, cut, false, false, true>, walk<make, cut, true, false, true>,                                 \
         walk<make, cut, false, true, true>, walk<make, cut, true, true, true>},                                  \
    }
