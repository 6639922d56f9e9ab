// Drawing the polygon list on the software devices: the key sort, the walk
// in draw order and the choice of a rasterizer by render method.
#pragma once

#include <cstdint>

#include "engine/qzmaterial.h"
#include "engine/qzpoly.h"
#include "toolkit/ktarget.h"

// The draw_polygon_list operation of the VGA and VESA devices.
void qz_draw_polygon_list();

// One triangle routine of a family in the list drawing's single form: the
// polygon, the texture block (null for untextured families), the lookup
// (a shade row, a shade table's data, or null) and the polygon's flag byte
// (its clip bits; 0 for the plain routine).
using QzTriangleProc = void (*)(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* lookup,
                                uint8_t flags);

// The routines a render method may be drawn with; [0] is the plain routine
// (flag byte 0), [1] its clipping variant. The list drawing chooses:
// - untextured methods (1 to 5) and the textured methods without shading
//   (6 to 11, 44 to 47): `unshaded`, lookup null;
// - flat and lit flat textured methods: `unshaded` when V0's shade is the
//   shade table's neutral value, else `flat` with the row of V0's shade;
// - Gouraud textured methods: `unshaded` when the three shades equal the
//   neutral value, `flat` when they are equal, else `gouraud` with the
//   table's data;
// - translucent methods (36 to 41, 64 to 67, 69, 70) and the source
//   transform (68): `unshaded` with the table's data (68: no texture).
// A slot left null draws nothing.
struct QzMethodRoutines {
    QzTriangleProc unshaded[2];
    QzTriangleProc flat[2];
    QzTriangleProc gouraud[2];
};

// One entry per render method, filled once by the families (each family's
// fill procedure sets the slots of its routines), before the first list is
// drawn or when qz_fill_method_routines is called.
extern QzMethodRoutines qz_method_routines[QZ_RENDER_METHOD_COUNT];
void qz_fill_method_routines();

// The fill procedure of the affine textured family (the unshaded slots of
// the affine methods: 8 to 11, 14 to 21, 26 to 29, 32 to 35).
void qz_fill_affine_methods(QzMethodRoutines* table);

// Raster mode bits the list drawing sets for a method before its triangle
// (-1: the method is untextured and the bits are left alone).
int32_t qz_method_raster_mode(int32_t method);

// The shade row of a 16.16 shade in a table's data.
inline const uint8_t* qz_shade_row(const uint8_t* data, int32_t shade) {
    return data + (size_t)(((uint32_t)shade >> 16) & 255u) * 256u;
}
