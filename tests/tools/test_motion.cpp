// The motion controller: rate steps, presets, key and mouse input by mode,
// the camera's yaw wrap, pitch loops with the roll offset, and the steered
// instance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/qz.h"

namespace {

class Motion : public ::testing::Test {
protected:
    QzCamera camera{};

    void SetUp() override
    {
        pc_reset();
        kbx_init_mouse();
        std::memset(const_cast<int16_t*>(kbx_key_state), 0, sizeof kbx_key_state);
        kbx_mouse.buttons = 0;
        kbx_mouse.x = QZ_MOTION_MOUSE_X;
        kbx_mouse.y = QZ_MOTION_MOUSE_Y;
        qz_motion_speed = qz_motion_pitch_rate = qz_motion_yaw_rate = qz_motion_roll_rate = 0.0f;
        qz_motion_instance = nullptr;
        qz_motion_segment = -1;
        qz_set_motion_mouse(0);
        qz_set_motion_camera(&camera);
    }
    void TearDown() override
    {
        qz_set_motion_camera(nullptr);
        saved.restore();
    }

    // The controller's settings are program globals: put them back.
    struct Settings {
        int32_t mode = qz_motion_mode, segment = qz_motion_segment, mouse = qz_motion_mouse;
        QzInstance* instance = qz_motion_instance;
        float values[17] = {qz_motion_speed,       qz_motion_roll_rate,   qz_motion_pitch_rate,
                            qz_motion_yaw_rate,    qz_motion_speed_accel, qz_motion_top_speed,
                            qz_motion_speed_decel, qz_motion_pitch_accel, qz_motion_pitch_limit,
                            qz_motion_pitch_decel, qz_motion_yaw_accel,   qz_motion_yaw_limit,
                            qz_motion_yaw_decel,   qz_motion_roll_accel,  qz_motion_roll_limit,
                            qz_motion_roll_decel,  qz_motion_roll_offset};
        void restore() const
        {
            qz_motion_mode = mode;
            qz_motion_segment = segment;
            qz_motion_mouse = mouse;
            qz_motion_instance = instance;
            float* targets[17] = {&qz_motion_speed,       &qz_motion_roll_rate,   &qz_motion_pitch_rate,
                                  &qz_motion_yaw_rate,    &qz_motion_speed_accel, &qz_motion_top_speed,
                                  &qz_motion_speed_decel, &qz_motion_pitch_accel, &qz_motion_pitch_limit,
                                  &qz_motion_pitch_decel, &qz_motion_yaw_accel,   &qz_motion_yaw_limit,
                                  &qz_motion_yaw_decel,   &qz_motion_roll_accel,  &qz_motion_roll_limit,
                                  &qz_motion_roll_decel,  &qz_motion_roll_offset};
            for (int i = 0; i < 17; i++)
                *targets[i] = values[i];
        }
    };
    const Settings saved;

    void hold(int scan, bool down = true) { kbx_key_state[scan] = down ? 1 : 0; }

    // The demo's flight settings.
    void demo_mode()
    {
        qz_set_motion_mode(1);
        qz_motion_speed_accel = 4.68f;
        qz_motion_top_speed = 43.0f;
        qz_motion_speed_decel = 0.61f;
    }
};

TEST(MotionStep, AccelerateClampsAndDecaysWithoutCrossingZero)
{
    struct Case {
        float value, acceleration, limit, deceleration, expected;
    } cases[] = {
        {0.0f, 2.0f, 5.0f, 1.0f, 2.0f},    // speeds up
        {4.0f, 2.0f, 5.0f, 1.0f, 5.0f},    // held at +limit
        {-4.0f, -2.0f, 5.0f, 1.0f, -5.0f}, // held at -limit
        {-4.0f, 2.0f, 5.0f, 1.0f, -2.0f},  // a push the other way is no decay
        {3.0f, 0.0f, 5.0f, 1.0f, 2.0f},    // decays toward 0
        {0.5f, 0.0f, 5.0f, 1.0f, 0.0f},    // stops at 0, never below
        {-0.5f, 0.0f, 5.0f, 1.0f, 0.0f},   // nor above
        {0.0f, 0.0f, 5.0f, 1.0f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(qz_accelerate(c.value, c.acceleration, c.limit, c.deceleration), c.expected)
            << c.value << " " << c.acceleration;
}

TEST_F(Motion, PresetsAndModeThreeKeepsTheSettings)
{
    qz_motion_roll_offset = 180.0f;
    qz_set_motion_mode(2);
    EXPECT_EQ(qz_motion_mode, 2);
    EXPECT_FLOAT_EQ(qz_motion_roll_offset, 0.0f);
    EXPECT_FLOAT_EQ(qz_motion_speed_accel, 150.0f);
    EXPECT_FLOAT_EQ(qz_motion_top_speed, 1500.0f);
    EXPECT_FLOAT_EQ(qz_motion_speed_decel, 60.0f);
    EXPECT_FLOAT_EQ(qz_motion_yaw_accel, 0.3f);
    EXPECT_FLOAT_EQ(qz_motion_yaw_decel, 0.5f);
    EXPECT_FLOAT_EQ(qz_motion_roll_decel, 10.0f);
    qz_set_motion_mode(0);
    EXPECT_FLOAT_EQ(qz_motion_speed_accel, 125.0f);
    EXPECT_FLOAT_EQ(qz_motion_top_speed, 900.0f);
    EXPECT_FLOAT_EQ(qz_motion_pitch_decel, 10.0f);
    qz_motion_top_speed = 77.0f;
    qz_motion_roll_offset = 360.0f;
    qz_set_motion_mode(3);
    EXPECT_FLOAT_EQ(qz_motion_top_speed, 77.0f);
    EXPECT_FLOAT_EQ(qz_motion_speed_accel, 125.0f);
    EXPECT_FLOAT_EQ(qz_motion_roll_offset, 0.0f);
}

TEST_F(Motion, DemoSpeedRisesToTheTopAndFallsToRest)
{
    demo_mode();
    hold(QZ_KEY_A);
    const float expected[3] = {4.68f, 9.36f, 14.04f};
    for (float e : expected) {
        qz_update_motion();
        EXPECT_NEAR(qz_motion_speed, e, 1e-4f);
    }
    for (int i = 0; i < 20; i++)
        qz_update_motion();
    EXPECT_FLOAT_EQ(qz_motion_speed, 43.0f);
    hold(QZ_KEY_A, false);
    qz_update_motion();
    EXPECT_NEAR(qz_motion_speed, 43.0f - 0.61f, 1e-4f);
    for (int i = 0; i < 80; i++)
        qz_update_motion();
    EXPECT_EQ(qz_motion_speed, 0.0f);
    hold(QZ_KEY_Z);
    qz_update_motion();
    EXPECT_NEAR(qz_motion_speed, -4.68f, 1e-4f);
}

TEST_F(Motion, ModeOneMouseSetsTheRatesWhileNoButtonIsHeld)
{
    demo_mode();
    qz_set_motion_mouse(1);
    kbx_mouse.x = 200;
    kbx_mouse.y = 150;
    qz_update_motion();
    EXPECT_FLOAT_EQ(qz_motion_roll_rate, 8.0f);
    EXPECT_FLOAT_EQ(qz_motion_yaw_rate, 0.8f);
    EXPECT_FLOAT_EQ(qz_motion_pitch_rate, 2.0f);
    // Mode 1 leaves the mouse where it is.
    EXPECT_EQ(kbx_mouse.x, 200);
    // A held button freezes the rates, keys included.
    kbx_mouse.buttons = 1;
    kbx_mouse.x = 100;
    hold(QZ_KEY_LEFT);
    qz_update_motion();
    EXPECT_FLOAT_EQ(qz_motion_roll_rate, 8.0f);
    EXPECT_FLOAT_EQ(qz_motion_yaw_rate, 0.8f);
    EXPECT_FLOAT_EQ(camera.roll, 8.0f);
}

TEST_F(Motion, ModeOneKeysBankAndPitch)
{
    qz_set_motion_mode(1);
    hold(QZ_KEY_RIGHT);
    hold(QZ_KEY_UP);
    qz_update_motion();
    EXPECT_FLOAT_EQ(qz_motion_yaw_rate, 1.0f);
    EXPECT_FLOAT_EQ(qz_motion_roll_rate, -2.7f);
    EXPECT_FLOAT_EQ(qz_motion_pitch_rate, 0.6f);
    EXPECT_FLOAT_EQ(camera.angles[1], 1.0f);
    EXPECT_FLOAT_EQ(camera.angles[0], 0.6f);
    EXPECT_FLOAT_EQ(camera.roll, -2.7f);
    // Right wins over Left; released, both decay.
    hold(QZ_KEY_LEFT);
    qz_update_motion();
    EXPECT_FLOAT_EQ(qz_motion_yaw_rate, 2.0f);
    hold(QZ_KEY_RIGHT, false);
    qz_update_motion();
    EXPECT_FLOAT_EQ(qz_motion_yaw_rate, 1.0f);
    EXPECT_NEAR(qz_motion_roll_rate, -2.7f, 1e-5f);
    hold(QZ_KEY_LEFT, false);
    qz_update_motion();
    EXPECT_FLOAT_EQ(qz_motion_yaw_rate, 0.7f);
    EXPECT_NEAR(qz_motion_roll_rate, -2.1f, 1e-5f);
}

TEST_F(Motion, ModeZeroMouseRecentresAndRightButtonAccelerates)
{
    qz_set_motion_mode(0);
    qz_set_motion_mouse(1);
    kbx_set_mouse_position(170, 90);
    kbx_mouse.buttons = 2;
    qz_update_motion();
    EXPECT_FLOAT_EQ(qz_motion_pitch_rate, (90 - 100) * -0.16f);
    EXPECT_FLOAT_EQ(qz_motion_yaw_rate, 2.0f);
    EXPECT_FLOAT_EQ(qz_motion_speed, 125.0f);
    EXPECT_EQ(kbx_mouse.x, 160);
    EXPECT_EQ(kbx_mouse.y, 100);
    // Pitch is clamped to 89 degrees in mode 0.
    camera.angles[0] = 88.5f;
    kbx_set_mouse_position(160, 90);
    kbx_mouse.buttons = 3;  // not the right button alone: Up and Down rule
    qz_update_motion();
    EXPECT_FLOAT_EQ(camera.angles[0], 89.0f);
    EXPECT_FLOAT_EQ(qz_motion_speed, 115.0f);
}

TEST_F(Motion, YawWrapsBothWays)
{
    qz_set_motion_mode(2);
    camera.angles[1] = 359.5f;
    qz_motion_yaw_accel = 1.0f;
    hold(QZ_KEY_RIGHT);
    qz_update_motion();
    EXPECT_FLOAT_EQ(camera.angles[1], 0.5f);
    hold(QZ_KEY_RIGHT, false);
    hold(QZ_KEY_LEFT);
    camera.angles[1] = 0.25f;
    qz_motion_yaw_rate = 0.0f;
    qz_update_motion();
    EXPECT_FLOAT_EQ(camera.angles[1], 359.25f);
}

TEST_F(Motion, PitchLoopsCollectTheRollOffset)
{
    struct Case {
        float angle, rate, angle_after, offset_after;
    } cases[] = {
        {89.0f, 2.0f, 91.0f, 180.0f},    // over the top
        {269.0f, 2.0f, 271.0f, -180.0f}, // under the bottom
        {359.0f, 2.0f, 1.0f, 0.0f},      // wraps at 360
        {91.0f, -2.0f, 89.0f, 180.0f},
        {271.0f, -2.0f, 269.0f, -180.0f},
        {1.0f, -2.0f, 359.0f, 0.0f},     // wraps below 0
        {180.0f, 2.0f, 182.0f, 0.0f},
    };
    for (const Case& c : cases) {
        qz_set_motion_mode(3);
        qz_motion_pitch_rate = c.rate;
        qz_motion_pitch_accel = 0.0f;
        qz_motion_pitch_decel = 0.0f;
        camera.angles[0] = c.angle;
        qz_update_motion();
        EXPECT_FLOAT_EQ(camera.angles[0], c.angle_after) << c.angle << " " << c.rate;
        EXPECT_FLOAT_EQ(qz_motion_roll_offset, c.offset_after) << c.angle << " " << c.rate;
        EXPECT_FLOAT_EQ(camera.roll, c.offset_after);  // mode 3: the offset alone
    }
    // Mode 1: the camera roll is the offset plus the roll rate.
    qz_set_motion_mode(1);
    qz_motion_pitch_accel = 2.0f;
    qz_motion_pitch_rate = 0.0f;
    hold(QZ_KEY_UP);
    camera.angles[0] = 89.0f;
    qz_motion_roll_rate = 0.0f;
    hold(QZ_KEY_LEFT);
    qz_update_motion();
    EXPECT_FLOAT_EQ(camera.angles[0], 91.0f);
    EXPECT_FLOAT_EQ(qz_motion_roll_offset, 180.0f);
    EXPECT_FLOAT_EQ(camera.roll, 180.0f + 2.7f);
}

// Landing exactly on straight up or straight down, driven by the real input
// of the mode, and then coming back: a flip is collected only by a pass, so
// once the camera is back on the side it started from the offset is 0 (mod
// 360) and the picture is upright.
TEST_F(Motion, ExactLandingsOnStraightUpOrDownAndBackLeaveNoRoll)
{
    // One stretch of frames with the same input: a mouse row (mouse
    // steering) or a held key (0: none).
    struct Phase {
        int frames, mouse_y, key;
        float angle_after, offset_after;  // offset mod 360
    };
    struct Case {
        const char* name;
        int mode;
        bool mouse;
        float start;
        Phase phases[3];
    } cases[] = {
        // Mode 1, mouse 25 rows low: exactly +1 a frame; lands on 90.0.
        {"mode 1 lands on 90 and falls back", 1, true, 0.0f,
         {{90, 125, 0, 90.0f, 0.0f}, {1, 60, 0, 88.4f, 0.0f}, {0, 0, 0, 0.0f, 0.0f}}},
        {"mode 1 lands on 90, passes it and comes back", 1, true, 0.0f,
         {{90, 125, 0, 90.0f, 0.0f}, {1, 125, 0, 91.0f, 180.0f}, {2, 75, 0, 89.0f, 0.0f}}},
        // Mode 3, mouse 5 rows low: exactly +1 a frame; lands on 270.0 from
        // below and on 90.0 from below.
        {"mode 3 lands on 270 from below and falls back", 3, true, 260.0f,
         {{10, 105, 0, 270.0f, 0.0f}, {2, 95, 0, 268.0f, 0.0f}, {0, 0, 0, 0.0f, 0.0f}}},
        {"mode 3 lands on 90 from below and falls back", 3, true, 80.0f,
         {{10, 105, 0, 90.0f, 0.0f}, {3, 95, 0, 87.0f, 0.0f}, {0, 0, 0, 0.0f, 0.0f}}},
        // Mode 3 with the keys (steps of 0.5 up to 2): from 277 Down lands
        // on 270.0 after five frames (-0.5, -1, -1.5, -2, -2), a pass down;
        // Up turns the rate round (-1.5 .. 0 .. 2) and lands on 270.0 again
        // on the way up before passing it.
        {"mode 3 keys land on 270 from above and rise again", 3, false, 277.0f,
         {{5, 0, QZ_KEY_DOWN, 270.0f, 180.0f}, {1, 0, QZ_KEY_DOWN, 268.0f, 180.0f},
          {9, 0, QZ_KEY_UP, 272.0f, 0.0f}}},
        {"mode 3 keys land on 90 from above and rise again", 3, false, 97.0f,
         {{5, 0, QZ_KEY_DOWN, 90.0f, 180.0f}, {1, 0, QZ_KEY_DOWN, 88.0f, 180.0f},
          {9, 0, QZ_KEY_UP, 92.0f, 0.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qz_set_motion_mode(c.mode);
        qz_set_motion_mouse(c.mouse ? 1 : 0);
        qz_motion_pitch_accel = 0.5f;
        qz_motion_pitch_limit = 2.0f;
        qz_motion_pitch_decel = 0.0f;
        qz_motion_pitch_rate = qz_motion_roll_rate = qz_motion_yaw_rate = 0.0f;
        camera.angles[0] = c.start;
        camera.roll = 0.0f;
        for (const Phase& p : c.phases) {
            if (p.frames == 0)
                continue;
            kbx_mouse.x = QZ_MOTION_MOUSE_X;
            kbx_mouse.y = int16_t(p.mouse_y);
            hold(QZ_KEY_UP, p.key == QZ_KEY_UP);
            hold(QZ_KEY_DOWN, p.key == QZ_KEY_DOWN);
            for (int i = 0; i < p.frames; i++)
                qz_update_motion();
            EXPECT_FLOAT_EQ(camera.angles[0], p.angle_after);
            EXPECT_FLOAT_EQ(std::fmod(qz_motion_roll_offset + 720.0f, 360.0f), p.offset_after);
            // No roll rate: the camera roll is the offset in both modes.
            EXPECT_FLOAT_EQ(camera.roll, qz_motion_roll_offset);
        }
        hold(QZ_KEY_UP, false);
        hold(QZ_KEY_DOWN, false);
    }
}

TEST_F(Motion, OtherModesDoNothing)
{
    qz_set_motion_mode(7);
    hold(QZ_KEY_A);
    hold(QZ_KEY_RIGHT);
    camera.angles[1] = 10.0f;
    qz_update_motion();
    EXPECT_EQ(qz_motion_speed, 0.0f);
    EXPECT_EQ(camera.angles[1], 10.0f);
}

TEST_F(Motion, SteeredSegmentIsCheckedAndTurnsItsTarget)
{
    QzObject* object = qz_alloc_object();
    object->segment_count = 3;
    object->segments = static_cast<QzSegment*>(std::calloc(3, sizeof(QzSegment)));
    QzInstance* instance = qz_create_instance(object, "steered");
    ASSERT_NE(instance, nullptr);

    qz_set_motion_segment(instance, 5);
    EXPECT_EQ(qz_motion_segment, -1);
    qz_set_motion_segment(nullptr, 1);
    EXPECT_EQ(qz_motion_segment, -1);
    qz_set_motion_segment(instance, -3);
    EXPECT_EQ(qz_motion_segment, -1);

    // Segment 2 takes the turn; modes 0 and 2 keep only the yaw.
    qz_set_motion_segment(instance, 2);
    EXPECT_EQ(qz_motion_segment, 2);
    qz_set_motion_mode(2);
    qz_motion_pitch_rate = 3.0f;
    qz_motion_pitch_decel = 0.0f;
    hold(QZ_KEY_RIGHT);
    qz_update_motion();
    EXPECT_FLOAT_EQ(instance->segments[2].angles[0], 0.0f);
    EXPECT_FLOAT_EQ(instance->segments[2].angles[1], 0.3f);
    EXPECT_FLOAT_EQ(instance->transform.angles[1], 0.0f);

    // Segment 0 turns the whole instance, all three rates in mode 1.
    qz_set_motion_segment(instance, 0);
    qz_set_motion_mode(1);
    hold(QZ_KEY_RIGHT, false);
    hold(QZ_KEY_UP);
    qz_motion_yaw_rate = 0.0f;
    qz_motion_pitch_rate = 0.0f;
    qz_update_motion();
    EXPECT_FLOAT_EQ(instance->transform.angles[0], 0.6f);
    EXPECT_FLOAT_EQ(instance->segments[2].angles[1], 0.3f);

    qz_free_instance(instance);
    qz_free_object(object);
}

}  // namespace
