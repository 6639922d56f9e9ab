// IFF ILBM and PBM pictures.
#include "toolkit/kiff.h"

#include <cstdlib>
#include <cstring>

#include "pc/pc.h"
#include "toolkit/libr.h"

// Reads and writes IFF pictures through blocks of one byte per pixel. On reading, the chunk loop
// gathers the picture header and the colours, then hands the first BODY to a reader of its own,
// where rows are unpacked, turned from bit planes into bytes if needed, and stored one by one. The
// header must therefore come before the body. Writing runs the other way: rows are copied out,
// packed and written, and the chunk lengths are patched in once they are known.
static bool is_id(const uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

int kbx_unpack_byterun1(KbxReader* in, uint8_t* out, int n)
{
    int made = 0;
    while (made < n) {
        int c = kbx_reader_getc(in);
        if (c < 0)
            break;
        // A count byte of 0..127 introduces that many plus one literal bytes, so 2 copies three.
        if (c < 128) {
            uint8_t group[128];
            int k = c + 1;
            // The whole group is read even when only part of it fits, which leaves the input at
            // the start of the next group.
            int got = int(kbx_reader_read(in, group, size_t(k)));
            int keep = got < n - made ? got : n - made;
            std::memcpy(out + made, group, size_t(keep));
            made += keep;
            if (got < k)
                break;
        } else if (c > 128) {
            int v = kbx_reader_getc(in);
            if (v < 0)
                break;
            // A count byte above 128 repeats the next byte 257 - c times: 254 gives three copies,
            // 129 the longest run of 128.
            int k = 257 - c;
            if (k > n - made)
                k = n - made;
            std::memset(out + made, v, size_t(k));
            made += k;
        }
        // 128: no operation
    }
    return made;
}

// Gathers unequal pixels in a literal buffer and flushes it whenever a run starts, the buffer
// fills or the row ends. The row 5 5 5 9 becomes 254 5 0 9.
int kbx_pack_byterun1(const uint8_t* row, int length, FILE* out)
{
    int written = 0;
    uint8_t literal[128];
    int k = 0;
    auto flush = [&]() {
        if (k > 0) {
            std::putc(k - 1, out);
            std::fwrite(literal, 1, size_t(k), out);
            written += k + 1;
            k = 0;
        }
    };
    int x = 0;
    while (x < length) {
        int n = 0;
        // n counts the repeats after the first pixel, so the run is n + 1 long; the cap of 127
        // keeps it to 128 pixels.
        while (n < 127 && n < length - 1 && x + n + 1 < length && row[x + n] == row[x + n + 1])
            n++;
        // With 127 literals waiting and no run, this pass only flushes; x stays put and the next
        // pass stores the pixel.
        if (n > 0 || k == 127) {
            flush();
            if (n > 0) {
                std::putc(256 - n, out);
                std::putc(row[x], out);
                written += 2;
                x += n + 1;
            }
        } else {
            literal[k++] = row[x++];
        }
    }
    flush();
    // The row 7 8 packs to 1 7 8, three bytes, and gets a 128. The unpacker stops once its row is
    // full, so it meets this byte at the start of the next row and skips it.
    if (written & 1) {
        std::putc(128, out);
        written++;
    }
    return written;
}

void kbx_planar_to_chunky(const uint8_t* planes, int plane_row_bytes, int plane_count, int width, uint8_t* out)
{
    for (int i = 0; i < width; i++) {
        int byte = i >> 3;
        // The highest bit is the leftmost pixel: pixel 10 is bit 5 of byte 1.
        int bit = 7 - (i & 7);
        uint8_t colour = 0;
        for (int p = 0; p < plane_count; p++)
            if ((planes[p * plane_row_bytes + byte] >> bit) & 1)
                colour |= uint8_t(1 << p);
        out[i] = colour;
    }
}

// Block rows lie width bytes apart without padding. Nothing is checked here, so y must be a row of
// the block.
void kbx_store_iff_row(KbxBlock* block, int y, const uint8_t* row)
{
    std::memcpy(kbx_block_pixels(block) + size_t(y) * size_t(block->width), row, size_t(block->width));
}

void kbx_copy_block_row(const KbxBlock* block, int y, uint8_t* row)
{
    std::memcpy(row, kbx_block_pixels(block) + size_t(y) * size_t(block->width), size_t(block->width));
}

static bool read_bmhd(KbxReader* r, KbxIffHeader* hd)
{
    uint8_t b[20];
    // A short read fails before any field of the header is touched.
    if (kbx_reader_read(r, b, sizeof b) != sizeof b)
        return false;
    hd->width = kbx_get_u16be(b);
    hd->height = kbx_get_u16be(b + 2);
    hd->x = int16_t(kbx_get_u16be(b + 4));
    hd->y = int16_t(kbx_get_u16be(b + 6));
    hd->planes = b[8];
    hd->masking = b[9];
    hd->compression = b[10];
    hd->pad = b[11];
    hd->transparent = kbx_get_u16be(b + 12);
    hd->x_aspect = b[14];
    hd->y_aspect = b[15];
    hd->page_width = int16_t(kbx_get_u16be(b + 16));
    hd->page_height = int16_t(kbx_get_u16be(b + 18));
    return true;
}

static KbxBlock* read_body(KbxReader* r, const KbxIffHeader* hd, bool ilbm)
{
    int w = hd->width, h = hd->height;
    // Block sizes are passed on as int16_t, so larger pictures are refused rather than wrapped to
    // negative sizes.
    if (w > 32767 || h > 32767)
        return nullptr;
    // ILBM plane rows are word-aligned (the IFF rule); a mask plane, when
    // present, follows the colour planes and is skipped. PBM rows are one
    // byte per pixel whatever the planes field says.
    int plane_row = ((w + 15) / 16) * 2;
    int row_bytes = w;
    if (ilbm) {
        if (hd->planes < 1 || hd->planes > 8)
            return nullptr;
        // The row covers all planes and the mask, so one unpack call fills them together; only the
        // colour planes are passed on to the conversion.
        row_bytes = plane_row * (hd->planes + (hd->masking == 1 ? 1 : 0));
    }
    // ByteRun1 makes at most 64 bytes per input byte: refuse a body that
    // cannot hold the picture before allocating for it.
    int64_t need = int64_t(row_bytes) * h;
    int64_t left = kbx_reader_left(r);
    // The best case is a two-byte group making 128. A packed 320 x 200 PBM needs 64000 bytes, so
    // fewer than 1000 bytes of input are refused.
    if ((hd->compression ? left * 64 : left) < need)
        return nullptr;
    KbxBlock* block = kbx_new_block(int16_t(w), int16_t(h));
    // The extra byte keeps the request above zero, so a null result means that memory is short.
    uint8_t* row = static_cast<uint8_t*>(std::calloc(size_t(row_bytes) + 1, 1));
    uint8_t* chunky = static_cast<uint8_t*>(std::calloc(size_t(w) + 1, 1));
    bool ok = block && row && chunky;
    for (int y = 0; y < h && ok; y++) {
        int got = hd->compression ? kbx_unpack_byterun1(r, row, row_bytes)
                                  : int(kbx_reader_read(r, row, size_t(row_bytes)));
        if (got < row_bytes) {
            ok = false;
            break;
        }
        if (ilbm) {
            kbx_planar_to_chunky(row, plane_row, hd->planes, w, chunky);
            kbx_store_iff_row(block, y, chunky);
        } else {
            kbx_store_iff_row(block, y, row);
        }
    }
    std::free(row);
    std::free(chunky);
    if (!ok) {
        if (block)
            kbx_free_block(block);
        return nullptr;
    }
    return block;
}

// The rows come from the BODY chunk alone: a body shorter than the picture
// ends early (null) instead of taking the next chunk's bytes as pixels.
static KbxBlock* read_body_chunk(KbxReader* r, uint32_t length, const KbxIffHeader* hd, bool ilbm)
{
    int64_t left = kbx_reader_left(r);
    // A length beyond the end of the input is cut to what is left, so a damaged length cannot ask
    // for a huge buffer.
    size_t n = size_t(int64_t(length) < left ? int64_t(length) : left);
    uint8_t* bytes = static_cast<uint8_t*>(std::malloc(n ? n : 1));
    if (!bytes)
        return nullptr;
    KbxBlock* block = nullptr;
    if (kbx_reader_read(r, bytes, n) == n) {
        if (KbxReader* body = kbx_reader_from_memory(bytes, n)) {
            block = read_body(body, hd, ilbm);
            kbx_close_reader(body);
        }
    }
    std::free(bytes);
    return block;
}

// Walks the chunks until the first BODY, which decides the result; a CMAP after it is not read.
// The palette may already have changed when null is returned, since a CMAP is applied as soon as
// it is met.
KbxBlock* kbx_read_iff(KbxReader* r, KbxIffHeader* header, KbxPalette* palette)
{
    uint8_t id[4];
    if (kbx_reader_read(r, id, 4) != 4 || !(is_id(id, "FORM") || is_id(id, "LIST") || is_id(id, "CAT ")))
        return nullptr;
    kbx_read_u32be(r);  // outer length: the chunks run to the end of the input
    if (kbx_reader_read(r, id, 4) != 4)
        return nullptr;
    bool ilbm = is_id(id, "ILBM");
    if (!ilbm && !is_id(id, "PBM "))
        return nullptr;
    KbxIffHeader local;
    if (!header)
        header = &local;
    bool have_bmhd = false;
    for (;;) {
        int64_t start = kbx_reader_tell(r);
        uint8_t ch[8];
        if (kbx_reader_read(r, ch, 8) != 8)
            break;
        uint32_t length = kbx_get_u32be(ch + 4);
        // Chunks are padded to even lengths, though the pad is not counted in the length: one at
        // offset 12 with length 5 is followed by one at 26. The sum is 64-bit so that a large
        // length cannot wrap.
        int64_t next = start + 8 + int64_t(length) + (length & 1);
        if (is_id(ch, "BMHD")) {
            if (length < 20 || !read_bmhd(r, header))
                return nullptr;
            have_bmhd = true;
        } else if (is_id(ch, "CMAP")) {
            uint8_t colours[768];
            size_t n = length < 768 ? length : 768;
            if (kbx_reader_read(r, colours, n) != n)
                return nullptr;
            // Only the entries the chunk holds change.
            if (palette)
                for (size_t i = 0; i < n; i++)
                    palette->rgb[i] = uint8_t(colours[i] >> 2);
        } else if (is_id(ch, "BODY")) {
            if (!have_bmhd)
                return nullptr;
            return read_body_chunk(r, length, header, ilbm);
        }
        // The seek goes to an absolute position, so it does not matter how much of a chunk was
        // read; the tail of a long BMHD or CMAP is skipped here too.
        if (!kbx_reader_seek(r, next))
            break;
    }
    return nullptr;
}

KbxBlock* kbx_load_iff(const char* name, KbxPalette* palette)
{
    KbxReader* reader = kbx_open_resource(name);
    if (!reader)
        return nullptr;
    KbxIffHeader header;
    KbxBlock* block = kbx_read_iff(reader, &header, palette);
    kbx_close_reader(reader);
    return block;
}

int kbx_write_iff_pbm(FILE* out, int width, int height, const KbxBlock* block, const KbxPalette* palette)
{
    // All patching is relative to this position, so the picture may start in the middle of a
    // stream.
    long base = std::ftell(out);
    if (base < 0)
        return 1;
    std::fwrite("FORM", 1, 4, out);
    kbx_write_be_dword(out, 0);
    std::fwrite("PBM ", 1, 4, out);
    uint8_t* row = static_cast<uint8_t*>(std::malloc(size_t(width) + 1));
    if (!row)
        return 1;
    std::fwrite("BMHD", 1, 4, out);
    kbx_write_be_dword(out, 20);
    kbx_write_be_word(out, uint16_t(width));
    kbx_write_be_word(out, uint16_t(height));
    kbx_write_be_word(out, 0);
    kbx_write_be_word(out, 0);
    // Eight planes, no mask, ByteRun1, then the pad byte; the two aspect bytes are zero.
    const uint8_t bmhd_bytes[12] = {8, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::fwrite(bmhd_bytes, 1, 4, out);           // planes, masking, compression, pad
    kbx_write_be_word(out, 0);                    // transparent colour
    std::fwrite(bmhd_bytes + 4, 1, 2, out);       // aspect
    kbx_write_be_word(out, uint16_t(width));      // page size
    kbx_write_be_word(out, uint16_t(height));
    std::fwrite("CMAP", 1, 4, out);
    kbx_write_be_dword(out, 768);
    // Components go back up to the 8-bit scale, 63 becoming 252, which the reader shifts down to
    // 63 again. Without a palette the map is all black, but still 768 bytes long.
    for (int i = 0; i < 768; i++)
        std::putc(palette ? uint8_t(palette->rgb[i] << 2) : 0, out);
    std::fwrite("BODY", 1, 4, out);
    long body_length_at = std::ftell(out);
    kbx_write_be_dword(out, 0);
    long body = 0;
    for (int y = 0; y < height; y++) {
        kbx_copy_block_row(block, y, row);
        body += kbx_pack_byterun1(row, width, out);
    }
    std::free(row);
    long end = std::ftell(out);
    if ((end - base - 8) & 1) {
        std::putc(0, out);
        end++;
    }
    std::fseek(out, body_length_at, SEEK_SET);
    kbx_write_be_dword(out, uint32_t(body));
    std::fseek(out, base + 4, SEEK_SET);
    // The outer length leaves out its own 8-byte head: a packed body of 1000 bytes gives 1816.
    kbx_write_be_dword(out, uint32_t(end - base - 8));
    // Leaves the stream after the picture instead of at the patched length.
    std::fseek(out, end, SEEK_SET);
    return std::ferror(out) ? 1 : 0;
}

int kbx_save_iff(const char* name, const KbxBlock* block, const KbxPalette* palette)
{
    if (!block || block->width < 0 || block->height < 0)
        return 1;
    FILE* out = pc_fopen(name, "wb");
    if (!out)
        return 1;
    int failed = kbx_write_iff_pbm(out, block->width, block->height, block, palette);
    // The file is finished even when writing failed, and a failure of either step is reported.
    return kbx_finish_file(out) | failed;
}
