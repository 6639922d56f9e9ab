// QZO chunk traversal and record codecs.
#include "engine/qzo.h"

QzChunkStep qz_chunk_step(QzChunkCursor* c, uint16_t tag, int32_t length, QzChunkHeader* out)
{
    if (c->pos + QZO_CHUNK_HEADER_SIZE > c->end)
        return QZO_CHUNK_END;
    out->start = int32_t(c->pos);
    out->length = length;
    out->tag = tag;
    int64_t end = c->pos + int64_t(length);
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
    c.pos = int64_t(h->start) + QZO_CHUNK_HEADER_SIZE + (skip > 0 ? skip : 0);
    c.end = h->end;
    return c;
}

void qzo_decode_vertex(const uint8_t* p, QzoVertexRecord* v)
{
    v->x = qzo_get_f32(p + 0);
    v->y = qzo_get_f32(p + 4);
    v->z = qzo_get_f32(p + 8);
    for (int i = 0; i < 3; i++)
        v->normal[i] = qzo_get_i16(p + 12 + 2 * i);
}

void qzo_encode_vertex(uint8_t* p, const QzoVertexRecord* v)
{
    qzo_put_f32(p + 0, v->x);
    qzo_put_f32(p + 4, v->y);
    qzo_put_f32(p + 8, v->z);
    for (int i = 0; i < 3; i++)
        qzo_put_i16(p + 12 + 2 * i, v->normal[i]);
}

void qzo_decode_face(const uint8_t* p, QzoFaceRecord* f)
{
    f->front_material = qzo_get_u16(p + 0);
    f->back_material = qzo_get_u16(p + 2);
    for (int i = 0; i < 3; i++) {
        f->corner[i] = qzo_get_i32(p + 4 + 4 * i);
        f->u[i] = qzo_get_u32(p + 16 + 4 * i);
        f->v[i] = qzo_get_u32(p + 28 + 4 * i);
        f->shade[i] = qzo_get_u32(p + 40 + 4 * i);
        f->normal[i] = qzo_get_i16(p + 52 + 2 * i);
    }
    f->flags = p[58];
    f->reserved[0] = p[59];
    f->reserved[1] = p[60];
}

void qzo_encode_face(uint8_t* p, const QzoFaceRecord* f)
{
    qzo_put_u16(p + 0, f->front_material);
    qzo_put_u16(p + 2, f->back_material);
    for (int i = 0; i < 3; i++) {
        qzo_put_i32(p + 4 + 4 * i, f->corner[i]);
        qzo_put_u32(p + 16 + 4 * i, f->u[i]);
        qzo_put_u32(p + 28 + 4 * i, f->v[i]);
        qzo_put_u32(p + 40 + 4 * i, f->shade[i]);
        qzo_put_i16(p + 52 + 2 * i, f->normal[i]);
    }
    p[58] = f->flags;
    p[59] = f->reserved[0];
    p[60] = f->reserved[1];
}

static void decode_key_header(const uint8_t* p, QzoKeyRecord* k)
{
    k->frame = qzo_get_i32(p + 0);
    k->flags = p[4];
    k->opaque5 = p[5];
    k->tension = qzo_get_f32(p + 6);
    k->continuity = qzo_get_f32(p + 10);
    k->bias = qzo_get_f32(p + 14);
    std::memcpy(k->opaque18, p + 18, 8);
}

static void encode_key_header(uint8_t* p, const QzoKeyRecord* k)
{
    qzo_put_i32(p + 0, k->frame);
    p[4] = k->flags;
    p[5] = k->opaque5;
    qzo_put_f32(p + 6, k->tension);
    qzo_put_f32(p + 10, k->continuity);
    qzo_put_f32(p + 14, k->bias);
    std::memcpy(p + 18, k->opaque18, 8);
}

void qzo_decode_rotation_key(const uint8_t* p, QzoKeyRecord* k)
{
    decode_key_header(p, k);
    for (int i = 0; i < 4; i++) {
        k->value[i] = qzo_get_f32(p + 26 + 4 * i);
        k->accumulated[i] = qzo_get_f32(p + 106 + 4 * i);
    }
    std::memcpy(k->opaque, p + 42, 64);
}

void qzo_encode_rotation_key(uint8_t* p, const QzoKeyRecord* k)
{
    encode_key_header(p, k);
    for (int i = 0; i < 4; i++) {
        qzo_put_f32(p + 26 + 4 * i, k->value[i]);
        qzo_put_f32(p + 106 + 4 * i, k->accumulated[i]);
    }
    std::memcpy(p + 42, k->opaque, 64);
}

void qzo_decode_position_key(const uint8_t* p, QzoKeyRecord* k)
{
    decode_key_header(p, k);
    for (int i = 0; i < 3; i++)
        k->value[i] = qzo_get_f32(p + 26 + 4 * i);
    k->value[3] = 0.0f;
    std::memcpy(k->opaque, p + 38, 64);
    for (float& a : k->accumulated)
        a = 0.0f;
}

void qzo_encode_position_key(uint8_t* p, const QzoKeyRecord* k)
{
    encode_key_header(p, k);
    for (int i = 0; i < 3; i++)
        qzo_put_f32(p + 26 + 4 * i, k->value[i]);
    std::memcpy(p + 38, k->opaque, 64);
}

int qzo_take_string(const uint8_t* p, int64_t avail, char* out)
{
    int n = 0;
    while (n < QZO_STRING_LIMIT && n < avail) {
        out[n] = char(p[n]);
        n++;
        if (p[n - 1] == 0)
            return n;
    }
    out[n] = 0;
    return n;
}
