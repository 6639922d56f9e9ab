// Perspective Gouraud-shaded textured rasterizers: the perspective walk and
// runs of the lit families with the shade of the Gouraud-shaded loops.
#include "engine/soft/qzpgtex.h"

#include "engine/qzglobals.h"
#include "engine/soft/qzlitloop.h"
#include "engine/soft/qzperspwalk.h"

using namespace qzlit;

namespace {

// Binds wrap, transparency and clipping at compile time and hands the drawing to the shared
// qzpersp code. Both raster functions go through draw_pgouraud, which puts the table and texture
// into qz_span before any pixel is drawn. Normal drawing then picks one of eight whole-triangle
// walks; front-to-back drawing goes row by row through the covered span, which repeats a clipped
// span for each free range. Nothing here writes qz_span.mode, so the caller must set it before a
// raster call.
template <bool Wrap, bool Transparent, bool Clipped>
void pgouraud_span(uint8_t* row, int32_t xl, int32_t xr, float l_ooz, float l_uoz, float l_voz, float r_ooz,
                   float r_uoz, float r_voz, int32_t s, int32_t dsdx) {
    using Draw = qzpersp::Runs<Wrap, Transparent, false, true, MakeLevel88>;
    // The shade has no right-end value: s and dsdx alone carry it across the row.
    qzpersp::span<Clipped, true, Draw>(row, xl, xr, {l_ooz, l_uoz, l_voz}, {r_ooz, r_uoz, r_voz}, s, dsdx);
}

}  // namespace

// The booleans come in the order wrap, transparent, clipped. All eight functions share one
// signature, so their addresses fit QzPerspectiveGouraudSpanProc and qz_cover_span_by_mode.
#define QZ_PGSPAN(name, wrap, transparent, clipped)                                                              \
    void name(uint8_t* row, int32_t xl, int32_t xr, float l_ooz, float l_uoz, float l_voz, float r_ooz,          \
              float r_uoz, float r_voz, int32_t s, int32_t dsdx) {                                                \
        pgouraud_span<wrap, transparent, clipped>(row, xl, xr, l_ooz, l_uoz, l_voz, r_ooz, r_uoz, r_voz, s, dsdx); \
    }
QZ_PGSPAN(qz_span_pgouraud_textured, false, false, false)
QZ_PGSPAN(qz_span_pgouraud_textured_clipped, false, false, true)
QZ_PGSPAN(qz_span_pgouraud_textured_wrap, true, false, false)
QZ_PGSPAN(qz_span_pgouraud_textured_wrap_clipped, true, false, true)
QZ_PGSPAN(qz_span_pgouraud_textured_transparent, false, true, false)
QZ_PGSPAN(qz_span_pgouraud_textured_transparent_clipped, false, true, true)
QZ_PGSPAN(qz_span_pgouraud_textured_wrap_transparent, true, true, false)
QZ_PGSPAN(qz_span_pgouraud_textured_wrap_transparent_clipped, true, true, true)
#undef QZ_PGSPAN

namespace {

void pgouraud_covered_row(const PerspectiveRow* r, void*) {
    const QzPerspective &a = r->left, &b = r->right;
    qz_span_pgouraud_textured_covered(r->row, r->xl, r->xr, a.ooz, a.uoz, a.voz, b.ooz, b.uoz, b.voz, r->shade,
                                      r->shade_gradient, r->y);
}

// A triangle of one mode and clip form in one piece.
template <bool Wrap, bool Transparent, bool Clipped>
void walk_mode(const QzPolygon* polygon) {
    qzpersp::triangle<true, qzlit::MakeLevel88, 0, false, Wrap, Transparent, Clipped>(polygon);
}

void draw_pgouraud(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* table, bool clipped) {
    // Stored before the null test, so even a call that draws nothing replaces the previous lookup.
    qz_span.lookup = table;
    if (!polygon || !texture || !table) return;
    qz_span_set_texture(texture);
    if (qz_front_to_back) {
        walk_perspective(polygon, clipped, pgouraud_covered_row, nullptr);
        return;
    }
    // The mode is chosen once for the triangle.
    using Walk = void (*)(const QzPolygon*);
    // The first index is the clip form, the second the two mode bits: a clipped triangle with wrap
    // (1) and transparent (2) takes walks[1][3]. The mask keeps other mode bits from indexing past
    // the table.
    static const Walk walks[2][4] = QZ_WALKS_BY_MODE(walk_mode);
    walks[clipped ? 1 : 0][qz_span.mode & 3](polygon);
}

}  // namespace

void qz_span_pgouraud_textured_covered(uint8_t* row, int32_t xl, int32_t xr, float l_ooz, float l_uoz, float l_voz,
                                       float r_ooz, float r_uoz, float r_voz, int32_t s, int32_t dsdx, int32_t y) {
    // Both candidates must be clipped spans, because each free range is imposed through clip_left
    // and clip_right and an unclipped span ignores clip_left. Only the wrap bit is consulted here.
    qz_cover_span_by_mode(qz_span_pgouraud_textured_wrap_clipped, qz_span_pgouraud_textured_clipped, y, row, xl, xr,
                          l_ooz, l_uoz, l_voz, r_ooz, r_uoz, r_voz, s, dsdx);
}

void qz_raster_pgouraud_textured(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* table) {
    draw_pgouraud(polygon, texture, table, false);
}
void qz_raster_pgouraud_textured_clipped(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* table) {
    draw_pgouraud(polygon, texture, table, true);
}
