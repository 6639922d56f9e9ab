// Engine settings and frame state that several modules read. All start at
// zero (programs that never call qz_init_engine, such as objalign, see
// zeros); qz_init_engine sets the start-up defaults noted here.
#pragma once

#include <cstdint>

#include "engine/qzlight.h"
#include "engine/qzmath.h"

// Set to 1 by the 3D board binding, cleared by the VGA and VESA bindings:
// faces keep float texture coordinates and shades.
extern uint8_t qz_glide_coords;
// Likewise: light intensities are stored divided by 1024.
extern uint8_t qz_glide_light_scale;

// Texture loading: copy a loaded image's palette into the engine palette
// (start-up: 1), and remap loaded images to the engine palette (0).
extern uint8_t qz_copy_palette_on_load;
extern uint8_t qz_remap_on_load;
// Texture entries below this index are never written by the object writer
// (start-up: 0).
extern int32_t qz_first_saved_texture;

// Draw the polygon list front to back through the span coverage (start-up: 0).
extern uint8_t qz_front_to_back;

// How face submission forms a depth key (start-up: farthest).
constexpr int32_t QZ_SORT_FARTHEST = 1;
constexpr int32_t QZ_SORT_NEAREST = 2;
constexpr int32_t QZ_SORT_AVERAGE = 3;
extern int32_t qz_sort_mode;

// Applied to every instance before the view matrix (start-up: identity).
extern QzMatrix qz_scene_matrix;

// Fog: switch, start and end (view z), 1 / (end - start), the 16.16 shade
// level fogged corners reach, and the shade-table index fogged polygons use.
extern uint8_t qz_fog_on;
extern float qz_fog_start;
extern float qz_fog_end;
extern float qz_fog_scale;
extern int32_t qz_fog_shade_level;
extern int32_t qz_fog_shade_table;

// The active light list: emptied each frame, filled from the program's
// lists and the segments' own lights, read by every lighting sum.
extern QzLightList qz_active_lights;
// Ambient light x 1024 (start-up: 0).
extern int32_t qz_ambient_level;
// Non-zero: a directional light behind a normal adds nothing. Set per face
// by the shading handlers.
extern int32_t qz_one_sided;
