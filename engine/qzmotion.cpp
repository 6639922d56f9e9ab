// The motion controller.
#include "engine/qzmotion.h"

#include <cmath>

#include "engine/qzcamera.h"
#include "engine/qzinstance.h"
#include "engine/qzobject.h"
#include "toolkit/kkeyint.h"
#include "toolkit/mouse.h"

// Turns key and mouse state into a forward speed and three turn rates, then applies the rates to a
// camera and an instance. An update runs in a fixed order: read_input changes the rates for the
// current mode, turn_camera adds them to the camera's angles, and turn_instance passes them to the
// instance or one segment. Key input goes through qz_accelerate, while mouse offsets overwrite the
// rates. All state is global, so speed and rates carry over between updates and mode changes.
QzCamera* qz_motion_camera = nullptr;
int32_t qz_motion_mode = 0;
QzInstance* qz_motion_instance = nullptr;
int32_t qz_motion_segment = 0;
int32_t qz_motion_mouse = 0;

// Speed and rates change by fixed steps per update, with no elapsed time involved, so turning
// depends on how often qz_update_motion runs.
float qz_motion_speed = 0.0f;
float qz_motion_roll_rate = 0.0f;
float qz_motion_pitch_rate = 0.0f;
float qz_motion_yaw_rate = 0.0f;

// The start values are mode 1's.
float qz_motion_speed_accel = 150.0f;
float qz_motion_top_speed = 1400.0f;
float qz_motion_speed_decel = 20.0f;
float qz_motion_pitch_accel = 0.6f;
float qz_motion_pitch_limit = 4.0f;
float qz_motion_pitch_decel = 0.2f;
float qz_motion_yaw_accel = 1.0f;
float qz_motion_yaw_limit = 6.0f;
float qz_motion_yaw_decel = 0.3f;
float qz_motion_roll_accel = 2.7f;
float qz_motion_roll_limit = 30.0f;
float qz_motion_roll_decel = 0.6f;

namespace {

struct MotionPreset {
    float speed[3];  // acceleration, limit, deceleration
    float pitch[3];
    float yaw[3];
    float roll[3];
};

// Indexed by mode, so the row order matters. Where the deceleration exceeds the limit, as in mode
// 0's pitch (10 against 4), a key-driven rate drops to 0 in the first update without input.
const MotionPreset motion_presets[3] = {
    {{125.0f, 900.0f, 10.0f}, {0.6f, 4.0f, 10.0f}, {1.0f, 6.0f, 10.0f}, {2.7f, 30.0f, 10.0f}},
    {{150.0f, 1400.0f, 20.0f}, {0.6f, 4.0f, 0.2f}, {1.0f, 6.0f, 0.3f}, {2.7f, 30.0f, 0.6f}},
    {{150.0f, 1500.0f, 60.0f}, {0.6f, 4.0f, 10.0f}, {0.3f, 6.0f, 0.5f}, {2.7f, 30.0f, 10.0f}},
};

bool held(int scan) { return kbx_key_state[scan] != 0; }

// +1 while the first key is held, -1 while only the second is, else 0.
float key_sign(int plus, int minus)
{
    if (held(plus))
        return 1.0f;
    if (held(minus))
        return -1.0f;
    return 0.0f;
}

// A sign of 0 makes the acceleration 0, which qz_accelerate takes as the order to decay.
void step_speed(float sign)
{
    qz_motion_speed =
        qz_accelerate(qz_motion_speed, sign * qz_motion_speed_accel, qz_motion_top_speed, qz_motion_speed_decel);
}
void step_pitch(float sign)
{
    qz_motion_pitch_rate = qz_accelerate(qz_motion_pitch_rate, sign * qz_motion_pitch_accel,
                                         qz_motion_pitch_limit, qz_motion_pitch_decel);
}
void step_yaw(float sign)
{
    qz_motion_yaw_rate =
        qz_accelerate(qz_motion_yaw_rate, sign * qz_motion_yaw_accel, qz_motion_yaw_limit, qz_motion_yaw_decel);
}
void step_roll(float sign)
{
    qz_motion_roll_rate = qz_accelerate(qz_motion_roll_rate, sign * qz_motion_roll_accel, qz_motion_roll_limit,
                                        qz_motion_roll_decel);
}

float mouse_dx() { return float(kbx_mouse.x - QZ_MOTION_MOUSE_X); }
float mouse_dy() { return float(kbx_mouse.y - QZ_MOTION_MOUSE_Y); }
void recentre_mouse() { kbx_set_mouse_position(QZ_MOTION_MOUSE_X, QZ_MOTION_MOUSE_Y); }

// Modes 0 and 2: the forward speed follows the right button alone while the
// mouse steers, else Up and Down.
void step_speed_up_down()
{
    if (qz_motion_mouse && kbx_mouse.buttons == 2)
        step_speed(1.0f);
    else
        step_speed(key_sign(QZ_KEY_UP, QZ_KEY_DOWN));
}

// Right turns yaw up and roll down, Left the reverse (modes 1 and 3).
void step_bank()
{
    float s = key_sign(QZ_KEY_RIGHT, QZ_KEY_LEFT);
    step_yaw(s);
    step_roll(-s);
}

void read_input(int32_t mode)
{
    switch (mode) {
    case 0:
        if (qz_motion_mouse) {
            // Assigned outright, so the pitch limit does not apply: 25 pixels below the rest point
            // give 25 * -0.16 = -4. Both offsets must be taken before recentre_mouse moves the
            // pointer back.
            qz_motion_pitch_rate = mouse_dy() * -0.16f;
            qz_motion_yaw_rate = mouse_dx() * 0.2f;
            recentre_mouse();
        } else {
            step_pitch(key_sign(QZ_KEY_A, QZ_KEY_Z));
            step_yaw(key_sign(QZ_KEY_RIGHT, QZ_KEY_LEFT));
        }
        step_speed_up_down();
        break;
    case 1:
        if (qz_motion_mouse) {
            // Without recentring, the distance from the rest point acts like a stick's deflection:
            // 40 pixels to the right keep giving a roll of 8 and a yaw of 0.8. While a button is
            // down the rates hold their last values.
            if (kbx_mouse.buttons == 0) {
                qz_motion_roll_rate = mouse_dx() * 0.2f;
                qz_motion_yaw_rate = mouse_dx() * 0.02f;
                qz_motion_pitch_rate = mouse_dy() * 0.04f;
            }
        } else {
            step_pitch(key_sign(QZ_KEY_UP, QZ_KEY_DOWN));
            step_bank();
        }
        step_speed(key_sign(QZ_KEY_A, QZ_KEY_Z));
        break;
    case 2:
        if (qz_motion_mouse) {
            qz_motion_yaw_rate = mouse_dx() * 0.2f;
            recentre_mouse();
        } else {
            step_yaw(key_sign(QZ_KEY_RIGHT, QZ_KEY_LEFT));
        }
        step_speed_up_down();
        break;
    case 3:
        if (qz_motion_mouse) {
            if (kbx_mouse.buttons == 0) {
                qz_motion_yaw_rate = mouse_dx() * 0.2f;
                qz_motion_pitch_rate = mouse_dy() * 0.2f;
            }
        } else {
            step_pitch(key_sign(QZ_KEY_UP, QZ_KEY_DOWN));
            step_bank();
        }
        step_speed(key_sign(QZ_KEY_A, QZ_KEY_Z));
        break;
    }
}

// How many times the pitch passes the angle b (and its copies 360 apart)
// moving from old to now: going up, old <= b < now; going down, old > b >=
// now. An exact landing on b counts once, on the way it was reached, and a
// return from it does not count again. In double, so that no float sum lands
// on a copy by rounding.
int crossings(float old, float now, double b)
{
    // Each ceil numbers the 360-degree span above b that the angle lies in, so the difference
    // counts the copies passed. From 80 to 95 with b = 90: ceil(5/360) - ceil(-10/360) = 1 - 0 =
    // 1.
    const double n = std::ceil((double(now) - b) / 360.0) - std::ceil((double(old) - b) / 360.0);
    return int(n < 0 ? -n : n);
}

// The x angle kept in 0..360; each pass over straight up (90) or straight
// down (270) flips the picture, which the roll offset records.
void loop_pitch(float* angle, float rate)
{
    // A NaN rate also returns here, since both comparisons are false.
    if (!(rate < 0.0f || rate > 0.0f))
        return;
    const float old = *angle;
    float a = old + rate;
    // Over a whole loop the two passes cancel: 80 to 95 adds 180, and 265 to 275 takes it off
    // again.
    qz_motion_roll_offset += 180.0f * float(crossings(old, a, 90.0) - crossings(old, a, 270.0));
    if (a < 0.0f)
        a += 360.0f;
    else if (a >= 360.0f)
        a -= 360.0f;
    *angle = a;
}

void turn_camera(QzCamera* camera, int32_t mode)
{
    float yaw = qz_motion_yaw_rate;
    // One correction is enough only while the rate stays below a full turn: 358 + 6 = 364 becomes
    // 4.
    if (yaw > 0.0f) {
        camera->angles[1] += yaw;
        if (camera->angles[1] >= 360.0f)
            camera->angles[1] -= 360.0f;
    } else if (yaw < 0.0f) {
        camera->angles[1] += yaw;
        if (camera->angles[1] < 0.0f)
            camera->angles[1] += 360.0f;
    }
    if (mode == 0) {
        // The clamp stops short of straight up and down, so this mode needs no roll offset.
        float x = camera->angles[0] + qz_motion_pitch_rate;
        camera->angles[0] = x < -89.0f ? -89.0f : x > 89.0f ? 89.0f : x;
    } else if (mode == 1 || mode == 3) {
        loop_pitch(&camera->angles[0], qz_motion_pitch_rate);
    }
    // The roll rate serves as an angle here and is not summed, so in mode 1 the camera levels out
    // as the rate decays. Mode 0 leaves the roll unwritten.
    if (mode == 1 || mode == 2)
        camera->roll = qz_motion_roll_offset + qz_motion_roll_rate;
    else if (mode == 3)
        camera->roll = qz_motion_roll_offset;
}

void turn_instance(int32_t mode)
{
    QzInstance* instance = qz_motion_instance;
    if (!instance)
        return;
    // Modes 0 and 2 pass on yaw alone: mode 0's pitch tilts the camera but not the instance, and a
    // roll rate left from another mode is ignored.
    bool yaw_only = mode == 0 || mode == 2;
    float pitch = yaw_only ? 0.0f : qz_motion_pitch_rate;
    float roll = yaw_only ? 0.0f : qz_motion_roll_rate;
    if (qz_motion_segment > 0)
        qz_rotate_instance_segment(instance, qz_motion_segment, pitch, qz_motion_yaw_rate, roll);
    else
        qz_rotate_instance(instance, pitch, qz_motion_yaw_rate, roll);
}

}  // namespace

void qz_set_motion_camera(QzCamera* camera) { qz_motion_camera = camera; }

void qz_set_motion_mouse(int32_t on) { qz_motion_mouse = on; }

void qz_set_motion_segment(QzInstance* instance, int32_t index)
{
    qz_motion_instance = instance;
    // The null tests must precede the read of segment_count. The instance is stored even when the
    // index is refused, and turn_instance then rotates it as a whole, as it does for index 0.
    if (index < 0 || !instance || !instance->object || index >= instance->object->segment_count)
        qz_motion_segment = -1;
    else
        qz_motion_segment = index;
}

void qz_set_motion_mode(int32_t mode)
{
    // Stored before the range check, so an unknown mode is kept and stops the updates. The speed
    // is not reset: 1500 from mode 2 becomes 900 at mode 0's next forward step, or 1490 without
    // input.
    qz_motion_mode = mode;
    qz_motion_roll_offset = 0.0f;
    if (mode < 0 || mode > 2)
        return;
    const MotionPreset& p = motion_presets[mode];
    qz_motion_speed_accel = p.speed[0];
    qz_motion_top_speed = p.speed[1];
    qz_motion_speed_decel = p.speed[2];
    qz_motion_pitch_accel = p.pitch[0];
    qz_motion_pitch_limit = p.pitch[1];
    qz_motion_pitch_decel = p.pitch[2];
    qz_motion_yaw_accel = p.yaw[0];
    qz_motion_yaw_limit = p.yaw[1];
    qz_motion_yaw_decel = p.yaw[2];
    qz_motion_roll_accel = p.roll[0];
    qz_motion_roll_limit = p.roll[1];
    qz_motion_roll_decel = p.roll[2];
}

float qz_accelerate(float value, float acceleration, float limit, float deceleration)
{
    // Only the limit in the direction of the acceleration is tested. With mode 1's settings 1350 +
    // 150 is cut to 1400, and a reverse step from there gives 1250.
    if (acceleration > 0.0f) {
        value += acceleration;
        return value > limit ? limit : value;
    }
    if (acceleration < 0.0f) {
        value += acceleration;
        return value < -limit ? -limit : value;
    }
    if (value > 0.0f) {
        value -= deceleration;
        return value < 0.0f ? 0.0f : value;
    }
    if (value < 0.0f) {
        value += deceleration;
        return value > 0.0f ? 0.0f : value;
    }
    return value;
}

void qz_update_motion()
{
    int32_t mode = qz_motion_mode;
    // Tested before read_input, so an unknown mode freezes speed and rates instead of letting them
    // decay.
    if (mode < 0 || mode > 3)
        return;
    read_input(mode);
    if (qz_motion_camera)
        turn_camera(qz_motion_camera, mode);
    turn_instance(mode);
}
