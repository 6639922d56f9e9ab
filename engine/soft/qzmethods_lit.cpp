// The lit textured families' entries in the list drawing's method table.
#include "engine/soft/qzmethods_lit.h"

#include <initializer_list>

#include "engine/soft/qzflattex.h"
#include "engine/soft/qzgtex.h"
#include "engine/soft/qztrans.h"

namespace {

// A family's triangle routine in the table's single form (the flag byte is
// not used by these families).
template <void (*Routine)(QzPolygon*, const KbxBlock*, const uint8_t*)>
void entry(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* lookup, uint8_t) {
    Routine(polygon, texture, lookup);
}

struct Pair {
    QzTriangleProc plain, clipped;
};

constexpr Pair flat_affine = {entry<qz_raster_flat_textured>, entry<qz_raster_flat_textured_clipped>};
constexpr Pair gouraud_affine = {entry<qz_raster_gouraud_textured>, entry<qz_raster_gouraud_textured_clipped>};
constexpr Pair translucent_affine = {entry<qz_raster_translucent>, entry<qz_raster_translucent_clipped>};

void set(QzTriangleProc* slots, Pair p) {
    slots[0] = p.plain;
    slots[1] = p.clipped;
}

}  // namespace

void qz_fill_lit_methods(QzMethodRoutines* table) {
    for (int32_t m = T_CFLAT_TEXTURED; m <= T_XWFLAT_TEXTURED; m++) set(table[m].flat, flat_affine);
    for (int32_t m : {T_CGOURAUD_TEXTURED8, T_WCGOURAUD_TEXTURED8, T_XCGOURAUD_TEXTURED8, T_XWCGOURAUD_TEXTURED8,
                      T_GOURAUD_TEXTURED8, T_WGOURAUD_TEXTURED8, T_XGOURAUD_TEXTURED8, T_XWGOURAUD_TEXTURED8}) {
        set(table[m].flat, flat_affine);
        set(table[m].gouraud, gouraud_affine);
    }
    for (int32_t m : {T_TRANSLUCENT_TEXTURED, T_WTRANSLUCENT_TEXTURED, T_XTRANSLUCENT_TEXTURED,
                      T_XWTRANSLUCENT_TEXTURED, T_LIGHTMAP_ADD, T_LIGHTMAP_TIMES})
        set(table[m].unshaded, translucent_affine);
}
