// The demo's pools (missiles, shrapnel, smoke), explosions with their
// lights and craters, and flight control's ground following and wraps.
#include <cmath>

#include "tests/demo/demo_fixture.h"

namespace {

// Calls the demo's per-frame functions directly, without its main loop, over a small flat
// landscape, and checks what they leave in the global pools, lights, camera and height table.
// Firing or spawning takes the lowest free pool slot, the motion state is read back through the
// instance, and hiding the instance frees the slot. Missiles tie the parts together: in flight
// they trail smoke, and on meeting the ground they explode, which lights a lamp, throws shrapnel
// and dents the landscape. The sprite object must exist before the pools are created and outlive
// their instances.
class Pools : public demo_test::DemoFixture {
protected:
    void SetUp() override {
        DemoFixture::SetUp();
        // Flat ground at height 100 x 8 everywhere.
        for (int r = 0; r < kH; r++)
            for (int c = 0; c < kW; c++) height(c, r) = 100;
        // One sprite object stands in for the missile, shrapnel and smoke shapes, so TearDown
        // frees it once and clears the three pointers together.
        object = qz_create_sprite_object(1);
        ASSERT_NE(object, nullptr);
        flyover_missile_object = flyover_shrapnel_object = flyover_smoke_object = object;
        flyover_create_missile_pool();
        flyover_create_shrapnel_pool();
        flyover_create_smoke_pool();
        flyover_start_lights();
        // A count above 0 blocks firing. It is global, so a shot in an earlier test would
        // otherwise hold back the first one here.
        flyover_reload = 0;
        // Level flight 1,000 units up, looking along +z.
        qz_set_camera_position(flyover_camera, 512, 1000, 512);
        qz_set_camera_target(flyover_camera, 512, 1000, 5000);
        qz_set_camera_flags(flyover_camera, QZ_CAMERA_TARGET);
        qz_set_current_camera(flyover_camera);
    }
    void TearDown() override {
        // The loop variable is a reference, so the assignment clears the global pool entry itself
        // and no freed pointer is left for the next test.
        for (QzInstance*& i : flyover_missiles) qz_free_instance(i), i = nullptr;
        for (QzInstance*& i : flyover_shrapnel) qz_free_instance(i), i = nullptr;
        for (QzInstance*& i : flyover_smoke) qz_free_instance(i), i = nullptr;
        qz_free_object(object);
        flyover_missile_object = flyover_shrapnel_object = flyover_smoke_object = nullptr;
        DemoFixture::TearDown();
    }

    static int in_use(QzInstance* const* pool, int count) {
        int n = 0;
        // flyover_is_free looks at one flag bit, so an element that is updated but not drawn still
        // counts as in use.
        for (int i = 0; i < count; i++) n += !flyover_is_free(pool[i]);
        return n;
    }
    static int lights_on() {
        int n = 0;
        for (int i = 0; i < FLYOVER_EXPLOSION_LIGHTS; i++) n += qz_get_light_enabled(&flyover_explosion_lights, i);
        return n;
    }

    QzObject* object = nullptr;
};

TEST_F(Pools, ElementsAreFreeWhileHiddenAndSpawnTakesTheLowestFree) {
    for (QzInstance* m : flyover_missiles) {
        ASSERT_NE(m, nullptr);
        // 0x14 is two bits, 0x10 and 0x04. A new element has both set, and showing it clears both.
        EXPECT_EQ(qz_get_instance_flags(m), 0x14u);
    }
    EXPECT_EQ(flyover_first_free(flyover_missiles, FLYOVER_MISSILES), 0);
    flyover_show(flyover_missiles[0]);
    EXPECT_EQ(qz_get_instance_flags(flyover_missiles[0]), 0u);
    EXPECT_EQ(flyover_first_free(flyover_missiles, FLYOVER_MISSILES), 1);
    for (QzInstance* m : flyover_missiles) flyover_show(m);
    EXPECT_EQ(flyover_first_free(flyover_missiles, FLYOVER_MISSILES), -1);
    flyover_hide(flyover_missiles[17]);
    flyover_hide(flyover_missiles[9]);
    // Slot 17 was freed before slot 9, yet 9 is found: the search goes by index, not by the order
    // of freeing.
    EXPECT_EQ(flyover_first_free(flyover_missiles, FLYOVER_MISSILES), 9);
    // Only the not-updated bit counts.
    qz_change_instance_flags(flyover_missiles[9], QZ_INSTANCE_NO_UPDATE, QZ_FLAGS_SET);
    EXPECT_TRUE(flyover_is_free(flyover_missiles[9]));
    // QZ_FLAGS_SET replaces the whole flag word. This call therefore drops the NO_UPDATE bit set
    // just before, and the element counts as in use although it is not drawn.
    qz_change_instance_flags(flyover_missiles[9], QZ_INSTANCE_NO_DRAW, QZ_FLAGS_SET);
    EXPECT_FALSE(flyover_is_free(flyover_missiles[9]));
    EXPECT_EQ(in_use(flyover_shrapnel, FLYOVER_SHRAPNEL), 0);
    EXPECT_EQ(in_use(flyover_smoke, FLYOVER_SMOKE), 0);
}

TEST_F(Pools, AMissileLeavesFromBelowTheCameraAlongItsView) {
    flyover_reload = 3;
    flyover_fire_missile();
    EXPECT_EQ(in_use(flyover_missiles, FLYOVER_MISSILES), 0) << "reloading";
    flyover_reload = 0;
    flyover_fire_missile();
    QzInstance* m = flyover_missiles[0];
    ASSERT_FALSE(flyover_is_free(m));
    // A shot sets the count to 4. With one step down per frame, a held key fires every fourth
    // frame.
    EXPECT_EQ(flyover_reload, 4);
    EXPECT_EQ(m->transform.offset[0], 512.0f);
    // The missile starts 50 units below the eye: 1000 - 50 = 950.
    EXPECT_EQ(m->transform.offset[1], 950.0f);
    EXPECT_EQ(m->transform.offset[2], 512.0f);
    const Missile s = flyover_get_state<Missile>(m);
    // Level flight along +z gives a direction of -1 in z, and -80 x -1 = 80. The cast drops any
    // fraction, so slanted shots lose a little speed.
    for (int k = 0; k < 3; k++) EXPECT_EQ(s.velocity[k], int32_t(-80.0f * flyover_camera->direction[k])) << k;
    EXPECT_EQ(s.velocity[2], 80) << "the direction points from the target to the eye";
    EXPECT_EQ(s.life, 100);
    EXPECT_EQ(s.smoke_countdown, 3);
}

// Shots leave in frames 0, 4, 8 and so on. Counted after the update, a missile is in flight at
// ages 0 to 98, so at best those aged 0, 4, ... 96 are up together, which is 25.
TEST_F(Pools, HoldingSpaceKeepsAtMostTwentyFiveInFlight) {
    int most = 0, frames_alive = 0;
    bool first_gone = false;
    for (int frame = 0; frame < 300; frame++) {
        flyover_fire_missile();
        flyover_update_missiles();
        if (flyover_reload > 0) flyover_reload--;
        most = std::max(most, in_use(flyover_missiles, FLYOVER_MISSILES));
        if (!first_gone && !flyover_is_free(flyover_missiles[0])) frames_alive++;
        // Once slot 0 has been freed, a later shot takes it again. The latch keeps that second
        // missile's frames out of frames_alive.
        if (flyover_is_free(flyover_missiles[0])) first_gone = true;
    }
    EXPECT_EQ(most, 25);
    EXPECT_EQ(frames_alive, 99) << "launched in frame 0, hidden by its 100th update";
    EXPECT_EQ(lights_on(), 0) << "level flight never meets the ground";
    EXPECT_GT(in_use(flyover_smoke, FLYOVER_SMOKE), 0) << "missiles trail smoke";
}

TEST_F(Pools, AMissileThatMeetsTheGroundExplodes) {
    qz_set_camera_target(flyover_camera, 512, 0, 600);  // steeply down
    // The camera is made current again after its target moves, as in SetUp, before the shot is
    // fired along the new view.
    qz_set_current_camera(flyover_camera);
    flyover_fire_missile();
    // The missile starts at 950 over ground at 800 and drops about 79 a frame, so it lands after
    // about two updates. The limit of 30 is well under its life of 100, so a hidden missile here
    // means a hit and not old age.
    for (int frame = 0; frame < 30 && !flyover_is_free(flyover_missiles[0]); frame++) flyover_update_missiles();
    EXPECT_TRUE(flyover_is_free(flyover_missiles[0]));
    EXPECT_EQ(lights_on(), 1);
    EXPECT_EQ(in_use(flyover_shrapnel, FLYOVER_SHRAPNEL), 5);
    EXPECT_EQ(l->last_cell_x, LANDSCAPE_NOT_FILLED) << "the crater asks for a refill";
}

TEST_F(Pools, ExplosionsLightTwentyLightsAndKeepDentingAfterThat) {
    // 21 dents of 5 take 105 off. A cell at the usual 100 would stop at 5 and hide the last dents,
    // while 200 ends at 95.
    height(1, 2) = 200;
    // Each explosion gets its own z, which later tells which one lit a given light. All of them
    // stay in row 2, so one cell takes every dent.
    for (int i = 0; i < 21; i++) flyover_explode(300.0f, 900.0f, 600.0f + float(i));
    EXPECT_EQ(lights_on(), 20);
    for (int i = 0; i < 20; i++) {
        float x, y, z;
        qz_get_light_position(&flyover_explosion_lights, i, &x, &y, &z);
        EXPECT_EQ(z, 600.0f + float(i)) << "light " << i << " lit by explosion " << i;
    }
    EXPECT_EQ(height(1, 2), 200 - 21 * 5) << "every explosion dents the ground";
    EXPECT_EQ(in_use(flyover_shrapnel, FLYOVER_SHRAPNEL), 80) << "16 explosions fill the pool, then none spawn";
}

TEST_F(Pools, LightsFadeOutOverTenFrames) {
    flyover_explode(300.0f, 900.0f, 600.0f);
    for (int i = 0; i < 9; i++) flyover_fade_missile_lights();
    EXPECT_EQ(lights_on(), 1);
    EXPECT_NEAR(qz_get_light_intensity(&flyover_explosion_lights, 0), 0.1f, 1e-5f);
    // The tenth step ends within rounding error of 0, so changing the step's type or how it is
    // subtracted could shift the frame in which the light goes out.
    flyover_fade_missile_lights();
    EXPECT_EQ(lights_on(), 0) << "1.0 minus ten times 0.1 in single precision is just below 0";
}

TEST_F(Pools, CratersDentTheHeightAndDarkenTheShade) {
    struct Case {
        float x, z;
        int c, r;
        uint8_t h, s, h_after, s_after;
        const char* why;
    };
    // Cells are 256 units wide on a 4 x 4 grid that wraps. For x = -300, -300 / 256 is about
    // -1.17, rounded down to -2, and -2 + 4 = 2. Cutting off the fraction instead would give -1
    // and so column 3. The limits differ in effect: a height of 5 or less is left alone, while a
    // shade of 8 or less drops to 0.
    const Case cases[] = {
        {300, 600, 1, 2, 3, 7, 3, 0, "a height of 3 is not dented; a shade of 7 becomes 0"},
        {300, 600, 1, 2, 6, 9, 1, 1, "above 5 falls by 5, above 8 by 8"},
        {300, 600, 1, 2, 5, 8, 5, 0, "5 and 8 are not above"},
        {-300, 1030, 2, 0, 50, 20, 45, 12, "x -300 lies in column -2 (rounded down), wrapped to 2; row 4 wraps to 0"},
        {-10, 10, 3, 0, 50, 20, 45, 12, "x -10 lies in column -1, wrapped to 3, not in column 0"},
        {10, -10, 0, 3, 50, 20, 45, 12, "z -10 lies in row -1, wrapped to 3"},
        {-256, -512, 3, 2, 50, 20, 45, 12, "a cell edge belongs to the cell beyond it: column -1, row -2"},
    };
    for (const Case& k : cases) {
        // The grid is refilled for each case, so dents from the case before cannot be counted
        // among the other cells.
        for (int r = 0; r < kH; r++)
            for (int c = 0; c < kW; c++) height(c, r) = 100, shade(c, r) = 30;
        height(k.c, k.r) = k.h;
        shade(k.c, k.r) = k.s;
        // Any value other than LANDSCAPE_NOT_FILLED will do: it shows that the crater itself asks
        // for the refill.
        l->last_cell_x = 1;
        flyover_make_crater(k.x, 0.0f, k.z);
        EXPECT_EQ(height(k.c, k.r), k.h_after) << k.why;
        EXPECT_EQ(shade(k.c, k.r), k.s_after) << k.why;
        EXPECT_EQ(l->last_cell_x, LANDSCAPE_NOT_FILLED) << k.why;
        int others = 0;  // every other cell untouched
        for (int r = 0; r < kH; r++)
            for (int c = 0; c < kW; c++)
                if ((c != k.c || r != k.r) && (height(c, r) != 100 || shade(c, r) != 30)) others++;
        EXPECT_EQ(others, 0) << k.why;
    }
}

TEST_F(Pools, ShrapnelRisesThenFallsUntilItTouchesTheGround) {
    flyover_spawn_shrapnel(500.0f, 900.0f, 500.0f);
    QzInstance* p = flyover_shrapnel[0];
    ASSERT_FALSE(flyover_is_free(p));
    ShrapnelPiece s = flyover_get_state<ShrapnelPiece>(p);
    // The start speeds vary from piece to piece, so only their ranges are checked: 20 values from
    // -10 to 9, and 30 spins from -15 to 14.
    EXPECT_GE(s.velocity_x, -10);
    EXPECT_LE(s.velocity_x, 9);
    for (int k = 0; k < 3; k++) EXPECT_TRUE(s.spin[k] >= -15 && s.spin[k] <= 14) << s.spin[k];
    EXPECT_EQ(s.vertical_speed, 20);
    // Spawning already moves the piece: three steps of its own speed in x, and 50 up from 900.
    EXPECT_EQ(p->transform.offset[0], 500.0f + 3.0f * float(s.velocity_x));
    EXPECT_EQ(p->transform.offset[1], 950.0f);
    flyover_update_shrapnel();
    EXPECT_EQ(p->transform.offset[1], 970.0f);
    // The piece moves by the old speed first, 950 + 20 = 970, and only then slows to 19.
    EXPECT_EQ(flyover_get_state<ShrapnelPiece>(p).vertical_speed, 19);
    // Up 20 + 19 + ... then down ever faster: it reaches the ground (800).
    int frames = 1;
    while (!flyover_is_free(p) && frames < 200) flyover_update_shrapnel(), frames++;
    EXPECT_TRUE(flyover_is_free(p));
    EXPECT_LT(frames, 60);
    // Spawned under the ground: hidden by its first update.
    flyover_spawn_shrapnel(500.0f, 500.0f, 500.0f);
    // The freed slot 0 is taken again, and even 50 units above its spawn point the piece is at
    // 550, under the ground at 800.
    flyover_update_shrapnel();
    EXPECT_TRUE(flyover_is_free(flyover_shrapnel[0]));
}

TEST_F(Pools, SmokeRisesShrinksAndLastsNinetyNineFrames) {
    flyover_spawn_smoke(500.0f, 900.0f, 500.0f);
    QzInstance* puff = flyover_smoke[0];
    EXPECT_EQ(puff->transform.scale[0], 0.8f);
    EXPECT_EQ(flyover_get_state<SmokePuff>(puff).life, 100);
    float scale = 0.8f;
    int drawn = 0;
    for (int frame = 0; frame < 120; frame++) {
        // Read before the update, so the frame that hides the puff is not counted as drawn.
        const bool was_free = flyover_is_free(puff);
        flyover_update_smoke();
        if (!was_free && !flyover_is_free(puff)) {
            drawn++;
            scale *= 0.93f;
            EXPECT_FLOAT_EQ(puff->transform.scale[0], scale);
        }
    }
    EXPECT_EQ(drawn, 99);
    // 900 plus 99 rises of 1. The loop runs on to 120 frames, which also shows that a hidden puff
    // no longer moves.
    EXPECT_FLOAT_EQ(puff->transform.offset[1], 999.0f);
}

TEST_F(Pools, SmokeIsUpdatedDownwardAndShrapnelUpward) {
    // The world matrix left by the engine is that of the instance updated last.
    flyover_spawn_smoke(500.0f, 900.0f, 500.0f);
    flyover_spawn_smoke(600.0f, 900.0f, 500.0f);
    flyover_update_smoke();
    // Entry 12 holds the x offset. The puffs differ only in x, so 500 means the puff in slot 0 was
    // handled last.
    EXPECT_EQ(qz_instance_world_matrix.m[12], 500.0f) << "index 0 last";
    flyover_spawn_shrapnel(500.0f, 900.0f, 500.0f);
    // These two differ in z, which entry 14 of the matrix shows.
    flyover_spawn_shrapnel(500.0f, 900.0f, 700.0f);
    flyover_update_shrapnel();
    EXPECT_EQ(qz_instance_world_matrix.m[14], flyover_shrapnel[1]->transform.offset[2]) << "index 1 last";
}

TEST_F(Pools, TheCameraStaysBetweenLowAndHighAboveTheGround) {
    struct Case {
        float y, y_after, target_after;
    };
    // Ground 800: low 925, high 2925.
    for (const Case c : {Case{810, 925, 1115}, Case{3800, 2925, 125}, Case{1500, 1500, 1000}}) {
        qz_set_camera_position(flyover_camera, 300, c.y, 300);
        qz_set_camera_target(flyover_camera, 300, 1000, 900);
        flyover_follow_ground();
        EXPECT_EQ(flyover_camera->position[1], c.y_after) << c.y;
        // The target shifts by as much as the eye, which keeps the view's pitch: raising 810 to
        // 925 adds 115 to 1000, and lowering 3800 to 2925 takes 875 off.
        EXPECT_EQ(flyover_camera->target[1], c.target_after) << c.y;
    }
    qz_set_camera_position(flyover_camera, 300, 0, 300);
    flyover_place_camera_on_ground();
    // Placing sets a fixed height of 250 above the ground, 800 + 250, where following would only
    // have lifted the camera to 925.
    EXPECT_EQ(flyover_camera->position[1], 1050.0f);
}

TEST_F(Pools, FlightWrapsTheCameraAndMovingThingsNearIt) {
    // Camera at x = -10 on a 1,024-unit world moves to 1,014 in the same step.
    qz_set_camera_position(flyover_camera, -10, 5000, 300);
    qz_set_camera_target(flyover_camera, -10, 5000, 900);
    flyover_reload = 2;
    flyover_step_flight();
    EXPECT_EQ(flyover_camera->position[0], 1014.0f);
    EXPECT_EQ(flyover_reload, 1);
    // An instance more than half a world away is moved by one world.
    l->width = 256;
    // The two widths must agree: 256 cells of 256 units make 65536. Half a world is then 32768.
    l->world_width = 65536.0f;
    qz_set_camera_position(flyover_camera, 1000, 1000, 300);
    QzInstance* m = flyover_missiles[3];
    qz_set_instance_position(m, 41000, 0, 300);
    flyover_wrap_near_camera(m);
    // 41000 is 40000 from the camera, more than half a world. Moved to -24536 it is 25536 away, on
    // the nearer side.
    EXPECT_EQ(m->transform.offset[0], 41000.0f - 65536.0f);
    qz_set_instance_position(m, 1000 + 32768, 0, 300);
    flyover_wrap_near_camera(m);
    // The comparison is strict, so an instance at exactly half a world is not sent to the other
    // side, where it would be just as far away.
    EXPECT_EQ(m->transform.offset[0], 1000.0f + 32768.0f) << "exactly half a world stays";
}

}  // namespace
