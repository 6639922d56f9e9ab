// The terrain flight demo: state, start-up and frame loop, materials, flight
// control, missiles, shrapnel, smoke, water and sky.
#pragma once

#include <cstdint>
#include <cstring>

#include "demo/landscape.h"
#include "engine/qz.h"

// Scan codes the demo reads.
constexpr int FLYOVER_KEY_ESC = 1;
constexpr int FLYOVER_KEY_SPACE = 57;
constexpr int FLYOVER_KEY_F1 = 59;

constexpr int32_t FLYOVER_MISSILES = 30;
constexpr int32_t FLYOVER_SHRAPNEL = 80;
constexpr int32_t FLYOVER_SMOKE = 400;
constexpr int32_t FLYOVER_EXPLOSION_LIGHTS = 20;
constexpr int32_t FLYOVER_LIGHT_LIST_SIZE = 60;

constexpr int32_t FLYOVER_TILE_SIZE = 256;
constexpr int32_t FLYOVER_HEIGHT_SCALE = 8;
constexpr int32_t FLYOVER_MATERIAL_BASE = 256;
constexpr int32_t FLYOVER_MATERIALS = 1536;
constexpr int32_t FLYOVER_TEXTURES = 1536;
constexpr int32_t FLYOVER_SHADE_TABLES = 32;
constexpr int32_t FLYOVER_TILE_SPRITES = 1024;
constexpr int32_t FLYOVER_WATER_TILE = 1;

// Pool elements: free while the instance is not updated; hidden and shown
// by assigning these flags.
constexpr uint32_t FLYOVER_HIDDEN = QZ_INSTANCE_NO_UPDATE | QZ_INSTANCE_NO_DRAW;

// Program words of the pools' instances.
struct Missile {
    int32_t velocity[3];
    int32_t life;
    int32_t smoke_countdown;
};
struct ShrapnelPiece {
    int32_t velocity_x;
    int32_t velocity_z;
    int32_t spin[3];
    int32_t vertical_speed;
};
struct SmokePuff {
    int32_t life;
};
static_assert(sizeof(Missile) <= sizeof(QzInstance::program_data));
static_assert(sizeof(ShrapnelPiece) <= sizeof(QzInstance::program_data));
static_assert(sizeof(SmokePuff) <= sizeof(QzInstance::program_data));

template <typename T>
inline T flyover_get_state(const QzInstance* instance) {
    T state;
    std::memcpy(&state, instance->program_data, sizeof state);
    return state;
}
template <typename T>
inline void flyover_put_state(QzInstance* instance, const T& state) {
    std::memcpy(instance->program_data, &state, sizeof state);
}

// Demo state, set by start-up.
extern int32_t flyover_device_request;  // asked for, then the device kind found
extern int32_t flyover_view_radius;     // r: 20 after 'y', 16 otherwise
extern int32_t flyover_show_argument;   // 1 after 'y', 0 otherwise
extern uint32_t flyover_sky_colour;
extern int32_t flyover_fog_table;
extern int32_t flyover_translucency_table;
extern Landscape* flyover_landscape;
extern QzObject* flyover_shrapnel_object;
extern QzObject* flyover_missile_object;
extern QzObject* flyover_sky_object;
extern QzObject* flyover_smoke_object;
extern QzObject* flyover_sprite_object;
extern QzInstance* flyover_sky;
extern QzInstance* flyover_sprite;
extern QzInstance* flyover_missiles[FLYOVER_MISSILES];
extern QzInstance* flyover_shrapnel[FLYOVER_SHRAPNEL];
extern QzInstance* flyover_smoke[FLYOVER_SMOKE];
extern QzCamera* flyover_camera;
extern QzLightList flyover_head_lights;
extern QzLightList flyover_sun_lights;
extern QzLightList flyover_explosion_lights;
extern int32_t flyover_sky_on;
extern volatile int32_t flyover_ticks;
extern int32_t flyover_frame_count;
extern int32_t flyover_fps;
extern int32_t flyover_reload;
// Texture indices of the tile textures and their three reductions (entry k).
extern int32_t flyover_tile_textures[4][256];

// Start-up, frame loop and shut-down.
int32_t flyover_main();
void flyover_open_display();
void flyover_count_tick();
// The head-light, sun, world and explosion-light lists as start-up makes them.
void flyover_start_lights();
// The camera's far distance and the fog range by the device found.
void flyover_apply_fog_range();
// Steps 2 to 13 of one frame (everything after the flight step).
void flyover_draw_frame();

// Materials and tile textures.
void flyover_build_materials();

// Flight control.
void flyover_step_flight();
void flyover_follow_ground();
void flyover_place_camera_on_ground();
void flyover_wrap_near_camera(QzInstance* instance);

// Missiles, explosions and craters.
void flyover_create_missile_pool();
void flyover_fire_missile();
void flyover_update_missiles();
void flyover_fade_missile_lights();
void flyover_explode(float x, float y, float z);
void flyover_make_crater(float x, float y, float z);
int32_t flyover_is_below_ground(const Landscape* landscape, float x, float y, float z);

// Shrapnel and smoke.
void flyover_create_shrapnel_pool();
void flyover_create_smoke_pool();
void flyover_spawn_shrapnel(float x, float y, float z);
void flyover_spawn_smoke(float x, float y, float z);
void flyover_update_shrapnel();
void flyover_update_smoke();

// Pools: free while hidden; spawning takes the lowest free index.
int32_t flyover_is_free(const QzInstance* instance);
void flyover_hide(QzInstance* instance);
void flyover_show(QzInstance* instance);
// Lowest free index of a pool, or -1.
int32_t flyover_first_free(QzInstance* const* pool, int32_t count);

// Water and sky.
extern float flyover_wave[256];
constexpr int32_t FLYOVER_COLUMN_PHASE = 0;
constexpr int32_t FLYOVER_ROW_PHASE = 128;
void flyover_build_wave_tables();
void flyover_apply_water(int16_t tile, int16_t* height, int16_t* shade, int32_t column, int32_t row);
void flyover_set_sky_shades(QzObject* object);

// A missing data file ends the program with a message naming it.
[[noreturn]] void flyover_missing_file(const char* name);
