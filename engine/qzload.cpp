// The QZO object reader.
//
// Every chunk is checked before it is used: lengths against their parent
// and the file, counts against the bytes of their chunk, and every vertex,
// face, material, texture, shade-table and segment number against its
// table. A file that cannot be read as the format says gives null, and the
// object built so far is freed.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/qzdevice.h"
#include "engine/qzglobals.h"
#include "engine/qzkey.h"
#include "engine/qzmaterial.h"
#include "engine/qzmath.h"
#include "engine/qzo.h"
#include "engine/qzobject.h"
#include "engine/qzobjutil.h"
#include "engine/qzresult.h"
#include "engine/qzshade.h"
#include "engine/qztexture.h"
#include "toolkit/kreader.h"
#include "toolkit/libr.h"

namespace {

// The reader's state: one load at a time.
struct LoadState {
    uint32_t flags;
    KbxReader* reader;
    QzObject* object;
    QzSegment* segment;       // the current segment, null before the first name
    int32_t segments_named;
    int32_t highest_frame;
    bool failed;              // the file is malformed: the load gives null

    int32_t texture_map[QZ_LOAD_MAX_TEXTURES];
    int32_t material_map[QZ_LOAD_MAX_MATERIALS];
    int32_t shade_map[QZ_LOAD_MAX_SHADE_TABLES];
    int32_t material_count;   // materials of this file's list (END chunks)
    bool material_added[QZ_LOAD_MAX_MATERIALS];

    // The material being built. Its texture and table numbers are kept as
    // the file gives them and mapped once at each END, so a number carried
    // over to the next material is not mapped twice.
    QzMaterial material;
    int32_t texture_number;
    uint8_t table_number;
};

LoadState S;
char string_buffer[QZO_STRING_LIMIT + 1];

void fail() { S.failed = true; }

// A fixed payload of `bytes` must fit the chunk; otherwise the file is bad.
bool payload_fits(const QzChunkHeader& h, int64_t bytes)
{
    if (int64_t(h.length) - QZO_CHUNK_HEADER_SIZE >= bytes)
        return true;
    fail();
    return false;
}

// Positions the reader at the chunk's payload.
bool enter(const QzChunkHeader& h)
{
    if (kbx_reader_seek(S.reader, int64_t(h.start) + QZO_CHUNK_HEADER_SIZE))
        return true;
    fail();
    return false;
}

// The next chunk of a list that lies wholly inside it, the reader at its
// payload; false at the end of the list or once the file has failed.
bool next_chunk(QzChunkCursor* c, QzChunkHeader* h)
{
    while (!S.failed) {
        QzChunkStep step = qz_read_chunk_header(S.reader, c, h);
        if (step == QZO_CHUNK_END)
            return false;
        if (step == QZO_CHUNK_HANDLE && enter(*h))
            return true;
    }
    return false;
}

// A record count at the payload start: 0 <= count and the records fit the
// chunk (in 64 bits). -1 (and the file failed) otherwise.
int32_t read_count(const QzChunkHeader& h, int32_t record_size)
{
    if (!payload_fits(h, 4))
        return -1;
    int32_t count = kbx_read_i32le(S.reader);
    if (kbx_reader_failed(S.reader) || count < 0 ||
        int64_t(QZO_CHUNK_HEADER_SIZE) + 4 + int64_t(count) * record_size > int64_t(h.length)) {
        fail();
        return -1;
    }
    return count;
}

bool read_bytes(void* out, size_t n)
{
    if (kbx_reader_read(S.reader, out, n) == n && !kbx_reader_error(S.reader))
        return true;
    fail();
    return false;
}

char* copy_text(const char* s)
{
    char* c = qz_copy_name(s);
    if (!c)
        fail();
    return c;
}

void* zeroed(size_t count, size_t size)
{
    if (count == 0)
        return nullptr;
    void* p = std::calloc(count, size);
    if (!p)
        fail();
    return p;
}

// ---------------------------------------------------------------------------
// Lists.
// ---------------------------------------------------------------------------

// Names of a list chunk: a signed 16-bit count, then the names, read no
// further than the chunk's end and mapped no further than the map's room.
template <typename Load>
void read_name_list(const QzChunkHeader& h, int capacity, Load load)
{
    if (!payload_fits(h, 2) || !enter(h))
        return;
    int32_t count = kbx_read_i16le(S.reader);
    for (int32_t i = 0; i < count && i < capacity; i++) {
        if (kbx_reader_tell(S.reader) >= h.end)
            break;
        const char* name = qz_read_string(S.reader, h.end);
        load(i, name);
        if (kbx_reader_failed(S.reader)) {
            fail();
            return;
        }
    }
}

void qz_read_shade_table_list(const QzChunkHeader& h)
{
    read_name_list(h, QZ_LOAD_MAX_SHADE_TABLES, [](int32_t i, const char* name) {
        // The name may live in the string buffer: keep it across the load.
        char key[QZO_STRING_LIMIT + 1];
        int32_t r = qz_load_shade_table(name);
        if (r == QZ_SHADE_TABLE_ALREADY_LOADED) {
            qz_shade_table_key(name, key, sizeof key);
            r = qz_find_shade_table(key);
            S.shade_map[i] = r >= 0 ? r : 0;
        } else if (r < 0) {
            if (qz_log_flags & QZ_LOG_LOAD_FAILURES)
                qz_log_result(r, name);
        } else {
            S.shade_map[i] = r;
        }
    });
}

void qz_read_texture_list(const QzChunkHeader& h)
{
    read_name_list(h, QZ_LOAD_MAX_TEXTURES, [](int32_t i, const char* name) {
        int32_t r = qz_device.load_texture(name);
        if (r == QZ_TEXTURE_ALREADY_LOADED) {
            r = qz_find_texture(name);
            S.texture_map[i] = r >= 0 ? r : 0;
        } else if (r < 0) {
            if (qz_log_flags & QZ_LOG_LOAD_FAILURES)
                qz_log_result(r, name);
        } else {
            S.texture_map[i] = r;
        }
    });
}

// ---------------------------------------------------------------------------
// Materials.
// ---------------------------------------------------------------------------

void end_material()
{
    int32_t n = S.material_count++;
    if (n >= QZ_LOAD_MAX_MATERIALS)
        return;  // beyond the map: neither registered nor mapped
    int32_t index = 0;
    // A material without a name would take the first free slot without
    // registering anything: it maps to 0.
    if (S.material.name[0]) {
        int32_t found = qz_find_material(S.material.name);
        if (found >= 0) {
            index = found;
        } else {
            QzMaterial m = S.material;
            int32_t t = S.texture_number;
            m.texture = t >= 0 && t < QZ_LOAD_MAX_TEXTURES ? S.texture_map[t] : 0;
            m.shade_table = S.table_number < QZ_LOAD_MAX_SHADE_TABLES ? uint8_t(S.shade_map[S.table_number]) : 0;
            int32_t added = qz_add_material(&m);
            if (added >= 0) {
                index = added;
                S.material_added[n] = true;
            }
        }
    }
    S.material_map[n] = index;
}

void qz_read_material_list(const QzChunkHeader& list)
{
    QzChunkCursor c = qz_chunk_children(&list, 0);
    QzChunkHeader h;
    QzMaterial& m = S.material;
    const int32_t first = S.material_count;  // numbering runs on across lists
    while (next_chunk(&c, &h)) {
        KbxReader* r = S.reader;
        switch (h.tag) {
        case QZOCHUNK_MATERIAL_NAME: {
            const char* s = qz_read_string(r, h.end);
            std::strncpy(m.name, s, QZ_MATERIAL_NAME_MAX);  // longer names are cut to 18
            m.name[QZ_MATERIAL_NAME_MAX] = 0;
            break;
        }
        case QZOCHUNK_MATERIAL_METHOD:
            if (payload_fits(h, 4))
                m.method = kbx_read_i32le(r);
            break;
        case QZOCHUNK_MATERIAL_TEXNUM:
            if (payload_fits(h, 4))
                S.texture_number = kbx_read_i32le(r);
            break;
        case QZOCHUNK_MATERIAL_BASECOLOR:
            if (payload_fits(h, 1))
                m.base_colour = kbx_read_u8(r);
            break;
        case QZOCHUNK_MATERIAL_SHADES:
            if (payload_fits(h, 4))
                m.shades = kbx_read_i32le(r);
            break;
        case QZOCHUNK_MATERIAL_TABLE:
            if (payload_fits(h, 1))
                S.table_number = kbx_read_u8(r);
            break;
        case QZOCHUNK_MATERIAL_ENVMAP:
            if (payload_fits(h, 2)) {
                m.env_map = kbx_read_u8(r);
                m.env_axis = kbx_read_u8(r);
            }
            break;
        case QZOCHUNK_MATERIAL_MIPMAP:
            if (payload_fits(h, 13)) {
                m.mip_flag = kbx_read_u8(r);
                for (uint16_t& v : m.mip_materials)
                    v = kbx_read_u16le(r);
                for (uint8_t& s : m.mip_shifts)
                    s = kbx_read_u8(r);
            }
            break;
        case QZOCHUNK_MATERIAL_COLOR:
            if (payload_fits(h, 16)) {
                for (float& v : m.colour)
                    v = qz_bits_float(kbx_read_i32le(r));
                m.alpha = qz_bits_float(kbx_read_i32le(r));
            }
            break;
        case QZOCHUNK_MATERIAL_END:
            end_material();
            break;
        }
        if (kbx_reader_failed(r))
            fail();
    }
    // Mip materials are file numbers: map those that name a material of
    // this file through the map, in the materials this list added (an
    // earlier list's were mapped at its own end).
    int32_t known = S.material_count < QZ_LOAD_MAX_MATERIALS ? S.material_count : QZ_LOAD_MAX_MATERIALS;
    for (int32_t n = first; n < known; n++) {
        if (!S.material_added[n])
            continue;
        QzMaterial* t = &qz_materials[S.material_map[n]];
        for (uint16_t& v : t->mip_materials)
            if (v < known)
                v = uint16_t(S.material_map[v]);
    }
}

// ---------------------------------------------------------------------------
// Segments.
// ---------------------------------------------------------------------------

void free_segment_keys(QzSegment* s)
{
    std::free(s->rotation_keys);
    std::free(s->position_keys);
    std::free(s->extra_keys);
    s->rotation_keys = s->position_keys = s->extra_keys = nullptr;
    s->rotation_key_count = s->position_key_count = s->extra_key_count = 0;
}

void qz_read_vertices(const QzChunkHeader& h)
{
    QzSegment* s = S.segment;
    // Faces already point into the current vertices.
    if (s->faces) {
        fail();
        return;
    }
    int32_t count = read_count(h, QZO_VERTEX_RECORD_SIZE);
    if (count < 0)
        return;
    std::free(s->vertices);
    std::free(s->view_vertices);
    s->vertices = static_cast<QzVertex*>(zeroed(size_t(count), sizeof(QzVertex)));
    s->view_vertices = static_cast<QzViewVertex*>(zeroed(size_t(count), sizeof(QzViewVertex)));
    s->vertex_count = s->vertices && s->view_vertices ? count : 0;
    for (int32_t i = 0; i < s->vertex_count; i++) {
        uint8_t rec[QZO_VERTEX_RECORD_SIZE];
        if (!read_bytes(rec, sizeof rec))
            return;
        qzo_decode_vertex(rec, &s->vertices[i]);
        s->vertices[i].view = &s->view_vertices[i];
    }
}

// The face's corner coordinates from the file's 0..1 floats into what the
// bound device draws with.
void convert_face(QzFace* f)
{
    const QzMaterial* m = f->front_material < qz_material_count ? &qz_materials[f->front_material] : nullptr;
    const QzTexture* t = nullptr;
    if (m && m->texture >= 0 && m->texture < qz_texture_count && qz_textures[m->texture].name)
        t = &qz_textures[m->texture];
    if (qz_glide_coords) {
        float su = t ? 255.0f * t->scale_u : 255.0f;
        float sv = t ? 255.0f * t->scale_v : 255.0f;
        for (int c = 0; c < 3; c++) {
            f->u[c] = qz_float_bits(qz_bits_float(f->u[c]) * su);
            f->v[c] = qz_float_bits(qz_bits_float(f->v[c]) * sv);
        }
        return;
    }
    float su = t ? float(t->width) * 65536.0f : 1.0f;
    float sv = t ? float(t->height) * 65536.0f : 1.0f;
    float ss = m ? float(m->shades) * 65536.0f : 0.0f;
    // The products are taken exactly and truncated, NaN and overflow
    // saturating to INT32_MIN.
    for (int c = 0; c < 3; c++) {
        f->u[c] = qz_trunc_i32(double(qz_bits_float(f->u[c])) * double(su));
        f->v[c] = qz_trunc_i32(double(qz_bits_float(f->v[c])) * double(sv));
        f->shade[c] = qz_trunc_i32(double(qz_bits_float(f->shade[c])) * double(ss));
    }
}

uint16_t map_face_material(uint16_t m)
{
    if (S.material_count > 0)
        return m < QZ_LOAD_MAX_MATERIALS ? uint16_t(S.material_map[m]) : 0;
    // Raw table indices: one past the table would be read later.
    return m < qz_material_count ? m : 0;
}

void qz_read_faces(const QzChunkHeader& h)
{
    QzSegment* s = S.segment;
    int32_t count = read_count(h, QZO_FACE_RECORD_SIZE);
    if (count < 0)
        return;
    std::free(s->faces);
    s->face_count = 0;
    s->faces = static_cast<QzFace*>(zeroed(size_t(count), sizeof(QzFace)));
    if (!s->faces)
        return;
    s->face_count = count;
    for (int32_t i = 0; i < count; i++) {
        uint8_t rec[QZO_FACE_RECORD_SIZE];
        if (!read_bytes(rec, sizeof rec))
            return;
        QzFace* f = &s->faces[i];
        int32_t corner[3];
        qzo_decode_face(rec, f, corner);
        // Corners must name vertices of this segment (read before its faces).
        for (int c = 0; c < 3; c++) {
            if (corner[c] < 0 || corner[c] >= s->vertex_count) {
                fail();
                return;
            }
            f->corners[c] = qz_vertex_at(s->vertices, corner[c]);
        }
        f->front_material = map_face_material(f->front_material);
        f->back_material = map_face_material(f->back_material);
        convert_face(f);
    }
}

void read_keys(const QzChunkHeader& h, int32_t* count_out, QzKeyframe** keys_out, bool rotation)
{
    int32_t size = rotation ? QZO_ROTATION_KEY_SIZE : QZO_POSITION_KEY_SIZE;
    int32_t count = read_count(h, size);
    if (count < 0)
        return;
    std::free(*keys_out);
    *count_out = 0;
    *keys_out = static_cast<QzKeyframe*>(zeroed(size_t(count), sizeof(QzKeyframe)));
    if (!*keys_out)
        return;
    *count_out = count;
    for (int32_t i = 0; i < count; i++) {
        uint8_t rec[QZO_ROTATION_KEY_SIZE];
        if (!read_bytes(rec, size_t(size)))
            return;
        QzKeyframe* k = &(*keys_out)[i];
        if (rotation)
            qzo_decode_rotation_key(rec, k);
        else
            qzo_decode_position_key(rec, k);
        int32_t frame = k->frame;
        if (frame > S.highest_frame)
            S.highest_frame = frame;
    }
}

void qz_read_rotation_keys(const QzChunkHeader& h)
{
    read_keys(h, &S.segment->rotation_key_count, &S.segment->rotation_keys, true);
}
void qz_read_position_keys(const QzChunkHeader& h)
{
    read_keys(h, &S.segment->position_key_count, &S.segment->position_keys, false);
}
void qz_read_extra_keys(const QzChunkHeader& h)
{
    read_keys(h, &S.segment->extra_key_count, &S.segment->extra_keys, false);
}

void qz_read_segment_pivot(const QzChunkHeader& h)
{
    if (payload_fits(h, 12))
        for (float& p : S.segment->pivot)
            p = qz_bits_float(kbx_read_i32le(S.reader));
}

void read_segment_matrix(const QzChunkHeader& h)
{
    if (payload_fits(h, 64))
        for (float& v : S.segment->local.m)
            v = qz_bits_float(kbx_read_i32le(S.reader));
}

// Links name segments of this object; -1 (or any number outside the object)
// is none.
void qz_read_segment_links(const QzChunkHeader& h)
{
    if (!payload_fits(h, 12))
        return;
    QzSegment** links[3] = {&S.segment->child, &S.segment->next, &S.segment->extra};
    for (QzSegment** l : links) {
        int32_t i = kbx_read_i32le(S.reader);
        *l = i >= 0 && i < S.object->segment_count ? &S.object->segments[i] : nullptr;
    }
}

void free_segments(QzObject* o)
{
    for (int32_t i = 0; i < o->segment_count; i++) {
        qz_free_segment_data(&o->segments[i]);
        free_segment_keys(&o->segments[i]);
    }
    std::free(o->segments);
    o->segments = nullptr;
    o->segment_count = 0;
}

void qz_read_segments(const QzChunkHeader& list)
{
    if (!payload_fits(list, 4))
        return;
    int32_t count = kbx_read_i32le(S.reader);
    // Every segment begins with a chunk of its own, so a count the chunk
    // cannot hold is not a count of this file.
    if (count < 0 || int64_t(count) * QZO_CHUNK_HEADER_SIZE > int64_t(list.length) - 10) {
        fail();
        return;
    }
    // A second segments chunk replaces the first.
    free_segments(S.object);
    S.segment = nullptr;
    S.segments_named = 0;
    S.object->segments = static_cast<QzSegment*>(zeroed(size_t(count), sizeof(QzSegment)));
    if (count > 0 && !S.object->segments)
        return;
    S.object->segment_count = count;
    for (int32_t i = 0; i < count; i++)
        S.object->segments[i].index = i;

    QzChunkCursor c = qz_chunk_children(&list, 4);
    QzChunkHeader h;
    while (next_chunk(&c, &h)) {
        if (h.tag == QZOCHUNK_SEGMENTNAME) {
            // Names beyond the count, and the chunks after them, are ignored.
            S.segment = nullptr;
            if (S.segments_named < count) {
                S.segment = &S.object->segments[S.segments_named++];
                std::free(S.segment->name);
                S.segment->name = copy_text(qz_read_string(S.reader, h.end));
            }
            continue;
        }
        if (!S.segment)
            continue;  // a segment's chunk before any name: ignored
        switch (h.tag) {
        case QZOCHUNK_SEGMENTFLAGS:
            if (payload_fits(h, 4))
                S.segment->flags = kbx_read_u32le(S.reader);
            break;
        case QZOCHUNK_VERTICES:
            qz_read_vertices(h);
            break;
        case QZOCHUNK_FACES:
            qz_read_faces(h);
            break;
        case QZOCHUNK_SEGMENTPIVOT:
            qz_read_segment_pivot(h);
            break;
        case QZOCHUNK_SEGMENTMATRIX:
            read_segment_matrix(h);
            break;
        case QZOCHUNK_ROTATIONKEYS:
            qz_read_rotation_keys(h);
            break;
        case QZOCHUNK_POSITIONKEYS:
            qz_read_position_keys(h);
            break;
        case QZOCHUNK_EXTRAKEYS:
            qz_read_extra_keys(h);
            break;
        case QZOCHUNK_SEGMENTLINKS:
            qz_read_segment_links(h);
            break;
        }
        if (kbx_reader_failed(S.reader))
            fail();
    }
}

// True when the child and sibling links, which the transform follows
// recursively, come back to a segment they started from.
bool links_have_cycle(const QzObject* o)
{
    int32_t n = o->segment_count;
    std::vector<uint8_t> state(size_t(n), 0);  // 0 new, 1 on the path, 2 done
    std::vector<std::pair<int32_t, int>> stack;
    for (int32_t root = 0; root < n; root++) {
        if (state[size_t(root)])
            continue;
        stack.push_back({root, 0});
        state[size_t(root)] = 1;
        while (!stack.empty()) {
            auto& [i, edge] = stack.back();
            const QzSegment* s = &o->segments[i];
            if (edge < 2) {
                const QzSegment* next = edge == 0 ? s->child : s->next;
                edge++;
                if (!next)
                    continue;
                int32_t j = int32_t(next - o->segments);
                if (state[size_t(j)] == 1)
                    return true;
                if (state[size_t(j)] == 0) {
                    state[size_t(j)] = 1;
                    stack.push_back({j, 0});
                }
            } else {
                state[size_t(i)] = 2;
                stack.pop_back();
            }
        }
    }
    return false;
}

void qz_read_object_chunks(const QzChunkHeader& signature)
{
    QzChunkCursor c = qz_chunk_children(&signature, 0);
    QzChunkHeader h;
    while (next_chunk(&c, &h)) {
        switch (h.tag) {
        case QZOCHUNK_OBJECTNAME:
            std::free(S.object->name);
            S.object->name = copy_text(qz_read_string(S.reader, h.end));
            break;
        case QZOCHUNK_SEGMENTS:
            qz_read_segments(h);
            break;
        case QZOCHUNK_SHADETABLELIST:
            if (!(S.flags & QZ_LOAD_NO_SHADE_TABLES))
                qz_read_shade_table_list(h);
            break;
        case QZOCHUNK_TEXTURELIST:
            if (!(S.flags & QZ_LOAD_NO_TEXTURES))
                qz_read_texture_list(h);
            break;
        case QZOCHUNK_MATERIALLIST:
            if (!(S.flags & QZ_LOAD_NO_MATERIALS))
                qz_read_material_list(h);
            break;
        }  // the version and the object flags are not used
        if (kbx_reader_failed(S.reader))
            fail();
    }
}

KbxReader* qz_open_object_file(const char* name)
{
    // A missing library member fails the load instead of ending the program.
    return kbx_open_resource(name, false);
}

}  // namespace

char* qz_read_string(KbxReader* reader, int64_t end)
{
    int64_t pos = kbx_reader_tell(reader);
    int64_t limit = end >= 0 ? end : kbx_reader_size(reader);
    int n = 0;
    while (n < QZO_STRING_LIMIT && pos + n < limit) {
        int c = kbx_reader_getc(reader);
        if (c < 0)
            break;
        string_buffer[n++] = char(c);
        if (c == 0)
            return string_buffer;
    }
    string_buffer[n] = 0;
    return string_buffer;
}

QzChunkStep qz_read_chunk_header(KbxReader* reader, QzChunkCursor* cursor, QzChunkHeader* header)
{
    if (cursor->pos + QZO_CHUNK_HEADER_SIZE > cursor->end || !kbx_reader_seek(reader, cursor->pos))
        return QZO_CHUNK_END;
    uint16_t tag = kbx_read_u16le(reader);
    int32_t length = kbx_read_i32le(reader);
    if (kbx_reader_failed(reader))
        return QZO_CHUNK_END;
    return qz_chunk_step(cursor, tag, length, header);
}

QzObject* qz_load_object(const char* name, uint32_t flags)
{
    if (!name)
        return nullptr;
    KbxReader* reader = qz_open_object_file(name);
    if (!reader)
        return nullptr;
    QzObject* o = qz_read_object(reader, flags);
    kbx_close_reader(reader);
    return o;
}

QzObject* qz_read_object(KbxReader* reader, uint32_t flags)
{
    std::memset(&S, 0, sizeof S);
    S.flags = flags;
    S.reader = reader;
    // The material record starts zeroed with colour and alpha 255.
    S.material.colour[0] = S.material.colour[1] = S.material.colour[2] = 255.0f;
    S.material.alpha = 255.0f;

    // The signature chunk must be the file (bytes behind it are not read).
    QzChunkCursor file{kbx_reader_tell(reader), kbx_reader_size(reader)};
    QzChunkHeader signature;
    if (qz_read_chunk_header(reader, &file, &signature) != QZO_CHUNK_HANDLE || signature.tag != QZOCHUNK_SIGNATURE)
        return nullptr;
    S.object = qz_alloc_object();
    if (!S.object)
        return nullptr;
    qz_read_object_chunks(signature);
    S.reader = nullptr;

    QzObject* o = S.object;
    S.object = nullptr;
    S.segment = nullptr;
    if (!S.failed && links_have_cycle(o))
        S.failed = true;
    if (S.failed) {
        qz_free_object(o);
        return nullptr;
    }
    // The billboard transform reads the centre and four corners.
    for (int32_t i = 0; i < o->segment_count; i++)
        if (o->segments[i].vertex_count < 5)
            o->segments[i].flags &= ~QZ_SEG_BILLBOARD;
    o->highest_frame = S.highest_frame;
    qz_compute_object_bounds(o);
    return o;
}
