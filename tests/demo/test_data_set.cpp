// The data set flyover_data writes, seen through the demo's own routines:
// missiles fly nose first, a missile fired at a lake explodes where the lake
// is drawn, "Sprite 1" stands in the sky of the first frame, and the craters
// of a flight from the start each lie in their explosion's cell.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/demo/demo_fixture.h"
#include "tests/toolkit/run_program.h"

namespace {

class DataSet : public demo_test::DemoFixture {
protected:
    static void SetUpTestSuite() {
        char tmpl[] = "/tmp/qz-dataset-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        folder_ = tmpl;
        const ProgramRun made = run_program("flyover_data", {folder_});
        ASSERT_EQ(made.code, 0) << made.err;
    }
    static void TearDownTestSuite() { std::system(("rm -rf '" + folder_ + "'").c_str()); }

    void SetUp() override {
        DemoFixture::SetUp();
        // The objects name their files relative to the data folder.
        ASSERT_NE(getcwd(here_, sizeof here_), nullptr);
        ASSERT_EQ(chdir(folder_.c_str()), 0);
        qz_alloc_shade_tables(4);
        clear_maps();
        ASSERT_EQ(landscape_load_level(l, 1, "hf1.pcx", "track1.kmp", "shading.pcx", 32), LANDSCAPE_LOADED);
        // The tile map was read into the toolkit's slot 0; the landscape owns it.
        kbx_tile_maps[0].tiles = nullptr;
        ASSERT_EQ(l->width, 256);
        missile_object = qz_load_object("missile.qzo", 0);
        ASSERT_NE(missile_object, nullptr);
        float x, y, z;
        qz_center_object(missile_object, &x, &y, &z);
        flyover_missile_object = missile_object;
        flyover_create_missile_pool();
        flyover_start_lights();
        flyover_reload = 0;
        qz_set_camera_flags(flyover_camera, 0);  // angle mode, as the demo flies
    }
    void TearDown() override {
        for (QzInstance*& i : flyover_missiles) qz_free_instance(i), i = nullptr;
        qz_free_object(missile_object);
        flyover_missile_object = nullptr;
        qz_free_shade_tables();
        EXPECT_EQ(chdir(here_), 0);
        DemoFixture::TearDown();
    }

    // The demo's camera at (x, ground + above, z), turned by the angles.
    void place_camera(float x, float above, float z, float ax, float ay) {
        QzCamera* cam = flyover_camera;
        qz_set_camera_position(cam, x, ground(x, z) + above, z);
        cam->angles[0] = ax;
        cam->angles[1] = ay;
        cam->angles[2] = 0.0f;
        qz_update_camera_direction(cam);
        qz_set_current_camera(cam);
    }
    // The lowest height of the water mesh as filled around the camera: the
    // drawn surface at (x, z), on the same diagonal split as the faces.
    float drawn_height(float x, float z) {
        landscape_update(l);
        const int32_t n = l->radius, side = 2 * n + 1, T = l->tile_size;
        const float fx = x - std::floor(x / float(T)) * float(T), fz = z - std::floor(z / float(T)) * float(T);
        const QzVertex* v = mesh().vertices;
        auto y = [&](int a, int b) { return v[(n + b) * side + n + a].y; };
        const float h00 = y(0, 0), h10 = y(1, 0), h01 = y(0, 1), h11 = y(1, 1);
        if (fx < fz) return h00 + (h11 - h01) * fx / float(T) + (h01 - h00) * fz / float(T);
        return h00 + (h10 - h00) * fx / float(T) + (h11 - h10) * fz / float(T);
    }
    int16_t tile_at(int c, int r) { return landscape_read_tile_cell(l, c, r, l->tile_maps[0]); }
    static int lights_on() {
        int n = 0;
        for (int i = 0; i < FLYOVER_EXPLOSION_LIGHTS; i++) n += qz_get_light_enabled(&flyover_explosion_lights, i);
        return n;
    }

    static std::string folder_;
    char here_[PATH_MAX] = {};
    QzObject* missile_object = nullptr;
};

std::string DataSet::folder_;

// The missile's nose: the tip on its long axis, away from the square base
// the other corners share.
QzVertex nose_of(const QzObject* o) {
    const QzSegment& s = o->segments[0];
    QzVertex best = s.vertices[0];
    for (int32_t i = 0; i < s.vertex_count; i++) {
        const QzVertex& v = s.vertices[i];
        if (std::fabs(v.x) + std::fabs(v.y) < std::fabs(best.x) + std::fabs(best.y)) best = v;
    }
    // Measured from the base's centre, so the direction is the axis itself.
    float base_z = 0.0f;
    int corners = 0;
    for (int32_t i = 0; i < s.vertex_count; i++)
        if (s.vertices[i].z != best.z) base_z += s.vertices[i].z, corners++;
    best.z -= base_z / float(corners);
    return best;
}

TEST_F(DataSet, AMissilesNosePointsAlongItsVelocity) {
    const QzVertex nose = nose_of(missile_object);
    struct Case {
        float ax, ay;
        const char* why;
    } cases[] = {
        {0, 0, "level, ahead"},
        {-20, 30, "down and to one side"},
        {15, -120, "up and far round"},
        {-45, 200, "steeply down, turned past half a circle"},
    };
    for (const Case& c : cases) {
        for (QzInstance* m : flyover_missiles) flyover_hide(m);
        flyover_reload = 0;
        place_camera(2000, 500, 2000, c.ax, c.ay);
        flyover_fire_missile();
        QzInstance* m = flyover_missiles[0];
        ASSERT_FALSE(flyover_is_free(m)) << c.why;
        qz_point = {nose.x, nose.y, nose.z};
        qz_transform_point(&m->transform.rotation);
        const float len = std::sqrt(qz_point.x * qz_point.x + qz_point.y * qz_point.y + qz_point.z * qz_point.z);
        const Missile s = flyover_get_state<Missile>(m);
        const float speed = std::sqrt(float(s.velocity[0] * s.velocity[0] + s.velocity[1] * s.velocity[1] +
                                            s.velocity[2] * s.velocity[2]));
        const float along = (qz_point.x * float(s.velocity[0]) + qz_point.y * float(s.velocity[1]) +
                             qz_point.z * float(s.velocity[2])) /
                            (len * speed);
        // The velocity's components are truncated to whole units.
        EXPECT_GT(along, 0.999f) << c.why;
    }
}

TEST_F(DataSet, AMissileFiredAtALakeExplodesAtItsDrawnSurface) {
    // Inner lake cells near the start whose ripple lies at or above height
    // 0 (a height map holds no lower step): all four corners water.
    struct Spot {
        int c, r;
    };
    std::vector<Spot> spots;
    for (int r = 0; r < 256 && spots.size() < 4; r++)
        for (int c = 0; c < 256 && spots.size() < 4; c++) {
            bool inner = true;
            for (int b = -1; b <= 2; b++)
                for (int a = -1; a <= 2; a++) inner = inner && tile_at(c + a, r + b) == FLYOVER_WATER_TILE;
            if (!inner) continue;
            bool above_zero = true;
            for (int b = 0; b <= 1; b++)
                for (int a = 0; a <= 1; a++) {
                    int16_t h = 0, s = 0;
                    flyover_apply_water(FLYOVER_WATER_TILE, &h, &s, c + a, r + b);
                    above_zero = above_zero && h >= 0;
                }
            if (above_zero) spots.push_back({c, r});
        }
    ASSERT_EQ(spots.size(), 4u) << "the data set has lakes";
    for (const Spot& p : spots) {
        for (QzInstance* m : flyover_missiles) flyover_hide(m);
        for (int i = 0; i < FLYOVER_EXPLOSION_LIGHTS; i++) qz_disable_light(&flyover_explosion_lights, i);
        flyover_reload = 0;
        // Straight down from 600 units over a point inside the cell.
        const float x = float(p.c * 256 + 70), z = float(p.r * 256 + 150);
        place_camera(x, 600, z, -90, 0);
        flyover_fire_missile();
        QzInstance* m = flyover_missiles[0];
        float before = m->transform.offset[1];
        for (int frame = 0; frame < 40 && !flyover_is_free(m); frame++) {
            before = m->transform.offset[1];
            flyover_update_missiles();
        }
        ASSERT_EQ(lights_on(), 1) << p.c << "," << p.r << ": it exploded";
        const float ex = m->transform.offset[0], ey = m->transform.offset[1], ez = m->transform.offset[2];
        const float met = ground(ex, ez);
        place_camera(ex, 600, ez, -90, 0);
        const float drawn = drawn_height(ex, ez);
        // The ground it met is the water as drawn, within one height step;
        // it exploded in the frame it passed that surface.
        EXPECT_NEAR(met, drawn, float(FLYOVER_HEIGHT_SCALE)) << p.c << "," << p.r;
        EXPECT_LT(ey, met) << p.c << "," << p.r;
        EXPECT_GE(before, met) << p.c << "," << p.r;
    }
}

TEST_F(DataSet, SpriteOneStandsAboveTheGroundInTheFirstView) {
    // The start: the camera on the ground at (0, 0), as start-up puts it,
    // looking along -z; "Sprite 1" at (0, 600, -2500).
    qz_set_camera_position(flyover_camera, 0, 0, 0);
    flyover_place_camera_on_ground();
    place_camera(0, flyover_camera->position[1] - ground(0, 0), 0, 0, 0);
    const float sprite[3] = {0.0f, 600.0f, -2500.0f};
    const float sprite_radius = 32.0f;  // half the sprite image
    EXPECT_LT(ground(sprite[0], sprite[2]) + sprite_radius, sprite[1]) << "above its ground";
    // In the view: in front of the camera and inside x = +-z, y = +-z.
    QzMatrix view_scene;
    qz_multiply_matrix(&qz_view_matrix, &qz_scene_matrix, &view_scene);
    QzViewVertex vv{};
    landscape_transform_point(sprite, &vv, &view_scene);
    EXPECT_GT(vv.z, flyover_camera->near_z);
    EXPECT_LT(std::fabs(vv.view_x), vv.z * 0.9f);
    EXPECT_LT(std::fabs(vv.view_y), vv.z * 0.9f);
    // Nothing between: the line of sight stays above the ground.
    const float* eye = flyover_camera->position;
    int hidden = 0;
    for (int k = 1; k < 100; k++) {
        const float t = float(k) / 100.0f;
        const float x = eye[0] + (sprite[0] - eye[0]) * t, y = eye[1] + (sprite[1] - eye[1]) * t,
                    z = eye[2] + (sprite[2] - eye[2]) * t;
        hidden += ground(x, z) >= y;
    }
    EXPECT_EQ(hidden, 0);
}

TEST_F(DataSet, EveryCraterOfAFlightFromTheStartIsInItsExplosionsCell) {
    // From the start, turned a little and looking down ahead, firing all
    // the way: the explosions fall at negative x and z too.
    qz_set_camera_position(flyover_camera, 0, 0, 0);
    flyover_place_camera_on_ground();
    place_camera(0, 250, 0, -12, 8);
    const int T = l->tile_size;
    int explosions = 0, negative = 0, wrong = 0;
    for (int frame = 0; frame < 400; frame++) {
        flyover_fire_missile();
        if (flyover_reload > 0) flyover_reload--;
        qz_move_camera_forward(flyover_camera, 20.0f);
        flyover_follow_ground();
        qz_set_current_camera(flyover_camera);
        const std::vector<uint8_t> heights(kbx_block_pixels(l->height_maps[0]),
                                           kbx_block_pixels(l->height_maps[0]) + 256 * 256);
        const std::vector<uint8_t> shades(kbx_block_pixels(l->shade_maps[0]),
                                          kbx_block_pixels(l->shade_maps[0]) + 256 * 256);
        flyover_fade_missile_lights();
        bool was_on[FLYOVER_EXPLOSION_LIGHTS];
        for (int i = 0; i < FLYOVER_EXPLOSION_LIGHTS; i++) was_on[i] = qz_get_light_enabled(&flyover_explosion_lights, i);
        flyover_update_missiles();
        // The cells each new explosion (a light newly lit) is in.
        std::vector<int> expected;
        for (int i = 0; i < FLYOVER_EXPLOSION_LIGHTS; i++) {
            if (was_on[i] || !qz_get_light_enabled(&flyover_explosion_lights, i)) continue;
            const float* p = flyover_explosion_lights.items[i].position;
            explosions++;
            negative += p[0] < 0.0f || p[2] < 0.0f;
            const int c = landscape_wrap_column(l, int(std::floor(p[0] / float(T))));
            const int r = landscape_wrap_row(l, int(std::floor(p[2] / float(T))));
            expected.push_back(c + r * 256);
        }
        for (int cell = 0; cell < 256 * 256; cell++) {
            const bool changed = heights[cell] != kbx_block_pixels(l->height_maps[0])[cell] ||
                                 shades[cell] != kbx_block_pixels(l->shade_maps[0])[cell];
            if (changed && std::find(expected.begin(), expected.end(), cell) == expected.end()) wrong++;
        }
    }
    EXPECT_GT(explosions, 20);
    EXPECT_GT(negative, 5) << "the flight's craters include negative coordinates";
    EXPECT_EQ(wrong, 0) << "cells dented outside their explosion's cell";
}

}  // namespace
