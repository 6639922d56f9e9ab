// Tile-map windows and KMP map files.
#include "toolkit/kbxscrol.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pc/pc.h"
#include "toolkit/kdraw.h"
#include "toolkit/libr.h"

// Keeps a fixed set of tile-map windows, each drawing part of a map of tile numbers into an
// off-screen block, and reads and writes the map files. A window should be opened before its map
// is loaded or shared, because the scroll limits are worked out at that moment from the window and
// tile sizes. Scrolling clamps the position and redraws the tiles; objects are then drawn over
// them at the same position. Slots may share a buffer or a tile array: buffers are freed here
// together with their windows, while tile arrays stay with the caller.
KbxTileMap kbx_tile_maps[KBX_MAP_SLOTS];
// One value for all slots; it matters only to windows whose mode is not 0.
int16_t kbx_skip_tile;

// Null for a number outside the table; the public calls rely on this to ignore a bad slot.
static KbxTileMap* map_slot(int slot)
{
    return slot >= 0 && slot < KBX_MAP_SLOTS ? &kbx_tile_maps[slot] : nullptr;
}

// Division rounding down (b > 0), so positions left of or above the map fall
// off it; no negation, so INT_MIN divides too.
static int floor_div(int a, int b)
{
    // C++ division rounds towards zero, so a negative remainder needs one less: -1 / 16 gives 0
    // and becomes -1, while -16 / 16 is exact and stays -1.
    int q = a / b;
    return a % b < 0 ? q - 1 : q;
}

// Each limit is one more than the largest scroll position: 100 tiles of 16 pixels in a window of
// 20 tiles give 1600 - 320 + 1 = 1281, so scrolling stops at 1280. A map smaller than its window
// gives a value of 0 or less, which the scroll call raises to 1.
static void set_limits(KbxTileMap* m)
{
    m->limit_x = int32_t(m->map_width) * m->tile_width - int32_t(m->window_width) * m->tile_width + 1;
    m->limit_y = int32_t(m->map_height) * m->tile_height - int32_t(m->window_height) * m->tile_height + 1;
}

// Frees the buffer the slot draws into, once, and clears every other window
// drawing into it (its owner or the windows borrowing it): windows sharing a
// buffer close together, so none is left pointing at freed memory.
static void free_shared_buffer(KbxTileMap* m)
{
    KbxBlock* buffer = m->buffer;
    if (!buffer)
        return;
    for (KbxTileMap& other : kbx_tile_maps)
        if (&other != m && other.buffer == buffer)
            std::memset(&other, 0, sizeof other);
    // Drawing must not stay aimed at pixels about to be freed.
    if (kbx_screen.pixels == kbx_block_pixels(buffer))
        kbx_set_target_screen();
    kbx_free_block(buffer);
    m->buffer = nullptr;
}

// With mode 1 the window borrows the source slot's buffer, otherwise it gets its own. The checks
// and the allocation come before the first change, so a failed call leaves the slot as it was. The
// table is kept by pointer and must outlive the window; the map, scroll position and limits are
// not touched.
void kbx_open_map_window(int slot, int mode, int source, int width, int height, KbxBlock** table)
{
    KbxTileMap* m = map_slot(slot);
    if (!m || !table || width <= 0 || height <= 0)
        return;
    // The table must have 256 entries. The first one present sets the tile size for the whole
    // window.
    const KbxBlock* first = nullptr;
    for (int t = 0; t < 256 && !first; t++)
        first = table[t];
    if (!first || first->width <= 0 || first->height <= 0)
        return;
    // Block sizes are 16-bit: 20 by 12 tiles of 16 pixels make 320 by 192, and anything past 32767
    // is refused.
    int32_t pw = int32_t(width) * first->width, ph = int32_t(height) * first->height;
    if (pw > 32767 || ph > 32767)
        return;
    KbxBlock* buffer = nullptr;
    if (mode == 1) {
        KbxTileMap* src = map_slot(source);
        if (!src || !src->buffer)
            return;
        buffer = src->buffer;
        // The slot's own buffer (its own slot as source, or a window that
        // borrows from it): nobody would own the buffer any more.
        if (buffer == m->buffer && m->mode != 1)
            return;
    } else {
        buffer = kbx_new_block(int16_t(pw), int16_t(ph));
        if (!buffer)
            return;
    }
    // A new buffer: an owner gives its old one up (with the windows borrowing
    // it), a borrower only lets go of its source's.
    if (buffer != m->buffer) {
        if (m->mode == 1)
            m->buffer = nullptr;
        else
            free_shared_buffer(m);
    }
    m->tile_blocks = table;
    m->mode = int16_t(mode);
    m->tile_width = first->width;
    m->tile_height = first->height;
    m->pixel_width_1 = int16_t(pw - 1);
    m->pixel_height_1 = int16_t(ph - 1);
    m->buffer = buffer;
    m->window_width = int16_t(width);
    m->window_height = int16_t(height);
}

// Reads magic, sizes, tiles, tile types and objects in file order. Magic, sizes and tiles are
// required; the types and objects may be cut short, and the caller's entries without data keep
// their old values. The result is also stored in the slot, but the caller must free it.
int16_t* kbx_read_map(KbxReader* r, int slot, int16_t* types, KbxMapObject* objects, int capacity,
                      KbxMapStatus* status, int* magic)
{
    KbxMapStatus local_status;
    int local_magic;
    if (!status)
        status = &local_status;
    if (!magic)
        magic = &local_magic;
    *status = KBX_MAP_READ_FAILED;
    KbxTileMap* m = map_slot(slot);
    if (!m)
        return nullptr;
    uint16_t value = kbx_read_u16le(r);
    if (value != KBX_MAP_MAGIC || kbx_reader_failed(r)) {
        *magic = value;
        *status = KBX_MAP_BAD_MAGIC;
        return nullptr;
    }
    int16_t w = kbx_read_i16le(r);
    int16_t h = kbx_read_i16le(r);
    if (kbx_reader_failed(r) || w < 0 || h < 0)
        return nullptr;
    // The slot keeps its old map (sizes and array together) until the new
    // array exists.
    size_t bytes = size_t(w) * size_t(h) * 2;
    // Tested before allocating, so the sizes cannot ask for more memory than the file could fill.
    if (kbx_reader_left(r) < int64_t(bytes))
        return nullptr;
    // A map of 0 tiles is valid: its array is just never indexed.
    int16_t* tiles = static_cast<int16_t*>(std::malloc(bytes ? bytes : 1));
    if (!tiles) {
        *status = KBX_MAP_NO_MEMORY;
        return nullptr;
    }
    for (size_t i = 0; i < bytes / 2; i++)
        tiles[i] = kbx_read_i16le(r);
    // The types are read even when the caller wants none, since the object count lies behind them.
    for (int i = 0; i < KBX_MAP_TILE_TYPES && kbx_reader_left(r) >= 2; i++) {
        int16_t t = kbx_read_i16le(r);
        if (types)
            types[i] = t;
    }
    int count = kbx_reader_left(r) >= 2 ? kbx_read_i16le(r) : 0;
    if (count > capacity)
        count = capacity;
    // An object takes 7 bytes: one of flags and three 16-bit words. A negative count reads none.
    for (int i = 0; i < count && objects && kbx_reader_left(r) >= 7; i++) {
        objects[i].flags = kbx_read_u8(r);
        objects[i].x = kbx_read_i16le(r);
        objects[i].y = kbx_read_i16le(r);
        objects[i].sprite = kbx_read_u16le(r);
    }
    m->map_width = w;
    m->map_height = h;
    set_limits(m);
    // The previous array is not freed here, because other slots or the caller may still hold it.
    m->tiles = tiles;
    *status = KBX_MAP_OK;
    return tiles;
}

int16_t* kbx_load_map(int slot, const char* name, int16_t* types, KbxMapObject* objects, int capacity)
{
    // Tested first because the reader reports a bad slot as a failed read, which would end in the
    // fatal message below.
    if (!map_slot(slot))
        return nullptr;
    KbxReader* reader = kbx_open_resource(name);
    if (!reader)
        return nullptr;
    KbxMapStatus status;
    int magic = 0;
    int16_t* tiles = kbx_read_map(reader, slot, types, objects, capacity, &status, &magic);
    kbx_close_reader(reader);
    // The error cases have no break and depend on the fatal call not returning. Lack of memory
    // takes the default branch and returns null.
    switch (status) {
    case KBX_MAP_BAD_MAGIC:
        if (magic >= 0x230C && magic <= 0x230E)
            kbx_fatal_in_text_mode("Invalid map header: %i\n"
                                   "This is an earlier KBX map file (not 5.0). Please use the Gridsmith to\n"
                                   "convert it to 5.0 format.\n",
                                   magic);
        kbx_fatal_in_text_mode("Invalid map header: %i\n", magic);
    case KBX_MAP_READ_FAILED:
        kbx_fatal_in_text_mode("Read Failed (MAP).\n");
    default:
        return tiles;
    }
}

// The sizes come from the slot but the tiles from the argument, which must hold width times height
// entries. Missing tiles or types are written as zeros so that the file layout stays whole.
int kbx_save_map(int slot, const char* name, const int16_t* tiles, const int16_t* types,
                 const KbxMapObject* objects, int n)
{
    KbxTileMap* m = map_slot(slot);
    if (!m)
        return 1;
    FILE* out = pc_fopen(name, "wb");
    if (!out)
        return 1;
    int w = m->map_width > 0 ? m->map_width : 0, h = m->map_height > 0 ? m->map_height : 0;
    if (n < 0 || !objects)
        n = 0;
    // The count is read back as a signed word: 40000 would return as -25536 and no object would be
    // loaded.
    if (n > 32767)
        n = 32767;
    kbx_write_le_word(out, KBX_MAP_MAGIC);
    kbx_write_le_word(out, uint16_t(w));
    kbx_write_le_word(out, uint16_t(h));
    for (size_t i = 0; i < size_t(w) * size_t(h); i++)
        kbx_write_le_word(out, tiles ? uint16_t(tiles[i]) : 0);
    for (int i = 0; i < KBX_MAP_TILE_TYPES; i++)
        kbx_write_le_word(out, types ? uint16_t(types[i]) : 0);
    kbx_write_le_word(out, uint16_t(n));
    for (int i = 0; i < n; i++) {
        std::putc(objects[i].flags, out);
        kbx_write_le_word(out, uint16_t(objects[i].x));
        kbx_write_le_word(out, uint16_t(objects[i].y));
        kbx_write_le_word(out, objects[i].sprite);
    }
    return kbx_finish_file(out);
}

// Both slots then use the same array, so a tile changed through one shows in the other, and it
// must be freed only once. The limits are worked out anew because the second window may have
// another size.
void kbx_share_map(int a, int b)
{
    KbxTileMap* ma = map_slot(a);
    KbxTileMap* mb = map_slot(b);
    if (!ma || !mb)
        return;
    mb->map_width = ma->map_width;
    mb->map_height = ma->map_height;
    mb->tiles = ma->tiles;
    set_limits(mb);
}

// Takes tiles, not pixels, and neither clamps nor draws. A following scroll by 0, 0 does both.
void kbx_set_window_position(int slot, int column, int row)
{
    KbxTileMap* m = map_slot(slot);
    if (!m)
        return;
    m->scroll_x = int32_t(column) * m->tile_width;
    m->scroll_y = int32_t(row) * m->tile_height;
}

void kbx_set_skip_tile(int16_t tile) { kbx_skip_tile = tile; }

// Draws into the window buffer with the whole buffer as clip window, then
// puts the previous target and clip window back.
struct WindowTarget {
    KbxScreen screen;
    KbxClipRect clip;
    // The old records are copied before the body changes them.
    explicit WindowTarget(KbxBlock* buffer) : screen(kbx_screen), clip(kbx_clip)
    {
        kbx_set_target(buffer);
        kbx_set_clip_window_clamped(0, 0, int16_t(buffer->width - 1), int16_t(buffer->height - 1));
    }
    ~WindowTarget()
    {
        // Switch back through the target call (it tracks the target block),
        // then restore the records exactly as they were.
        if (screen.kind == KBX_TARGET_BLOCK && screen.pixels)
            kbx_set_target(reinterpret_cast<KbxBlock*>(screen.pixels - 4));
        else
            kbx_set_target_screen();
        kbx_screen = screen;
        kbx_clip = clip;
    }
};

// Moves by pixels, clamps, then redraws the whole window. The position is updated even when there
// are no tiles to draw.
void kbx_scroll_map_window(int slot, int dx, int dy)
{
    KbxTileMap* m = map_slot(slot);
    if (!m || !m->buffer || m->tile_width <= 0 || m->tile_height <= 0)
        return;
    // A map no larger than the window does not scroll.
    int32_t limit_x = m->limit_x > 0 ? m->limit_x : 1;
    int32_t limit_y = m->limit_y > 0 ? m->limit_y : 1;
    // 64-bit sums keep a large step from overflowing before the clamp: at limit 1281, 1270 + 20
    // ends as 1280.
    int64_t sx = int64_t(m->scroll_x) + dx, sy = int64_t(m->scroll_y) + dy;
    if (sx < 0)
        sx = 0;
    if (sy < 0)
        sy = 0;
    if (sx > limit_x - 1)
        sx = limit_x - 1;
    if (sy > limit_y - 1)
        sy = limit_y - 1;
    m->scroll_x = int32_t(sx);
    m->scroll_y = int32_t(sy);
    if (!m->tiles || !m->tile_blocks)
        return;
    bool skip = m->mode != 0;
    int transparent = m->mode != 0 ? 1 : 0;
    WindowTarget target(m->buffer);
    int tw = m->tile_width, th = m->tile_height;
    // At scroll 35 with 16-pixel tiles drawing starts at column 2, shifted 3 pixels to the left.
    int c0 = m->scroll_x / tw, r0 = m->scroll_y / th;
    int ox = -(m->scroll_x % tw), oy = -(m->scroll_y % th);
    // The end is inclusive, one tile more than the window holds, to fill the edge uncovered by
    // that shift. The clip window cuts off the rest, and the map's last tile bounds the loop.
    int c_end = c0 + m->window_width, r_end = r0 + m->window_height;
    if (c_end > m->map_width - 1)
        c_end = m->map_width - 1;
    if (r_end > m->map_height - 1)
        r_end = m->map_height - 1;
    for (int r = r0; r <= r_end; r++) {
        for (int c = c0; c <= c_end; c++) {
            int t = m->tiles[size_t(r) * size_t(m->map_width) + size_t(c)];
            if (t < 0 || t > 255 || (skip && t == kbx_skip_tile))
                continue;
            const KbxBlock* block = m->tile_blocks[t];
            if (block)
                kbx_put_block_linear(int16_t(ox + (c - c0) * tw), int16_t(oy + (r - r0) * th), block, transparent);
        }
    }
}

// The tile index of a world position, or -1 off the map.
static int64_t tile_index(const KbxTileMap* m, int x, int y)
{
    if (!m->tiles || m->tile_width <= 0 || m->tile_height <= 0)
        return -1;
    int c = floor_div(x, m->tile_width), r = floor_div(y, m->tile_height);
    if (c < 0 || c >= m->map_width || r < 0 || r >= m->map_height)
        return -1;
    return int64_t(r) * m->map_width + c;
}

// Positions are world pixels. -1 means off the map or no map, though a stored tile of -1 reads the
// same.
int kbx_get_map_tile(int slot, int x, int y)
{
    KbxTileMap* m = map_slot(slot);
    int64_t i = m ? tile_index(m, x, y) : -1;
    return i < 0 ? -1 : m->tiles[i];
}

void kbx_set_map_tile(int slot, int x, int y, int16_t tile)
{
    KbxTileMap* m = map_slot(slot);
    int64_t i = m ? tile_index(m, x, y) : -1;
    if (i >= 0)
        m->tiles[i] = tile;
}

// Finds the tile, then the pixel inside it: x 35 with 16-pixel tiles is column 2, pixel 3. Returns
// 0 where there is no pixel, which colour 0 also gives.
uint8_t kbx_get_map_pixel(int slot, int x, int y)
{
    KbxTileMap* m = map_slot(slot);
    int64_t i = m ? tile_index(m, x, y) : -1;
    if (i < 0 || !m->tile_blocks)
        return 0;
    int t = m->tiles[i];
    if (t < 0 || t > 255 || !m->tile_blocks[t])
        return 0;
    const KbxBlock* b = m->tile_blocks[t];
    int px = x - floor_div(x, m->tile_width) * m->tile_width;
    int py = y - floor_div(y, m->tile_height) * m->tile_height;
    // A block may be smaller than the first one, which set the tile size.
    if (px >= b->width || py >= b->height)
        return 0;
    return kbx_block_pixels(b)[size_t(py) * size_t(b->width) + size_t(px)];
}

// Checks the sprite number but not i, which must lie inside the object array.
static const KbxBlock* object_sprite(const KbxMapObject* objects, int i, KbxSpriteSet* sprites, int count)
{
    if (!objects || !sprites)
        return nullptr;
    int n = objects[i].sprite;
    return n < count ? sprites[n] : nullptr;
}

// Draws first to last inclusive, later objects over earlier ones. Objects with flags 0 or without
// a sprite are passed over.
void kbx_draw_map_objects(int slot, int first, int last, KbxSpriteSet* sprites, const KbxMapObject* objects,
                          int sprite_count)
{
    KbxTileMap* m = map_slot(slot);
    if (!m || !m->buffer || !objects || !sprites || first < 0)
        return;
    WindowTarget target(m->buffer);
    int32_t sx = m->scroll_x, sy = m->scroll_y;
    for (int i = first; i <= last; i++) {
        const KbxBlock* s = object_sprite(objects, i, sprites, sprite_count);
        if (objects[i].flags == 0 || !s)
            continue;
        int32_t x = objects[i].x, y = objects[i].y;
        // Besides saving work, this keeps the offsets within 16 bits: x -30000 at scroll 5000
        // would give -35000 and wrap to 30536.
        if (x < sx + m->pixel_width_1 && y < sy + m->pixel_height_1 && x + s->width > sx && y + s->height > sy)
            kbx_put_block_linear(int16_t(x - sx), int16_t(y - sy), s, 1);
    }
}

// Objects are compared only when they share a flag bit. The bounds are inclusive, so boxes that
// merely touch count as overlapping.
int kbx_test_object_overlap(int a, const KbxMapObject* objects_a, KbxSpriteSet* sprites_a, int b,
                            const KbxMapObject* objects_b, KbxSpriteSet* sprites_b, int sprite_count_a,
                            int sprite_count_b)
{
    if (!objects_a || !objects_b || a < 0 || b < 0)
        return 0;
    if ((objects_a[a].flags & objects_b[b].flags) == 0)
        return 0;
    const KbxBlock* sa = object_sprite(objects_a, a, sprites_a, sprite_count_a);
    const KbxBlock* sb = object_sprite(objects_b, b, sprites_b, sprite_count_b);
    if (!sa || !sb)
        return 0;
    int xa = objects_a[a].x, ya = objects_a[a].y, xb = objects_b[b].x, yb = objects_b[b].y;
    return xa - sb->width <= xb && xb <= xa + sa->width && ya - sb->height <= yb && yb <= ya + sa->height;
}

int kbx_test_point_in_view(int slot, int x, int y, int margin)
{
    KbxTileMap* m = map_slot(slot);
    if (!m)
        return 0;
    int64_t sx = m->scroll_x, sy = m->scroll_y;
    // Both bounds are exclusive: at scroll 100 in a 320-pixel window a margin of 1 accepts x from
    // 100 to 419. The 64-bit start keeps a large margin from overflowing.
    return sx - margin < x && x < sx + m->pixel_width_1 + margin && sy - margin < y &&
           y < sy + m->pixel_height_1 + margin;
}

// A bad slot returns the coordinate unchanged.
int kbx_world_to_window_x(int slot, int x)
{
    KbxTileMap* m = map_slot(slot);
    return m ? x - m->scroll_x : x;
}

int kbx_world_to_window_y(int slot, int y)
{
    KbxTileMap* m = map_slot(slot);
    return m ? y - m->scroll_y : y;
}

// Also closes the windows sharing this buffer, even when this one is the borrower. The tile array
// is not freed, only forgotten, so the caller must still have its pointer.
void kbx_close_map_window(int slot)
{
    KbxTileMap* m = map_slot(slot);
    if (!m)
        return;
    free_shared_buffer(m);
    std::memset(m, 0, sizeof *m);
    kbx_set_target_screen();
}

// Slots holding the array are not cleared; they must be closed or given another map before further
// map calls.
void kbx_free_map_tiles(int16_t* tiles) { std::free(tiles); }
