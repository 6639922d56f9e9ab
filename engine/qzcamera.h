// Cameras, the camera list, the view matrix and the frustum planes.
#pragma once

#include <cstdint>

#include "engine/qzmath.h"

constexpr uint8_t QZ_CAMERA_TARGET = 1;        // the target is set directly (else angle mode)
constexpr uint8_t QZ_CAMERA_OWN_ROTATION = 2;  // the program writes the view rotation

struct QzCamera {
    char* name;              // heap string, owned; may be null
    float position[3];
    float target[3];
    float roll;              // degrees
    float target_distance;   // angle mode
    float up[3];
    float direction[3];      // unit, from the target to the position
    float angles[3];         // degrees, angle mode
    uint8_t flags;           // QZ_CAMERA_TARGET, QZ_CAMERA_OWN_ROTATION
    QzCamera* next;
    float aspect;
    float fov;               // radians, horizontal
    float near_z;
    float far_z;
};

// A plane: the points p with n . p = d.
struct QzPlane {
    float nx, ny, nz, d;
};

struct QzFrustum {
    QzPlane planes[6];   // near, far, left, right, top, bottom
    int32_t count;
    QzPlane* first;
};

extern QzCamera* qz_camera_list;     // head, null when empty
extern QzCamera* qz_current_camera;  // null until one is made current
extern QzMatrix qz_view_matrix;
extern QzMatrix qz_projection_matrix;
extern QzFrustum qz_frustum;

// Every byte zero; null when memory runs out.
QzCamera* qz_new_camera();
// Position, target, target distance, up, direction, aspect, fov, near, far.
void qz_set_camera_defaults(QzCamera* camera);
// Replaces the camera's name with a heap copy (null clears it).
void qz_set_camera_name(QzCamera* camera, const char* name);
void qz_add_camera(QzCamera* camera);
// Unlinks and frees a listed camera; an unlisted one is left alone. The
// current camera becomes null when it is the one deleted.
void qz_delete_camera(QzCamera* camera);
// Frees the name and the record; a listed camera is unlinked first, and the
// current camera becomes null when it is this one.
void qz_free_camera(QzCamera* camera);
QzCamera* qz_find_camera(const char* name);
QzCamera* qz_get_first_camera();
QzCamera* qz_get_current_camera();
QzCamera* qz_find_nearest_camera(float x, float y, float z);

// Every routine taking a camera ignores a null one.
void qz_set_camera_position(QzCamera* camera, float x, float y, float z);
void qz_set_camera_target(QzCamera* camera, float x, float y, float z);
void qz_set_camera_up(QzCamera* camera, float x, float y, float z);
void qz_move_camera(QzCamera* camera, float dx, float dy, float dz);
void qz_move_camera_target(QzCamera* camera, float dx, float dy, float dz);
void qz_set_camera_flags(QzCamera* camera, uint8_t flags);
void qz_move_camera_forward(QzCamera* camera, float distance);
// v = v x rotation(x, y, z), degrees, no translation.
void qz_rotate_vector(float* v, float x, float y, float z);
void qz_rotate_camera_position(QzCamera* camera, float x, float y, float z, float distance);
void qz_update_camera_direction(QzCamera* camera);
void qz_build_view_matrix(QzCamera* camera);
void qz_set_current_camera(QzCamera* camera);

// 1, or 0 when the three points lie on one line.
int32_t qz_plane_from_points(QzPlane* plane, float x1, float y1, float z1, float x2, float y2, float z2,
                             float x3, float y3, float z3);
void qz_transform_plane(QzPlane* out, const QzPlane* plane, const QzMatrix* m);
void qz_build_frustum_planes(QzCamera* camera);
