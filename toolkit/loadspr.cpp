// Sprite files.
#include "toolkit/loadspr.h"

#include <cstdio>
#include <cstring>

#include "pc/pc.h"
#include "toolkit/libr.h"

// Reads and writes numbered sets of sprites together with a 768-byte palette. A file holds a
// version word, the 13 signature bytes, the palette and the highest sprite number, then for each
// number a presence word, followed by width, height and pixels if the sprite is there. The range
// first to last is inclusive and indexes the caller's set, which holds the loaded blocks until
// kbx_free_sprites releases them.
const char kbx_sprite_signature[13] = {' ', 'S', 'p', 'r', 'i', 't', 'e', ' ', 'F', 'i', 'l', 'e', ' '};

// Returns 0, or -1 for a damaged file. Sprites read before the damage stay in the set for the
// caller to free. Old entries in the range are overwritten without being freed, so release them
// first.
int kbx_read_sprites(KbxReader* r, KbxPalette* palette, KbxSpriteSet* set, int first, int last)
{
    uint16_t version = kbx_read_u16le(r);
    uint8_t signature[13];
    uint8_t colours[768];
    if (kbx_reader_read(r, signature, 13) != 13 || std::memcmp(signature, kbx_sprite_signature, 13) != 0)
        return -1;
    bool whole = kbx_reader_read(r, colours, sizeof colours) == sizeof colours;
    int highest = kbx_read_u16le(r);
    if (!whole || kbx_reader_failed(r))
        return -1;
    // Copied only once the whole file header has been read, so a damaged header leaves the
    // caller's palette alone.
    if (palette)
        std::memcpy(palette->rgb, colours, sizeof colours);
    if (first < 0)
        first = 0;
    // Numbers that are absent or lie beyond the file's highest thus end up null.
    for (int n = first; n <= last; n++)
        set[n] = nullptr;
    // Files from version 4 on start with sprite 0, older ones with sprite 1.
    for (int n = version >= 4 ? 0 : 1; n <= highest; n++) {
        uint16_t presence = kbx_read_u16le(r);
        if (kbx_reader_failed(r))
            return -1;
        // Nothing follows the presence word of an absent sprite, so the next word belongs to the
        // next number.
        if (presence != 1)
            continue;
        uint16_t w = kbx_read_u16le(r);
        uint16_t h = kbx_read_u16le(r);
        // Sizes beyond a block's signed 16 bits are damage.
        if (kbx_reader_failed(r) || w > 32767 || h > 32767)
            return -1;
        int64_t pixels = int64_t(w) * h;
        // Checked before a block is allocated, so a false size costs no memory.
        if (kbx_reader_left(r) < pixels)
            return -1;
        KbxBlock* block = (n >= first && n <= last) ? kbx_new_block(int16_t(w), int16_t(h)) : nullptr;
        if (!block) {
            // Out of range, or no memory for it: skip the pixels.
            kbx_reader_skip(r, pixels);
            continue;
        }
        if (kbx_reader_read(r, kbx_block_pixels(block), size_t(pixels)) != size_t(pixels)) {
            kbx_free_block(block);
            return -1;
        }
        set[n] = block;
    }
    return 0;
}

int kbx_load_sprites(KbxPalette* palette, const char* name, KbxSpriteSet* set, int first, int last)
{
    KbxReader* reader = kbx_open_resource(name);
    if (!reader)
        return -1;
    int result = kbx_read_sprites(reader, palette, set, first, last);
    kbx_close_reader(reader);
    return result;
}

// The set must be readable from 0 to last, since the numbers below first are scanned too.
int kbx_save_sprites(const KbxPalette* palette, const char* name, KbxSpriteSet* set, int first, int last)
{
    FILE* out = pc_fopen(name, "wb");
    if (!out)
        return -1;
    if (first < 0)
        first = 0;
    // An empty set keeps 0 here and is saved as one absent entry.
    int highest = 0;
    for (int n = 0; n <= last; n++)
        if (set[n])
            highest = n;
    kbx_write_le_word(out, KBX_SPRITE_VERSION);
    std::fwrite(kbx_sprite_signature, 1, 13, out);
    if (palette)
        std::fwrite(palette->rgb, 1, sizeof palette->rgb, out);
    else
        for (int i = 0; i < 768; i++)
            std::putc(0, out);
    kbx_write_le_word(out, uint16_t(highest));
    // Exactly the entries 0..highest, so the file agrees with its count.
    for (int n = 0; n <= highest; n++) {
        // Sprites below first are written as absent, which keeps the later ones at their own
        // numbers.
        const KbxBlock* b = n >= first ? set[n] : nullptr;
        if (!b) {
            kbx_write_le_word(out, 0);
            continue;
        }
        // A negative dimension is stored as 0, so no pixels follow and the sizes still agree with
        // the data.
        int w = b->width > 0 ? b->width : 0, h = b->height > 0 ? b->height : 0;
        kbx_write_le_word(out, 1);
        kbx_write_le_word(out, uint16_t(w));
        kbx_write_le_word(out, uint16_t(h));
        std::fwrite(kbx_block_pixels(b), 1, size_t(w) * size_t(h), out);
    }
    return kbx_finish_file(out) ? -1 : 0;
}

// Freed entries become null, so freeing the same range twice does no harm.
void kbx_free_sprites(KbxSpriteSet* set, int first, int last)
{
    if (first < 0)
        first = 0;
    for (int n = first; n <= last; n++) {
        if (set[n]) {
            kbx_free_block(set[n]);
            set[n] = nullptr;
        }
    }
}
