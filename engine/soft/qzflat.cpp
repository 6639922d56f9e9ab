// The flat rasterizer, its clipped polygon form and the scissored triangle.
#include "engine/soft/qzflat.h"

#include <algorithm>
#include <cstring>

#include "engine/soft/qzclip2d.h"
#include "engine/soft/qzspan.h"

namespace {

// Columns first .. last of a row cut to the target's columns; the pixel
// count, < 1 when nothing of the row lies in the target.
int64_t cut_to_target(int64_t* first, int64_t* last) {
    const int64_t width = kbx_screen.pixels ? kbx_screen.width : 0;
    *first = std::max<int64_t>(*first, 0);
    *last = std::min<int64_t>(*last, width - 1);
    return *last - *first + 1;
}

void row_flat(const QzWalkRow* r, void* context) {
    const uint8_t colour = *static_cast<const uint8_t*>(context);
    // Vertices projected up to 1.5 pixels outside the window still come
    // here: the right end is held to the clip window's last column.
    int64_t first = r->xl >> 16, last = std::min(r->xr, qz_clip_edges.clip_right) >> 16;
    const int64_t n = cut_to_target(&first, &last);
    if (n < 1) return;
    qz_count_span((int32_t)n);
    memset(r->row + first, colour, (size_t)n);
}

void row_scissored(const QzWalkRow* r, void* context) {
    qz_span_flat_clipped(r->row, r->xl >> 16, r->xr >> 16, *static_cast<const uint8_t*>(context));
}

void setup_flat(const QzPolygon* polygon, QzTriangleSetup* setup, bool* ok) {
    QzWalkVertex v[3];
    qz_walk_vertices(polygon, v);
    *ok = qz_setup_triangle(v, 0, setup);
}

}  // namespace

void qz_raster_flat(QzPolygon* polygon) {
    if (!polygon) return;
    uint8_t colour = (uint8_t)polygon->v[0].shade;
    QzTriangleSetup setup;
    bool ok;
    setup_flat(polygon, &setup, &ok);
    if (!ok) return;
    // The lower short edge starts again at exactly M.
    setup.restart_lower = 1;
    qz_walk_triangle(&setup, row_flat, &colour);
}

void qz_raster_flat_scissored(QzPolygon* polygon) {
    if (!polygon) return;
    uint8_t colour = (uint8_t)polygon->v[0].shade;
    QzTriangleSetup setup;
    bool ok;
    setup_flat(polygon, &setup, &ok);
    if (!ok) return;
    qz_walk_triangle_clipped(&setup, row_scissored, &colour);
}

void qz_span_flat_clipped(uint8_t* row, int32_t x1, int32_t x2, uint8_t colour) {
    if (!row || x1 > kbx_clip.right || x2 < kbx_clip.left) return;
    int64_t first = std::max<int32_t>(x1, kbx_clip.left);
    int64_t last = std::min<int32_t>(x2, kbx_clip.right);
    // Counted before the test, as the span always did.
    qz_count_span((int32_t)(last - first + 1));
    if (cut_to_target(&first, &last) < 1) return;
    memset(row + first, colour, (size_t)(last - first + 1));
}

void qz_raster_flat_clipped(QzPolygon* polygon, uint8_t clip_bits) {
    if (!polygon) return;
    const uint8_t colour = (uint8_t)polygon->v[0].shade;
    QzPolygonVertex a[QZ_CLIP_VERTICES] = {}, b[QZ_CLIP_VERTICES] = {};
    for (int i = 0; i < 3; i++) {
        a[i].x = qz_clip_to_fixed(polygon->v[i].x);
        a[i].y = qz_clip_to_fixed(polygon->v[i].y);
    }
    int32_t k = 3;
    using Pass = int32_t (*)(const QzPolygonVertex*, int32_t, QzPolygonVertex*);
    static const struct {
        uint8_t bit;
        Pass pass;
    } passes[] = {{QZ_CLIP2D_LEFT, qz_clip_polygon_left},
                  {QZ_CLIP2D_RIGHT, qz_clip_polygon_right},
                  {QZ_CLIP2D_TOP, qz_clip_polygon_top},
                  {QZ_CLIP2D_BOTTOM, qz_clip_polygon_bottom}};
    for (const auto& p : passes) {
        if (!(clip_bits & p.bit)) continue;
        k = p.pass(a, k, b);
        std::copy(b, b + k, a);
    }
    if (k < 3) return;
    // The fan runs from the last vertex: (P[k-1], P[j], P[j-1]).
    QzPolygon piece = {};
    piece.v[0].x = a[k - 1].x >> 16;
    piece.v[0].y = a[k - 1].y >> 16;
    piece.v[0].shade = colour;
    for (int32_t j = k - 2; j >= 1; j--) {
        piece.v[1].x = a[j].x >> 16;
        piece.v[1].y = a[j].y >> 16;
        piece.v[2].x = a[j - 1].x >> 16;
        piece.v[2].y = a[j - 1].y >> 16;
        qz_raster_flat(&piece);
    }
}
