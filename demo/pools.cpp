// The demo's fixed pools of instances: missiles with their explosions and
// craters, shrapnel and smoke. Every element's state lives in its
// instance's program words; a hidden instance is a free element.
#include <cmath>
#include <cstdlib>

#include "demo/flyover.h"

// Runs the short-lived objects of the flyover on instances made in advance. A spawn takes the
// lowest free element, shows it and writes its state; the pool's update reads that state into a
// copy, moves and draws the instance and writes the copy back, until a ground hit or a spent life
// hides it. A missile leaves smoke on its way, and on meeting the ground calls flyover_explode,
// which dents the landscape, switches on a light and throws shrapnel. The pools have to be created
// before anything is spawned, and a full pool drops the request.
QzInstance* flyover_missiles[FLYOVER_MISSILES];
QzInstance* flyover_shrapnel[FLYOVER_SHRAPNEL];
QzInstance* flyover_smoke[FLYOVER_SMOKE];

// A null element counts as not free, so flyover_first_free passes over those that create_pool
// could not make.
int32_t flyover_is_free(const QzInstance* instance) {
    return instance && (qz_get_instance_flags(instance) & QZ_INSTANCE_NO_UPDATE) ? 1 : 0;
}

// FLYOVER_HIDDEN has to contain QZ_INSTANCE_NO_UPDATE, or the element would not be found free
// again.
void flyover_hide(QzInstance* instance) {
    if (instance) qz_change_instance_flags(instance, FLYOVER_HIDDEN, QZ_FLAGS_SET);
}

void flyover_show(QzInstance* instance) {
    if (instance) qz_change_instance_flags(instance, 0, QZ_FLAGS_SET);
}

// Gives -1 when every element is busy or missing; the spawners then return without a change.
int32_t flyover_first_free(QzInstance* const* pool, int32_t count) {
    for (int32_t i = 0; i < count; i++)
        if (flyover_is_free(pool[i])) return i;
    return -1;
}

namespace {

// An element that is in use (a missing instance never is).
bool in_use(const QzInstance* instance) { return instance && !flyover_is_free(instance); }

// Points into the instance itself, so a later move or wrap shows through a pointer taken earlier.
const float* position_of(const QzInstance* instance) { return instance->transform.offset; }

// Without an object each element becomes null; created ones start hidden and therefore free.
void create_pool(QzInstance** pool, int32_t count, QzObject* object, const char* name, float scale) {
    for (int32_t i = 0; i < count; i++) {
        pool[i] = object ? qz_create_instance(object, name) : nullptr;
        if (!pool[i]) continue;
        qz_set_instance_scale(pool[i], scale, scale, scale);
        flyover_hide(pool[i]);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Missiles
// ---------------------------------------------------------------------------

void flyover_create_missile_pool() {
    QzObject* o = flyover_missile_object;
    if (o && o->segments && o->segment_count > 0) {
        // The light belongs to the missile object, not to an instance, and is set up before the
        // instances are made.
        QzLightList* lights = &o->segments[0].lights;
        qz_init_light_list(lights, 1);
        if (lights->capacity >= 1) {
            lights->count = 1;
            qz_set_light_position(lights, 0, 0.0f, 0.0f, 0.0f);
            qz_enable_light(lights, 0);
            qz_set_light_type(lights, 0, QZ_LIGHT_POINT);
            qz_set_light_intensity(lights, 0, 2.0f);
            qz_set_light_range(lights, 0, 768.0f);
            qz_set_light_colour(lights, 0, 1.0f, 0.2f, 0.2f);
        }
    }
    create_pool(flyover_missiles, FLYOVER_MISSILES, o, "missile", 1.0f);
}

void flyover_fire_missile() {
    if (flyover_reload >= 1) return;
    const int32_t i = flyover_first_free(flyover_missiles, FLYOVER_MISSILES);
    const QzCamera* cam = flyover_camera;
    if (i < 0 || !cam) return;
    QzInstance* m = flyover_missiles[i];
    // Set only once a free missile and a camera are at hand, so a failed shot costs no waiting
    // time.
    flyover_reload = 4;
    flyover_show(m);
    qz_set_instance_position(m, cam->position[0], cam->position[1] - 50.0f, cam->position[2]);
    qz_set_instance_rotation(m, 0.0f, 0.0f, 0.0f);
    qz_rotate_instance(m, cam->angles[0], cam->angles[1], cam->roll);
    Missile state{};
    // Whole units per update: a direction part of 0.5 gives -40, and one smaller than 1/80 gives
    // 0.
    for (int k = 0; k < 3; k++) state.velocity[k] = qz_trunc_i32(-80.0f * cam->direction[k]);
    state.life = 100;
    state.smoke_countdown = 3;
    flyover_put_state(m, state);
}

void flyover_update_missiles() {
    for (int32_t i = 0; i < FLYOVER_MISSILES; i++) {
        QzInstance* m = flyover_missiles[i];
        if (!in_use(m)) continue;
        Missile state = flyover_get_state<Missile>(m);
        qz_move_instance(m, float(state.velocity[0]), float(state.velocity[1]), float(state.velocity[2]));
        const float* p = position_of(m);
        // Tested after the move but before the wrap, so the explosion lies where the missile ended
        // up.
        if (flyover_is_below_ground(flyover_landscape, p[0], p[1], p[2])) {
            flyover_hide(m);
            flyover_explode(p[0], p[1], p[2]);
        }
        flyover_wrap_near_camera(m);
        qz_rotate_instance(m, 0.0f, 0.0f, 10.0f);
        qz_update_instance(m);
        qz_draw_instance(m);
        if (--state.life <= 0) flyover_hide(m);
        if (--state.smoke_countdown <= 0) {
            flyover_spawn_smoke(p[0], p[1], p[2]);
            state.smoke_countdown = 3;
        }
        flyover_put_state(m, state);
    }
}

// An explosion light starts at 1.0 and loses 0.1 per call, so it burns for about ten calls.
// Disabling it makes it available to flyover_explode again.
void flyover_fade_missile_lights() {
    QzLightList* list = &flyover_explosion_lights;
    for (int32_t i = 0; i < FLYOVER_EXPLOSION_LIGHTS && i < list->capacity; i++) {
        if (!qz_get_light_enabled(list, i)) continue;
        const float intensity = qz_get_light_intensity(list, i) - 0.1f;
        if (intensity < 0.0f)
            qz_disable_light(list, i);
        else
            qz_set_light_intensity(list, i, intensity);
    }
}

void flyover_explode(float x, float y, float z) {
    flyover_make_crater(x, y, z);
    QzLightList* list = &flyover_explosion_lights;
    // Takes the first light that is off; when all of them burn, the explosion still gets its
    // crater and shrapnel.
    for (int32_t i = 0; i < FLYOVER_EXPLOSION_LIGHTS && i < list->capacity; i++) {
        if (qz_get_light_enabled(list, i)) continue;
        qz_enable_light(list, i);
        qz_set_light_colour(list, i, 1.0f, 0.7f, 0.0f);
        qz_set_light_intensity(list, i, 1.0f);
        qz_set_light_position(list, i, x, y, z);
        break;
    }
    for (int k = 0; k < 5; k++) flyover_spawn_shrapnel(x, y, z);
}

void flyover_make_crater(float x, float y, float z) {
    Landscape* l = flyover_landscape;
    if (!l || l->width <= 0 || l->height <= 0) return;
    const float inv_t = 1.0f / float(l->tile_size);
    // The cell the explosion is in: rounded down, so that negative
    // coordinates do not dent the neighbour toward zero.
    const int32_t column = landscape_wrap_column(l, qz_trunc_i32(std::floor(x * inv_t)));
    // With a tile size of 64, z = -10 gives about -0.16, which floor turns into -1 where
    // truncation alone would give 0.
    const int32_t row = landscape_wrap_row(l, qz_trunc_i32(std::floor(z * inv_t)));
    const int32_t cell = column + row * l->width;
    KbxBlock* heights = l->height_maps[0];
    // The cell index is computed from the landscape's size, so it fits only a map of exactly that
    // size.
    if (heights && heights->width == l->width && heights->height == l->height) {
        uint8_t& h = kbx_block_pixels(heights)[cell];
        // The byte must not wrap below 0: 6 becomes 1, while 5 and less stay as they are.
        if (h > 5) h -= 5;
    }
    KbxBlock* shades = l->shade_maps[0];
    if (shades && shades->width == l->width && shades->height == l->height) {
        uint8_t& s = kbx_block_pixels(shades)[cell];
        s = s > 8 ? uint8_t(s - 8) : 0;
    }
    landscape_force_rebuild(l);
}

// A y equal to the ground's height is not below it, and without a landscape nothing hits.
int32_t flyover_is_below_ground(const Landscape* landscape, float x, float y, float z) {
    if (!landscape) return 0;
    return landscape_height_at(landscape, x, z, landscape->height_maps[0], landscape->tile_maps[0]) > y ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Shrapnel and smoke
// ---------------------------------------------------------------------------

void flyover_create_shrapnel_pool() {
    create_pool(flyover_shrapnel, FLYOVER_SHRAPNEL, flyover_shrapnel_object, "Shrapnel", 0.5f);
    for (QzInstance* p : flyover_shrapnel)
        if (p) qz_set_instance_rotation(p, 0.0f, 0.0f, 0.0f);
}

void flyover_create_smoke_pool() {
    create_pool(flyover_smoke, FLYOVER_SMOKE, flyover_smoke_object, "Smoker", 1.0f);
}

void flyover_spawn_shrapnel(float x, float y, float z) {
    const int32_t i = flyover_first_free(flyover_shrapnel, FLYOVER_SHRAPNEL);
    if (i < 0) return;
    QzInstance* p = flyover_shrapnel[i];
    flyover_show(p);
    qz_set_instance_segment_rotation(p, 0, 0.0f, 0.0f, 0.0f);
    ShrapnelPiece state{};
    // Gives -10 to 9, so the piece starts up to 30 units aside, already in the direction it will
    // fly.
    state.velocity_x = std::rand() % 20 - 10;
    state.velocity_z = std::rand() % 20 - 10;
    qz_set_instance_position(p, x + float(3 * state.velocity_x), y + 50.0f, z + float(3 * state.velocity_z));
    for (int k = 0; k < 3; k++) state.spin[k] = std::rand() % 30 - 15;
    // The piece rises by 20, 19, 18 and so on, 210 in all after 20 moves, and is back at its
    // starting height after 41.
    state.vertical_speed = 20;
    flyover_put_state(p, state);
}

void flyover_update_shrapnel() {
    for (int32_t i = 0; i < FLYOVER_SHRAPNEL; i++) {
        QzInstance* p = flyover_shrapnel[i];
        if (!in_use(p)) continue;
        const float* pos = position_of(p);
        // Only the ground ends a piece, as it has no life counter. Its state needs no saving here,
        // because the next spawn writes a new one.
        if (flyover_is_below_ground(flyover_landscape, pos[0], pos[1], pos[2])) {
            flyover_hide(p);
            continue;
        }
        ShrapnelPiece state = flyover_get_state<ShrapnelPiece>(p);
        flyover_wrap_near_camera(p);
        qz_move_instance(p, float(state.velocity_x), float(state.vertical_speed), float(state.velocity_z));
        state.vertical_speed--;
        qz_rotate_instance(p, float(state.spin[0]), float(state.spin[1]), float(state.spin[2]));
        qz_update_instance(p);
        qz_draw_instance(p);
        flyover_put_state(p, state);
    }
}

void flyover_spawn_smoke(float x, float y, float z) {
    const int32_t i = flyover_first_free(flyover_smoke, FLYOVER_SMOKE);
    if (i < 0) return;
    QzInstance* s = flyover_smoke[i];
    flyover_show(s);
    qz_set_instance_position(s, x, y, z);
    // The updates shrink the instance in place, so a reused puff has to get its starting size
    // back.
    qz_set_instance_scale(s, 0.8f, 0.8f, 0.8f);
    qz_set_instance_segment_rotation(s, 0, 0.0f, 0.0f, 0.0f);
    flyover_put_state(s, SmokePuff{100});
}

void flyover_update_smoke() {
    for (int32_t i = FLYOVER_SMOKE - 1; i >= 0; i--) {
        QzInstance* s = flyover_smoke[i];
        if (!in_use(s)) continue;
        SmokePuff state = flyover_get_state<SmokePuff>(s);
        // A life of 100 runs out in the hundredth update, before drawing, so a puff is drawn 99
        // times.
        if (--state.life <= 0) {
            flyover_put_state(s, state);
            flyover_hide(s);
            continue;
        }
        flyover_wrap_near_camera(s);
        // The factors multiply up: from 0.8 the scale is down to about 0.39 after ten updates.
        qz_scale_instance(s, 0.93f, 0.93f, 0.93f);
        qz_move_instance(s, 0.0f, 1.0f, 0.0f);
        qz_rotate_instance_segment(s, 0, 0.0f, 0.0f, 50.0f);
        qz_update_instance(s);
        qz_draw_instance(s);
        flyover_put_state(s, state);
    }
}
