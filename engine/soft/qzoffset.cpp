// The offset-table textured family. The table is filled once per triangle
// from its constant gradients; a span then needs one table read and one
// texel read per pixel. Entries are filled on demand, so a span never reads
// an entry left from another triangle, and the running extremes of the
// entries let a span prove in two comparisons that it stays inside the
// texture.
#include "engine/soft/qzoffset.h"

#include <algorithm>

#include "engine/qzglobals.h"
#include "engine/soft/qzspan.h"
#include "engine/soft/qzwalk.h"
#include "engine/soft/qzwrap.h"

int32_t qz_texel_offsets[QZ_TEXEL_OFFSET_ENTRIES];

namespace {

using namespace qzwrap;

struct OffsetFill {
    int32_t filled;      // entries computed for the current triangle
    int32_t dudx, dvdx;  // its gradients
    int32_t stride;
    int32_t a_u, a_v;    // the accumulators for entry `filled`
};
OffsetFill fill_state;
// Smallest and largest of entries 0 .. i.
int32_t prefix_low[QZ_TEXEL_OFFSET_ENTRIES];
int32_t prefix_high[QZ_TEXEL_OFFSET_ENTRIES];

void extend_offsets(int32_t count) {
    OffsetFill& f = fill_state;
    count = std::min(count, QZ_TEXEL_OFFSET_ENTRIES);
    for (int32_t i = f.filled; i < count; i++) {
        const int32_t e = add32(mul32(f.a_v >> 16, f.stride), f.a_u >> 16);
        qz_texel_offsets[i] = e;
        prefix_low[i] = i ? std::min(prefix_low[i - 1], e) : e;
        prefix_high[i] = i ? std::max(prefix_high[i - 1], e) : e;
        f.a_u = add32(f.a_u, f.dudx);
        f.a_v = add32(f.a_v, f.dvdx);
    }
    f.filled = std::max(f.filled, count);
}

// True when every texel start + table[0 .. count - 1] lies in the texture.
bool offsets_inside(int64_t start, const int32_t* table, int32_t count) {
    if (count < 1 || !qz_span.texels || qz_span.texel_count <= 0) return false;
    int64_t low, high;
    if (table == qz_texel_offsets && count <= fill_state.filled) {
        low = prefix_low[count - 1];
        high = prefix_high[count - 1];
    } else {
        low = high = table[0];
        for (int32_t i = 1; i < count; i++) {
            low = std::min<int64_t>(low, table[i]);
            high = std::max<int64_t>(high, table[i]);
        }
    }
    return start + low >= 0 && start + high < qz_span.texel_count;
}

template <bool Transparent, bool Checked>
void offsets_loop(uint8_t* dst, int64_t start, const int32_t* table, int32_t count) {
    const uint8_t* texels = qz_span.texels;
    for (int32_t i = 0; i < count; i++) {
        const int64_t at = start + table[i];
        const uint8_t t = texels[Checked ? qz_clamp_texel(at) : at];
        if (!Transparent || t) dst[i] = t;
    }
}

template <bool Transparent>
void run_offsets(uint8_t* dst, int64_t start, const int32_t* table, int32_t count) {
    if (count < 1 || !dst || !table || !qz_span.texels || qz_span.texel_count <= 0) return;
    if (offsets_inside(start, table, count))
        offsets_loop<Transparent, false>(dst, start, table, count);
    else
        offsets_loop<Transparent, true>(dst, start, table, count);
}

// Offset-table spans start a left end on its own column unless its
// fraction is 0xFFFF.
constexpr int32_t OFFSET_BIAS = 1;

// One row: the unclipped span goes on from entry `skipped` past a cut at
// the target's left edge (qz_texel_offsets_resume), the clipped one
// advances u and v past the clip window's left edge and starts at entry 0.
// The fractions of u and v are dropped.
template <bool Transparent, bool Clipped>
inline void span(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx, int32_t dvdx) {
    const QzSpanColumns c = Clipped ? qz_span_columns_clipped(xl, xr, OFFSET_BIAS) : qz_span_columns(xl, xr, OFFSET_BIAS);
    if (c.count < 1 || !row) return;
    int32_t entry = 0;
    if (!Clipped) {
        entry = qz_texel_offsets_resume(c.skipped, c.count, &u, &v);
    } else if (c.skipped) {
        u = add32(u, mul32(dudx, c.skipped));
        v = add32(v, mul32(dvdx, c.skipped));
    }
    const int32_t ready = qz_texel_offsets_ready(entry + c.count);
    const int32_t n = std::min(c.count, ready - entry);
    if (n < 1) return;
    qz_count_span(n);
    run_offsets<Transparent>(row + c.first, qz_stepped_offset(u, v), qz_texel_offsets + entry, n);
}

// A triangle of one transparency and clip form in one piece.
template <bool Transparent, bool Clipped>
void walk_mode(const QzTriangleSetup* setup) {
    const int32_t dudx = setup->gradient[0], dvdx = setup->gradient[1];
    auto row = [dudx, dvdx](uint8_t* line, int32_t, int32_t xl, int32_t xr, const int32_t* values) {
        span<Transparent, Clipped>(line, xl, xr, values[0], values[1], dudx, dvdx);
    };
    if (Clipped)
        qzwalk::walk_triangle_clipped<2>(setup, row);
    else
        qzwalk::walk_triangle<2>(setup, row);
}

struct CoveredSpan {
    uint8_t* row;
    int32_t xl, xr, u, v, dudx, dvdx;
};

void draw_covered(void* context) {
    const CoveredSpan* c = static_cast<const CoveredSpan*>(context);
    qz_span_ltextured_clipped(c->row, c->xl, c->xr, c->u, c->v, c->dudx, c->dvdx);
}

// Front to back, every row goes to the covered span.
void row_covered(const QzWalkRow* r, void*) {
    qz_span_ltextured_covered(r->row, r->xl, r->xr, r->value[0], r->value[1], r->gradient[0], r->gradient[1], r->y);
}

void draw_ltextured(const QzPolygon* polygon, const KbxBlock* texture, bool clipped) {
    if (!polygon || !texture) return;
    QzWalkVertex v[3];
    qz_walk_vertices(polygon, v);
    QzTriangleSetup setup;
    if (!qz_setup_triangle(v, 2, &setup)) return;
    qz_span_set_texture(texture);
    // A span holds up to the widest row's distance + 2 pixels.
    const int32_t widest = std::clamp<int32_t>(setup.widest, 0, QZ_TEXEL_OFFSET_ENTRIES - 2);
    qz_fill_texel_offsets(setup.gradient[0], setup.gradient[1], qz_span.stride, widest + 2);
    if (qz_front_to_back) {
        qz_walk_triangle_as(&setup, clipped, row_covered, nullptr);
        return;
    }
    // The loop is chosen once for the triangle.
    using Walk = void (*)(const QzTriangleSetup*);
    static const Walk walks[2][2] = {{walk_mode<false, false>, walk_mode<true, false>},
                                     {walk_mode<false, true>, walk_mode<true, true>}};
    walks[clipped ? 1 : 0][(qz_span.mode & QZ_RASTER_TRANSPARENT) ? 1 : 0](&setup);
}

}  // namespace

void qz_fill_texel_offsets(int32_t dudx, int32_t dvdx, int32_t stride, int32_t count) {
    fill_state = {0, dudx, dvdx, stride, 0, 0};
    extend_offsets(count);
}

int32_t qz_texel_offsets_ready(int32_t count) {
    if (count <= 0) return 0;
    if (count > fill_state.filled) extend_offsets(count);
    return std::min(count, fill_state.filled);
}

int32_t qz_texel_offsets_resume(int32_t skipped, int32_t count, int32_t* u, int32_t* v) {
    if (skipped <= 0 || (int64_t)skipped + count <= QZ_TEXEL_OFFSET_ENTRIES) return skipped > 0 ? skipped : 0;
    *u = add32(*u, mul32(fill_state.dudx, skipped));
    *v = add32(*v, mul32(fill_state.dvdx, skipped));
    return 0;
}

void qz_loop_offsets_texel(uint8_t* dst, int64_t start, const int32_t* table, int32_t count) {
    run_offsets<false>(dst, start, table, count);
}

void qz_loop_offsets_texel_transparent(uint8_t* dst, int64_t start, const int32_t* table, int32_t count) {
    run_offsets<true>(dst, start, table, count);
}

void qz_span_ltextured(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v) {
    if (qz_span.mode & QZ_RASTER_TRANSPARENT)
        span<true, false>(row, xl, xr, u, v, 0, 0);
    else
        span<false, false>(row, xl, xr, u, v, 0, 0);
}

void qz_span_ltextured_clipped(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                               int32_t dvdx) {
    if (qz_span.mode & QZ_RASTER_TRANSPARENT)
        span<true, true>(row, xl, xr, u, v, dudx, dvdx);
    else
        span<false, true>(row, xl, xr, u, v, dudx, dvdx);
}

void qz_span_ltextured_covered(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                               int32_t dvdx, int32_t y) {
    // The ranges are used up from the offset spans' own first column.
    CoveredSpan c{row, xl, xr, u, v, dudx, dvdx};
    qz_cover_span_biased(y, xl, xr, OFFSET_BIAS, draw_covered, &c);
}

void qz_raster_ltextured(QzPolygon* polygon, const KbxBlock* texture) { draw_ltextured(polygon, texture, false); }
void qz_raster_ltextured_clipped(QzPolygon* polygon, const KbxBlock* texture) {
    draw_ltextured(polygon, texture, true);
}
