// Fuzz entries of the engine's asset loaders: a QZO object and a shade-table
// file, each read from memory into fresh engine tables. After a load every
// link, corner and material of the object is checked and the object
// utilities run over it, so a result that is not consistent stops the run.
// Shared by the fuzz targets and the test that replays the corpus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "engine/qz.h"

namespace fuzz_engine {

// Texture loads of an object's list: no files, a small image per new name.
inline int32_t load_texture(const char* name)
{
    if (qz_find_texture(name) >= 0)
        return QZ_TEXTURE_ALREADY_LOADED;
    KbxBlock* b = kbx_new_block(8, 4);
    int32_t i = qz_add_texture(name, b);
    if (i < 0)
        kbx_free_block(b);
    return i;
}

inline void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

inline unsigned touch_object(QzObject* o)
{
    unsigned v = 0;
    for (int32_t s = 0; s < o->segment_count; s++) {
        QzSegment& g = o->segments[s];
        for (QzSegment* l : {g.child, g.next, g.extra})
            check(!l || (l >= o->segments && l < o->segments + o->segment_count));
        for (int32_t k = 0; k < g.vertex_count; k++)
            check(g.vertices[k].view == &g.view_vertices[k]);
        for (int32_t f = 0; f < g.face_count; f++) {
            const QzFace& face = g.faces[f];
            check(face.front_material < qz_material_count && face.back_material < qz_material_count);
            for (QzVertex* c : face.corners) {
                check(c >= g.vertices && c < g.vertices + g.vertex_count);
                v += unsigned(c->normal[0]);
            }
        }
        check(!(g.flags & QZ_SEG_BILLBOARD) || g.vertex_count >= 5);
        for (int32_t k = 0; k < g.rotation_key_count; k++)
            v += unsigned(g.rotation_keys[k].frame);
        for (int32_t k = 0; k < g.position_key_count; k++)
            v += unsigned(g.position_keys[k].frame);
        for (int32_t k = 0; k < g.extra_key_count; k++)
            v += unsigned(g.extra_keys[k].frame);
    }
    for (int32_t m = 0; m < qz_material_count; m++)
        for (uint16_t mip : qz_materials[m].mip_materials)
            v += mip;
    qz_compute_object_face_normals(o);
    qz_compute_object_vertex_normals(o);
    qz_flip_object_faces(o);
    float x, y, z;
    qz_center_object(o, &x, &y, &z);
    QzObject* copy = qz_copy_object(o);
    v += unsigned(qz_count_object_faces(o) + qz_count_object_vertices(copy));
    qz_free_object(copy);
    return v;
}

// An odd size reads with the 3D board's float coordinates.
inline unsigned run_qzo(const uint8_t* d, size_t n)
{
    qz_device.add_texture = qz_add_texture;
    qz_device.alloc_textures = qz_alloc_textures;
    qz_device.free_textures = qz_free_textures;
    qz_device.load_texture = load_texture;
    qz_glide_coords = uint8_t(n & 1);
    qz_alloc_materials(48);
    qz_alloc_textures(24);
    qz_alloc_shade_tables(8);
    qz_set_shade_table_path("/nonexistent-qz-fuzz/");
    unsigned v = 0;
    KbxReader* r = kbx_reader_from_memory(d, n);
    if (r) {
        QzObject* o = qz_read_object(r, 0);
        kbx_close_reader(r);
        if (o)
            v = touch_object(o);
        qz_free_object(o);
    }
    qz_free_textures();
    qz_free_shade_tables();
    qz_free_materials();
    qz_set_shade_table_path(nullptr);
    qz_glide_coords = 0;
    return v;
}

// A shade-table file registered and every row a level can name read.
inline unsigned run_shade(const uint8_t* d, size_t n)
{
    unsigned v = 0;
    KbxReader* r = kbx_reader_from_memory(d, n);
    if (!r)
        return 0;
    int32_t kind, rows;
    uint8_t* data = qz_read_shade_table_data(r, &kind, &rows);
    kbx_close_reader(r);
    if (!data)
        return 0;
    qz_alloc_shade_tables(1);
    if (qz_add_shade_table("fuzz", kind, rows, data) == 0) {
        const QzShadeTable& t = qz_shade_tables[0];
        for (int level = 0; level < 256; level++)
            v += t.data[level * 256 + (level ^ 0x5A)];
        v += t.data[255 * 256 + 255];
    } else {
        std::free(data);
    }
    qz_free_shade_tables();
    return v;
}

struct Entry {
    const char* kind;  // the corpus folder
    unsigned (*run)(const uint8_t*, size_t);
};

inline constexpr Entry entries[] = {{"qzo", run_qzo}, {"shade", run_shade}};

}  // namespace fuzz_engine
