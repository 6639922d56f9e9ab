// Face submission for the software devices: a segment's transformed faces
// become keyed, shaded screen triangles of the polygon list, clipped in 3D
// where they cross the view volume; and the drawing of whole instances.
#pragma once

#include <cstdint>

struct QzFace;
struct QzVertex;
struct QzViewVertex;
struct QzPolygonVertex;
struct QzInstance;
struct QzSegment;

// Triangles dropped this frame because the polygon list was full.
extern int32_t qz_polygons_dropped;

// The software draw_faces: only the faces and the count are used.
void qz_add_faces(QzFace* faces, QzVertex* vertices, QzViewVertex* view_vertices, int32_t count);
// Back-face test, key and append of one projected piece of the current face.
void qz_add_polygon(const QzPolygonVertex* t1, const QzPolygonVertex* t2, const QzPolygonVertex* t3);
// Clips against the planes from `plane` down (32 near, 16, 8, 4, 2, 1 far),
// then projects and appends; called with 32.
void qz_clip_triangle(const QzPolygonVertex* t1, const QzPolygonVertex* t2, const QzPolygonVertex* t3,
                      int32_t plane);
// The point where edge a (inside) - b (outside) meets the plane.
void qz_clip_edge(int32_t plane, const QzPolygonVertex* a, const QzPolygonVertex* b, QzPolygonVertex* out);

void qz_draw_instance(QzInstance* instance);
void qz_draw_instance_segment(QzInstance* instance, QzSegment* segment);
