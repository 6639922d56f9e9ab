// The base families' routines in the list drawing's single triangle form.
#include "engine/soft/qzmethods_base.h"

#include <initializer_list>

#include "engine/soft/qzflat.h"
#include "engine/soft/qzgouraud.h"
#include "engine/soft/qzoffset.h"
#include "engine/soft/qzpersp.h"
#include "engine/soft/qzsrcxform.h"
#include "engine/soft/qzwire.h"

namespace {

// The list drawing draws all three edges.
void wireframe(QzPolygon* p, const KbxBlock*, const uint8_t*, uint8_t) { qz_raster_wireframe(p, 3); }
// Passes the same edge argument, 3, as the unclipped form, so both forms ask for the same edges.
void wireframe_clipped(QzPolygon* p, const KbxBlock*, const uint8_t*, uint8_t) {
    qz_raster_wireframe_clipped(p, 3);
}
void flat(QzPolygon* p, const KbxBlock*, const uint8_t*, uint8_t) { qz_raster_flat(p); }
// The one adapter here that hands on its flags argument; the others leave it unnamed because their
// rasterizers take no such value.
void flat_clipped(QzPolygon* p, const KbxBlock*, const uint8_t*, uint8_t flags) {
    qz_raster_flat_clipped(p, flags);
}
void gouraud(QzPolygon* p, const KbxBlock*, const uint8_t*, uint8_t) { qz_raster_gouraud(p); }
void gouraud_clipped(QzPolygon* p, const KbxBlock*, const uint8_t*, uint8_t) { qz_raster_gouraud_clipped(p); }
// Takes the texture but drops the lookup table, which is why the shaded methods registered with
// this routine come out unshaded.
void ltextured(QzPolygon* p, const KbxBlock* texture, const uint8_t*, uint8_t) { qz_raster_ltextured(p, texture); }
void ltextured_clipped(QzPolygon* p, const KbxBlock* texture, const uint8_t*, uint8_t) {
    qz_raster_ltextured_clipped(p, texture);
}
void ptextured(QzPolygon* p, const KbxBlock* texture, const uint8_t*, uint8_t) { qz_raster_ptextured(p, texture); }
void ptextured_clipped(QzPolygon* p, const KbxBlock* texture, const uint8_t*, uint8_t) {
    qz_raster_ptextured_clipped(p, texture);
}
// Here the third argument is what the rasterizer works from, and the texture is ignored.
void source_transform(QzPolygon* p, const KbxBlock*, const uint8_t* table, uint8_t) {
    qz_raster_source_transform(p, table);
}
void source_transform_clipped(QzPolygon* p, const KbxBlock*, const uint8_t* table, uint8_t) {
    qz_raster_source_transform_clipped(p, table);
}

// Slot 0 holds the unclipped routine and slot 1 the clipped one, so swapping the arguments would
// send clipped triangles to the wrong rasterizer. The method is used directly as an index, with no
// range check.
void set(QzMethodRoutines* table, int32_t method, QzTriangleProc plain, QzTriangleProc clipped) {
    table[method].unshaded[0] = plain;
    table[method].unshaded[1] = clipped;
}

}  // namespace

// The table needs an entry for every method index used here. Only the unshaded pairs of the listed
// methods are written, so other entries keep what the caller put there. The perspective loop
// includes its last method, giving 63 - 44 + 1 = 20 entries, and relies on those constants being
// consecutive; the offset-table methods are named one by one, so a new one must be added to the
// list.
void qz_fill_base_methods(QzMethodRoutines* table) {
    set(table, T_WIREFRAME, wireframe, wireframe_clipped);
    set(table, T_CFLAT, flat, flat_clipped);
    set(table, T_FLAT, flat, flat_clipped);
    set(table, T_CGOURAUD, gouraud, gouraud_clipped);
    set(table, T_GOURAUD, gouraud, gouraud_clipped);
    // The offset-table methods, and the unshaded form of their flat and
    // Gouraud shaded kin.
    for (int32_t m : {T_LTEXTURED, T_LXTEXTURED, T_LCFLAT_TEXTURED, T_LXCFLAT_TEXTURED, T_LFLAT_TEXTURED,
                      T_LXFLAT_TEXTURED, T_LCGOURAUD_TEXTURED, T_LXCGOURAUD_TEXTURED, T_LGOURAUD_TEXTURED,
                      T_LXGOURAUD_TEXTURED})
        set(table, m, ltextured, ltextured_clipped);
    // The perspective methods 44 to 63 likewise.
    for (int32_t m = T_PTEXTURED; m <= T_PXWGOURAUD_TEXTURED; m++) set(table, m, ptextured, ptextured_clipped);
    set(table, T_SOURCETRANSFORM, source_transform, source_transform_clipped);
}
