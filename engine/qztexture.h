// The texture table, the texture operations the software devices bind into
// the device table, and the engine palette.
#pragma once

#include <cstdint>

#include "toolkit/ksetcol.h"
#include "toolkit/ktarget.h"

// One named image of the texture table. A null name marks a free entry.
struct QzTexture {
    char* name;              // heap copy, without the texture path
    uint8_t colour;          // dominant colour (qz_compute_texture_colour)
    KbxBlock* block;         // owned; may be null
    int32_t width, height;   // the block's size (the 3D board stores its own)
    float scale_u, scale_v;  // 1.0 on the software devices
};

extern QzTexture* qz_textures;
extern int32_t qz_texture_count;

// Settings: the path put in front of texture file names (plain
// concatenation), the 3D board's texture format (0..12), and the palette
// the software devices draw with.
extern char* qz_texture_path;
extern int32_t qz_texture_format;
extern KbxPalette qz_palette;

// Image kinds by file extension.
constexpr int32_t QZ_IMAGE_UNKNOWN = 0;
constexpr int32_t QZ_IMAGE_PCX = 1;
constexpr int32_t QZ_IMAGE_BLK = 3;
constexpr int32_t QZ_IMAGE_PAK = 4;
constexpr int32_t QZ_IMAGE_IFF = 5;
constexpr int32_t QZ_IMAGE_BMP = 6;
constexpr int32_t QZ_IMAGE_3DF = 7;

// Device procedures of the software devices (entries 19 to 22).
// Takes the first free entry: its index, the block then belonging to the
// table; -5 when the table is full, in which case the caller keeps the block.
int32_t qz_add_texture(const char* name, KbxBlock* block);
// Frees an existing table through the bound device first.
void qz_alloc_textures(int32_t count);
void qz_free_textures();
// Loads an image file as a texture: its index, -8 when the name is already
// loaded, -7 when the image cannot be read, -5 when the table is full.
int32_t qz_load_texture(const char* file_name);

// Engine operations.
int32_t qz_find_texture(const char* name);
int32_t qz_delete_texture(const char* name);
// The most frequent palette index of the entry's image (ties: the highest
// index), stored in the entry; 0 for an entry without an image.
uint8_t qz_compute_texture_colour(int32_t index);
int32_t qz_image_file_kind(const char* file_name);
// Null clears the path.
void qz_set_texture_path(const char* path);
void qz_set_texture_format(int32_t format);

// The part of qz_load_texture that every device shares: reads the image
// named by the texture path and file name as the kind says (logging it),
// remaps and copies its palette as the flags say. Null when no image was
// read; *kind receives the kind.
KbxBlock* qz_read_texture_image(const char* file_name, int32_t* kind);
