// Cameras, the camera list and the view matrix, checked against look-at
// frames computed in double here.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/qz.h"

namespace {

// Expected values are worked out in double with these helpers, so that the engine's float results
// are compared with separate arithmetic and not with its own maths.
struct D3 {
    double x, y, z;
};
D3 sub(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 cross(D3 a, D3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
D3 norm(D3 a)
{
    // There is no guard for a zero length, which would give NaN or infinity. Callers must pass
    // non-zero vectors, so a look-at frame built with it needs an up vector that is not parallel
    // to the view direction.
    const double l = std::sqrt(dot(a, a));
    return {a.x / l, a.y / l, a.z / l};
}

// Works through two engine globals: it overwrites qz_point and reads qz_view_matrix, so the matrix
// must be built first. The result has x and y scaled by the field of view but not divided by
// depth; z is the distance along the view direction.
D3 to_view(D3 p)
{
    qz_point = {(float)p.x, (float)p.y, (float)p.z};
    qz_transform_point(&qz_view_matrix);
    return {qz_point.x, qz_point.y, qz_point.z};
}

const double kFov = 1.0471667;
// The x scale of the default camera: half of 1.0471667 is about 30 degrees, whose tangent is
// 0.577, giving about 1.732. The y scale is this times the aspect, 1.6 x 1.732 = 2.771.
const double kK = 1.0 / std::tan(kFov / 2);

// A target-mode camera at pos looking at target.
void aim(QzCamera* cam, D3 pos, D3 target, D3 up, float aspect, float fov)
{
    qz_set_camera_position(cam, (float)pos.x, (float)pos.y, (float)pos.z);
    qz_set_camera_target(cam, (float)target.x, (float)target.y, (float)target.z);
    qz_set_camera_up(cam, (float)up.x, (float)up.y, (float)up.z);
    cam->aspect = aspect;
    cam->fov = fov;
    // Nothing here builds the view matrix. The caller follows with qz_set_current_camera, or
    // to_view would still use the previous pose.
    qz_set_camera_flags(cam, QZ_CAMERA_TARGET);
}

// cam is never put on the camera list, so it needs its own free. Cameras a test does add are
// cleared away afterwards, which keeps the global list empty for the next test.
class CoreCamera : public testing::Test {
protected:
    void SetUp() override
    {
        cam = qz_new_camera();
        // A fatal failure here skips the test body, but googletest still runs TearDown, which then
        // passes a null camera to qz_free_camera.
        ASSERT_NE(cam, nullptr);
        qz_set_camera_defaults(cam);
    }
    void TearDown() override
    {
        qz_free_camera(cam);
        // Ends only because deleting the first camera also unlinks it, so that the next one
        // becomes first.
        while (qz_get_first_camera())
            qz_delete_camera(qz_get_first_camera());
    }
    QzCamera* cam = nullptr;
};

TEST_F(CoreCamera, NewCameraAndDefaults)
{
    QzCamera* c = qz_new_camera();
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(c);
    // Goes over the raw bytes rather than the fields, so a field added to QzCamera later is
    // covered without a change here.
    for (size_t i = 0; i < sizeof(QzCamera); i++)
        ASSERT_EQ(bytes[i], 0) << i;
    // Roll and flags get non-zero values before the defaults are applied; with zeros, a call that
    // cleared them could not be told from one that left them alone.
    c->roll = 12;
    c->flags = QZ_CAMERA_TARGET;
    qz_set_camera_defaults(c);
    EXPECT_EQ(c->position[2], 256.0f);
    EXPECT_EQ(c->target_distance, 500.0f);
    EXPECT_EQ(c->up[1], 1.0f);
    EXPECT_EQ(c->direction[2], 1.0f);
    EXPECT_EQ(c->aspect, 1.6f);
    EXPECT_EQ(c->fov, 1.0471667f);
    EXPECT_EQ(c->near_z, 1.0f);
    EXPECT_EQ(c->far_z, 65535.0f);
    EXPECT_EQ(c->roll, 12.0f);  // left alone
    EXPECT_EQ(c->flags, QZ_CAMERA_TARGET);
    qz_free_camera(c);
}

TEST_F(CoreCamera, DefaultViewMatrix)
{
    qz_set_current_camera(cam);
    EXPECT_EQ(qz_get_current_camera(), cam);
    const float* e = qz_view_matrix.m;
    // The eye is at (0, 0, 256) and looks along -z, so D = (0, 0, -1) and R = up x D = (-1, 0, 0).
    // That makes the x scale negative, while -V = (0, 1, 0) keeps the y scale positive.
    EXPECT_NEAR(e[0], -kK, 1e-5);
    EXPECT_NEAR(e[0], -1.732, 1e-3);
    EXPECT_NEAR(e[5], 1.6 * kK, 1e-5);
    EXPECT_NEAR(e[5], 2.771, 1e-3);
    EXPECT_NEAR(e[10], -1.0, 1e-6);
    for (int i : {1, 2, 4, 6, 8, 9})
        EXPECT_NEAR(e[i], 0.0, 1e-6) << i;
    EXPECT_NEAR(e[12], 0, 1e-5);
    EXPECT_NEAR(e[13], 0, 1e-5);
    // Minus the position times the third column: -(256 x -1) = 256, the depth of the world origin.
    EXPECT_NEAR(e[14], 256.0, 1e-4);
    EXPECT_EQ(e[15], 0.0f);
    EXPECT_NEAR(qz_projection_matrix.m[0], kK, 1e-5);
    EXPECT_NEAR(qz_projection_matrix.m[5], 1.6 * kK, 1e-5);
    EXPECT_EQ(qz_projection_matrix.m[10], 1.0f);
    const D3 o = to_view({0, 0, 0});
    EXPECT_NEAR(o.z, 256.0, 1e-4);
    EXPECT_NEAR(o.x, 0.0, 1e-5);
    // Direction from the target to the eye.
    EXPECT_NEAR(cam->direction[2], 1.0f, 1e-6);
}

TEST_F(CoreCamera, TargetModePosesMatchALookAtFrame)
{
    // The last up vector is neither of unit length nor at right angles to the view direction, so
    // that pose passes only if the engine normalises its frame.
    struct {
        D3 pos, target, up;
        float aspect, fov;
    } poses[] = {
        {{10, 20, 30}, {-5, 2, 7}, {0, 1, 0}, 1.6f, 1.0471667f},
        {{-100, 5, 40}, {300, -50, 10}, {0, 1, 0}, 1.0f, 1.2f},
        {{0, 0, 0}, {1, 1, 1}, {0.2f, 1, 0}, 1.333f, 0.9f},
    };
    for (const auto& p : poses) {
        aim(cam, p.pos, p.target, p.up, p.aspect, p.fov);
        qz_set_current_camera(cam);

        const D3 d = norm(sub(p.target, p.pos));
        const D3 r = norm(cross(p.up, d));
        // r x d points down in the picture, which is why the expected y below is negated. For the
        // default camera it is (0, -1, 0).
        const D3 v = norm(cross(r, d));
        const double k = 1.0 / std::tan(p.fov * 0.5);
        const D3 points[] = {{0, 0, 0}, {1, 2, 3}, p.target, {-7, 11, 4}};
        for (const D3& w : points) {
            const D3 rel = sub(w, p.pos);
            const D3 got = to_view(w);
            // Float error grows with the size of the numbers, so the tolerance grows with the
            // point's distance from the camera.
            const double tol = 1e-4 * (1 + std::sqrt(dot(rel, rel)));
            EXPECT_NEAR(got.x, dot(rel, r) * k, tol);
            EXPECT_NEAR(got.y, -dot(rel, v) * p.aspect * k, tol);
            EXPECT_NEAR(got.z, dot(rel, d), tol);
        }
        // The target lies straight ahead; a point above it shows above.
        const D3 t = to_view(p.target);
        EXPECT_NEAR(t.x, 0, 1e-3);
        EXPECT_NEAR(t.y, 0, 1e-3);
        EXPECT_GT(to_view({p.target.x, p.target.y + 1, p.target.z}).y, 0);
        const D3 dir = norm(sub(p.pos, p.target));
        EXPECT_NEAR(cam->direction[0], dir.x, 1e-6);
        EXPECT_NEAR(cam->direction[2], dir.z, 1e-6);
    }
}

// The default up vector (0, 1, 0) is parallel to this view direction, so up x D is zero and gives
// no right-hand axis. The engine has to take another up vector, and the expected columns below fix
// which one.
TEST_F(CoreCamera, LookingStraightDownStaysOrthonormal)
{
    qz_set_camera_position(cam, 0, 100, 0);
    qz_set_camera_target(cam, 0, 0, 0);
    qz_set_camera_flags(cam, QZ_CAMERA_TARGET);
    qz_set_current_camera(cam);
    const float* e = qz_view_matrix.m;
    for (int i = 0; i < 16; i++)
        ASSERT_FALSE(std::isnan(e[i])) << i;
    // Undo the scale and check the columns.
    const double s[3] = {kK, 1.6 * kK, 1.0};
    // The axes sit in the matrix columns, elements c, c + 4 and c + 8. Dividing by the scales
    // first is needed, since only the bare axes have unit length.
    D3 col[3];
    for (int c = 0; c < 3; c++)
        col[c] = {e[c] / s[c], e[c + 4] / s[c], e[c + 8] / s[c]};
    for (int a = 0; a < 3; a++)
        for (int b = 0; b < 3; b++)
            EXPECT_NEAR(dot(col[a], col[b]), a == b ? 1.0 : 0.0, 1e-6) << a << b;
    // U = (1, 0, 0): R = (0, 0, -1), -V = (1, 0, 0), D = (0, -1, 0).
    EXPECT_NEAR(col[0].z, -1, 1e-6);
    EXPECT_NEAR(col[1].x, 1, 1e-6);
    EXPECT_NEAR(col[2].y, -1, 1e-6);
    EXPECT_NEAR(to_view({0, 0, 0}).z, 100, 1e-4);
}

TEST_F(CoreCamera, RollTurnsThePicture)
{
    // The roll is set before the camera is made current, because that call builds the matrix
    // to_view reads.
    cam->roll = 90;
    qz_set_current_camera(cam);
    // Unrolled, world x is view (-k, 0) and world y view (0, 1.6 k).
    const D3 wx = to_view({1, 0, 0}), wy = to_view({0, 1, 0});
    // A quarter turn takes view (x, y) to (-y, x) before the scales are applied: (-1, 0) becomes
    // (0, -1) and then (0, -1.6 k). Turning after scaling would leave k on y and 1.6 k on x. Depth
    // does not change.
    EXPECT_NEAR(wx.x, 0, 1e-5);
    EXPECT_NEAR(wx.y, -1.6 * kK, 1e-5);
    EXPECT_NEAR(wy.x, -kK, 1e-5);
    EXPECT_NEAR(wy.y, 0, 1e-5);
    EXPECT_NEAR(wy.z, 256, 1e-4);
}

TEST_F(CoreCamera, OwnRotationKeepsTheProgramsRotation)
{
    qz_identity_matrix(&qz_view_matrix);
    // Two odd values in the 3x3 part serve as markers: a rebuilt rotation would overwrite them,
    // even though target mode is on as well.
    qz_view_matrix.m[0] = 2;
    qz_view_matrix.m[6] = 0.5f;
    qz_set_camera_position(cam, 1, 2, 3);
    qz_set_camera_flags(cam, QZ_CAMERA_TARGET | QZ_CAMERA_OWN_ROTATION);
    qz_build_view_matrix(cam);
    const float* e = qz_view_matrix.m;
    EXPECT_EQ(e[0], 2.0f);
    EXPECT_EQ(e[6], 0.5f);
    EXPECT_EQ(e[5], 1.0f);
    // Translation = -position x the 3x3 part.
    EXPECT_FLOAT_EQ(e[12], -2.0f);
    EXPECT_FLOAT_EQ(e[13], -2.0f);
    // The third column holds 0, 0.5 and 1, so position (1, 2, 3) gives -(0 + 1 + 3) = -4.
    EXPECT_FLOAT_EQ(e[14], -3.0f - 2 * 0.5f);
}

TEST_F(CoreCamera, CameraOnItsTargetKeepsTheLastRotation)
{
    qz_set_current_camera(cam);
    // A copy, not a reference, since the build below writes to the same global. With eye and
    // target at one point there is no view direction to normalise, so the rotation must come
    // through unchanged.
    const QzMatrix before = qz_view_matrix;
    qz_set_camera_position(cam, 5, 5, 5);
    qz_set_camera_target(cam, 5, 5, 5);
    qz_set_camera_flags(cam, QZ_CAMERA_TARGET);
    qz_build_view_matrix(cam);
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(qz_view_matrix.m[i], before.m[i]) << i;
    // The translation is left out of the comparison because the position has changed; it only has
    // to be a number.
    EXPECT_FALSE(std::isnan(qz_view_matrix.m[12]));
}

TEST_F(CoreCamera, AngleModeTargetAndMovingForward)
{
    qz_set_camera_flags(cam, 0);
    qz_update_camera_direction(cam);
    // The target is derived here: position plus target_distance along the view direction, 256 -
    // 500 = -244. Moving 10 forward then takes both points 10 further along -z.
    EXPECT_NEAR(cam->target[2], 256 - 500, 1e-3);  // zero angles look along -z
    EXPECT_NEAR(cam->direction[2], 1, 1e-6);
    qz_move_camera_forward(cam, 10);
    EXPECT_NEAR(cam->position[2], 246, 1e-4);
    EXPECT_NEAR(cam->target[2], -254, 1e-3);  // the target follows in angle mode

    cam->angles[1] = 90;  // (0, 0, -1) turned about y: (-1, 0, 0)
    qz_update_camera_direction(cam);
    EXPECT_NEAR(cam->target[0], -500, 1e-3);
    EXPECT_NEAR(cam->target[2], 246, 1e-3);

    qz_set_camera_flags(cam, QZ_CAMERA_TARGET);
    qz_set_camera_target(cam, 0, 0, 0);
    qz_set_camera_position(cam, 0, 0, 100);
    // Position and target were just set by hand, so the direction is refreshed before the move.
    // From z = 100 towards the origin, 10 forward gives 90.
    qz_update_camera_direction(cam);
    qz_move_camera_forward(cam, 10);
    EXPECT_NEAR(cam->position[2], 90, 1e-4);
    EXPECT_EQ(cam->target[2], 0.0f);  // stays in target mode
}

// (0, 0, -1) turned x first, then y, then z, with row vectors, in double.
D3 angle_forward(double ax, double ay, double az)
{
    // The camera's angles are in degrees, the C++ functions take radians.
    const double d = 3.141592653589793 / 180.0;
    const double cx = std::cos(ax * d), sx = std::sin(ax * d);
    const double cy = std::cos(ay * d), sy = std::sin(ay * d);
    const double cz = std::cos(az * d), sz = std::sin(az * d);
    // Each step below builds a whole new point from the old one before assigning it, so no
    // coordinate is used half turned. With ay = 90 alone, the y step gives x = -1 x 1 = -1 and z =
    // 0, thus (-1, 0, 0).
    D3 p = {0, 0, -1};
    p = {p.x, p.y * cx - p.z * sx, p.y * sx + p.z * cx};
    p = {p.x * cy + p.z * sy, p.y, -p.x * sy + p.z * cy};
    p = {p.x * cz - p.y * sz, p.x * sz + p.y * cz, p.z};
    return p;
}

TEST_F(CoreCamera, AngleModePosesMatchALookAtFrame)
{
    struct {
        D3 pos;
        float angles[3];
        float distance;
    } poses[] = {
        {{0, 0, 256}, {30, 45, 0}, 500},
        {{-40, 12, 9}, {-20, 200, 0}, 100},
        {{5, -3, 70}, {10, -70, 15}, 1000},
    };
    for (const auto& p : poses) {
        // Names the pose in a failure message by its y angle, which differs in each row.
        SCOPED_TRACE(p.angles[1]);
        qz_set_camera_flags(cam, 0);
        qz_set_camera_position(cam, (float)p.pos.x, (float)p.pos.y, (float)p.pos.z);
        for (int i = 0; i < 3; i++)
            cam->angles[i] = p.angles[i];
        cam->target_distance = p.distance;
        // Must come before the camera is made current and the target is read: in angle mode this
        // call turns the angles and distance into target and direction.
        qz_update_camera_direction(cam);
        qz_set_current_camera(cam);

        const D3 f = angle_forward(p.angles[0], p.angles[1], p.angles[2]);
        const D3 target = {p.pos.x + f.x * p.distance, p.pos.y + f.y * p.distance, p.pos.z + f.z * p.distance};
        EXPECT_NEAR(cam->target[0], target.x, 1e-3);
        EXPECT_NEAR(cam->target[1], target.y, 1e-3);
        EXPECT_NEAR(cam->target[2], target.z, 1e-3);
        // The direction runs from the target back to the eye, hence the minus sign.
        EXPECT_NEAR(cam->direction[1], -f.y, 1e-5);

        const D3 d = norm(f);
        // The frame uses the plain world up vector even for the pose with a z angle of 15. That
        // angle only bends the view direction and does not roll the picture.
        const D3 r = norm(cross({0, 1, 0}, d));
        const D3 v = norm(cross(r, d));
        const D3 points[] = {{0, 0, 0}, {1, 2, 3}, target, {-7, 11, 4}};
        for (const D3& w : points) {
            const D3 rel = sub(w, p.pos);
            const D3 got = to_view(w);
            const double tol = 1e-4 * (1 + std::sqrt(dot(rel, rel)));
            EXPECT_NEAR(got.x, dot(rel, r) * kK, tol);
            EXPECT_NEAR(got.y, -dot(rel, v) * 1.6 * kK, tol);
            EXPECT_NEAR(got.z, dot(rel, d), tol);
        }
    }
}

TEST_F(CoreCamera, RotatePositionAndVector)
{
    qz_set_camera_position(cam, 1, 0, 0);
    // The last argument scales the turned position: (1, 0, 0) turned 90 degrees about z is (0, 1,
    // 0), times 3 is (0, 3, 0). The move by 1 further down makes y 4.
    qz_rotate_camera_position(cam, 0, 0, 90, 3);
    EXPECT_NEAR(cam->position[0], 0, 1e-5);
    EXPECT_NEAR(cam->position[1], 3, 1e-5);
    float v[3] = {0, 1, 0};
    qz_rotate_vector(v, 90, 0, 0);
    EXPECT_NEAR(v[2], 1, 1e-6);
    qz_move_camera(cam, 1, 1, 1);
    qz_move_camera_target(cam, 2, 2, 2);
    EXPECT_NEAR(cam->position[1], 4, 1e-5);
    EXPECT_EQ(cam->target[0], 2.0f);
}

TEST_F(CoreCamera, ListFindNearestDelete)
{
    QzCamera* a = qz_new_camera();
    QzCamera* b = qz_new_camera();
    QzCamera* c = qz_new_camera();
    qz_set_camera_name(a, "north");
    qz_set_camera_name(b, "south");
    qz_set_camera_position(a, 10, 0, 0);
    qz_set_camera_position(b, -10, 0, 0);
    qz_set_camera_position(c, 0, 50, 0);
    qz_add_camera(a);
    qz_add_camera(b);
    qz_add_camera(c);
    EXPECT_EQ(qz_get_first_camera(), a);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(qz_find_camera("south"), b);
    // A name has to match in full; a leading part of it finds nothing.
    EXPECT_EQ(qz_find_camera("sou"), nullptr);
    EXPECT_EQ(qz_find_nearest_camera(0, 0, 0), a);  // a tie: the earlier one
    // From (0, 40, 0) camera c is 10 away, and a and b about 41.
    EXPECT_EQ(qz_find_nearest_camera(0, 40, 0), c);

    // cam must survive this call, as its position is read next and TearDown frees it.
    qz_delete_camera(cam);  // never added: left alone
    EXPECT_EQ(cam->position[2], 256.0f);

    // Deleting the current camera from the middle of the list has to do two things: clear the
    // current pointer and join a to c.
    qz_set_current_camera(b);
    qz_delete_camera(b);
    EXPECT_EQ(qz_get_current_camera(), nullptr);
    EXPECT_EQ(a->next, c);

    qz_set_current_camera(a);
    qz_set_motion_camera(a);
    qz_free_camera(a);  // listed: unlinked, and no longer current nor turned
    EXPECT_EQ(qz_get_first_camera(), c);
    EXPECT_EQ(qz_get_current_camera(), nullptr);
    EXPECT_EQ(qz_motion_camera, nullptr);
    EXPECT_EQ(qz_find_nearest_camera(0, 0, 0), c);
    // The same check for the motion camera through qz_delete_camera, this time with the last
    // camera left, so the list ends up empty.
    qz_set_motion_camera(c);
    qz_delete_camera(c);
    EXPECT_EQ(qz_motion_camera, nullptr);
    EXPECT_EQ(qz_get_first_camera(), nullptr);

    // Null cameras are ignored everywhere.
    qz_set_camera_position(nullptr, 1, 2, 3);
    qz_move_camera_forward(nullptr, 1);
    qz_build_view_matrix(nullptr);
    qz_set_current_camera(nullptr);
    qz_delete_camera(nullptr);
    qz_free_camera(nullptr);
    EXPECT_EQ(qz_get_current_camera(), nullptr);
}

// The six frustum planes for two poses against planes built here in double:
// the view matrix from the look-at frame, the corners of the near and far
// rectangles, the plane through three corners and its transform by the
// matrix, all by the same rules. (The side planes come from long thin
// triangles, so a far distance of thousands costs the float planes digits;
// these poses keep it moderate.)
TEST_F(CoreCamera, FrustumPlanesForTwoPosesMatchPlanesBuiltInDouble)
{
    struct {
        D3 pos, target, up;
        float aspect, fov, near_z, far_z;
    } poses[] = {
        {{0, 0, 256}, {0, 0, 0}, {0, 1, 0}, 1.6f, 1.0471667f, 1.0f, 1000.0f},
        {{-100, 5, 40}, {300, -50, 10}, {0, 1, 0}, 1.333f, 1.2f, 4.0f, 800.0f},
    };
    for (const auto& p : poses) {
        aim(cam, p.pos, p.target, p.up, p.aspect, p.fov);
        // The near and far distances shape the frustum, so they are set before its planes are
        // built. The camera is made current first because the planes are carried into world space
        // by its view matrix.
        cam->near_z = p.near_z;
        cam->far_z = p.far_z;
        qz_set_current_camera(cam);
        qz_build_frustum_planes(cam);
        ASSERT_EQ(qz_frustum.count, 6);

        // The view matrix: columns R k, -V aspect k, D; translation -pos.
        const D3 d = norm(sub(p.target, p.pos));
        const D3 r = norm(cross(p.up, d));
        const D3 v = norm(cross(r, d));
        const double k = 1.0 / std::tan(double(p.fov) * 0.5);
        const D3 cols[3] = {{r.x * k, r.y * k, r.z * k},
                            {-v.x * p.aspect * k, -v.y * p.aspect * k, -v.z * p.aspect * k},
                            d};
        double e[16] = {};
        for (int i = 0; i < 3; i++) {
            e[i] = cols[i].x, e[4 + i] = cols[i].y, e[8 + i] = cols[i].z;
            // With row vectors the translation is minus the position times each column, so the eye
            // itself lands on the view-space origin.
            e[12 + i] = -(p.pos.x * e[i] + p.pos.y * e[4 + i] + p.pos.z * e[8 + i]);
        }

        const double t = std::tan(double(p.fov) * 0.5);
        const double n = p.near_z, f = p.far_z;
        // Half the width and height of the near and far rectangles. In the first pose t is 0.577,
        // so the near one reaches 0.577 by 0.361 and the far one 577 by 361.
        const double xn = t * n, yn = xn / p.aspect, xf = t * f, yf = xf / p.aspect;
        // The corner order decides the sign of the normal. In all six rows the cross product
        // points out of the frustum: the near plane gives (0, 0, -1), the far plane (0, 0, 1).
        // Swapping two corners would flip the plane.
        const D3 corners[6][3] = {
            {{-xn, yn, n}, {xn, yn, n}, {xn, -yn, n}},    // near
            {{xf, -yf, f}, {xf, yf, f}, {-xf, yf, f}},    // far
            {{-xf, yf, f}, {-xn, yn, n}, {-xn, -yn, n}},  // left
            {{xn, -yn, n}, {xn, yn, n}, {xf, yf, f}},     // right
            {{-xf, yf, f}, {xf, yf, f}, {xn, yn, n}},     // top
            {{xn, -yn, n}, {xf, -yf, f}, {-xf, -yf, f}},  // bottom
        };
        for (int i = 0; i < 6; i++) {
            const D3 normal = norm(cross(sub(corners[i][1], corners[i][0]), sub(corners[i][2], corners[i][0])));
            const double nv[3] = {normal.x, normal.y, normal.z};
            double dist = dot(normal, corners[i][0]);
            double out[3];
            for (int c = 0; c < 3; c++) {
                out[c] = nv[0] * e[c] + nv[1] * e[4 + c] + nv[2] * e[8 + c];
                // Over the three passes this adds the translation times the turned normal. For the
                // near plane of the first pose, the normal becomes (0, 0, 1) and the distance -1 +
                // 256 = 255: the world plane z = 255, one unit in front of the eye at 256.
                dist += nv[c] * (e[12] * e[4 * c] + e[13] * e[4 * c + 1] + e[14] * e[4 * c + 2]);
            }
            const QzPlane& got = qz_frustum.planes[i];
            // d carries the float error of corners as far off as f and of
            // the camera's distance from the origin.
            const double tol = 1e-4 * (1 + std::fabs(dist) + f + std::sqrt(dot(p.pos, p.pos)));
            EXPECT_NEAR(got.nx, out[0], 1e-4) << "plane " << i;
            EXPECT_NEAR(got.ny, out[1], 1e-4) << "plane " << i;
            EXPECT_NEAR(got.nz, out[2], 1e-4) << "plane " << i;
            EXPECT_NEAR(got.d, dist, tol) << "plane " << i;
        }
    }
}

TEST(CoreCameraPlanes, PlanesFromPointsAndTransform)
{
    QzPlane p;
    // The normal is (second - first) x (third - first), here (1, 0, 0) x (0, 1, 0) = +z. The
    // distance is the normal times a point of the plane, so z = 5 is stored as d = 5.
    EXPECT_EQ(qz_plane_from_points(&p, 0, 0, 5, 1, 0, 5, 0, 1, 5), 1);
    EXPECT_FLOAT_EQ(p.nz, 1);
    EXPECT_FLOAT_EQ(p.d, 5);
    // Three points on one line span no plane: the cross product is zero, and the call reports it
    // by returning 0.
    EXPECT_EQ(qz_plane_from_points(&p, 0, 0, 0, 1, 1, 1, 2, 2, 2), 0);
    EXPECT_EQ(p.nx, 0.0f);

    QzMatrix m;
    qz_translation_matrix(&m, 0, 0, 3);
    const QzPlane z5 = {0, 0, 1, 5};
    QzPlane out;
    qz_transform_plane(&out, &z5, &m);
    EXPECT_FLOAT_EQ(out.nz, 1);
    EXPECT_FLOAT_EQ(out.d, 8);
    // A turn about z takes the plane x = 1 to y = 1. Its distance from the origin stays the same,
    // as there is no translation.
    qz_rotation_matrix(&m, 0, 0, 90);
    const QzPlane x1 = {1, 0, 0, 1};
    qz_transform_plane(&out, &x1, &m);
    EXPECT_NEAR(out.ny, 1, 1e-6);
    EXPECT_NEAR(out.nx, 0, 1e-6);
    EXPECT_FLOAT_EQ(out.d, 1);

    QzCamera* c = qz_new_camera();
    qz_set_camera_defaults(c);
    // The camera was never made current, so the view matrix is whatever was last built. Only the
    // plane count and the start of the list are checked, as neither depends on it.
    qz_build_frustum_planes(c);
    EXPECT_EQ(qz_frustum.count, 6);
    EXPECT_EQ(qz_frustum.first, qz_frustum.planes);
    qz_free_camera(c);
}

}  // namespace
