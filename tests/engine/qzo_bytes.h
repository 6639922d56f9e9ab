// A small QZO file written out byte by byte, every chunk length spelled out
// from the format's size rules, so that the reader and the writer are held
// to the layout itself and not to a codec they might share. Two segments (a
// parent with a face, rotation and position keys, a pivot, an offset and a
// child link; a child with one extra key and an extra link back), one
// material with every chunk, one texture and one shade table.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qzo_bytes {

struct Bytes {
    std::vector<uint8_t> b;
    Bytes& u8(uint8_t v) {
        b.push_back(v);
        return *this;
    }
    Bytes& u16(uint16_t v) { return u8(uint8_t(v)).u8(uint8_t(v >> 8)); }
    Bytes& i16(int16_t v) { return u16(uint16_t(v)); }
    Bytes& i32(int32_t v) {
        const uint32_t u = uint32_t(v);
        return u8(uint8_t(u)).u8(uint8_t(u >> 8)).u8(uint8_t(u >> 16)).u8(uint8_t(u >> 24));
    }
    Bytes& f32(float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return i32(int32_t(u));
    }
    Bytes& str(const char* s) {
        for (; *s; s++) u8(uint8_t(*s));
        return u8(0);
    }
    Bytes& header(uint16_t tag, int32_t length) { return u16(tag).i32(length); }
    // n bytes first, first + 1, ...: bytes nothing interprets.
    Bytes& pattern(int n, uint8_t first) {
        for (int i = 0; i < n; i++) u8(uint8_t(first + i));
        return *this;
    }
};

// Values the tests check after reading.
constexpr uint8_t FACE_RESERVED[2] = {0xAB, 0xCD};
constexpr float PIVOT[3] = {1.5f, 2.5f, -3.0f};
constexpr float OFFSET[3] = {5.0f, 6.0f, 7.0f};

inline void vertex(Bytes& o, float x, float y, float z, int16_t nx, int16_t ny, int16_t nz) {
    o.f32(x).f32(y).f32(z).i16(nx).i16(ny).i16(nz);
}

// Rotation key: frame, flags, one loose byte, tension, continuity, bias,
// 8 loose bytes, the relative quaternion, 64 loose bytes, the accumulated
// quaternion: 122 bytes.
inline void rotation_key(Bytes& o, int32_t frame, uint8_t flags, const float q[4], uint8_t seed) {
    o.i32(frame).u8(flags).u8(seed).f32(0.25f).f32(-0.5f).f32(0.75f).pattern(8, seed);
    for (int i = 0; i < 4; i++) o.f32(q[i]);
    o.pattern(64, uint8_t(seed + 8));
    o.f32(0.0f).f32(0.0f).f32(0.0f).f32(1.0f);
}

// Position key: the same head, x, y, z and 64 loose bytes: 102 bytes.
inline void position_key(Bytes& o, int32_t frame, float x, float y, float z, uint8_t seed) {
    o.i32(frame).u8(0).u8(seed).f32(0.0f).f32(0.0f).f32(0.0f).pattern(8, seed);
    o.f32(x).f32(y).f32(z).pattern(64, uint8_t(seed + 8));
}

inline void matrix(Bytes& o, const float offset[3]) {
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 4; c++) o.f32(r == c ? 1.0f : 0.0f);
    o.f32(offset[0]).f32(offset[1]).f32(offset[2]).f32(1.0f);
}

inline std::vector<uint8_t> small_object() {
    Bytes o;
    // 6 + 10 + 16 + 18 + 113 + 10 + 10 + 975
    o.header(0x0303, 1158);
    o.header(0x0000, 10).f32(1.0f);
    o.header(0x2000, 8 + 8).i16(1).str("fog.tab");
    o.header(0x2010, 8 + 10).i16(1).str("small.pcx");

    // One material: 6 + name "m" (2) + 105.
    o.header(0x2100, 113);
    o.header(0x2101, 8).str("m");
    o.header(0x2102, 10).i32(30);
    o.header(0x2103, 10).i32(0);
    o.header(0x2104, 7).u8(17);
    o.header(0x2105, 10).i32(32);
    o.header(0x2106, 7).u8(0);
    o.header(0x2107, 8).u8(1).u8(2);
    o.header(0x2108, 19).u8(1).u16(0).u16(0).u16(0).u16(0).u8(1).u8(2).u8(3).u8(4);
    o.header(0x2109, 22).f32(10.0f).f32(20.0f).f32(30.0f).f32(40.0f);
    o.header(0x2199, 6);

    o.header(0x0100, 10).str("obj");
    o.header(0x0101, 10).i32(0);

    // 10 + 635 + 330
    o.header(0x1000, 975).i32(2);

    // Segment "a": 2 + 18 x 3 + 61 + 122 x 2 + 102 + 172 = 635.
    o.header(0x1010, 8).str("a");
    o.header(0x1020, 10).i32(0);
    o.header(0x1030, 10 + 18 * 3).i32(3);
    vertex(o, -2.0f, 0.0f, 0.5f, 0, 0, 1024);
    vertex(o, 2.0f, -1.0f, 0.0f, 0, 1024, 0);
    vertex(o, 0.0f, 3.0f, 1.0f, -1024, 0, 0);
    o.header(0x1040, 10 + 61).i32(1);
    o.u16(0).u16(0).i32(0).i32(1).i32(2);
    o.f32(0.0f).f32(0.5f).f32(1.0f);     // u
    o.f32(0.25f).f32(0.5f).f32(1.0f);    // v
    o.f32(0.0f).f32(0.5f).f32(1.0f);     // shade
    o.i16(0).i16(-1024).i16(0).u8(6).u8(FACE_RESERVED[0]).u8(FACE_RESERVED[1]);
    o.header(0x1F00, 18).f32(PIVOT[0]).f32(PIVOT[1]).f32(PIVOT[2]);
    o.header(0x1F10, 70);
    matrix(o, OFFSET);
    o.header(0x1F20, 10 + 122 * 2).i32(2);
    const float still[4] = {0.0f, 0.0f, 0.0f, 1.0f}, quarter[4] = {0.0f, 0.70710677f, 0.0f, 0.70710677f};
    rotation_key(o, 0, 0x00, still, 0x10);
    rotation_key(o, 20, 0x80, quarter, 0x60);
    o.header(0x1F30, 10 + 102).i32(1);
    position_key(o, 45, 1.0f, 2.0f, 3.0f, 0x30);
    o.header(0x1F40, 10).i32(0);
    o.header(0x1F50, 18).i32(1).i32(-1).i32(-1);

    // Segment "b": 2 + 18 x 3 + 102 + 172 = 330.
    o.header(0x1010, 8).str("b");
    o.header(0x1020, 10).i32(2);
    o.header(0x1030, 10 + 18 * 3).i32(3);
    vertex(o, 0.0f, 0.0f, 0.0f, 0, 0, 1024);
    vertex(o, 0.0f, 1.0f, 0.0f, 0, 0, 1024);
    vertex(o, 0.0f, 0.0f, 4.0f, 0, 0, 1024);
    o.header(0x1040, 10).i32(0);
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    o.header(0x1F00, 18).f32(0.0f).f32(0.0f).f32(0.0f);
    o.header(0x1F10, 70);
    matrix(o, origin);
    o.header(0x1F20, 10).i32(0);
    o.header(0x1F30, 10).i32(0);
    o.header(0x1F40, 10 + 102).i32(1);
    position_key(o, 60, 0.0f, 0.0f, 0.0f, 0x50);
    o.header(0x1F50, 18).i32(-1).i32(-1).i32(0);
    return o.b;
}

}  // namespace qzo_bytes
