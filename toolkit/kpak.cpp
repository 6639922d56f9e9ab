// PAK files.
#include "toolkit/kpak.h"

#include <cstdio>
#include <cstring>

#include "pc/pc.h"
#include "toolkit/libr.h"

KbxBlock* kbx_read_pak(KbxReader* reader)
{
    int16_t w = kbx_read_i16le(reader);
    int16_t h = kbx_read_i16le(reader);
    if (kbx_reader_failed(reader) || w < 0 || h < 0)
        return nullptr;
    size_t total = size_t(w) * size_t(h);
    // A pair gives at most 255 pixels: a file too short to fill the block
    // is refused before allocating for it.
    if (kbx_reader_left(reader) / 2 * 255 < int64_t(total))
        return nullptr;
    KbxBlock* block = kbx_new_block(w, h);
    if (!block)
        return nullptr;
    uint8_t* px = kbx_block_pixels(block);
    size_t at = 0;
    for (;;) {
        int n = kbx_reader_getc(reader);
        int v = kbx_reader_getc(reader);
        if (v < 0)
            break;  // ended before (0, 1)
        if (n > 0) {
            size_t k = size_t(n) < total - at ? size_t(n) : total - at;
            std::memset(px + at, v, k);
            at += k;
        } else if (v == 1) {
            return block;
        } else if (v > 1) {
            uint8_t group[255];
            if (kbx_reader_read(reader, group, size_t(v)) != size_t(v))
                break;
            size_t k = size_t(v) < total - at ? size_t(v) : total - at;
            std::memcpy(px + at, group, k);
            at += k;
        }
    }
    kbx_free_block(block);
    return nullptr;
}

KbxBlock* kbx_load_pak(const char* name)
{
    KbxReader* reader = kbx_open_resource(name);
    if (!reader)
        return nullptr;
    KbxBlock* block = kbx_read_pak(reader);
    kbx_close_reader(reader);
    return block;
}

// Codes one row of length L; every test of a neighbour checks the row end
// first, so nothing past the row is read.
static void pak_row(const uint8_t* row, int length, FILE* out)
{
    int j = 0;
    int a = 1;  // pending run length
    while (j < length) {
        bool last = j == length - 1;
        if (!last && row[j] == row[j + 1]) {
            if (++a == 255) {
                std::putc(255, out);
                std::putc(row[j], out);
                j++;  // the run's last pixel
                a = 1;
            }
            j++;
        } else if (a > 1) {
            std::putc(a, out);
            std::putc(row[j], out);
            a = 1;
            j++;
        } else {
            // A literal group: the next pixel joins while it differs from
            // both neighbours (the row's last pixel only from its left one).
            int s = j;
            while (j + 1 < length && j + 1 - s < 255 && row[j + 1] != row[j] &&
                   (j + 2 == length || row[j + 1] != row[j + 2]))
                j++;
            int m = j - s + 1;
            if (m == 1) {
                std::putc(1, out);
                std::putc(row[s], out);
            } else {
                std::putc(0, out);
                std::putc(m, out);
                std::fwrite(row + s, 1, size_t(m), out);
            }
            j++;
        }
    }
}

int kbx_save_pak(const char* name, const KbxBlock* block)
{
    if (!block || block->width < 0 || block->height < 0)
        return 1;
    FILE* out = pc_fopen(name, "wb");
    if (!out)
        return 1;
    int w = block->width, h = block->height;
    kbx_write_le_word(out, uint16_t(w));
    kbx_write_le_word(out, uint16_t(h));
    const uint8_t* px = kbx_block_pixels(block);
    for (int y = 0; y < h; y++)
        pak_row(px + size_t(y) * size_t(w), w, out);
    std::putc(0, out);
    std::putc(1, out);
    return kbx_finish_file(out);
}
