// The affine textured family: T_TEXTURED, T_WTEXTURED, T_XTEXTURED and
// T_XWTEXTURED, their spans and the four texel loops the other textured
// families reuse.
#include "engine/qzglobals.h"
#include "engine/soft/qzdraw.h"
#include "engine/soft/qzlitloop.h"
#include "engine/soft/qzspan.h"
#include "engine/soft/qzwalk.h"
#include "engine/soft/qzwrap.h"

namespace {

using namespace qzwrap;

// Front to back, every row goes to the covered span.
void row_covered(const QzWalkRow* r, void*) {
    // The covered span takes both gradients as well as the start values, because a row may be
    // drawn in pieces that begin to the right of xl.
    qz_span_textured_covered(r->row, r->xl, r->xr, r->value[0], r->value[1], r->gradient[0], r->gradient[1], r->y);
}

// Sets up u and v as the two walked values, then draws along one of two paths. If the setup fails,
// nothing is drawn.
void draw_textured(QzPolygon* polygon, const KbxBlock* texture, bool clipped) {
    QzTriangleSetup setup;
    if (!qzlit::textured_setup(polygon, texture, 2, &setup)) return;
    // This path ignores the transparent bit of the mode: its rows end in the wrapping or plain
    // clipped span, so texel 0 is written too.
    if (qz_front_to_back) {
        qz_walk_triangle_as(&setup, clipped, row_covered, nullptr);
        return;
    }
    // The mode is chosen once for the triangle.
    using Walk = void (*)(const QzTriangleSetup*);
    // Row 1 holds the clipped walks. The last argument is the right-end cut, 0 here, so unlike the
    // translucent families these rows keep their full right end.
    static const Walk walks[2][4] = QZ_LIT_WALKS(qzlit::affine_walk, qzlit::MakeCopy, 0);
    walks[clipped ? 1 : 0][qz_span.mode & 3](&setup);
}

// The last two parameters are dropped; they are there only so that the signature fits the method
// table.
void table_textured(QzPolygon* p, const KbxBlock* texture, const uint8_t*, uint8_t) {
    qz_raster_textured(p, texture);
}
void table_textured_clipped(QzPolygon* p, const KbxBlock* texture, const uint8_t*, uint8_t) {
    qz_raster_textured_clipped(p, texture);
}

}  // namespace

// The loops are the lit families' walks with the texel written as it is.
void qz_loop_texel(uint8_t* dst, int64_t offset, uint16_t u_frac, uint16_t v_frac) {
    qzlit::stepped_loop<false>(dst, offset, u_frac, v_frac, qzlit::CopyPixel{});
}
void qz_loop_texel_transparent(uint8_t* dst, int64_t offset, uint16_t u_frac, uint16_t v_frac) {
    qzlit::stepped_loop<true>(dst, offset, u_frac, v_frac, qzlit::CopyPixel{});
}
void qz_loop_texel_wrap(uint8_t* dst, uint32_t offset, uint16_t u_frac, uint16_t v_frac) {
    // The first template flag skips texel 0. Wrapping loops take an unsigned 32-bit offset, the
    // stepped ones a signed 64-bit one, so the two kinds are not interchangeable.
    qzlit::wrap_loop<false, true>(dst, offset, u_frac, v_frac, qzlit::CopyPixel{});
}
void qz_loop_texel_wrap_transparent(uint8_t* dst, uint32_t offset, uint16_t u_frac, uint16_t v_frac) {
    qzlit::wrap_loop<true, true>(dst, offset, u_frac, v_frac, qzlit::CopyPixel{});
}

QZ_LIT_SPAN_FORMS(QZ_LIT_AFFINE_SPAN, qz_span_textured, qzlit::MakeCopy)

void qz_span_textured_covered(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                              int32_t dvdx, int32_t y) {
    qz_cover_span_by_mode(qz_span_textured_wrap_clipped, qz_span_textured_clipped, y, row, xl, xr, u, v, dudx, dvdx);
}

// Bit 0 of the mode selects wrapping and bit 1 transparency, so mode 2 gives the transparent span
// and mode 3 both. Higher bits are masked off, so 6 acts as 2.
QzTexturedSpanProc qz_textured_span_of_mode(int32_t mode) {
    static const QzTexturedSpanProc spans[4] = {qz_span_textured, qz_span_textured_wrap,
                                                qz_span_textured_transparent, qz_span_textured_wrap_transparent};
    return spans[mode & 3];
}

QzTexturedSpanProc qz_textured_clipped_span_of_mode(int32_t mode) {
    static const QzTexturedSpanProc spans[4] = {qz_span_textured_clipped, qz_span_textured_wrap_clipped,
                                                qz_span_textured_transparent_clipped,
                                                qz_span_textured_wrap_transparent_clipped};
    return spans[mode & 3];
}

void qz_raster_textured(QzPolygon* polygon, const KbxBlock* texture) { draw_textured(polygon, texture, false); }
void qz_raster_textured_clipped(QzPolygon* polygon, const KbxBlock* texture) {
    draw_textured(polygon, texture, true);
}

// Gives all the listed methods, lit ones included, the same pair of unlit routines. Wrapping and
// transparency need no routines of their own, since draw_textured picks them from qz_span.mode.
void qz_fill_affine_methods(QzMethodRoutines* table) {
    static const int32_t methods[] = {
        T_TEXTURED,           T_WTEXTURED,           T_XTEXTURED,           T_XWTEXTURED,
        T_CFLAT_TEXTURED,     T_WCFLAT_TEXTURED,     T_XCFLAT_TEXTURED,     T_XWCFLAT_TEXTURED,
        T_FLAT_TEXTURED,      T_WFLAT_TEXTURED,      T_XFLAT_TEXTURED,      T_XWFLAT_TEXTURED,
        T_CGOURAUD_TEXTURED8, T_WCGOURAUD_TEXTURED8, T_XCGOURAUD_TEXTURED8, T_XWCGOURAUD_TEXTURED8,
        T_GOURAUD_TEXTURED8,  T_WGOURAUD_TEXTURED8,  T_XGOURAUD_TEXTURED8,  T_XWGOURAUD_TEXTURED8,
    };
    for (int32_t m : methods) {
        // Index 0 is the unclipped routine and 1 the clipped one. Other fields of the entry are
        // left as they were.
        table[m].unshaded[0] = table_textured;
        table[m].unshaded[1] = table_textured_clipped;
    }
}
