// Gouraud-shaded textured rasterizers: the affine members
// T_CGOURAUD_TEXTURED8 to T_XWGOURAUD_TEXTURED8, the offset-table members
// T_LCGOURAUD_TEXTURED to T_LXGOURAUD_TEXTURED, and their six loops.
#include "engine/soft/qzgtex.h"

#include "engine/qzglobals.h"
#include "engine/soft/qzlitloop.h"
#include "engine/soft/qzspan.h"
#include "engine/soft/qzwalk.h"

using namespace qzlit;

namespace {

// The 8.8 level of the span state.
inline Level88Pixel level88() { return Level88Pixel{qz_span.lookup, qz_span.shade_start, qz_span.shade_step}; }

// Draws one affine row. The lambda turns the values it is handed into the pixel's shade level, and
// also leaves that level in the span state, where the exported loops look for it.
template <bool Wrap, bool Transparent, bool Clipped>
inline void gouraud_span(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t s, int32_t dudx,
                         int32_t dvdx, int32_t dsdx) {
    affine_span_with<Wrap, Transparent, false, Clipped>(row, xl, xr, SpanValues{u, v, s}, dudx, dvdx, dsdx,
                                                        [dsdx](const SpanValues& at) {
        // Taken from the values passed in and not from the s argument, which belongs to xl and may
        // lie left of the first drawn pixel. A 16.16 shade of 0x00054000, which is 5.25, is 0x0540
        // as an 8.8 level: row 5 of the table, starting at byte 1280.
        const uint16_t start = level88_of(at.s), step = level88_of(dsdx);
        qz_span.shade_start = start;
        qz_span.shade_step = step;
        return Level88Pixel{qz_span.lookup, start, step};
    });
}

// A triangle of one mode and clip form in one piece; the span state is
// left as its last span would leave it.
template <bool Wrap, bool Transparent, bool Clipped>
void walk_mode(const QzTriangleSetup* setup) {
    // Texture and steps are worked out once, since the gradients are the same for every row of the
    // triangle.
    const AffineTexturing a = AffineTexturing::of<Wrap>(setup->gradient[0], setup->gradient[1]);
    // A local copy stays fixed through the walk, whereas byte writes to the frame may alias the
    // global and force it to be read again.
    const uint8_t* lookup = qz_span.lookup;
    const uint16_t step = level88_of(setup->gradient[2]);
    // An unusable texture or a missing table does not end the function here. The flag goes into
    // the walk, and the state update at the end depends on what the walk reports, not on this
    // flag.
    const bool draws = a.tx.usable() && lookup;
    // Captured by reference and overwritten for each span the walk starts, so after the walk it
    // holds the level of the last one.
    uint16_t start = 0;
    // The closing 3 is the number of interpolated values, u, v and shade, and must agree with the
    // count draw_gouraud gives textured_setup.
    const bool drew = affine_triangle<0, Wrap, Transparent, false, Clipped, 3>(
        setup, a, draws, [&](const SpanValues& at) __attribute__((always_inline)) {
        start = level88_of(at.s);
        return Level88Pixel{lookup, start, step};
    });
    // If the walk reports nothing drawn, the span state keeps its earlier steps and level.
    // Otherwise pixels_left goes to 0, as after a finished span.
    if (drew) {
        qz_span_store_steps(a.st);
        qz_span.pixels_left = 0;
        qz_span.shade_start = start;
        qz_span.shade_step = step;
    }
}

// Arguments here run u, v, shade and then the three gradients. The offset-table covered span
// orders them differently.
void gouraud_covered_row(const QzWalkRow* r, void*) {
    const int32_t* g = r->gradient;
    qz_span_gouraud_textured_covered(r->row, r->xl, r->xr, r->value[0], r->value[1], r->value[2], g[0], g[1], g[2],
                                     r->y);
}

void draw_gouraud(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* table, bool clipped) {
    // Set before the checks, so a null table also replaces the previous one although nothing is
    // drawn.
    qz_span.lookup = table;
    QzTriangleSetup setup;
    // Three values are set up: u, v and the shade, which the walks read back as value and gradient
    // 2.
    if (!table || !textured_setup(polygon, texture, 3, &setup)) return;
    if (qz_front_to_back) {
        // No context is needed, because the row function names its covered span directly instead
        // of going through a family.
        qz_walk_triangle_as(&setup, clipped, gouraud_covered_row, nullptr);
        return;
    }
    // The mode is chosen once for the triangle.
    using Walk = void (*)(const QzTriangleSetup*);
    // The first index is the clip form and the second the mode. Masking the mode with 3 below
    // keeps other bits from running past the four entries.
    static const Walk walks[2][4] = QZ_WALKS_BY_MODE(walk_mode);
    walks[clipped ? 1 : 0][qz_span.mode & 3](&setup);
}

// The offset-table level fields of a shade and its gradient.
struct Level816Fields {
    // The integer halves: bits 16 to 23 of the shade and of its gradient. Keeping 8 bits makes the
    // level wrap modulo 256, which is what lets a negative step work.
    uint8_t start_level, int_step;
    // The low 16 bits of the same two numbers. A carry out of their sum belongs to the integer
    // level.
    uint16_t fraction, step;
    static Level816Fields of(int32_t s, int32_t dsdx) {
        // Shade 0x00054000 (5.25) with gradient 0xFFFF8000 (-0.5) gives level 5, fraction 0x4000,
        // integer step 0xFF and fraction step 0x8000. One step makes the fraction 0xC000 without
        // carry and the level 5 + 255 = 4 modulo 256, so 4.75. The next carries: fraction 0x4000,
        // level 4 + 255 + 1 = 4, so 4.25.
        return {(uint8_t)((uint32_t)s >> 16), (uint8_t)((uint32_t)dsdx >> 16), (uint16_t)s, (uint16_t)dsdx};
    }
    Level816Pixel pixel(const uint8_t* table) const {
        // The start level and fraction come first, then the integer and fraction steps; the field
        // order of the struct is different.
        return level816_of(table, start_level, fraction, int_step, step);
    }
    // The fraction is left out because the exported offset loops take it as an argument; the other
    // three fields are what they read from the span state.
    void store() const {
        qz_span.shade_start_level = start_level;
        qz_span.shade_int_step = int_step;
        qz_span.shade_step = step;
    }
};

// Draws one offset-table row: first the columns and the start values are settled, then the level
// is derived and stored, and last the pixels are drawn. The level must wait for the columns, since
// clipping can move the start.
template <bool Transparent, bool Clipped>
inline void lgouraud_span(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx, int32_t dvdx,
                          int32_t s, int32_t dsdx) {
    // Handed over by address so that a left-clip advance changes u, v and the shade together. From
    // then on the values in here count, not the arguments.
    SpanValues at{u, v, s};
    const OffsetSpan o =
        offsets_columns<Clipped>(QzColumnRule::current(), row, xl, xr, QZ_SPAN_BIAS, &at, dudx, dvdx, dsdx);
    // An empty row leaves before the span is counted, so the span state and the count stay as they
    // were.
    if (o.n < 1) return;
    qz_count_span(o.n);
    qz_span.pixels_left = 0;
    const QzSpanTexture tx = qz_span_texture();
    const Level816Fields level = Level816Fields::of(at.s, dsdx);
    // Stored ahead of the texture and table check, so a row with pixels leaves its level behind
    // even if that check stops the drawing.
    level.store();
    const Level816Pixel px = level.pixel(qz_span.lookup);
    if (tx.usable() && has_lookup(px)) offsets_draw<Transparent>(tx, o, qz_stepped_offset(at.u, at.v, tx.stride), px);
}

template <bool Clipped>
inline void lgouraud_span_of_mode(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                  int32_t dvdx, int32_t s, int32_t dsdx) {
    // Decided anew for each span, as a direct caller may change the mode between rows. Whole
    // triangles use lwalk_mode, where the choice is already fixed.
    if (qz_span.mode & QZ_RASTER_TRANSPARENT)
        lgouraud_span<true, Clipped>(row, xl, xr, u, v, dudx, dvdx, s, dsdx);
    else
        lgouraud_span<false, Clipped>(row, xl, xr, u, v, dudx, dvdx, s, dsdx);
}

// A triangle of one transparency and clip form in one piece; the span
// state is left as its last span would leave it.
template <bool Transparent, bool Clipped>
void lwalk_mode(const QzTriangleSetup* setup) {
    const QzSpanTexture tx = qz_span_texture();
    const uint8_t* lookup = qz_span.lookup;
    // The shade gradient is constant over the triangle; only the start level and fraction change
    // from row to row.
    const int32_t dsdx = setup->gradient[2];
    const bool draws = tx.usable() && lookup;
    // The steps are already right here. The start made from shade 0 is a placeholder that the
    // first row replaces, and it is not stored unless a row was handled.
    Level816Fields level = Level816Fields::of(0, dsdx);
    const bool drew = offsets_rows<0, Clipped, 3>(setup, QZ_SPAN_BIAS, [&](const OffsetSpan& o, const SpanValues& at) __attribute__((always_inline)) {
        // Worked out even when nothing can be drawn, so that the level stored after the walk is
        // that of the last row in either case.
        level = Level816Fields::of(at.s, dsdx);
        if (draws) offsets_draw<Transparent>(tx, o, qz_stepped_offset(at.u, at.v, tx.stride), level.pixel(lookup));
    });
    if (drew) {
        qz_span.pixels_left = 0;
        level.store();
    }
}

void lgouraud_covered_row(const QzWalkRow* r, void*) {
    const int32_t* g = r->gradient;
    // The u and v gradients come before the shade here, so value[2] follows g[1]. All of these are
    // int32_t, so a swapped pair would compile without complaint.
    qz_span_lgouraud_textured_covered(r->row, r->xl, r->xr, r->value[0], r->value[1], g[0], g[1], r->value[2], g[2],
                                      r->y);
}

void draw_lgouraud(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* table, bool clipped) {
    qz_span.lookup = table;
    QzTriangleSetup setup;
    if (!table || !textured_setup(polygon, texture, 3, &setup)) return;
    // Needs the finished setup's gradients and must precede both branches, since covered rows and
    // walks fetch through the same table. The shade is not part of the table and is stepped for
    // each pixel.
    fill_offsets(&setup);
    if (qz_front_to_back) {
        qz_walk_triangle_as(&setup, clipped, lgouraud_covered_row, nullptr);
    } else {
        // The loop is chosen once for the triangle.
        using Walk = void (*)(const QzTriangleSetup*);
        // The first index is the clip form and the second transparency, while the template
        // arguments run the other way round: transparency, then clip.
        static const Walk walks[2][2] = {{lwalk_mode<false, false>, lwalk_mode<true, false>},
                                         {lwalk_mode<false, true>, lwalk_mode<true, true>}};
        // Only the transparent bit is consulted, because the offset-table walks have no separate
        // wrapping form.
        walks[clipped ? 1 : 0][(qz_span.mode & QZ_RASTER_TRANSPARENT) ? 1 : 0](&setup);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Offset-table loops: the 8.16 level of shade_start_level, the fraction
// argument, shade_int_step and shade_step.
// ---------------------------------------------------------------------------

void qz_loop_offsets_gouraud_shaded(uint8_t* dst, int64_t start, const int32_t* table, const uint8_t* shade_data,
                                    uint16_t fraction) {
    // Three parts of the level come from the span state and only the fraction from the caller, so
    // the state must hold the level of this same row before the call.
    offsets_loop<false>(dst, start, table,
                        level816_of(shade_data, qz_span.shade_start_level, fraction, qz_span.shade_int_step,
                                    qz_span.shade_step));
}
void qz_loop_offsets_gouraud_shaded_transparent(uint8_t* dst, int64_t start, const int32_t* table,
                                                const uint8_t* shade_data, uint16_t fraction) {
    offsets_loop<true>(dst, start, table,
                       level816_of(shade_data, qz_span.shade_start_level, fraction, qz_span.shade_int_step,
                                   qz_span.shade_step));
}

// ---------------------------------------------------------------------------
// Loops: the fetch comes before the step in all four.
// ---------------------------------------------------------------------------

void qz_loop_gouraud_shaded_wrap(uint8_t* dst, uint32_t offset, uint16_t u_frac, uint16_t v_frac) {
    // With false as second argument the first pixel shows the texel at the given offset itself,
    // whereas qz_loop_shaded_wrap shows the one after it.
    wrap_loop<false, false>(dst, offset, u_frac, v_frac, level88());
}
void qz_loop_gouraud_shaded_wrap_transparent(uint8_t* dst, uint32_t offset, uint16_t u_frac, uint16_t v_frac) {
    wrap_loop<true, false>(dst, offset, u_frac, v_frac, level88());
}
void qz_loop_gouraud_shaded(uint8_t* dst, int64_t texel_offset, uint16_t u_frac, uint16_t v_frac) {
    stepped_loop<false>(dst, texel_offset, u_frac, v_frac, level88());
}
void qz_loop_gouraud_shaded_transparent(uint8_t* dst, int64_t texel_offset, uint16_t u_frac, uint16_t v_frac) {
    stepped_loop<true>(dst, texel_offset, u_frac, v_frac, level88());
}

// ---------------------------------------------------------------------------
// Affine spans
// ---------------------------------------------------------------------------

void qz_span_gouraud_textured(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t s, int32_t dudx,
                              int32_t dvdx, int32_t dsdx) {
    // The template arguments are wrap, transparent and clipped, in that order, here and in the
    // seven forms below.
    gouraud_span<false, false, false>(row, xl, xr, u, v, s, dudx, dvdx, dsdx);
}
void qz_span_gouraud_textured_clipped(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t s,
                                      int32_t dudx, int32_t dvdx, int32_t dsdx) {
    gouraud_span<false, false, true>(row, xl, xr, u, v, s, dudx, dvdx, dsdx);
}
void qz_span_gouraud_textured_wrap(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t s,
                                   int32_t dudx, int32_t dvdx, int32_t dsdx) {
    gouraud_span<true, false, false>(row, xl, xr, u, v, s, dudx, dvdx, dsdx);
}
void qz_span_gouraud_textured_wrap_clipped(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t s,
                                           int32_t dudx, int32_t dvdx, int32_t dsdx) {
    gouraud_span<true, false, true>(row, xl, xr, u, v, s, dudx, dvdx, dsdx);
}
void qz_span_gouraud_textured_transparent(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t s,
                                          int32_t dudx, int32_t dvdx, int32_t dsdx) {
    gouraud_span<false, true, false>(row, xl, xr, u, v, s, dudx, dvdx, dsdx);
}
void qz_span_gouraud_textured_transparent_clipped(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v,
                                                  int32_t s, int32_t dudx, int32_t dvdx, int32_t dsdx) {
    gouraud_span<false, true, true>(row, xl, xr, u, v, s, dudx, dvdx, dsdx);
}
void qz_span_gouraud_textured_wrap_transparent(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v,
                                               int32_t s, int32_t dudx, int32_t dvdx, int32_t dsdx) {
    gouraud_span<true, true, false>(row, xl, xr, u, v, s, dudx, dvdx, dsdx);
}
void qz_span_gouraud_textured_wrap_transparent_clipped(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v,
                                                       int32_t s, int32_t dudx, int32_t dvdx, int32_t dsdx) {
    gouraud_span<true, true, true>(row, xl, xr, u, v, s, dudx, dvdx, dsdx);
}

void qz_span_gouraud_textured_covered(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t s,
                                      int32_t dudx, int32_t dvdx, int32_t dsdx, int32_t y) {
    // Only the two opaque clipped forms are offered, so texel 0 is drawn as well. Clipped ones are
    // required because a range may begin inside the row, where u, v and the shade must first be
    // advanced.
    qz_cover_span_by_mode(qz_span_gouraud_textured_wrap_clipped, qz_span_gouraud_textured_clipped, y, row, xl, xr, u,
                          v, s, dudx, dvdx, dsdx);
}

// ---------------------------------------------------------------------------
// Offset-table spans
// ---------------------------------------------------------------------------

void qz_span_lgouraud_textured(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t s,
                               int32_t dsdx) {
    // Zeros stand in for the u and v gradients, which matter only for a left-clip advance. The
    // shade gradient is still needed, because the level changes at every pixel.
    lgouraud_span_of_mode<false>(row, xl, xr, u, v, 0, 0, s, dsdx);
}
void qz_span_lgouraud_textured_clipped(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                       int32_t dvdx, int32_t s, int32_t dsdx) {
    lgouraud_span_of_mode<true>(row, xl, xr, u, v, dudx, dvdx, s, dsdx);
}
void qz_span_lgouraud_textured_covered(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                       int32_t dvdx, int32_t s, int32_t dsdx, int32_t y) {
    // Goes through the clipped span and so through its transparency choice, which the affine
    // covered span above does not make.
    qz_cover_span_with(y, xl, xr, [&] { qz_span_lgouraud_textured_clipped(row, xl, xr, u, v, dudx, dvdx, s, dsdx); });
}

// ---------------------------------------------------------------------------
// Triangles
// ---------------------------------------------------------------------------

void qz_raster_lgouraud_textured(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* table) {
    // A null table draws nothing, here and in the three routines below.
    draw_lgouraud(polygon, texture, table, false);
}
void qz_raster_lgouraud_textured_clipped(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* table) {
    draw_lgouraud(polygon, texture, table, true);
}

void qz_raster_gouraud_textured(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* table) {
    draw_gouraud(polygon, texture, table, false);
}
void qz_raster_gouraud_textured_clipped(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* table) {
    draw_gouraud(polygon, texture, table, true);
}
