// Lights, light lists, the lighting sums and face normals.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/qz.h"
#include "engine/qzinstance.h"

namespace {

// Tests lighting as a flow from a program's own light list to the global active list. The setters
// fill items of a list, qz_append_active_lights copies the enabled ones into qz_active_lights, and
// the vertex, face and direction functions work from that active list. The fixture gives each test
// a fresh active list with room for 60 lights and a list of its own with room for 8. The tests of
// normals and dot products at the end need neither list.
class CoreLights : public testing::Test {
protected:
    void SetUp() override
    {
        // Tests below change these globals, and the falloff test leaves the light scale at 1.
        // Setting them here starts each test in the software scale with two-sided faces.
        qz_glide_light_scale = 0;
        qz_one_sided = 0;
        qz_set_ambient_light(0.0f);
        qz_init_light_list(&qz_active_lights, 60);
        qz_init_light_list(&list, 8);
    }
    void TearDown() override
    {
        qz_free_light_list(&list);
        qz_free_light_list(&qz_active_lights);
    }
    QzLightList list = {};
};

// One light of the program's list, made active.
struct LightSpec {
    int32_t type;
    bool enabled;
    float intensity, range;
    float pos[3];     // world and view position
    int32_t dir[3];   // directional lights
};

struct SumCase {
    const char* what;
    float ambient;
    int one_sided;
    int lights;
    LightSpec light[2];
    // Expected sum for both the vertex and the face, with 1024 standing for full light before the
    // clamp to the range -1023 to 1023.
    int32_t want;
};

TEST_F(CoreLights, SumsFollowTheFormulasAndClamp)
{
    const LightSpec off = {};
    // The products behind some rows: at distance 0 the falloff is 1024 / 64 = 16, and 64 x 16 =
    // 1024 clamps to 1023. Behind the surface the directional term is -512, which counts as 512
    // when two-sided and as 0 when one-sided. Ambient -2 gives -2048, clamped to -1023. The two
    // lights give 768 + 1024 = 1792, clamped to 1023.
    const SumCase cases[] = {
        {"empty list, ambient 0.5", 0.5f, 0, 0, {off, off}, 512},
        {"disabled light", 0.0f, 0, 1, {{QZ_LIGHT_DIRECTIONAL, false, 1, 1, {}, {0, 0, 1024}}, off}, 0},
        {"point light exactly at its range", 0.0f, 0, 1, {{QZ_LIGHT_POINT, true, 1, 10, {10, 0, 5}, {}}, off}, 0},
        {"point light at distance 0", 0.0f, 0, 1, {{QZ_LIGHT_POINT, true, 1, 64, {0, 0, 5}, {}}, off}, 1023},
        // falloff 1024 / 128 = 8; (128 - 32) x 8 = 768, plus 0.125 x 1024.
        {"point light part way", 0.125f, 0, 1, {{QZ_LIGHT_POINT, true, 1, 128, {0, 32, 5}, {}}, off}, 896},
        {"directional along the normal", 0.0f, 0, 1, {{QZ_LIGHT_DIRECTIONAL, true, 1, 1, {}, {0, 0, 1024}}, off}, 1023},
        {"directional at half intensity", 0.0f, 0, 1, {{QZ_LIGHT_DIRECTIONAL, true, 0.5f, 1, {}, {0, 0, 1024}}, off}, 512},
        {"behind, two-sided", 0.0f, 0, 1, {{QZ_LIGHT_DIRECTIONAL, true, 0.5f, 1, {}, {0, 0, -1024}}, off}, 512},
        {"behind, one-sided", 0.0f, 1, 1, {{QZ_LIGHT_DIRECTIONAL, true, 0.5f, 1, {}, {0, 0, -1024}}, off}, 0},
        // (512 x 1024) >> 10 = 512, x 0.75 = 384, + 102 truncated from 0.1 x 1024.
        {"oblique plus ambient", 0.1f, 0, 1, {{QZ_LIGHT_DIRECTIONAL, true, 0.75f, 1, {}, {0, 0, 512}}, off}, 486},
        {"negative ambient", -2.0f, 0, 0, {off, off}, -1023},
        {"two lights sum and clamp", 0.0f, 0, 2,
         {{QZ_LIGHT_DIRECTIONAL, true, 0.75f, 1, {}, {0, 0, 1024}}, {QZ_LIGHT_POINT, true, 1, 64, {0, 0, 5}, {}}},
         1023},
    };
    QzViewVertex view = {};
    view.view_x = 0;
    view.view_y = 0;
    view.z = 5;
    QzVertex vertex = {};
    vertex.normal[2] = 1024;
    vertex.view = &view;
    QzFace face = {};
    face.normal[2] = 1024;
    // All three corners are the same vertex, so the face lies at the point (0, 0, 5) whichever
    // corner or average is taken. With the same normal as the vertex it must get the same sum.
    face.corners[0] = face.corners[1] = face.corners[2] = &vertex;
    for (const SumCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts the case with an empty active list, so lights appended for an earlier case cannot
        // add to this sum.
        qz_active_lights.count = 0;
        qz_set_ambient_light(c.ambient);
        qz_one_sided = c.one_sided;
        list.count = c.lights;
        qz_reset_light_list(&list);
        for (int i = 0; i < c.lights; i++) {
            const LightSpec& s = c.light[i];
            qz_set_light_type(&list, i, s.type);
            qz_set_light_intensity(&list, i, s.intensity);
            qz_set_light_range(&list, i, s.range);
            qz_set_light_position(&list, i, s.pos[0], s.pos[1], s.pos[2]);
            if (s.enabled)
                qz_enable_light(&list, i);
            // Written straight into the item because no direction is computed from the position in
            // this test. It has to happen before the append, which copies the item as it stands.
            for (int k = 0; k < 3; k++)
                list.items[i].direction[k] = s.dir[k];
        }
        qz_append_active_lights(&list);
        EXPECT_EQ(qz_light_vertex(&vertex, &view), c.want);
        EXPECT_EQ(qz_light_face(&face), c.want);
    }
}

TEST_F(CoreLights, AppendStopsWhenTheActiveListIsFull)
{
    QzLightList many = {};
    qz_init_light_list(&many, 70);
    many.count = 70;
    for (int i = 0; i < 70; i++) {
        // The x coordinate records the light's index, so the checks below can tell which light
        // landed in which active slot.
        qz_set_light_position(&many, i, (float)i, 0, 0);
        qz_enable_light(&many, i);
    }
    qz_disable_light(&many, 3);  // skipped, so light 60 still fits
    qz_append_active_lights(&many);
    // Of the 69 enabled lights, the first 60 fit. Up to light 2 the slots match the indexes; after
    // the skipped light 3 they are one behind, so slot 59 holds light 60 and lights 61 to 69 are
    // left out.
    ASSERT_EQ(qz_active_lights.count, 60);
    EXPECT_EQ(qz_active_lights.items[2].position[0], 2.0f);
    EXPECT_EQ(qz_active_lights.items[3].position[0], 4.0f);
    EXPECT_EQ(qz_active_lights.items[59].position[0], 60.0f);
    qz_free_light_list(&many);
}

TEST_F(CoreLights, FalloffIsTheSameInEitherOrder)
{
    for (uint8_t scale : {0, 1}) {
        SCOPED_TRACE(int(scale));
        qz_glide_light_scale = scale;
        // Light 0 gets its range first and light 1 its intensity first. Both setters must
        // recompute the falloff from the two values, or one of the orders would end with a stale
        // quotient.
        qz_set_light_range(&list, 0, 200);
        qz_set_light_intensity(&list, 0, 0.5f);
        qz_set_light_intensity(&list, 1, 0.5f);
        qz_set_light_range(&list, 1, 200);
        EXPECT_FLOAT_EQ(list.items[0].falloff, list.items[1].falloff);
        // The getter undoes the scale of the stored intensity, so 0.5 comes back under both
        // settings of the flag.
        EXPECT_FLOAT_EQ(qz_get_light_intensity(&list, 0), 0.5f);
        EXPECT_FLOAT_EQ(qz_get_light_range(&list, 0), 200.0f);
    }
    // The stored values differ by the scale: 0.5 x 1024 / 200 on the
    // software devices, 0.5 / 200 in the board's scale.
    qz_glide_light_scale = 0;
    // The range of 200 is still there from the loop. The intensity has to be set again because
    // changing the flag does not convert values already stored.
    qz_set_light_intensity(&list, 0, 0.5f);
    EXPECT_FLOAT_EQ(list.items[0].falloff, 2.56f);
    qz_glide_light_scale = 1;
    qz_set_light_intensity(&list, 0, 0.5f);
    EXPECT_FLOAT_EQ(list.items[0].intensity, 0.5f / 1024);
    EXPECT_FLOAT_EQ(list.items[0].falloff, 0.0025f);
    // A range of 0 reaches nothing instead of dividing by zero.
    qz_set_light_range(&list, 0, 0);
    EXPECT_EQ(list.items[0].falloff, 0.0f);
}

TEST_F(CoreLights, ListDefaultsAndAccessors)
{
    // Values other than the defaults go in first, so the checks show that the reset really writes
    // this item.
    list.items[5].type = QZ_LIGHT_POINT;
    list.items[5].enabled = 1;
    qz_reset_light_list(&list);
    const QzLight& l = list.items[5];
    EXPECT_EQ(l.type, QZ_LIGHT_DIRECTIONAL);
    EXPECT_EQ(l.enabled, 0);
    EXPECT_EQ(l.range, 1.0f);
    EXPECT_EQ(l.intensity, 1.0f);
    EXPECT_EQ(l.colour[1], 1.0f);
    qz_set_light_position(&list, 2, 1, 2, 3);
    float x, y, z;
    qz_get_light_position(&list, 2, &x, &y, &z);
    EXPECT_EQ(z, 3.0f);
    // Setting a position fills the view position as well. The sums test relies on this: it lights
    // points in view space without transforming the list.
    EXPECT_EQ(list.items[2].view_position[1], 2.0f);
    qz_set_light_colour(&list, 2, 0.1f, 0.2f, 0.3f);
    qz_get_light_colour(&list, 2, &x, &y, &z);
    EXPECT_EQ(y, 0.2f);
    qz_enable_light(&list, 2);
    EXPECT_EQ(qz_get_light_enabled(&list, 2), 1);
    qz_set_light_type(&list, 2, QZ_LIGHT_POINT);
    EXPECT_EQ(qz_get_light_type(&list, 2), QZ_LIGHT_POINT);
    qz_set_ambient_light(0.5f);
    EXPECT_EQ(qz_get_ambient_light(), 0.5f);
    qz_set_ambient_light(-0.3f);  // truncated toward zero: -307.2 -> -307
    EXPECT_EQ(qz_ambient_level, -307);
}

TEST_F(CoreLights, TransformMovesLightsToViewSpace)
{
    QzCamera* cam = qz_new_camera();
    qz_set_camera_defaults(cam);
    qz_set_current_camera(cam);
    list.count = 2;
    qz_set_light_position(&list, 0, 0, 0, 0);
    qz_enable_light(&list, 0);
    qz_set_light_position(&list, 1, 0, 0, 0);  // disabled: moved but not appended
    // This call also appends the enabled lights, so no separate append follows. The view position
    // must be updated before the copy is made, since the active item is expected to hold the moved
    // value of 256.
    qz_transform_light_list(&list);
    EXPECT_NEAR(list.items[0].view_position[2], 256.0f, 1e-3);
    EXPECT_NEAR(list.items[1].view_position[2], 256.0f, 1e-3);
    ASSERT_EQ(qz_active_lights.count, 1);
    EXPECT_NEAR(qz_active_lights.items[0].view_position[2], 256.0f, 1e-3);
    qz_free_camera(cam);
}

TEST_F(CoreLights, DirectionsInTheSegmentsOrientation)
{
    QzSegment seg = {};
    qz_rotation_matrix(&seg.world, 0, 0, 90);
    list.count = 3;
    qz_set_light_position(&list, 0, 10, 0, 0);
    qz_enable_light(&list, 0);
    qz_set_light_position(&list, 1, 2, 0, 0);  // at the origin below
    qz_enable_light(&list, 1);
    qz_set_light_type(&list, 2, QZ_LIGHT_POINT);
    qz_set_light_position(&list, 2, 10, 0, 0);
    qz_enable_light(&list, 2);
    qz_append_active_lights(&list);
    // The marker 7 shows which items the computation leaves alone. Light 2 has the same position
    // as light 0, so a computed direction would put -1024 in its second component.
    for (int k = 0; k < 3; k++)
        qz_active_lights.items[1].direction[k] = qz_active_lights.items[2].direction[k] = 7;
    qz_active_lights.items[1].distance = 7;

    QzInstance inst = {};
    QzInstanceSegment iseg = {};
    inst.transform.offset[0] = 1;
    iseg.offset[0] = 1;
    // Both offsets are subtracted from the light's position: 10 - 1 - 1 = 8 for light 0 and 2 - 1
    // - 1 = 0 for light 1. The unit vector is then multiplied by each matrix row and scaled by
    // 1024.
    qz_compute_light_directions(&inst, &seg, &iseg);
    // d = (8, 0, 0); rows of a 90-degree turn about z: (0, 1, 0), (-1, 0, 0).
    const QzLight& a = qz_active_lights.items[0];
    EXPECT_EQ(a.direction[0], 0);
    EXPECT_EQ(a.direction[1], -1024);
    EXPECT_EQ(a.direction[2], 0);
    EXPECT_FLOAT_EQ(a.distance, 8.0f);
    // A light at the origin keeps its previous direction and distance.
    EXPECT_EQ(qz_active_lights.items[1].direction[0], 7);
    EXPECT_EQ(qz_active_lights.items[1].distance, 7.0f);
    // Point lights keep no direction.
    EXPECT_EQ(qz_active_lights.items[2].direction[1], 7);

    // Rounded to nearest: (3, 4, 0) -> (614.4, 819.2, 0) in the identity orientation.
    qz_identity_matrix(&seg.world);
    // Here the origin is passed as a point: from (7, -4, 0) to the light at (10, 0, 0) the
    // difference is (3, 4, 0), of length 5. The reference a still names the active item, so it
    // shows the new result.
    qz_compute_light_directions_at(&seg, 7, -4, 0);
    EXPECT_EQ(a.direction[0], 614);
    EXPECT_EQ(a.direction[1], 819);
    EXPECT_FLOAT_EQ(a.distance, 5.0f);
}

// The normal is the cross product of two edges scaled to length 1024, so swapping two corners
// flips its sign. Equal or collinear points give a zero product, and the result must then be (0,
// 0, 0) instead of a division by zero length.
TEST(CoreLightMath, FaceNormals)
{
    struct {
        float a[3], b[3], c[3];
        int16_t n[3];
    } cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 1024}},
        {{0, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, -1024}},  // the other winding
        {{0, 0, 0}, {0, 0, 1}, {1, -1, 1}, {724, 724, 0}},  // 1024 / sqrt 2 = 724.08, truncated
        {{2, 3, 4}, {2, 3, 4}, {5, 1, 0}, {0, 0, 0}},       // two equal points
        {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {0, 0, 0}},       // on one line
    };
    for (const auto& c : cases) {
        // Starting from 9 proves that zero components are written too, above all in the degenerate
        // cases.
        int16_t n[3] = {9, 9, 9};
        qz_compute_face_normal(c.a, c.b, c.c, &n[0], &n[1], &n[2]);
        EXPECT_EQ(n[0], c.n[0]);
        EXPECT_EQ(n[1], c.n[1]);
        EXPECT_EQ(n[2], c.n[2]);
    }
}

TEST(CoreLightMath, FixedDotShiftsEachTerm)
{
    // -1 >> 10 is -1 per term: -3, where shifting the sum would give -1.
    EXPECT_EQ(qz_dot_fixed(-1, -1, -1, 1, 1, 1), -3);
    EXPECT_EQ(qz_dot_fixed(1024, 512, -1024, 1024, 1024, 1024), 1024 + 512 - 1024);
    // -1536 / 1024 is -1.5, and the right shift rounds down to -2 where an integer division would
    // give -1.
    EXPECT_EQ(qz_dot_fixed(-1536, 0, 0, 1, 0, 0), -2);
    EXPECT_FLOAT_EQ(qz_dot(1, 2, 3, 4, 5, 6), 32.0f);
}

}  // namespace
