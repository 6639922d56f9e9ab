// The bounded reader every loader reads through, and the byte-order writers
// of the savers.
//
// A reader is made fresh for each open: over a whole file, over one member
// of a resource library (a window of the library file), or over bytes in
// memory. No read goes past the end of its window, so a truncated member
// ends at its own end instead of running into its neighbour, and loaders
// nested inside each other (an object file loading its textures) each keep
// their own position. Reading past the end sets the end flag and yields
// zeros; a failed host read sets the error flag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr int KBX_READER_BUFFER = 4096;

struct KbxReader {
    FILE* file;                 // null for a reader over memory
    int64_t base;               // file offset of the window's first byte
    int64_t size;               // window length in bytes
    const uint8_t* cur;         // next byte to hand out
    const uint8_t* end;         // end of the bytes at hand
    const uint8_t* chunk;       // first byte at hand (the buffer or memory)
    int64_t chunk_pos;          // window position of `chunk`
    bool eof;                   // a read wanted bytes past the end
    bool error;                 // the host read failed
    uint8_t buffer[KBX_READER_BUFFER];
};

// A reader over `size` bytes of `file` from offset `base`; a negative size
// reads to the end of the file. The reader owns the file and closes it.
// Null (and the file closed) when memory is short.
KbxReader* kbx_reader_from_file(FILE* file, int64_t base, int64_t size);
// A reader over bytes in memory, which must outlive it.
KbxReader* kbx_reader_from_memory(const void* data, size_t size);
// Moves a file reader's window to `size` bytes from file offset `base`
// (a library member inside the library file) and stands at its start.
void kbx_reader_set_window(KbxReader* reader, int64_t base, int64_t size);
// Closes the reader and its file; null is accepted.
void kbx_close_reader(KbxReader* reader);

int kbx_reader_refill(KbxReader* reader);

// The next byte 0..255, or -1 at the end (end flag set).
inline int kbx_reader_getc(KbxReader* reader)
{
    if (reader->cur < reader->end)
        return *reader->cur++;
    return kbx_reader_refill(reader);
}

// Reads up to n bytes; returns the number read (fewer only at the end).
size_t kbx_reader_read(KbxReader* reader, void* out, size_t n);
// Moves on n bytes; false (and the end flag) when that passes the end.
bool kbx_reader_skip(KbxReader* reader, int64_t n);
// Moves to a position within the window; false (and the end flag) when it
// lies outside 0..size, in which case the reader stands at the end.
bool kbx_reader_seek(KbxReader* reader, int64_t pos);
int64_t kbx_reader_tell(const KbxReader* reader);
int64_t kbx_reader_size(const KbxReader* reader);
int64_t kbx_reader_left(const KbxReader* reader);
inline bool kbx_reader_eof(const KbxReader* reader) { return reader->eof; }
inline bool kbx_reader_error(const KbxReader* reader) { return reader->error; }
inline bool kbx_reader_failed(const KbxReader* reader) { return reader->eof || reader->error; }

// Fixed-size fields; zero (and the end flag) when the bytes are not there.
uint8_t kbx_read_u8(KbxReader* reader);
uint16_t kbx_read_u16le(KbxReader* reader);
int16_t kbx_read_i16le(KbxReader* reader);
uint32_t kbx_read_u32le(KbxReader* reader);
int32_t kbx_read_i32le(KbxReader* reader);
uint16_t kbx_read_u16be(KbxReader* reader);
uint32_t kbx_read_u32be(KbxReader* reader);

// Little-endian and big-endian fields of bytes at hand.
inline uint16_t kbx_get_u16le(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t kbx_get_u32le(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint16_t kbx_get_u16be(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t kbx_get_u32be(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline void kbx_put_u16le(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void kbx_put_u32le(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}

// Byte order swaps (IFF numbers are big-endian).
inline uint16_t kbx_swap_word(uint16_t v) { return uint16_t((v >> 8) | (v << 8)); }
inline uint32_t kbx_swap_dword(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// Writers for the savers; errors show in ferror() of the stream.
void kbx_write_le_word(FILE* out, uint16_t v);
void kbx_write_le_dword(FILE* out, uint32_t v);
void kbx_write_be_word(FILE* out, uint16_t v);
void kbx_write_be_dword(FILE* out, uint32_t v);
// Closes a saver's file: 0 when every write and the close succeeded, else 1.
int kbx_finish_file(FILE* out);
