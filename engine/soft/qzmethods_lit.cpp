// The lit textured families' entries in the list drawing's method table.
#include "engine/soft/qzmethods_lit.h"

#include <initializer_list>

#include "engine/soft/qzflattex.h"
#include "engine/soft/qzgtex.h"
#include "engine/soft/qzpgtex.h"
#include "engine/soft/qztrans.h"

namespace {

// A family's triangle routine in the table's single form (the flag byte is
// not used by these families).
template <void (*Routine)(QzPolygon*, const KbxBlock*, const uint8_t*)>
void entry(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* lookup, uint8_t) {
    // The routine is fixed as a template argument, so each instantiation is its own function whose
    // plain address fits a table slot; the flag byte is dropped here.
    Routine(polygon, texture, lookup);
}

// The two forms travel together so that a family cannot be entered with one of them missing.
struct Pair {
    QzTriangleProc plain, clipped;
};

constexpr Pair flat_affine = {entry<qz_raster_flat_textured>, entry<qz_raster_flat_textured_clipped>};
constexpr Pair gouraud_affine = {entry<qz_raster_gouraud_textured>, entry<qz_raster_gouraud_textured_clipped>};
constexpr Pair translucent_affine = {entry<qz_raster_translucent>, entry<qz_raster_translucent_clipped>};
// The offset-table pairs take the same arguments as the affine ones, so only the routine bound
// into `entry` differs.
constexpr Pair flat_offsets = {entry<qz_raster_lflat_textured>, entry<qz_raster_lflat_textured_clipped>};
constexpr Pair gouraud_offsets = {entry<qz_raster_lgouraud_textured>, entry<qz_raster_lgouraud_textured_clipped>};
constexpr Pair translucent_offsets = {entry<qz_raster_ltranslucent>, entry<qz_raster_ltranslucent_clipped>};
constexpr Pair flat_perspective = {entry<qz_raster_pflat_textured>, entry<qz_raster_pflat_textured_clipped>};
constexpr Pair gouraud_perspective = {entry<qz_raster_pgouraud_textured>,
                                      entry<qz_raster_pgouraud_textured_clipped>};
constexpr Pair translucent_perspective = {entry<qz_raster_ptranslucent>, entry<qz_raster_ptranslucent_clipped>};

// `slots` must have room for two entries: index 0 takes the unclipped routine and index 1 the
// clipped one.
void set(QzTriangleProc* slots, Pair p) {
    slots[0] = p.plain;
    slots[1] = p.clipped;
}

}  // namespace

// Indexes `table` by method number, so it must reach the highest method named here. Only the slots
// assigned below are written; the rest keep what they held.
void qz_fill_lit_methods(QzMethodRoutines* table) {
    // All four methods get the same two pointers, and a routine is not passed its method number,
    // so any difference between them must reach it through its arguments or shared state.
    for (int32_t m : {T_LCFLAT_TEXTURED, T_LXCFLAT_TEXTURED, T_LFLAT_TEXTURED, T_LXFLAT_TEXTURED})
        set(table[m].flat, flat_offsets);
    // Gouraud methods also need their flat slots filled, with the same pair the flat methods use.
    for (int32_t m : {T_LCGOURAUD_TEXTURED, T_LXCGOURAUD_TEXTURED, T_LGOURAUD_TEXTURED, T_LXGOURAUD_TEXTURED}) {
        set(table[m].flat, flat_offsets);
        set(table[m].gouraud, gouraud_offsets);
    }
    for (int32_t m : {T_LTRANSLUCENT_TEXTURED, T_LXTRANSLUCENT_TEXTURED}) set(table[m].unshaded, translucent_offsets);
    // Relies on the method numbers being consecutive with both ends included; a method inserted
    // between them would get this pair too.
    for (int32_t m = T_CFLAT_TEXTURED; m <= T_XWFLAT_TEXTURED; m++) set(table[m].flat, flat_affine);
    for (int32_t m : {T_CGOURAUD_TEXTURED8, T_WCGOURAUD_TEXTURED8, T_XCGOURAUD_TEXTURED8, T_XWCGOURAUD_TEXTURED8,
                      T_GOURAUD_TEXTURED8, T_WGOURAUD_TEXTURED8, T_XGOURAUD_TEXTURED8, T_XWGOURAUD_TEXTURED8}) {
        set(table[m].flat, flat_affine);
        set(table[m].gouraud, gouraud_affine);
    }
    // The two lightmap methods share the translucent routines, which receive the lookup table
    // through `entry`.
    for (int32_t m : {T_TRANSLUCENT_TEXTURED, T_WTRANSLUCENT_TEXTURED, T_XTRANSLUCENT_TEXTURED,
                      T_XWTRANSLUCENT_TEXTURED, T_LIGHTMAP_ADD, T_LIGHTMAP_TIMES})
        set(table[m].unshaded, translucent_affine);
    for (int32_t m = T_PCFLAT_TEXTURED; m <= T_PXWFLAT_TEXTURED; m++) set(table[m].flat, flat_perspective);
    // One pass fills four slots per method, two flat and two Gouraud.
    for (int32_t m = T_PCGOURAUD_TEXTURED; m <= T_PXWGOURAUD_TEXTURED; m++) {
        set(table[m].flat, flat_perspective);
        set(table[m].gouraud, gouraud_perspective);
    }
    // These go into the unshaded slots, leaving the flat and Gouraud ones alone.
    for (int32_t m = T_PTRANSLUCENT_TEXTURED; m <= T_PXWTRANSLUCENT_TEXTURED; m++)
        set(table[m].unshaded, translucent_perspective);
}
