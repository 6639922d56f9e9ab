// QZO chunk traversal and record codecs.
#include "engine/qzo.h"

#include <cstddef>

// Steps through chunk lists and converts vertex, face and key records between file bytes and
// engine structures. For a chunk that qz_chunk_step hands over, qz_chunk_children gives the cursor
// one level down, whose end keeps nested chunks inside their parent. The codecs use fixed offsets
// and check no lengths, so the caller must supply a full record's bytes. Each decoder shares its
// layout with an encoder, and the two must change together.
QzChunkStep qz_chunk_step(QzChunkCursor* c, uint16_t tag, int32_t length, QzChunkHeader* out)
{
    // A header that ends exactly at the parent's end still counts. With fewer than 6 bytes left,
    // out is not written.
    if (c->pos + QZO_CHUNK_HEADER_SIZE > c->end)
        return QZO_CHUNK_END;
    out->start = int32_t(c->pos);
    out->length = length;
    out->tag = tag;
    int64_t end = c->pos + int64_t(length);
    // A length of exactly 6 is a valid empty chunk. With pos 100 and a parent end of 150, a length
    // of 60 would reach 160, so out->end becomes 150 while out->length keeps the 60.
    if (length < QZO_CHUNK_HEADER_SIZE || end > c->end) {
        out->end = int32_t(c->end);
        c->pos = c->end;
        return QZO_CHUNK_OVERRUN;
    }
    out->end = int32_t(end);
    c->pos = end;
    return QZO_CHUNK_HANDLE;
}

QzChunkCursor qz_chunk_children(const QzChunkHeader* h, int32_t skip)
{
    QzChunkCursor c;
    // A negative skip counts as 0. If the skip leads past h->end, the next qz_chunk_step returns
    // QZO_CHUNK_END.
    c.pos = int64_t(h->start) + QZO_CHUNK_HEADER_SIZE + (skip > 0 ? skip : 0);
    c.end = h->end;
    return c;
}

void qzo_decode_vertex(const uint8_t* p, QzVertex* v)
{
    v->x = qzo_get_f32(p + 0);
    v->y = qzo_get_f32(p + 4);
    v->z = qzo_get_f32(p + 8);
    for (int i = 0; i < 3; i++)
        v->normal[i] = qzo_get_i16(p + 12 + 2 * i);
}

void qzo_encode_vertex(uint8_t* p, const QzVertex* v)
{
    qzo_put_f32(p + 0, v->x);
    qzo_put_f32(p + 4, v->y);
    qzo_put_f32(p + 8, v->z);
    for (int i = 0; i < 3; i++)
        qzo_put_i16(p + 12 + 2 * i, v->normal[i]);
}

void qzo_decode_face(const uint8_t* p, QzFace* f, int32_t corner[3])
{
    f->front_material = qzo_get_u16(p + 0);
    f->back_material = qzo_get_u16(p + 2);
    // Values are grouped by field, not by corner: for i = 1 the corner index is at byte 8, u at
    // 20, v at 32, shade at 44 and the normal at 54.
    for (int i = 0; i < 3; i++) {
        corner[i] = qzo_get_i32(p + 4 + 4 * i);
        f->u[i] = qzo_get_i32(p + 16 + 4 * i);
        f->v[i] = qzo_get_i32(p + 28 + 4 * i);
        f->shade[i] = qzo_get_i32(p + 40 + 4 * i);
        f->normal[i] = qzo_get_i16(p + 52 + 2 * i);
    }
    f->flags = p[58];
    f->reserved[0] = p[59];
    f->reserved[1] = p[60];
}

void qzo_encode_face(uint8_t* p, const QzFace* f, const int32_t corner[3])
{
    qzo_put_u16(p + 0, f->front_material);
    qzo_put_u16(p + 2, f->back_material);
    for (int i = 0; i < 3; i++) {
        qzo_put_i32(p + 4 + 4 * i, corner[i]);
        qzo_put_i32(p + 16 + 4 * i, f->u[i]);
        qzo_put_i32(p + 28 + 4 * i, f->v[i]);
        qzo_put_i32(p + 40 + 4 * i, f->shade[i]);
        qzo_put_i16(p + 52 + 2 * i, f->normal[i]);
    }
    p[58] = f->flags;
    p[59] = f->reserved[0];
    p[60] = f->reserved[1];
}

// Key records are packed, so their fields are moved as bytes at their
// offsets (never through a pointer to a packed member).
static void set_i32(void* rec, size_t off, int32_t v) { std::memcpy(static_cast<uint8_t*>(rec) + off, &v, 4); }
static void set_f32(void* rec, size_t off, float v) { std::memcpy(static_cast<uint8_t*>(rec) + off, &v, 4); }
static int32_t field_i32(const void* rec, size_t off)
{
    int32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(rec) + off, 4);
    return v;
}
static float field_f32(const void* rec, size_t off)
{
    float v;
    std::memcpy(&v, static_cast<const uint8_t*>(rec) + off, 4);
    return v;
}

// The key header and the value floats (and, for rotation keys, the
// accumulated turn); the uninterpreted bytes between are copied as they are.
static void decode_key(const uint8_t* p, QzKeyframe* k, int size, int values, bool accumulated)
{
    // A position key fills 102 of the 122 bytes, so clearing first leaves the last 20 at zero.
    std::memset(k, 0, sizeof *k);
    // The raw copy has to come first: the lines below replace the numeric fields with values
    // decoded from little-endian, which a later copy would undo on a big-endian host.
    std::memcpy(k, p, size_t(size));
    set_i32(k, offsetof(QzKeyframe, frame), qzo_get_i32(p + 0));
    set_f32(k, offsetof(QzKeyframe, tension), qzo_get_f32(p + 6));
    set_f32(k, offsetof(QzKeyframe, continuity), qzo_get_f32(p + 10));
    set_f32(k, offsetof(QzKeyframe, bias), qzo_get_f32(p + 14));
    for (int i = 0; i < values; i++) {
        // One offset serves both sides because the packed structure matches the record: the third
        // value is at 26 + 8 = 34 in each.
        size_t off = offsetof(QzKeyframe, value) + 4 * size_t(i);
        set_f32(k, off, qzo_get_f32(p + off));
    }
    if (accumulated)
        for (int i = 0; i < 4; i++) {
            size_t off = offsetof(QzKeyframe, accumulated) + 4 * size_t(i);
            set_f32(k, off, qzo_get_f32(p + off));
        }
}

static void encode_key(uint8_t* p, const QzKeyframe* k, int size, int values, bool accumulated)
{
    // Bytes 4 to 5 and 18 to 25 reach the record only through this copy; the fields written below
    // then overwrite their own bytes.
    std::memcpy(p, k, size_t(size));
    qzo_put_i32(p + 0, field_i32(k, offsetof(QzKeyframe, frame)));
    qzo_put_f32(p + 6, field_f32(k, offsetof(QzKeyframe, tension)));
    qzo_put_f32(p + 10, field_f32(k, offsetof(QzKeyframe, continuity)));
    qzo_put_f32(p + 14, field_f32(k, offsetof(QzKeyframe, bias)));
    for (int i = 0; i < values; i++) {
        size_t off = offsetof(QzKeyframe, value) + 4 * size_t(i);
        qzo_put_f32(p + off, field_f32(k, off));
    }
    if (accumulated)
        for (int i = 0; i < 4; i++) {
            size_t off = offsetof(QzKeyframe, accumulated) + 4 * size_t(i);
            qzo_put_f32(p + off, field_f32(k, off));
        }
}

void qzo_decode_rotation_key(const uint8_t* p, QzKeyframe* k) { decode_key(p, k, QZO_ROTATION_KEY_SIZE, 4, true); }
void qzo_encode_rotation_key(uint8_t* p, const QzKeyframe* k) { encode_key(p, k, QZO_ROTATION_KEY_SIZE, 4, true); }
void qzo_decode_position_key(const uint8_t* p, QzKeyframe* k) { decode_key(p, k, QZO_POSITION_KEY_SIZE, 3, false); }
void qzo_encode_position_key(uint8_t* p, const QzKeyframe* k) { encode_key(p, k, QZO_POSITION_KEY_SIZE, 3, false); }
