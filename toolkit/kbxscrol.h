// Tile-map windows and KMP map files.
//
// A map is a grid of 16-bit tile numbers; each number 0..255 selects a block
// of the program's tile-block table. A window (one of 50 slots) shows a
// rectangle of the map, scrolled to any pixel position, by drawing the
// visible tiles into its buffer block, which the program then puts on the
// screen. Numbers outside 0..255 are never drawn.
//
// KMP file (little-endian): u16 magic 0x230F, i16 width, i16 height, width x
// height i16 tiles row by row, 256 i16 tile types, i16 object count, then
// the 7-byte objects. Magics 0x230C..0x230E are earlier versions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "toolkit/kreader.h"
#include "toolkit/loadspr.h"
#include "toolkit/ktarget.h"

constexpr int KBX_MAP_SLOTS = 50;
constexpr uint16_t KBX_MAP_MAGIC = 0x230F;
constexpr int KBX_MAP_TILE_TYPES = 256;

// One window slot. Scroll positions and limits are kept in 32 bits, so maps
// wider than 32767 pixels scroll too.
struct KbxTileMap {
    KbxBlock* buffer;         // the block the window draws into
    int16_t* tiles;           // map width x map height tile numbers
    KbxBlock** tile_blocks;   // indexed by tile number 0..255
    int16_t mode;             // 0 opaque, own buffer; 1 transparent into the
                              // source slot's buffer (borrowed); other values
                              // transparent, own buffer; all but 0 leave out
                              // the skip tile
    int32_t scroll_y, scroll_x;
    int16_t window_width, window_height;  // in tiles
    int32_t limit_y, limit_x;             // one more than the largest scroll
    int16_t tile_width, tile_height;
    int16_t pixel_width_1, pixel_height_1;  // window size in pixels, minus 1
    int16_t map_width, map_height;          // in tiles
};

extern KbxTileMap kbx_tile_maps[KBX_MAP_SLOTS];
extern int16_t kbx_skip_tile;

// An object of a map, 7 bytes packed as in the file. Read and write its
// fields by value: a pointer to a packed member may be misaligned.
#pragma pack(push, 1)
struct KbxMapObject {
    uint8_t flags;    // 0 hidden; the bits are classes for the overlap test
    int16_t x, y;     // world pixels
    uint16_t sprite;  // number in the program's sprite set
};
#pragma pack(pop)
static_assert(sizeof(KbxMapObject) == 7);
static_assert(offsetof(KbxMapObject, x) == 1 && offsetof(KbxMapObject, y) == 3 &&
              offsetof(KbxMapObject, sprite) == 5);

// Sets up a window: the tile size comes from the first non-null block in
// table[0..255]; mode 1 borrows the source slot's buffer, other modes get
// their own. The slot stays as it was when no tile block is found, the sizes
// do not fit a block, or (mode 1) the source has no buffer or its buffer is
// the slot's own (the slot itself, or a window borrowing from it).
void kbx_open_map_window(int slot, int mode, int source, int width, int height, KbxBlock** table);

// How reading a KMP stream ended.
enum KbxMapStatus {
    KBX_MAP_OK = 0,
    KBX_MAP_NO_MEMORY,    // the tile array could not be allocated
    KBX_MAP_BAD_MAGIC,    // not a 5.0 map; *magic holds the value read
    KBX_MAP_READ_FAILED,  // sizes negative, or the tiles cut short
};

// Reads a map into the slot (map width and height, tiles, scroll limits)
// and fills types (256) and at most capacity objects; the rest of the
// objects are left as they were. A negative object count counts as 0, and a
// file ending inside its objects ends them quietly. Returns the new tile
// array, or null with the status saying why.
int16_t* kbx_read_map(KbxReader* reader, int slot, int16_t* types, KbxMapObject* objects, int capacity,
                      KbxMapStatus* status, int* magic);
// The same from a file or library member; null when it cannot be opened or
// memory is short. A bad file is fatal (text mode 3, exit code 1).
int16_t* kbx_load_map(int slot, const char* name, int16_t* types, KbxMapObject* objects, int capacity);
// Writes the slot's map: the tiles, types and n objects (object count n).
// 0, or 1 when the file cannot be created or written.
int kbx_save_map(int slot, const char* name, const int16_t* tiles, const int16_t* types,
                 const KbxMapObject* objects, int n);

// Window b shows a's map, with b's own tile and window sizes for its limits.
void kbx_share_map(int a, int b);
// Scroll position = column x tile width, row x tile height (not clamped).
void kbx_set_window_position(int slot, int column, int row);
// Moves the window (clamped to the map) and redraws its buffer; the drawing
// target and clip window are kept.
void kbx_scroll_map_window(int slot, int dx, int dy);
void kbx_set_skip_tile(int16_t tile);
// The tile number under a world position, or -1 off the map.
int kbx_get_map_tile(int slot, int x, int y);
// Stores a tile number when the position lies on the map.
void kbx_set_map_tile(int slot, int x, int y, int16_t tile);
// The tile pixel under a world position; 0 off the map or without a block.
uint8_t kbx_get_map_pixel(int slot, int x, int y);
// Draws objects first..last (flags not 0, sprite number below sprite_count
// and present) transparently into the window buffer.
void kbx_draw_map_objects(int slot, int first, int last, KbxSpriteSet* sprites, const KbxMapObject* objects,
                          int sprite_count);
// 1 when the objects share a flag bit and their sprite rectangles meet
// (touching counts), else 0; a missing sprite never overlaps.
int kbx_test_object_overlap(int a, const KbxMapObject* objects_a, KbxSpriteSet* sprites_a, int b,
                            const KbxMapObject* objects_b, KbxSpriteSet* sprites_b, int sprite_count_a,
                            int sprite_count_b);
// 1 when scroll x - margin < x < scroll x + pixel width - 1 + margin, and
// likewise for y; else 0.
int kbx_test_point_in_view(int slot, int x, int y, int margin);
int kbx_world_to_window_x(int slot, int x);
int kbx_world_to_window_y(int slot, int y);
// Closes the window and every window sharing its buffer (the owner and the
// mode-1 windows borrowing it, whichever of them is closed) and frees the
// buffer once. The screen becomes the drawing target.
void kbx_close_map_window(int slot);
void kbx_free_map_tiles(int16_t* tiles);
