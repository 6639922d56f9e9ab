// T_CFLAT and T_FLAT: a triangle filled with the palette index of V0's
// shade; clipped polygons go through the 2D polygon clipper and are filled
// as a fan of triangles.
#pragma once

#include <cstdint>

#include "engine/qzpoly.h"

// A triangle inside the clip window (clip bits 0).
void qz_raster_flat(QzPolygon* polygon);
// The polygon cut at the clip edges its clip bits name (4 left, 8 right,
// 1 top, 2 bottom, in that order), then filled as a fan.
void qz_raster_flat_clipped(QzPolygon* polygon, uint8_t clip_bits);
// A flat triangle walked as a clipped triangle, each row filled through
// qz_span_flat_clipped.
void qz_raster_flat_scissored(QzPolygon* polygon);
// Columns x1 .. x2 of a row cut to the clip window, filled with colour.
void qz_span_flat_clipped(uint8_t* row, int32_t x1, int32_t x2, uint8_t colour);
