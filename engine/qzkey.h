// Keyframe tracks of a segment and the animation that poses an instance
// from them.
#pragma once

#include <cstddef>
#include <cstdint>

struct QzInstance;
struct QzQuaternion;

// A key of a segment track. One record serves all three tracks and keeps
// the byte layout of the object files, so that the bytes we do not
// interpret travel unchanged: a rotation key is all 122 bytes, a position
// (or extra) key the first 102 (its 64 uninterpreted bytes start at
// offset 38, inside `value`). Floats sit at odd offsets, so the record is
// packed: read and write its fields by value, never through references.
#pragma pack(push, 1)
struct QzKeyframe {
    int32_t frame;
    uint8_t flags;           // QZ_KEY_LINEAR
    uint8_t reserved0;
    float tension;
    float continuity;
    float bias;
    uint8_t reserved1[8];
    float value[4];          // position x, y, z; or the rotation x, y, z, a relative to the previous key
    uint8_t reserved2[64];
    float accumulated[4];    // rotation keys: the accumulated turn x, y, z, a (recomputed before use)
};
#pragma pack(pop)

static_assert(sizeof(QzKeyframe) == 122);
static_assert(offsetof(QzKeyframe, flags) == 4);
static_assert(offsetof(QzKeyframe, tension) == 6);
static_assert(offsetof(QzKeyframe, continuity) == 10);
static_assert(offsetof(QzKeyframe, bias) == 14);
static_assert(offsetof(QzKeyframe, value) == 26);
static_assert(offsetof(QzKeyframe, accumulated) == 106);

// Bytes of a key in a file.
constexpr int32_t QZ_ROTATION_KEY_BYTES = 122;
constexpr int32_t QZ_POSITION_KEY_BYTES = 102;

// The span that ends at a key with this flag is interpolated linearly.
constexpr uint8_t QZ_KEY_LINEAR = 0x80;

// Hermite weights and the parameter they were computed for (-1: none yet).
extern float qz_hermite_h1, qz_hermite_h2, qz_hermite_h3, qz_hermite_h4;
extern float qz_hermite_t;

void qz_animate_instance(QzInstance* instance, int32_t frame);
void qz_accumulate_rotation_keys(QzInstance* instance);
void qz_find_rotation_keys(const QzKeyframe* keys, float frame, int32_t* i, int32_t* j, int32_t count);
void qz_find_position_keys(const QzKeyframe* keys, float frame, int32_t* i, int32_t* j, int32_t count);
void qz_interpolate_rotation_key(const QzKeyframe* keys, float frame, int32_t i, int32_t j, QzQuaternion* out);
void qz_interpolate_position_key(const QzKeyframe* keys, float frame, int32_t i, int32_t j, float out[3],
                                 int32_t last);
void qz_hermite_basis(float t, float* h1, float* h2, float* h3, float* h4);
float qz_lerp(float a, float b, float t);
