// Shading handlers: per render method, the shades and texture coordinates
// of a screen triangle's corners, and distance fog for the Gouraud families.
#include "engine/qzshading.h"

#include <cstdint>

#include "engine/qz.h"

// Fills in the shades and texture coordinates of one triangle's three corners, using the handler
// that the render method selects. The caller first sets up this shared context, then calls the
// handler, which takes no arguments and writes its results through the poly pointers. Lit handlers
// set the one-sided switch before asking for light and scale the light by the material's shade
// count. Gouraud handlers, except the plain vertex-colour one, then blend their shades towards the
// fog level when fog is on.
QzShadeContext qz_shade_context;

namespace {

constexpr int32_t ONE = 65536;  // 1.0 in 16.16

QzShadeContext& ctx() { return qz_shade_context; }

// Sums are formed wide and stored as the 32-bit fields hold them, so that
// a material with an absurd shade count cannot overflow.
int32_t to_i32(int64_t v) {
    // Values outside the 32-bit range stick at its ends instead of wrapping to the other sign.
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return (int32_t)v;
}

// A face lit only from its front side when its back side is not drawn.
void set_one_sided() { qz_one_sided = (ctx().face->flags & QZ_FACE_BACK) ? 0 : 1; }

// The first corner's view vertex stands in for the whole face.
int32_t face_light() { return qz_light_face(ctx().face, ctx().view[0]); }

// The cached light of corner i, computed on first use this frame.
int32_t corner_light(int i) {
    QzViewVertex* vv = ctx().view[i];
    // The result is kept in the view vertex, so faces sharing it light it once. The cache holds 16
    // bits, hence the cast.
    if (vv->light == QZ_LIGHT_UNLIT) vv->light = (int16_t)qz_light_vertex(ctx().model[i], vv);
    return vv->light;
}

int32_t clamp_shade(int64_t s, int64_t max) {
    if (s > max) s = max;
    // The lower limit is applied last and so wins: with a shade count of 0 the maximum is 0 and
    // the result is still 1.0.
    if (s < ONE) s = ONE;
    return to_i32(s);
}

void texture_coordinates() {
    const QzShadeContext& c = ctx();
    const QzMaterial* m = c.material;
    // An environment map takes its coordinates from the normals, so the face's own coordinates and
    // the mip shift are ignored.
    if (m->env_map) {
        for (int i = 0; i < 3; i++) {
            const int16_t* n = c.model[i]->view_normal;
            // Zero maps to 128.0 in 16.16, the middle of a 256-wide map; -1024 gives 0 and 1024
            // gives 256.0.
            auto coord = [](int16_t v) { return (int32_t)v * 8192 + 8388608; };
            switch (m->env_axis) {
            case 0: c.poly[i]->u = coord(n[2]); c.poly[i]->v = coord(n[1]); break;
            case 1: c.poly[i]->u = coord(n[0]); c.poly[i]->v = coord(n[2]); break;
            case 2: c.poly[i]->u = coord(n[0]); c.poly[i]->v = coord(n[1]); break;
            // Any other axis leaves the corners' coordinates as they were.
            default: break;
            }
        }
    } else if (c.mip_shift > 0) {
        // Shifting a 32-bit value by 32 or more is undefined, so the shift stops at 31.
        const int s = c.mip_shift > 31 ? 31 : c.mip_shift;
        for (int i = 0; i < 3; i++) {
            int32_t u = c.face->u[i] >> s;
            int32_t v = c.face->v[i] >> s;
            // With a shift of 2, 64.0 becomes 16.0. Anything that falls below 1.0 is raised to
            // 1.0.
            c.poly[i]->u = u < ONE ? ONE : u;
            c.poly[i]->v = v < ONE ? ONE : v;
        }
    } else {
        for (int i = 0; i < 3; i++) {
            c.poly[i]->u = c.face->u[i];
            c.poly[i]->v = c.face->v[i];
        }
    }
}

void fog_if_on() {
    if (qz_fog_on) qz_apply_fog();
}

}  // namespace

// Works on the shades already in the corners, so it must run after they are set. Each corner is
// treated by its own depth.
void qz_apply_fog() {
    QzShadeContext& c = ctx();
    for (int i = 0; i < 3; i++) {
        const float z = c.view[i]->z;
        QzPolygonVertex* p = c.poly[i];
        if (z > qz_fog_end) {
            // Beyond the far end the corner takes the fog level outright, whatever its shade was.
            p->shade = qz_fog_shade_level;
        } else if (z > qz_fog_start) {
            const int32_t diff = qz_fog_shade_level - p->shade;
            // Moves the shade part of the way to the fog level. With start 100, scale 0.01 and
            // depth 150, a shade of 10.0 and a fog level of 20.0 give 15.0.
            const double delta = ((double)z - (double)qz_fog_start) * (double)diff * (double)qz_fog_scale;
            p->shade = to_i32((int64_t)p->shade + qz_round_i32((float)delta));
        } else {
            // A corner at or before the start keeps its shade and does not set the flag.
            continue;
        }
        // One fogged corner is enough to mark the whole polygon; the polygon pointer may be null.
        if (c.polygon) c.polygon->flags |= QZ_POLY_FOG;
    }
}

void qz_shade_constant() {
    // The shade is a plain palette index here, not a 16.16 value.
    for (QzPolygonVertex* p : ctx().poly) p->shade = ctx().material->base_colour;
}

// Light is scaled so that 1024 spans the full shade count: with base colour 32, 16 shades and
// light 512, each corner gets 32 + 8 = 40.
void qz_shade_lit_flat() {
    set_one_sided();
    const int32_t l = face_light();
    const QzMaterial* m = ctx().material;
    // A palette index; lights below zero shade down from the base colour.
    const int32_t shade = to_i32((int64_t)m->base_colour + (((int64_t)l * m->shades) >> 10));
    for (QzPolygonVertex* p : ctx().poly) p->shade = shade;
}

// Copies the face's stored shades without lighting or fog.
void qz_shade_vertex_colours() {
    for (int i = 0; i < 3; i++) ctx().poly[i]->shade = ctx().face->shade[i];
}

void qz_shade_lit_gouraud() {
    const QzMaterial* m = ctx().material;
    const int64_t max = (int64_t)m->shades * ONE;
    set_one_sided();
    for (int i = 0; i < 3; i++) {
        // The factor 64 turns light in 1024ths into 16.16, as 1024 x 64 is 65536. Light 512 with
        // 16 shades gives 8.0.
        const int64_t s = (int64_t)corner_light(i) * m->shades * 64;
        // The clamp comes before the base colour is added, so the shade stays within the
        // material's own range: with base colour 32, 8.0 becomes 40.0.
        ctx().poly[i]->shade = to_i32((int64_t)clamp_shade(s, max) + (int64_t)m->base_colour * ONE);
    }
    fog_if_on();
}

void qz_shade_textured() { texture_coordinates(); }

void qz_shade_translucent() { texture_coordinates(); }

void qz_shade_flat_textured() {
    // Only the first corner's stored shade is used, which keeps the face flat.
    for (QzPolygonVertex* p : ctx().poly) p->shade = ctx().face->shade[0];
    texture_coordinates();
}

// Adds the face's light to its first stored shade, both in 16.16, so a light of 1024 with 32
// shades adds 32.0.
void qz_shade_lit_flat_textured() {
    set_one_sided();
    const int64_t l = face_light();
    // Not clamped: the shaded rasterizers keep their rows inside the table.
    const int32_t shade = to_i32((int64_t)ctx().face->shade[0] + l * ctx().material->shades * 64);
    for (QzPolygonVertex* p : ctx().poly) p->shade = shade;
    texture_coordinates();
}

void qz_shade_gouraud_textured() {
    for (int i = 0; i < 3; i++) ctx().poly[i]->shade = ctx().face->shade[i];
    fog_if_on();
    texture_coordinates();
}

void qz_shade_lit_gouraud_textured() {
    const QzMaterial* m = ctx().material;
    const int64_t max = (int64_t)m->shades * ONE;
    set_one_sided();
    for (int i = 0; i < 3; i++) {
        // The stored shade acts as an offset to the light, and the sum is clamped as one value, so
        // the two together stay between 1.0 and the shade count.
        const int64_t s = (int64_t)ctx().face->shade[i] + (int64_t)corner_light(i) * m->shades * 64;
        ctx().poly[i]->shade = clamp_shade(s, max);
    }
    // Fog follows the clamp, so the fog level itself is not limited by the material's shade count.
    fog_if_on();
    texture_coordinates();
}

// Methods 69 and 70 draw as method 38 does, so they take its handler.
const QzShadeHandler qz_shade_handlers[71] = {
    nullptr,                                                                  // 0
    qz_shade_constant, qz_shade_constant,                                     // 1, 2
    qz_shade_lit_flat,                                                        // 3
    qz_shade_vertex_colours,                                                  // 4
    qz_shade_lit_gouraud,                                                     // 5
    qz_shade_textured, qz_shade_textured, qz_shade_textured,                  // 6-8
    qz_shade_textured, qz_shade_textured, qz_shade_textured,                  // 9-11
    qz_shade_flat_textured, qz_shade_flat_textured, qz_shade_flat_textured,   // 12-14
    qz_shade_flat_textured, qz_shade_flat_textured, qz_shade_flat_textured,   // 15-17
    qz_shade_lit_flat_textured, qz_shade_lit_flat_textured,                   // 18, 19
    qz_shade_lit_flat_textured, qz_shade_lit_flat_textured,                   // 20, 21
    qz_shade_lit_flat_textured, qz_shade_lit_flat_textured,                   // 22, 23
    qz_shade_gouraud_textured, qz_shade_gouraud_textured,                     // 24, 25
    qz_shade_gouraud_textured, qz_shade_gouraud_textured,                     // 26, 27
    qz_shade_gouraud_textured, qz_shade_gouraud_textured,                     // 28, 29
    qz_shade_lit_gouraud_textured, qz_shade_lit_gouraud_textured,             // 30, 31
    qz_shade_lit_gouraud_textured, qz_shade_lit_gouraud_textured,             // 32, 33
    qz_shade_lit_gouraud_textured, qz_shade_lit_gouraud_textured,             // 34, 35
    qz_shade_translucent, qz_shade_translucent, qz_shade_translucent,         // 36-38
    qz_shade_translucent, qz_shade_translucent, qz_shade_translucent,         // 39-41
    qz_shade_vertex_colours,                                                  // 42
    qz_shade_lit_gouraud,                                                     // 43
    qz_shade_textured, qz_shade_textured, qz_shade_textured, qz_shade_textured,  // 44-47
    qz_shade_flat_textured, qz_shade_flat_textured,                           // 48, 49
    qz_shade_flat_textured, qz_shade_flat_textured,                           // 50, 51
    qz_shade_lit_flat_textured, qz_shade_lit_flat_textured,                   // 52, 53
    qz_shade_lit_flat_textured, qz_shade_lit_flat_textured,                   // 54, 55
    qz_shade_gouraud_textured, qz_shade_gouraud_textured,                     // 56, 57
    qz_shade_gouraud_textured, qz_shade_gouraud_textured,                     // 58, 59
    qz_shade_lit_gouraud_textured, qz_shade_lit_gouraud_textured,             // 60, 61
    qz_shade_lit_gouraud_textured, qz_shade_lit_gouraud_textured,             // 62, 63
    qz_shade_translucent, qz_shade_translucent,                               // 64, 65
    qz_shade_translucent, qz_shade_translucent,                               // 66, 67
    qz_shade_lit_flat,                                                        // 68
    qz_shade_translucent, qz_shade_translucent,                               // 69, 70
};

QzShadeHandler qz_shade_handler(int32_t method) {
    // The range test keeps the index inside the table. Method 0 passes it but has a null entry, so
    // callers must test the result.
    if (method < 0 || method >= QZ_RENDER_METHOD_COUNT) return nullptr;
    return qz_shade_handlers[method];
}

int32_t qz_check_render_method_flags(int32_t mask) {
    if (mask == 0) return 0;
    // The match is exact: a mask that holds only some of a method's flags, or more than them,
    // gives 0.
    for (int32_t m = 0; m < QZ_RENDER_METHOD_COUNT; m++)
        if ((int32_t)qz_render_method_flags(m) == mask) return mask;
    return 0;
}
