// Shade and translucency tables, their files and the colour matcher.
#include "engine/qzshade.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/qzmath.h"
#include "engine/qzobjutil.h"
#include "engine/qzresult.h"
#include "pc/pc.h"
#include "toolkit/kreader.h"
#include "toolkit/libr.h"

// Keeps a fixed-size array of named colour lookup tables, loads and saves them as files, and
// builds new ones from a palette. A slot is free when its name is null, so adding, finding,
// deleting and freeing all go by the name. Loading turns the name into a key, reads the body
// through a reader and hands the data to the add routine, which pads it and takes ownership. The
// builders work apart from the array: they return separate records whose rows are filled by
// matching computed colours against the palette. The array must be allocated before anything can
// be added, since a count of zero reports a full table.
QzShadeTable* qz_shade_tables = nullptr;
int32_t qz_shade_table_count = 0;
char* qz_shade_table_path = nullptr;


// Grows data of `rows` rows to the minimum row count, repeating the last
// row (or zeros when there is none). Null when memory is short; the old
// block then still belongs to the caller.
static uint8_t* pad_rows(uint8_t* data, int32_t rows)
{
    // Data that is already long enough keeps its address; otherwise the block may move, so callers
    // must go on with the returned pointer only.
    if (rows >= QZ_SHADE_TABLE_MIN_ROWS)
        return data;
    uint8_t* grown = static_cast<uint8_t*>(std::realloc(data, size_t(QZ_SHADE_TABLE_MIN_ROWS) * 256));
    if (!grown)
        return nullptr;
    // A negative row count is treated as none, which gives an all-zero table.
    int32_t have = rows > 0 ? rows : 0;
    // With 64 rows, rows 64 to 255 each become a copy of row 63.
    for (int32_t r = have; r < QZ_SHADE_TABLE_MIN_ROWS; r++) {
        if (have > 0)
            std::memcpy(grown + size_t(r) * 256, grown + size_t(have - 1) * 256, 256);
        else
            std::memset(grown + size_t(r) * 256, 0, 256);
    }
    return grown;
}

void qz_alloc_shade_tables(int32_t count)
{
    // The old tables go first, so indexes handed out earlier are no longer valid after this call,
    // even when count is zero.
    qz_free_shade_tables();
    if (count <= 0)
        return;
    // Zeroed memory gives each slot a null name, which is what marks it free.
    qz_shade_tables = static_cast<QzShadeTable*>(std::calloc(size_t(count), sizeof(QzShadeTable)));
    // The count is set only when the array exists, so the loops over it never follow a null array.
    if (qz_shade_tables)
        qz_shade_table_count = count;
}

void qz_free_shade_tables()
{
    for (int32_t i = 0; i < qz_shade_table_count; i++) {
        QzShadeTable* t = &qz_shade_tables[i];
        // Data is owned only by named slots; a free slot has nothing to release.
        if (t->name) {
            std::free(t->name);
            std::free(t->data);
            t->name = nullptr;
            t->data = nullptr;
        }
    }
    std::free(qz_shade_tables);
    qz_shade_tables = nullptr;
    // With the count back at zero and the pointer null, a second call does nothing.
    qz_shade_table_count = 0;
}

// Takes the lowest free slot, so indexes of other tables never move. Names are not compared here:
// with a duplicate, the search finds only the lower slot.
int32_t qz_add_shade_table(const char* name, int32_t kind, int32_t rows, uint8_t* data)
{
    for (int32_t i = 0; i < qz_shade_table_count; i++) {
        QzShadeTable* t = &qz_shade_tables[i];
        if (t->name)
            continue;
        // A null name is stored as an empty string, because a null in the slot would mark it free.
        char* copy = qz_copy_name(name ? name : "");
        if (!copy)
            return QZ_OUT_OF_MEMORY;
        // Padding is the last step that can fail. Once it succeeds the caller's pointer may be
        // stale, so no error may be returned after it; when it fails, the data is untouched and
        // still the caller's.
        uint8_t* padded = pad_rows(data, rows);
        if (!padded) {
            std::free(copy);
            return QZ_OUT_OF_MEMORY;
        }
        t->name = copy;
        t->kind = kind;
        // The count stays as given although the data may now hold 256 rows; saving relies on it to
        // leave the padding out.
        t->rows = rows;
        // A freed slot still holds its last table's base row.
        t->base_row = 0;
        t->data = padded;
        return i;
    }
    return QZ_SHADE_TABLE_FULL;
}

int32_t qz_find_shade_table(const char* name)
{
    if (!name)
        return QZ_SHADE_TABLE_NOT_FOUND;
    // The comparison is case-sensitive, so with a library selected the caller must pass the
    // upper-case key.
    for (int32_t i = 0; i < qz_shade_table_count; i++)
        if (qz_shade_tables[i].name && std::strcmp(qz_shade_tables[i].name, name) == 0)
            return i;
    return QZ_SHADE_TABLE_NOT_FOUND;
}

// Both outcomes are negative: the deleted code on success and the not-found code otherwise, so the
// sign alone does not tell them apart. The array is not compacted, and the slot can be used again
// by the next add.
int32_t qz_delete_shade_table(const char* name)
{
    int32_t i = qz_find_shade_table(name);
    if (i < 0)
        return i;
    QzShadeTable* t = &qz_shade_tables[i];
    std::free(t->name);
    std::free(t->data);
    t->name = nullptr;
    t->data = nullptr;
    return QZ_SHADE_TABLE_DELETED;
}

// In a library a table is registered under the upper-case name, so the
// already-loaded test and the reader's lookup use that same key.
static std::string table_key(const char* name)
{
    std::string key(name ? name : "");
    if (kbx_library.file_name)
        for (char& c : key)
            c = char(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

void qz_shade_table_key(const char* name, char* out, int out_size)
{
    if (out_size <= 0)
        return;
    std::string key = table_key(name);
    // A long key is cut to leave room for the terminator: with an out_size of 4, "fog.tab" gives
    // "fog", or "FOG" in a library. An out_size of 1 yields an empty string.
    size_t n = key.size() < size_t(out_size - 1) ? key.size() : size_t(out_size - 1);
    std::memcpy(out, key.data(), n);
    out[n] = 0;
}

int32_t qz_load_shade_table(const char* name)
{
    if (!name)
        return QZ_SHADE_TABLE_LOAD_ERROR;
    std::string key = table_key(name);
    bool library = kbx_library.file_name != nullptr;
    // Tested before opening, so a table that is already present costs no file access.
    if (qz_find_shade_table(key.c_str()) >= 0)
        return QZ_SHADE_TABLE_ALREADY_LOADED;

    // A library member is opened by its key alone. A plain file gets the path in front, but is
    // still registered without it, so changing the path does not make the same name load twice.
    std::string path = library ? key : std::string(qz_shade_table_path ? qz_shade_table_path : "") + name;
    KbxReader* r = kbx_open_resource(path.c_str(), false);
    if (!r)
        return QZ_SHADE_TABLE_LOAD_ERROR;
    int32_t kind, rows;
    uint8_t* data = qz_read_shade_table_data(r, &kind, &rows);
    // Closed before the result is looked at, so that success and failure both release the reader.
    kbx_close_reader(r);
    if (!data)
        return QZ_SHADE_TABLE_LOAD_ERROR;
    int32_t index = qz_add_shade_table(key.c_str(), kind, rows, data);
    // The add routine leaves the data with its caller on each of its failures, so it is released
    // here.
    if (index < 0)
        std::free(data);
    return index;
}

// The stream holds two little-endian 32-bit values, kind and rows, then the body; 32 rows make 8 +
// 8192 bytes. Both outputs are written even when null is returned, and the kind is passed on
// unchecked.
uint8_t* qz_read_shade_table_data(KbxReader* r, int32_t* kind, int32_t* rows)
{
    *kind = kbx_read_i32le(r);
    *rows = kbx_read_i32le(r);
    // The body must be there whole: rows is checked against the bytes left
    // before anything is allocated.
    if (kbx_reader_failed(r) || *rows < 1 || int64_t(*rows) * 256 > kbx_reader_left(r))
        return nullptr;
    size_t bytes = size_t(*rows) * 256;
    uint8_t* data = static_cast<uint8_t*>(std::malloc(bytes));
    if (!data)
        return nullptr;
    // A short read is dropped whole, so a partly filled table never reaches the caller.
    if (kbx_reader_read(r, data, bytes) != bytes || kbx_reader_error(r)) {
        std::free(data);
        return nullptr;
    }
    return data;
}

int32_t qz_save_shade_table(const char* file_name, const QzShadeTable* table)
{
    if (!file_name || !table)
        return 0;
    FILE* f = pc_fopen(file_name, "wb");
    if (!f)
        return 0;
    kbx_write_le_dword(f, uint32_t(table->kind));
    kbx_write_le_dword(f, uint32_t(table->rows));
    // Only the real rows are written; the padding is rebuilt when the file is loaded and added.
    if (table->rows > 0 && table->data)
        std::fwrite(table->data, 256, size_t(table->rows), f);
    std::fclose(f);
    return 1;
}

void qz_set_shade_table_path(const char* path)
{
    // The path is later joined to the file name as it stands, so it must bring its own trailing
    // separator.
    std::free(qz_shade_table_path);
    qz_shade_table_path = qz_copy_name(path);
}

// ---------------------------------------------------------------------------
// Colour matching and the builders.
// ---------------------------------------------------------------------------

uint8_t qz_nearest_colour(uint8_t red, uint8_t green, uint8_t blue, const KbxPalette* palette)
{
    // The distance is the square root of the squared sum; the root is
    // monotonic and the float root of distinct integers below 3 x 255^2
    // stays distinct, so comparing the integer sums picks the same entry.
    const uint8_t* p = palette->rgb;
    int best_index = 0;
    // Starts above the largest possible sum, 3 x 255 x 255 = 195075, so entry 0 is always accepted
    // first.
    int best = 0x7FFFFFFF;
    for (int i = 0; i < 256; i++, p += 3) {
        int dr = int(red) - p[0];
        int dg = int(green) - p[1];
        int db = int(blue) - p[2];
        int d = dr * dr + dg * dg + db * db;
        // The strict comparison keeps the first of several equal entries. A colour that occurs
        // twice in the palette therefore maps to its lower index.
        if (d < best) {
            best = d;
            best_index = i;
        }
    }
    return uint8_t(best_index);
}

// A row number as a 16.16 shade level (wrapping, never overflowing).
static int32_t row_level(int64_t row) { return int32_t(uint32_t(uint64_t(row) << 16)); }

// A computed component: truncated toward zero, then its low 8 bits.
static uint8_t component(float value) { return uint8_t(qz_trunc_i32(value) & 0xFF); }

// The zeroed record has no name and a base row of 0. The data gets at least 256 rows at once, so a
// builder's table never needs to be moved for padding.
static QzShadeTable* new_table(int32_t kind, int32_t rows)
{
    QzShadeTable* t = static_cast<QzShadeTable*>(std::calloc(1, sizeof(QzShadeTable)));
    if (!t)
        return nullptr;
    int32_t stored = rows > QZ_SHADE_TABLE_MIN_ROWS ? rows : QZ_SHADE_TABLE_MIN_ROWS;
    t->data = static_cast<uint8_t*>(std::calloc(size_t(stored), 256));
    if (!t->data) {
        std::free(t);
        return nullptr;
    }
    t->kind = kind;
    t->rows = rows;
    return t;
}

// Repeats the last built row into the padding rows.
static void finish_rows(QzShadeTable* t)
{
    // With no built row there is nothing to repeat, and the zeros from the allocation stay.
    if (t->rows > 0)
        for (int32_t r = t->rows; r < QZ_SHADE_TABLE_MIN_ROWS; r++)
            std::memcpy(t->data + size_t(r) * 256, t->data + size_t(t->rows - 1) * 256, 256);
}

// Row r of t: every palette entry c mapped to the entry nearest the colour
// whose component i is colour(c, i).
template <class Colour>
static void fill_row(QzShadeTable* t, int32_t r, const KbxPalette* palette, Colour colour)
{
    uint8_t* row = t->data + size_t(r) * 256;
    for (int c = 0; c < 256; c++) {
        uint8_t k[3];
        for (int i = 0; i < 3; i++)
            k[i] = colour(c, i);
        // Each entry costs a search through the whole palette, so a row takes 65536 comparisons.
        row[c] = qz_nearest_colour(k[0], k[1], k[2], palette);
    }
}

// For separate records only, since it frees the record itself and not just its contents. After the
// data has gone to qz_add_shade_table, the record's data pointer must be nulled before this call,
// or the block is freed twice.
void qz_free_shade_table(QzShadeTable* table)
{
    if (!table)
        return;
    std::free(table->name);
    std::free(table->data);
    std::free(table);
}

// Fades from the first colour in row 0, through the unchanged palette in the middle row, to the
// second colour in the last row.
QzShadeTable* qz_make_fade_table(int32_t rows, const KbxPalette* palette, uint8_t r1, uint8_t g1, uint8_t b1,
                                 uint8_t r2, uint8_t g2, uint8_t b2)
{
    QzShadeTable* t = new_table(QZ_SHADE_KIND_SHADING, rows);
    if (!t)
        return nullptr;
    // With 64 rows the middle is row 32 and the base row is 32.0 in 16.16. With one row h is 0,
    // but only the middle case runs, so nothing is divided by zero.
    int32_t h = rows / 2;
    t->base_row = row_level(h);
    const uint8_t* pal = palette->rgb;
    for (int32_t r = 0; r < rows; r++) {
        float tt;
        float target[3];
        if (r < h) {
            tt = float(r) / float(h);
            target[0] = r1, target[1] = g1, target[2] = b1;
        } else if (r == h) {
            tt = 1.0f;
            target[0] = target[1] = target[2] = 0.0f;
        } else {
            // Counts down from the end so that the last row reaches exactly 0. With 64 rows, row
            // 33 keeps 30/32 of the source colour and row 63 none of it.
            tt = float(rows - 1 - r) / float(h);
            target[0] = r2, target[1] = g2, target[2] = b2;
        }
        fill_row(t, r, palette, [&](int c, int i) {
            return component(tt * float(pal[3 * c + i]) + (1.0f - tt) * target[i]);
        });
    }
    finish_rows(t);
    return t;
}

QzShadeTable* qz_make_brightness_table(int32_t rows, const KbxPalette* palette, float start, float end)
{
    QzShadeTable* t = new_table(QZ_SHADE_KIND_SHADING, rows);
    if (!t)
        return nullptr;
    // A level beyond the last row, which stays when no row has a factor of exactly 1.
    t->base_row = row_level(int64_t(rows) + 1);
    const uint8_t* pal = palette->rgb;
    for (int32_t r = 0; r < rows; r++) {
        // One row has no span to spread over: it takes the start factor.
        float f = rows > 1 ? start + float(r) / float(rows - 1) * (end - start) : start;
        // With 5 rows from 0 to 2, row 2 has factor 1 and the base row becomes 2.0. If several
        // rows match, the last one wins.
        if (f == 1.0f)
            t->base_row = row_level(r);
        fill_row(t, r, palette, [&](int c, int i) { return component(f * float(pal[3 * c + i])); });
    }
    finish_rows(t);
    return t;
}

QzShadeTable* qz_make_highlight_table(int32_t rows, const KbxPalette* palette, float exponent, float strength)
{
    QzShadeTable* t = new_table(QZ_SHADE_KIND_SHADING, rows);
    if (!t)
        return nullptr;
    // No row is taken as the unchanged one, so the base row lies beyond the table.
    t->base_row = row_level(int64_t(rows) + 1);
    const uint8_t* pal = palette->rgb;
    for (int32_t r = 0; r < rows; r++) {
        float f = float(r) / float(rows);
        // The angle rises from 0 towards about a quarter turn. The added 0.001 keeps the power's
        // base above zero in row 0, so a negative exponent stays finite.
        float h = float(63.0 * double(strength) *
                        std::pow(std::sin(double(r) * 1.570758 / double(rows)) + 0.001, double(exponent)));
        // With 64 rows and exponent and strength 1, row 32 halves the colour and adds about 44.6:
        // component 20 becomes 54, while 40 would pass the cap and becomes 63.
        fill_row(t, r, palette,
                 [&](int c, int i) { return component(std::fmin(63.0f, float(pal[3 * c + i]) * f + h)); });
    }
    finish_rows(t);
    return t;
}

QzShadeTable* qz_make_translucency_table(const KbxPalette* palette, float a, float b)
{
    QzShadeTable* t = new_table(QZ_SHADE_KIND_TRANSLUCENCY, 256);
    if (!t)
        return nullptr;
    const uint8_t* pal = palette->rgb;
    for (int r = 0; r < 256; r++) {
        // The column is the texel and the row the background. With a and b at 0.5, components 40
        // and 20 mix to 30. The table has its full 256 rows already, so no padding step follows.
        fill_row(t, r, palette,
                 [&](int c, int i) { return component(a * float(pal[3 * c + i]) + b * float(pal[3 * r + i])); });
    }
    return t;
}
