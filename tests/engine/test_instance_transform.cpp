// Instances and the hierarchical transform: world matrices, culling, clip
// codes and projection.
#include <cmath>

#include "tests/engine/frame_fixture.h"

namespace {

using namespace frame_fixture;

// Takes the dot product of each pair of columns of the 3x3 part: it must be 1 for a column with
// itself and 0 for two different ones, within 1e-5. The identity with m[1] = 0.25 fails, since
// columns 0 and 1 then give 1 x 0.25 = 0.25. The translation in m[12..14] is not looked at, and a
// mirroring matrix passes.
bool orthonormal(const QzMatrix& m) {
    for (int c = 0; c < 3; c++)
        for (int d = 0; d < 3; d++) {
            float dot = m.m[c] * m.m[d] + m.m[4 + c] * m.m[4 + d] + m.m[8 + c] * m.m[8 + d];
            if (std::fabs(dot - (c == d ? 1.0f : 0.0f)) > 1e-5f) return false;
        }
    return true;
}

// The point x m, for the matrices the tests build.
V3 apply(const QzMatrix& m, V3 p) {
    // The point is a row vector on the left of the matrix, so the new x gathers m[0], m[4] and
    // m[8], and the translation sits in m[12..14]. The fourth column is left out, which is right
    // as long as the matrix has no perspective part.
    return {p.x * m.m[0] + p.y * m.m[4] + p.z * m.m[8] + m.m[12], p.x * m.m[1] + p.y * m.m[5] + p.z * m.m[9] + m.m[13],
            p.x * m.m[2] + p.y * m.m[6] + p.z * m.m[10] + m.m[14]};
}

TEST(Instances, CreateTakesOffsetsFromLocalMatrices) {
    QzObject* o = make_object(2);
    // Elements 12 to 14 hold the segment's translation. Creating the instance copies them into its
    // own offset, so the 5 in m[13] comes back as offset[1].
    o->segments[1].local.m[12] = 4.0f;
    o->segments[1].local.m[13] = 5.0f;
    o->segments[1].local.m[14] = 6.0f;
    QzInstance* inst = qz_create_instance(o, "thing");
    ASSERT_NE(inst, nullptr);
    EXPECT_STREQ(inst->name, "thing");
    EXPECT_EQ(inst->object, o);
    EXPECT_FLOAT_EQ(inst->segments[1].offset[1], 5.0f);
    EXPECT_FLOAT_EQ(inst->transform.scale[2], 1.0f);
    EXPECT_EQ(inst->segments[0].countdown, 0);
    EXPECT_EQ(inst->segment_flags[1], 0u);
    EXPECT_TRUE(orthonormal(inst->segments[0].rotation));
    // Indices outside the object are ignored, not written.
    qz_set_instance_segment_position(inst, 2, 1, 1, 1);
    // With two segments the valid indices are 0 and 1, so the 2 above is the first index past the
    // end and -1 the first below the start.
    qz_rotate_instance_segment(inst, -1, 10, 0, 0);
    qz_hide_segment(inst, 1);
    EXPECT_EQ(inst->segment_flags[1], QZ_SEGMENT_HIDDEN);
    EXPECT_EQ(inst->segment_flags[0], 0u);
    qz_free_instance(inst);
    qz_free_instance(nullptr);
    qz_free_object(o);
}

TEST(Instances, FlagModes) {
    QzInstance* inst = qz_alloc_instance();
    // Mode 0 sets the bits (0x10 | 0x04 = 0x14), mode 1 clears them (0x14 without 0x04 = 0x10),
    // mode 2 puts them in place of the old flags (0x01), and mode 3, which names no operation,
    // leaves the flags as they were.
    struct Case {
        uint32_t before, bits;
        int32_t mode;
        uint32_t after;
    } cases[] = {{0x10, 0x04, 0, 0x14}, {0x14, 0x04, 1, 0x10}, {0x14, 0x01, 2, 0x01}, {0x14, 0xFF, 3, 0x14}};
    for (const Case& c : cases) {
        inst->flags = c.before;
        qz_change_instance_flags(inst, c.bits, c.mode);
        EXPECT_EQ(qz_get_instance_flags(inst), c.after) << "mode " << c.mode;
    }
    qz_free_instance(inst);
}

TEST(Instances, CountdownReorthonormalisesOnFirstAndEvery2000thRotation) {
    QzInstance* inst = qz_alloc_instance();
    // A turn by zero angles multiplies by the identity, so this skew stays in the matrix unless
    // the call also reorthonormalises. That makes the clean-up step visible from outside.
    auto skew = [&] { inst->transform.rotation.m[1] = 0.25f; };
    skew();
    qz_rotate_instance(inst, 0, 0, 0);
    EXPECT_TRUE(orthonormal(inst->transform.rotation));
    EXPECT_EQ(inst->transform.countdown, 2000);
    // The first call left the countdown at 2000, and these 1999 calls take it down to 1 with the
    // skew surviving each time. The call after the loop uses up the last step, cleans the matrix
    // and starts again at 2000.
    for (int i = 0; i < 1999; i++) {
        skew();
        qz_rotate_instance(inst, 0, 0, 0);
        ASSERT_FALSE(orthonormal(inst->transform.rotation)) << i;
    }
    EXPECT_EQ(inst->transform.countdown, 1);
    skew();
    qz_rotate_instance(inst, 0, 0, 0);
    EXPECT_TRUE(orthonormal(inst->transform.rotation));
    EXPECT_EQ(inst->transform.countdown, 2000);

    // Setting a rotation keeps the countdown.
    qz_rotate_instance(inst, 10, 20, 30);
    // The turn before this used one step, 2000 to 1999, and setting a rotation uses none. The zero
    // angles replace the accumulated 10, 20 and 30 instead of adding to them, so the matrix has to
    // come out as the identity.
    qz_set_instance_rotation(inst, 0, 0, 0);
    EXPECT_EQ(inst->transform.countdown, 1999);
    EXPECT_FLOAT_EQ(inst->transform.angles[0], 0.0f);
    QzMatrix id;
    qz_identity_matrix(&id);
    for (int e = 0; e < 16; e++) EXPECT_FLOAT_EQ(inst->transform.rotation.m[e], id.m[e]);
    qz_free_instance(inst);
}

TEST(Instances, IncrementalRotationTurnsZThenXThenY) {
    QzInstance* inst = qz_alloc_instance();
    qz_rotate_instance(inst, 90, 0, 90);
    // z first: (1,0,0) -> (0,1,0); then x: -> (0,0,1). (x first would give (0,1,0).)
    V3 p = apply(inst->transform.rotation, {1, 0, 0});
    EXPECT_NEAR(p.x, 0.0f, 1e-6);
    EXPECT_NEAR(p.y, 0.0f, 1e-6);
    EXPECT_NEAR(p.z, 1.0f, 1e-6);
    // The angles are summed per axis beside the matrix. They do not record the order of the turns,
    // so the turned point above has to be checked as well.
    EXPECT_FLOAT_EQ(inst->transform.angles[0], 90.0f);
    EXPECT_FLOAT_EQ(inst->transform.angles[2], 90.0f);
    // A second turn acts before the first: y 90 maps (0,0,1) -> (1,0,0)
    // first, which the old rotation then takes to (0,0,1).
    qz_rotate_instance(inst, 0, 90, 0);
    p = apply(inst->transform.rotation, {0, 0, 1});
    EXPECT_NEAR(p.z, 1.0f, 1e-5);
    qz_free_instance(inst);
}

struct Transform : Pipeline {
    QzObject* obj = nullptr;
    QzInstance* inst = nullptr;
    // The instance goes first because it points to the object, and the base fixture is torn down
    // last. Both pointers start as null and both free calls accept null, so a test that stops
    // before building anything still ends here properly.
    void TearDown() override {
        qz_free_instance(inst);
        qz_free_object(obj);
        Pipeline::TearDown();
    }
    // Two segments: 0 the root, 1 its child.
    void two_segments() {
        obj = make_object(2);
        set_vertices(&obj->segments[0], {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
        set_vertices(&obj->segments[1], {{0, 0, 0}, {1, 0, 0}});
        obj->segments[0].child = &obj->segments[1];
        obj->segments[1].flags = QZ_SEG_LINKED;
        // Created last, because creation copies the segments' offsets. A test that changes a local
        // matrix afterwards has to free this instance and create another.
        inst = qz_create_instance(obj, "two");
    }
    // View vertices belong to the object's segment and not to the instance, so an update
    // overwrites what the one before left there. Several tests use that: they plant a value and
    // look whether it survives.
    const QzViewVertex& vv(int seg, int i) { return obj->segments[seg].view_vertices[i]; }
};

TEST_F(Transform, WorldMatrixTurnsThenScalesThenMoves) {
    two_segments();
    // The order of the setters does not matter: the position is set first here but applied last.
    // Vertex 2 goes (0,1,0) to (-1,0,0) to (-2,0,0) and ends at x = 98; scaling before turning
    // would give 99.
    qz_set_instance_position(inst, 100, 0, 50);
    qz_set_instance_rotation(inst, 0, 0, 90);
    qz_set_instance_scale(inst, 2, 1, 1);
    qz_update_instance(inst);
    // (1,0,0) turns to (0,1,0), the x scale misses it; (0,1,0) turns to
    // (-1,0,0) and is scaled to (-2,0,0).
    EXPECT_NEAR(vv(0, 1).view_x, 100.0f, 1e-4);
    EXPECT_NEAR(vv(0, 1).view_y, 1.0f, 1e-4);
    EXPECT_NEAR(vv(0, 1).z, 50.0f, 1e-4);
    EXPECT_NEAR(vv(0, 2).view_x, 98.0f, 1e-4);
    EXPECT_NEAR(vv(0, 2).view_y, 0.0f, 1e-4);
}

TEST_F(Transform, ProjectionOfVisibleVertices) {
    two_segments();
    qz_set_instance_position(inst, 10, 5, 100);
    qz_update_instance(inst);
    const QzViewVertex& v = vv(0, 0);
    EXPECT_EQ(v.clip, 0);
    EXPECT_FLOAT_EQ(v.oow, 1.0f / 100.0f);
    EXPECT_FLOAT_EQ(v.oow0, v.oow);
    EXPECT_FLOAT_EQ(v.x, screen_x(10, 100));
    EXPECT_FLOAT_EQ(v.y, screen_y(5, 100));
    // Plain numbers check the fixture's helpers too: 10/100 x 160.1 = 16.01 to the right of the
    // centre at 160.4, and 5/100 x 100.1 = 5.005 above the centre at 100.4. The y part is
    // subtracted because view y points up and screen y down.
    EXPECT_NEAR(v.x, 160.4f + 16.01f, 1e-3);
    EXPECT_NEAR(v.y, 100.4f - 5.005f, 1e-3);
    EXPECT_EQ(v.light, QZ_LIGHT_UNLIT);
    EXPECT_TRUE(obj->segments[0].flags & QZ_SEG_VISIBLE);
}

TEST_F(Transform, ViewSceneMatrixIsSceneThenView) {
    two_segments();
    qz_translation_matrix(&qz_scene_matrix, 0, 0, 10);
    // The other order would give z = 40 x 2 + 10 = 90. The x of 2 comes out the same either way,
    // so z is the value that tells the orders apart.
    qz_scale_matrix(&qz_view_matrix, 2, 2, 2);
    qz_set_instance_position(inst, 1, 0, 40);
    qz_update_instance(inst);
    // Scene first: z 40 + 10 = 50, then the view doubles it.
    EXPECT_NEAR(vv(0, 0).z, 100.0f, 1e-4);
    EXPECT_NEAR(vv(0, 0).view_x, 2.0f, 1e-4);
}

TEST_F(Transform, ParentRotationMovesTheChildsOffset) {
    two_segments();
    obj->segments[1].local.m[12] = 10.0f;
    // The instance from two_segments took its offsets while m[12] was still 0, so a new one is
    // needed to pick up the 10.
    qz_free_instance(inst);
    inst = qz_create_instance(obj, "two");
    qz_set_instance_position(inst, 0, 0, 200);
    qz_set_instance_segment_rotation(inst, 0, 0, 90, 0);
    qz_update_instance(inst);
    // Child origin (10,0,0) in the parent turns 90 degrees about y to (0,0,-10).
    EXPECT_NEAR(vv(1, 0).view_x, 0.0f, 1e-4);
    EXPECT_NEAR(vv(1, 0).z, 190.0f, 1e-4);
    // The child gets the parent's accumulated rotation.
    EXPECT_NEAR(obj->segments[1].parent_rotation.m[2], -1.0f, 1e-6);
}

TEST_F(Transform, PivotStaysFixedUnderTheSegmentsRotation) {
    two_segments();
    // The turn is made about the pivot: subtract it, turn, add it back. The origin goes to
    // (-1,0,0), then (0,-1,0), then (1,-1,0), while a vertex on the pivot becomes zero and cannot
    // move.
    obj->segments[0].pivot[0] = 1.0f;  // vertex 1 lies on the pivot
    qz_set_instance_position(inst, 0, 0, 100);
    qz_set_instance_segment_rotation(inst, 0, 0, 0, 90);
    qz_update_instance(inst);
    EXPECT_NEAR(vv(0, 1).view_x, 1.0f, 1e-5);
    EXPECT_NEAR(vv(0, 1).view_y, 0.0f, 1e-5);
    // The origin turns about (1,0,0): to (1,-1,0).
    EXPECT_NEAR(vv(0, 0).view_x, 1.0f, 1e-5);
    EXPECT_NEAR(vv(0, 0).view_y, -1.0f, 1e-5);
}

TEST_F(Transform, CulledSegmentKeepsItsVerticesWhileItsChildIsTransformed) {
    two_segments();
    // The child's origin ends at -100 + 300 = 200, in view while its parent is not. Culling a
    // segment must therefore not cut off the segments below it.
    obj->segments[1].local.m[14] = 300.0f;
    qz_free_instance(inst);
    inst = qz_create_instance(obj, "two");
    qz_set_instance_position(inst, 0, 0, -100);  // the root lies behind the camera
    // Both values are planted. The update has to clear the flag itself, and the odd z has to
    // survive, which shows that the vertices were skipped and not recomputed to -100.
    obj->segments[0].flags |= QZ_SEG_VISIBLE;
    obj->segments[0].view_vertices[0].z = 12345.0f;
    qz_update_instance(inst);
    EXPECT_FALSE(obj->segments[0].flags & QZ_SEG_VISIBLE);
    EXPECT_FLOAT_EQ(vv(0, 0).z, 12345.0f);
    EXPECT_TRUE(obj->segments[1].flags & QZ_SEG_VISIBLE);
    EXPECT_NEAR(vv(1, 0).z, 200.0f, 1e-4);

    // Never culled: transformed even behind the camera, and near-coded.
    obj->segments[0].flags |= QZ_SEG_NEVER_CULL;
    qz_update_instance(inst);
    EXPECT_TRUE(obj->segments[0].flags & QZ_SEG_VISIBLE);
    EXPECT_NEAR(vv(0, 0).z, -100.0f, 1e-4);
    EXPECT_EQ(vv(0, 0).clip, QZ_CLIP_NEAR);
}

TEST_F(Transform, NotUpdatedInstanceKeepsVerticesButRebuildsViewScene) {
    two_segments();
    qz_set_instance_position(inst, 0, 0, 100);
    qz_update_instance(inst);
    qz_change_instance_flags(inst, QZ_INSTANCE_NO_UPDATE, QZ_FLAGS_OR);
    // Were the vertices updated, the shift of 7 and the new position would give z = 507. They keep
    // the 100 of the first update, while the combined matrix does take up the 7.
    qz_translation_matrix(&qz_view_matrix, 0, 0, 7);
    qz_set_instance_position(inst, 0, 0, 500);
    qz_update_instance(inst);
    EXPECT_FLOAT_EQ(qz_view_scene_matrix.m[14], 7.0f);
    EXPECT_NEAR(vv(0, 0).z, 100.0f, 1e-4);
}

TEST_F(Transform, NearPlaneAndClipCodes) {
    obj = make_object(1);
    // The largest float below 1, the closest possible miss of the near plane at z = 1. The
    // instance stays at the origin, so the vertex coordinates reach the clip test unchanged.
    const float below = std::nextafter(1.0f, 0.0f);
    set_vertices(&obj->segments[0], {{0, 0, 1.0f}, {0, 0, below}, {5, 0, 5}, {-5.5f, 6, 5}, {0, 0, 1001}});
    obj->segments[0].flags = QZ_SEG_NEVER_CULL;
    obj->segments[0].view_vertices[1].x = 77.0f;
    inst = qz_create_instance(obj, "near");
    qz_update_instance(inst);
    EXPECT_EQ(vv(0, 0).clip, 0);  // on the near plane: inside, projected
    EXPECT_FLOAT_EQ(vv(0, 0).x, screen_x(0, 1.0f));
    EXPECT_EQ(vv(0, 1).clip, QZ_CLIP_NEAR);
    EXPECT_FLOAT_EQ(vv(0, 1).x, 77.0f);  // nothing more done
    EXPECT_EQ(vv(0, 2).clip, 0);         // x == z is inside
    EXPECT_EQ(vv(0, 3).clip, QZ_CLIP_LEFT | QZ_CLIP_TOP);
    EXPECT_EQ(vv(0, 4).clip, QZ_CLIP_FAR);
}

TEST(ClipCode, BitsOnAndAcrossEachPlane) {
    const float nan = std::nanf("");
    // A point is inside while x and y lie between -z and z and z is at most the far distance, here
    // 100. Points on a plane count as inside, so the nextafter rows step one float past it. Each
    // plane crossed adds its own bit, as in the last row.
    struct Case {
        float x, y, z;
        int32_t code;
    } cases[] = {
        {5, 0, 5, 0},
        {std::nextafter(5.0f, 9.0f), 0, 5, QZ_CLIP_RIGHT},
        {-5, 0, 5, 0},
        {std::nextafter(-5.0f, -9.0f), 0, 5, QZ_CLIP_LEFT},
        {0, 5, 5, 0},
        {0, 5.5f, 5, QZ_CLIP_TOP},
        {0, -5.5f, 5, QZ_CLIP_BOTTOM},
        {-0.0f, -0.0f, 5, 0},
        {0, 0, 100, 0},  // on the far plane
        {0, 0, 100.5f, QZ_CLIP_FAR},
        {200, -300, 150, QZ_CLIP_RIGHT | QZ_CLIP_BOTTOM | QZ_CLIP_FAR},
    };
    for (const Case& c : cases) EXPECT_EQ(qz_clip_bits(c.x, c.y, c.z, 100.0f), c.code) << c.x << "," << c.y << "," << c.z;
    // A NaN coordinate counts as outside.
    EXPECT_NE(qz_clip_bits(nan, 0, 5, 100.0f) & (QZ_CLIP_LEFT | QZ_CLIP_RIGHT), 0);
    // This call stores the code in the vertex and, for a point inside, fills in 1 / z as well: 1 /
    // 4 = 0.25.
    QzViewVertex v{};
    v.view_x = 3;
    v.view_y = 0;
    v.z = 4;
    qz_compute_clip_code(&v, 100.0f);
    EXPECT_EQ(v.clip, 0);
    EXPECT_FLOAT_EQ(v.oow, 0.25f);
}

TEST_F(Transform, NormalsTurnByTheAccumulatedRotationOnly) {
    obj = make_object(1);
    set_vertices(&obj->segments[0], {{0, 0, 0}});
    obj->segments[0].vertices[0].normal[0] = 1024;
    obj->segments[0].flags = QZ_SEG_VERTEX_NORMALS | QZ_SEG_NEVER_CULL;
    inst = qz_create_instance(obj, "n");
    qz_set_instance_rotation(inst, 0, 0, 30);
    qz_set_instance_scale(inst, 3, 3, 3);                // not applied to normals
    qz_rotation_matrix(&qz_view_matrix, 0, 90, 0);      // nor is the camera
    qz_update_instance(inst);
    const QzMatrix& r = inst->transform.rotation;
    // Normals are fixed point with 1024 for length one, and are cut towards zero: 1024 x cos 30 =
    // 886.8 gives 886. The expected value comes from the instance's own matrix, because 1024 x sin
    // 30 lies right at 512 and a tiny float error below it would give 511.
    EXPECT_EQ(obj->segments[0].vertices[0].view_normal[0], (int16_t)std::trunc(1024.0f * r.m[0]));
    EXPECT_EQ(obj->segments[0].vertices[0].view_normal[1], (int16_t)std::trunc(1024.0f * r.m[1]));
    EXPECT_EQ(obj->segments[0].vertices[0].view_normal[2], 0);
}

TEST_F(Transform, BoardSnapPutsScreenPositionsOnSixteenths) {
    obj = make_object(1);
    set_vertices(&obj->segments[0], {{1.2345f, 0.7771f, 3.3f}, {-2.001f, 1.3f, 7.77f}});
    obj->segments[0].flags = QZ_SEG_NEVER_CULL;
    inst = qz_create_instance(obj, "s");
    qz_display.kind = QZ_DEVICE_3DFX;
    qz_update_instance(inst);
    for (int i = 0; i < 2; i++) {
        // Multiplying a float by 16 is exact, so a whole result proves that the position is a
        // multiple of 1/16.
        const float x16 = vv(0, i).x * 16.0f, y16 = vv(0, i).y * 16.0f;
        EXPECT_EQ(x16, std::trunc(x16)) << i;
        EXPECT_EQ(y16, std::trunc(y16)) << i;
        // The centre and the sum each round to a sixteenth.
        EXPECT_NEAR(vv(0, i).x, screen_x(vv(0, i).view_x, vv(0, i).z), 1.0f / 16);
    }
}

TEST_F(Transform, LightValueIsResetEveryFrame) {
    two_segments();
    qz_set_instance_position(inst, 0, 0, 100);
    // A planted value standing for light left over from an earlier frame; the update has to put it
    // back to unlit.
    obj->segments[0].view_vertices[2].light = 300;
    qz_update_instance(inst);
    EXPECT_EQ(vv(0, 2).light, QZ_LIGHT_UNLIT);
}

TEST_F(Transform, SegmentLightsBecomeActive) {
    two_segments();
    QzLightList& l = obj->segments[0].lights;
    qz_init_light_list(&l, 2);
    // Two lights are counted but just light 0 is enabled, so one becomes active. Its position
    // moves with the segment: z = 3 + 100 = 103.
    l.count = 2;
    qz_set_light_position(&l, 0, 1, 2, 3);
    qz_enable_light(&l, 0);
    qz_set_instance_position(inst, 0, 0, 100);
    qz_update_instance(inst);
    ASSERT_EQ(qz_active_lights.count, 1);
    EXPECT_NEAR(qz_active_lights.items[0].view_position[2], 103.0f, 1e-4);
    qz_free_light_list(&l);
}

TEST_F(Transform, CyclicLinksEnd) {
    two_segments();
    // The child leads back to the root and is also its own sibling, so a walk that simply followed
    // the links would not end. The update has to return and still place the child at z 100.
    obj->segments[1].child = &obj->segments[0];  // a loop
    obj->segments[1].next = &obj->segments[1];
    qz_set_instance_position(inst, 0, 0, 100);
    qz_update_instance(inst);
    EXPECT_NEAR(vv(1, 0).z, 100.0f, 1e-4);
}

TEST_F(Transform, BillboardCornersScaleWithTheInstance) {
    obj = make_object(1);
    QzSegment& s = obj->segments[0];
    // Vertex 0 is the centre and 1 to 4 are the corners. Vertices 1 and 3 lie opposite each other,
    // so their difference in x is the width on screen.
    set_vertices(&s, {{0, 0, 0}, {-4, -2, 0}, {4, -2, 0}, {4, 2, 0}, {-4, 2, 0}});
    s.flags = QZ_SEG_BILLBOARD;
    s.bounds.radius = 8;
    inst = qz_create_instance(obj, "sprite");
    qz_set_instance_position(inst, 0, 0, 100);
    qz_update_instance(inst);
    ASSERT_TRUE(s.flags & QZ_SEG_VISIBLE);
    const float d1 = vv(0, 3).x - vv(0, 1).x;
    EXPECT_NEAR(vv(0, 3).view_x, 4.0f, 1e-5);
    EXPECT_FLOAT_EQ(s.bounds.view_centre[2], 100.0f);
    qz_set_instance_scale(inst, 2, 2, 1);
    qz_update_instance(inst);
    EXPECT_NEAR(vv(0, 3).x - vv(0, 1).x, 2 * d1, 1e-3);
    EXPECT_NEAR(vv(0, 3).view_y, 4.0f, 1e-5);

    // Rolled by 90 degrees: corner (4, 2) turns to (-2, 4) x scale.
    camera->roll = 90.0f;
    qz_update_instance(inst);
    EXPECT_NEAR(vv(0, 3).view_x, -4.0f, 1e-4);
    EXPECT_NEAR(vv(0, 3).view_y, 8.0f, 1e-4);

    // Off to the side beyond its radius: culled.
    qz_set_instance_position(inst, 200, 0, 100);
    // At z = 100 the point x = 200 lies 100 / sqrt(2), about 70.7, beyond the side plane. That is
    // more than the radius of 8, or 16 at scale 2.
    qz_update_instance(inst);
    EXPECT_FALSE(s.flags & QZ_SEG_VISIBLE);
}

}  // namespace
