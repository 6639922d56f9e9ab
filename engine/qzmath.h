// Matrices, vectors and quaternions; the point registers; float-to-integer
// conversions that never invoke undefined behaviour.
#pragma once

#include <cmath>
#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#endif
#include <cstdint>

// 16 floats, row-major, row vectors: x' = x m0 + y m4 + z m8 + m12, and so on.
// The translation is the fourth row; element 15 and the fourth column are not
// read by the point transform.
struct QzMatrix {
    float m[16];
};
static_assert(sizeof(QzMatrix) == 64);

// Vector part x, y, z, then the scalar part a.
struct QzQuaternion {
    float x, y, z, a;
};
static_assert(sizeof(QzQuaternion) == 16);

// The point registers: qz_transform_point reads and rewrites them, so that
// the lighting, the segment transforms, the camera and the landscape chain
// transforms through one triple.
struct QzPoint {
    float x, y, z;
};
extern QzPoint qz_point;

// Float to int32 as the FPU stored it: NaN and anything out of range give
// INT32_MIN (0x80000000, the x86 "integer indefinite"), never UB.
inline int32_t qz_trunc_i32(double value) {
    if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(value);
}
inline int32_t qz_trunc_i32(float value) { return qz_trunc_i32(static_cast<double>(value)); }

// The pipeline's rounding: the value as a 32-bit float, rounded to nearest
// under the default mode (ties to even), saturating like qz_trunc_i32.
// On x86 the CPU's convert does exactly this (the current rounding mode,
// INT32_MIN for NaN and out-of-range values) without a library call.
inline int32_t qz_round_i32(float value) {
#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64)
    return _mm_cvtss_si32(_mm_set_ss(value));
#else
    float r = std::nearbyint(value);
    if (!(r >= -2147483648.0f && r < 2147483648.0f)) return INT32_MIN;
    return static_cast<int32_t>(r);
#endif
}

void qz_zero_matrix(QzMatrix* m);
void qz_identity_matrix(QzMatrix* m);
// out = b x a: with row vectors b acts first, then a. out may alias a or b
// (the product is formed in a temporary).
void qz_multiply_matrix(const QzMatrix* a, const QzMatrix* b, QzMatrix* out);
// out = Rx(x) Ry(y) Rz(z), degrees: turns about x first, then y, then z.
void qz_rotation_matrix(QzMatrix* out, float x, float y, float z);
void qz_scale_matrix(QzMatrix* out, float sx, float sy, float sz);
void qz_translation_matrix(QzMatrix* out, float tx, float ty, float tz);
void qz_transpose_matrix(const QzMatrix* source, QzMatrix* destination);
// qz_point = qz_point x m, translation included.
void qz_transform_point(const QzMatrix* m);
// Re-orthonormalises the columns of the 3x3 rotation part; the fourth row
// and column stay. Instance transforms pass their rotation matrix.
void qz_orthonormalize_matrix(QzMatrix* m);

// atan((y2 - y1) / (x2 - x1)) in degrees; +-90 for a vertical direction and
// 0 when both points coincide.
float qz_direction_angle(float x1, float y1, float x2, float y2);
float qz_distance_2d(float x1, float y1, float x2, float y2);
float qz_distance_3d(float x1, float y1, float z1, float x2, float y2, float z2);
// Scales v[0..2] to length 1; a zero vector is left as it is.
void qz_normalize_vector(float* v);

// out = (axis sin(angle / 2), cos(angle / 2)); angle in radians.
void qz_quaternion_from_axis_angle(QzQuaternion* out, const float* axis, float angle);
// out = a b (Hamilton product); out may alias a or b.
void qz_multiply_quaternions(QzQuaternion* out, const QzQuaternion* a, const QzQuaternion* b);
// Rotation matrix of q (scaled by 2 / |q|^2; the zero quaternion gives the
// identity). Note its sense: with row vectors, +angle about z maps (1, 0, 0)
// to (cos, -sin, 0), the opposite of qz_rotation_matrix; files rely on it.
void qz_quaternion_to_matrix(const QzQuaternion* q, QzMatrix* out);
void qz_conjugate_quaternion(QzQuaternion* q);
// Shortest-arc spherical interpolation with extra whole turns; linear when
// the two are almost equal. The result is not renormalised.
void qz_slerp_quaternions(QzQuaternion* out, const QzQuaternion* q1, const QzQuaternion* q2, float t,
                          int spins);
