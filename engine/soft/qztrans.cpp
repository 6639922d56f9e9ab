// Translucent textured rasterizers: T_TRANSLUCENT_TEXTURED to
// T_XWTRANSLUCENT_TEXTURED and the light maps drawn like them (affine).
#include "engine/soft/qztrans.h"

#include "engine/soft/qzlitloop.h"
#include "engine/soft/qzspan.h"

using namespace qzlit;

// ---------------------------------------------------------------------------
// Loops
// ---------------------------------------------------------------------------

void qz_loop_translucent_wrap(uint8_t* dst, uint32_t offset, uint16_t u_frac, uint16_t v_frac) {
    wrap_loop<false, true>(dst, offset, u_frac, v_frac, BlendPixel{qz_span.lookup});
}
void qz_loop_translucent_wrap_transparent(uint8_t* dst, uint32_t offset, uint16_t u_frac, uint16_t v_frac) {
    wrap_loop<true, true>(dst, offset, u_frac, v_frac, BlendPixel{qz_span.lookup});
}
void qz_loop_translucent(uint8_t* dst, int64_t texel_offset, uint16_t u_frac, uint16_t v_frac) {
    stepped_loop<false>(dst, texel_offset, u_frac, v_frac, BlendPixel{qz_span.lookup});
}
void qz_loop_translucent_transparent(uint8_t* dst, int64_t texel_offset, uint16_t u_frac, uint16_t v_frac) {
    stepped_loop<true>(dst, texel_offset, u_frac, v_frac, BlendPixel{qz_span.lookup});
}

// ---------------------------------------------------------------------------
// Affine spans
// ---------------------------------------------------------------------------

void qz_span_translucent(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                           int32_t dvdx) {
    affine_span<false>(row, xl, xr, u, v, dudx, dvdx, nullptr, qz_loop_translucent);
}
void qz_span_translucent_clipped(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                   int32_t dvdx) {
    affine_span<true>(row, xl, xr, u, v, dudx, dvdx, nullptr, qz_loop_translucent);
}
void qz_span_translucent_wrap(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                int32_t dvdx) {
    affine_span<false>(row, xl, xr, u, v, dudx, dvdx, qz_loop_translucent_wrap, nullptr);
}
void qz_span_translucent_wrap_clipped(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                        int32_t dvdx) {
    affine_span<true>(row, xl, xr, u, v, dudx, dvdx, qz_loop_translucent_wrap, nullptr);
}
void qz_span_translucent_transparent(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                       int32_t dvdx) {
    affine_span<false>(row, xl, xr, u, v, dudx, dvdx, nullptr, qz_loop_translucent_transparent);
}
void qz_span_translucent_transparent_clipped(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v,
                                               int32_t dudx, int32_t dvdx) {
    affine_span<true>(row, xl, xr, u, v, dudx, dvdx, nullptr, qz_loop_translucent_transparent);
}
void qz_span_translucent_wrap_transparent(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v,
                                            int32_t dudx, int32_t dvdx) {
    affine_span<false>(row, xl, xr, u, v, dudx, dvdx, qz_loop_translucent_wrap_transparent, nullptr);
}
void qz_span_translucent_wrap_transparent_clipped(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v,
                                                    int32_t dudx, int32_t dvdx) {
    affine_span<true>(row, xl, xr, u, v, dudx, dvdx, qz_loop_translucent_wrap_transparent, nullptr);
}

namespace {

struct CoveredArgs {
    uint8_t* row;
    int32_t xl, xr, u, v, dudx, dvdx;
};

void draw_translucent_covered(void* context) {
    const CoveredArgs* c = static_cast<const CoveredArgs*>(context);
    if (qz_span.mode & QZ_RASTER_WRAP)
        qz_span_translucent_wrap_clipped(c->row, c->xl, c->xr, c->u, c->v, c->dudx, c->dvdx);
    else
        qz_span_translucent_clipped(c->row, c->xl, c->xr, c->u, c->v, c->dudx, c->dvdx);
}

const AffineFamily translucent_family = {
    {qz_span_translucent, qz_span_translucent_wrap, qz_span_translucent_transparent,
     qz_span_translucent_wrap_transparent},
    {qz_span_translucent_clipped, qz_span_translucent_wrap_clipped, qz_span_translucent_transparent_clipped,
     qz_span_translucent_wrap_transparent_clipped},
    qz_span_translucent_covered,
    1535,  // the affine right-end cut
};

}  // namespace

void qz_span_translucent_covered(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                   int32_t dvdx, int32_t y) {
    CoveredArgs c{row, xl, xr, u, v, dudx, dvdx};
    qz_cover_span(y, xl, xr, draw_translucent_covered, &c);
}

// ---------------------------------------------------------------------------
// Triangles
// ---------------------------------------------------------------------------

void qz_raster_translucent(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* table) {
    draw_affine(polygon, texture, table, false, &translucent_family);
}
void qz_raster_translucent_clipped(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* table) {
    draw_affine(polygon, texture, table, true, &translucent_family);
}
