// Keyframe animation: finding keys, position splines, rotation slerp and
// posing an instance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/qz.h"

namespace {

QzKeyframe position_key(int32_t frame, float x, float y, float z, uint8_t flags = 0, float tension = 0.0f,
                        float continuity = 0.0f, float bias = 0.0f) {
    QzKeyframe k;
    memset(&k, 0, sizeof k);
    k.frame = frame;
    k.flags = flags;
    k.tension = tension;
    k.continuity = continuity;
    k.bias = bias;
    k.value[0] = x;
    k.value[1] = y;
    k.value[2] = z;
    return k;
}

QzKeyframe rotation_key(int32_t frame, float axis_z_degrees) {
    QzKeyframe k;
    memset(&k, 0, sizeof k);
    k.frame = frame;
    const float half = axis_z_degrees * 3.14159265f / 360.0f;
    k.value[2] = std::sin(half);
    k.value[3] = std::cos(half);
    return k;
}

void pose(const std::vector<QzKeyframe>& keys, float f, float out[3]) {
    int32_t i, j;
    qz_find_position_keys(keys.data(), f, &i, &j, (int32_t)keys.size());
    qz_hermite_t = -1.0f;
    qz_interpolate_position_key(keys.data(), f, i, j, out, (int32_t)keys.size() - 1);
}

TEST(Keyframes, FindKeysAroundAFrame) {
    std::vector<QzKeyframe> keys = {position_key(0, 0, 0, 0), position_key(10, 0, 0, 0), position_key(20, 0, 0, 0)};
    struct Case {
        float frame;
        int32_t i, j;
    } cases[] = {{-5, 0, 1}, {0, 0, 1}, {5, 0, 1}, {10, 1, 2}, {19.5f, 1, 2}, {20, 2, 2}, {99, 2, 2}};
    for (const Case& c : cases) {
        int32_t i = -1, j = -1;
        qz_find_position_keys(keys.data(), c.frame, &i, &j, 3);
        EXPECT_EQ(i, c.i) << c.frame;
        EXPECT_EQ(j, c.j) << c.frame;
        qz_find_rotation_keys(keys.data(), c.frame, &i, &j, 3);
        EXPECT_EQ(i, c.i) << c.frame;
    }
}

TEST(Keyframes, PositionAtBetweenAndBeyondKeys) {
    // Two keys: both end tangents are D, and at t = 0.5 h3 = -h4, so the
    // curve passes the midpoint.
    std::vector<QzKeyframe> keys = {position_key(0, 0, 0, 0), position_key(10, 10, -20, 4)};
    float p[3];
    pose(keys, 5, p);
    EXPECT_FLOAT_EQ(p[0], 5.0f);
    EXPECT_FLOAT_EQ(p[1], -10.0f);
    EXPECT_FLOAT_EQ(p[2], 2.0f);
    pose(keys, 10, p);
    EXPECT_FLOAT_EQ(p[0], 10.0f);
    pose(keys, 50, p);
    EXPECT_FLOAT_EQ(p[0], 10.0f);
    EXPECT_FLOAT_EQ(p[1], -20.0f);
    // Before the first key the pose holds at the first key.
    pose(keys, -7, p);
    EXPECT_FLOAT_EQ(p[0], 0.0f);
}

TEST(Keyframes, SingleKeyGivesItsValueForEveryFrame) {
    std::vector<QzKeyframe> keys = {position_key(3, 1, 2, 3)};
    for (float f : {-1.0f, 0.0f, 3.0f, 100.0f}) {
        float p[3];
        pose(keys, f, p);
        EXPECT_FLOAT_EQ(p[0], 1.0f);
        EXPECT_FLOAT_EQ(p[1], 2.0f);
        EXPECT_FLOAT_EQ(p[2], 3.0f);
    }
}

TEST(Keyframes, LinearFlagOnTheLaterKeyInterpolatesLinearly) {
    std::vector<QzKeyframe> keys = {position_key(0, 0, 8, 0), position_key(10, 4, 0, 0, QZ_KEY_LINEAR)};
    float p[3];
    pose(keys, 2.5f, p);
    EXPECT_FLOAT_EQ(p[0], 1.0f);   // P0 + 0.25 (P1 - P0)
    EXPECT_FLOAT_EQ(p[1], 6.0f);
}

TEST(Keyframes, ZeroTcbWithEqualSpacingIsCatmullRom) {
    std::vector<QzKeyframe> keys = {position_key(0, 0, 0, 0), position_key(10, 10, 0, 0),
                                    position_key(20, 30, 0, 0), position_key(30, 20, 0, 0)};
    const float t = 0.3f;
    float p[3];
    pose(keys, 10 + 10 * t, p);
    // Between key 1 and 2 with tangents (P2 - P0) / 2 and (P3 - P1) / 2.
    const float p1 = 10, p2 = 30, m1 = (30 - 0) / 2.0f, m2 = (20 - 10) / 2.0f;
    const float t2 = t * t, t3 = t2 * t;
    const float expect = (2 * t3 - 3 * t2 + 1) * p1 + (3 * t2 - 2 * t3) * p2 + (t3 - 2 * t2 + t) * m1 + (t3 - t2) * m2;
    EXPECT_NEAR(p[0], expect, 1e-4);
}

TEST(Keyframes, FullTensionGivesSmoothstep) {
    std::vector<QzKeyframe> keys = {position_key(0, 0, 0, 0, 0, 1.0f), position_key(10, 10, 0, 0, 0, 1.0f),
                                    position_key(20, 50, 0, 0, 0, 1.0f)};
    float p[3];
    pose(keys, 12.5f, p);
    const float t = 0.25f;
    EXPECT_NEAR(p[0], 10 + 40 * (3 * t * t - 2 * t * t * t), 1e-4);
}

// Where a tangent's frame span is zero the spline has no tangent there: the
// pose is the key's own value, never NaN. The last two keys sharing a frame
// make the outgoing span (frame j - frame i-1) zero at and past that frame;
// a pair named by the caller inside three keys of one frame makes the
// incoming span (frame j+1 - frame i) zero. Before the first key the pose
// holds at it, whatever frame the track starts at.
TEST(Keyframes, EqualKeyFramesAndFramesBeforeTheFirstKeyGiveTheKeyValue) {
    struct Case {
        const char* name;
        std::vector<QzKeyframe> keys;
        float frame;
        int32_t i, j;  // -1: found by the frame
        float expected;
    } cases[] = {
        {"last two keys share a frame, at it",
         {position_key(0, 0, 0, 0), position_key(10, 4, 0, 0), position_key(20, 8, 0, 0), position_key(20, 12, 0, 0)},
         20.0f, -1, -1, 12.0f},
        {"last two keys share a frame, past it",
         {position_key(0, 0, 0, 0), position_key(10, 4, 0, 0), position_key(20, 8, 0, 0), position_key(20, 12, 0, 0)},
         35.0f, -1, -1, 12.0f},
        {"two keys of one frame only", {position_key(10, 3, 0, 0), position_key(10, 5, 0, 0)}, 10.0f, -1, -1, 5.0f},
        {"a named pair inside three keys of one frame",
         {position_key(0, 0, 0, 0), position_key(10, 4, 0, 0), position_key(10, 6, 0, 0), position_key(10, 9, 0, 0)},
         10.0f, 1, 2, 4.0f},
        {"before a first key at frame 5", {position_key(5, 3, 0, 0), position_key(15, 7, 0, 0), position_key(25, 1, 0, 0)},
         0.0f, -1, -1, 3.0f},
        {"just before a first key at frame 5",
         {position_key(5, 3, 0, 0), position_key(15, 7, 0, 0), position_key(25, 1, 0, 0)}, 4.5f, -1, -1, 3.0f},
    };
    for (const Case& c : cases) {
        int32_t i = c.i, j = c.j;
        if (i < 0) qz_find_position_keys(c.keys.data(), c.frame, &i, &j, (int32_t)c.keys.size());
        qz_hermite_t = -1.0f;
        float p[3] = {};
        qz_interpolate_position_key(c.keys.data(), c.frame, i, j, p, (int32_t)c.keys.size() - 1);
        EXPECT_FLOAT_EQ(p[0], c.expected) << c.name;
        EXPECT_FLOAT_EQ(p[1], 0.0f) << c.name;
    }
    // The rotation track the same: keys 0, 10, 10 at frame 10 give the last.
    std::vector<QzKeyframe> rot = {rotation_key(0, 0), rotation_key(10, 90), rotation_key(10, 90)};
    std::memcpy(rot[1].accumulated, rot[1].value, 16);
    std::memcpy(rot[2].accumulated, rot[2].value, 16);
    int32_t i, j;
    qz_find_rotation_keys(rot.data(), 10.0f, &i, &j, 3);
    QzQuaternion q;
    qz_interpolate_rotation_key(rot.data(), 10.0f, i, j, &q);
    const float r[4] = {q.x, q.y, q.z, q.a};
    for (int k = 0; k < 4; k++) EXPECT_FLOAT_EQ(r[k], rot[2].value[k]) << k;
}

TEST(Keyframes, HermiteBasisRemembersItsParameter) {
    float h1, h2, h3, h4;
    qz_hermite_basis(0.5f, &h1, &h2, &h3, &h4);
    EXPECT_FLOAT_EQ(h1, 0.5f);
    EXPECT_FLOAT_EQ(h2, 0.5f);
    EXPECT_FLOAT_EQ(h3, 0.125f);
    EXPECT_FLOAT_EQ(h4, -0.125f);
    EXPECT_FLOAT_EQ(qz_hermite_t, 0.5f);
    EXPECT_FLOAT_EQ(qz_lerp(2.0f, 6.0f, 0.25f), 3.0f);
}

// One segment with two rotation keys and two position keys.
struct Animated : ::testing::Test {
    QzObject* obj = nullptr;
    QzInstance* inst = nullptr;
    std::vector<QzKeyframe> rot, pos;
    void SetUp() override {
        obj = qz_alloc_object();
        obj->segment_count = 1;
        obj->segments = qz_alloc_segment();
        QzSegment& s = obj->segments[0];
        qz_identity_matrix(&s.local);
        s.pivot[0] = 1.0f;
        s.pivot[1] = 2.0f;
        s.pivot[2] = 3.0f;
        rot = {rotation_key(0, 90), rotation_key(10, 90)};
        pos = {position_key(0, 0, 0, 0), position_key(10, 10, 20, 30)};
        s.rotation_keys = rot.data();
        s.rotation_key_count = 2;
        s.position_keys = pos.data();
        s.position_key_count = 2;
        inst = qz_create_instance(obj, "anim");
    }
    void TearDown() override {
        QzSegment& s = obj->segments[0];
        s.rotation_keys = s.position_keys = nullptr;
        qz_free_instance(inst);
        qz_free_object(obj);
    }
};

TEST_F(Animated, AccumulatedRotationsAddUp) {
    qz_accumulate_rotation_keys(inst);
    // Two 90-degree turns about z accumulate to 180 degrees at key 1.
    EXPECT_NEAR(rot[1].accumulated[2], 1.0f, 1e-6);
    EXPECT_NEAR(rot[1].accumulated[3], 0.0f, 1e-6);
    EXPECT_NEAR(rot[0].accumulated[2], std::sqrt(0.5f), 1e-6);
}

TEST_F(Animated, PoseWritesRotationAndOffsetMinusPivot) {
    qz_animate_instance(inst, 10);
    const QzInstanceSegment& is = inst->segments[0];
    EXPECT_FLOAT_EQ(is.offset[0], 10 - 1.0f);
    EXPECT_FLOAT_EQ(is.offset[1], 20 - 2.0f);
    EXPECT_FLOAT_EQ(is.offset[2], 30 - 3.0f);
    // 180 degrees about z: x maps to -x.
    EXPECT_NEAR(is.rotation.m[0], -1.0f, 1e-5);
    EXPECT_NEAR(is.rotation.m[5], -1.0f, 1e-5);

    qz_animate_instance(inst, 5);
    // Halfway from 90 to 180 degrees: 135. The quaternion matrix turns the
    // other way round from the degree rotations: m1 = -sin.
    EXPECT_NEAR(inst->segments[0].rotation.m[0], std::cos(135 * 3.14159265 / 180), 1e-5);
    EXPECT_NEAR(inst->segments[0].rotation.m[1], -std::sin(135 * 3.14159265 / 180), 1e-5);
    EXPECT_FLOAT_EQ(inst->segments[0].offset[0], 5 - 1.0f);
}

TEST_F(Animated, RotationTrackAtBetweenAndBeyondKeys) {
    // Keys accumulate to 90 degrees at frame 0 and 180 at frame 10; before
    // the first key the pose holds there, past the last it stays at the last.
    struct Case {
        int32_t frame;
        double degrees;
    } cases[] = {{-20, 90}, {0, 90}, {2, 108}, {5, 135}, {10, 180}, {11, 180}, {500, 180}};
    for (const Case& c : cases) {
        qz_animate_instance(inst, c.frame);
        const QzMatrix& m = inst->segments[0].rotation;
        const double r = c.degrees * 3.141592653589793 / 180.0;
        EXPECT_NEAR(m.m[0], std::cos(r), 1e-5) << c.frame;
        EXPECT_NEAR(m.m[1], -std::sin(r), 1e-5) << c.frame;
        EXPECT_NEAR(m.m[10], 1.0f, 1e-5) << c.frame;
    }
}

}  // namespace
