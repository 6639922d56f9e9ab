// Per-render-method board state and vertex colours, and the light sums in
// 0..255 colour units.
#include <cmath>
#include <cstdint>

#include "engine/glide/qzglide.h"
#include "engine/qz.h"

// Prepares the board for one face at a time. The procedure for the render method reads the face,
// material and corners from qz_shade_context, sends Glide state when the material differs from the
// last one, then writes colour, alpha and texture coordinates into the three view vertices. Lit
// procedures run light_sum, which leaves its result in qz_glide_colour, and add the corner shade
// before copying that colour out. The corners, ambient light and material index are inputs and
// must be filled beforehand. Code that changes the board's texture source elsewhere must call
// qz_glide_forget_material.
float qz_glide_colour[3] = {};
float qz_glide_ambient[3] = {};
QzGlideCorners qz_glide_corners = {};
// Stamp that gouraud_lit compares with a vertex's light field. It must change when vertices need
// lighting anew, and must not be -1, the value that marks a vertex as unlit.
int16_t qz_glide_material_index = 0;
// Raised by texture_coordinates. The untextured procedures leave it as it was, so it describes a
// face only if it was cleared before that face.
uint8_t qz_glide_textured = 0;

namespace {

QzShadeContext& ctx() { return qz_shade_context; }

// Keeps a colour in 1..255, so 300 gives 255 and 0.4 gives 1. The lower test is negated because a
// comparison with NaN is false, which sends NaN to 1.
float clamp_colour(float c) {
    if (c > 255.0f) return 255.0f;
    if (!(c >= 1.0f)) return 1.0f;  // NaN too
    return c;
}

// True once per material change: the caller then sends the method's state.
bool state_changed() {
    const QzMaterial* m = ctx().material;
    // Materials are compared by address, so one edited in place is not sent again until
    // qz_glide_forget_material clears the record.
    if (m == qz_glide_last_material) return false;
    qz_glide_last_material = const_cast<QzMaterial*>(m);
    return true;
}

// The texture handle of the current material's texture, or none for an
// index outside the table or an entry without a board texture.
void source_material_texture() {
    int32_t t = ctx().material->texture;
    // Leaving early keeps whatever source texture the board had; the rest of the material's state
    // is still sent.
    if (t < 0 || t >= qz_texture_count || !qz_glide_texture_address) return;
    GrMipMapId_t handle = qz_glide_texture_address[t];
    if (handle == GR_NULL_MIPMAP_HANDLE) return;
    guTexSource(handle);
}

// The alpha test and depth bias a textured material left would otherwise
// test an untextured face against its stale texture's alpha.
void send_untextured() {
    guColorCombineFunction(GR_COLORCOMBINE_ITRGB);
    grAlphaBlendFunction(GR_BLEND_ONE, GR_BLEND_ZERO, GR_BLEND_ONE, GR_BLEND_ZERO);
    grAlphaTestFunction(GR_CMP_ALWAYS);
    grDepthBiasLevel(0);
}

void send_opaque_textured(GrColorCombineFnc_t combine) {
    guColorCombineFunction(combine);
    grTexCombineFunction(GR_TMU0, GR_TEXTURECOMBINE_DECAL);
    source_material_texture();
    grDepthBiasLevel(0);
    grAlphaBlendFunction(GR_BLEND_ONE, GR_BLEND_ZERO, GR_BLEND_ONE, GR_BLEND_ZERO);
    grAlphaTestFunction(GR_CMP_ALWAYS);
}

// The combine works out (other - local) x 1 + local, so the constant cancels and the texture's
// alpha remains: texel alpha 180 with constant 50 gives 130 + 50 = 180.
void alpha_from_texture() {
    grAlphaCombine(GR_COMBINE_FUNCTION_SCALE_OTHER_MINUS_LOCAL_ADD_LOCAL, GR_COMBINE_FACTOR_ONE,
                   GR_COMBINE_LOCAL_CONSTANT, GR_COMBINE_OTHER_TEXTURE, FXFALSE);
}

void blend_by_alpha() {
    grAlphaBlendFunction(GR_BLEND_SRC_ALPHA, GR_BLEND_ONE_MINUS_SRC_ALPHA, GR_BLEND_ONE, GR_BLEND_ZERO);
}

// Texels of alpha 0 are not drawn; the rest blend by their alpha.
void send_transparent_textured(GrColorCombineFnc_t combine, bool test_before_bias) {
    guColorCombineFunction(combine);
    grTexCombineFunction(GR_TMU0, GR_TEXTURECOMBINE_DECAL);
    source_material_texture();
    // Both branches leave the board with the same test and bias; the flag changes the order of the
    // calls, not the result.
    if (test_before_bias) {
        // GR_CMP_GREATER passes alpha strictly above the reference, so 2 is drawn while 0 and 1
        // are dropped.
        grAlphaTestReferenceValue(1);
        grAlphaTestFunction(GR_CMP_GREATER);
        grDepthBiasLevel(0);
    } else {
        grDepthBiasLevel(0);
        grAlphaTestReferenceValue(1);
        grAlphaTestFunction(GR_CMP_GREATER);
    }
    alpha_from_texture();
    blend_by_alpha();
}

void send_translucent(int32_t bias) {
    guColorCombineFunction(GR_COLORCOMBINE_DECAL_TEXTURE);
    grTexCombineFunction(GR_TMU0, GR_TEXTURECOMBINE_DECAL);
    source_material_texture();
    grDepthBiasLevel(bias);
    // The blend follows the alpha that write_alpha puts in the vertices; texel alpha plays no
    // part.
    guAlphaSource(GR_ALPHASOURCE_ITERATED_ALPHA);
    blend_by_alpha();
    grAlphaTestFunction(GR_CMP_ALWAYS);
}

// ---------------------------------------------------------------------------
// Vertex values
// ---------------------------------------------------------------------------

void write_alpha() {
    float a = ctx().material->alpha;
    for (int k = 0; k < 3; k++) ctx().view[k]->a = a;
}

void set_rgb(QzViewVertex* v, const float* c) {
    v->r = c[0];
    v->g = c[1];
    v->b = c[2];
}

// All three corners in material colour x corner-0 shade.
void flat_colour() {
    const float* mc = ctx().material->colour;
    // Material colour 200 at shade 0.5 gives 100 in each corner. The product is not clamped here,
    // unlike in add_shade.
    float s = qz_glide_corners.shade[0];
    float c[3] = {mc[0] * s, mc[1] * s, mc[2] * s};
    for (int k = 0; k < 3; k++) set_rgb(ctx().view[k], c);
}

void gouraud_colour() {
    const float* mc = ctx().material->colour;
    for (int k = 0; k < 3; k++) {
        float s = qz_glide_corners.shade[k];
        float c[3] = {mc[0] * s, mc[1] * s, mc[2] * s};
        set_rgb(ctx().view[k], c);
    }
}

// Tells light_amount how to treat a negative product. It stays set after the face, and
// qz_glide_light_vertex depends on it because it receives no face.
void set_one_sided() { qz_one_sided = (ctx().face->flags & QZ_FACE_BACK) ? 0 : 1; }

// qz_glide_colour plus material colour x shade, clamped, for a positive shade.
void add_shade(float shade) {
    if (!(shade > 0.0f)) return;
    const float* mc = ctx().material->colour;
    for (int i = 0; i < 3; i++) qz_glide_colour[i] = clamp_colour(qz_glide_colour[i] + mc[i] * shade);
}

void flat_lit() {
    set_one_sided();
    // This overwrites qz_glide_colour, so the shade can only be added after it.
    qz_glide_light_face(ctx().face);
    add_shade(qz_glide_corners.shade[0]);
    for (int k = 0; k < 3; k++) set_rgb(ctx().view[k], qz_glide_colour);
}

// Each corner lit once per material and frame; relight_shaded marks a vertex
// with a positive corner shade unlit again, so the next face lights it anew.
void gouraud_lit(bool relight_shaded) {
    set_one_sided();
    int16_t index = qz_glide_material_index;
    for (int k = 0; k < 3; k++) {
        QzViewVertex* v = ctx().view[k];
        // A vertex shared with an earlier face keeps the colour and alpha written then.
        if (v->light == index) continue;
        float shade = qz_glide_corners.shade[k];
        // The colour includes this corner's shade, which a neighbouring face may not share. With
        // relight_shaded false, the first face to light the vertex fixes its shade until the stamp
        // changes.
        v->light = (relight_shaded && shade > 0.0f) ? int16_t(-1) : index;
        qz_glide_light_vertex(ctx().model[k], v);
        add_shade(shade);
        set_rgb(v, qz_glide_colour);
        v->a = ctx().material->alpha;
    }
}

void texture_coordinates() {
    qz_glide_textured = 1;
    const QzMaterial* m = ctx().material;
    if (!m->env_map) {
        for (int k = 0; k < 3; k++) {
            ctx().view[k]->sow = qz_glide_corners.u[k];
            ctx().view[k]->tow = qz_glide_corners.v[k];
        }
        return;
    }
    for (int k = 0; k < 3; k++) {
        // A component of 512 becomes 512 >> 3 = 64, giving s = 192 or t = 64. Components within
        // -1024..1024 keep both coordinates inside 0..256.
        const int16_t* n = ctx().model[k]->view_normal;
        float s, t;
        switch (m->env_axis) {
        case 0: s = float(128 + (n[2] >> 3)); t = float(128 - (n[1] >> 3)); break;
        case 1: s = float(128 + (n[0] >> 3)); t = float(128 - (n[2] >> 3)); break;
        case 2: s = float(128 + (n[0] >> 3)); t = float(128 - (n[1] >> 3)); break;
        // This skips to the next corner, so the vertex keeps its earlier coordinates.
        default: continue;
        }
        ctx().view[k]->sow = s;
        ctx().view[k]->tow = t;
    }
}

// The light a point or directional light adds before the colours, by the
// normal n and the view position (x, y, z) of the lit point.
float light_amount(const QzLight& l, const int16_t* n, float x, float y, float z) {
    if (l.type == QZ_LIGHT_DIRECTIONAL) {
        // Wide sum: a normal from a file is any 16-bit value.
        int64_t dot = int64_t(n[0]) * l.direction[0] + int64_t(n[1]) * l.direction[1] +
                      int64_t(n[2]) * l.direction[2];
        // Divides out a scale of 1024: normal (0, 0, 1024) with direction (0, 0, 512) gives 524288
        // >> 10 = 512.
        int64_t d = dot >> 10;
        // A negative product gives a one-sided face no light, while a two-sided one takes its
        // size, so -512 counts as 512.
        if (d < 0) d = qz_one_sided ? 0 : -d;
        return float(d) * l.intensity;
    }
    float dx = x - l.view_position[0], dy = y - l.view_position[1], dz = z - l.view_position[2];
    float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Negated so that a NaN distance gives no light either. The normal plays no part for a point
    // light.
    if (!(distance < l.range)) return 0.0f;
    // Range 100, distance 60 and falloff 0.5 give 40 x 0.5 = 20. The difference is positive here,
    // so only a negative falloff can make the result negative.
    float v = (l.range - distance) * l.falloff;
    return v < 0.0f ? 0.0f : v;
}

void light_sum(const int16_t* n, float x, float y, float z) {
    qz_glide_colour[0] = qz_glide_ambient[0];
    qz_glide_colour[1] = qz_glide_ambient[2];
    qz_glide_colour[2] = qz_glide_ambient[1];
    // Only the lights' share is multiplied by the material colour; the ambient values enter the
    // sum as they are.
    const float* mc = ctx().material->colour;
    const QzLightList& list = qz_active_lights;
    // Bounded by the capacity, so a larger count cannot run past the items.
    int32_t count = list.count < list.capacity ? list.count : list.capacity;
    for (int32_t i = 0; i < count && list.items; i++) {
        const QzLight& l = list.items[i];
        if (!l.enabled) continue;
        float v = light_amount(l, n, x, y, z);
        for (int c = 0; c < 3; c++) qz_glide_colour[c] += v * mc[c] * l.colour[c];
    }
    // Clamped once after the loop, so a light with negative values can still lower a sum that
    // passed 255 on the way.
    for (int c = 0; c < 3; c++) qz_glide_colour[c] = clamp_colour(qz_glide_colour[c]);
}

}  // namespace

// With no material recorded, the next face sends its state in full. send_texels relies on this
// after changing the board's source.
void qz_glide_forget_material() { qz_glide_last_material = nullptr; }

void qz_glide_light_face(const QzFace* face) {
    const QzViewVertex* v = face->corners[0]->view;
    // The face's own back flag gives the same as the one-sided setting.
    int32_t saved = qz_one_sided;
    qz_one_sided = (face->flags & QZ_FACE_BACK) ? 0 : 1;
    light_sum(face->normal, v->view_x, v->view_y, v->z);
    qz_one_sided = saved;
}

// Leaves the clamped sum in qz_glide_colour and writes nothing to the vertex. qz_one_sided must be
// set before the call.
void qz_glide_light_vertex(const QzVertex* vertex, const QzViewVertex* view) {
    light_sum(vertex->normal, view->view_x, view->view_y, view->z);
}

// ---------------------------------------------------------------------------
// The state procedures
// ---------------------------------------------------------------------------

void qz_glide_state_flat_colour() {
    // The procedures below keep this order: board state if the material is new, then the vertex
    // values, which are written for every face.
    if (state_changed()) send_untextured();
    flat_colour();
    write_alpha();
}

void qz_glide_state_flat_lit() {
    if (state_changed()) send_untextured();
    flat_lit();
    write_alpha();
}

void qz_glide_state_gouraud_colour() {
    if (state_changed()) send_untextured();
    gouraud_colour();
    write_alpha();
}

void qz_glide_state_gouraud_lit() {
    if (state_changed()) send_untextured();
    gouraud_lit(false);
    write_alpha();
}

void qz_glide_state_textured() {
    // The decal combine ignores vertex colours, so r, g and b are not written.
    if (state_changed()) send_opaque_textured(GR_COLORCOMBINE_DECAL_TEXTURE);
    write_alpha();
    texture_coordinates();
}

void qz_glide_state_textured_transparent() {
    if (state_changed()) send_transparent_textured(GR_COLORCOMBINE_DECAL_TEXTURE, false);
    write_alpha();
    texture_coordinates();
}

void qz_glide_state_cflat_textured() {
    if (state_changed()) send_opaque_textured(GR_COLORCOMBINE_TEXTURE_TIMES_ITRGB);
    flat_colour();
    write_alpha();
    texture_coordinates();
}

void qz_glide_state_cflat_textured_transparent() {
    if (state_changed()) send_transparent_textured(GR_COLORCOMBINE_TEXTURE_TIMES_ITRGB, false);
    flat_colour();
    write_alpha();
    texture_coordinates();
}

void qz_glide_state_flat_textured() {
    if (state_changed()) send_opaque_textured(GR_COLORCOMBINE_TEXTURE_TIMES_ITRGB);
    flat_lit();
    write_alpha();
    texture_coordinates();
}

void qz_glide_state_flat_textured_transparent() {
    if (state_changed()) send_transparent_textured(GR_COLORCOMBINE_TEXTURE_TIMES_ITRGB, true);
    flat_lit();
    write_alpha();
    texture_coordinates();
}

void qz_glide_state_cgouraud_textured() {
    if (state_changed()) send_opaque_textured(GR_COLORCOMBINE_TEXTURE_TIMES_ITRGB);
    gouraud_colour();
    write_alpha();
    texture_coordinates();
}

void qz_glide_state_cgouraud_textured_transparent() {
    if (state_changed()) send_transparent_textured(GR_COLORCOMBINE_TEXTURE_TIMES_ITRGB, false);
    gouraud_colour();
    write_alpha();
    texture_coordinates();
}

void qz_glide_state_gouraud_textured() {
    if (state_changed()) send_opaque_textured(GR_COLORCOMBINE_TEXTURE_TIMES_ITRGB);
    // Shaded vertices stay marked as unlit, so each face lights them with its own corner shade;
    // the transparent variant passes false and keeps the first.
    gouraud_lit(true);
    write_alpha();
    texture_coordinates();
}

void qz_glide_state_gouraud_textured_transparent() {
    if (state_changed()) send_transparent_textured(GR_COLORCOMBINE_TEXTURE_TIMES_ITRGB, false);
    gouraud_lit(false);
    write_alpha();
    texture_coordinates();
}

void qz_glide_state_translucent() {
    if (state_changed()) send_translucent(0);
    write_alpha();
    texture_coordinates();
}

void qz_glide_state_translucent_transparent() {
    if (state_changed()) {
        guColorCombineFunction(GR_COLORCOMBINE_DECAL_TEXTURE);
        grTexCombineFunction(GR_TMU0, GR_TEXTURECOMBINE_DECAL);
        source_material_texture();
        grDepthBiasLevel(0);
        grAlphaTestReferenceValue(1);
        grAlphaTestFunction(GR_CMP_GREATER);
        alpha_from_texture();
        // guAlphaSource programs the same alpha combine unit as alpha_from_texture, so it must
        // come last. Alpha becomes texel x vertex and the test sees that product: texel 255 at
        // material alpha 128 gives about 128.
        guAlphaSource(GR_ALPHASOURCE_TEXTURE_ALPHA_TIMES_ITERATED_ALPHA);
        blend_by_alpha();
    }
    write_alpha();
    texture_coordinates();
}

void qz_glide_state_lightmap() {
    // The other procedures send a bias of 0; -1 sets the lightmap one depth level apart from a
    // face in the same plane. It does not leak, because each of them sends its own bias.
    if (state_changed()) send_translucent(-1);
    write_alpha();
    texture_coordinates();
}

namespace {

constexpr QzMethodStateProc method_state(int32_t method) {
    switch (method) {
    case T_WIREFRAME: case T_CFLAT:
        return qz_glide_state_flat_colour;
    case T_FLAT: case T_SOURCETRANSFORM:
        return qz_glide_state_flat_lit;
    case T_CGOURAUD: case T_PCGOURAUD:
        return qz_glide_state_gouraud_colour;
    case T_GOURAUD: case T_PGOURAUD:
        return qz_glide_state_gouraud_lit;
    case T_LTEXTURED: case T_TEXTURED: case T_WTEXTURED: case T_PTEXTURED: case T_PWTEXTURED:
        return qz_glide_state_textured;
    case T_LXTEXTURED: case T_XTEXTURED: case T_XWTEXTURED: case T_PXTEXTURED: case T_PXWTEXTURED:
        return qz_glide_state_textured_transparent;
    case T_LCFLAT_TEXTURED: case T_CFLAT_TEXTURED: case T_WCFLAT_TEXTURED: case T_PCFLAT_TEXTURED:
    case T_PWCFLAT_TEXTURED:
        return qz_glide_state_cflat_textured;
    case T_LXCFLAT_TEXTURED: case T_XCFLAT_TEXTURED: case T_XWCFLAT_TEXTURED: case T_PXCFLAT_TEXTURED:
    case T_PXWCFLAT_TEXTURED:
        return qz_glide_state_cflat_textured_transparent;
    case T_FLAT_TEXTURED: case T_WFLAT_TEXTURED: case T_LFLAT_TEXTURED: case T_PFLAT_TEXTURED:
    case T_PWFLAT_TEXTURED:
        return qz_glide_state_flat_textured;
    case T_XFLAT_TEXTURED: case T_XWFLAT_TEXTURED: case T_LXFLAT_TEXTURED: case T_PXFLAT_TEXTURED:
    case T_PXWFLAT_TEXTURED:
        return qz_glide_state_flat_textured_transparent;
    case T_LCGOURAUD_TEXTURED: case T_CGOURAUD_TEXTURED8: case T_WCGOURAUD_TEXTURED8:
    case T_PCGOURAUD_TEXTURED: case T_PWCGOURAUD_TEXTURED:
        return qz_glide_state_cgouraud_textured;
    case T_LXCGOURAUD_TEXTURED: case T_XCGOURAUD_TEXTURED8: case T_XWCGOURAUD_TEXTURED8:
    case T_PXCGOURAUD_TEXTURED: case T_PXWCGOURAUD_TEXTURED:
        return qz_glide_state_cgouraud_textured_transparent;
    case T_LGOURAUD_TEXTURED: case T_GOURAUD_TEXTURED8: case T_WGOURAUD_TEXTURED8: case T_PGOURAUD_TEXTURED:
    case T_PWGOURAUD_TEXTURED:
        return qz_glide_state_gouraud_textured;
    case T_LXGOURAUD_TEXTURED: case T_XGOURAUD_TEXTURED8: case T_XWGOURAUD_TEXTURED8:
    case T_PXGOURAUD_TEXTURED: case T_PXWGOURAUD_TEXTURED:
        return qz_glide_state_gouraud_textured_transparent;
    case T_LTRANSLUCENT_TEXTURED: case T_TRANSLUCENT_TEXTURED: case T_WTRANSLUCENT_TEXTURED:
    case T_PTRANSLUCENT_TEXTURED: case T_PWTRANSLUCENT_TEXTURED:
        return qz_glide_state_translucent;
    case T_LXTRANSLUCENT_TEXTURED: case T_XTRANSLUCENT_TEXTURED: case T_XWTRANSLUCENT_TEXTURED:
    case T_PXTRANSLUCENT_TEXTURED: case T_PXWTRANSLUCENT_TEXTURED:
        return qz_glide_state_translucent_transparent;
    case T_LIGHTMAP_ADD: case T_LIGHTMAP_TIMES:
        return qz_glide_state_lightmap;
    // Methods without a board procedure give null, so callers must test before calling.
    default:
        return nullptr;
    }
}

constexpr QzMethodState make_table() {
    QzMethodState t{};
    for (int32_t m = 0; m < QZ_RENDER_METHOD_COUNT; m++) t.procs[m] = method_state(m);
    return t;
}

}  // namespace

// Built from constant expressions, so it is filled before start-up constructors can ask for it.
const QzMethodState qz_method_state = make_table();

QzMethodStateProc qz_glide_method_state(int32_t method) {
    if (method < 0 || method >= QZ_RENDER_METHOD_COUNT) return nullptr;
    return qz_method_state.procs[method];
}
