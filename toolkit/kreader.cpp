// The bounded reader and the byte-order writers.
#include "toolkit/kreader.h"

#include <cstdlib>
#include <cstring>

// Hands out bytes from a window of a file or from memory, and writes integers in a fixed byte
// order. The bytes at hand run from cur to end, and chunk_pos ties them to a window position; when
// they run out, the refill seeks the file and loads the next chunk. Block reads, field reads and
// seeks build on that state. The end and error flags stay set until the window is set anew, so a
// loader can read several fields and test once.
KbxReader* kbx_reader_from_file(FILE* file, int64_t base, int64_t size)
{
    if (!file)
        return nullptr;
    KbxReader* r = static_cast<KbxReader*>(std::malloc(sizeof(KbxReader)));
    if (!r) {
        // The file is taken over even on failure, so the caller must not close it again.
        std::fclose(file);
        return nullptr;
    }
    if (base < 0)
        base = 0;
    // If the length cannot be found, or base lies at or past the end of the file, the window stays
    // empty.
    if (size < 0) {
        size = 0;
        if (std::fseek(file, 0, SEEK_END) == 0) {
            long length = std::ftell(file);
            if (length > base)
                size = length - base;
        }
    }
    r->file = file;
    r->base = base;
    r->size = size;
    // Nothing is at hand yet, so the first read goes to the refill.
    r->cur = r->end = r->chunk = r->buffer;
    r->chunk_pos = 0;
    r->eof = false;
    r->error = false;
    return r;
}

KbxReader* kbx_reader_from_memory(const void* data, size_t size)
{
    KbxReader* r = static_cast<KbxReader*>(std::malloc(sizeof(KbxReader)));
    if (!r)
        return nullptr;
    r->file = nullptr;
    r->base = 0;
    r->size = int64_t(size);
    r->chunk = static_cast<const uint8_t*>(data);
    if (!r->chunk) {
        // Null data becomes an empty window; the reader's own address merely gives cur and end a
        // non-null place to point.
        r->chunk = reinterpret_cast<const uint8_t*>(r);
        r->size = 0;
    }
    r->cur = r->chunk;
    r->end = r->chunk + r->size;
    r->chunk_pos = 0;
    r->eof = false;
    r->error = false;
    return r;
}

void kbx_reader_set_window(KbxReader* reader, int64_t base, int64_t size)
{
    if (!reader->file)
        return;
    reader->base = base < 0 ? 0 : base;
    reader->size = size < 0 ? 0 : size;
    // Buffered bytes belong to the old window and must be dropped, or the next read would return
    // them.
    reader->cur = reader->end = reader->chunk = reader->buffer;
    reader->chunk_pos = 0;
    reader->eof = false;
    reader->error = false;
}

void kbx_close_reader(KbxReader* reader)
{
    if (!reader)
        return;
    if (reader->file)
        std::fclose(reader->file);
    std::free(reader);
}

int64_t kbx_reader_tell(const KbxReader* reader)
{
    // With chunk_pos 4096 and cur 10 bytes into the chunk, the position is 4106.
    return reader->chunk_pos + (reader->cur - reader->chunk);
}

int64_t kbx_reader_size(const KbxReader* reader) { return reader->size; }

int64_t kbx_reader_left(const KbxReader* reader) { return reader->size - kbx_reader_tell(reader); }

// Brings the next bytes of the window into the buffer; returns the next byte
// as getc does (and takes it), or -1 at the end.
int kbx_reader_refill(KbxReader* reader)
{
    // A memory reader has all its bytes at hand from the start, so running out means the end.
    if (!reader->file) {
        reader->eof = true;
        return -1;
    }
    // Taken before chunk and cur are reset below, since the position is computed from them.
    int64_t pos = kbx_reader_tell(reader);
    int64_t left = reader->size - pos;
    if (left <= 0) {
        reader->eof = true;
        return -1;
    }
    size_t want = left < KBX_READER_BUFFER ? size_t(left) : size_t(KBX_READER_BUFFER);
    size_t got = 0;
    // Seeking on each refill makes the stream's own position irrelevant, so the window can be
    // moved without touching the file.
    if (std::fseek(reader->file, long(reader->base + pos), SEEK_SET) == 0)
        got = std::fread(reader->buffer, 1, want, reader->file);
    reader->chunk = reader->cur = reader->buffer;
    reader->end = reader->buffer + got;
    reader->chunk_pos = pos;
    if (got == 0) {
        // The file is shorter than the window said.
        if (std::ferror(reader->file))
            reader->error = true;
        reader->eof = true;
        return -1;
    }
    return *reader->cur++;
}

size_t kbx_reader_read(KbxReader* reader, void* out, size_t n)
{
    uint8_t* dst = static_cast<uint8_t*>(out);
    size_t done = 0;
    while (done < n) {
        size_t at_hand = size_t(reader->end - reader->cur);
        if (at_hand == 0) {
            int c = kbx_reader_refill(reader);
            if (c < 0)
                break;
            // The refill has already taken this byte; the rest of its chunk is copied in bulk on
            // the next pass.
            dst[done++] = uint8_t(c);
            continue;
        }
        size_t take = n - done < at_hand ? n - done : at_hand;
        std::memcpy(dst + done, reader->cur, take);
        reader->cur += take;
        done += take;
    }
    return done;
}

bool kbx_reader_seek(KbxReader* reader, int64_t pos)
{
    // Standing exactly at size is allowed and sets no flag; only a later read does.
    bool inside = pos >= 0 && pos <= reader->size;
    if (!inside) {
        reader->eof = true;
        pos = reader->size;
    }
    if (!reader->file) {
        reader->cur = reader->chunk + pos;
        return inside;
    }
    int64_t at_hand = reader->end - reader->chunk;
    // A target within the buffered bytes, or right at their end, keeps the buffer and costs no
    // file access.
    if (pos >= reader->chunk_pos && pos <= reader->chunk_pos + at_hand) {
        reader->cur = reader->chunk + (pos - reader->chunk_pos);
    } else {
        reader->chunk = reader->cur = reader->end = reader->buffer;
        reader->chunk_pos = pos;
    }
    return inside;
}

bool kbx_reader_skip(KbxReader* reader, int64_t n)
{
    int64_t pos = kbx_reader_tell(reader);
    // Comparing with what is left avoids overflow in pos + n. The position size + 1 is outside on
    // purpose: the seek then sets the end flag and stops at the end.
    if (n > reader->size - pos)
        return kbx_reader_seek(reader, reader->size + 1);
    return kbx_reader_seek(reader, pos + n);
}

// Reads exactly n (<= 4) bytes into p; false when they are not all there.
static bool read_field(KbxReader* reader, uint8_t* p, size_t n)
{
    if (reader->end - reader->cur >= ptrdiff_t(n)) {
        std::memcpy(p, reader->cur, n);
        reader->cur += n;
        return true;
    }
    if (kbx_reader_read(reader, p, n) == n)
        return true;
    // A partly read field becomes zero rather than a mixture: a 32-bit read with 3 bytes left
    // yields 0 and uses up those 3 bytes.
    std::memset(p, 0, n);
    return false;
}

uint8_t kbx_read_u8(KbxReader* reader)
{
    int c = kbx_reader_getc(reader);
    // A real zero byte and the end look alike here; the reader's flags tell them apart.
    return c < 0 ? 0 : uint8_t(c);
}

uint16_t kbx_read_u16le(KbxReader* reader)
{
    uint8_t b[2];
    read_field(reader, b, 2);
    return kbx_get_u16le(b);
}

int16_t kbx_read_i16le(KbxReader* reader) { return int16_t(kbx_read_u16le(reader)); }

uint32_t kbx_read_u32le(KbxReader* reader)
{
    uint8_t b[4];
    read_field(reader, b, 4);
    return kbx_get_u32le(b);
}

int32_t kbx_read_i32le(KbxReader* reader) { return int32_t(kbx_read_u32le(reader)); }

uint16_t kbx_read_u16be(KbxReader* reader)
{
    uint8_t b[2];
    read_field(reader, b, 2);
    return kbx_get_u16be(b);
}

uint32_t kbx_read_u32be(KbxReader* reader)
{
    uint8_t b[4];
    read_field(reader, b, 4);
    return kbx_get_u32be(b);
}

void kbx_write_le_word(FILE* out, uint16_t v)
{
    uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    std::fwrite(b, 1, 2, out);
}

void kbx_write_le_dword(FILE* out, uint32_t v)
{
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, out);
}

void kbx_write_be_word(FILE* out, uint16_t v)
{
    uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
    std::fwrite(b, 1, 2, out);
}

void kbx_write_be_dword(FILE* out, uint32_t v)
{
    uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    std::fwrite(b, 1, 4, out);
}

int kbx_finish_file(FILE* out)
{
    // Flushing first brings out delayed write errors; ferror also remembers earlier ones. The
    // stream is closed in either case.
    bool failed = std::fflush(out) != 0 || std::ferror(out) != 0;
    if (std::fclose(out) != 0)
        failed = true;
    return failed ? 1 : 0;
}
