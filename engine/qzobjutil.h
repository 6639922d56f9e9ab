// Operations on whole objects: sprite billboards, centring, copying, face
// reversal, freeing, counting, normals, face flags and translation.
#pragma once

#include <cstdint>

struct QzObject;

// A heap copy (malloc) of a name: null for null, or when memory is short.
// The tables and the object records free their names with free().
char* qz_copy_name(const char* name);

// A one-segment camera-facing billboard of two faces sized by the texture
// of material m; null when memory is short.
QzObject* qz_create_sprite_object(int32_t material);
// Moves every vertex so that the box centre (segment offsets included) lies
// at the origin and returns that centre; the offsets stay. An object without
// vertices is left as it is, with centre 0, 0, 0.
void qz_center_object(QzObject* object, float* x, float* y, float* z);
// A shallow copy: the record and its name, and a zeroed segment array of
// the same count whose segments carry only a copy of their names (no
// vertices, faces or keys). Null when memory is short.
QzObject* qz_copy_object(const QzObject* object);
// Exchanges every face's first and third corner with their u, v and shade.
void qz_flip_object_faces(QzObject* object);
// Frees the segments' data, key arrays and own lights, the segment array,
// the name and the record; null is ignored.
void qz_free_object(QzObject* object);
int32_t qz_count_object_faces(const QzObject* object);
int32_t qz_count_object_vertices(const QzObject* object);
void qz_compute_object_face_normals(QzObject* object);
// Every vertex normal from the faces that use it (32-bit sums); the number
// of faces is left in each view vertex's light value.
void qz_compute_object_vertex_normals(QzObject* object);
// Modes: 0 OR, 1 AND NOT, 2 assign; any other changes nothing.
void qz_change_face_flags(QzObject* object, uint8_t bits, int32_t mode);
void qz_translate_object(QzObject* object, float dx, float dy, float dz);
