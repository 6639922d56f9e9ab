// Matrices, vectors and quaternions.
#include "engine/qzmath.h"

#include <cmath>
#include <cstring>

// Float 4x4 matrices are stored row by row and applied to row vectors, so translation sits in
// elements 12 to 14 and a product applies its b operand first. The builders start from identity
// and fill in a few elements, and qz_rotation_matrix chains three of them through
// qz_multiply_matrix. qz_transform_point takes no point argument: callers load this shared point,
// call it, and read the result back from here. Quaternions keep their scalar part in a, and
// qz_quaternion_to_matrix carries them over to matrices.
QzPoint qz_point;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDegree = 0.005555555555555555;  // 1 / 180

}  // namespace

void qz_zero_matrix(QzMatrix* m) { std::memset(m->m, 0, sizeof m->m); }

void qz_identity_matrix(QzMatrix* m) {
    qz_zero_matrix(m);
    m->m[0] = m->m[5] = m->m[10] = m->m[15] = 1.0f;
}

// Computes b times a. With row vectors, the result applies b to a point first and a second.
void qz_multiply_matrix(const QzMatrix* a, const QzMatrix* b, QzMatrix* out) {
    // Formed in a temporary: callers may pass out as a or b.
    QzMatrix t;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            float s = b->m[r * 4 + 0] * a->m[0 * 4 + c];
            s += b->m[r * 4 + 1] * a->m[1 * 4 + c];
            s += b->m[r * 4 + 2] * a->m[2 * 4 + c];
            s += b->m[r * 4 + 3] * a->m[3 * 4 + c];
            t.m[r * 4 + c] = s;
        }
    }
    *out = t;
}

void qz_rotation_matrix(QzMatrix* out, float x, float y, float z) {
    // Angles arrive in degrees: 180 * kPi * kDegree is pi.
    const double rx = x * kPi * kDegree, ry = y * kPi * kDegree, rz = z * kPi * kDegree;
    QzMatrix mx, my, mz, t;
    qz_identity_matrix(&mx);
    qz_identity_matrix(&my);
    qz_identity_matrix(&mz);
    const float cx = (float)std::cos(rx), sx = (float)std::sin(rx);
    const float cy = (float)std::cos(ry), sy = (float)std::sin(ry);
    const float cz = (float)std::cos(rz), sz = (float)std::sin(rz);
    // For z = 90 this gives m[0] = 0 and m[1] = 1, so the point (1, 0, 0) turns to (0, 1, 0).
    mz.m[0] = cz;
    mz.m[1] = sz;
    mz.m[4] = -sz;
    mz.m[5] = cz;
    my.m[0] = cy;
    my.m[2] = -sy;
    my.m[8] = sy;
    my.m[10] = cy;
    mx.m[5] = cx;
    mx.m[6] = sx;
    mx.m[9] = -sx;
    mx.m[10] = cx;
    // The products make a point turn about x first, then y, then z; swapping the operands would
    // reverse that order.
    qz_multiply_matrix(&my, &mx, &t);   // T = Rx Ry
    qz_multiply_matrix(&mz, &t, out);   // out = T Rz
}

void qz_scale_matrix(QzMatrix* out, float sx, float sy, float sz) {
    qz_identity_matrix(out);
    out->m[0] = sx;
    out->m[5] = sy;
    out->m[10] = sz;
}

void qz_translation_matrix(QzMatrix* out, float tx, float ty, float tz) {
    qz_identity_matrix(out);
    out->m[12] = tx;
    out->m[13] = ty;
    out->m[14] = tz;
}

void qz_transpose_matrix(const QzMatrix* source, QzMatrix* destination) {
    QzMatrix t;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) t.m[c * 4 + r] = source->m[r * 4 + c];
    *destination = t;
}

void qz_transform_point(const QzMatrix* m) {
    // Each output needs all three inputs, so they are read before qz_point is overwritten. The
    // fourth column is ignored and there is no divide by w.
    const float x = qz_point.x, y = qz_point.y, z = qz_point.z;
    const float* e = m->m;
    qz_point.x = x * e[0] + y * e[4] + z * e[8] + e[12];
    qz_point.y = x * e[1] + y * e[5] + z * e[9] + e[13];
    qz_point.z = x * e[2] + y * e[6] + z * e[10] + e[14];
}

void qz_orthonormalize_matrix(QzMatrix* m) {
    float* e = m->m;
    // The axes are the columns of the upper 3x3 part. Z keeps its direction, x is rebuilt as y
    // cross z, and y then as z cross x, so the old x column is never read. Translation stays as it
    // was.
    float zc[3] = {e[2], e[6], e[10]};
    float yc[3] = {e[1], e[5], e[9]};
    qz_normalize_vector(zc);
    qz_normalize_vector(yc);
    const float xc[3] = {yc[1] * zc[2] - yc[2] * zc[1], yc[2] * zc[0] - yc[0] * zc[2],
                         yc[0] * zc[1] - yc[1] * zc[0]};
    const float y2[3] = {zc[1] * xc[2] - zc[2] * xc[1], zc[2] * xc[0] - zc[0] * xc[2],
                         zc[0] * xc[1] - zc[1] * xc[0]};
    for (int i = 0; i < 3; ++i) {
        e[i * 4 + 0] = xc[i];
        e[i * 4 + 1] = y2[i];
        e[i * 4 + 2] = zc[i];
    }
}

// The slope loses the direction of travel, so results lie in -90..90: (0,0) to (1,1) and the
// reverse both give 45. Coincident points make 0/0, caught by the NaN test.
float qz_direction_angle(float x1, float y1, float x2, float y2) {
    const float q = (y2 - y1) / (x2 - x1);  // +-inf for a vertical line gives +-90
    if (std::isnan(q)) return 0.0f;
    return (float)(std::atan((double)q) * 180.0 / kPi);
}

float qz_distance_2d(float x1, float y1, float x2, float y2) {
    const float dx = x2 - x1, dy = y2 - y1;
    return std::sqrt(dx * dx + dy * dy);
}

float qz_distance_3d(float x1, float y1, float z1, float x2, float y2, float z2) {
    const float dx = x2 - x1, dy = y2 - y1, dz = z2 - z1;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void qz_normalize_vector(float* v) {
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // Written as a negation so that a NaN length returns here as well.
    if (!(len > 0.0f)) return;  // a zero vector has no direction: leave it
    v[0] /= len;
    v[1] /= len;
    v[2] /= len;
}

// The angle is in radians, unlike qz_rotation_matrix. The axis must have unit length for a unit
// quaternion.
void qz_quaternion_from_axis_angle(QzQuaternion* out, const float* axis, float angle) {
    const float s = (float)std::sin(angle * 0.5), c = (float)std::cos(angle * 0.5);
    out->x = axis[0] * s;
    out->y = axis[1] * s;
    out->z = axis[2] * s;
    out->a = c;
}

// The order of the operands matters: x times y gives +z, y times x gives -z. The local result lets
// out alias either input.
void qz_multiply_quaternions(QzQuaternion* out, const QzQuaternion* a, const QzQuaternion* b) {
    QzQuaternion r;
    r.x = a->a * b->x + a->x * b->a + a->y * b->z - a->z * b->y;
    r.y = a->a * b->y - a->x * b->z + a->y * b->a + a->z * b->x;
    r.z = a->a * b->z + a->x * b->y - a->y * b->x + a->z * b->a;
    r.a = a->a * b->a - a->x * b->x - a->y * b->y - a->z * b->z;
    *out = r;
}

void qz_quaternion_to_matrix(const QzQuaternion* q, QzMatrix* out) {
    const float x = q->x, y = q->y, z = q->z, a = q->a;
    const float n = x * x + y * y + z * z + a * a;
    // Dividing by the squared length makes any nonzero quaternion yield a rotation; an all-zero
    // one gives f = 0 and so the identity.
    const float f = n > 0.0f ? 2.0f / n : 0.0f;
    float* e = out->m;
    e[0] = 1.0f - f * (y * y + z * z);
    e[1] = f * (x * y - a * z);
    e[2] = f * (x * z + a * y);
    e[3] = 0.0f;
    e[4] = f * (x * y + a * z);
    e[5] = 1.0f - f * (x * x + z * z);
    e[6] = f * (y * z - a * x);
    e[7] = 0.0f;
    e[8] = f * (x * z - a * y);
    e[9] = f * (y * z + a * x);
    e[10] = 1.0f - f * (x * x + y * y);
    e[11] = 0.0f;
    e[12] = e[13] = e[14] = 0.0f;
    e[15] = 1.0f;
}

// For a unit quaternion this is the inverse rotation.
void qz_conjugate_quaternion(QzQuaternion* q) {
    q->x = -q->x;
    q->y = -q->y;
    q->z = -q->z;
}

void qz_slerp_quaternions(QzQuaternion* out, const QzQuaternion* q1, const QzQuaternion* q2, float t,
                          int spins) {
    float c = q1->x * q2->x + q1->y * q2->y + q1->z * q2->z + q1->a * q2->a;
    bool flip = false;
    // A quaternion and its negative are the same rotation, so a negative dot product is flipped to
    // take the shorter arc. Both inputs must be unit length for c to be a cosine.
    if (c < 0.0f) {
        c = -c;
        flip = true;
    }
    float k1, k2;
    // Nearly equal inputs would divide by a sine close to 0, so they blend linearly and ignore
    // spins. Rounding that pushes c above 1 also lands there, keeping acos in its domain.
    if (1.0f - c >= 0.000001f) {
        const double angle = std::acos((double)c);
        // Each spin adds half a turn to the arc. At t = 1, k1 is about 0 and k2 is 1 or, for odd
        // spins, -1, which is still the rotation of q2.
        const double phi = angle + spins * kPi;
        const double s = std::sin(angle);
        k1 = (float)(std::sin(angle - t * phi) / s);
        k2 = (float)(std::sin(t * phi) / s);
    } else {
        k1 = 1.0f - t;
        k2 = t;
    }
    if (flip) k2 = -k2;
    QzQuaternion r;
    r.x = k1 * q1->x + k2 * q2->x;
    r.y = k1 * q1->y + k2 * q2->y;
    r.z = k1 * q1->z + k2 * q2->z;
    r.a = k1 * q1->a + k2 * q2->a;
    *out = r;
}
