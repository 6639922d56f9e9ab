// T_WIREFRAME: a triangle's edges as lines in the colour of V0's shade.
#pragma once

#include <cstdint>

#include "engine/qzpoly.h"

// Draws n of the edges V0-V1, V1-V2, V2-V0 (the list drawing passes 3).
void qz_raster_wireframe(QzPolygon* polygon, int32_t n);
// The same, each edge cut at the 16.16 clip edges first.
void qz_raster_wireframe_clipped(QzPolygon* polygon, int32_t n);
// A line of whole-pixel ends clipped top, bottom, left, right against the
// 16.16 clip edges of the span state, then drawn in the current colour.
void qz_draw_clipped_line(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
