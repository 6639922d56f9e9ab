// Flat-shaded textured rasterizers: a textured triangle whose texels all go
// through one 256-entry shade row, in the affine, offset-table ("L") and
// perspective ("P") geometry of the unshaded families.
#pragma once

#include <cstdint>

#include "engine/qzpoly.h"
#include "toolkit/ktarget.h"

// Triangle routines: the shade row (256 bytes) is the third argument and is
// kept in qz_span.lookup while the triangle is drawn.
void qz_raster_flat_textured(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* shade_row);
void qz_raster_flat_textured_clipped(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* shade_row);
void qz_raster_lflat_textured(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* shade_row);
void qz_raster_lflat_textured_clipped(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* shade_row);
void qz_raster_pflat_textured(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* shade_row);
void qz_raster_pflat_textured_clipped(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* shade_row);

// Affine spans by mode (plain, wrap, transparent, both), unclipped and clipped.
void qz_span_flat_textured(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx, int32_t dvdx);
void qz_span_flat_textured_clipped(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                   int32_t dvdx);
void qz_span_flat_textured_wrap(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx, int32_t dvdx);
void qz_span_flat_textured_wrap_clipped(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                        int32_t dvdx);
void qz_span_flat_textured_transparent(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                       int32_t dvdx);
void qz_span_flat_textured_transparent_clipped(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                               int32_t dvdx);
void qz_span_flat_textured_wrap_transparent(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                            int32_t dvdx);
void qz_span_flat_textured_wrap_transparent_clipped(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v,
                                                    int32_t dudx, int32_t dvdx);
// Front-to-back row: the clipped wrapping or stepped span (texel 0 drawn
// too) into each still uncovered range of line y.
void qz_span_flat_textured_covered(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                   int32_t dvdx, int32_t y);

// Loops: pixels_left pixels, writing lookup[t] for texel t. The wrapping
// loops step before they fetch, the stepped loops fetch first; the
// transparent ones skip texel 0 (not a zero entry of the row).
void qz_loop_shaded_wrap(uint8_t* dst, uint32_t offset, uint16_t u_frac, uint16_t v_frac);
void qz_loop_shaded_wrap_transparent(uint8_t* dst, uint32_t offset, uint16_t u_frac, uint16_t v_frac);
void qz_loop_shaded(uint8_t* dst, int64_t texel_offset, uint16_t u_frac, uint16_t v_frac);
void qz_loop_shaded_transparent(uint8_t* dst, int64_t texel_offset, uint16_t u_frac, uint16_t v_frac);

// Offset-table spans: the left end rounded with 64000 like the affine spans;
// pixel i fetches start + qz_texel_offsets[i]. The loop is chosen by
// QZ_RASTER_TRANSPARENT. The clipped span takes the gradients only for its
// left-clip advance.
void qz_span_lflat_textured(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v);
void qz_span_lflat_textured_clipped(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                    int32_t dvdx);
void qz_span_lflat_textured_covered(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                    int32_t dvdx, int32_t y);
// Offset-table loops: pixels_left pixels; the start is a texel offset from
// the current texture's first texel. A texel outside the texture is never
// read (such a pixel takes the nearest texel inside it).
void qz_loop_offsets_shaded(uint8_t* dst, int64_t start, const int32_t* table, const uint8_t* shade_row);
void qz_loop_offsets_shaded_transparent(uint8_t* dst, int64_t start, const int32_t* table, const uint8_t* shade_row);

// Perspective spans: 1/z, u/z and v/z at both ends; runs of
// qz_perspective_run pixels exact at their first pixel, drawn by the loops
// of the span's mode.
void qz_span_pflat_textured(uint8_t* row, int32_t xl, int32_t xr, float l_ooz, float l_uoz, float l_voz, float r_ooz,
                            float r_uoz, float r_voz);
void qz_span_pflat_textured_clipped(uint8_t* row, int32_t xl, int32_t xr, float l_ooz, float l_uoz, float l_voz,
                                    float r_ooz, float r_uoz, float r_voz);
void qz_span_pflat_textured_wrap(uint8_t* row, int32_t xl, int32_t xr, float l_ooz, float l_uoz, float l_voz,
                                 float r_ooz, float r_uoz, float r_voz);
void qz_span_pflat_textured_wrap_clipped(uint8_t* row, int32_t xl, int32_t xr, float l_ooz, float l_uoz, float l_voz,
                                         float r_ooz, float r_uoz, float r_voz);
void qz_span_pflat_textured_transparent(uint8_t* row, int32_t xl, int32_t xr, float l_ooz, float l_uoz, float l_voz,
                                        float r_ooz, float r_uoz, float r_voz);
void qz_span_pflat_textured_transparent_clipped(uint8_t* row, int32_t xl, int32_t xr, float l_ooz, float l_uoz,
                                                float l_voz, float r_ooz, float r_uoz, float r_voz);
void qz_span_pflat_textured_wrap_transparent(uint8_t* row, int32_t xl, int32_t xr, float l_ooz, float l_uoz,
                                             float l_voz, float r_ooz, float r_uoz, float r_voz);
void qz_span_pflat_textured_wrap_transparent_clipped(uint8_t* row, int32_t xl, int32_t xr, float l_ooz, float l_uoz,
                                                     float l_voz, float r_ooz, float r_uoz, float r_voz);
void qz_span_pflat_textured_covered(uint8_t* row, int32_t xl, int32_t xr, float l_ooz, float l_uoz, float l_voz,
                                    float r_ooz, float r_uoz, float r_voz, int32_t y);
