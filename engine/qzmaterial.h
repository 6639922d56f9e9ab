// The material table, the mip settings and the render-method names.
#pragma once

#include <cstddef>
#include <cstdint>

struct QzSegment;
struct QzObject;

// Render methods. The numbering is the name table's order: files store the
// number and every per-method table is indexed by it.
enum QzRenderMethod : int32_t {
    NULL_TYPE = 0,
    T_WIREFRAME,
    T_CFLAT,
    T_FLAT,
    T_CGOURAUD,
    T_GOURAUD,
    T_LTEXTURED,
    T_LXTEXTURED,
    T_TEXTURED,
    T_WTEXTURED,
    T_XTEXTURED,
    T_XWTEXTURED,
    T_LCFLAT_TEXTURED,
    T_LXCFLAT_TEXTURED,
    T_CFLAT_TEXTURED,
    T_WCFLAT_TEXTURED,
    T_XCFLAT_TEXTURED,
    T_XWCFLAT_TEXTURED,
    T_FLAT_TEXTURED,
    T_WFLAT_TEXTURED,
    T_XFLAT_TEXTURED,
    T_XWFLAT_TEXTURED,
    T_LFLAT_TEXTURED,
    T_LXFLAT_TEXTURED,
    T_LCGOURAUD_TEXTURED,
    T_LXCGOURAUD_TEXTURED,
    T_CGOURAUD_TEXTURED8,
    T_WCGOURAUD_TEXTURED8,
    T_XCGOURAUD_TEXTURED8,
    T_XWCGOURAUD_TEXTURED8,
    T_LGOURAUD_TEXTURED,
    T_LXGOURAUD_TEXTURED,
    T_GOURAUD_TEXTURED8,
    T_WGOURAUD_TEXTURED8,
    T_XGOURAUD_TEXTURED8,
    T_XWGOURAUD_TEXTURED8,
    T_LTRANSLUCENT_TEXTURED,
    T_LXTRANSLUCENT_TEXTURED,
    T_TRANSLUCENT_TEXTURED,
    T_WTRANSLUCENT_TEXTURED,
    T_XTRANSLUCENT_TEXTURED,
    T_XWTRANSLUCENT_TEXTURED,
    T_PCGOURAUD,
    T_PGOURAUD,
    T_PTEXTURED,
    T_PWTEXTURED,
    T_PXTEXTURED,
    T_PXWTEXTURED,
    T_PCFLAT_TEXTURED,
    T_PWCFLAT_TEXTURED,
    T_PXCFLAT_TEXTURED,
    T_PXWCFLAT_TEXTURED,
    T_PFLAT_TEXTURED,
    T_PWFLAT_TEXTURED,
    T_PXFLAT_TEXTURED,
    T_PXWFLAT_TEXTURED,
    T_PCGOURAUD_TEXTURED,
    T_PWCGOURAUD_TEXTURED,
    T_PXCGOURAUD_TEXTURED,
    T_PXWCGOURAUD_TEXTURED,
    T_PGOURAUD_TEXTURED,
    T_PWGOURAUD_TEXTURED,
    T_PXGOURAUD_TEXTURED,
    T_PXWGOURAUD_TEXTURED,
    T_PTRANSLUCENT_TEXTURED,
    T_PWTRANSLUCENT_TEXTURED,
    T_PXTRANSLUCENT_TEXTURED,
    T_PXWTRANSLUCENT_TEXTURED,
    T_SOURCETRANSFORM,
    T_LIGHTMAP_ADD,
    T_LIGHTMAP_TIMES,
};
constexpr int32_t QZ_RENDER_METHOD_COUNT = 71;

// Per-method feature flags, bit k for flag k in this order.
constexpr uint16_t QZ_RM_WIREFRAME = 1u << 0;
constexpr uint16_t QZ_RM_TEXTURED = 1u << 1;
constexpr uint16_t QZ_RM_WRAP = 1u << 2;
constexpr uint16_t QZ_RM_TRANSPARENT = 1u << 3;
constexpr uint16_t QZ_RM_LINEAR = 1u << 4;
constexpr uint16_t QZ_RM_PERSPECTIVE = 1u << 5;
constexpr uint16_t QZ_RM_TRANSLUCENT = 1u << 6;
constexpr uint16_t QZ_RM_LIT = 1u << 7;
constexpr uint16_t QZ_RM_GOURAUD = 1u << 8;

// The method's name; "UNKNOWN" outside 0..70.
const char* qz_render_method_name(int32_t method);
// The method's QZ_RM_* mask (0 outside 0..70). Derived from the name, see
// qzmaterial.cpp for the rule.
uint16_t qz_render_method_flags(int32_t method);

constexpr int QZ_MATERIAL_NAME_MAX = 18;  // characters; the field holds 19 bytes

struct QzMaterial {
    char name[QZ_MATERIAL_NAME_MAX + 1];  // empty marks a free slot
    int32_t method;                       // QzRenderMethod
    int32_t texture;                      // texture-table index
    uint8_t base_colour;
    int32_t shades;
    uint8_t shade_table;
    uint8_t env_map;
    uint8_t env_axis;                     // 0, 1 or 2
    uint8_t mip_flag;
    uint16_t mip_materials[4];            // mip levels 1..4
    uint8_t mip_shifts[4];
    float colour[3];                      // 0..255, 3D board
    float alpha;                          // 0..255, 3D board
};

// The material table.
extern QzMaterial* qz_materials;
extern int32_t qz_material_count;

// Mip settings: distances 1..4 (view z) and the two switches.
extern float qz_mip_distances[4];
extern uint8_t qz_mip_mapping;
extern uint8_t qz_mip_mapping_accel;

// Frees any previous table, then count slots with the defaults. 0, or -1
// when memory is short (no table, count 0).
int32_t qz_alloc_materials(int32_t count);
void qz_free_materials();
// Copies the record (name cut to 18 characters) into the first free slot:
// its index, or -15 when the table is full.
int32_t qz_add_material(const QzMaterial* material);
// Exact, case-sensitive, on the first 18 characters (as names are
// stored); "" finds the first free slot. Index or -14.
int32_t qz_find_material(const char* name);
// -16 when deleted, -14 when not found.
int32_t qz_delete_material(const char* name);

// Copies the name into buffer, which holds at least 19 bytes.
void qz_get_material_name(const QzMaterial* m, char* buffer);
// Copies at most size - 1 characters and a terminator.
void qz_get_material_name(const QzMaterial* m, char* buffer, size_t size);
// Copies at most 18 characters; the other fields stay.
void qz_set_material_name(QzMaterial* m, const char* text);
int32_t qz_get_material_method(const QzMaterial* m);
void qz_set_material_method(QzMaterial* m, int32_t method);
int32_t qz_get_material_texture(const QzMaterial* m);
void qz_set_material_texture(QzMaterial* m, int32_t texture);
uint8_t qz_get_material_base_colour(const QzMaterial* m);
void qz_set_material_base_colour(QzMaterial* m, uint8_t colour);
int32_t qz_get_material_shades(const QzMaterial* m);
void qz_set_material_shades(QzMaterial* m, int32_t shades);
uint8_t qz_get_material_shade_table(const QzMaterial* m);
void qz_set_material_shade_table(QzMaterial* m, uint8_t table);
uint8_t qz_get_material_env_map(const QzMaterial* m);
void qz_set_material_env_map(QzMaterial* m, uint8_t on);
uint8_t qz_get_material_env_axis(const QzMaterial* m);
void qz_set_material_env_axis(QzMaterial* m, uint8_t axis);
uint8_t qz_get_material_mip_flag(const QzMaterial* m);
void qz_set_material_mip_flag(QzMaterial* m, uint8_t on);
// k = 1..4; other k: 0, or nothing.
uint16_t qz_get_material_mip_material(const QzMaterial* m, int32_t k);
void qz_set_material_mip_material(QzMaterial* m, int32_t k, uint16_t index);
uint8_t qz_get_material_mip_shift(const QzMaterial* m, int32_t k);
void qz_set_material_mip_shift(QzMaterial* m, int32_t k, uint8_t shift);
void qz_get_material_colour(const QzMaterial* m, float* red, float* green, float* blue);
void qz_set_material_colour(QzMaterial* m, float red, float green, float blue);
// The alpha truncated toward zero, low 8 bits.
uint8_t qz_get_material_alpha(const QzMaterial* m);
void qz_set_material_alpha(QzMaterial* m, uint8_t alpha);

// k = 1..4; other k: nothing, or 0.0.
void qz_set_mip_distance(int32_t k, float distance);
float qz_get_mip_distance(int32_t k);
void qz_set_mip_mapping(uint8_t on);
uint8_t qz_get_mip_mapping();
void qz_set_mip_mapping_accel(uint8_t on);
uint8_t qz_get_mip_mapping_accel();

// Front materials of every face; back materials stay.
void qz_set_segment_material(QzSegment* segment, uint16_t material);
void qz_set_object_material(QzObject* object, uint16_t material);
