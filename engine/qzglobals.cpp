// Engine settings and frame state shared by several modules.
#include "engine/qzglobals.h"

// Gives the shared settings fixed starting values. Until something sets them, qz_scene_matrix is
// all zeros rather than an identity, and qz_sort_mode is none of the three named modes.
uint8_t qz_glide_coords = 0;
uint8_t qz_glide_light_scale = 0;
uint8_t qz_copy_palette_on_load = 0;
uint8_t qz_remap_on_load = 0;
int32_t qz_first_saved_texture = 0;
uint8_t qz_front_to_back = 0;
int32_t qz_sort_mode = 0;
QzMatrix qz_scene_matrix = {};

uint8_t qz_fog_on = 0;
float qz_fog_start = 0.0f;
float qz_fog_end = 0.0f;
float qz_fog_scale = 0.0f;
int32_t qz_fog_shade_level = 0;
int32_t qz_fog_shade_table = 0;

QzLightList qz_active_lights = {};
int32_t qz_ambient_level = 0;
int32_t qz_one_sided = 0;
