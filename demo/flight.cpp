// Flight control: the motion controller's speed moves the camera, which
// stays between 125 and 2,125 units above the ground and wraps around the
// world; F1 and Space are read here too.
#include "demo/flyover.h"

// Each frame's step turns and moves the camera, clamps its height and wraps it, and only then
// makes it current, so the engine gets the finished position. The height and placement helpers do
// nothing until both camera and landscape exist. flyover_reload drops by one per step, after the
// fire key is handled.
void flyover_step_flight() {
    QzCamera* cam = flyover_camera;
    qz_update_motion();
    qz_update_camera_direction(cam);
    qz_move_camera_forward(cam, qz_motion_speed);
    flyover_follow_ground();
    if (cam && flyover_landscape) {
        const float ww = flyover_landscape->world_width, wh = flyover_landscape->world_height;
        // Low edges come first: a tiny negative x can round to exactly ww when ww is added, and
        // the later test then brings it to 0.
        if (cam->position[0] < 0.0f) cam->position[0] += ww;
        if (cam->position[2] < 0.0f) cam->position[2] += wh;
        if (cam->position[0] >= ww) cam->position[0] -= ww;
        if (cam->position[2] >= wh) cam->position[2] -= wh;
    }
    qz_set_current_camera(cam);
    if (kbx_key_state[FLYOVER_KEY_F1]) {
        // Waiting for release gives one toggle per press; the frame loop stands still meanwhile.
        flyover_sky_on = !flyover_sky_on;
        while (kbx_key_state[FLYOVER_KEY_F1]) kbx_wait_retrace();
    }
    if (kbx_key_state[FLYOVER_KEY_SPACE]) flyover_fire_missile();
    if (flyover_reload > 0) flyover_reload--;
}

void flyover_follow_ground() {
    QzCamera* cam = flyover_camera;
    const Landscape* l = flyover_landscape;
    if (!cam || !l) return;
    const float h = landscape_height_at(l, cam->position[0], cam->position[2], l->height_maps[0], l->tile_maps[0]);
    const float low = h + 125.0f;
    if (cam->position[1] < low) {
        // The target shifts by the same amount, keeping the view direction: with ground at 300 and
        // the camera at 400, both rise by 25.
        cam->target[1] += low - cam->position[1];
        cam->position[1] = low;
    }
    const float high = low + 2000.0f;
    if (cam->position[1] > high) {
        cam->target[1] += high - cam->position[1];
        cam->position[1] = high;
    }
}

void flyover_place_camera_on_ground() {
    QzCamera* cam = flyover_camera;
    const Landscape* l = flyover_landscape;
    if (!cam || !l) return;
    const float h = landscape_height_at(l, cam->position[0], cam->position[2], l->height_maps[0], l->tile_maps[0]);
    qz_set_camera_position(cam, cam->position[0], h + 250.0f, cam->position[2]);
}

void flyover_wrap_near_camera(QzInstance* instance) {
    const QzCamera* cam = flyover_camera;
    const Landscape* l = flyover_landscape;
    if (!instance || !cam || !l) return;
    const int32_t T = l->tile_size;
    // Half the world in whole tiles, computed in 64 bits: 128 tiles of 256 units give 16384, so an
    // instance 20000 away moves by one world width to its nearer copy.
    const int64_t half_width = int64_t(l->width / 2) * T, half_height = int64_t(l->height / 2) * T;
    float* pos = instance->transform.offset;
    const int64_t dx = qz_trunc_i32(pos[0] - cam->position[0]);
    const int64_t dz = qz_trunc_i32(pos[2] - cam->position[2]);
    if (dx > half_width)
        pos[0] -= l->world_width;
    else if (dx < -half_width)
        pos[0] += l->world_width;
    if (dz > half_height)
        pos[2] -= l->world_height;
    else if (dz < -half_height)
        pos[2] += l->world_height;
}
