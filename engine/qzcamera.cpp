// Cameras, the camera list and the view matrix.
#include "engine/qzcamera.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/qzmotion.h"

// Keeps the cameras in a singly linked list and turns a camera into the global view matrix,
// projection scale and frustum planes. With QZ_CAMERA_TARGET set the stored target is used as it
// is; otherwise qz_update_camera_direction derives it from the angles and target distance. Moving
// a camera changes only its record, so the matrix must be built again before the move is seen. The
// frustum planes are taken through qz_view_matrix and so need it built for the same camera first.
// Some rotations pass their point through the global qz_point.
QzCamera* qz_camera_list = nullptr;
QzCamera* qz_current_camera = nullptr;
QzMatrix qz_view_matrix = {};
QzMatrix qz_projection_matrix = {};
QzFrustum qz_frustum = {};

namespace {

constexpr double kPi = 3.141592653589793;

void set3(float* v, float x, float y, float z) {
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

// Results go to locals first, so out may be the same array as a or b.
void cross(const float* a, const float* b, float* out) {
    const float x = a[1] * b[2] - a[2] * b[1];
    const float y = a[2] * b[0] - a[0] * b[2];
    const float z = a[0] * b[1] - a[1] * b[0];
    set3(out, x, y, z);
}

// Takes the camera out of the list; true when it was listed.
bool unlink_camera(QzCamera* camera) {
    // Walks the links rather than the cameras, so the head needs no special case. Only addresses
    // are compared until a match, so an unlisted pointer is not read.
    for (QzCamera** p = &qz_camera_list; *p != nullptr; p = &(*p)->next) {
        if (*p == camera) {
            *p = camera->next;
            camera->next = nullptr;
            return true;
        }
    }
    return false;
}

void release_camera(QzCamera* camera) {
    // Never leave the current camera or the motion controller's dangling.
    if (qz_current_camera == camera) qz_current_camera = nullptr;
    if (qz_motion_camera == camera) qz_motion_camera = nullptr;
    std::free(camera->name);
    std::free(camera);
}

}  // namespace

// Zeroed memory means no name, no next camera and flags of 0, which select the angle mode. The
// result is null when memory runs out.
QzCamera* qz_new_camera() { return static_cast<QzCamera*>(std::calloc(1, sizeof(QzCamera))); }

void qz_set_camera_defaults(QzCamera* camera) {
    if (camera == nullptr) return;
    set3(camera->position, 0.0f, 0.0f, 256.0f);
    set3(camera->target, 0.0f, 0.0f, 0.0f);
    camera->target_distance = 500.0f;
    set3(camera->up, 0.0f, 1.0f, 0.0f);
    // The direction points from the target back to the camera, so this default looks down negative
    // z at the origin.
    set3(camera->direction, 0.0f, 0.0f, 1.0f);
    camera->aspect = 1.6f;
    // In radians, about 60 degrees; roll, by contrast, is in degrees.
    camera->fov = 1.0471667f;
    camera->near_z = 1.0f;
    camera->far_z = 65535.0f;
}

void qz_set_camera_name(QzCamera* camera, const char* name) {
    if (camera == nullptr) return;
    // The old name goes before the new one is read, so name must not point to the camera's own
    // name. A null name, or lack of memory, leaves the camera unnamed.
    std::free(camera->name);
    camera->name = nullptr;
    if (name != nullptr) {
        const size_t n = std::strlen(name) + 1;
        camera->name = static_cast<char*>(std::malloc(n));
        if (camera->name != nullptr) std::memcpy(camera->name, name, n);
    }
}

void qz_add_camera(QzCamera* camera) {
    if (camera == nullptr) return;
    unlink_camera(camera);  // adding twice would make the list a loop
    camera->next = nullptr;
    // Appended at the tail, so searches meet cameras in the order they were added.
    QzCamera** p = &qz_camera_list;
    while (*p != nullptr) p = &(*p)->next;
    *p = camera;
}

void qz_delete_camera(QzCamera* camera) {
    // An unlisted camera is left alone, so deleting the same pointer twice does nothing;
    // qz_free_camera releases unlisted cameras too.
    if (camera == nullptr || !unlink_camera(camera)) return;
    release_camera(camera);
}

void qz_free_camera(QzCamera* camera) {
    if (camera == nullptr) return;
    unlink_camera(camera);  // a listed camera would leave a dangling link
    release_camera(camera);
}

QzCamera* qz_find_camera(const char* name) {
    if (name == nullptr) return nullptr;
    for (QzCamera* c = qz_camera_list; c != nullptr; c = c->next)
        if (c->name != nullptr && std::strcmp(c->name, name) == 0) return c;
    return nullptr;
}

QzCamera* qz_get_first_camera() { return qz_camera_list; }

QzCamera* qz_get_current_camera() { return qz_current_camera; }

QzCamera* qz_find_nearest_camera(float x, float y, float z) {
    QzCamera* best = nullptr;
    float best_d = 0.0f;
    for (QzCamera* c = qz_camera_list; c != nullptr; c = c->next) {
        const float d = qz_distance_3d(c->position[0], c->position[1], c->position[2], x, y, z);
        // The strict comparison keeps the earlier camera on a tie. An empty list gives null.
        if (best == nullptr || d < best_d) {
            best = c;
            best_d = d;
        }
    }
    return best;
}

void qz_set_camera_position(QzCamera* camera, float x, float y, float z) {
    if (camera != nullptr) set3(camera->position, x, y, z);
}

void qz_set_camera_target(QzCamera* camera, float x, float y, float z) {
    if (camera != nullptr) set3(camera->target, x, y, z);
}

void qz_set_camera_up(QzCamera* camera, float x, float y, float z) {
    if (camera != nullptr) set3(camera->up, x, y, z);
}

void qz_move_camera(QzCamera* camera, float dx, float dy, float dz) {
    if (camera == nullptr) return;
    camera->position[0] += dx;
    camera->position[1] += dy;
    camera->position[2] += dz;
}

void qz_move_camera_target(QzCamera* camera, float dx, float dy, float dz) {
    if (camera == nullptr) return;
    camera->target[0] += dx;
    camera->target[1] += dy;
    camera->target[2] += dz;
}

void qz_set_camera_flags(QzCamera* camera, uint8_t flags) {
    if (camera != nullptr) camera->flags = flags;
}

void qz_move_camera_forward(QzCamera* camera, float distance) {
    if (camera == nullptr) return;
    const bool angle_mode = (camera->flags & QZ_CAMERA_TARGET) == 0;
    for (int i = 0; i < 3; ++i) {
        const float step = distance * camera->direction[i];
        // Subtracted because the direction points backwards: from z = 256 with direction (0, 0,
        // 1), a distance of 10 gives 246.
        camera->position[i] -= step;
        // In angle mode the target moves along and the view stays parallel; with a fixed target
        // the camera closes in on it.
        if (angle_mode) camera->target[i] -= step;
    }
}

void qz_rotate_vector(float* v, float x, float y, float z) {
    QzMatrix r;
    qz_rotation_matrix(&r, x, y, z);
    const float* e = r.m;
    // Copied first because v is overwritten while its old components are still needed.
    const float vx = v[0], vy = v[1], vz = v[2];
    v[0] = vx * e[0] + vy * e[4] + vz * e[8];
    v[1] = vx * e[1] + vy * e[5] + vz * e[9];
    v[2] = vx * e[2] + vy * e[6] + vz * e[10];
}

namespace {

// p x (rotation(angles) x scale(distance)): turned, then scaled.
void turn_and_scale(float x, float y, float z, float distance) {
    QzMatrix r, s, m;
    qz_rotation_matrix(&r, x, y, z);
    qz_scale_matrix(&s, distance, distance, distance);
    // The first argument is the right-hand factor, so the rotation acts before the scale.
    qz_multiply_matrix(&s, &r, &m);
    qz_transform_point(&m);
}

}  // namespace

// Turns the position about the world origin. distance is a factor, not a length: at zero angles,
// (0, 0, 256) with distance 2 becomes (0, 0, 512).
void qz_rotate_camera_position(QzCamera* camera, float x, float y, float z, float distance) {
    if (camera == nullptr) return;
    qz_point = {camera->position[0], camera->position[1], camera->position[2]};
    turn_and_scale(x, y, z, distance);
    set3(camera->position, qz_point.x, qz_point.y, qz_point.z);
}

void qz_update_camera_direction(QzCamera* camera) {
    if (camera == nullptr) return;
    if ((camera->flags & QZ_CAMERA_TARGET) == 0) {
        // At zero angles the camera looks along negative z: from z = 256 with target distance 500,
        // the target lands at z = -244.
        qz_point = {0.0f, 0.0f, -1.0f};
        turn_and_scale(camera->angles[0], camera->angles[1], camera->angles[2], camera->target_distance);
        set3(camera->target, camera->position[0] + qz_point.x, camera->position[1] + qz_point.y,
             camera->position[2] + qz_point.z);
    }
    float d[3] = {camera->position[0] - camera->target[0], camera->position[1] - camera->target[1],
                  camera->position[2] - camera->target[2]};
    qz_normalize_vector(d);
    set3(camera->direction, d[0], d[1], d[2]);
}

void qz_build_view_matrix(QzCamera* camera) {
    if (camera == nullptr) return;
    float* e = qz_view_matrix.m;
    float d[3] = {camera->target[0] - camera->position[0], camera->target[1] - camera->position[1],
                  camera->target[2] - camera->position[2]};
    // A camera on its own target has no view direction: keep the last
    // rotation rather than fill the matrix with NaN.
    const bool has_direction = d[0] != 0.0f || d[1] != 0.0f || d[2] != 0.0f;
    // A camera with its own rotation keeps the 3x3 part already in qz_view_matrix; only the
    // translation is worked out again.
    if ((camera->flags & QZ_CAMERA_OWN_ROTATION) == 0 && has_direction) {
        qz_normalize_vector(d);
        float u[3];
        if (d[0] == 0.0f && d[2] == 0.0f)
            set3(u, -d[1], 0.0f, 0.0f);  // looking straight up or down
        else
            set3(u, camera->up[0], camera->up[1], camera->up[2]);
        float r[3], v[3];
        cross(u, d, r);
        qz_normalize_vector(r);
        // v comes out as minus the part of u at right angles to d, which is why the second column
        // takes -v to point up.
        cross(r, d, v);
        qz_normalize_vector(v);

        QzMatrix m;
        qz_zero_matrix(&m);
        // The axes go into columns because points are row vectors multiplied from the left.
        for (int j = 0; j < 3; ++j) {
            m.m[4 * j + 0] = r[j];
            m.m[4 * j + 1] = -v[j];
            m.m[4 * j + 2] = d[j];
        }
        const double roll = camera->roll * kPi / 180.0;
        QzMatrix z;
        qz_identity_matrix(&z);
        z.m[0] = (float)std::cos(roll);
        z.m[1] = (float)std::sin(roll);
        z.m[4] = -z.m[1];
        z.m[5] = z.m[0];
        qz_multiply_matrix(&z, &m, &m);  // m = m x Z

        // Scales x so that the edge of the field of view lands on x = z: at 60 degrees k is about
        // 1.732, and with aspect 1.6 the y scale is about 2.77. A field of view of 0 has no finite
        // scale.
        const float k = (float)(1.0 / std::tan(camera->fov * 0.5));
        QzMatrix s;
        qz_identity_matrix(&s);
        s.m[0] = k;
        s.m[5] = camera->aspect * k;
        qz_multiply_matrix(&s, &m, &qz_view_matrix);  // view = m x S
        qz_projection_matrix = s;
    }
    // Must follow the multiply, since e reads the finished matrix. It turns and scales -position,
    // so the camera's own position maps to the origin.
    for (int i = 0; i < 3; ++i) {
        float t = 0.0f;
        for (int j = 0; j < 3; ++j) t += -camera->position[j] * e[4 * j + i];
        e[12 + i] = t;
    }
}

void qz_set_current_camera(QzCamera* camera) {
    qz_current_camera = camera;
    // Null clears the current camera and leaves the matrices as they were.
    if (camera == nullptr) return;
    qz_build_view_matrix(camera);
    qz_update_camera_direction(camera);
}

int32_t qz_plane_from_points(QzPlane* plane, float x1, float y1, float z1, float x2, float y2, float z2,
                             float x3, float y3, float z3) {
    const float a[3] = {x2 - x1, y2 - y1, z2 - z1};
    const float b[3] = {x3 - x1, y3 - y1, z3 - z1};
    float n[3];
    cross(a, b, n);
    plane->nx = n[0];
    plane->ny = n[1];
    plane->nz = n[2];
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // Points on one line have no plane: the result is 0, the normal is zero and d is not written.
    if (len == 0.0f) return 0;
    plane->nx = n[0] / len;
    plane->ny = n[1] / len;
    plane->nz = n[2] / len;
    // A point p lies on the plane when n . p = d: (0, 0, 5), (1, 0, 5) and (0, 1, 5) give normal
    // (0, 0, 1) and d = 5.
    plane->d = plane->nx * x1 + plane->ny * y1 + plane->nz * z1;
    return 1;
}

void qz_transform_plane(QzPlane* out, const QzPlane* plane, const QzMatrix* m) {
    const float* e = m->m;
    const float n[3] = {plane->nx, plane->ny, plane->nz};
    const float t[3] = {e[12], e[13], e[14]};
    float o[3];
    float d = plane->d;
    for (int i = 0; i < 3; ++i) {
        o[i] = n[0] * e[i] + n[1] * e[4 + i] + n[2] * e[8 + i];
        // Adds the turned normal times the translation: under a pure move of 3 along z, the plane
        // z = 5 gets d = 8. Writing the result last lets out and plane be the same record.
        d += n[i] * (t[0] * e[4 * i] + t[1] * e[4 * i + 1] + t[2] * e[4 * i + 2]);
    }
    *out = {o[0], o[1], o[2], d};
}

void qz_build_frustum_planes(QzCamera* camera) {
    if (camera == nullptr) return;
    const float t = (float)std::tan(camera->fov * 0.5);
    const float n = camera->near_z, f = camera->far_z;
    // The field of view is horizontal, so the height follows from the aspect: t of about 0.577 at
    // near 1 gives a half width of 0.577 and a half height of 0.361.
    const float xn = t * n, yn = xn / camera->aspect;
    const float xf = t * f, yf = xf / camera->aspect;
    // The order of the three points sets the side the normal faces: before the transform, all six
    // point out of the frustum. Swapping two points in a row would turn that plane round.
    const float c[6][9] = {
        {-xn, yn, n, xn, yn, n, xn, -yn, n},     // near
        {xf, -yf, f, xf, yf, f, -xf, yf, f},     // far
        {-xf, yf, f, -xn, yn, n, -xn, -yn, n},   // left
        {xn, -yn, n, xn, yn, n, xf, yf, f},      // right
        {-xf, yf, f, xf, yf, f, xn, yn, n},      // top
        {xn, -yn, n, xf, -yf, f, -xf, -yf, f},   // bottom
    };
    for (int i = 0; i < 6; ++i) {
        // Zeroed so that a degenerate row, such as one with near at 0, gives a zero plane rather
        // than stray values.
        QzPlane p = {};
        qz_plane_from_points(&p, c[i][0], c[i][1], c[i][2], c[i][3], c[i][4], c[i][5], c[i][6], c[i][7],
                             c[i][8]);
        qz_transform_plane(&qz_frustum.planes[i], &p, &qz_view_matrix);
    }
    qz_frustum.count = 6;
    qz_frustum.first = qz_frustum.planes;
}
