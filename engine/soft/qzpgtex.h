// Perspective Gouraud-shaded textured rasterizers: T_PCGOURAUD_TEXTURED to
// T_PXWGOURAUD_TEXTURED. The texture follows the perspective runs (exact at
// every run start, affine within); the shade is interpolated linearly in
// screen space, restarted exactly at every run and stepped in 8.8 within,
// and looked up as row x 256 + texel by the Gouraud-shaded loops.
#pragma once

#include <cstdint>

#include "engine/qzpoly.h"
#include "toolkit/ktarget.h"

// Triangle routines: the shade-table data is kept in qz_span.lookup while
// the triangle is drawn.
void qz_raster_pgouraud_textured(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* table);
void qz_raster_pgouraud_textured_clipped(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* table);

// Spans: both ends' 1/z, u/z and v/z, then s (16.16 shade at xl) and ds/dx.
using QzPerspectiveGouraudSpanProc = void (*)(uint8_t* row, int32_t xl, int32_t xr, float l_ooz, float l_uoz,
                                              float l_voz, float r_ooz, float r_uoz, float r_voz, int32_t s,
                                              int32_t dsdx);
void qz_span_pgouraud_textured(uint8_t* row, int32_t xl, int32_t xr, float l_ooz, float l_uoz, float l_voz, float r_ooz,
                               float r_uoz, float r_voz, int32_t s, int32_t dsdx);
void qz_span_pgouraud_textured_clipped(uint8_t* row, int32_t xl, int32_t xr, float l_ooz, float l_uoz, float l_voz,
                                       float r_ooz, float r_uoz, float r_voz, int32_t s, int32_t dsdx);
void qz_span_pgouraud_textured_wrap(uint8_t* row, int32_t xl, int32_t xr, float l_ooz, float l_uoz, float l_voz,
                                    float r_ooz, float r_uoz, float r_voz, int32_t s, int32_t dsdx);
void qz_span_pgouraud_textured_wrap_clipped(uint8_t* row, int32_t xl, int32_t xr, float l_ooz, float l_uoz, float l_voz,
                                            float r_ooz, float r_uoz, float r_voz, int32_t s, int32_t dsdx);
void qz_span_pgouraud_textured_transparent(uint8_t* row, int32_t xl, int32_t xr, float l_ooz, float l_uoz, float l_voz,
                                           float r_ooz, float r_uoz, float r_voz, int32_t s, int32_t dsdx);
void qz_span_pgouraud_textured_transparent_clipped(uint8_t* row, int32_t xl, int32_t xr, float l_ooz, float l_uoz,
                                                   float l_voz, float r_ooz, float r_uoz, float r_voz, int32_t s,
                                                   int32_t dsdx);
void qz_span_pgouraud_textured_wrap_transparent(uint8_t* row, int32_t xl, int32_t xr, float l_ooz, float l_uoz,
                                                float l_voz, float r_ooz, float r_uoz, float r_voz, int32_t s,
                                                int32_t dsdx);
void qz_span_pgouraud_textured_wrap_transparent_clipped(uint8_t* row, int32_t xl, int32_t xr, float l_ooz, float l_uoz,
                                                        float l_voz, float r_ooz, float r_uoz, float r_voz, int32_t s,
                                                        int32_t dsdx);
void qz_span_pgouraud_textured_covered(uint8_t* row, int32_t xl, int32_t xr, float l_ooz, float l_uoz, float l_voz,
                                       float r_ooz, float r_uoz, float r_voz, int32_t s, int32_t dsdx, int32_t y);
