// Keyframe tracks of a segment and the animation that poses an instance
// from them.
#pragma once

#include <cstddef>
#include <cstdint>

struct QzInstance;
struct QzQuaternion;

// Key records keep the byte layout of the object files: floats sit at odd
// offsets and the bytes we do not interpret travel unchanged, so the records
// are packed. Read and write the fields by value (no references to packed
// members).
#pragma pack(push, 1)
struct QzKeyframe {
    int32_t frame;
    uint8_t flags;          // QZ_KEY_LINEAR
    uint8_t reserved0;
    float tension;
    float continuity;
    float bias;
    uint8_t reserved1[8];
};

// Rotation key: the turn relative to the previous key, and the accumulated
// turn the animation recomputes before use.
struct QzRotationKey {
    QzKeyframe key;
    float rotation[4];      // x, y, z, a (quaternion)
    uint8_t reserved[64];
    float accumulated[4];   // x, y, z, a
};

// Position key (also the layout of the third, unanimated track).
struct QzPositionKey {
    QzKeyframe key;
    float position[3];
    uint8_t reserved[64];
};
#pragma pack(pop)

static_assert(sizeof(QzKeyframe) == 26);
static_assert(offsetof(QzKeyframe, flags) == 4);
static_assert(offsetof(QzKeyframe, tension) == 6);
static_assert(offsetof(QzKeyframe, continuity) == 10);
static_assert(offsetof(QzKeyframe, bias) == 14);
static_assert(sizeof(QzRotationKey) == 122);
static_assert(offsetof(QzRotationKey, rotation) == 26);
static_assert(offsetof(QzRotationKey, accumulated) == 106);
static_assert(sizeof(QzPositionKey) == 102);
static_assert(offsetof(QzPositionKey, position) == 26);

// The span that ends at a key with this flag is interpolated linearly.
constexpr uint8_t QZ_KEY_LINEAR = 0x80;

// Hermite weights and the parameter they were computed for (-1: none yet).
extern float qz_hermite_h1, qz_hermite_h2, qz_hermite_h3, qz_hermite_h4;
extern float qz_hermite_t;

void qz_animate_instance(QzInstance* instance, int32_t frame);
void qz_accumulate_rotation_keys(QzInstance* instance);
void qz_find_rotation_keys(const QzRotationKey* keys, float frame, int32_t* i, int32_t* j, int32_t count);
void qz_find_position_keys(const QzPositionKey* keys, float frame, int32_t* i, int32_t* j, int32_t count);
void qz_interpolate_rotation_key(const QzRotationKey* keys, float frame, int32_t i, int32_t j, QzQuaternion* out);
void qz_interpolate_position_key(const QzPositionKey* keys, float frame, int32_t i, int32_t j, float out[3],
                                 int32_t last);
void qz_hermite_basis(float t, float* h1, float* h2, float* h3, float* h4);
float qz_lerp(float a, float b, float t);
