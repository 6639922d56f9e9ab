// Drawing the frame's polygon list on the software devices.
#include "engine/soft/qzdraw.h"

#include <cstring>

#include "engine/qzcamera.h"
#include "engine/qzframe.h"
#include "engine/qzglobals.h"
#include "engine/qzshade.h"
#include "engine/qztexture.h"
#include "engine/soft/qzmethods_base.h"
#include "engine/soft/qzmethods_lit.h"
#include "engine/soft/qzspan.h"

QzMethodRoutines qz_method_routines[QZ_RENDER_METHOD_COUNT];

namespace {

bool routines_filled = false;

// How the list drawing picks a method's routine and what it hands it.
enum MethodKind : uint8_t {
    KIND_NONE,        // nothing is drawn
    KIND_UNTEXTURED,  // wireframe, flat, Gouraud
    KIND_TEXTURED,    // textured without shading
    KIND_FLAT,        // unshaded or flat-shaded by V0's shade
    KIND_GOURAUD,     // unshaded, flat-shaded or Gouraud-shaded by the three shades
    KIND_TABLE,       // textured with the shade table's data (translucent)
    KIND_TABLE_ONLY,  // the shade table's data and no texture (source transform)
};

struct MethodInfo {
    int8_t mode;  // raster mode bits, -1 for untextured methods
    MethodKind kind;
};

constexpr MethodInfo method_info[QZ_RENDER_METHOD_COUNT] = {
    {-1, KIND_NONE},                                                                     // 0
    {-1, KIND_UNTEXTURED}, {-1, KIND_UNTEXTURED}, {-1, KIND_UNTEXTURED},                 // 1 .. 3
    {-1, KIND_UNTEXTURED}, {-1, KIND_UNTEXTURED},                                        // 4, 5
    {0, KIND_TEXTURED},    {2, KIND_TEXTURED},                                           // 6, 7
    {0, KIND_TEXTURED},    {1, KIND_TEXTURED},    {2, KIND_TEXTURED}, {3, KIND_TEXTURED},  // 8 .. 11
    {0, KIND_FLAT},        {2, KIND_FLAT},                                               // 12, 13
    {0, KIND_FLAT},        {1, KIND_FLAT},        {2, KIND_FLAT},     {3, KIND_FLAT},    // 14 .. 17
    {0, KIND_FLAT},        {1, KIND_FLAT},        {2, KIND_FLAT},     {3, KIND_FLAT},    // 18 .. 21
    {0, KIND_FLAT},        {2, KIND_FLAT},                                               // 22, 23
    {0, KIND_GOURAUD},     {2, KIND_GOURAUD},                                            // 24, 25
    {0, KIND_GOURAUD},     {1, KIND_GOURAUD},     {2, KIND_GOURAUD},  {3, KIND_GOURAUD},  // 26 .. 29
    {0, KIND_GOURAUD},     {2, KIND_GOURAUD},                                            // 30, 31
    {0, KIND_GOURAUD},     {1, KIND_GOURAUD},     {2, KIND_GOURAUD},  {3, KIND_GOURAUD},  // 32 .. 35
    {0, KIND_TABLE},       {2, KIND_TABLE},                                              // 36, 37
    {0, KIND_TABLE},       {1, KIND_TABLE},       {2, KIND_TABLE},    {3, KIND_TABLE},   // 38 .. 41
    {-1, KIND_NONE},       {-1, KIND_NONE},                                              // 42, 43
    {0, KIND_TEXTURED},    {1, KIND_TEXTURED},    {2, KIND_TEXTURED}, {3, KIND_TEXTURED},  // 44 .. 47
    {0, KIND_FLAT},        {1, KIND_FLAT},        {2, KIND_FLAT},     {3, KIND_FLAT},    // 48 .. 51
    {0, KIND_FLAT},        {1, KIND_FLAT},        {2, KIND_FLAT},     {3, KIND_FLAT},    // 52 .. 55
    {0, KIND_GOURAUD},     {1, KIND_GOURAUD},     {2, KIND_GOURAUD},  {3, KIND_GOURAUD},  // 56 .. 59
    {0, KIND_GOURAUD},     {1, KIND_GOURAUD},     {2, KIND_GOURAUD},  {3, KIND_GOURAUD},  // 60 .. 63
    {0, KIND_TABLE},       {1, KIND_TABLE},       {2, KIND_TABLE},    {3, KIND_TABLE},   // 64 .. 67
    {-1, KIND_TABLE_ONLY},                                                               // 68
    {0, KIND_TABLE},       {0, KIND_TABLE},                                              // 69, 70
};

inline void call(QzTriangleProc proc, QzPolygon* p, const KbxBlock* texture, const uint8_t* lookup) {
    if (proc) proc(p, texture, lookup, p->flags);
}

// The image block of a material's texture, or null.
const KbxBlock* material_texture(const QzMaterial* m) {
    if (!qz_textures || m->texture < 0 || m->texture >= qz_texture_count) return nullptr;
    const KbxBlock* b = qz_textures[m->texture].block;
    return b && b->width > 0 && b->height > 0 ? b : nullptr;
}

const QzShadeTable* shade_table(int32_t index) {
    if (!qz_shade_tables || index < 0 || index >= qz_shade_table_count) return nullptr;
    const QzShadeTable* t = &qz_shade_tables[index];
    return t->data ? t : nullptr;
}

void draw_record(QzPolygon* p) {
    if (!qz_materials || p->material < 0 || p->material >= qz_material_count) return;
    const QzMaterial* m = &qz_materials[p->material];
    int32_t table_index = m->shade_table;
    if (p->flags & QZ_POLY_FOG) {
        p->flags &= 0x0F;
        table_index = qz_fog_shade_table;
    }
    const int32_t method = m->method;
    if (method < 1 || method >= QZ_RENDER_METHOD_COUNT) return;
    const MethodInfo info = method_info[method];
    if (info.kind == KIND_NONE) return;
    const QzShadeTable* table = shade_table(table_index);
    const KbxBlock* texture = nullptr;
    if (info.kind != KIND_UNTEXTURED && info.kind != KIND_TABLE_ONLY) {
        texture = material_texture(m);
        if (!texture) return;
    }
    if (info.kind >= KIND_FLAT && !table) return;
    if (info.mode >= 0) qz_span.mode = info.mode;
    const QzMethodRoutines& r = qz_method_routines[method];
    const int clip = p->flags != 0 ? 1 : 0;
    switch (info.kind) {
    case KIND_UNTEXTURED:
        call(r.unshaded[clip], p, nullptr, nullptr);
        break;
    case KIND_TEXTURED:
        call(r.unshaded[clip], p, texture, nullptr);
        break;
    case KIND_FLAT: {
        const int32_t s0 = p->v[0].shade;
        if (s0 == table->base_row)
            call(r.unshaded[clip], p, texture, nullptr);
        else
            call(r.flat[clip], p, texture, qz_shade_row(table->data, s0));
        break;
    }
    case KIND_GOURAUD: {
        const int32_t s0 = p->v[0].shade, s1 = p->v[1].shade, s2 = p->v[2].shade;
        if (s0 == s1 && s1 == s2) {
            if (s0 == table->base_row)
                call(r.unshaded[clip], p, texture, nullptr);
            else
                call(r.flat[clip], p, texture, qz_shade_row(table->data, s0));
        } else {
            call(r.gouraud[clip], p, texture, table->data);
        }
        break;
    }
    case KIND_TABLE:
        call(r.unshaded[clip], p, texture, table->data);
        break;
    case KIND_TABLE_ONLY:
        call(r.unshaded[clip], p, nullptr, table->data);
        break;
    case KIND_NONE:
        break;
    }
}

}  // namespace

void qz_fill_method_routines() {
    memset(qz_method_routines, 0, sizeof qz_method_routines);
    qz_fill_affine_methods(qz_method_routines);
    qz_fill_base_methods(qz_method_routines);
    qz_fill_lit_methods(qz_method_routines);
    routines_filled = true;
}

int32_t qz_method_raster_mode(int32_t method) {
    if (method < 0 || method >= QZ_RENDER_METHOD_COUNT) return -1;
    return method_info[method].mode;
}

void qz_draw_polygon_list() {
    if (!routines_filled) qz_fill_method_routines();
    QzPolygonList& list = qz_polygon_list;
    // The rasterizers write rows as flat runs: never through the banked
    // window (the VESA device draws on its virtual screen, render page 1).
    if (!list.records || !kbx_screen.pixels || kbx_screen.kind == KBX_TARGET_BANKED) return;
    // Too tall for the coverage buffer: drawn back to front over the
    // background once the program fills it (qz_fill_uncovered).
    if (qz_front_to_back && !qz_coverage_fits()) return;
    int32_t count = list.count;
    if (count > list.capacity) count = list.capacity;
    if (count <= 0) return;
    bool sorted = false;
    if (qz_sort_mode != 0 && list.keys && list.order) {
        // Keys of a far distance below 65536 fit 16 bits. Without a camera
        // the key range is unknown, so all four bytes are sorted.
        if (!qz_current_camera || qz_current_camera->far_z >= 65536.0f)
            qz_sort_keys_32(count);
        else
            qz_sort_keys_16(count);
        sorted = true;
    }
    // The sorted order visits the records out of memory order, so each
    // would wait for its cache lines: they are fetched a few records ahead.
    constexpr int32_t AHEAD = 8;
    const bool backwards = qz_front_to_back;
    auto index_at = [&](int32_t i) {
        const int32_t at = backwards ? count - 1 - i : i;
        return sorted ? list.order[at] : at;
    };
    for (int32_t i = 0; i < count; i++) {
        if (i + AHEAD < count) {
            const int32_t ahead = index_at(i + AHEAD);
            if (ahead >= 0 && ahead < count) {
                // Every line the record touches: the list is not aligned
                // to lines, so a record may reach into three.
                const char* record = reinterpret_cast<const char*>(&list.records[ahead]);
                for (size_t at = 0; at < sizeof(QzPolygon); at += 64) __builtin_prefetch(record + at);
                __builtin_prefetch(record + sizeof(QzPolygon) - 1);
            }
        }
        const int32_t index = index_at(i);
        if (index < 0 || index >= count) continue;
        draw_record(&list.records[index]);
    }
}
