// Matrices, the point registers, quaternions and the float-to-int helpers,
// checked against hand-computed values and products formed in double here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/qz.h"

namespace {

// Compares the engine's float maths with values worked out by hand or in double. Matrices are
// row-major and points are row vectors, so translation sits in elements 12 to 14 and the left
// factor of a product acts first. The engine's matrix product takes its arguments the other way
// round: it forms the second times the first. Points pass through the global qz_point, which a
// helper loads, transforms in place and reads back.
constexpr double kPi = 3.141592653589793;

struct V3 {
    float x, y, z;
};

V3 apply(const QzMatrix& m, V3 p)
{
    // The transform overwrites this shared register with its result, so it has to be loaded anew
    // for each point.
    qz_point = {p.x, p.y, p.z};
    qz_transform_point(&m);
    return {qz_point.x, qz_point.y, qz_point.z};
}

void expect_near(V3 got, V3 want, float tol = 1e-5f)
{
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

// Standard row-major 4x4 product in double: (p q)(r, c) = sum p(r, k) q(k, c).
void product(const double* p, const double* q, double* out)
{
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) {
            double s = 0;
            for (int k = 0; k < 4; k++)
                s += p[r * 4 + k] * q[k * 4 + c];
            out[r * 4 + c] = s;
        }
}

TEST(CoreMath, ProductAppliesSecondArgumentFirst)
{
    QzMatrix t, r, m;
    qz_translation_matrix(&t, 1, 2, 3);
    qz_rotation_matrix(&r, 0, 0, 90);
    qz_multiply_matrix(&t, &r, &m);  // rotate, then translate
    // The turn takes (1, 0, 0) to (0, 1, 0), and adding (1, 2, 3) gives (1, 3, 3).
    expect_near(apply(m, {1, 0, 0}), {1, 3, 3});
    qz_multiply_matrix(&r, &t, &m);  // translate to (2, 2, 3), then rotate
    // A quarter turn about z maps (x, y) to (-y, x), so (2, 2, 3) becomes (-2, 2, 3).
    expect_near(apply(m, {1, 0, 0}), {-2, 2, 3});
}

TEST(CoreMath, ProductMatchesDoubleProduct)
{
    QzMatrix a, b, out;
    double da[16], db[16], want[16];
    for (int i = 0; i < 16; i++) {
        // The entries are small multiples of 0.5, which float holds exactly, and they follow no
        // symmetric pattern. A product with swapped or transposed factors would therefore show up.
        a.m[i] = da[i] = (i * 7 % 11) - 5.0;
        b.m[i] = db[i] = (i * 5 % 13) * 0.5 - 3.0;
    }
    qz_multiply_matrix(&a, &b, &out);
    product(db, da, want);  // out = b x a
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(out.m[i], want[i], 1e-4) << i;
    // Aliasing the output with either input gives the same product.
    QzMatrix alias = a;
    // The product has to be finished before the output is written. Storing elements as they are
    // computed would feed changed values into the later sums.
    qz_multiply_matrix(&alias, &b, &alias);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(alias.m[i], out.m[i]) << i;
    alias = b;
    qz_multiply_matrix(&a, &alias, &alias);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(alias.m[i], out.m[i]) << i;
}

struct RotationCase {
    float ax, ay, az;
    V3 in, out;
};

TEST(CoreMath, RotationAxesAndOrder)
{
    const RotationCase cases[] = {
        {90, 0, 0, {0, 1, 0}, {0, 0, 1}},
        {0, 0, 90, {1, 0, 0}, {0, 1, 0}},
        {0, 90, 0, {1, 0, 0}, {0, 0, -1}},
        // x first, then y: a reversed axis order would give (0, 0, 1).
        {90, 90, 0, {0, 1, 0}, {1, 0, 0}},
        // y first would leave (1, 0, 0) on the x axis, then z turns it.
        {0, 90, 90, {0, 0, 1}, {0, 1, 0}},
    };
    for (const RotationCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ax << "," << c.ay << "," << c.az);
        QzMatrix m;
        qz_rotation_matrix(&m, c.ax, c.ay, c.az);
        expect_near(apply(m, c.in), c.out);
    }
}

TEST(CoreMath, RotationMatchesDoubleComposition)
{
    const float ax = 30, ay = -45, az = 110;
    const double x = ax * kPi / 180, y = ay * kPi / 180, z = az * kPi / 180;
    // Row 1 is the image of the y axis: (0, cos x, sin x), which for 90 degrees is (0, 0, 1) as in
    // the table above.
    const double rx[16] = {1, 0, 0, 0, 0, cos(x), sin(x), 0, 0, -sin(x), cos(x), 0, 0, 0, 0, 1};
    const double ry[16] = {cos(y), 0, -sin(y), 0, 0, 1, 0, 0, sin(y), 0, cos(y), 0, 0, 0, 0, 1};
    const double rz[16] = {cos(z), sin(z), 0, 0, -sin(z), cos(z), 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    double t[16], want[16];
    // With row vectors the leftmost factor acts first, so rx x ry x rz means x, then y, then z.
    // Three different angles, one of them negative, keep a wrong order or sign from cancelling
    // out.
    product(rx, ry, t);
    product(t, rz, want);
    QzMatrix m;
    qz_rotation_matrix(&m, ax, ay, az);
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(m.m[i], want[i], 1e-6) << i;
}

TEST(CoreMath, PointTransformIgnoresFourthColumn)
{
    QzMatrix m;
    qz_scale_matrix(&m, 2, 3, 4);
    m.m[12] = 10;
    m.m[13] = 20;
    m.m[14] = 30;
    // Elements 3, 7, 11 and 15 would yield a fourth coordinate. Using it would divide by 99 + 99 +
    // 99 + 0 here, while the expected result is just 2 + 10, 3 + 20 and 4 + 30.
    m.m[3] = m.m[7] = m.m[11] = 99;
    m.m[15] = 0;
    expect_near(apply(m, {1, 1, 1}), {12, 23, 34});
    QzMatrix t;
    qz_transpose_matrix(&m, &t);
    EXPECT_EQ(t.m[3], 10);
    EXPECT_EQ(t.m[12], 99);
    EXPECT_EQ(t.m[5], 3);
}

TEST(CoreMath, OrthonormalizeKeepsRotationAndTranslation)
{
    QzMatrix m;
    qz_rotation_matrix(&m, 20, 35, -70);
    m.m[12] = 5;
    m.m[13] = 6;
    m.m[14] = 7;
    // Element 3 lies outside the 3x3 part, like the translation, and must come through unchanged.
    // The rotation itself is already orthonormal, so it should come back the same within rounding.
    m.m[3] = 0.25f;
    const QzMatrix before = m;
    qz_orthonormalize_matrix(&m);
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(m.m[i], before.m[i], 1e-6) << i;
    EXPECT_EQ(m.m[12], 5);
    EXPECT_EQ(m.m[3], 0.25f);
}

TEST(CoreMath, OrthonormalizeStraightensASkewedMatrix)
{
    QzMatrix m;
    qz_identity_matrix(&m);
    // Column 0 (0, 4, 8), column 1 (1, 5, 9), column 2 (2, 6, 10).
    m.m[0] = 1.2f, m.m[4] = 0.3f, m.m[8] = -0.1f;
    m.m[1] = 0.2f, m.m[5] = 0.9f, m.m[9] = 0.1f;
    m.m[2] = 0.0f, m.m[6] = 0.0f, m.m[10] = 2.0f;
    qz_orthonormalize_matrix(&m);
    auto col = [&](int c) { return V3{m.m[c], m.m[c + 4], m.m[c + 8]}; };
    auto dot = [](V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    // Z is the normalised column 2, so it points along z.
    expect_near(col(2), {0, 0, 1});
    EXPECT_NEAR(dot(col(0), col(1)), 0, 1e-6);
    EXPECT_NEAR(dot(col(0), col(2)), 0, 1e-6);
    EXPECT_NEAR(dot(col(1), col(2)), 0, 1e-6);
    // Neither X nor Y' is renormalised: both have length sin(Y, Z).
    const double y_dot_z = 0.1 / std::sqrt(0.2 * 0.2 + 0.9 * 0.9 + 0.1 * 0.1);
    EXPECT_NEAR(dot(col(0), col(0)), 1 - y_dot_z * y_dot_z, 1e-6);
    EXPECT_NEAR(dot(col(1), col(1)), 1 - y_dot_z * y_dot_z, 1e-6);
}

TEST(CoreMath, VectorsAndDistances)
{
    // The angle is in degrees, taken from the first point towards the second and measured from the
    // first coordinate's axis. From (1, 1) to (1, 5) the step is (0, 4), which gives 90; two equal
    // points have no direction and give 0.
    EXPECT_NEAR(qz_direction_angle(0, 0, 2, 2), 45.0f, 1e-5);
    EXPECT_NEAR(qz_direction_angle(1, 1, 1, 5), 90.0f, 1e-5);
    EXPECT_NEAR(qz_direction_angle(1, 1, 1, -5), -90.0f, 1e-5);
    EXPECT_EQ(qz_direction_angle(1, 1, 1, 1), 0.0f);
    EXPECT_FLOAT_EQ(qz_distance_2d(1, 1, 4, 5), 5.0f);
    EXPECT_FLOAT_EQ(qz_distance_3d(1, 2, 3, 3, 5, 9), 7.0f);
    float v[3] = {3, 0, 4};
    qz_normalize_vector(v);
    EXPECT_FLOAT_EQ(v[0], 0.6f);
    EXPECT_FLOAT_EQ(v[2], 0.8f);
    // A zero vector has no length to divide by; it must stay zero and not turn into NaN.
    float zero[3] = {0, 0, 0};
    qz_normalize_vector(zero);
    EXPECT_EQ(zero[0], 0.0f);
    EXPECT_FALSE(std::isnan(zero[1]));
}

TEST(CoreMath, QuaternionMatrixHasTheOppositeSense)
{
    const float axis_z[3] = {0, 0, 1};
    QzQuaternion q;
    QzMatrix m;
    // The quaternion takes its angle in radians, while qz_rotation_matrix takes degrees. The same
    // quarter turn about z sends (1, 0, 0) to (0, -1, 0) here and to (0, 1, 0) there.
    qz_quaternion_from_axis_angle(&q, axis_z, (float)(kPi / 2));
    qz_quaternion_to_matrix(&q, &m);
    expect_near(apply(m, {1, 0, 0}), {0, -1, 0});
    // About each axis: the quaternion of +t matches qz_rotation_matrix of -t.
    const float axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int a = 0; a < 3; a++) {
        const float deg = 37.0f;
        qz_quaternion_from_axis_angle(&q, axes[a], (float)(deg * kPi / 180));
        qz_quaternion_to_matrix(&q, &m);
        QzMatrix r;
        qz_rotation_matrix(&r, a == 0 ? -deg : 0, a == 1 ? -deg : 0, a == 2 ? -deg : 0);
        for (int i = 0; i < 16; i++)
            EXPECT_NEAR(m.m[i], r.m[i], 1e-6) << "axis " << a << " element " << i;
    }
}

TEST(CoreMath, QuaternionZeroProductAndConjugate)
{
    // A quaternion of length zero describes no rotation. The conversion must return the identity
    // matrix instead of dividing by its norm.
    QzQuaternion zero = {0, 0, 0, 0};
    QzMatrix m;
    qz_quaternion_to_matrix(&zero, &m);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(m.m[i], i % 5 == 0 ? 1.0f : 0.0f) << i;

    const QzQuaternion i = {1, 0, 0, 0}, j = {0, 1, 0, 0};
    QzQuaternion k;
    // The output comes first, then the factors in order: i x j is k, and j x i is -k, so swapping
    // the factors matters.
    qz_multiply_quaternions(&k, &i, &j);
    EXPECT_EQ(k.x, 0);
    EXPECT_EQ(k.y, 0);
    EXPECT_EQ(k.z, 1);
    EXPECT_EQ(k.a, 0);
    qz_multiply_quaternions(&k, &j, &i);
    EXPECT_EQ(k.z, -1);

    QzQuaternion q = {0.1f, -0.2f, 0.3f, 0.9f}, c = q, p;
    qz_conjugate_quaternion(&c);
    EXPECT_EQ(c.x, -0.1f);
    EXPECT_EQ(c.a, 0.9f);
    // The vector part cancels and the sum of the squares, 0.95, remains in a. The product is thus
    // not normalised.
    qz_multiply_quaternions(&p, &q, &c);
    EXPECT_NEAR(p.x, 0, 1e-7);
    EXPECT_NEAR(p.y, 0, 1e-7);
    EXPECT_NEAR(p.z, 0, 1e-7);
    EXPECT_NEAR(p.a, 0.01f + 0.04f + 0.09f + 0.81f, 1e-6);

    // The matrix of a product is the product of the matrices (the first
    // factor's matrix applied second with row vectors).
    const float ax1[3] = {0.6f, 0.0f, 0.8f}, ax2[3] = {0.0f, 1.0f, 0.0f};
    QzQuaternion a, b, ab;
    qz_quaternion_from_axis_angle(&a, ax1, 0.7f);
    qz_quaternion_from_axis_angle(&b, ax2, -1.1f);
    qz_multiply_quaternions(&ab, &a, &b);
    QzMatrix ma, mb, mab, prod;
    qz_quaternion_to_matrix(&a, &ma);
    qz_quaternion_to_matrix(&b, &mb);
    qz_quaternion_to_matrix(&ab, &mab);
    qz_multiply_matrix(&mb, &ma, &prod);  // ma x mb
    for (int e = 0; e < 16; e++)
        EXPECT_NEAR(mab.m[e], prod.m[e], 1e-5) << e;
}

TEST(CoreMath, Slerp)
{
    const QzQuaternion q = {0.2f, 0.4f, -0.4f, 0.8f};
    QzQuaternion out;
    qz_slerp_quaternions(&out, &q, &q, 0.25f, 0);  // linear branch: the input back
    EXPECT_FLOAT_EQ(out.x, q.x);
    EXPECT_FLOAT_EQ(out.a, q.a);

    // Negating all four components gives the same rotation. The blend has to notice the opposite
    // sign and flip one end, or it would pass through zero at t = 0.5.
    const QzQuaternion neg = {-q.x, -q.y, -q.z, -q.a};
    for (float t : {0.0f, 0.3f, 0.5f, 1.0f}) {
        qz_slerp_quaternions(&out, &q, &neg, t, 0);
        EXPECT_NEAR(out.x, q.x, 1e-6) << t;
        EXPECT_NEAR(out.y, q.y, 1e-6) << t;
        EXPECT_NEAR(out.z, q.z, 1e-6) << t;
        EXPECT_NEAR(out.a, q.a, 1e-6) << t;
    }

    const QzQuaternion id = {0, 0, 0, 1};
    const float axis_z[3] = {0, 0, 1};
    QzQuaternion z90;
    qz_quaternion_from_axis_angle(&z90, axis_z, (float)(kPi / 2));
    qz_slerp_quaternions(&out, &id, &z90, 0.5f, 0);
    // Halfway to 90 degrees is 45, and a quaternion stores half of that, hence pi / 8. Dividing by
    // the length keeps the check independent of whether the result is normalised.
    const float n = std::sqrt(out.x * out.x + out.y * out.y + out.z * out.z + out.a * out.a);
    EXPECT_NEAR(out.z / n, std::sin(kPi / 8), 1e-6);
    EXPECT_NEAR(out.a / n, std::cos(kPi / 8), 1e-6);

    // One extra spin: same ends (the far end with the opposite sign, the
    // same rotation), another path in between.
    QzQuaternion spun;
    qz_slerp_quaternions(&spun, &id, &z90, 0.0f, 1);
    EXPECT_NEAR(spun.a, 1, 1e-6);
    qz_slerp_quaternions(&spun, &id, &z90, 1.0f, 1);
    EXPECT_NEAR(spun.z, -z90.z, 1e-5);
    EXPECT_NEAR(spun.a, -z90.a, 1e-5);
    qz_slerp_quaternions(&spun, &id, &z90, 0.5f, 1);
    // Here out still holds the midpoint without a spin, whose a is about 0.92, so the spun path
    // must be far from it at the same t.
    EXPECT_GT(std::fabs(spun.a - out.a), 0.5f);
}

TEST(CoreMath, SaturatingConversions)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Rounding sends ties to the even neighbour: 2.5 to 2, 3.5 to 4. Adding 0.5 and truncating
    // would fail for 0.49999997, since the float sum rounds up to 1. NaN, infinities and values
    // out of range give INT32_MIN, and 2147483520 is the largest float below 2^31.
    struct {
        float in;
        int32_t trunc, round;
    } cases[] = {
        {2.5f, 2, 2},       {3.5f, 3, 4},          {-2.5f, -2, -2},     {-2.7f, -2, -3},
        {0.49999997f, 0, 0}, {nan, INT32_MIN, INT32_MIN}, {inf, INT32_MIN, INT32_MIN},
        {-inf, INT32_MIN, INT32_MIN}, {3e9f, INT32_MIN, INT32_MIN}, {-2147483648.0f, INT32_MIN, INT32_MIN},
        {2147483520.0f, 2147483520, 2147483520},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qz_trunc_i32(c.in), c.trunc) << c.in;
        EXPECT_EQ(qz_round_i32(c.in), c.round) << c.in;
    }
    // The argument must stay a double: as a float it would round up to 2^31 and count as out of
    // range. Both values fit once their fraction is dropped.
    EXPECT_EQ(qz_trunc_i32(2147483647.9), 2147483647);
    EXPECT_EQ(qz_trunc_i32(-2147483648.9), INT32_MIN);
}

}  // namespace
