// The polygon list: the frame's screen triangles, from face submission
// through the key sorts to the rasterizers.
#pragma once

#include <cstddef>
#include <cstdint>

// Clip-code bit of a vertex made by the 3D clipper and not yet projected.
constexpr int32_t QZ_CLIP_PROJECT = 0x80;

// Polygon flag byte: fog reached a corner. Any other non-zero value asks
// the list drawing for the 2D-clipped rasterizers.
constexpr uint8_t QZ_POLY_FOG = 0x20;

// One screen vertex.
struct QzPolygonVertex {
    int32_t x, y;      // whole pixels
    int32_t u, v;      // 16.16 texels
    float view_x;      // written only for clipped triangles
    float view_y;
    float view_z;
    float ooz;         // 1 / view z
    int32_t shade;     // 16.16 shade row, or a palette index (wireframe, flat)
    int32_t clip;      // clip-code bits; QZ_CLIP_PROJECT
};
static_assert(sizeof(QzPolygonVertex) == 40);
static_assert(offsetof(QzPolygonVertex, u) == 8 && offsetof(QzPolygonVertex, view_x) == 16 &&
              offsetof(QzPolygonVertex, ooz) == 28 && offsetof(QzPolygonVertex, shade) == 32 &&
              offsetof(QzPolygonVertex, clip) == 36);

// One screen triangle.
struct QzPolygon {
    QzPolygonVertex v[3];
    int32_t material;  // material-table index (the back material for a back face)
    uint8_t flags;     // 0 or QZ_POLY_FOG
};

// The engine's one polygon list. The five arrays have `capacity` entries;
// capacity is fixed by qz_init_engine.
struct QzPolygonList {
    QzPolygon* records;  // this frame's triangles in submission order
    int32_t* keys;       // depth key of record i
    int32_t* order;      // draw order, written by the key sorts
    int32_t* work_a;     // radix sort scratch
    int32_t* work_b;
    int32_t count;       // records appended this frame
    int32_t capacity;
};

extern QzPolygonList qz_polygon_list;

// The record at `count` for the caller to fill (it then increments count),
// or null when the list is full: triangles beyond the capacity are dropped.
inline QzPolygon* qz_next_polygon() {
    QzPolygonList& l = qz_polygon_list;
    if (l.records == nullptr || l.count < 0 || l.count >= l.capacity) return nullptr;
    return &l.records[l.count];
}
