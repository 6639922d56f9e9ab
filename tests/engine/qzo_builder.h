// Test-side QZO builder: chunks with their lengths filled in, and a whole
// object file from a plain description. Not the shipped writer: it emits
// exactly what a test asks for, malformed files included.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/qzo.h"

// Appends values to a growing byte vector, wraps them in tagged chunks that carry their length,
// and uses this to turn a fixture description into a file image. Chunks nest through a stack of
// start offsets: open() writes a zero length and the matching close() patches it, so the innermost
// chunk must be closed first. qzo_build() walks a QzoFixture in file order and passes its one
// builder to the material, segment and key functions. The helpers at the end make vertices, faces
// and keys to fill a fixture with.
struct QzoBuilder {
    std::vector<uint8_t> bytes;
    std::vector<size_t> open_chunks;

    QzoBuilder& u8(uint8_t v)
    {
        bytes.push_back(v);
        return *this;
    }
    QzoBuilder& u16(uint16_t v)
    {
        uint8_t p[2];
        qzo_put_u16(p, v);
        bytes.insert(bytes.end(), p, p + 2);
        return *this;
    }
    QzoBuilder& i16(int16_t v) { return u16(uint16_t(v)); }
    QzoBuilder& i32(int32_t v)
    {
        uint8_t p[4];
        qzo_put_i32(p, v);
        bytes.insert(bytes.end(), p, p + 4);
        return *this;
    }
    QzoBuilder& u32(uint32_t v) { return i32(int32_t(v)); }
    QzoBuilder& f32(float v)
    {
        uint8_t p[4];
        qzo_put_f32(p, v);
        bytes.insert(bytes.end(), p, p + 4);
        return *this;
    }
    // The string is followed by a zero byte, so an empty one still takes one byte.
    QzoBuilder& str(const std::string& s)
    {
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.push_back(0);
        return *this;
    }
    QzoBuilder& raw(const void* p, size_t n)
    {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
        return *this;
    }
    // A header whose length close() fills in.
    QzoBuilder& open(uint16_t tag)
    {
        // An offset is kept rather than a pointer, because the vector may move its storage as the
        // chunk's contents are appended.
        open_chunks.push_back(bytes.size());
        u16(tag);
        return i32(0);
    }
    // Needs a chunk still open, since back() on an empty stack is undefined.
    QzoBuilder& close()
    {
        size_t start = open_chunks.back();
        open_chunks.pop_back();
        // The length sits after the 2-byte tag and counts the whole chunk, header included:
        // chunk_i32 gives 2 + 4 + 4 = 10, and a chunk with no contents gives 6. An outer chunk's
        // length likewise covers the chunks nested in it.
        qzo_put_i32(&bytes[start + 2], int32_t(bytes.size() - start));
        return *this;
    }
    // A header with a given length, whatever follows.
    QzoBuilder& header(uint16_t tag, int32_t length) { return u16(tag).i32(length); }
    QzoBuilder& chunk_i32(uint16_t tag, int32_t v) { return open(tag).i32(v).close(); }
    QzoBuilder& chunk_u8(uint16_t tag, uint8_t v) { return open(tag).u8(v).close(); }
    QzoBuilder& chunk_str(uint16_t tag, const std::string& s) { return open(tag).str(s).close(); }
};

// Each has_ flag set to false leaves that chunk out altogether, so a test can see how a material
// with a missing chunk is read. The other chunks are written whatever their values.
struct QzoFixtureMaterial {
    std::string name;
    bool has_name = true;
    int32_t method = 8;
    int32_t texnum = 0;
    bool has_texnum = true;
    uint8_t base_colour = 0;
    int32_t shades = 0;
    uint8_t table = 0;
    bool has_table = true;
    uint8_t env_map = 0, env_axis = 0;
    uint8_t mip_flag = 0;
    uint16_t mip[4] = {0, 0, 0, 0};
    uint8_t shift[4] = {0, 0, 0, 0};
    bool has_colour = true;
    float colour[4] = {255.0f, 255.0f, 255.0f, 255.0f};
};

// A face as the file holds it: the record and its corner indices.
struct QzoFixtureFace {
    QzFace face;
    int32_t corner[3];
};

// Untouched, this describes an empty segment with an identity matrix and -1 in all three links.
struct QzoFixtureSegment {
    std::string name;
    int32_t flags = 0;
    std::vector<QzVertex> vertices;
    std::vector<QzoFixtureFace> faces;
    float pivot[3] = {0, 0, 0};
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::vector<QzKeyframe> rotation_keys, position_keys, extra_keys;
    int32_t links[3] = {-1, -1, -1};
};

// With has_material_list false the list chunk is left out, and anything in materials is ignored.
struct QzoFixture {
    std::vector<std::string> shade_tables;
    std::vector<std::string> textures;
    std::vector<QzoFixtureMaterial> materials;
    bool has_material_list = true;
    std::string object_name = "object";
    std::vector<QzoFixtureSegment> segments;
    int32_t segment_count = -1;  // the count written; -1: the segments given
};

// A material has no enclosing chunk of its own: its chunks lie directly in the material list, and
// the empty end chunk separates it from the next one.
inline void qzo_build_material(QzoBuilder& b, const QzoFixtureMaterial& m)
{
    if (m.has_name)
        b.chunk_str(QZOCHUNK_MATERIAL_NAME, m.name);
    b.chunk_i32(QZOCHUNK_MATERIAL_METHOD, m.method);
    if (m.has_texnum)
        b.chunk_i32(QZOCHUNK_MATERIAL_TEXNUM, m.texnum);
    b.chunk_u8(QZOCHUNK_MATERIAL_BASECOLOR, m.base_colour);
    b.chunk_i32(QZOCHUNK_MATERIAL_SHADES, m.shades);
    if (m.has_table)
        b.chunk_u8(QZOCHUNK_MATERIAL_TABLE, m.table);
    b.open(QZOCHUNK_MATERIAL_ENVMAP).u8(m.env_map).u8(m.env_axis).close();
    // One flag byte, four 16-bit values and four bytes make 13 bytes of contents, so this chunk's
    // length is 19.
    b.open(QZOCHUNK_MATERIAL_MIPMAP).u8(m.mip_flag);
    for (uint16_t v : m.mip)
        b.u16(v);
    for (uint8_t s : m.shift)
        b.u8(s);
    b.close();
    if (m.has_colour) {
        b.open(QZOCHUNK_MATERIAL_COLOR);
        for (float c : m.colour)
            b.f32(c);
        b.close();
    }
    b.open(QZOCHUNK_MATERIAL_END).close();
}

inline void qzo_build_keys(QzoBuilder& b, uint16_t tag, const std::vector<QzKeyframe>& keys, bool rotation)
{
    b.open(tag).i32(int32_t(keys.size()));
    for (const QzKeyframe& k : keys) {
        // The buffer serves both kinds of key, so the rotation record must be at least as large as
        // the position record.
        uint8_t p[QZO_ROTATION_KEY_SIZE];
        if (rotation)
            qzo_encode_rotation_key(p, &k);
        else
            qzo_encode_position_key(p, &k);
        b.raw(p, rotation ? QZO_ROTATION_KEY_SIZE : QZO_POSITION_KEY_SIZE);
    }
    b.close();
}

// Every chunk is written even when its list is empty; a segment without vertices still gets a
// vertex chunk holding a count of 0.
inline void qzo_build_segment(QzoBuilder& b, const QzoFixtureSegment& s)
{
    b.chunk_str(QZOCHUNK_SEGMENTNAME, s.name);
    b.chunk_i32(QZOCHUNK_SEGMENTFLAGS, s.flags);
    b.open(QZOCHUNK_VERTICES).i32(int32_t(s.vertices.size()));
    for (const QzVertex& v : s.vertices) {
        uint8_t p[QZO_VERTEX_RECORD_SIZE];
        qzo_encode_vertex(p, &v);
        b.raw(p, sizeof p);
    }
    b.close();
    b.open(QZOCHUNK_FACES).i32(int32_t(s.faces.size()));
    for (const QzoFixtureFace& f : s.faces) {
        uint8_t p[QZO_FACE_RECORD_SIZE];
        // A QzFace refers to its corners by pointer, which means nothing in a file, so the indices
        // are passed beside it.
        qzo_encode_face(p, &f.face, f.corner);
        b.raw(p, sizeof p);
    }
    b.close();
    b.open(QZOCHUNK_SEGMENTPIVOT).f32(s.pivot[0]).f32(s.pivot[1]).f32(s.pivot[2]).close();
    b.open(QZOCHUNK_SEGMENTMATRIX);
    for (float m : s.matrix)
        b.f32(m);
    b.close();
    qzo_build_keys(b, QZOCHUNK_ROTATIONKEYS, s.rotation_keys, true);
    qzo_build_keys(b, QZOCHUNK_POSITIONKEYS, s.position_keys, false);
    qzo_build_keys(b, QZOCHUNK_EXTRAKEYS, s.extra_keys, false);
    b.open(QZOCHUNK_SEGMENTLINKS).i32(s.links[0]).i32(s.links[1]).i32(s.links[2]).close();
}

// The whole file in the writer's chunk order.
inline std::vector<uint8_t> qzo_build(const QzoFixture& f)
{
    QzoBuilder b;
    // The signature chunk stays open around everything that follows, so its length ends up as the
    // size of the whole file.
    b.open(QZOCHUNK_SIGNATURE);
    b.open(QZOCHUNK_VERSION).f32(1.0f).close();
    // The shade table and texture lists start with a 16-bit count, unlike the 32-bit counts of
    // segments, vertices, faces and keys.
    b.open(QZOCHUNK_SHADETABLELIST).i16(int16_t(f.shade_tables.size()));
    for (const std::string& s : f.shade_tables)
        b.str(s);
    b.close();
    b.open(QZOCHUNK_TEXTURELIST).i16(int16_t(f.textures.size()));
    for (const std::string& s : f.textures)
        b.str(s);
    b.close();
    if (f.has_material_list) {
        b.open(QZOCHUNK_MATERIALLIST);
        for (const QzoFixtureMaterial& m : f.materials)
            qzo_build_material(b, m);
        b.close();
    }
    b.chunk_str(QZOCHUNK_OBJECTNAME, f.object_name);
    b.chunk_i32(QZOCHUNK_OBJECTFLAGS, 0);
    // Only the count can be made wrong here, not the chunk length: segment_count 3 with one
    // segment given announces three, while close() still measures the bytes of one.
    b.open(QZOCHUNK_SEGMENTS).i32(f.segment_count >= 0 ? f.segment_count : int32_t(f.segments.size()));
    for (const QzoFixtureSegment& s : f.segments)
        qzo_build_segment(b, s);
    b.close();
    // Closes the signature chunk opened first; the close before it ended the segments chunk.
    b.close();
    return b.bytes;
}

inline QzVertex qzo_vertex(float x, float y, float z, int16_t nx = 0, int16_t ny = 0, int16_t nz = 1024)
{
    QzVertex v{};
    v.x = x;
    v.y = y;
    v.z = z;
    v.normal[0] = nx;
    v.normal[1] = ny;
    v.normal[2] = nz;
    return v;
}

// A face with file coordinates (floats 0..1).
inline QzoFixtureFace qzo_face(uint16_t front, uint16_t back, int32_t a, int32_t b, int32_t c, const float u[3],
                               const float v[3], const float s[3], uint8_t flags = 2)
{
    QzoFixtureFace f{};
    f.face.front_material = front;
    f.face.back_material = back;
    f.corner[0] = a;
    f.corner[1] = b;
    f.corner[2] = c;
    for (int i = 0; i < 3; i++) {
        // The coordinates go in as the bits of the floats, since converting them to integers would
        // turn 0.5 into 0.
        f.face.u[i] = qz_float_bits(u[i]);
        f.face.v[i] = qz_float_bits(v[i]);
        f.face.shade[i] = qz_float_bits(s[i]);
    }
    f.face.normal[2] = 1024;
    f.face.flags = flags;
    return f;
}

// Keys at a frame.
inline QzKeyframe qzo_rotation_key(int32_t frame)
{
    QzKeyframe k{};
    k.frame = frame;
    // Both values are 0, 0, 0, 1, so keys made here differ only in their frame.
    k.value[3] = 1.0f;
    k.accumulated[3] = 1.0f;
    return k;
}

// Only the first three components of value are set; the fourth and the accumulated value keep
// their initial state.
inline QzKeyframe qzo_position_key(int32_t frame, float x, float y, float z)
{
    QzKeyframe k{};
    k.frame = frame;
    k.value[0] = x;
    k.value[1] = y;
    k.value[2] = z;
    return k;
}
