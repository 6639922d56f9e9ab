// Lights, light lists and the lighting sums. Light values are integers on a
// scale where 1024 is full light, clamped to -1023..1023.
#pragma once

#include <cstdint>

struct QzFace;
struct QzVertex;
struct QzViewVertex;
struct QzSegment;
struct QzInstance;
struct QzInstanceSegment;

constexpr int32_t QZ_LIGHT_DIRECTIONAL = 0;
constexpr int32_t QZ_LIGHT_POINT = 1;

// Cached light value of a view vertex that is not lit yet this frame.
constexpr int16_t QZ_LIGHT_UNLIT = -1025;
constexpr int32_t QZ_LIGHT_MAX = 1023;

struct QzLight {
    int32_t type;            // QZ_LIGHT_DIRECTIONAL or QZ_LIGHT_POINT
    float position[3];       // world position (a directional light's direction comes from it)
    float view_position[3];  // written by qz_transform_light_list
    float intensity;         // 1.0 is full on the software devices
    float range;             // a point light reaches this far
    float falloff;           // light lost per unit of distance
    int32_t direction[3];    // unit 1024, toward the light, in the lit segment's orientation
    float distance;          // from the lit segment's origin, written with the direction
    int32_t enabled;
    float colour[3];         // red, green, blue (1.0 full), for the 3D board
};

struct QzLightList {
    int32_t count;     // lights in use
    int32_t capacity;
    QzLight* items;    // capacity records, owned
};

// count 0, capacity lights allocated (freeing any earlier array), then reset.
// A failed allocation leaves capacity 0.
void qz_init_light_list(QzLightList* list, int32_t capacity);
// Every one of the capacity lights to its defaults; count unchanged.
void qz_reset_light_list(QzLightList* list);
// Frees the items of a list made by qz_init_light_list (capacity 0 after).
void qz_free_light_list(QzLightList* list);

void qz_set_light_type(QzLightList* list, int32_t index, int32_t type);
void qz_set_light_position(QzLightList* list, int32_t index, float x, float y, float z);
void qz_set_light_colour(QzLightList* list, int32_t index, float red, float green, float blue);
// A range of 0 or less gives falloff 0: such a light adds nothing.
void qz_set_light_range(QzLightList* list, int32_t index, float range);
void qz_set_light_intensity(QzLightList* list, int32_t index, float intensity);
void qz_enable_light(QzLightList* list, int32_t index);
void qz_disable_light(QzLightList* list, int32_t index);
int32_t qz_get_light_type(const QzLightList* list, int32_t index);
void qz_get_light_position(const QzLightList* list, int32_t index, float* x, float* y, float* z);
void qz_get_light_colour(const QzLightList* list, int32_t index, float* red, float* green, float* blue);
float qz_get_light_range(const QzLightList* list, int32_t index);
float qz_get_light_intensity(const QzLightList* list, int32_t index);
int32_t qz_get_light_enabled(const QzLightList* list, int32_t index);

// Ambient = level x 1024, truncated toward zero.
void qz_set_ambient_light(float level);
float qz_get_ambient_light();

// View positions by the current view matrix, then qz_append_active_lights.
void qz_transform_light_list(QzLightList* list);
// Copies the enabled lights, in order, to the end of the active list; stops
// when it is full.
void qz_append_active_lights(const QzLightList* list);

// Directions and distances of the active directional lights for a segment
// whose origin is (ox, oy, oz) in world space, turned by the rows of the
// segment's world matrix.
void qz_compute_light_directions_at(const QzSegment* segment, float ox, float oy, float oz);
// The same with origin = the instance's position + the segment's offset.
void qz_compute_light_directions(const QzInstance* instance, const QzSegment* segment,
                                 const QzInstanceSegment* instance_segment);

// The sum for a normal (unit 1024) at a view vertex (point lights measure
// from its view x, y, z).
int32_t qz_light_normal(const int16_t* normal, const QzViewVertex* view);
// The sum for the face's normal at `view`; null means the view vertex of
// the face's first corner.
int32_t qz_light_face(const QzFace* face, const QzViewVertex* view = nullptr);
int32_t qz_light_vertex(const QzVertex* vertex, const QzViewVertex* view);

// Unit normal (x 1024, truncated, limited to +-1024) of (b - a) x (c - b);
// 0, 0, 0 for a degenerate triangle.
void qz_compute_face_normal(const float* a, const float* b, const float* c, int16_t* nx, int16_t* ny,
                            int16_t* nz);
// (a d >> 10) + (b e >> 10) + (c f >> 10), each shift arithmetic.
int32_t qz_dot_fixed(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f);
float qz_dot(float a, float b, float c, float d, float e, float f);
