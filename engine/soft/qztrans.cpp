// Translucent textured rasterizers: T_TRANSLUCENT_TEXTURED to
// T_XWTRANSLUCENT_TEXTURED and the light maps drawn like them (affine), and
// T_LTRANSLUCENT_TEXTURED, T_LXTRANSLUCENT_TEXTURED (offset table) and
// T_PTRANSLUCENT_TEXTURED to T_PXWTRANSLUCENT_TEXTURED (perspective).
#include "engine/soft/qztrans.h"

#include "engine/soft/qzlitloop.h"
#include "engine/soft/qzperspwalk.h"
#include "engine/soft/qzspan.h"

using namespace qzlit;

// ---------------------------------------------------------------------------
// Loops
// ---------------------------------------------------------------------------

void qz_loop_translucent_wrap(uint8_t* dst, uint32_t offset, uint16_t u_frac, uint16_t v_frac) {
    // The table pointer is read from qz_span.lookup on entry, so it must be set before the loop is
    // called. For target colour 3 and texel 5 the pixel becomes entry 3 x 256 + 5 = 773.
    wrap_loop<false, true>(dst, offset, u_frac, v_frac, BlendPixel{qz_span.lookup});
}
void qz_loop_translucent_wrap_transparent(uint8_t* dst, uint32_t offset, uint16_t u_frac, uint16_t v_frac) {
    wrap_loop<true, true>(dst, offset, u_frac, v_frac, BlendPixel{qz_span.lookup});
}
void qz_loop_translucent(uint8_t* dst, int64_t texel_offset, uint16_t u_frac, uint16_t v_frac) {
    stepped_loop<false>(dst, texel_offset, u_frac, v_frac, BlendPixel{qz_span.lookup});
}
void qz_loop_translucent_transparent(uint8_t* dst, int64_t texel_offset, uint16_t u_frac, uint16_t v_frac) {
    stepped_loop<true>(dst, texel_offset, u_frac, v_frac, BlendPixel{qz_span.lookup});
}

// Unlike the four loops above, the offset loops get the translucency table as an argument and do
// not read qz_span.lookup here; table is the list of texel offsets.
void qz_loop_offsets_translucent(uint8_t* dst, int64_t start, const int32_t* table, const uint8_t* lookup) {
    offsets_loop<false>(dst, start, table, BlendPixel{lookup});
}
void qz_loop_offsets_translucent_transparent(uint8_t* dst, int64_t start, const int32_t* table,
                                             const uint8_t* lookup) {
    offsets_loop<true>(dst, start, table, BlendPixel{lookup});
}

// ---------------------------------------------------------------------------
// Affine spans
// ---------------------------------------------------------------------------

QZ_LIT_SPAN_FORMS(QZ_LIT_AFFINE_SPAN, qz_span_translucent, MakeBlend)

namespace {

// Both span lists are in mode order, bit 0 for wrapping and bit 1 for transparency, so entries
// must not be reordered. The cut stands twice, as a field and in the walks, and the two must stay
// equal or the same edge would end differently on different paths.
const AffineFamily translucent_family = {
    {qz_span_translucent, qz_span_translucent_wrap, qz_span_translucent_transparent,
     qz_span_translucent_wrap_transparent},
    {qz_span_translucent_clipped, qz_span_translucent_wrap_clipped, qz_span_translucent_transparent_clipped,
     qz_span_translucent_wrap_transparent_clipped},
    qz_span_translucent_covered,
    1535,  // the affine right-end cut
    QZ_LIT_WALKS(affine_walk, MakeBlend, 1535),
};

}  // namespace

// Makes no cut of its own: xr is passed on as given, so the caller must already have taken off the
// 1535.
void qz_span_translucent_covered(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                   int32_t dvdx, int32_t y) {
    qz_cover_span_by_mode(qz_span_translucent_wrap_clipped, qz_span_translucent_clipped, y, row, xl, xr, u, v, dudx,
                          dvdx);
}

// ---------------------------------------------------------------------------
// Offset-table spans: they take their right-end cut of 1536 themselves.
// ---------------------------------------------------------------------------

void qz_span_ltranslucent(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v) {
    // The unclipped form has no gradients to pass, hence the two zeros. Callers hand over the
    // uncut xr; cutting it beforehand would take off 3072 in all.
    offsets_span<false, MakeBlend>(row, xl, sub32(xr, 1536), u, v, 0, 0);
}
void qz_span_ltranslucent_clipped(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                  int32_t dvdx) {
    offsets_span<true, MakeBlend>(row, xl, sub32(xr, 1536), u, v, dudx, dvdx);
}

namespace {

// The 1536 given to the walks has to match the cut written into the spans above, so that a row
// ends at the same column whichever of them draws it.
const OffsetFamily ltranslucent_family = {qz_span_ltranslucent, qz_span_ltranslucent_clipped,
                                          qz_span_ltranslucent_covered, QZ_OFFSET_WALKS(MakeBlend, 1536)};

}  // namespace

// The cover routine gets the cut right end but the span inside the lambda gets the full xr,
// because that span subtracts 1536 itself. With xr = 655360 (column 10 exactly) both arrive at
// 653824, whose whole part is 9.
void qz_span_ltranslucent_covered(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                  int32_t dvdx, int32_t y) {
    // The ranges are used up by the columns the clipped span will draw, that
    // is up to its cut right end, so no column is counted covered unwritten.
    qz_cover_span_with(y, xl, sub32(xr, 1536), [&] { qz_span_ltranslucent_clipped(row, xl, xr, u, v, dudx, dvdx); });
}

// ---------------------------------------------------------------------------
// Triangles
// ---------------------------------------------------------------------------

void qz_raster_ltranslucent(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* table) {
    // The flag picks the unclipped or clipped side of the family; everything particular to
    // translucency comes from the family record.
    draw_offsets(polygon, texture, table, false, &ltranslucent_family);
}
void qz_raster_ltranslucent_clipped(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* table) {
    draw_offsets(polygon, texture, table, true, &ltranslucent_family);
}

void qz_raster_translucent(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* table) {
    // Affine rows end 1535 early: an xr of 655360 becomes 653825, whole part 9, which leaves
    // column 10 to the triangle that starts there.
    draw_affine(polygon, texture, table, false, &translucent_family);
}
void qz_raster_translucent_clipped(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* table) {
    draw_affine(polygon, texture, table, true, &translucent_family);
}

// ---------------------------------------------------------------------------
// Perspective members
// ---------------------------------------------------------------------------

QZ_LIT_SPAN_FORMS(QZ_LIT_PERSPECTIVE_SPAN, qz_span_ptranslucent, MakeBlend)

void qz_span_ptranslucent_covered(uint8_t* row, int32_t xl, int32_t xr, float l_ooz, float l_uoz, float l_voz,
                                  float r_ooz, float r_uoz, float r_voz, int32_t y) {
    // Takes 1/z, u/z and v/z at both ends instead of start values and gradients, and passes them
    // on unchanged for every piece of the row. The transparent forms are not among the choices, so
    // texel 0 is blended as well.
    qz_cover_span_by_mode(qz_span_ptranslucent_wrap_clipped, qz_span_ptranslucent_clipped, y, row, xl, xr, l_ooz,
                          l_uoz, l_voz, r_ooz, r_uoz, r_voz);
}

namespace {

// Same layout and mode order as the affine record, but the cut is one unit larger. An xr of 656895
// (column 10 plus 1535) stays in column 10 with the affine cut and falls to column 9 with this
// one, so the two values are not interchangeable.
const PerspectiveFamily ptranslucent_family = {
    {qz_span_ptranslucent, qz_span_ptranslucent_wrap, qz_span_ptranslucent_transparent,
     qz_span_ptranslucent_wrap_transparent},
    {qz_span_ptranslucent_clipped, qz_span_ptranslucent_wrap_clipped, qz_span_ptranslucent_transparent_clipped,
     qz_span_ptranslucent_wrap_transparent_clipped},
    qz_span_ptranslucent_covered,
    1536,  // the perspective right-end cut
    QZ_LIT_WALKS(qzpersp::lit_walk, qzlit::MakeBlend, 1536),
};

}  // namespace

void qz_raster_ptranslucent(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* table) {
    // The spans of this family do not cut xr themselves, so the 1536 is taken off on the way to
    // them, unlike in the offset-table family.
    draw_perspective(polygon, texture, table, false, &ptranslucent_family);
}
void qz_raster_ptranslucent_clipped(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* table) {
    draw_perspective(polygon, texture, table, true, &ptranslucent_family);
}
