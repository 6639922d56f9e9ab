// The flyover landscape: an endless, wrapping terrain built from a height
// image, a tile map and a shade image, drawn through one grid mesh per level
// that travels with the camera.
#pragma once

#include <cstdint>

#include "engine/qz.h"

constexpr uint32_t LANDSCAPE_ONE_LEVEL = 0x01;
constexpr uint32_t LANDSCAPE_SHADE_MAPS = 0x02;
constexpr uint32_t LANDSCAPE_TWO_LEVELS = 0x08;
constexpr uint32_t LANDSCAPE_THREE_LEVELS = 0x10;

constexpr int32_t LANDSCAPE_LEVELS = 3;
// Face windings: levels 1 and 3 use the first, level 2 the second.
constexpr int32_t LANDSCAPE_WINDING_1 = 1;
constexpr int32_t LANDSCAPE_WINDING_2 = 2;
// The texture coordinates of the software fill, 16.16: 1.5 texels less one
// unit in from the near edge, 1.5 texels in plus one unit from the far one.
constexpr int32_t LANDSCAPE_UV_LOW = 98303;
constexpr int32_t LANDSCAPE_UV_HIGH_INSET = 32767;
// Tile numbers 0..255 name ground; any other number counts as tile 0 (no
// ground) in the fill and in the height query alike.
constexpr int32_t LANDSCAPE_TILE_NUMBERS = 256;
inline int16_t landscape_tile_number(int16_t raw) { return raw >= 0 && raw < LANDSCAPE_TILE_NUMBERS ? raw : 0; }
// The camera's cell as "never filled".
constexpr int32_t LANDSCAPE_NOT_FILLED = -1;

struct Landscape {
    QzObject* objects[LANDSCAPE_LEVELS];      // grid mesh per level, null when absent
    QzInstance* instances[LANDSCAPE_LEVELS];  // "Level1".."Level3", never moved
    KbxBlock* height_maps[LANDSCAPE_LEVELS];  // 8-bit height image per level
    KbxBlock* shade_maps[LANDSCAPE_LEVELS];   // 8-bit shade image per level
    int16_t* tile_maps[LANDSCAPE_LEVELS];     // W x H tile numbers per level
    uint32_t flags;                           // LANDSCAPE_*
    int32_t radius;                           // grid radius n in cells
    int32_t width, height;                    // map size W x H in cells
    float shade_factor;                       // 1 / shade divisor (board fill)
    int32_t tile_size;                        // world units per cell
    int32_t height_scale;                     // world units per height step
    float world_width, world_height;          // W x T, H x T
    float grid_offset_x, grid_offset_z;       // minus the camera position rounded down to a cell
    int32_t camera_cell_x, camera_cell_z;
    int32_t last_cell_x, last_cell_z;         // the cell the meshes were filled for
    int32_t material_base;                    // material of tile number 0
};

// Null when the record or a level mesh cannot be made.
Landscape* landscape_create(int32_t radius, uint32_t flags, int32_t tile_size, int32_t height_scale,
                            int32_t material_base);
QzObject* landscape_build_grid_object(Landscape* landscape, int32_t radius, int32_t winding);
// Results of landscape_load_level: LANDSCAPE_LOADED, or the first map that
// could not be used (that map is left out; a bad height file ends the load).
constexpr int32_t LANDSCAPE_LOADED = 0;
constexpr int32_t LANDSCAPE_BAD_HEIGHTS = -1;  // missing, unreadable, or not the other levels' size
constexpr int32_t LANDSCAPE_BAD_MAP = -2;      // missing or damaged tile map
constexpr int32_t LANDSCAPE_MAP_SIZE = -3;     // tile map of another size than the heights
constexpr int32_t LANDSCAPE_BAD_SHADES = -4;   // shade image missing or unreadable
constexpr int32_t LANDSCAPE_SHADE_SIZE = -5;   // shade image of another size than the heights
// Loads a level's maps; any name may be null.
int32_t landscape_load_level(Landscape* landscape, int32_t level, const char* height_file, const char* map_file,
                             const char* shade_file, int32_t shade_divisor);

// Wrapped map reads; 0 from a missing map or an empty landscape. The tile
// read gives the tile number as the fill uses it (landscape_tile_number).
uint8_t landscape_read_height_cell(const Landscape* landscape, int32_t column, int32_t row,
                                   const KbxBlock* height_map);
int16_t landscape_read_tile_cell(const Landscape* landscape, int32_t column, int32_t row, const int16_t* tile_map);
// Column and row into 0..W-1 and 0..H-1.
int32_t landscape_wrap_column(const Landscape* landscape, int32_t column);
int32_t landscape_wrap_row(const Landscape* landscape, int32_t row);

void landscape_make_slope_shades(Landscape* landscape, int32_t start);
void landscape_make_shadow_shades(Landscape* landscape);

void landscape_update(Landscape* landscape);
void landscape_force_rebuild(Landscape* landscape);
void landscape_fill_level(Landscape* landscape, int32_t level, int32_t cell_x, int32_t cell_z);
void landscape_fill_level_3dfx(Landscape* landscape, int32_t level, int32_t cell_x, int32_t cell_z);
void landscape_fill_second_level(Landscape* landscape, int32_t cell_x, int32_t cell_z);
void landscape_fill_second_level_3dfx(Landscape* landscape, int32_t cell_x, int32_t cell_z);
float landscape_height_at(const Landscape* landscape, float x, float z, const KbxBlock* height_map,
                          const int16_t* tile_map);

void landscape_draw(Landscape* landscape);
void landscape_transform_point(const float* point, QzViewVertex* view, const QzMatrix* matrix);
void landscape_project_one_level(Landscape* landscape, QzInstance* instance, QzSegment* segment,
                                 const QzMatrix* placement, const QzMatrix* view_scene);
void landscape_project_two_levels(Landscape* landscape, QzInstance* instance, QzSegment* segment,
                                  QzSegment* second, const QzMatrix* placement, const QzMatrix* view_scene);
void landscape_project_three_levels(Landscape* landscape, QzInstance* instance, QzSegment* segment,
                                    QzSegment* second, QzSegment* third, const QzMatrix* placement,
                                    const QzMatrix* view_scene);

