// The span state, the span column rules, the triangle walking shared by the
// rasterizer families and the coverage spans of front-to-back drawing.
#include "engine/soft/qzspan.h"

#include "engine/soft/qzwalk.h"

#include <algorithm>

#include "engine/qzviewport.h"
#include "engine/soft/qzwrap.h"

// Keeps the state that the rasterizers share and turns run-time choices into the templated walks
// of qzwalk. A triangle is set up once from its vertices, then walked with each row passed to a
// procedure through one reused record. The coverage code works per line: it narrows the global
// clip edges to each free range, lets the caller draw, and removes the drawn columns from that
// range.
QzSpanState qz_span;

namespace {

using namespace qzwrap;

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
    // A 256 x 64 texture gives 16383 here and a texel_count of 16384, so wrap_inside holds. A 128
    // x 64 one has only 8192 texels for the same mask and fails that test.
    qz_span.wrap_mask = (uint32_t)texture->height * 256u - 1u;
    qz_span.texel_count = (int32_t)texture->width * texture->height;
}

// ---------------------------------------------------------------------------
// Triangle walking
// ---------------------------------------------------------------------------

void qz_order_vertices(const QzWalkVertex* v0, const QzWalkVertex* v1, const QzWalkVertex* v2,
                       const QzWalkVertex** top, const QzWalkVertex** middle, const QzWalkVertex** lowest) {
    qzwalk::order_vertices(v0, v1, v2, top, middle, lowest);
}

void qz_walk_vertices(const QzPolygon* polygon, QzWalkVertex out[3]) {
    for (int i = 0; i < 3; i++) {
        const QzPolygonVertex& p = polygon->v[i];
        // The order fixes the value indices used by the steps and gradients. A set-up with two
        // values therefore interpolates u and v and leaves the shade out.
        out[i] = {p.x, p.y, {p.u, p.v, p.shade}};
    }
}

int32_t qz_walk_gradient(int32_t d_long, int32_t d_short, int32_t slope_long, int32_t slope_short) {
    return qzwalk::walk_gradient(d_long, d_short, slope_long, slope_short);
}

bool qz_setup_triangle(const QzWalkVertex v[3], int32_t values, QzTriangleSetup* s) {
    // A count below 0 is treated as 0 and one above 3 as 3, which lands in the default case.
    switch (std::clamp<int32_t>(values, 0, QZ_WALK_VALUES)) {
    case 0: return qzwalk::setup_triangle<0>(v, s);
    case 1: return qzwalk::setup_triangle<1>(v, s);
    case 2: return qzwalk::setup_triangle<2>(v, s);
    default: return qzwalk::setup_triangle<3>(v, s);
    }
}

namespace {

// The procedure-pointer walks: each row as a QzWalkRow.
template <int N, bool Clipped>
void walk_with_proc(const QzTriangleSetup* s, QzWalkRowProc proc, void* context) {
    // The same record serves every row, so a procedure must copy whatever it needs after it
    // returns. Values from index N up stay 0, and gradient points into the set-up, which must
    // outlive the walk.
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
    // Returning the count itself tells the caller to append; a lower index means a used-up slot to
    // overwrite.
    if (count >= 0 && count < QZ_COVERAGE_RANGES) return count;
    for (int32_t i = 0; i < QZ_COVERAGE_RANGES; i++)
        if (qz_span_coverage.ranges[y][i].done) return i;
    return -1;
}

void qz_cover_span_biased(int32_t y, int32_t xl, int32_t xr, int32_t bias, QzCoverDrawProc draw, void* context) {
    if (y < 0 || y >= QZ_COVERAGE_LINES) return;
    // Covered pixels are added up as ranges are consumed, so a full line skips the range scan.
    if ((float)qz_span_coverage.covered[y] == qz_current_viewport.width) return;
    const int32_t saved_left = qz_clip_edges.clip_left, saved_right = qz_clip_edges.clip_right;
    // The sum is 64-bit so that the bias cannot overflow it, and it must match the clipped span's
    // own column rule. With bias 64000, xl = 98304 (1.5) gives 162304 >> 16 = column 2.
    const int64_t first = ((int64_t)xl + bias) >> 16;
    const int64_t last = (int64_t)xr >> 16;
    int64_t n = last - first + 1;
    QzCoverageRange* ranges = qz_span_coverage.ranges[y];
    for (int32_t i = 0; i < qz_span_coverage.range_count[y] && i < QZ_COVERAGE_RANGES && n > 0; i++) {
        QzCoverageRange& r = ranges[i];
        if (r.done || r.x2 < first || r.x1 > last) continue;
        qz_clip_edges.clip_left = shl16(r.x1);
        // Range ends are inclusive. For columns 10 to 20 the edges become 655360 and 1376255;
        // without the added 0xFFFF, a span starting at 20.5 would be rejected although its column
        // is about to be counted as covered.
        qz_clip_edges.clip_right = add32(shl16(r.x2), 0xFFFF);
        draw(context);
        const int64_t a = std::max<int64_t>(first, r.x1), b = std::min<int64_t>(last, r.x2);
        qz_span_coverage.covered[y] += (int32_t)(b - a + 1);
        // For a range 10 to 20, a span over 15 to 30 overlaps 15 to 20 and leaves 10 to 14. A span
        // over the whole range also lands here and leaves x2 = x1 - 1, which the test at the end
        // of the loop marks as done.
        if (a <= r.x2 && b == r.x2) {
            r.x2 = (int16_t)(a - 1);
        } else if (r.x1 <= b && r.x1 == a) {
            // The overlap starts at the range's left end: columns 5 to 12 against 10 to 20 leave
            // 13 to 20.
            r.x1 = (int16_t)(b + 1);
        } else if (r.x1 < a && b < r.x2) {
            // The span lies strictly inside and splits the range: 13 to 16 out of 10 to 20 leaves
            // 10 to 12 and 17 to 20. The right part is stored first, since it needs the old x2
            // that the left part then overwrites.
            const int32_t slot = free_range_slot(y);
            if (slot == qz_span_coverage.range_count[y]) {
                qz_add_coverage_range(slot, (int32_t)(b + 1), r.x2, y);
            } else if (slot >= 0) {
                ranges[slot] = {(int16_t)(b + 1), r.x2, 0};
            }
            // With no slot left the right part is given up: it stays as the
            // page holds it, but no range is written outside the line.
            r.x2 = (int16_t)(a - 1);
            // The whole span was inside this range, so the scan ends here.
            n = 0;
        }
        if (r.x2 < r.x1) r.done = 1;
    }
    qz_clip_edges.clip_left = saved_left;
    qz_clip_edges.clip_right = saved_right;
}
