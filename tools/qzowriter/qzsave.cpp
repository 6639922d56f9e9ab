// The QZO object writer.
//
// Chunk lengths come from the size steps, computed before anything is
// written; the chunks are then emitted in the reader's order through the
// little-endian codecs, into one buffer that is written out whole.
#include "tools/qzowriter/qzsave.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/qzglobals.h"
#include "engine/qzkey.h"
#include "engine/qzmaterial.h"
#include "engine/qzo.h"
#include "engine/qzobject.h"
#include "engine/qzshade.h"
#include "engine/qztexture.h"
#include "pc/pc.h"
#include "toolkit/kreader.h"

namespace {

// One kind of table entry and its file numbering: map[entry] = file number
// (0 when unnumbered), list[file number] = entry.
struct Numbering {
    std::vector<int32_t> map;
    // Tells an entry that has file number 0 from one that has no number, which map alone cannot
    // do.
    std::vector<uint8_t> numbered;
    std::vector<int32_t> list;
    // The most entries the list may take. Later ones are ignored, so references to them are
    // written as 0.
    size_t capacity;

    // Must run before each save: it drops the numbers of the last one and fits map to the table's
    // present size. A negative count is taken as an empty table.
    void reset(int32_t entries, size_t room)
    {
        size_t n = entries > 0 ? size_t(entries) : 0;
        map.assign(n, 0);
        numbered.assign(n, 0);
        list.clear();
        capacity = room;
    }
    // The file number of a table entry; 0 outside the table or unnumbered.
    int32_t file_number(int32_t entry) const
    {
        return entry >= 0 && size_t(entry) < map.size() ? map[size_t(entry)] : 0;
    }
    // Numbers follow the order of first arrival, and repeats change nothing. Adding 7, 3 and 7
    // gives list {7, 3}, so 7 is file number 0 and 3 is file number 1.
    void add(int32_t entry)
    {
        if (entry < 0 || size_t(entry) >= map.size() || numbered[size_t(entry)] || list.size() >= capacity)
            return;
        numbered[size_t(entry)] = 1;
        map[size_t(entry)] = int32_t(list.size());
        list.push_back(entry);
    }
};

// Writer state for one save.
struct SaveState {
    // Borrowed from the caller for the length of the save, not owned.
    const QzObject* object;
    Numbering materials, textures, shade_tables;
    std::vector<uint8_t> out;
};

// Shared by the numbering, size and emitting steps, so only one save can run at a time.
SaveState W;

// ---------------------------------------------------------------------------
// Numbering.
// ---------------------------------------------------------------------------

bool material_named(int32_t m)
{
    // Also the bounds check for the code that indexes qz_materials later: what passes here is a
    // valid entry with a nonempty name.
    return qz_materials && m >= 0 && m < qz_material_count && qz_materials[m].name[0];
}
bool texture_named(int32_t t) { return qz_textures && t >= 0 && t < qz_texture_count && qz_textures[t].name; }
bool shade_table_named(int32_t s)
{
    return qz_shade_tables && s >= 0 && s < qz_shade_table_count && qz_shade_tables[s].name;
}

void qz_map_material(int32_t m)
{
    if (material_named(m))
        W.materials.add(m);
}
void qz_map_texture(int32_t t)
{
    // Textures below qz_first_saved_texture get no number, so materials that use them are written
    // with texture 0.
    if (texture_named(t) && t >= qz_first_saved_texture)
        W.textures.add(t);
}
void qz_map_shade_table(int32_t s)
{
    if (shade_table_named(s))
        W.shade_tables.add(s);
}

// A face's material and, when its mip flag is set, its four mip materials.
void map_face_material(int32_t m)
{
    // The mip materials must be numbered too, or the mip chunk would refer to them as 0. This goes
    // one level deep: the mips of a mip material are not followed.
    qz_map_material(m);
    if (!material_named(m) || !qz_materials[m].mip_flag)
        return;
    for (uint16_t mip : qz_materials[m].mip_materials)
        qz_map_material(mip);
}

// This count and the ones below turn a missing array or a negative count into 0. The size steps
// and the emitting steps both use them, which keeps the chunk lengths equal to what is written.
int32_t segment_face_count(const QzSegment* s) { return s->faces && s->face_count > 0 ? s->face_count : 0; }
int32_t segment_vertex_count(const QzSegment* s)
{
    return s->vertices && s->vertex_count > 0 ? s->vertex_count : 0;
}
int32_t key_count(int32_t count, const QzKeyframe* keys) { return keys && count > 0 ? count : 0; }
int32_t object_segment_count(const QzObject* o) { return o->segments && o->segment_count > 0 ? o->segment_count : 0; }

void qz_map_used_materials()
{
    const QzObject* o = W.object;
    for (int32_t i = 0; i < object_segment_count(o); i++) {
        const QzSegment* s = &o->segments[i];
        for (int32_t f = 0; f < segment_face_count(s); f++) {
            map_face_material(s->faces[f].front_material);
            map_face_material(s->faces[f].back_material);
        }
    }
}
// Walks the materials already numbered, so it must run after qz_map_used_materials, as must the
// shade table step.
void qz_map_used_textures()
{
    for (int32_t m : W.materials.list)
        qz_map_texture(qz_materials[m].texture);
}
void qz_map_used_shade_tables()
{
    for (int32_t m : W.materials.list)
        qz_map_shade_table(qz_materials[m].shade_table);
}

// Numbers follow table order with the unnamed entries left out: if just 0 and 2 are named, 2
// becomes file number 1.
void qz_map_all_materials()
{
    for (int32_t m = 0; m < qz_material_count; m++)
        qz_map_material(m);
}
void qz_map_all_textures()
{
    for (int32_t t = 0; t < qz_texture_count; t++)
        qz_map_texture(t);
}
void qz_map_all_shade_tables()
{
    for (int32_t s = 0; s < qz_shade_table_count; s++)
        qz_map_shade_table(s);
}

// ---------------------------------------------------------------------------
// Sizes (each chunk's full length as written).
// ---------------------------------------------------------------------------

int64_t qz_string_size(const char* s) { return int64_t(s ? std::strlen(s) : 0) + 1; }

// Must match qz_write_material_chunks. Its ten chunks take 105 bytes (6 + 10 + 10 + 7 + 10 + 7 + 8
// + 19 + 22 + 6) besides the name and its NUL, and the fixed size stands for these. A new chunk
// there has to be counted here.
int64_t qz_material_size(int32_t m) { return qz_string_size(qz_materials[m].name) + QZO_MATERIAL_FIXED_SIZE; }

// Must match the chunks qz_write_segments_chunk emits per segment. Besides the name and the
// records they take 172 bytes: 6 for the name header, 10 for the flags, 10 each for vertices,
// faces and three key lists, 18 for the pivot, 70 for the matrix and 18 for the links.
int64_t qz_segment_chunk_size(const QzSegment* s)
{
    return qz_string_size(s->name) + int64_t(QZO_VERTEX_RECORD_SIZE) * segment_vertex_count(s) +
           int64_t(QZO_FACE_RECORD_SIZE) * segment_face_count(s) +
           int64_t(QZO_ROTATION_KEY_SIZE) * key_count(s->rotation_key_count, s->rotation_keys) +
           int64_t(QZO_POSITION_KEY_SIZE) * key_count(s->position_key_count, s->position_keys) +
           int64_t(QZO_POSITION_KEY_SIZE) * key_count(s->extra_key_count, s->extra_keys) + QZO_SEGMENT_FIXED_SIZE;
}

int64_t qz_shade_table_list_size()
{
    // The 6-byte header and the 16-bit count; the texture list starts the same way.
    int64_t n = 8;
    for (int32_t s : W.shade_tables.list)
        n += qz_string_size(qz_shade_tables[s].name);
    return n;
}

int64_t qz_texture_list_size()
{
    int64_t n = 8;
    for (int32_t t : W.textures.list)
        n += qz_string_size(qz_textures[t].name);
    return n;
}

int64_t material_list_size()
{
    int64_t n = QZO_CHUNK_HEADER_SIZE;
    for (int32_t m : W.materials.list)
        n += qz_material_size(m);
    return n;
}

int64_t segments_size()
{
    // The 6-byte header and the 32-bit segment count.
    int64_t n = 10;
    const QzObject* o = W.object;
    for (int32_t i = 0; i < object_segment_count(o); i++)
        n += qz_segment_chunk_size(&o->segments[i]);
    return n;
}

// The signature chunk's length: everything in the file.
int64_t qz_object_file_size()
{
    // The terms follow the order of writing: the signature header, the version (10), the three
    // lists, the object name, the object flags (10) and the segments.
    return QZO_CHUNK_HEADER_SIZE + 10 + qz_shade_table_list_size() + qz_texture_list_size() + material_list_size() +
           (QZO_CHUNK_HEADER_SIZE + qz_string_size(W.object->name)) + 10 + segments_size();
}

// ---------------------------------------------------------------------------
// Emitting.
// ---------------------------------------------------------------------------

void put_u8(uint8_t v) { W.out.push_back(v); }
void put_u16(uint16_t v)
{
    uint8_t p[2];
    qzo_put_u16(p, v);
    W.out.insert(W.out.end(), p, p + 2);
}
void put_i32(int32_t v)
{
    uint8_t p[4];
    qzo_put_i32(p, v);
    W.out.insert(W.out.end(), p, p + 4);
}
void put_f32(float v)
{
    uint8_t p[4];
    qzo_put_f32(p, v);
    W.out.insert(W.out.end(), p, p + 4);
}
void put_bytes(const uint8_t* p, size_t n) { W.out.insert(W.out.end(), p, p + n); }
// Writes 6 bytes, a 16-bit tag and a 32-bit length. The length counts these 6 bytes as well.
void put_header(uint16_t tag, int64_t length)
{
    put_u16(tag);
    put_i32(int32_t(length));
}

// A missing name is written as a single NUL.
void qz_write_string(const char* s)
{
    if (s)
        put_bytes(reinterpret_cast<const uint8_t*>(s), std::strlen(s));
    put_u8(0);
}

// size must be the full chunk length for this same list, worked out beforehand. name turns a table
// entry into its string, so one function serves both tables.
void write_name_list(uint16_t tag, int64_t size, const std::vector<int32_t>& list, char* (*name)(int32_t))
{
    put_header(tag, size);
    put_u16(uint16_t(list.size()));
    for (int32_t e : list)
        qz_write_string(name(e));
}

void qz_write_shade_table_list_chunk()
{
    write_name_list(QZOCHUNK_SHADETABLELIST, qz_shade_table_list_size(), W.shade_tables.list,
                    [](int32_t s) { return qz_shade_tables[s].name; });
}

void qz_write_texture_list_chunk()
{
    write_name_list(QZOCHUNK_TEXTURELIST, qz_texture_list_size(), W.textures.list,
                    [](int32_t t) { return qz_textures[t].name; });
}

// 6 bytes of header and 4 of value; the byte version below has 6 and 1.
void write_i32_chunk(uint16_t tag, int32_t v)
{
    put_header(tag, 10);
    put_i32(v);
}
void write_u8_chunk(uint16_t tag, uint8_t v)
{
    put_header(tag, 7);
    put_u8(v);
}

// index is a table entry, but every reference inside the chunks is written as a file number,
// because the reader's tables are laid out in list order. The name chunk opens the material and
// the end chunk closes it.
void qz_write_material_chunks(int32_t index)
{
    const QzMaterial& m = qz_materials[index];
    put_header(QZOCHUNK_MATERIAL_NAME, QZO_CHUNK_HEADER_SIZE + qz_string_size(m.name));
    qz_write_string(m.name);
    write_i32_chunk(QZOCHUNK_MATERIAL_METHOD, m.method);
    // A texture without a number is written as 0, the same value as the first texture in the list.
    write_i32_chunk(QZOCHUNK_MATERIAL_TEXNUM, W.textures.file_number(m.texture));
    write_u8_chunk(QZOCHUNK_MATERIAL_BASECOLOR, m.base_colour);
    write_i32_chunk(QZOCHUNK_MATERIAL_SHADES, m.shades);
    write_u8_chunk(QZOCHUNK_MATERIAL_TABLE, uint8_t(W.shade_tables.file_number(m.shade_table)));
    put_header(QZOCHUNK_MATERIAL_ENVMAP, 8);
    put_u8(m.env_map);
    put_u8(m.env_axis);
    // 6 for the header, 1 for the flag, 4 x 2 for the materials and 4 x 1 for the shifts.
    put_header(QZOCHUNK_MATERIAL_MIPMAP, 19);
    put_u8(m.mip_flag);
    for (uint16_t mip : m.mip_materials)
        put_u16(uint16_t(W.materials.file_number(mip)));
    for (uint8_t shift : m.mip_shifts)
        put_u8(shift);
    put_header(QZOCHUNK_MATERIAL_COLOR, 22);
    for (float c : m.colour)
        put_f32(c);
    put_f32(m.alpha);
    put_header(QZOCHUNK_MATERIAL_END, QZO_CHUNK_HEADER_SIZE);
}

void qz_write_material_list_chunk()
{
    put_header(QZOCHUNK_MATERIALLIST, material_list_size());
    for (int32_t m : W.materials.list)
        qz_write_material_chunks(m);
}

void qz_write_object_name_chunk()
{
    put_header(QZOCHUNK_OBJECTNAME, QZO_CHUNK_HEADER_SIZE + qz_string_size(W.object->name));
    qz_write_string(W.object->name);
    // The object's flags are written as 0 whatever the object holds.
    write_i32_chunk(QZOCHUNK_OBJECTFLAGS, 0);
}

void qz_write_segment_name_chunk(const QzSegment* s)
{
    put_header(QZOCHUNK_SEGMENTNAME, QZO_CHUNK_HEADER_SIZE + qz_string_size(s->name));
    qz_write_string(s->name);
    write_i32_chunk(QZOCHUNK_SEGMENTFLAGS, int32_t(s->flags));
}

void qz_write_vertices_chunk(const QzSegment* s)
{
    int32_t n = segment_vertex_count(s);
    put_header(QZOCHUNK_VERTICES, 10 + int64_t(QZO_VERTEX_RECORD_SIZE) * n);
    put_i32(n);
    for (int32_t i = 0; i < n; i++) {
        uint8_t rec[QZO_VERTEX_RECORD_SIZE];
        qzo_encode_vertex(rec, &s->vertices[i]);
        put_bytes(rec, sizeof rec);
    }
}

// A product that would be infinite (a texture of no width, a material of no
// shades) has no inverse of the reader's conversion: it gives 0.
float scaled(double value, double factor) { return float(value * factor); }
double inverse(double scale) { return scale > 0.0 ? 1.0 / scale : 0.0; }

// The face's corner values from the bound device's form back to the file's
// 0..1 floats, by its front material's texture size and shades.
void qz_convert_face_coordinates(QzFace* f)
{
    int32_t mi = f->front_material;
    const QzMaterial* m = qz_materials && mi < qz_material_count ? &qz_materials[mi] : nullptr;
    const QzTexture* t = m && texture_named(m->texture) ? &qz_textures[m->texture] : nullptr;
    // In this form u and v already hold float bits, scaled by 255 and the texture's scale. With
    // scale 1, 127.5 becomes 0.5. Without a named texture just the 255 is divided out. The shades
    // are left as they are.
    if (qz_glide_coords) {
        double fu = t ? inverse(double(t->scale_u)) / 255.0 : 1.0 / 255.0;
        double fv = t ? inverse(double(t->scale_v)) / 255.0 : 1.0 / 255.0;
        for (int c = 0; c < 3; c++) {
            f->u[c] = qz_float_bits(scaled(qz_bits_float(f->u[c]), fu));
            f->v[c] = qz_float_bits(scaled(qz_bits_float(f->v[c]), fv));
        }
        return;
    }
    // Here the values are 16.16 fixed-point integers. On a texture 64 wide, u = 32 x 65536 =
    // 2097152 times 1 / (64 x 65536) gives 0.5. The result goes back into the same field as float
    // bits, so converting a face twice would spoil it.
    double fu = t ? inverse(double(t->width) * 65536.0) : 1.0;
    double fv = t ? inverse(double(t->height) * 65536.0) : 1.0;
    double fs = m ? inverse(double(m->shades) * 65536.0) : 0.0;
    for (int c = 0; c < 3; c++) {
        f->u[c] = qz_float_bits(scaled(f->u[c], fu));
        f->v[c] = qz_float_bits(scaled(f->v[c], fv));
        f->shade[c] = qz_float_bits(scaled(f->shade[c], fs));
    }
}

void qz_write_faces_chunk(const QzSegment* s)
{
    int32_t n = segment_face_count(s);
    int32_t vertices = segment_vertex_count(s);
    put_header(QZOCHUNK_FACES, 10 + int64_t(QZO_FACE_RECORD_SIZE) * n);
    put_i32(n);
    for (int32_t i = 0; i < n; i++) {
        // A copy, so that the caller's object keeps its device-form values and table entries.
        QzFace f = s->faces[i];
        // Must come before the material numbers are replaced: the conversion looks up the front
        // material by its table entry, not by its file number.
        qz_convert_face_coordinates(&f);
        f.front_material = uint16_t(W.materials.file_number(s->faces[i].front_material));
        f.back_material = uint16_t(W.materials.file_number(s->faces[i].back_material));
        int32_t corner[3];
        for (int c = 0; c < 3; c++) {
            // A corner that is not one of the segment's vertices would make
            // the file unreadable: it becomes vertex 0.
            int64_t index = f.corners[c] && s->vertices ? int64_t(f.corners[c] - s->vertices) : -1;
            corner[c] = index >= 0 && index < vertices ? int32_t(index) : 0;
        }
        uint8_t rec[QZO_FACE_RECORD_SIZE];
        qzo_encode_face(rec, &f, corner);
        put_bytes(rec, sizeof rec);
    }
}

void qz_write_pivot_chunk(const QzSegment* s)
{
    // 6 for the header and three floats.
    put_header(QZOCHUNK_SEGMENTPIVOT, 18);
    for (float p : s->pivot)
        put_f32(p);
}

void qz_write_matrix_chunk(const QzSegment* s)
{
    // 6 for the header and sixteen floats.
    put_header(QZOCHUNK_SEGMENTMATRIX, 70);
    for (float v : s->local.m)
        put_f32(v);
}

// Rotation and position keys share this loop; the flag picks the record size and the encoder. A
// missing key array gives a chunk with count 0, not a missing chunk.
void write_keys(uint16_t tag, int32_t count, const QzKeyframe* keys, bool rotation)
{
    int32_t n = key_count(count, keys);
    int size = rotation ? QZO_ROTATION_KEY_SIZE : QZO_POSITION_KEY_SIZE;
    put_header(tag, 10 + int64_t(size) * n);
    put_i32(n);
    for (int32_t i = 0; i < n; i++) {
        // Sized for a rotation key and used for both kinds, so a position key must not be larger.
        // Just size bytes of it are written.
        uint8_t rec[QZO_ROTATION_KEY_SIZE];
        if (rotation)
            qzo_encode_rotation_key(rec, &keys[i]);
        else
            qzo_encode_position_key(rec, &keys[i]);
        put_bytes(rec, size_t(size));
    }
}

void qz_write_rotation_keys_chunk(const QzSegment* s)
{
    write_keys(QZOCHUNK_ROTATIONKEYS, s->rotation_key_count, s->rotation_keys, true);
}
void qz_write_position_keys_chunk(const QzSegment* s)
{
    write_keys(QZOCHUNK_POSITIONKEYS, s->position_key_count, s->position_keys, false);
}
void qz_write_extra_keys_chunk(const QzSegment* s)
{
    write_keys(QZOCHUNK_EXTRAKEYS, s->extra_key_count, s->extra_keys, false);
}

void qz_write_links_chunk(const QzSegment* s)
{
    // Pointers are written as segment indices, with -1 for no link. This relies on each linked
    // segment's index being its place in the object's array.
    put_header(QZOCHUNK_SEGMENTLINKS, 18);
    for (const QzSegment* l : {s->child, s->next, s->extra})
        put_i32(l ? l->index : -1);
}

void qz_write_segments_chunk()
{
    const QzObject* o = W.object;
    int32_t n = object_segment_count(o);
    put_header(QZOCHUNK_SEGMENTS, segments_size());
    put_i32(n);
    for (int32_t i = 0; i < n; i++) {
        // The name chunk comes first for each segment, as it marks where one segment ends and the
        // next begins.
        const QzSegment* s = &o->segments[i];
        qz_write_segment_name_chunk(s);
        qz_write_vertices_chunk(s);
        qz_write_faces_chunk(s);
        qz_write_pivot_chunk(s);
        qz_write_matrix_chunk(s);
        qz_write_rotation_keys_chunk(s);
        qz_write_position_keys_chunk(s);
        qz_write_extra_keys_chunk(s);
        qz_write_links_chunk(s);
    }
}

// Needs the numbering finished, since the signature's length is computed from the three lists
// before anything follows it.
void qz_write_object_body()
{
    put_header(QZOCHUNK_SIGNATURE, qz_object_file_size());
    put_header(QZOCHUNK_VERSION, 10);
    put_f32(1.0f);
    qz_write_shade_table_list_chunk();
    qz_write_texture_list_chunk();
    qz_write_material_list_chunk();
    qz_write_object_name_chunk();
    qz_write_segments_chunk();
}

// Mode "wb" empties an existing file at once, before the object is looked at.
FILE* qz_open_object_output(const char* file_name) { return file_name ? pc_fopen(file_name, "wb") : nullptr; }

}  // namespace

// Returns 1 when the whole file was written and finished, else 0. keep_all nonzero saves every
// named table entry; 0 saves those reached from the object's faces.
int32_t qz_save_object(const char* file_name, const QzObject* object, int32_t keep_all)
{
    FILE* file = qz_open_object_output(file_name);
    if (!file)
        return 0;
    if (!object) {
        std::fclose(file);
        return 0;
    }
    W.object = object;
    // A missing table is reset with no entries, so each reference to it is written as 0.
    W.materials.reset(qz_materials ? qz_material_count : 0, QZ_SAVE_MAX_MATERIALS);
    W.textures.reset(qz_textures ? qz_texture_count : 0, QZ_SAVE_MAX_TEXTURES);
    W.shade_tables.reset(qz_shade_tables ? qz_shade_table_count : 0, QZ_SAVE_MAX_SHADE_TABLES);
    W.out.clear();
    if (keep_all) {
        qz_map_all_materials();
        qz_map_all_textures();
        qz_map_all_shade_tables();
    } else {
        // Materials first: the texture and shade table steps read the list this one builds.
        qz_map_used_materials();
        qz_map_used_textures();
        qz_map_used_shade_tables();
    }
    qz_write_object_body();

    bool written = std::fwrite(W.out.data(), 1, W.out.size(), file) == W.out.size();
    // kbx_finish_file stands on the left of && so that it runs even after a short write; its own
    // failure also makes the save fail.
    written = kbx_finish_file(file) == 0 && written;
    W.out = {};
    // The object belongs to the caller, who may free it as soon as this returns.
    W.object = nullptr;
    return written ? 1 : 0;
}
