// One entry per loader: runs a byte string through the loader's reader form
// and touches every pixel of what comes back, so a block smaller than its
// stated size shows under AddressSanitizer. Shared by the fuzz targets and
// the test that replays the corpus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "toolkit/kbx.h"

namespace fuzz {

// A null block, as from a failed load, counts as 0. The sum goes into each entry's return value,
// which gives the reads a use.
inline unsigned touch(const KbxBlock* b)
{
    unsigned sum = 0;
    if (!b)
        return 0;
    const uint8_t* p = kbx_block_pixels(b);
    // Widened before multiplying, so the product is formed in size_t. An 8 x 4 block reads 33
    // bytes.
    size_t n = size_t(b->width) * size_t(b->height) + 1;  // and the spare byte
    for (size_t i = 0; i < n; i++)
        sum += p[i];
    return sum;
}

// Runs f with a reader over the bytes.
template <class F>
inline unsigned with_reader(const uint8_t* data, size_t size, F f)
{
    // Without a reader f is not run and the result is 0. The reader is closed only after f
    // returns, so f must free what it loaded and hand back nothing but the sum.
    KbxReader* r = kbx_reader_from_memory(data, size);
    if (!r)
        return 0;
    unsigned v = f(r);
    kbx_close_reader(r);
    return v;
}

inline unsigned run_pcx(const uint8_t* d, size_t n)
{
    return with_reader(d, n, [](KbxReader* r) {
        KbxPalette p;
        KbxBlock* b = kbx_read_pcx(r, &p);
        unsigned v = touch(b) + p.rgb[767];
        kbx_free_block(b);
        return v;
    });
}

inline unsigned run_blk(const uint8_t* d, size_t n)
{
    return with_reader(d, n, [](KbxReader* r) {
        KbxBlock* b = kbx_read_blk(r);
        unsigned v = touch(b);
        kbx_free_block(b);
        return v;
    });
}

inline unsigned run_pak(const uint8_t* d, size_t n)
{
    return with_reader(d, n, [](KbxReader* r) {
        KbxBlock* b = kbx_read_pak(r);
        unsigned v = touch(b);
        kbx_free_block(b);
        return v;
    });
}

inline unsigned run_iff(const uint8_t* d, size_t n)
{
    return with_reader(d, n, [](KbxReader* r) {
        // Zeroed so that the rgb[767] read below is defined even when the input supplies no
        // palette.
        KbxPalette p = {};
        KbxIffHeader h;
        KbxBlock* b = kbx_read_iff(r, &h, &p);
        unsigned v = touch(b) + p.rgb[767];
        kbx_free_block(b);
        return v;
    });
}

inline unsigned run_bmp(const uint8_t* d, size_t n)
{
    return with_reader(d, n, [](KbxReader* r) {
        KbxPalette p = {};
        KbxBlock* b = kbx_read_bmp(r, &p);
        unsigned v = touch(b) + p.rgb[767];
        kbx_free_block(b);
        return v;
    });
}

inline unsigned run_spr(const uint8_t* d, size_t n)
{
    return with_reader(d, n, [](KbxReader* r) {
        constexpr int slots = 40;
        // Starts as all null, so slots that the reader leaves alone add 0 in touch. The array
        // reaches past number 29, and the whole range 0..39 is read and then freed.
        KbxSpriteSet set[slots] = {};
        KbxPalette p;
        // Numbers 2..29 are loaded, the others skipped.
        kbx_read_sprites(r, &p, set, 2, 29);
        unsigned v = 0;
        for (KbxBlock* b : set)
            v += touch(b);
        kbx_free_sprites(set, 0, slots - 1);
        return v;
    });
}

// The map is read into slot 0 and drawn through a 3 x 2 window of 4 x 4
// tiles, scrolled around, with its objects drawn and tested.
inline unsigned run_kmp(const uint8_t* d, size_t n)
{
    return with_reader(d, n, [](KbxReader* r) {
        // Built on the first run and kept for later ones; tiles[1] being set marks them as built.
        // Only every third tile (1, 4, 7 .. 253) and every second sprite exist, so a map can also
        // name numbers that have no block.
        static KbxBlock* tiles[256];
        static KbxSpriteSet sprites[8];
        if (!tiles[1]) {
            for (int t = 1; t < 256; t += 3) {
                tiles[t] = kbx_new_block(4, 4);
                std::memset(kbx_block_pixels(tiles[t]), t, 16);
            }
            for (int s = 0; s < 8; s += 2) {
                // Widths 1, 3, 5 and 7 at height 3, so the fill below is 3 * (s + 1) bytes.
                sprites[s] = kbx_new_block(int16_t(s + 1), 3);
                std::memset(kbx_block_pixels(sprites[s]), s + 1, size_t(3 * (s + 1)));
            }
        }
        int16_t types[256];
        KbxMapObject objects[6];
        std::memset(objects, 0, sizeof objects);
        KbxMapStatus status;
        int magic;
        // Both windows are opened before the map is read and closed whether or not the read
        // succeeds.
        kbx_open_map_window(0, 0, 0, 3, 2, tiles);
        kbx_open_map_window(1, 1, 0, 3, 2, tiles);
        int16_t* map = kbx_read_map(r, 0, types, objects, 6, &status, &magic);
        unsigned v = 0;
        if (map) {
            // The map was read for window 0 only; this lets window 1 work on it as well.
            kbx_share_map(0, 1);
            // Tile 4 is one of the tiles built above, so skipping it is a different case from a
            // tile with no block.
            kbx_set_skip_tile(4);
            // Small, negative and far too large steps. Window 1 takes each pair swapped, so {1000,
            // -2} moves it by -2 and 1000.
            static const int moves[][2] = {{0, 0}, {5, 3}, {-7, 100}, {1000, -2}, {-3, -3}, {33, 17}};
            for (const auto& m : moves) {
                kbx_scroll_map_window(0, m[0], m[1]);
                kbx_scroll_map_window(1, m[1], m[0]);
                kbx_draw_map_objects(0, 0, 5, sprites, objects, 8);
                // The coordinates go outside the map on purpose: {1000, -2} asks for pixel (3000,
                // -10) in window 0 and tile (-2, -1000) in window 1.
                v += kbx_get_map_pixel(0, m[0] * 3, m[1] * 5) + unsigned(kbx_get_map_tile(1, m[1], -m[0]));
                v += unsigned(kbx_test_object_overlap(0, objects, sprites, 5, objects, sprites, 8, 8));
            }
            v += touch(kbx_tile_maps[0].buffer);
            kbx_free_map_tiles(map);
        }
        kbx_close_map_window(1);
        kbx_close_map_window(0);
        return v;
    });
}

// The directory of a library, then every member read whole through it.
inline unsigned run_lib(const uint8_t* d, size_t n)
{
    return with_reader(d, n, [](KbxReader* r) {
        unsigned v = 0;
        if (kbx_read_library_header(r)) {
            kbx_read_library_directory(r);
            v += unsigned(kbx_check_library_password("SECRET"));
            // Starts at the node after the head, so the head itself is not read as a member; a
            // missing directory ends the loop at once.
            for (KbxLibraryEntry* e = kbx_library.directory ? kbx_library.directory->next : nullptr; e; e = e->next) {
                v += unsigned(kbx_lookup_library_member(e->name));
                // Offsets come from the input, so a member whose offset cannot be reached is
                // passed over and the walk goes on.
                if (!kbx_reader_seek(r, e->offset))
                    continue;
                for (int32_t i = 0; i < e->size; i++)
                    v += unsigned(kbx_reader_getc(r));
            }
            // Freed only after the walk, which uses the nodes' names, offsets and sizes.
            // kbx_library outlives this run, so the pointer is cleared to keep a later run from
            // following a freed list.
            kbx_free_library_directory(kbx_library.directory);
            kbx_library.directory = nullptr;
        }
        return v;
    });
}

struct Entry {
    const char* kind;  // the corpus folder
    unsigned (*run)(const uint8_t*, size_t);
};

// Every loader has the same run signature, so a caller can drive any of them by index or find one
// by its folder name.
inline constexpr Entry entries[] = {
    {"pcx", run_pcx}, {"blk", run_blk}, {"pak", run_pak}, {"iff", run_iff},
    {"bmp", run_bmp}, {"spr", run_spr}, {"kmp", run_kmp}, {"lib", run_lib},
};

}  // namespace fuzz
