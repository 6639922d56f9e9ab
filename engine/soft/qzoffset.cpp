// The offset-table textured family. The table is filled once per triangle
// from its constant gradients; a span then needs one table read and one
// texel read per pixel. Entries are filled on demand, so a span never reads
// an entry left from another triangle, and the running extremes of the
// entries let a span prove in two comparisons that it stays inside the
// texture.
#include "engine/soft/qzoffset.h"

#include <algorithm>

#include "engine/qzglobals.h"
#include "engine/soft/qzlitloop.h"
#include "engine/soft/qzspan.h"
#include "engine/soft/qzwalk.h"
#include "engine/soft/qzwrap.h"

int32_t qz_texel_offsets[QZ_TEXEL_OFFSET_ENTRIES];

using namespace qzwrap;

QzTexelOffsetFill qz_texel_offset_fill;
int32_t qz_texel_offsets_low[QZ_TEXEL_OFFSET_ENTRIES];
int32_t qz_texel_offsets_high[QZ_TEXEL_OFFSET_ENTRIES];

void qz_extend_texel_offsets(int32_t count) {
    QzTexelOffsetFill& f = qz_texel_offset_fill;
    count = std::min(count, QZ_TEXEL_OFFSET_ENTRIES);
    for (int32_t i = f.filled; i < count; i++) {
        const int32_t e = add32(mul32(f.a_v >> 16, f.stride), f.a_u >> 16);
        qz_texel_offsets[i] = e;
        qz_texel_offsets_low[i] = i ? std::min(qz_texel_offsets_low[i - 1], e) : e;
        qz_texel_offsets_high[i] = i ? std::max(qz_texel_offsets_high[i - 1], e) : e;
        f.a_u = add32(f.a_u, f.dudx);
        f.a_v = add32(f.a_v, f.dvdx);
    }
    f.filled = std::max(f.filled, count);
}

bool qz_texel_offsets_scan_inside(int64_t start, const int32_t* table, int32_t n, int64_t texel_count) {
    if (n < 1 || !table) return false;
    int64_t low = table[0], high = table[0];
    for (int32_t i = 1; i < n; i++) {
        low = std::min<int64_t>(low, table[i]);
        high = std::max<int64_t>(high, table[i]);
    }
    return start + low >= 0 && start + high < texel_count;
}

namespace {

// Offset-table spans start a left end on its own column unless its
// fraction is 0xFFFF.
constexpr int32_t OFFSET_BIAS = 1;

// One row: the unclipped span goes on from entry `skipped` past a cut at
// the target's left edge (qz_texel_offsets_resume), the clipped one
// advances u and v past the clip window's left edge and starts at entry 0.
// The fractions of u and v are dropped.
template <bool Transparent, bool Clipped>
inline void span(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx, int32_t dvdx) {
    qzlit::SpanValues at{u, v, 0};
    const qzlit::OffsetSpan o =
        qzlit::offsets_columns<Clipped>(QzColumnRule::current(), row, xl, xr, OFFSET_BIAS, &at, dudx, dvdx, 0);
    if (o.n < 1) return;
    qz_count_span(o.n);
    const QzSpanTexture tx = qz_span_texture();
    if (tx.usable())
        qzlit::offsets_draw<Transparent>(tx, o, qz_stepped_offset(at.u, at.v, tx.stride), qzlit::CopyPixel{});
}

// A triangle of one transparency and clip form in one piece.
template <bool Transparent, bool Clipped>
void walk_mode(const QzTriangleSetup* setup) {
    const QzSpanTexture tx = qz_span_texture();
    const bool draws = tx.usable();
    qzlit::offsets_rows<0, Clipped, 2>(setup, OFFSET_BIAS, [&](const qzlit::OffsetSpan& o, const qzlit::SpanValues& at) __attribute__((always_inline)) {
        if (draws) qzlit::offsets_draw<Transparent>(tx, o, qz_stepped_offset(at.u, at.v, tx.stride), qzlit::CopyPixel{});
    });
}

// Front to back, every row goes to the covered span.
void row_covered(const QzWalkRow* r, void*) {
    qz_span_ltextured_covered(r->row, r->xl, r->xr, r->value[0], r->value[1], r->gradient[0], r->gradient[1], r->y);
}

void draw_ltextured(const QzPolygon* polygon, const KbxBlock* texture, bool clipped) {
    QzTriangleSetup setup;
    if (!qzlit::textured_setup(polygon, texture, 2, &setup)) return;
    qzlit::fill_offsets(&setup);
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
    qz_texel_offset_fill = {0, dudx, dvdx, stride, 0, 0};
    qz_extend_texel_offsets(count);
}

void qz_loop_offsets_texel(uint8_t* dst, int64_t start, const int32_t* table, int32_t count) {
    if (dst) qzlit::offsets_run<false>(qz_span_texture(), dst, count, start, table, qzlit::CopyPixel{});
}

void qz_loop_offsets_texel_transparent(uint8_t* dst, int64_t start, const int32_t* table, int32_t count) {
    if (dst) qzlit::offsets_run<true>(qz_span_texture(), dst, count, start, table, qzlit::CopyPixel{});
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
    qz_cover_span_with(y, xl, xr, OFFSET_BIAS, [&] { qz_span_ltextured_clipped(row, xl, xr, u, v, dudx, dvdx); });
}

void qz_raster_ltextured(QzPolygon* polygon, const KbxBlock* texture) { draw_ltextured(polygon, texture, false); }
void qz_raster_ltextured_clipped(QzPolygon* polygon, const KbxBlock* texture) {
    draw_ltextured(polygon, texture, true);
}
