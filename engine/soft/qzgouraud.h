// T_CGOURAUD and T_GOURAUD: a triangle filled with a palette index
// interpolated from the 16.16 corner shades (a ramp of neighbouring
// palette entries).
#pragma once

#include <cstdint>

#include "engine/qzpoly.h"

void qz_raster_gouraud(QzPolygon* polygon);
void qz_raster_gouraud_clipped(QzPolygon* polygon);

// One row from xl to xr (16.16), colour c (16.16) at xl stepped by dc/dx.
void qz_span_gouraud(uint8_t* row, int32_t xl, int32_t xr, int32_t c, int32_t dcdx);
void qz_span_gouraud_clipped(uint8_t* row, int32_t xl, int32_t xr, int32_t c, int32_t dcdx);
void qz_span_gouraud_covered(uint8_t* row, int32_t xl, int32_t xr, int32_t c, int32_t dcdx, int32_t y);

// Pixel k is the low byte of (c + k x dc/dx) >> 16.
void qz_loop_gouraud(uint8_t* dst, int32_t c, int32_t dcdx, int32_t count);
