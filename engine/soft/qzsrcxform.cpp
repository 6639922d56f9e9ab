// The source-transform rasterizer: the flat walking, with each row's pixels
// looked up in a table instead of filled. The column under a row's left
// edge is never transformed.
#include "engine/soft/qzsrcxform.h"

#include <algorithm>

#include "engine/soft/qzspan.h"

namespace {

inline int64_t target_width() { return kbx_screen.pixels ? kbx_screen.width : 0; }

void transform(uint8_t* p, int64_t n, const uint8_t* table) {
    for (int64_t i = 0; i < n; i++) p[i] = table[p[i]];
}

void row_plain(const QzWalkRow* r, void* context) {
    const uint8_t* table = static_cast<const uint8_t*>(context);
    // The right end is held to the clip window's last column, which a
    // vertex projected just outside the window would pass.
    const int32_t xr = std::min(r->xr, qz_clip_edges.clip_right);
    const int64_t n = ((int64_t)xr >> 16) - ((int64_t)r->xl >> 16) + 1;
    if (n < 2) return;
    qz_count_span((int32_t)n);
    const int64_t first = std::max<int64_t>(((int64_t)r->xl + 65536) >> 16, 0);
    const int64_t last = std::min<int64_t>((int64_t)xr >> 16, target_width() - 1);
    if (last >= first) transform(r->row + first, last - first + 1, table);
}

void row_clipped(const QzWalkRow* r, void*) {
    const int64_t first = ((int64_t)r->xl + 65536) >> 16;
    qz_span_source_transform(r->row, (int32_t)std::clamp<int64_t>(first, INT32_MIN, INT32_MAX), r->xr >> 16);
}

bool setup(const QzPolygon* polygon, QzTriangleSetup* s) {
    QzWalkVertex v[3];
    qz_walk_vertices(polygon, v);
    return qz_setup_triangle(v, 0, s);
}

}  // namespace

void qz_raster_source_transform(QzPolygon* polygon, const uint8_t* table) {
    if (!polygon || !table) return;
    QzTriangleSetup s;
    if (!setup(polygon, &s)) return;
    // The lower short edge starts again at exactly M, as in the flat walk.
    s.restart_lower = 1;
    qz_walk_triangle(&s, row_plain, const_cast<uint8_t*>(table));
}

void qz_raster_source_transform_clipped(QzPolygon* polygon, const uint8_t* table) {
    if (!polygon || !table) return;
    QzTriangleSetup s;
    if (!setup(polygon, &s)) return;
    qz_span.lookup = table;
    qz_walk_triangle_clipped(&s, row_clipped, nullptr);
}

void qz_span_source_transform(uint8_t* row, int32_t first, int32_t last) {
    if (!row || !qz_span.lookup || first > kbx_clip.right || last < kbx_clip.left) return;
    int64_t a = std::max<int32_t>(first, kbx_clip.left);
    int64_t b = std::min<int32_t>(last, kbx_clip.right);
    // Counted before the test, as the span always did.
    qz_count_span((int32_t)(b - a + 1));
    a = std::max<int64_t>(a, 0);
    b = std::min<int64_t>(b, target_width() - 1);
    if (b >= a) transform(row + a, b - a + 1, qz_span.lookup);
}
