// Shading handlers by render method, and distance fog: they fill the
// texture coordinates and shades of a screen triangle's corners.
#pragma once

#include <cstdint>

struct QzFace;
struct QzMaterial;
struct QzVertex;
struct QzViewVertex;
struct QzPolygon;
struct QzPolygonVertex;

// What face submission hands the handler for one triangle.
struct QzShadeContext {
    const QzFace* face;
    const QzMaterial* material;       // front, back or mip material
    const QzVertex* model[3];         // for their view normals
    QzViewVertex* view[3];            // view z for fog, the cached light value
    QzPolygonVertex* poly[3];         // corners being filled (u, v, shade)
    QzPolygon* polygon;               // its flag byte takes QZ_POLY_FOG
    int32_t mip_shift;
};
extern QzShadeContext qz_shade_context;

// The fog settings (switch, range, shade level and table) are engine
// globals (engine/qzglobals.h).

using QzShadeHandler = void (*)();
// One handler per render method; null for methods that have none.
extern const QzShadeHandler qz_shade_handlers[71];
// The handler of a method, or null (also for methods outside 0..70).
QzShadeHandler qz_shade_handler(int32_t method);

void qz_shade_constant();
void qz_shade_lit_flat();
void qz_shade_vertex_colours();
void qz_shade_lit_gouraud();
void qz_shade_textured();
void qz_shade_translucent();
void qz_shade_flat_textured();
void qz_shade_lit_flat_textured();
void qz_shade_gouraud_textured();
void qz_shade_lit_gouraud_textured();
void qz_apply_fog();

// Render-method feature flags as a mask (flag k of the method table gives
// bit 2^k): the mask when some method has exactly it, else 0.
int32_t qz_check_render_method_flags(int32_t mask);
