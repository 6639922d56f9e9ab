// Shade and translucency tables: the engine-wide array, the shade-table
// file, the four builders and the engine's colour matcher.
#pragma once

#include <cstdint>

#include "toolkit/kbx.h"

// A colour lookup table of rows x 256 bytes: row r, column c is the colour
// drawn for source colour c at shade level r (kind 0), or for texel c over
// background colour r (kind 1, 256 rows).
//
// Every table the engine registers or builds holds at least
// QZ_SHADE_TABLE_MIN_ROWS rows of data: rows beyond `rows` repeat the last
// row, so a rasterizer indexing a row by (level >> 16) & 255 never reads
// past the data, whatever the table's stored row count.
struct QzShadeTable {
    char* name;        // heap copy; null marks a free entry
    int32_t kind;      // QZ_SHADE_KIND_SHADING or QZ_SHADE_KIND_TRANSLUCENCY
    int32_t rows;      // rows as built or read
    int32_t base_row;  // 16.16 shade level that leaves colours unchanged
    uint8_t* data;     // row-major, owned (malloc'd)
};

constexpr int32_t QZ_SHADE_KIND_SHADING = 0;
constexpr int32_t QZ_SHADE_KIND_TRANSLUCENCY = 1;
constexpr int32_t QZ_SHADE_TABLE_MIN_ROWS = 256;

// The shade-table array and the path put in front of file names.
extern QzShadeTable* qz_shade_tables;
extern int32_t qz_shade_table_count;
extern char* qz_shade_table_path;

void qz_alloc_shade_tables(int32_t count);
void qz_free_shade_tables();
// Registers data (malloc'd, rows x 256 bytes; the array owns it from then
// on, padding it to the minimum row count). Index, or -10 when full (the
// caller keeps the data), or -1 when the padding cannot be allocated.
int32_t qz_add_shade_table(const char* name, int32_t kind, int32_t rows, uint8_t* data);
int32_t qz_find_shade_table(const char* name);
int32_t qz_delete_shade_table(const char* name);
// Loads a shade-table file (or library member). Index, -13 when a table of
// that name is already loaded, -12 when it cannot be read, -10 when full.
// With a library selected the table is found and registered under the
// upper-case name (qz_shade_table_key gives that key).
int32_t qz_load_shade_table(const char* name);
// The body of a shade-table file from a reader: rows x 256 bytes (malloc'd)
// with *kind and *rows, or null when the rows are not a positive count whose
// bytes the reader holds.
struct KbxReader;
uint8_t* qz_read_shade_table_data(KbxReader* reader, int32_t* kind, int32_t* rows);
int32_t qz_save_shade_table(const char* file_name, const QzShadeTable* table);
// Null clears the path.
void qz_set_shade_table_path(const char* path);

// The name a shade table of that file name is registered under: upper case
// while a library is selected, else the name itself. out holds out_size bytes.
void qz_shade_table_key(const char* name, char* out, int out_size);

// Builders: new unnamed tables that the caller owns (free them with
// qz_free_shade_table, or hand the data to qz_add_shade_table). Null only
// when memory is short.
QzShadeTable* qz_make_fade_table(int32_t rows, const KbxPalette* palette, uint8_t r1, uint8_t g1,
                                 uint8_t b1, uint8_t r2, uint8_t g2, uint8_t b2);
QzShadeTable* qz_make_brightness_table(int32_t rows, const KbxPalette* palette, float start, float end);
QzShadeTable* qz_make_highlight_table(int32_t rows, const KbxPalette* palette, float exponent,
                                      float strength);
QzShadeTable* qz_make_translucency_table(const KbxPalette* palette, float a, float b);
// Frees a table record made by a builder, its name and its data.
void qz_free_shade_table(QzShadeTable* table);

// The palette entry nearest to (red, green, blue) by Euclidean distance; the
// lowest index wins ties.
uint8_t qz_nearest_colour(uint8_t red, uint8_t green, uint8_t blue, const KbxPalette* palette);
