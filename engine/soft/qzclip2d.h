// The 2D polygon clipper of the clipped flat rasterizer: one
// Sutherland-Hodgman pass per clip edge over vertices whose x and y are
// 16.16, against the 16.16 clip edges of the span state.
#pragma once

#include <cstdint>

#include "engine/qzpoly.h"

// Room of every clipper array. A triangle cut by four edges has at most
// seven vertices; a pass never writes more than this many.
constexpr int32_t QZ_CLIP_VERTICES = 10;

// Clip bits of a polygon's flag byte, as the clipped flat routine reads them.
constexpr uint8_t QZ_CLIP2D_TOP = 1;
constexpr uint8_t QZ_CLIP2D_BOTTOM = 2;
constexpr uint8_t QZ_CLIP2D_LEFT = 4;
constexpr uint8_t QZ_CLIP2D_RIGHT = 8;

// One pass: the part of the n vertices of `in` inside the edge goes to
// `out` (QZ_CLIP_VERTICES records); returns the output count. Only x and y
// of the output are written.
int32_t qz_clip_polygon_top(const QzPolygonVertex* in, int32_t n, QzPolygonVertex* out);
int32_t qz_clip_polygon_bottom(const QzPolygonVertex* in, int32_t n, QzPolygonVertex* out);
int32_t qz_clip_polygon_left(const QzPolygonVertex* in, int32_t n, QzPolygonVertex* out);
int32_t qz_clip_polygon_right(const QzPolygonVertex* in, int32_t n, QzPolygonVertex* out);

// The intersection of the edge a-b with a clip edge, b being the vertex
// outside it; only x and y of `out` are written.
void qz_clip_edge_top(const QzPolygonVertex* v, int32_t a, int32_t b, QzPolygonVertex* out);
void qz_clip_edge_bottom(const QzPolygonVertex* v, int32_t a, int32_t b, QzPolygonVertex* out);
void qz_clip_edge_left(const QzPolygonVertex* v, int32_t a, int32_t b, QzPolygonVertex* out);
void qz_clip_edge_right(const QzPolygonVertex* v, int32_t a, int32_t b, QzPolygonVertex* out);

// Whole pixels to the clipper's 16.16. Coordinates are held to the 16-bit
// range of the toolkit first, so the 16.16 form cannot overflow.
int32_t qz_clip_to_fixed(int32_t pixels);
