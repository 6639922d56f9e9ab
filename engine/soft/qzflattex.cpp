// Flat-shaded textured rasterizers: T_CFLAT_TEXTURED to T_XWFLAT_TEXTURED
// (affine), T_LCFLAT_TEXTURED to T_LXFLAT_TEXTURED (offset table) and
// T_PCFLAT_TEXTURED to T_PXWFLAT_TEXTURED (perspective), and
// the triangle walks and offset guard the other lit families share.
#include "engine/soft/qzflattex.h"

#include <algorithm>

#include "engine/qzglobals.h"
#include "engine/soft/qzlitloop.h"
#include "engine/soft/qzperspwalk.h"
#include "engine/soft/qzspan.h"

using namespace qzlit;

// ---------------------------------------------------------------------------
// The shared affine walk
// ---------------------------------------------------------------------------

namespace {

// Front to back: every row to the family's covered span.
struct AffineCovered {
    // Takes over from the per-mode walks in front-to-back mode: it gets each row of the triangle
    // together with its line number, which the coverage lookup needs.
    CoveredSpanProc covered;
    // A 16.16 distance taken off the right edge of each row before the covered span sees it. The
    // flat family uses 0, so its rows arrive with xr unchanged.
    int32_t right_cut;
};

// The context is the AffineCovered on draw_affine's stack, so it is valid only while that walk
// runs. Values and gradients 0 and 1 are u and v, in the order textured_setup was given them.
void affine_covered_row(const QzWalkRow* r, void* context) {
    const AffineCovered* w = static_cast<const AffineCovered*>(context);
    w->covered(r->row, r->xl, sub32(r->xr, w->right_cut), r->value[0], r->value[1], r->gradient[0], r->gradient[1],
               r->y);
}

}  // namespace

// Draws one affine triangle for a lit family. Outside front-to-back mode the walk comes from a
// table indexed by clip form, then by mode & 3. The mask keeps the second index within the four
// entries whatever other bits the mode holds, so a clipped triangle of mode 3 uses walks[1][3].
void qzlit::draw_affine(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* lookup, bool clipped,
                        const AffineFamily* family) {
    // The loops read the row from here and not from an argument, so it has to be set before
    // anything is drawn. A null lookup is stored too, and the call then returns without drawing.
    qz_span.lookup = lookup;
    QzTriangleSetup setup;
    // The 2 is the number of values interpolated over the triangle, u and v. The Gouraud routines
    // ask for 3 to add the shade.
    if (!lookup || !textured_setup(polygon, texture, 2, &setup)) return;
    // This branch bypasses the mode table: the covered span makes its own choice between wrapping
    // and stepped drawing for each row, and has no transparent form.
    if (qz_front_to_back) {
        AffineCovered w{family->covered, family->right_cut};
        qz_walk_triangle_as(&setup, clipped, affine_covered_row, &w);
        return;
    }
    // The mode is chosen once for the triangle.
    family->walks[clipped ? 1 : 0][qz_span.mode & 3](&setup);
}

// ---------------------------------------------------------------------------
// The shared offset-table fill and walk
// ---------------------------------------------------------------------------

void qzlit::fill_offsets(const QzTriangleSetup* setup) {
    // A span holds up to the widest row's distance + 2 pixels.
    const int32_t widest = std::clamp<int32_t>(setup->widest, 0, QZ_TEXEL_OFFSET_ENTRIES - 2);
    // After the clamp, widest + 2 lies between 2 and QZ_TEXEL_OFFSET_ENTRIES, so the fill cannot
    // ask for more entries than the table has, and a negative width still asks for two. The
    // gradients come from the finished setup, so this must follow textured_setup.
    qz_fill_texel_offsets(setup->gradient[0], setup->gradient[1], qz_span.stride, widest + 2);
}

namespace {

// Front to back: every row to the family's covered span.
void offsets_covered_row(const QzWalkRow* r, void* context) {
    // The context is the family itself. It lost its const only to pass through the walker's void
    // pointer, and is only read here.
    const OffsetFamily* family = static_cast<const OffsetFamily*>(context);
    const int32_t* g = r->gradient;
    family->covered(r->row, r->xl, r->xr, r->value[0], r->value[1], g[0], g[1], r->y);
}

}  // namespace

// Draws one offset-table triangle. The u and v gradients are constant over a triangle, so one
// table of texel offsets, filled before the first row, serves every row; a row adds only its own
// start.
void qzlit::draw_offsets(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* lookup, bool clipped,
                         const OffsetFamily* family) {
    qz_span.lookup = lookup;
    QzTriangleSetup setup;
    if (!lookup || !textured_setup(polygon, texture, 2, &setup)) return;
    // Has to come before the branch, because the covered spans fetch through the same table as the
    // walks.
    fill_offsets(&setup);
    if (qz_front_to_back) {
        qz_walk_triangle_as(&setup, clipped, offsets_covered_row, const_cast<OffsetFamily*>(family));
    } else {
        // The loop is chosen once for the triangle.
        family->walks[clipped ? 1 : 0][(qz_span.mode & QZ_RASTER_TRANSPARENT) ? 1 : 0](&setup);
    }
}

// ---------------------------------------------------------------------------
// Loops
// ---------------------------------------------------------------------------

void qz_loop_shaded_wrap(uint8_t* dst, uint32_t offset, uint16_t u_frac, uint16_t v_frac) {
    // The second template argument makes the loop step before it fetches, so the first pixel shows
    // the texel one step past the given offset. The Gouraud wrapping loops pass false there, so
    // start offsets cannot be exchanged between the two sets.
    wrap_loop<false, true>(dst, offset, u_frac, v_frac, RowPixel{qz_span.lookup});
}
void qz_loop_shaded_wrap_transparent(uint8_t* dst, uint32_t offset, uint16_t u_frac, uint16_t v_frac) {
    wrap_loop<true, true>(dst, offset, u_frac, v_frac, RowPixel{qz_span.lookup});
}
void qz_loop_shaded(uint8_t* dst, int64_t texel_offset, uint16_t u_frac, uint16_t v_frac) {
    stepped_loop<false>(dst, texel_offset, u_frac, v_frac, RowPixel{qz_span.lookup});
}
void qz_loop_shaded_transparent(uint8_t* dst, int64_t texel_offset, uint16_t u_frac, uint16_t v_frac) {
    stepped_loop<true>(dst, texel_offset, u_frac, v_frac, RowPixel{qz_span.lookup});
}

void qz_loop_offsets_shaded(uint8_t* dst, int64_t start, const int32_t* table, const uint8_t* shade_row) {
    // The shade row comes from the argument here, not from qz_span.lookup as in the four loops
    // above.
    offsets_loop<false>(dst, start, table, RowPixel{shade_row});
}
void qz_loop_offsets_shaded_transparent(uint8_t* dst, int64_t start, const int32_t* table,
                                        const uint8_t* shade_row) {
    offsets_loop<true>(dst, start, table, RowPixel{shade_row});
}

// ---------------------------------------------------------------------------
// Affine spans
// ---------------------------------------------------------------------------

QZ_LIT_SPAN_FORMS(QZ_LIT_AFFINE_SPAN, qz_span_flat_textured, MakeRow)

namespace {

// Entries are positional: unclipped before clipped, and within each the order plain, wrap,
// transparent, both. The walks are indexed by mode & 3, so a changed order would draw triangles in
// the wrong mode. Spans and walks are built on the same MakeRow, which keeps their shading alike.
const AffineFamily flat_family = {
    {qz_span_flat_textured, qz_span_flat_textured_wrap, qz_span_flat_textured_transparent,
     qz_span_flat_textured_wrap_transparent},
    {qz_span_flat_textured_clipped, qz_span_flat_textured_wrap_clipped, qz_span_flat_textured_transparent_clipped,
     qz_span_flat_textured_wrap_transparent_clipped},
    qz_span_flat_textured_covered,
    0,
    QZ_LIT_WALKS(affine_walk, MakeRow, 0),
};

}  // namespace

void qz_span_flat_textured_covered(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                   int32_t dvdx, int32_t y) {
    // The clipped forms are needed because an uncovered range can begin to the right of xl, and u
    // and v must then be advanced to its first column. Both forms are opaque, so texel 0 covers
    // its pixel here even in a transparent mode.
    qz_cover_span_by_mode(qz_span_flat_textured_wrap_clipped, qz_span_flat_textured_clipped, y, row, xl, xr, u, v,
                          dudx, dvdx);
}

// ---------------------------------------------------------------------------
// Offset-table spans
// ---------------------------------------------------------------------------

void qz_span_lflat_textured(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v) {
    // The zero gradients are harmless: they would serve only the left-clip advance, which this
    // form does not make, while the steps from pixel to pixel come from the offset table.
    offsets_span<false, MakeRow>(row, xl, xr, u, v, 0, 0);
}
void qz_span_lflat_textured_clipped(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                    int32_t dvdx) {
    offsets_span<true, MakeRow>(row, xl, xr, u, v, dudx, dvdx);
}

namespace {

const OffsetFamily lflat_family = {qz_span_lflat_textured, qz_span_lflat_textured_clipped,
                                   qz_span_lflat_textured_covered, QZ_OFFSET_WALKS(MakeRow, 0)};

}  // namespace

// The callback takes no range: each call passes the whole row again and the clipped span cuts it
// down. That span still follows QZ_RASTER_TRANSPARENT, so unlike the affine family this one can
// skip texel 0 in front-to-back mode.
void qz_span_lflat_textured_covered(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                    int32_t dvdx, int32_t y) {
    qz_cover_span_with(y, xl, xr, [&] { qz_span_lflat_textured_clipped(row, xl, xr, u, v, dudx, dvdx); });
}

// ---------------------------------------------------------------------------
// Triangles
// ---------------------------------------------------------------------------

void qz_raster_lflat_textured(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* shade_row) {
    draw_offsets(polygon, texture, shade_row, false, &lflat_family);
}
void qz_raster_lflat_textured_clipped(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* shade_row) {
    draw_offsets(polygon, texture, shade_row, true, &lflat_family);
}

void qz_raster_flat_textured(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* shade_row) {
    draw_affine(polygon, texture, shade_row, false, &flat_family);
}
void qz_raster_flat_textured_clipped(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* shade_row) {
    draw_affine(polygon, texture, shade_row, true, &flat_family);
}

// ---------------------------------------------------------------------------
// Perspective members
// ---------------------------------------------------------------------------

QZ_LIT_SPAN_FORMS(QZ_LIT_PERSPECTIVE_SPAN, qz_span_pflat_textured, MakeRow)

void qz_span_pflat_textured_covered(uint8_t* row, int32_t xl, int32_t xr, float l_ooz, float l_uoz, float l_voz,
                                    float r_ooz, float r_uoz, float r_voz, int32_t y) {
    // The six values belong to xl and xr of the whole row, so they must be passed on unchanged for
    // each uncovered range and not recomputed for its ends.
    qz_cover_span_by_mode(qz_span_pflat_textured_wrap_clipped, qz_span_pflat_textured_clipped, y, row, xl, xr,
                          l_ooz, l_uoz, l_voz, r_ooz, r_uoz, r_voz);
}

namespace {

// Same layout and mode order as flat_family, with the perspective walk in place of the affine one.
const PerspectiveFamily pflat_family = {
    {qz_span_pflat_textured, qz_span_pflat_textured_wrap, qz_span_pflat_textured_transparent,
     qz_span_pflat_textured_wrap_transparent},
    {qz_span_pflat_textured_clipped, qz_span_pflat_textured_wrap_clipped,
     qz_span_pflat_textured_transparent_clipped, qz_span_pflat_textured_wrap_transparent_clipped},
    qz_span_pflat_textured_covered,
    0,
    QZ_LIT_WALKS(qzpersp::lit_walk, qzlit::MakeRow, 0),
};

}  // namespace

void qz_raster_pflat_textured(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* shade_row) {
    draw_perspective(polygon, texture, shade_row, false, &pflat_family);
}
void qz_raster_pflat_textured_clipped(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* shade_row) {
    draw_perspective(polygon, texture, shade_row, true, &pflat_family);
}
