// The motion controller: keyboard and mouse input turned into a forward
// speed and three turn rates that accelerate toward limits and decay
// without input, applied once a frame to one camera and, optionally, to an
// instance or one of its segments. The program moves the camera by the
// speed itself.
#pragma once

#include <cstdint>

struct QzCamera;
struct QzInstance;

// Scan codes the controller reads from the keyboard state.
constexpr int QZ_KEY_A = 30;
constexpr int QZ_KEY_Z = 44;
constexpr int QZ_KEY_UP = 72;
constexpr int QZ_KEY_LEFT = 75;
constexpr int QZ_KEY_RIGHT = 77;
constexpr int QZ_KEY_DOWN = 80;

// The mouse's rest point.
constexpr int QZ_MOTION_MOUSE_X = 160;
constexpr int QZ_MOTION_MOUSE_Y = 100;

// State. Programs may assign the settings directly between calls.
extern QzCamera* qz_motion_camera;      // turned by the rates; none when null
extern int32_t qz_motion_mode;          // 0..3; any other value: the update does nothing
extern QzInstance* qz_motion_instance;  // rotated by the rates when set
extern int32_t qz_motion_segment;       // segment of the instance; -1 none, 0 the whole instance
extern int32_t qz_motion_mouse;         // non-zero: the mouse sets the turn rates

extern float qz_motion_speed;  // forward speed, read by the program
extern float qz_motion_roll_rate;
extern float qz_motion_pitch_rate;
extern float qz_motion_yaw_rate;

extern float qz_motion_speed_accel;
extern float qz_motion_top_speed;
extern float qz_motion_speed_decel;
extern float qz_motion_pitch_accel;
extern float qz_motion_pitch_limit;
extern float qz_motion_pitch_decel;
extern float qz_motion_yaw_accel;
extern float qz_motion_yaw_limit;
extern float qz_motion_yaw_decel;
extern float qz_motion_roll_accel;
extern float qz_motion_roll_limit;
extern float qz_motion_roll_decel;
// qz_motion_roll_offset (engine/qzinstance.h): multiples of 180 collected
// when the pitch loops past straight up or down.

void qz_set_motion_camera(QzCamera* camera);
void qz_set_motion_mouse(int32_t on);
// The index is kept when it names a segment of the instance's object,
// otherwise -1.
void qz_set_motion_segment(QzInstance* instance, int32_t index);
// Stores the mode and loads its presets (mode 3 keeps the values in force);
// the roll offset returns to 0.
void qz_set_motion_mode(int32_t mode);

// One rate step: a positive acceleration adds up to +limit, a negative one
// down to -limit; 0 lets the value decay toward 0 by the deceleration
// without crossing it.
float qz_accelerate(float value, float acceleration, float limit, float deceleration);

// Once a frame, before the program reads the speed and uses the camera.
void qz_update_motion();
