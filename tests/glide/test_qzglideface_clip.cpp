// The board back end's clipper vertices: edge intersections with each plane,
// the clip codes of the planes still to come, and the projection with its
// 1/16-pixel snap.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/glide/glide_fixture.h"

namespace {

struct GlideClipVertex : ::testing::Test {
    QzCamera* camera = nullptr;
    QzViewport viewport{};
    void SetUp() override {
        pc_reset();
        camera = qz_new_camera();
        qz_set_camera_defaults(camera);
        camera->near_z = 1.0f;
        camera->far_z = 100.0f;
        qz_current_camera = camera;
        viewport.centre_x = 320.3f;
        viewport.centre_y = 240.3f;
        viewport.half_width = 320.1f;
        viewport.half_height = 240.1f;
        qz_current_viewport = viewport;
    }
    void TearDown() override {
        qz_current_camera = nullptr;
        qz_free_camera(camera);
    }
    static QzViewVertex at(float x, float y, float z, float r = 0.0f, float s = 0.0f) {
        QzViewVertex v{};
        v.view_x = x;
        v.view_y = y;
        v.z = z;
        v.r = r;
        v.sow = s;
        v.oow0 = 1.0f / z;
        return v;
    }
};

TEST_F(GlideClipVertex, EdgeMeetsEachPlaneWithLaterPlanesCoded)
{
    struct Case {
        int32_t plane;
        QzViewVertex p, q;
        float x, y, z;
        int16_t clip;
    } cases[] = {
        // Near: z 0.5 .. 3, t = (3 - 1) / (3 - 0.5) = 0.8. The new point
        // (4.2, 0, 1) is right of x = z: the right bit comes with it.
        {QZ_CLIP_NEAR, at(0.0f, 0.0f, 3.0f), at(5.25f, 0.0f, 0.5f), 4.2f, 0.0f, 1.0f,
         int16_t(QZ_CLIP_PROJECT | QZ_CLIP_RIGHT)},
        // Right: x - z goes from -2 to 2: the middle, on the plane (inside).
        {QZ_CLIP_RIGHT, at(0.0f, 0.0f, 2.0f), at(4.0f, 0.0f, 2.0f), 2.0f, 0.0f, 2.0f, int16_t(QZ_CLIP_PROJECT)},
        // Left: after it only the top, bottom and far bits are tested.
        {QZ_CLIP_LEFT, at(0.0f, 9.0f, 2.0f), at(-4.0f, 9.0f, 2.0f), -2.0f, 9.0f, 2.0f,
         int16_t(QZ_CLIP_PROJECT | QZ_CLIP_TOP)},
        // Far: z 50 .. 150 cut at 100, on the far plane: inside.
        {QZ_CLIP_FAR, at(0.0f, 0.0f, 50.0f), at(0.0f, 0.0f, 150.0f), 0.0f, 0.0f, 100.0f, int16_t(QZ_CLIP_PROJECT)},
        // Bottom: y + z from 2 to -2; after bottom only the far test.
        {QZ_CLIP_BOTTOM, at(0.0f, 0.0f, 2.0f), at(0.0f, -4.0f, 2.0f), 0.0f, -2.0f, 2.0f, int16_t(QZ_CLIP_PROJECT)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plane);
        QzViewVertex out;
        qz_glide_clip_edge(c.plane, &c.p, &c.q, &out);
        EXPECT_FLOAT_EQ(out.view_x, c.x);
        EXPECT_FLOAT_EQ(out.view_y, c.y);
        EXPECT_FLOAT_EQ(out.z, c.z);
        EXPECT_EQ(out.clip, c.clip);
    }
}

TEST_F(GlideClipVertex, EdgeInterpolatesColourAndTextureButNotScreenValues)
{
    QzViewVertex p = at(0.0f, 0.0f, 3.0f, 100.0f, 10.0f), q = at(0.0f, 0.0f, 0.5f, 200.0f, 60.0f);
    p.a = 255.0f;
    q.a = 55.0f;
    p.x = q.x = 123.0f;
    p.oow = q.oow = 7.0f;
    QzViewVertex out;
    qz_glide_clip_edge(QZ_CLIP_NEAR, &p, &q, &out);
    // t = 0.8: out = 0.8 q + 0.2 p.
    EXPECT_FLOAT_EQ(out.r, 180.0f);
    EXPECT_FLOAT_EQ(out.a, 95.0f);
    EXPECT_FLOAT_EQ(out.sow, 50.0f);
    EXPECT_FLOAT_EQ(out.oow0, 0.8f * 2.0f + 0.2f / 3.0f);
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_EQ(out.oow, 0.0f);
}

TEST_F(GlideClipVertex, ProjectionSnapsToSixteenthsOfAPixel)
{
    QzViewVertex in = at(1.2345f, -0.777f, 3.0f);
    in.clip = int16_t(QZ_CLIP_PROJECT);
    QzViewVertex out;
    qz_glide_project_vertex(&out, &in);
    EXPECT_EQ(out.clip, 0);
    EXPECT_FLOAT_EQ(out.oow, 1.0f / 3.0f);
    float x = viewport.centre_x + in.view_x * (1.0f / 3.0f) * viewport.half_width;
    float y = viewport.centre_y - in.view_y * (1.0f / 3.0f) * viewport.half_height;
    // Sixteenths, and the nearest sixteenth of the unsnapped value.
    EXPECT_EQ(out.x * 16.0f, std::floor(out.x * 16.0f));
    EXPECT_EQ(out.y * 16.0f, std::floor(out.y * 16.0f));
    EXPECT_LE(std::fabs(out.x - x), 1.0f / 32.0f);
    EXPECT_LE(std::fabs(out.y - y), 1.0f / 32.0f);
    EXPECT_NE(out.x, x);  // the snap changed it
    // The rest of the vertex is copied.
    EXPECT_EQ(out.view_x, in.view_x);
    EXPECT_EQ(out.oow0, in.oow0);
}

}  // namespace
