// The QZO object file: chunk tags, the chunk traversal rule and the
// little-endian codecs of its records. Shared by the object reader, the
// object writer and chunklist.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/qzkey.h"
#include "engine/qzobject.h"

// Chunk tags.
enum : uint16_t {
    QZOCHUNK_VERSION = 0x0000,
    QZOCHUNK_OBJECTNAME = 0x0100,
    QZOCHUNK_OBJECTFLAGS = 0x0101,
    QZOCHUNK_SIGNATURE = 0x0303,
    QZOCHUNK_SEGMENTS = 0x1000,
    QZOCHUNK_SEGMENTNAME = 0x1010,
    QZOCHUNK_SEGMENTFLAGS = 0x1020,
    QZOCHUNK_VERTICES = 0x1030,
    QZOCHUNK_FACES = 0x1040,
    QZOCHUNK_SEGMENTPIVOT = 0x1F00,
    QZOCHUNK_SEGMENTMATRIX = 0x1F10,
    QZOCHUNK_ROTATIONKEYS = 0x1F20,
    QZOCHUNK_POSITIONKEYS = 0x1F30,
    QZOCHUNK_EXTRAKEYS = 0x1F40,
    QZOCHUNK_SEGMENTLINKS = 0x1F50,
    QZOCHUNK_SHADETABLELIST = 0x2000,
    QZOCHUNK_TEXTURELIST = 0x2010,
    QZOCHUNK_MATERIALLIST = 0x2100,
    QZOCHUNK_MATERIAL_NAME = 0x2101,
    QZOCHUNK_MATERIAL_METHOD = 0x2102,
    QZOCHUNK_MATERIAL_TEXNUM = 0x2103,
    QZOCHUNK_MATERIAL_BASECOLOR = 0x2104,
    QZOCHUNK_MATERIAL_SHADES = 0x2105,
    QZOCHUNK_MATERIAL_TABLE = 0x2106,
    QZOCHUNK_MATERIAL_ENVMAP = 0x2107,
    QZOCHUNK_MATERIAL_MIPMAP = 0x2108,
    QZOCHUNK_MATERIAL_COLOR = 0x2109,
    QZOCHUNK_MATERIAL_END = 0x2199,
};

// Sizes of the fixed parts of the format.
constexpr int QZO_CHUNK_HEADER_SIZE = 6;
constexpr int QZO_VERTEX_RECORD_SIZE = 18;
constexpr int QZO_FACE_RECORD_SIZE = 61;
constexpr int QZO_KEY_HEADER_SIZE = 26;
constexpr int QZO_ROTATION_KEY_SIZE = 122;
constexpr int QZO_POSITION_KEY_SIZE = 102;  // also the extra-key size
constexpr int QZO_STRING_LIMIT = 80;        // bytes a string read takes at most
constexpr int QZO_MATERIAL_FIXED_SIZE = 105;
constexpr int QZO_SEGMENT_FIXED_SIZE = 172;

// ---------------------------------------------------------------------------
// Little-endian byte codecs.
// ---------------------------------------------------------------------------
inline uint16_t qzo_get_u16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline int16_t qzo_get_i16(const uint8_t* p) { return int16_t(qzo_get_u16(p)); }
inline uint32_t qzo_get_u32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline int32_t qzo_get_i32(const uint8_t* p) { return int32_t(qzo_get_u32(p)); }
inline float qzo_get_f32(const uint8_t* p)
{
    uint32_t bits = qzo_get_u32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
inline void qzo_put_u16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void qzo_put_i16(uint8_t* p, int16_t v) { qzo_put_u16(p, uint16_t(v)); }
inline void qzo_put_u32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline void qzo_put_i32(uint8_t* p, int32_t v) { qzo_put_u32(p, uint32_t(v)); }
inline void qzo_put_f32(uint8_t* p, float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    qzo_put_u32(p, bits);
}

// ---------------------------------------------------------------------------
// Chunks.
// ---------------------------------------------------------------------------

// A chunk header as the reader keeps it. end = start + length, valid only
// for a chunk that the traversal handles (it then lies inside its parent).
struct QzChunkHeader {
    int32_t start;
    int32_t end;
    int32_t length;
    uint16_t tag;
};

// Walks the sub-chunks of one parent. Positions are 64-bit so that no
// length from a file can overflow them.
struct QzChunkCursor {
    int64_t pos;  // where the next header starts
    int64_t end;  // the parent's end, already clamped to the enclosing end
};

// What the traversal does with a header read at the cursor.
enum QzChunkStep {
    QZO_CHUNK_END = 0,      // no header here: the parent's list is over
    QZO_CHUNK_HANDLE = 1,   // a chunk wholly inside its parent
    QZO_CHUNK_OVERRUN = 2,  // a header whose chunk overruns the parent (or is
                            // shorter than a header): skipped, and the list ends
};

// The traversal rule, without a stream: given the header at c->pos, decide
// and advance the cursor (to the chunk's end, or to the parent's end when
// the list stops). A length below the header size can never advance, so it
// ends the list instead of looping.
QzChunkStep qz_chunk_step(QzChunkCursor* c, uint16_t tag, int32_t length, QzChunkHeader* out);

// The cursor over the payload of a handled chunk, starting skip bytes after
// its header (the chunk's fixed data), bounded by its end.
QzChunkCursor qz_chunk_children(const QzChunkHeader* h, int32_t skip);

// ---------------------------------------------------------------------------
// Records. The byte forms below are the only way records cross a file; the
// in-memory records of the engine are filled from these.
// ---------------------------------------------------------------------------

// Vertex record: x, y, z and the normal, the first two fields of QzVertex.
void qzo_decode_vertex(const uint8_t* p, QzVertex* v);
void qzo_encode_vertex(uint8_t* p, const QzVertex* v);

// Face record. The corners travel as vertex indices beside the face (the
// face's corner links are left alone); u, v and shade are copied as raw
// 32-bit words, floats in a file.
void qzo_decode_face(const uint8_t* p, QzFace* f, int32_t corner[3]);
void qzo_encode_face(uint8_t* p, const QzFace* f, const int32_t corner[3]);

// Key records: the 26-byte key header, the value, and the bytes the engine
// does not interpret, carried unchanged.
// A position (or extra) key is the first 102 bytes of the record; decoding
// one zeroes the rest.
void qzo_decode_rotation_key(const uint8_t* p, QzKeyframe* k);
void qzo_encode_rotation_key(uint8_t* p, const QzKeyframe* k);
void qzo_decode_position_key(const uint8_t* p, QzKeyframe* k);
void qzo_encode_position_key(uint8_t* p, const QzKeyframe* k);


static_assert(sizeof(QzKeyframe) == QZO_ROTATION_KEY_SIZE);
static_assert(offsetof(QzKeyframe, value) == QZO_KEY_HEADER_SIZE);

// ---------------------------------------------------------------------------
// The object reader.
// ---------------------------------------------------------------------------
struct KbxReader;

// Load flags: parts of a file the reader skips.
constexpr uint32_t QZ_LOAD_NO_MATERIALS = 1;
constexpr uint32_t QZ_LOAD_NO_SHADE_TABLES = 2;
constexpr uint32_t QZ_LOAD_NO_TEXTURES = 4;

// Capacities of the reader's number maps; list entries beyond them are
// neither loaded nor mapped.
constexpr int QZ_LOAD_MAX_TEXTURES = 256;
constexpr int QZ_LOAD_MAX_MATERIALS = 512;
constexpr int QZ_LOAD_MAX_SHADE_TABLES = 32;

// Reads a QZO file (or library member) into a new object, registering the
// textures, shade tables and materials it names. Null when the file cannot
// be opened, is not a QZO file, or is malformed; a failed load frees the
// object it was building (entries it registered in the tables stay).
QzObject* qz_load_object(const char* name, uint32_t flags);
// The same from a reader's current position (the reader stays open).
QzObject* qz_read_object(KbxReader* reader, uint32_t flags);

// Reads a string at the reader's position: bytes up to and including the
// first NUL, at most QZO_STRING_LIMIT, never past `end` (a position in the
// reader; negative: the reader's end). Returns the reader's string buffer,
// always terminated, valid until the next call.
char* qz_read_string(KbxReader* reader, int64_t end = -1);

// The header at the cursor through a reader: the traversal rule of
// qz_chunk_step on the 6 bytes read there. A header that cannot be read
// whole ends the list.
QzChunkStep qz_read_chunk_header(KbxReader* reader, QzChunkCursor* cursor, QzChunkHeader* header);
