// Windows BMP pictures.
#include "toolkit/kbmp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pc/pc.h"
#include "toolkit/libr.h"

// Turns uncompressed BMP pictures into 8-bit blocks and writes blocks back as 8-bit BMPs. Reading
// checks the header and the data size first, then fills the palette, then unpacks one file row at
// a time into a scratch row that is stored in the block. Palettes hold 0..63 per colour in red,
// green, blue order, while the file holds 0..255 in blue, green, red order, so both directions
// convert.
constexpr int BMP_HEADER = 54;
// 54 header bytes plus 256 colours of 4 bytes: 54 + 1024.
constexpr int BMP_SAVED_HEADER = 1078;

// The leftmost pixel is the top bit of its byte: pixel 9 is bit 6 of in[1].
void kbx_unpack_1bit_row(const uint8_t* in, uint8_t* out, int width)
{
    for (int i = 0; i < width; i++)
        out[i] = uint8_t((in[i >> 3] >> (7 - (i & 7))) & 1);
}

// Even pixels take the high half of a byte, odd ones the low half.
void kbx_unpack_4bit_row(const uint8_t* in, uint8_t* out, int width)
{
    for (int i = 0; i < width; i++)
        out[i] = uint8_t((i & 1) ? in[i >> 1] & 0x0F : in[i >> 1] >> 4);
}

// The input is blue, green, red. Because each term is truncated, white gives 76 + 150 + 28 = 254,
// not 255.
void kbx_grey_24bit_row(const uint8_t* in, uint8_t* out, int width)
{
    for (int i = 0; i < width; i++) {
        int b = in[3 * i], g = in[3 * i + 1], r = in[3 * i + 2];
        out[i] = uint8_t((30 * r) / 100 + (59 * g) / 100 + (11 * b) / 100);
    }
}

void kbx_store_bmp_row(KbxBlock* block, int y, const uint8_t* row)
{
    std::memcpy(kbx_block_pixels(block) + size_t(y) * size_t(block->width), row, size_t(block->width));
}

KbxBlock* kbx_read_bmp(KbxReader* r, KbxPalette* palette)
{
    // Offsets in the header count from here, so a picture may begin in the middle of the reader's
    // data.
    int64_t start = kbx_reader_tell(r);
    uint8_t h[BMP_HEADER];
    if (kbx_reader_read(r, h, sizeof h) != sizeof h)
        return nullptr;
    if (h[0] != 'B' || h[1] != 'M' || kbx_get_u32le(h + 30) != 0)
        return nullptr;
    uint32_t data = kbx_get_u32le(h + 10);
    uint32_t info = kbx_get_u32le(h + 14);
    int32_t width = int32_t(kbx_get_u32le(h + 18));
    // Held in 64 bits so that negating the lowest 32-bit value cannot overflow.
    int64_t height = int32_t(kbx_get_u32le(h + 22));
    int bits = kbx_get_u16le(h + 28);
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24)
        return nullptr;
    bool top_down = height < 0;
    if (top_down)
        height = -height;
    if (width <= 0 || width > 32767 || height <= 0 || height > 32767)
        return nullptr;
    int64_t row_size;
    switch (bits) {
    case 1: row_size = (width + 7) / 8; break;
    case 4: row_size = (width + 1) / 2; break;
    case 8: row_size = width; break;
    default: row_size = int64_t(width) * 3; break;
    }
    // File rows are padded to a multiple of 4 bytes: 10 pixels at 24 bits take 30 bytes, stored as
    // 32.
    row_size = (row_size + 3) & ~int64_t(3);
    // Checked before anything is allocated, so a header cannot claim more rows than the data
    // holds.
    if (kbx_reader_size(r) - start - int64_t(data) < row_size * height)
        return nullptr;

    if (bits == 4 || bits == 8) {
        // The colours follow the info header (40 bytes in the classic form,
        // longer in newer writers' files). The header's colour count says how
        // many the table holds (0: all 1 << bits); entries it lacks are 0.
        int64_t at = start + 14 + (info >= 40 && info <= 1024 ? int64_t(info) : 40);
        const int table = 1 << bits;
        const uint32_t used = kbx_get_u32le(h + 46);
        const int entries = used == 0 || used > uint32_t(table) ? table : int(used);
        uint8_t quad[4 * 256] = {};
        if (!kbx_reader_seek(r, at) || kbx_reader_read(r, quad, size_t(4 * entries)) != size_t(4 * entries))
            return nullptr;
        if (palette)
            for (int i = 0; i < table; i++) {
                palette->rgb[3 * i] = uint8_t(quad[4 * i + 2] / 4);
                palette->rgb[3 * i + 1] = uint8_t(quad[4 * i + 1] / 4);
                palette->rgb[3 * i + 2] = uint8_t(quad[4 * i] / 4);
            }
    } else if (bits == 24 && palette) {
        // Grey pixels index a grey ramp: 254 becomes level 63. A 1-bit picture reaches neither
        // branch and leaves the palette as the caller set it.
        for (int i = 0; i < 256; i++)
            palette->rgb[3 * i] = palette->rgb[3 * i + 1] = palette->rgb[3 * i + 2] = uint8_t(i / 4);
    }

    KbxBlock* block = kbx_new_block(int16_t(width), int16_t(height));
    uint8_t* row = static_cast<uint8_t*>(std::malloc(size_t(row_size)));
    uint8_t* pixels = static_cast<uint8_t*>(std::malloc(size_t(width)));
    // The seek is needed because the palette read moved the reader, and the pixels may not follow
    // the table directly.
    bool ok = block && row && pixels && kbx_reader_seek(r, start + int64_t(data));
    for (int y = 0; y < height && ok; y++) {
        if (kbx_reader_read(r, row, size_t(row_size)) != size_t(row_size)) {
            ok = false;
            break;
        }
        switch (bits) {
        case 1: kbx_unpack_1bit_row(row, pixels, width); break;
        case 4: kbx_unpack_4bit_row(row, pixels, width); break;
        case 8: std::memcpy(pixels, row, size_t(width)); break;
        default: kbx_grey_24bit_row(row, pixels, width); break;
        }
        // Rows are normally stored bottom first: with height 200 the first file row becomes block
        // row 199.
        kbx_store_bmp_row(block, top_down ? y : height - 1 - y, pixels);
    }
    std::free(row);
    std::free(pixels);
    if (!ok) {
        if (block)
            kbx_free_block(block);
        return nullptr;
    }
    return block;
}

KbxBlock* kbx_load_bmp(const char* name, KbxPalette* palette)
{
    // Done before the file is opened, so the preset stands even when loading fails early.
    if (palette) {
        std::memset(palette->rgb, 0, 3);
        std::memset(palette->rgb + 3, 63, 3);
    }
    KbxReader* reader = kbx_open_resource(name);
    if (!reader)
        return nullptr;
    KbxBlock* block = kbx_read_bmp(reader, palette);
    kbx_close_reader(reader);
    return block;
}

int kbx_save_bmp(const char* name, const KbxBlock* block, const KbxPalette* palette)
{
    if (!block || block->width < 0 || block->height < 0)
        return 1;
    FILE* out = pc_fopen(name, "wb");
    if (!out)
        return 1;
    int w = block->width, hgt = block->height;
    uint32_t padded = uint32_t((w + 3) & ~3);
    uint8_t h[BMP_SAVED_HEADER] = {};
    h[0] = 'B';
    h[1] = 'M';
    // The whole file with padded rows: 10 by 4 pixels give 1078 + 12 * 4 = 1126 bytes.
    kbx_put_u32le(h + 2, BMP_SAVED_HEADER + padded * uint32_t(hgt));
    kbx_put_u32le(h + 10, BMP_SAVED_HEADER);
    kbx_put_u32le(h + 14, 40);
    kbx_put_u32le(h + 18, uint32_t(w));
    kbx_put_u32le(h + 22, uint32_t(hgt));
    kbx_put_u16le(h + 26, 1);
    kbx_put_u16le(h + 28, 8);
    kbx_put_u32le(h + 34, uint32_t(w) * uint32_t(hgt));
    // Without a palette the table stays all zero. Level 63 is written as 252, which the reader's
    // division by 4 turns back into 63.
    for (int i = 0; i < 256 && palette; i++) {
        h[54 + 4 * i] = uint8_t(palette->rgb[3 * i + 2] << 2);
        h[54 + 4 * i + 1] = uint8_t(palette->rgb[3 * i + 1] << 2);
        h[54 + 4 * i + 2] = uint8_t(palette->rgb[3 * i] << 2);
    }
    std::fwrite(h, 1, sizeof h, out);
    const uint8_t* px = kbx_block_pixels(block);
    const uint8_t zeros[3] = {0, 0, 0};
    for (int y = hgt - 1; y >= 0; y--) {
        std::fwrite(px + size_t(y) * size_t(w), 1, size_t(w), out);
        // Between 0 and 3 bytes, so the zeros array is long enough.
        std::fwrite(zeros, 1, padded - uint32_t(w), out);
    }
    return kbx_finish_file(out);
}
