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
void qz_raster_ltranslucent(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* table);
void qz_raster_ltranslucent_clipped(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* table);
// The perspective triangles hand xr - 1536 to their spans.
void qz_raster_ptranslucent(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* table);
void qz_raster_ptranslucent_clipped(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* table);

// Affine spans by mode (plain, wrap, transparent, both), unclipped and clipped.
void qz_span_translucent(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx, int32_t dvdx);
void qz_span_translucent_clipped(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                 int32_t dvdx);
void qz_span_translucent_wrap(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx, int32_t dvdx);
void qz_span_translucent_wrap_clipped(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                      int32_t dvdx);
void qz_span_translucent_transparent(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                     int32_t dvdx);
void qz_span_translucent_transparent_clipped(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                             int32_t dvdx);
void qz_span_translucent_wrap_transparent(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                          int32_t dvdx);
void qz_span_translucent_wrap_transparent_clipped(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v,
                                                  int32_t dudx, int32_t dvdx);
// Front-to-back row: the clipped wrapping or stepped span (texel 0 drawn
// too) into each still uncovered range of line y.
void qz_span_translucent_covered(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx, int32_t dvdx,
                                 int32_t y);

// Loops: pixels_left pixels, writing lookup[d x 256 + t] over target colour
// d for texel t. The wrapping loops step before they fetch, the stepped
// loops fetch first; the transparent ones skip texel 0.
void qz_loop_translucent_wrap(uint8_t* dst, uint32_t offset, uint16_t u_frac, uint16_t v_frac);
void qz_loop_translucent_wrap_transparent(uint8_t* dst, uint32_t offset, uint16_t u_frac, uint16_t v_frac);
void qz_loop_translucent(uint8_t* dst, int64_t texel_offset, uint16_t u_frac, uint16_t v_frac);
void qz_loop_translucent_transparent(uint8_t* dst, int64_t texel_offset, uint16_t u_frac, uint16_t v_frac);

// Offset-table spans: xr - 1536 first, then the flat-shaded offset-table
// span rules with the translucent offset loops.
void qz_span_ltranslucent(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v);
void qz_span_ltranslucent_clipped(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                  int32_t dvdx);
void qz_span_ltranslucent_covered(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                  int32_t dvdx, int32_t y);
void qz_loop_offsets_translucent(uint8_t* dst, int64_t start, const int32_t* table, const uint8_t* lookup);
void qz_loop_offsets_translucent_transparent(uint8_t* dst, int64_t start, const int32_t* table, const uint8_t* lookup);

// Perspective spans: 1/z, u/z and v/z at both ends; runs of
// qz_perspective_run pixels exact at their first pixel, drawn by the loops
// of the span's mode.
void qz_span_ptranslucent(uint8_t* row, int32_t xl, int32_t xr, float l_ooz, float l_uoz, float l_voz, float r_ooz,
                          float r_uoz, float r_voz);
void qz_span_ptranslucent_clipped(uint8_t* row, int32_t xl, int32_t xr, float l_ooz, float l_uoz, float l_voz,
                                  float r_ooz, float r_uoz, float r_voz);
void qz_span_ptranslucent_wrap(uint8_t* row, int32_t xl, int32_t xr, float l_ooz, float l_uoz, float l_voz, float r_ooz,
                               float r_uoz, float r_voz);
void qz_span_ptranslucent_wrap_clipped(uint8_t* row, int32_t xl, int32_t xr, float l_ooz, float l_uoz, float l_voz,
                                       float r_ooz, float r_uoz, float r_voz);
void qz_span_ptranslucent_transparent(uint8_t* row, int32_t xl, int32_t xr, float l_ooz, float l_uoz, float l_voz,
                                      float r_ooz, float r_uoz, float r_voz);
void qz_span_ptranslucent_transparent_clipped(uint8_t* row, int32_t xl, int32_t xr, float l_ooz, float l_uoz,
                                              float l_voz, float r_ooz, float r_uoz, float r_voz);
void qz_span_ptranslucent_wrap_transparent(uint8_t* row, int32_t xl, int32_t xr, float l_ooz, float l_uoz, float l_voz,
                                           float r_ooz, float r_uoz, float r_voz);
void qz_span_ptranslucent_wrap_transparent_clipped(uint8_t* row, int32_t xl, int32_t xr, float l_ooz, float l_uoz,
                                                   float l_voz, float r_ooz, float r_uoz, float r_voz);
void qz_span_ptranslucent_covered(uint8_t* row, int32_t xl, int32_t xr, float l_ooz, float l_uoz, float l_voz,
                                  float r_ooz, float r_uoz, float r_voz, int32_t y);
