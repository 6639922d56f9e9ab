// Gouraud-shaded textured rasterizers: the affine members
// T_CGOURAUD_TEXTURED8 to T_XWGOURAUD_TEXTURED8, the offset-table members
// T_LCGOURAUD_TEXTURED to T_LXGOURAUD_TEXTURED, and their six loops.
#include "engine/soft/qzgtex.h"

#include "engine/qzglobals.h"
#include "engine/soft/qzlitloop.h"
#include "engine/soft/qzspan.h"
#include "engine/soft/qzwalk.h"

using namespace qzlit;

namespace {

// The 8.8 level of the span state.
inline Level88Pixel level88() { return Level88Pixel{qz_span.lookup, qz_span.shade_start, qz_span.shade_step}; }

template <bool Wrap, bool Transparent, bool Clipped>
inline void gouraud_span(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t s, int32_t dudx,
                         int32_t dvdx, int32_t dsdx) {
    SpanValues at{u, v, s};
    uint8_t* dst = begin_span<Clipped>(row, xl, xr, &at, dudx, dvdx, dsdx);
    if (!dst) return;
    qz_span_load_steps(dudx, dvdx);
    qz_span.shade_start = (uint16_t)((uint32_t)(at.s >> 8) & 0xFFFFu);
    qz_span.shade_step = (uint16_t)((uint32_t)(dsdx >> 8) & 0xFFFFu);
    const uint16_t uf = (uint16_t)at.u, vf = (uint16_t)at.v;
    if (Wrap)
        wrap_loop<Transparent, false>(dst, qz_wrap_offset(at.u, at.v), uf, vf, level88());
    else
        stepped_loop<Transparent>(dst, qz_stepped_offset(at.u, at.v), uf, vf, level88());
}

// A triangle of one mode and clip form in one piece.
template <bool Wrap, bool Transparent, bool Clipped>
void walk_mode(const QzTriangleSetup* setup) {
    const int32_t dudx = setup->gradient[0], dvdx = setup->gradient[1], dsdx = setup->gradient[2];
    auto row = [=](uint8_t* line, int32_t, int32_t xl, int32_t xr, const int32_t* values) {
        gouraud_span<Wrap, Transparent, Clipped>(line, xl, xr, values[0], values[1], values[2], dudx, dvdx, dsdx);
    };
    if (Clipped)
        qzwalk::walk_triangle_clipped<3>(setup, row);
    else
        qzwalk::walk_triangle<3>(setup, row);
}

void gouraud_covered_row(const QzWalkRow* r, void*) {
    const int32_t* g = r->gradient;
    qz_span_gouraud_textured_covered(r->row, r->xl, r->xr, r->value[0], r->value[1], r->value[2], g[0], g[1], g[2],
                                     r->y);
}

void draw_gouraud(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* table, bool clipped) {
    qz_span.lookup = table;
    if (!polygon || !texture || !table) return;
    QzWalkVertex v[3];
    qz_walk_vertices(polygon, v);
    QzTriangleSetup setup;
    if (!qz_setup_triangle(v, 3, &setup)) return;
    qz_span_set_texture(texture);
    if (qz_front_to_back) {
        qz_walk_triangle_as(&setup, clipped, gouraud_covered_row, nullptr);
        return;
    }
    // The mode is chosen once for the triangle.
    using Walk = void (*)(const QzTriangleSetup*);
    static const Walk walks[2][4] = QZ_WALKS_BY_MODE(walk_mode);
    walks[clipped ? 1 : 0][qz_span.mode & 3](&setup);
}

struct CoveredArgs {
    uint8_t* row;
    int32_t xl, xr, u, v, s, dudx, dvdx, dsdx;
};

void draw_gouraud_covered(void* context) {
    const CoveredArgs* c = static_cast<const CoveredArgs*>(context);
    if (qz_span.mode & QZ_RASTER_WRAP)
        qz_span_gouraud_textured_wrap_clipped(c->row, c->xl, c->xr, c->u, c->v, c->s, c->dudx, c->dvdx, c->dsdx);
    else
        qz_span_gouraud_textured_clipped(c->row, c->xl, c->xr, c->u, c->v, c->s, c->dudx, c->dvdx, c->dsdx);
}

// The 8.16 level of shade_start_level, the fraction, shade_int_step and
// shade_step.
inline Level816Pixel level816(const uint8_t* table, uint16_t fraction) {
    return Level816Pixel{table, ((uint32_t)qz_span.shade_start_level << 16) | fraction,
                         ((uint32_t)qz_span.shade_int_step << 16) | qz_span.shade_step};
}

template <bool Transparent, bool Clipped>
inline void lgouraud_span(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx, int32_t dvdx,
                          int32_t s, int32_t dsdx) {
    SpanValues at{u, v, s};
    uint8_t* dst = nullptr;
    const int32_t* table = begin_offsets_span<Clipped>(row, xl, xr, &at, dudx, dvdx, dsdx, &dst);
    if (!table) return;
    const int64_t start = qz_stepped_offset(at.u, at.v);
    qz_span.shade_start_level = (uint8_t)((uint32_t)at.s >> 16);
    qz_span.shade_int_step = (uint8_t)((uint32_t)dsdx >> 16);
    qz_span.shade_step = (uint16_t)dsdx;
    offsets_loop<Transparent>(dst, start, table, level816(qz_span.lookup, (uint16_t)at.s));
}

template <bool Clipped>
inline void lgouraud_span_of_mode(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                  int32_t dvdx, int32_t s, int32_t dsdx) {
    if (qz_span.mode & QZ_RASTER_TRANSPARENT)
        lgouraud_span<true, Clipped>(row, xl, xr, u, v, dudx, dvdx, s, dsdx);
    else
        lgouraud_span<false, Clipped>(row, xl, xr, u, v, dudx, dvdx, s, dsdx);
}

// A triangle of one transparency and clip form in one piece.
template <bool Transparent, bool Clipped>
void lwalk_mode(const QzTriangleSetup* setup) {
    const int32_t dudx = setup->gradient[0], dvdx = setup->gradient[1], dsdx = setup->gradient[2];
    auto row = [=](uint8_t* line, int32_t, int32_t xl, int32_t xr, const int32_t* values) {
        lgouraud_span<Transparent, Clipped>(line, xl, xr, values[0], values[1], dudx, dvdx, values[2], dsdx);
    };
    if (Clipped)
        qzwalk::walk_triangle_clipped<3>(setup, row);
    else
        qzwalk::walk_triangle<3>(setup, row);
}

void lgouraud_covered_row(const QzWalkRow* r, void*) {
    const int32_t* g = r->gradient;
    qz_span_lgouraud_textured_covered(r->row, r->xl, r->xr, r->value[0], r->value[1], g[0], g[1], r->value[2], g[2],
                                      r->y);
}

void draw_lgouraud(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* table, bool clipped) {
    qz_span.lookup = table;
    if (!polygon || !texture || !table) return;
    QzWalkVertex v[3];
    qz_walk_vertices(polygon, v);
    QzTriangleSetup setup;
    if (!qz_setup_triangle(v, 3, &setup)) return;
    qz_span_set_texture(texture);
    fill_offsets(&setup);
    if (qz_front_to_back) {
        qz_walk_triangle_as(&setup, clipped, lgouraud_covered_row, nullptr);
    } else {
        // The loop is chosen once for the triangle.
        using Walk = void (*)(const QzTriangleSetup*);
        static const Walk walks[2][2] = {{lwalk_mode<false, false>, lwalk_mode<true, false>},
                                         {lwalk_mode<false, true>, lwalk_mode<true, true>}};
        walks[clipped ? 1 : 0][(qz_span.mode & QZ_RASTER_TRANSPARENT) ? 1 : 0](&setup);
    }
    offset_gradients.valid = false;
}

struct LCoveredArgs {
    uint8_t* row;
    int32_t xl, xr, u, v, dudx, dvdx, s, dsdx;
};

void draw_lgouraud_covered(void* context) {
    const LCoveredArgs* c = static_cast<const LCoveredArgs*>(context);
    qz_span_lgouraud_textured_clipped(c->row, c->xl, c->xr, c->u, c->v, c->dudx, c->dvdx, c->s, c->dsdx);
}

}  // namespace

// ---------------------------------------------------------------------------
// Offset-table loops: the 8.16 level of shade_start_level, the fraction
// argument, shade_int_step and shade_step.
// ---------------------------------------------------------------------------

void qz_loop_offsets_gouraud_shaded(uint8_t* dst, int64_t start, const int32_t* table, const uint8_t* shade_data,
                                    uint16_t fraction) {
    offsets_loop<false>(dst, start, table, level816(shade_data, fraction));
}
void qz_loop_offsets_gouraud_shaded_transparent(uint8_t* dst, int64_t start, const int32_t* table,
                                                const uint8_t* shade_data, uint16_t fraction) {
    offsets_loop<true>(dst, start, table, level816(shade_data, fraction));
}

// ---------------------------------------------------------------------------
// Loops: the fetch comes before the step in all four.
// ---------------------------------------------------------------------------

void qz_loop_gouraud_shaded_wrap(uint8_t* dst, uint32_t offset, uint16_t u_frac, uint16_t v_frac) {
    wrap_loop<false, false>(dst, offset, u_frac, v_frac, level88());
}
void qz_loop_gouraud_shaded_wrap_transparent(uint8_t* dst, uint32_t offset, uint16_t u_frac, uint16_t v_frac) {
    wrap_loop<true, false>(dst, offset, u_frac, v_frac, level88());
}
void qz_loop_gouraud_shaded(uint8_t* dst, int64_t texel_offset, uint16_t u_frac, uint16_t v_frac) {
    stepped_loop<false>(dst, texel_offset, u_frac, v_frac, level88());
}
void qz_loop_gouraud_shaded_transparent(uint8_t* dst, int64_t texel_offset, uint16_t u_frac, uint16_t v_frac) {
    stepped_loop<true>(dst, texel_offset, u_frac, v_frac, level88());
}

// ---------------------------------------------------------------------------
// Affine spans
// ---------------------------------------------------------------------------

void qz_span_gouraud_textured(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t s, int32_t dudx,
                              int32_t dvdx, int32_t dsdx) {
    gouraud_span<false, false, false>(row, xl, xr, u, v, s, dudx, dvdx, dsdx);
}
void qz_span_gouraud_textured_clipped(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t s,
                                      int32_t dudx, int32_t dvdx, int32_t dsdx) {
    gouraud_span<false, false, true>(row, xl, xr, u, v, s, dudx, dvdx, dsdx);
}
void qz_span_gouraud_textured_wrap(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t s,
                                   int32_t dudx, int32_t dvdx, int32_t dsdx) {
    gouraud_span<true, false, false>(row, xl, xr, u, v, s, dudx, dvdx, dsdx);
}
void qz_span_gouraud_textured_wrap_clipped(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t s,
                                           int32_t dudx, int32_t dvdx, int32_t dsdx) {
    gouraud_span<true, false, true>(row, xl, xr, u, v, s, dudx, dvdx, dsdx);
}
void qz_span_gouraud_textured_transparent(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t s,
                                          int32_t dudx, int32_t dvdx, int32_t dsdx) {
    gouraud_span<false, true, false>(row, xl, xr, u, v, s, dudx, dvdx, dsdx);
}
void qz_span_gouraud_textured_transparent_clipped(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v,
                                                  int32_t s, int32_t dudx, int32_t dvdx, int32_t dsdx) {
    gouraud_span<false, true, true>(row, xl, xr, u, v, s, dudx, dvdx, dsdx);
}
void qz_span_gouraud_textured_wrap_transparent(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v,
                                               int32_t s, int32_t dudx, int32_t dvdx, int32_t dsdx) {
    gouraud_span<true, true, false>(row, xl, xr, u, v, s, dudx, dvdx, dsdx);
}
void qz_span_gouraud_textured_wrap_transparent_clipped(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v,
                                                       int32_t s, int32_t dudx, int32_t dvdx, int32_t dsdx) {
    gouraud_span<true, true, true>(row, xl, xr, u, v, s, dudx, dvdx, dsdx);
}

void qz_span_gouraud_textured_covered(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t s,
                                      int32_t dudx, int32_t dvdx, int32_t dsdx, int32_t y) {
    CoveredArgs c{row, xl, xr, u, v, s, dudx, dvdx, dsdx};
    qz_cover_span(y, xl, xr, draw_gouraud_covered, &c);
}

// ---------------------------------------------------------------------------
// Offset-table spans
// ---------------------------------------------------------------------------

void qz_span_lgouraud_textured(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t s,
                               int32_t dsdx) {
    lgouraud_span_of_mode<false>(row, xl, xr, u, v, 0, 0, s, dsdx);
}
void qz_span_lgouraud_textured_clipped(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                       int32_t dvdx, int32_t s, int32_t dsdx) {
    lgouraud_span_of_mode<true>(row, xl, xr, u, v, dudx, dvdx, s, dsdx);
}
void qz_span_lgouraud_textured_covered(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                       int32_t dvdx, int32_t s, int32_t dsdx, int32_t y) {
    LCoveredArgs c{row, xl, xr, u, v, dudx, dvdx, s, dsdx};
    qz_cover_span(y, xl, xr, draw_lgouraud_covered, &c);
}

// ---------------------------------------------------------------------------
// Triangles
// ---------------------------------------------------------------------------

void qz_raster_lgouraud_textured(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* table) {
    draw_lgouraud(polygon, texture, table, false);
}
void qz_raster_lgouraud_textured_clipped(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* table) {
    draw_lgouraud(polygon, texture, table, true);
}

void qz_raster_gouraud_textured(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* table) {
    draw_gouraud(polygon, texture, table, false);
}
void qz_raster_gouraud_textured_clipped(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* table) {
    draw_gouraud(polygon, texture, table, true);
}
