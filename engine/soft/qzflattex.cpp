// Flat-shaded textured rasterizers: T_CFLAT_TEXTURED to T_XWFLAT_TEXTURED
// (affine), and the affine triangle walk the translucent family shares.
#include "engine/soft/qzflattex.h"

#include "engine/qzglobals.h"
#include "engine/soft/qzlitloop.h"
#include "engine/soft/qzspan.h"

using namespace qzlit;

// ---------------------------------------------------------------------------
// The shared affine walk
// ---------------------------------------------------------------------------

namespace {

struct AffineWalk {
    QzTexturedSpanProc span;
    CoveredSpanProc covered;  // set in front-to-back mode
    int32_t right_cut;
};

void affine_row(const QzWalkRow* r, void* context) {
    const AffineWalk* w = static_cast<const AffineWalk*>(context);
    const int32_t xr = sub32(r->xr, w->right_cut);
    if (w->covered)
        w->covered(r->row, r->xl, xr, r->value[0], r->value[1], r->gradient[0], r->gradient[1], r->y);
    else
        w->span(r->row, r->xl, xr, r->value[0], r->value[1], r->gradient[0], r->gradient[1]);
}

}  // namespace

void qzlit::draw_affine(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* lookup, bool clipped,
                        const AffineFamily* family) {
    qz_span.lookup = lookup;
    if (!polygon || !texture || !lookup) return;
    QzWalkVertex v[3];
    qz_walk_vertices(polygon, v);
    QzTriangleSetup setup;
    if (!qz_setup_triangle(v, 2, &setup)) return;
    qz_span_set_texture(texture);
    const int32_t mode = qz_span.mode & 3;
    AffineWalk w{clipped ? family->clipped_spans[mode] : family->spans[mode],
                 qz_front_to_back ? family->covered : nullptr, family->right_cut};
    if (clipped)
        qz_walk_triangle_clipped(&setup, affine_row, &w);
    else
        qz_walk_triangle(&setup, affine_row, &w);
}

// ---------------------------------------------------------------------------
// Loops
// ---------------------------------------------------------------------------

void qz_loop_shaded_wrap(uint8_t* dst, uint32_t offset, uint16_t u_frac, uint16_t v_frac) {
    wrap_loop<false, true>(dst, offset, u_frac, v_frac, RowPixel{qz_span.lookup});
}
void qz_loop_shaded_wrap_transparent(uint8_t* dst, uint32_t offset, uint16_t u_frac, uint16_t v_frac) {
    wrap_loop<true, true>(dst, offset, u_frac, v_frac, RowPixel{qz_span.lookup});
}
void qz_loop_shaded(uint8_t* dst, int64_t texel_offset, uint16_t u_frac, uint16_t v_frac) {
    stepped_loop<false>(dst, texel_offset, u_frac, v_frac, RowPixel{qz_span.lookup});
}
void qz_loop_shaded_transparent(uint8_t* dst, int64_t texel_offset, uint16_t u_frac, uint16_t v_frac) {
    stepped_loop<true>(dst, texel_offset, u_frac, v_frac, RowPixel{qz_span.lookup});
}

// ---------------------------------------------------------------------------
// Affine spans
// ---------------------------------------------------------------------------

void qz_span_flat_textured(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                           int32_t dvdx) {
    affine_span<false>(row, xl, xr, u, v, dudx, dvdx, nullptr, qz_loop_shaded);
}
void qz_span_flat_textured_clipped(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                   int32_t dvdx) {
    affine_span<true>(row, xl, xr, u, v, dudx, dvdx, nullptr, qz_loop_shaded);
}
void qz_span_flat_textured_wrap(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                int32_t dvdx) {
    affine_span<false>(row, xl, xr, u, v, dudx, dvdx, qz_loop_shaded_wrap, nullptr);
}
void qz_span_flat_textured_wrap_clipped(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                        int32_t dvdx) {
    affine_span<true>(row, xl, xr, u, v, dudx, dvdx, qz_loop_shaded_wrap, nullptr);
}
void qz_span_flat_textured_transparent(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                       int32_t dvdx) {
    affine_span<false>(row, xl, xr, u, v, dudx, dvdx, nullptr, qz_loop_shaded_transparent);
}
void qz_span_flat_textured_transparent_clipped(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v,
                                               int32_t dudx, int32_t dvdx) {
    affine_span<true>(row, xl, xr, u, v, dudx, dvdx, nullptr, qz_loop_shaded_transparent);
}
void qz_span_flat_textured_wrap_transparent(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v,
                                            int32_t dudx, int32_t dvdx) {
    affine_span<false>(row, xl, xr, u, v, dudx, dvdx, qz_loop_shaded_wrap_transparent, nullptr);
}
void qz_span_flat_textured_wrap_transparent_clipped(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v,
                                                    int32_t dudx, int32_t dvdx) {
    affine_span<true>(row, xl, xr, u, v, dudx, dvdx, qz_loop_shaded_wrap_transparent, nullptr);
}

namespace {

struct CoveredArgs {
    uint8_t* row;
    int32_t xl, xr, u, v, dudx, dvdx;
};

void draw_flat_covered(void* context) {
    const CoveredArgs* c = static_cast<const CoveredArgs*>(context);
    if (qz_span.mode & QZ_RASTER_WRAP)
        qz_span_flat_textured_wrap_clipped(c->row, c->xl, c->xr, c->u, c->v, c->dudx, c->dvdx);
    else
        qz_span_flat_textured_clipped(c->row, c->xl, c->xr, c->u, c->v, c->dudx, c->dvdx);
}

const AffineFamily flat_family = {
    {qz_span_flat_textured, qz_span_flat_textured_wrap, qz_span_flat_textured_transparent,
     qz_span_flat_textured_wrap_transparent},
    {qz_span_flat_textured_clipped, qz_span_flat_textured_wrap_clipped, qz_span_flat_textured_transparent_clipped,
     qz_span_flat_textured_wrap_transparent_clipped},
    qz_span_flat_textured_covered,
    0,
};

}  // namespace

void qz_span_flat_textured_covered(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                   int32_t dvdx, int32_t y) {
    CoveredArgs c{row, xl, xr, u, v, dudx, dvdx};
    qz_cover_span(y, xl, xr, draw_flat_covered, &c);
}

// ---------------------------------------------------------------------------
// Triangles
// ---------------------------------------------------------------------------

void qz_raster_flat_textured(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* shade_row) {
    draw_affine(polygon, texture, shade_row, false, &flat_family);
}
void qz_raster_flat_textured_clipped(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* shade_row) {
    draw_affine(polygon, texture, shade_row, true, &flat_family);
}
