// Gouraud-shaded textured rasterizers: every texel goes through a shade
// table at a level interpolated over the triangle from its vertex shades,
// written as lookup[row x 256 + texel]. Affine members (T_CGOURAUD_TEXTURED8
// to T_XWGOURAUD_TEXTURED8) and offset-table members (T_LCGOURAUD_TEXTURED
// ... T_LXGOURAUD_TEXTURED), and the six loops the perspective members
// (engine/soft/qzpgtex.h) share.
#pragma once

#include <cstdint>

#include "engine/qzpoly.h"
#include "toolkit/ktarget.h"

// Triangle routines: the shade-table data (rows x 256 bytes, padded to 256
// rows by the engine) is kept in qz_span.lookup while the triangle is drawn.
void qz_raster_gouraud_textured(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* table);
void qz_raster_gouraud_textured_clipped(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* table);
void qz_raster_lgouraud_textured(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* table);
void qz_raster_lgouraud_textured_clipped(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* table);

// Affine spans by mode: s is the 16.16 shade at xl, ds/dx its gradient.
using QzGouraudTexturedSpanProc = void (*)(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t s,
                                           int32_t dudx, int32_t dvdx, int32_t dsdx);
void qz_span_gouraud_textured(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t s, int32_t dudx,
                              int32_t dvdx, int32_t dsdx);
void qz_span_gouraud_textured_clipped(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t s,
                                      int32_t dudx, int32_t dvdx, int32_t dsdx);
void qz_span_gouraud_textured_wrap(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t s,
                                   int32_t dudx, int32_t dvdx, int32_t dsdx);
void qz_span_gouraud_textured_wrap_clipped(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t s,
                                           int32_t dudx, int32_t dvdx, int32_t dsdx);
void qz_span_gouraud_textured_transparent(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t s,
                                          int32_t dudx, int32_t dvdx, int32_t dsdx);
void qz_span_gouraud_textured_transparent_clipped(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v,
                                                  int32_t s, int32_t dudx, int32_t dvdx, int32_t dsdx);
void qz_span_gouraud_textured_wrap_transparent(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v,
                                               int32_t s, int32_t dudx, int32_t dvdx, int32_t dsdx);
void qz_span_gouraud_textured_wrap_transparent_clipped(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v,
                                                       int32_t s, int32_t dudx, int32_t dvdx, int32_t dsdx);
void qz_span_gouraud_textured_covered(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t s,
                                      int32_t dudx, int32_t dvdx, int32_t dsdx, int32_t y);

// Loops: pixel k shows the texel of the start plus k steps at the start
// level plus k level steps (the 8.8 level of shade_start / shade_step in the
// affine loops, stepped on its own: it never carries into u or v). The
// transparent ones skip texel 0 and step on.
void qz_loop_gouraud_shaded_wrap(uint8_t* dst, uint32_t offset, uint16_t u_frac, uint16_t v_frac);
void qz_loop_gouraud_shaded_wrap_transparent(uint8_t* dst, uint32_t offset, uint16_t u_frac, uint16_t v_frac);
void qz_loop_gouraud_shaded(uint8_t* dst, int64_t texel_offset, uint16_t u_frac, uint16_t v_frac);
void qz_loop_gouraud_shaded_transparent(uint8_t* dst, int64_t texel_offset, uint16_t u_frac, uint16_t v_frac);

// Offset-table spans: first pixel (xl + 64000) >> 16; pixel i fetches start
// + qz_texel_offsets[i] at the 8.16 level of s stepped by ds/dx; the loop is
// chosen by QZ_RASTER_TRANSPARENT, also in front-to-back mode.
void qz_span_lgouraud_textured(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t s,
                               int32_t dsdx);
void qz_span_lgouraud_textured_clipped(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                       int32_t dvdx, int32_t s, int32_t dsdx);
void qz_span_lgouraud_textured_covered(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                       int32_t dvdx, int32_t s, int32_t dsdx, int32_t y);
void qz_loop_offsets_gouraud_shaded(uint8_t* dst, int64_t start, const int32_t* table, const uint8_t* shade_data,
                                    uint16_t fraction);
void qz_loop_offsets_gouraud_shaded_transparent(uint8_t* dst, int64_t start, const int32_t* table,
                                                const uint8_t* shade_data, uint16_t fraction);
