// Lights, light lists and the lighting sums.
#include "engine/qzlight.h"

#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/qzcamera.h"
#include "engine/qzglobals.h"
#include "engine/qzinstance.h"
#include "engine/qzobject.h"

namespace {

// Light indices are the caller's contract; checked in debug builds only.
inline QzLight& light_at(QzLightList* list, int32_t index) {
    // The bound is capacity, not count, so a light can be set up before count is raised to include
    // it. None of the setters raises count.
    assert(list != nullptr && index >= 0 && index < list->capacity);
    return list->items[index];
}
inline const QzLight& light_at(const QzLightList* list, int32_t index) {
    assert(list != nullptr && index >= 0 && index < list->capacity);
    return list->items[index];
}

// intensity x 1024 / range; a range of 0 or less (or NaN) reaches nothing.
float falloff_of(double scaled_intensity, float range) {
    if (!(range > 0.0f)) return 0.0f;
    // Dividing by range makes the light reach its full value at distance 0: a scaled intensity of
    // 1024 with range 128 gives a falloff of 8, and 128 x 8 = 1024.
    return (float)(scaled_intensity / range);
}

// The result stays within -1023..1023, so a computed light value can't equal QZ_LIGHT_UNLIT
// (-1025).
inline int32_t clamp_light(int32_t v) {
    if (v > QZ_LIGHT_MAX) return QZ_LIGHT_MAX;
    if (v < -QZ_LIGHT_MAX) return -QZ_LIGHT_MAX;
    return v;
}

}  // namespace

// The list must be zeroed or previously initialised, because its old items pointer is freed first.
// With a capacity of 0 or less, or a failed allocation, items stays null and the reset loop has
// nothing to visit.
void qz_init_light_list(QzLightList* list, int32_t capacity) {
    std::free(list->items);
    list->items = nullptr;
    list->count = 0;
    list->capacity = 0;
    if (capacity > 0) {
        list->items = static_cast<QzLight*>(std::calloc((size_t)capacity, sizeof(QzLight)));
        if (list->items != nullptr) list->capacity = capacity;
    }
    qz_reset_light_list(list);
}

void qz_reset_light_list(QzLightList* list) {
    for (int32_t i = 0; i < list->capacity; ++i) {
        QzLight& l = list->items[i];
        std::memset(&l, 0, sizeof l);
        // Falloff stays 0 from the memset until the range or intensity is set, so a fresh point
        // light adds nothing even when enabled.
        l.colour[0] = l.colour[1] = l.colour[2] = 1.0f;
        l.range = 1.0f;
        l.enabled = 0;
        l.intensity = 1.0f;
        l.type = QZ_LIGHT_DIRECTIONAL;
    }
}

void qz_free_light_list(QzLightList* list) {
    std::free(list->items);
    list->items = nullptr;
    list->count = 0;
    list->capacity = 0;
}

void qz_set_light_type(QzLightList* list, int32_t index, int32_t type) { light_at(list, index).type = type; }

void qz_set_light_position(QzLightList* list, int32_t index, float x, float y, float z) {
    QzLight& l = light_at(list, index);
    // The view position starts as a copy of the world position and holds it until
    // qz_transform_light_list replaces it.
    l.position[0] = l.view_position[0] = x;
    l.position[1] = l.view_position[1] = y;
    l.position[2] = l.view_position[2] = z;
}

void qz_set_light_colour(QzLightList* list, int32_t index, float red, float green, float blue) {
    QzLight& l = light_at(list, index);
    l.colour[0] = red;
    l.colour[1] = green;
    l.colour[2] = blue;
}

void qz_set_light_range(QzLightList* list, int32_t index, float range) {
    QzLight& l = light_at(list, index);
    l.range = range;
    // Falloff depends on both intensity and range, so both setters recompute it and may be called
    // in either order.
    l.falloff = falloff_of(l.intensity * 1024.0, range);
}

void qz_set_light_intensity(QzLightList* list, int32_t index, float intensity) {
    QzLight& l = light_at(list, index);
    if (qz_glide_light_scale) {
        // Stored in the board's scale; the falloff stays that of the software scale.
        l.intensity = (float)(intensity * (1.0 / 1024.0));
        l.falloff = falloff_of(intensity, l.range);
    } else {
        l.intensity = intensity;
        l.falloff = falloff_of(intensity * 1024.0, l.range);
    }
}

void qz_enable_light(QzLightList* list, int32_t index) { light_at(list, index).enabled = 1; }
void qz_disable_light(QzLightList* list, int32_t index) { light_at(list, index).enabled = 0; }

int32_t qz_get_light_type(const QzLightList* list, int32_t index) { return light_at(list, index).type; }

void qz_get_light_position(const QzLightList* list, int32_t index, float* x, float* y, float* z) {
    const QzLight& l = light_at(list, index);
    *x = l.position[0];
    *y = l.position[1];
    *z = l.position[2];
}

void qz_get_light_colour(const QzLightList* list, int32_t index, float* red, float* green, float* blue) {
    const QzLight& l = light_at(list, index);
    *red = l.colour[0];
    *green = l.colour[1];
    *blue = l.colour[2];
}

float qz_get_light_range(const QzLightList* list, int32_t index) { return light_at(list, index).range; }

float qz_get_light_intensity(const QzLightList* list, int32_t index) {
    const QzLight& l = light_at(list, index);
    // Undoes the scaling of qz_set_light_intensity, so qz_glide_light_scale must have the same
    // setting as when the intensity was stored.
    return qz_glide_light_scale ? (float)(l.intensity * 1024.0) : l.intensity;
}

int32_t qz_get_light_enabled(const QzLightList* list, int32_t index) { return light_at(list, index).enabled; }

// Truncation can make the level read back slightly lower: 0.3 is stored as 307 and returns as
// about 0.2998.
void qz_set_ambient_light(float level) { qz_ambient_level = qz_trunc_i32(level * 1024.0); }

float qz_get_ambient_light() { return (float)(qz_ambient_level / 1024.0); }

void qz_transform_light_list(QzLightList* list) {
    for (int32_t i = 0; i < list->count && i < list->capacity; ++i) {
        QzLight& l = list->items[i];
        // The transform works in place on the global qz_point, so whatever it held before is lost.
        qz_point = {l.position[0], l.position[1], l.position[2]};
        qz_transform_point(&qz_view_matrix);
        l.view_position[0] = qz_point.x;
        l.view_position[1] = qz_point.y;
        l.view_position[2] = qz_point.z;
    }
    qz_append_active_lights(list);
}

// The active list holds copies, so later changes to a light show only after it is appended again.
// Nothing here resets the active count; successive lists accumulate until the caller clears it.
void qz_append_active_lights(const QzLightList* list) {
    QzLightList& active = qz_active_lights;
    for (int32_t i = 0; i < list->count && i < list->capacity; ++i) {
        const QzLight& l = list->items[i];
        if (!l.enabled) continue;
        if (active.count >= active.capacity) return;
        active.items[active.count++] = l;
    }
}

// Results go into the active copies and replace those of the previous segment, so this has to run
// for a segment before its normals are lit.
void qz_compute_light_directions_at(const QzSegment* segment, float ox, float oy, float oz) {
    const float* w = segment->world.m;
    QzLightList& active = qz_active_lights;
    for (int32_t i = 0; i < active.count; ++i) {
        QzLight& l = active.items[i];
        if (!l.enabled || l.type != QZ_LIGHT_DIRECTIONAL) continue;
        const float dx = l.position[0] - ox, dy = l.position[1] - oy, dz = l.position[2] - oz;
        const float rx = w[0] * dx + w[1] * dy + w[2] * dz;
        const float ry = w[4] * dx + w[5] * dy + w[6] * dz;
        const float rz = w[8] * dx + w[9] * dy + w[10] * dz;
        // The length is measured after the turn, so the direction has unit 1024 even if the matrix
        // rows scale. With an identity matrix, a light 300 along y and 400 along z from the origin
        // has length 500 and k 2.048, giving the direction 0, 614, 819.
        const float len2 = rx * rx + ry * ry + rz * rz;
        if (!(len2 > 0.0f)) continue;  // keeps the previous direction
        const float len = std::sqrt(len2);
        const float k = (float)(1024.0 / len);
        l.distance = len;
        l.direction[0] = qz_round_i32(rx * k);
        l.direction[1] = qz_round_i32(ry * k);
        l.direction[2] = qz_round_i32(rz * k);
    }
}

void qz_compute_light_directions(const QzInstance* instance, const QzSegment* segment,
                                 const QzInstanceSegment* instance_segment) {
    const float* p = instance->transform.offset;
    const float* o = instance_segment->offset;
    qz_compute_light_directions_at(segment, p[0] + o[0], p[1] + o[1], p[2] + o[2]);
}

int32_t qz_light_normal(const int16_t* normal, const QzViewVertex* view) {
    int32_t acc = qz_ambient_level;
    const QzLightList& active = qz_active_lights;
    for (int32_t i = 0; i < active.count; ++i) {
        const QzLight& l = active.items[i];
        if (!l.enabled) continue;
        if (l.type == QZ_LIGHT_POINT) {
            // Point lights depend on distance alone; the normal plays no part. With range 128 and
            // falloff 8, a vertex 32 away gains (128 - 32) x 8 = 768.
            const float dx = l.view_position[0] - view->view_x;
            const float dy = l.view_position[1] - view->view_y;
            const float dz = l.view_position[2] - view->z;
            const float dist = std::sqrt(dx * dx + dy * dy + dz * dz);
            if (dist < l.range) {
                float add = (l.range - dist) * l.falloff;
                // A negative intensity gives a negative falloff; the limit at 0 keeps a point
                // light from darkening.
                if (add < 0.0f) add = 0.0f;
                acc = qz_trunc_i32((double)acc + add);
            }
        } else {
            const int64_t sum = (int64_t)normal[0] * l.direction[0] + (int64_t)normal[1] * l.direction[1] +
                                (int64_t)normal[2] * l.direction[2];
            // Both vectors have unit 1024, so the shift brings the product back to that scale: a
            // normal facing the light gives 1024 x 1024 >> 10 = 1024.
            int32_t dot = (int32_t)(sum >> 10);
            // Unless qz_one_sided is set, a surface facing away is lit as if it faced the light.
            if (dot < 0) dot = qz_one_sided ? 0 : -dot;
            acc = qz_trunc_i32((double)dot * l.intensity + acc);
        }
    }
    // Clamping waits until the end, so a light with negative intensity can still pull a sum above
    // 1023 back down.
    return clamp_light(acc);
}

int32_t qz_light_face(const QzFace* face, const QzViewVertex* view) {
    // One corner's position then stands for the whole face when point lights are measured.
    if (view == nullptr) view = face->corners[0]->view;
    return qz_light_normal(face->normal, view);
}

int32_t qz_light_vertex(const QzVertex* vertex, const QzViewVertex* view) {
    return qz_light_normal(vertex->normal, view);
}

// The order of the corners decides the sign: (0,0,0), (1,0,0), (0,1,0) gives 0, 0, 1024, and
// swapping two corners gives 0, 0, -1024.
void qz_compute_face_normal(const float* a, const float* b, const float* c, int16_t* nx, int16_t* ny,
                            int16_t* nz) {
    const float ux = b[0] - a[0], uy = b[1] - a[1], uz = b[2] - a[2];
    const float vx = c[0] - b[0], vy = c[1] - b[1], vz = c[2] - b[2];
    const float n[3] = {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
    const float len2 = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    int16_t* out[3] = {nx, ny, nz};
    if (!(len2 > 0.0f)) {
        *nx = *ny = *nz = 0;
        return;
    }
    const float len = std::sqrt(len2);
    for (int i = 0; i < 3; ++i) {
        int32_t v = qz_trunc_i32(n[i] / len * 1024.0);
        if (v > 1024) v = 1024;
        if (v < -1024) v = -1024;
        *out[i] = (int16_t)v;
    }
}

// Each product loses its fraction separately, unlike the sum in qz_light_normal: three products of
// 512 give 0 here, while shifting their sum of 1536 would give 1.
int32_t qz_dot_fixed(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f) {
    const int64_t s = (((int64_t)a * d) >> 10) + (((int64_t)b * e) >> 10) + (((int64_t)c * f) >> 10);
    return (int32_t)s;
}

float qz_dot(float a, float b, float c, float d, float e, float f) { return a * d + b * e + c * f; }
