// Translucent textured rasterizers: every pixel is entry d x 256 + t of a
// 64 KB translucency table (d the colour on the target, t the texel), in
// the affine, offset-table ("L") and perspective ("P") geometry of the
// flat-shaded families. Spans end 1536/65536 of a pixel early (1535 in the
// affine family), so triangles sharing an edge write its columns once.
#pragma once

#include <cstdint>

#include "engine/qzpoly.h"
#include "toolkit/ktarget.h"

// Triangle routines: the translucency table (65536 bytes) is the third
// argument and is kept in qz_span.lookup while the triangle is drawn. The
// affine triangles hand xr - 1535 to their spans.
void qz_raster_translucent(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* table);
void qz_raster_translucent_clipped(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* table);

// Affine spans by mode (plain, wrap, transparent, both), unclipped and clipped.
void qz_span_translucent(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                           int32_t dvdx);
void qz_span_translucent_clipped(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                   int32_t dvdx);
void qz_span_translucent_wrap(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                int32_t dvdx);
void qz_span_translucent_wrap_clipped(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                        int32_t dvdx);
void qz_span_translucent_transparent(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                       int32_t dvdx);
void qz_span_translucent_transparent_clipped(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v,
                                               int32_t dudx, int32_t dvdx);
void qz_span_translucent_wrap_transparent(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v,
                                            int32_t dudx, int32_t dvdx);
void qz_span_translucent_wrap_transparent_clipped(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v,
                                                    int32_t dudx, int32_t dvdx);
// Front-to-back row: the clipped wrapping or stepped span (texel 0 drawn
// too) into each still uncovered range of line y.
void qz_span_translucent_covered(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                   int32_t dvdx, int32_t y);

// Loops: pixels_left pixels, writing lookup[d x 256 + t] over target colour
// d for texel t. The wrapping loops step before they fetch, the stepped
// loops fetch first; the transparent ones skip texel 0.
void qz_loop_translucent_wrap(uint8_t* dst, uint32_t offset, uint16_t u_frac, uint16_t v_frac);
void qz_loop_translucent_wrap_transparent(uint8_t* dst, uint32_t offset, uint16_t u_frac, uint16_t v_frac);
void qz_loop_translucent(uint8_t* dst, int64_t texel_offset, uint16_t u_frac, uint16_t v_frac);
void qz_loop_translucent_transparent(uint8_t* dst, int64_t texel_offset, uint16_t u_frac, uint16_t v_frac);
