// 8-bit PCX pictures.
#include "toolkit/kpcx.h"

#include <cstdlib>
#include <cstring>

#include "pc/pc.h"
#include "toolkit/libr.h"

// Packs and unpacks 8-bit run-length pictures one row at a time. Loading checks the header,
// decodes each row into a scratch buffer, copies the part that fits into a new block, then reads
// the 768 palette bytes that follow the last row. Saving writes the same parts in the same order.
void kbx_encode_pcx_row(const uint8_t* row, FILE* out, int length)
{
    int i = 0;
    while (i < length) {
        // Bounds first: the pair (L-1, L) may still match, nothing beyond.
        int n = 0;
        // n counts equal neighbouring pairs, so a run goes out one pixel short: 5 5 5 7 starts
        // with C2 05 and the third 5 is coded on the next pass. The count has six bits, hence the
        // limit of 63.
        while (i + n < length && n < 63 && row[i + n] == row[i + n + 1])
            n++;
        if (n > 0) {
            std::putc(0xC0 + n, out);
            std::putc(row[i], out);
            i += n;
        } else {
            // A literal of 0xC0 or more would be decoded as a count, so it is sent as a run of
            // one: C8 becomes C1 C8.
            if (row[i] >= 0xC0)
                std::putc(0xC1, out);
            std::putc(row[i], out);
            i++;
        }
    }
}

int kbx_decode_pcx_row(uint8_t* row, KbxReader* in, int length)
{
    int stored = 0;
    while (stored < length) {
        int c = kbx_reader_getc(in);
        if (c < 0)
            return -1;
        if (c >= 0xC0) {
            int v = kbx_reader_getc(in);
            if (v < 0)
                return -1;
            // A count of 0 stores nothing. From stored = length - 1, a run of 63 ends at length +
            // 62, which is why the row needs slack.
            int n = c & 0x3F;
            std::memset(row + stored, v, size_t(n));
            stored += n;
        } else {
            row[stored++] = uint8_t(c);
        }
    }
    return 0;
}

KbxBlock* kbx_read_pcx(KbxReader* reader, KbxPalette* palette)
{
    uint8_t h[KBX_PCX_HEADER];
    if (kbx_reader_read(reader, h, sizeof h) != sizeof h)
        return nullptr;
    if (h[0] != 10 || h[3] != 8)
        return nullptr;
    // The header holds inclusive corners, so 0..319 is a width of 320.
    int width = int(kbx_get_u16le(h + 8)) - int(kbx_get_u16le(h + 4)) + 1;
    int height = int(kbx_get_u16le(h + 10)) - int(kbx_get_u16le(h + 6)) + 1;
    int line = kbx_get_u16le(h + 66);
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767)
        return nullptr;
    // One input byte gives at most 32 pixels: refuse files too short to
    // hold the picture before allocating for it. Rows shorter than the
    // width count as whole rows, or a few bytes could ask for a huge block.
    int64_t row_bytes = line > width ? line : width;
    if (kbx_reader_left(reader) * 32 < int64_t(height) * row_bytes)
        return nullptr;
    KbxBlock* block = kbx_new_block(int16_t(width), int16_t(height));
    if (!block)
        return nullptr;
    uint8_t* row = static_cast<uint8_t*>(std::calloc(size_t(line) + KBX_PCX_ROW_SLACK, 1));
    if (!row) {
        kbx_free_block(block);
        return nullptr;
    }
    // Rows longer than the block are cut; the overshoot of a run is dropped.
    int copy = line < width ? line : width;
    uint8_t* dst = kbx_block_pixels(block);
    bool ok = true;
    for (int y = 0; y < height && ok; y++) {
        ok = kbx_decode_pcx_row(row, reader, line) == 0;
        std::memcpy(dst + size_t(y) * size_t(width), row, size_t(copy));
    }
    std::free(row);
    uint8_t colours[768];
    if (ok) {
        // The palette is read from where row decoding stopped, not searched for from the end of
        // the file.
        kbx_reader_getc(reader);  // the palette marker, not checked
        ok = kbx_reader_read(reader, colours, sizeof colours) == sizeof colours;
    }
    if (!ok) {
        kbx_free_block(block);
        return nullptr;
    }
    // Reached only on success, so a failed load leaves the caller's palette as it was.
    if (palette)
        for (int i = 0; i < 768; i++)
            palette->rgb[i] = uint8_t(colours[i] >> 2);
    return block;
}

KbxBlock* kbx_load_pcx(const char* name, KbxPalette* palette)
{
    KbxReader* reader = kbx_open_resource(name);
    if (!reader)
        return nullptr;
    KbxBlock* block = kbx_read_pcx(reader, palette);
    kbx_close_reader(reader);
    return block;
}

int kbx_save_pcx(const char* name, const KbxBlock* block, const KbxPalette* palette)
{
    if (!block || block->width <= 0 || block->height <= 0)
        return 1;
    FILE* out = pc_fopen(name, "wb");
    if (!out)
        return 1;
    int w = block->width, hgt = block->height;
    uint8_t h[KBX_PCX_HEADER] = {};
    h[0] = 10;
    h[1] = 5;
    h[2] = 1;
    h[3] = 8;
    // The first corner stays 0, 0 from the cleared header; the last one is inclusive.
    kbx_put_u16le(h + 8, uint16_t(w - 1));
    kbx_put_u16le(h + 10, uint16_t(hgt - 1));
    kbx_put_u16le(h + 12, 75);
    kbx_put_u16le(h + 14, 75);
    h[64] = 0x13;
    h[65] = 1;
    kbx_put_u16le(h + 66, uint16_t(w));
    std::fwrite(h, 1, sizeof h, out);
    const uint8_t* px = kbx_block_pixels(block);
    for (int y = 0; y < hgt; y++)
        kbx_encode_pcx_row(px + size_t(y) * size_t(w), out, w);
    std::putc(12, out);
    // Loading shifts back by 2, so 63 is stored as 252 and returns as 63.
    for (int i = 0; i < 768; i++)
        std::putc(palette ? uint8_t(palette->rgb[i] << 2) : 0, out);
    return kbx_finish_file(out);
}
