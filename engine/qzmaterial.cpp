// The material table, the mip settings and the render-method names.
#include "engine/qzmaterial.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "engine/qzmath.h"
#include "engine/qzobject.h"
#include "engine/qzresult.h"

// Materials live in one heap array, and a slot's index is what faces and mip levels store to refer
// to it. qz_alloc_materials has to run before anything can be added. qz_add_material then fills
// the first slot whose name is empty, and qz_delete_material frees a slot by emptying its name, so
// no other index shifts. The setters work on a record pointer, either a table slot or a caller's
// own record. Method flags are worked out at compile time from the name strings, while the mip
// distances and switches are globals that stand apart from the table.
QzMaterial* qz_materials = nullptr;
// The allocator and qz_free_materials keep this at 0 while the pointer is null, so the table loops
// need no null test.
int32_t qz_material_count = 0;
// Level k sits at index k - 1.
float qz_mip_distances[4] = {};
uint8_t qz_mip_mapping = 0;
uint8_t qz_mip_mapping_accel = 0;

namespace {

// The position is the method number, so the order must match QzRenderMethod exactly. A swapped
// pair would still compile, yet give both methods the wrong name and flags. A missing entry leaves
// a null pointer at the end, which the compile-time flag pass cannot read, so the build stops.
constexpr const char* kMethodNames[QZ_RENDER_METHOD_COUNT] = {
    "NULL_TYPE",
    "T_WIREFRAME",
    "T_CFLAT",
    "T_FLAT",
    "T_CGOURAUD",
    "T_GOURAUD",
    "T_LTEXTURED",
    "T_LXTEXTURED",
    "T_TEXTURED",
    "T_WTEXTURED",
    "T_XTEXTURED",
    "T_XWTEXTURED",
    "T_LCFLAT_TEXTURED",
    "T_LXCFLAT_TEXTURED",
    "T_CFLAT_TEXTURED",
    "T_WCFLAT_TEXTURED",
    "T_XCFLAT_TEXTURED",
    "T_XWCFLAT_TEXTURED",
    "T_FLAT_TEXTURED",
    "T_WFLAT_TEXTURED",
    "T_XFLAT_TEXTURED",
    "T_XWFLAT_TEXTURED",
    "T_LFLAT_TEXTURED",
    "T_LXFLAT_TEXTURED",
    "T_LCGOURAUD_TEXTURED",
    "T_LXCGOURAUD_TEXTURED",
    "T_CGOURAUD_TEXTURED8",
    "T_WCGOURAUD_TEXTURED8",
    "T_XCGOURAUD_TEXTURED8",
    "T_XWCGOURAUD_TEXTURED8",
    "T_LGOURAUD_TEXTURED",
    "T_LXGOURAUD_TEXTURED",
    "T_GOURAUD_TEXTURED8",
    "T_WGOURAUD_TEXTURED8",
    "T_XGOURAUD_TEXTURED8",
    "T_XWGOURAUD_TEXTURED8",
    "T_LTRANSLUCENT_TEXTURED",
    "T_LXTRANSLUCENT_TEXTURED",
    "T_TRANSLUCENT_TEXTURED",
    "T_WTRANSLUCENT_TEXTURED",
    "T_XTRANSLUCENT_TEXTURED",
    "T_XWTRANSLUCENT_TEXTURED",
    "T_PCGOURAUD",
    "T_PGOURAUD",
    "T_PTEXTURED",
    "T_PWTEXTURED",
    "T_PXTEXTURED",
    "T_PXWTEXTURED",
    "T_PCFLAT_TEXTURED",
    "T_PWCFLAT_TEXTURED",
    "T_PXCFLAT_TEXTURED",
    "T_PXWCFLAT_TEXTURED",
    "T_PFLAT_TEXTURED",
    "T_PWFLAT_TEXTURED",
    "T_PXFLAT_TEXTURED",
    "T_PXWFLAT_TEXTURED",
    "T_PCGOURAUD_TEXTURED",
    "T_PWCGOURAUD_TEXTURED",
    "T_PXCGOURAUD_TEXTURED",
    "T_PXWCGOURAUD_TEXTURED",
    "T_PGOURAUD_TEXTURED",
    "T_PWGOURAUD_TEXTURED",
    "T_PXGOURAUD_TEXTURED",
    "T_PXWGOURAUD_TEXTURED",
    "T_PTRANSLUCENT_TEXTURED",
    "T_PWTRANSLUCENT_TEXTURED",
    "T_PXTRANSLUCENT_TEXTURED",
    "T_PXWTRANSLUCENT_TEXTURED",
    "T_SOURCETRANSFORM",
    "T_LIGHTMAP_ADD",
    "T_LIGHTMAP_TIMES",
};

// The feature flags of a method, read off its name. A name is "T_", a run
// of prefix letters, then a base word: WIREFRAME, FLAT, GOURAUD, TEXTURED
// or TRANSLUCENT (FLAT_TEXTURED, GOURAUD_TEXTURED8 and the like carry the
// texture word after the base). The rule:
//   WIREFRAME    the base word is WIREFRAME
//   TEXTURED     the name contains TEXTURED
//   WRAP         W among the prefix letters
//   TRANSPARENT  X among the prefix letters (colour 0 skipped)
//   LINEAR       L among the prefix letters (the offset-table family)
//   PERSPECTIVE  P among the prefix letters
//   TRANSLUCENT  the name contains TRANSLUCENT
//   GOURAUD      the name contains GOURAUD
//   LIT          the name contains FLAT or GOURAUD and C (constant) is not
//                among the prefix letters
// NULL_TYPE, T_SOURCETRANSFORM and the two lightmap methods match no word
// and have no flags.
constexpr uint16_t flags_from_name(std::string_view name) {
    if (!name.starts_with("T_")) return 0;
    name.remove_prefix(2);
    constexpr std::string_view bases[] = {"WIREFRAME", "FLAT", "GOURAUD", "TEXTURED", "TRANSLUCENT"};
    size_t base = std::string_view::npos;
    // The earliest match wins, whatever the order of bases. In FLAT_TEXTURED, FLAT is at 0 and
    // TEXTURED at 5, so the prefix is empty. Cutting at TEXTURED would leave "FLAT_" as the
    // prefix, and its L would be taken for LINEAR.
    for (std::string_view b : bases) {
        const size_t at = name.find(b);
        if (at != std::string_view::npos && at < base) base = at;
    }
    if (base == std::string_view::npos) return 0;
    const std::string_view prefix = name.substr(0, base);
    // Words are looked for in the whole name but letters only before the base word, because the
    // base words contain W, X, L and C themselves.
    const auto has = [&](std::string_view w) { return name.find(w) != std::string_view::npos; };
    const auto letter = [&](char c) { return prefix.find(c) != std::string_view::npos; };
    uint16_t f = 0;
    if (name.substr(base).starts_with("WIREFRAME")) f |= QZ_RM_WIREFRAME;
    if (has("TEXTURED")) f |= QZ_RM_TEXTURED;
    if (letter('W')) f |= QZ_RM_WRAP;
    if (letter('X')) f |= QZ_RM_TRANSPARENT;
    if (letter('L')) f |= QZ_RM_LINEAR;
    if (letter('P')) f |= QZ_RM_PERSPECTIVE;
    if (has("TRANSLUCENT")) f |= QZ_RM_TRANSLUCENT;
    if (has("GOURAUD")) f |= QZ_RM_GOURAUD;
    // T_FLAT gets LIT and T_CFLAT does not. T_CGOURAUD keeps GOURAUD without LIT, and a plain
    // T_TEXTURED has neither.
    if ((has("FLAT") || has("GOURAUD")) && !letter('C')) f |= QZ_RM_LIT;
    return f;
}

// The array is wrapped in a struct because a function cannot return a bare array.
struct MethodFlagTable {
    uint16_t f[QZ_RENDER_METHOD_COUNT];
};

constexpr MethodFlagTable make_flag_table() {
    MethodFlagTable t{};
    for (int i = 0; i < QZ_RENDER_METHOD_COUNT; ++i) t.f[i] = flags_from_name(kMethodNames[i]);
    return t;
}

constexpr MethodFlagTable kMethodFlags = make_flag_table();
// These checks pin the parsing rules at build time: the W of WIREFRAME is not taken as WRAP, C
// suppresses LIT, and the prefix PXWC yields its three letter flags beside the two word flags.
static_assert(kMethodFlags.f[T_WIREFRAME] == QZ_RM_WIREFRAME);
static_assert(kMethodFlags.f[T_CFLAT] == 0);
static_assert(kMethodFlags.f[T_PXWCGOURAUD_TEXTURED] ==
              (QZ_RM_PERSPECTIVE | QZ_RM_TRANSPARENT | QZ_RM_WRAP | QZ_RM_GOURAUD | QZ_RM_TEXTURED));

// Names are bounded to the field on every copy.
void copy_name(char* field, const char* text) {
    // The field must hold QZ_MATERIAL_NAME_MAX + 1 bytes and must not overlap text. A null text
    // leaves n at 0, which skips the memcpy and stores an empty name.
    size_t n = 0;
    if (text != nullptr)
        while (n < (size_t)QZ_MATERIAL_NAME_MAX && text[n] != '\0') ++n;
    if (n > 0) std::memcpy(field, text, n);
    field[n] = '\0';
}

// Shared guard for the one-based mip level; it keeps k - 1 within 0..3 for the four-element
// arrays.
bool valid_k(int32_t k) { return k >= 1 && k <= 4; }

}  // namespace

const char* qz_render_method_name(int32_t method) {
    // Method numbers are stored in records unchecked, so the range is tested here before indexing.
    if (method < 0 || method >= QZ_RENDER_METHOD_COUNT) return "UNKNOWN";
    return kMethodNames[method];
}

uint16_t qz_render_method_flags(int32_t method) {
    if (method < 0 || method >= QZ_RENDER_METHOD_COUNT) return 0;
    return kMethodFlags.f[method];
}

// Any pointer into the old table is dangling after this call, even when the new allocation fails.
// A count of zero or less is a plain way to empty the table and still reports success.
int32_t qz_alloc_materials(int32_t count) {
    qz_free_materials();
    if (count <= 0) return QZ_SUCCESS;
    // calloc zeroes the names, which is what makes each new slot count as free.
    qz_materials = static_cast<QzMaterial*>(std::calloc((size_t)count, sizeof(QzMaterial)));
    if (qz_materials == nullptr) return QZ_OUT_OF_MEMORY;
    qz_material_count = count;
    for (int32_t i = 0; i < count; ++i) {
        QzMaterial& m = qz_materials[i];
        m.colour[0] = m.colour[1] = m.colour[2] = 255.0f;
        // Each slot names itself at all four mip levels, so an untouched level leads back to the
        // same material. The index is stored in 16 bits.
        for (int k = 0; k < 4; ++k) m.mip_materials[k] = (uint16_t)i;
    }
    return QZ_SUCCESS;
}

void qz_free_materials() {
    std::free(qz_materials);
    qz_materials = nullptr;
    qz_material_count = 0;
}

// Names are not checked for duplicates; a second record with the same name takes another slot, and
// lookups return the lower index. A record with an empty name is copied in, but its slot still
// counts as free and the next add reuses it.
int32_t qz_add_material(const QzMaterial* material) {
    for (int32_t i = 0; i < qz_material_count; ++i) {
        QzMaterial& slot = qz_materials[i];
        if (slot.name[0] != '\0') continue;
        // This replaces the slot's defaults too, so the caller's colour and mip materials must
        // already be filled in.
        slot = *material;
        // The source may not be terminated within its field.
        char name[QZ_MATERIAL_NAME_MAX + 1];
        std::memcpy(name, material->name, QZ_MATERIAL_NAME_MAX);
        name[QZ_MATERIAL_NAME_MAX] = '\0';
        copy_name(slot.name, name);
        return i;
    }
    return QZ_MATERIAL_TABLE_FULL;
}

int32_t qz_find_material(const char* name) {
    if (name == nullptr) return QZ_MATERIAL_NOT_FOUND;
    // Bounding the comparison lets a longer name match its stored, cut form: 20 characters match
    // if the first 18 agree.
    for (int32_t i = 0; i < qz_material_count; ++i)
        if (std::strncmp(qz_materials[i].name, name, QZ_MATERIAL_NAME_MAX) == 0) return i;
    return QZ_MATERIAL_NOT_FOUND;
}

int32_t qz_delete_material(const char* name) {
    const int32_t i = qz_find_material(name);
    if (i < 0) return QZ_MATERIAL_NOT_FOUND;
    // Only the first byte is cleared. The other fields stay until the slot is reused, and faces
    // that hold this index are not updated.
    qz_materials[i].name[0] = '\0';
    return QZ_MATERIAL_DELETED;
}

void qz_get_material_name(const QzMaterial* m, char* buffer) {
    qz_get_material_name(m, buffer, QZ_MATERIAL_NAME_MAX + 1);
}

// The n + 1 < size test reserves room for the terminator: with size 5, "GRANITE" comes out as
// "GRAN", and size 1 gives an empty string.
void qz_get_material_name(const QzMaterial* m, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return;
    size_t n = 0;
    while (n + 1 < size && n < (size_t)QZ_MATERIAL_NAME_MAX && m->name[n] != '\0') ++n;
    std::memcpy(buffer, m->name, n);
    buffer[n] = '\0';
}

// On a table slot, a null or empty text also marks the slot free for the next qz_add_material.
void qz_set_material_name(QzMaterial* m, const char* text) { copy_name(m->name, text); }

int32_t qz_get_material_method(const QzMaterial* m) { return m->method; }
// The simple setters from here on store values as given, with no range check.
void qz_set_material_method(QzMaterial* m, int32_t method) { m->method = method; }
int32_t qz_get_material_texture(const QzMaterial* m) { return m->texture; }
void qz_set_material_texture(QzMaterial* m, int32_t texture) { m->texture = texture; }
uint8_t qz_get_material_base_colour(const QzMaterial* m) { return m->base_colour; }
void qz_set_material_base_colour(QzMaterial* m, uint8_t colour) { m->base_colour = colour; }
int32_t qz_get_material_shades(const QzMaterial* m) { return m->shades; }
void qz_set_material_shades(QzMaterial* m, int32_t shades) { m->shades = shades; }
uint8_t qz_get_material_shade_table(const QzMaterial* m) { return m->shade_table; }
void qz_set_material_shade_table(QzMaterial* m, uint8_t table) { m->shade_table = table; }
uint8_t qz_get_material_env_map(const QzMaterial* m) { return m->env_map; }
void qz_set_material_env_map(QzMaterial* m, uint8_t on) { m->env_map = on; }
uint8_t qz_get_material_env_axis(const QzMaterial* m) { return m->env_axis; }
void qz_set_material_env_axis(QzMaterial* m, uint8_t axis) { m->env_axis = axis; }
uint8_t qz_get_material_mip_flag(const QzMaterial* m) { return m->mip_flag; }
void qz_set_material_mip_flag(QzMaterial* m, uint8_t on) { m->mip_flag = on; }

uint16_t qz_get_material_mip_material(const QzMaterial* m, int32_t k) {
    // The 0 returned for a bad k is also a valid material index, so callers cannot tell the two
    // apart.
    return valid_k(k) ? m->mip_materials[k - 1] : 0;
}

void qz_set_material_mip_material(QzMaterial* m, int32_t k, uint16_t index) {
    if (valid_k(k)) m->mip_materials[k - 1] = index;
}

uint8_t qz_get_material_mip_shift(const QzMaterial* m, int32_t k) { return valid_k(k) ? m->mip_shifts[k - 1] : 0; }

void qz_set_material_mip_shift(QzMaterial* m, int32_t k, uint8_t shift) {
    if (valid_k(k)) m->mip_shifts[k - 1] = shift;
}

void qz_get_material_colour(const QzMaterial* m, float* red, float* green, float* blue) {
    *red = m->colour[0];
    *green = m->colour[1];
    *blue = m->colour[2];
}

void qz_set_material_colour(QzMaterial* m, float red, float green, float blue) {
    m->colour[0] = red;
    m->colour[1] = green;
    m->colour[2] = blue;
}

// The mask wraps instead of clamping: 254.9 gives 254, but 300.0 gives 44. Values written by
// qz_set_material_alpha come back unchanged.
uint8_t qz_get_material_alpha(const QzMaterial* m) { return (uint8_t)(qz_trunc_i32(m->alpha) & 0xFF); }

void qz_set_material_alpha(QzMaterial* m, uint8_t alpha) { m->alpha = (float)alpha; }

void qz_set_mip_distance(int32_t k, float distance) {
    // No order between the four distances is enforced here.
    if (valid_k(k)) qz_mip_distances[k - 1] = distance;
}

float qz_get_mip_distance(int32_t k) { return valid_k(k) ? qz_mip_distances[k - 1] : 0.0f; }

void qz_set_mip_mapping(uint8_t on) { qz_mip_mapping = on; }
uint8_t qz_get_mip_mapping() { return qz_mip_mapping; }
void qz_set_mip_mapping_accel(uint8_t on) { qz_mip_mapping_accel = on; }
uint8_t qz_get_mip_mapping_accel() { return qz_mip_mapping_accel; }

// The index goes into each face without being compared with qz_material_count.
void qz_set_segment_material(QzSegment* segment, uint16_t material) {
    if (segment == nullptr || segment->faces == nullptr) return;
    for (int32_t i = 0; i < segment->face_count; ++i) segment->faces[i].front_material = material;
}

void qz_set_object_material(QzObject* object, uint16_t material) {
    if (object == nullptr || object->segments == nullptr) return;
    // A segment without faces is skipped by the callee, and the remaining segments are still set.
    for (int32_t i = 0; i < object->segment_count; ++i) qz_set_segment_material(&object->segments[i], material);
}
