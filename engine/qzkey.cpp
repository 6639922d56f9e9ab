// Keyframe animation: rotation tracks by spherical interpolation of the
// accumulated key turns, position tracks by a tension/continuity/bias
// Hermite spline.
#include "engine/qzkey.h"

#include <cstring>

#include "engine/qz.h"

// Poses an instance's segments at a given frame. qz_animate_instance first turns the relative
// rotation keys into accumulated ones, then finds the two keys around the frame in each track,
// interpolates between them, and writes a rotation matrix and an offset into the instance's
// segments. The Hermite weights in these globals are a cache that holds for qz_hermite_t only, so
// position interpolation is not reentrant.
float qz_hermite_h1 = 0.0f, qz_hermite_h2 = 0.0f, qz_hermite_h3 = 0.0f, qz_hermite_h4 = 0.0f;
float qz_hermite_t = -1.0f;

// Keys are packed: fields are copied out and in through bytes.
static const uint8_t* key_bytes(const QzKeyframe* k) { return reinterpret_cast<const uint8_t*>(k); }
static uint8_t* key_bytes(QzKeyframe* k) { return reinterpret_cast<uint8_t*>(k); }

// The value field holds a quaternion in a rotation key and three floats in a position key; memcpy
// avoids unaligned access to the packed struct.
static QzQuaternion key_rotation(const QzKeyframe* k) {
    QzQuaternion q;
    memcpy(&q, key_bytes(k) + offsetof(QzKeyframe, value), sizeof q);
    return q;
}
static QzQuaternion key_accumulated(const QzKeyframe* k) {
    QzQuaternion q;
    memcpy(&q, key_bytes(k) + offsetof(QzKeyframe, accumulated), sizeof q);
    return q;
}
static void set_key_accumulated(QzKeyframe* k, const QzQuaternion& q) {
    memcpy(key_bytes(k) + offsetof(QzKeyframe, accumulated), &q, sizeof q);
}
static float key_position(const QzKeyframe* k, int axis) {
    float v;
    memcpy(&v, key_bytes(k) + offsetof(QzKeyframe, value) + 4 * axis, sizeof v);
    return v;
}

float qz_lerp(float a, float b, float t) { return a + (b - a) * t; }

// The weights apply to the start position, end position, outgoing tangent and incoming tangent. At
// t = 0 they are 1, 0, 0, 0 and at t = 1 they are 0, 1, 0, 0, so the curve passes through its
// keys; at 0.5 they are 0.5, 0.5, 0.125, -0.125.
void qz_hermite_basis(float t, float* h1, float* h2, float* h3, float* h4) {
    const float t2 = t * t;
    const float t3 = t2 * t;
    *h1 = 2.0f * t3 - 3.0f * t2 + 1.0f;
    *h2 = 3.0f * t2 - 2.0f * t3;
    *h3 = t3 - 2.0f * t2 + t;
    *h4 = t3 - t2;
    // Recorded wherever the outputs point, so only a call that fills qz_hermite_h1 to
    // qz_hermite_h4 leaves the cache valid.
    qz_hermite_t = t;
}

void qz_accumulate_rotation_keys(QzInstance* instance) {
    if (!instance || !instance->object || !instance->object->segments) return;
    QzObject* obj = instance->object;
    for (int32_t s = 0; s < obj->segment_count; s++) {
        QzSegment& seg = obj->segments[s];
        if (seg.rotation_key_count <= 0 || !seg.rotation_keys) continue;
        // Each later key is a turn relative to the key before it. The product restarts from the
        // untouched values, so repeated calls give the same result.
        QzQuaternion acc = key_rotation(&seg.rotation_keys[0]);
        set_key_accumulated(&seg.rotation_keys[0], acc);
        for (int32_t k = 1; k < seg.rotation_key_count; k++) {
            QzQuaternion own = key_rotation(&seg.rotation_keys[k]);
            QzQuaternion next;
            qz_multiply_quaternions(&next, &acc, &own);
            set_key_accumulated(&seg.rotation_keys[k], next);
            acc = next;
        }
    }
}

// i = the last key at or before the frame (held at 0 before the first key),
// j = the key after it, or i itself at the end of the track.
static void find_keys(const QzKeyframe* keys, float frame, int32_t* i, int32_t* j, int32_t count) {
    // Frames must ascend and count must be at least 1. With keys at 0, 10 and 20, frame 10 gives i
    // = 1, j = 2; frame 25 gives 2 and 2; frame -5 gives 0 and 1.
    int32_t k = 0;
    while (k + 1 < count && (float)keys[k + 1].frame <= frame) k++;
    *i = k;
    *j = (k + 1 < count) ? k + 1 : k;
}

void qz_find_rotation_keys(const QzKeyframe* keys, float frame, int32_t* i, int32_t* j, int32_t count) {
    find_keys(keys, frame, i, j, count);
}

void qz_find_position_keys(const QzKeyframe* keys, float frame, int32_t* i, int32_t* j, int32_t count) {
    find_keys(keys, frame, i, j, count);
}

// The span parameter, held to 0..1 so that frames before the first key pose
// as that key (the formula alone would extrapolate).
static float span_parameter(const QzKeyframe* keys, float frame, int32_t i, int32_t j) {
    const int32_t n = keys[j].frame - keys[i].frame;
    // Happens when i equals j at the end of the track, or when two keys share a frame; 0 then
    // selects key i.
    if (n == 0) return 0.0f;
    float t = (frame - (float)keys[i].frame) / (float)n;
    if (t < 0.0f) t = 0.0f;
    if (t > 1.0f) t = 1.0f;
    return t;
}

void qz_interpolate_rotation_key(const QzKeyframe* keys, float frame, int32_t i, int32_t j, QzQuaternion* out) {
    const float t = span_parameter(keys, frame, i, j);
    // Needs qz_accumulate_rotation_keys to have run since the key values last changed.
    QzQuaternion a = key_accumulated(&keys[i]);
    QzQuaternion b = key_accumulated(&keys[j]);
    qz_slerp_quaternions(out, &a, &b, t, 0);
}

void qz_interpolate_position_key(const QzKeyframe* keys, float frame, int32_t i, int32_t j, float out[3],
                                 int32_t last) {
    if (last == 0) {
        for (int a = 0; a < 3; a++) out[a] = key_position(&keys[0], a);
        return;
    }
    const float t = span_parameter(keys, frame, i, j);
    // The flag is read from the key that ends the span, so it governs the way into that key.
    if (keys[j].flags & QZ_KEY_LINEAR) {
        for (int a = 0; a < 3; a++) {
            const float pi = key_position(&keys[i], a);
            out[a] = pi + t * (key_position(&keys[j], a) - pi);
        }
        return;
    }
    if (t != qz_hermite_t) qz_hermite_basis(t, &qz_hermite_h1, &qz_hermite_h2, &qz_hermite_h3, &qz_hermite_h4);

    const QzKeyframe& ki = keys[i];
    const QzKeyframe& kj = keys[j];
    // ai and bi shape the tangent leaving key i, aj and bj the one arriving at key j. With
    // tension, continuity and bias at 0 all four are 1; a tension of 1 makes that key's pair 0 and
    // flattens its tangent.
    const float ai = (1.0f - ki.tension) * (1.0f + ki.continuity) * (1.0f + ki.bias);
    const float bi = (1.0f - ki.tension) * (1.0f - ki.continuity) * (1.0f - ki.bias);
    const float aj = (1.0f - kj.tension) * (1.0f - kj.continuity) * (1.0f + kj.bias);
    const float bj = (1.0f - kj.tension) * (1.0f + kj.continuity) * (1.0f - kj.bias);
    const float n = (float)(kj.frame - ki.frame);
    // Equal key frames would divide by zero: such a span has no tangent.
    const int32_t out_span = (i > 0) ? kj.frame - keys[i - 1].frame : 0;
    const int32_t in_span = (j < last) ? keys[j + 1].frame - ki.frame : 0;

    for (int a = 0; a < 3; a++) {
        const float pi = key_position(&ki, a);
        const float pj = key_position(&kj, a);
        const float d = pj - pi;
        float outgoing, incoming;
        // The factor n / out_span allows for uneven key spacing: positions 0, 4, 10 at frames 0,
        // 10, 20 with factors of 1 give (4 + 6) * 10 / 20 = 5 at the middle key. The first key has
        // no predecessor and uses its own span's difference.
        if (i > 0)
            outgoing = out_span != 0 ? (ai * (pi - key_position(&keys[i - 1], a)) + bi * d) * n / (float)out_span
                                     : 0.0f;
        else
            outgoing = 0.5f * (ai + bi) * d;
        if (j < last)
            incoming = in_span != 0 ? (aj * d + bj * (key_position(&keys[j + 1], a) - pj)) * n / (float)in_span
                                    : 0.0f;
        else
            incoming = 0.5f * (aj + bj) * d;
        out[a] = qz_hermite_h1 * pi + qz_hermite_h2 * pj + qz_hermite_h3 * outgoing + qz_hermite_h4 * incoming;
    }
}

void qz_animate_instance(QzInstance* instance, int32_t frame) {
    if (!instance || !instance->object || !instance->object->segments || !instance->segments) return;
    qz_accumulate_rotation_keys(instance);
    // No span parameter is negative, so this forces fresh weights at the first spline span.
    qz_hermite_t = -1.0f;
    QzObject* obj = instance->object;
    const float f = (float)frame;
    for (int32_t s = 0; s < obj->segment_count; s++) {
        QzSegment& seg = obj->segments[s];
        QzInstanceSegment& is = instance->segments[s];
        int32_t i, j;
        if (seg.rotation_key_count > 0 && seg.rotation_keys) {
            qz_find_rotation_keys(seg.rotation_keys, f, &i, &j, seg.rotation_key_count);
            QzQuaternion q;
            qz_interpolate_rotation_key(seg.rotation_keys, f, i, j, &q);
            // Only the matrix is written; the segment's angles and countdown keep their old
            // values.
            qz_quaternion_to_matrix(&q, &is.rotation);
        }
        if (seg.position_key_count > 0 && seg.position_keys) {
            qz_find_position_keys(seg.position_keys, f, &i, &j, seg.position_key_count);
            float p[3];
            qz_interpolate_position_key(seg.position_keys, f, i, j, p, seg.position_key_count - 1);
            // The pivot is taken off the key position: a key at 5 with a pivot of 2 gives an
            // offset of 3. A segment without a position track keeps its offset.
            for (int a = 0; a < 3; a++) is.offset[a] = p[a] - seg.pivot[a];
        }
    }
}
