// The 2D polygon clipper. The arithmetic runs in 64 bits and the results
// are held to 32 bits: for coordinates of the toolkit's range it gives the
// 32-bit results, and no edge can overflow.
#include "engine/soft/qzclip2d.h"

#include <algorithm>

#include "engine/soft/qzspan.h"

// Cuts a polygon against one clip edge per call and returns the new vertex count, so a caller
// chains passes by feeding one pass's output array to the next. The four polygon functions differ
// only in the inside test and the cut function they hand to the shared pass. Those read the edges
// from qz_clip_edges at the time of the call, so the edges must be set first and stay put between
// passes.
static int32_t hold32(int64_t v) {
    return (int32_t)std::clamp<int64_t>(v, INT32_MIN, INT32_MAX);
}

// 100 becomes 6553600, and 40000 is first held to 32767. Shifting as unsigned keeps negative input
// well defined: -1 becomes -65536.
int32_t qz_clip_to_fixed(int32_t pixels) {
    return (int32_t)((uint32_t)std::clamp<int32_t>(pixels, INT16_MIN, INT16_MAX) << 16);
}

// A divisor of 0 is taken as 1; the slope is truncated towards zero.
static int64_t edge_slope(int64_t num, int64_t d) { return num / (d == 0 ? 1 : d); }

void qz_clip_edge_top(const QzPolygonVertex* v, int32_t a, int32_t b, QzPolygonVertex* out) {
    const int64_t e = qz_clip_edges.clip_top;
    // d counts whole rows, so s is the 16.16 change of x per row. From a = (10, 20) to b = (0,
    // -10) with the edge at 0, d is 30, s is 21845 and ten rows from b give 218450, about 3.33
    // pixels. If the ends are less than a row apart, the row count from b is 0 too and x is b's.
    const int64_t d = ((int64_t)v[a].y - v[b].y) >> 16;
    const int64_t s = edge_slope((int64_t)v[a].x - v[b].x, d);
    out->x = hold32(v[b].x + s * ((e - v[b].y) >> 16));
    out->y = (int32_t)e;
}

void qz_clip_edge_bottom(const QzPolygonVertex* v, int32_t a, int32_t b, QzPolygonVertex* out) {
    const int64_t e = qz_clip_edges.clip_bottom;
    // b lies below the edge, so d and the row count from b are both negative and their signs
    // cancel in the product.
    const int64_t d = (((int64_t)v[a].y - v[b].y) + 1) >> 16;
    const int64_t s = edge_slope(((int64_t)v[a].x - v[b].x) + 1, d);
    out->x = hold32(v[b].x + s * ((e - v[b].y) >> 16));
    out->y = (int32_t)e;
}

// Same method with the axes swapped: s is the change of y per whole column, and x is set to the
// edge exactly.
void qz_clip_edge_left(const QzPolygonVertex* v, int32_t a, int32_t b, QzPolygonVertex* out) {
    const int64_t e = qz_clip_edges.clip_left;
    const int64_t d = ((int64_t)v[a].x - v[b].x) >> 16;
    const int64_t s = edge_slope(((int64_t)v[a].y - v[b].y) + 65536, d);
    out->y = hold32(v[b].y + s * ((e - v[b].x) >> 16));
    out->x = (int32_t)e;
}

void qz_clip_edge_right(const QzPolygonVertex* v, int32_t a, int32_t b, QzPolygonVertex* out) {
    const int64_t e = qz_clip_edges.clip_right;
    const int64_t d = (((int64_t)v[a].x - v[b].x) + 1) >> 16;
    const int64_t s = edge_slope(((int64_t)v[a].y - v[b].y) + 1, d);
    out->y = hold32(v[b].y + s * ((e - v[b].x) >> 16));
    out->x = (int32_t)e;
}

using ClipInside = bool (*)(const QzPolygonVertex& p);
using ClipEdge = void (*)(const QzPolygonVertex* v, int32_t a, int32_t b, QzPolygonVertex* out);

// One Sutherland-Hodgman pass, prev starting at the last vertex. The output
// is bounded by its room; a triangle never comes near it.
static int32_t clip_pass(const QzPolygonVertex* in, int32_t n, QzPolygonVertex* out, ClipInside inside,
                         ClipEdge edge) {
    // An earlier pass may have removed everything; without this test prev would be -1 and index
    // before the array.
    if (n <= 0) return 0;
    n = std::min(n, QZ_CLIP_VERTICES);
    int32_t count = 0;
    auto emit_cut = [&](int32_t a, int32_t b) {
        if (count < QZ_CLIP_VERTICES) edge(in, a, b, &out[count++]);
    };
    auto emit = [&](int32_t i) {
        if (count < QZ_CLIP_VERTICES) {
            out[count].x = in[i].x;
            out[count].y = in[i].y;
            count++;
        }
    };
    // Starting at the last vertex handles the closing edge first. For a triangle A, B, C with only
    // C outside, the output is the cut on C-A, then A, B and the cut on B-C.
    int32_t prev = n - 1;
    for (int32_t cur = 0; cur < n; prev = cur, cur++) {
        const bool prev_in = inside(in[prev]);
        const bool cur_in = inside(in[cur]);
        if (prev_in && cur_in) {
            emit(cur);
        } else if (cur_in) {
            // The inside vertex goes first, as the cut functions expect. An edge shared by two
            // polygons thus gets the same cut whichever way each walks it.
            emit_cut(cur, prev);
            emit(cur);
        } else if (prev_in) {
            emit_cut(prev, cur);
        }
    }
    return count;
}

// The test is inclusive, so vertices on the edge are kept uncut.
int32_t qz_clip_polygon_top(const QzPolygonVertex* in, int32_t n, QzPolygonVertex* out) {
    return clip_pass(in, n, out, [](const QzPolygonVertex& p) { return p.y >= qz_clip_edges.clip_top; },
                     qz_clip_edge_top);
}

int32_t qz_clip_polygon_bottom(const QzPolygonVertex* in, int32_t n, QzPolygonVertex* out) {
    return clip_pass(in, n, out, [](const QzPolygonVertex& p) { return p.y <= qz_clip_edges.clip_bottom; },
                     qz_clip_edge_bottom);
}

int32_t qz_clip_polygon_left(const QzPolygonVertex* in, int32_t n, QzPolygonVertex* out) {
    return clip_pass(in, n, out, [](const QzPolygonVertex& p) { return p.x >= qz_clip_edges.clip_left; },
                     qz_clip_edge_left);
}

int32_t qz_clip_polygon_right(const QzPolygonVertex* in, int32_t n, QzPolygonVertex* out) {
    return clip_pass(in, n, out, [](const QzPolygonVertex& p) { return p.x <= qz_clip_edges.clip_right; },
                     qz_clip_edge_right);
}
