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

// ---------------------------------------------------------------------------
// Spans
// ---------------------------------------------------------------------------

template <bool Wrap, bool Transparent, bool Clipped>
inline void span(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx, int32_t dvdx) {
    const QzSpanColumns c = Clipped ? qz_span_columns_clipped(xl, xr, QZ_SPAN_BIAS) : qz_span_columns(xl, xr, QZ_SPAN_BIAS);
    if (c.count < 1) return;
    if (c.skipped) {
        u = add32(u, mul32(dudx, c.skipped));
        v = add32(v, mul32(dvdx, c.skipped));
    }
    qz_span.pixels_left = c.count;
    qz_count_span(c.count);
    uint8_t* dst = row + c.first;
    qz_span_load_steps(dudx, dvdx);
    const uint16_t uf = (uint16_t)(u & 0xFFFF), vf = (uint16_t)(v & 0xFFFF);
    if (Wrap)
        qzlit::wrap_loop<Transparent, true>(dst, qz_wrap_offset(u, v), uf, vf, qzlit::CopyPixel{});
    else
        qzlit::stepped_loop<Transparent>(dst, qz_stepped_offset(u, v), uf, vf, qzlit::CopyPixel{});
}

// A triangle of one mode and clip form: the walk, the span rules and the
// loop in one piece, the gradients held for the whole triangle.
template <bool Wrap, bool Transparent, bool Clipped>
void walk_mode(const QzTriangleSetup* s) {
    const int32_t dudx = s->gradient[0], dvdx = s->gradient[1];
    auto row = [dudx, dvdx](uint8_t* line, int32_t, int32_t xl, int32_t xr, const int32_t* values) {
        span<Wrap, Transparent, Clipped>(line, xl, xr, values[0], values[1], dudx, dvdx);
    };
    if (Clipped)
        qzwalk::walk_triangle_clipped<2>(s, row);
    else
        qzwalk::walk_triangle<2>(s, row);
}

// The covered span's arguments, drawn once per free range.
struct CoveredSpan {
    uint8_t* row;
    int32_t xl, xr, u, v, dudx, dvdx;
};

void draw_covered(void* context) {
    const CoveredSpan* c = static_cast<const CoveredSpan*>(context);
    if (qz_span.mode & QZ_RASTER_WRAP)
        qz_span_textured_wrap_clipped(c->row, c->xl, c->xr, c->u, c->v, c->dudx, c->dvdx);
    else
        qz_span_textured_clipped(c->row, c->xl, c->xr, c->u, c->v, c->dudx, c->dvdx);
}

// Front to back, every row goes to the covered span.
void row_covered(const QzWalkRow* r, void*) {
    qz_span_textured_covered(r->row, r->xl, r->xr, r->value[0], r->value[1], r->gradient[0], r->gradient[1], r->y);
}

void draw_textured(QzPolygon* polygon, const KbxBlock* texture, bool clipped) {
    if (!polygon || !texture) return;
    QzWalkVertex v[3];
    qz_walk_vertices(polygon, v);
    QzTriangleSetup setup;
    if (!qz_setup_triangle(v, 2, &setup)) return;
    qz_span_set_texture(texture);
    if (qz_front_to_back) {
        if (clipped)
            qz_walk_triangle_clipped(&setup, row_covered, nullptr);
        else
            qz_walk_triangle(&setup, row_covered, nullptr);
        return;
    }
    // The mode is chosen once for the triangle.
    using Walk = void (*)(const QzTriangleSetup*);
    static const Walk walks[2][4] = QZ_WALKS_BY_MODE(walk_mode);
    walks[clipped ? 1 : 0][qz_span.mode & 3](&setup);
}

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
    qzlit::wrap_loop<false, true>(dst, offset, u_frac, v_frac, qzlit::CopyPixel{});
}
void qz_loop_texel_wrap_transparent(uint8_t* dst, uint32_t offset, uint16_t u_frac, uint16_t v_frac) {
    qzlit::wrap_loop<true, true>(dst, offset, u_frac, v_frac, qzlit::CopyPixel{});
}

void qz_span_textured(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx, int32_t dvdx) {
    span<false, false, false>(row, xl, xr, u, v, dudx, dvdx);
}
void qz_span_textured_clipped(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                              int32_t dvdx) {
    span<false, false, true>(row, xl, xr, u, v, dudx, dvdx);
}
void qz_span_textured_wrap(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx, int32_t dvdx) {
    span<true, false, false>(row, xl, xr, u, v, dudx, dvdx);
}
void qz_span_textured_wrap_clipped(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                   int32_t dvdx) {
    span<true, false, true>(row, xl, xr, u, v, dudx, dvdx);
}
void qz_span_textured_transparent(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                  int32_t dvdx) {
    span<false, true, false>(row, xl, xr, u, v, dudx, dvdx);
}
void qz_span_textured_transparent_clipped(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v,
                                          int32_t dudx, int32_t dvdx) {
    span<false, true, true>(row, xl, xr, u, v, dudx, dvdx);
}
void qz_span_textured_wrap_transparent(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                       int32_t dvdx) {
    span<true, true, false>(row, xl, xr, u, v, dudx, dvdx);
}
void qz_span_textured_wrap_transparent_clipped(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v,
                                               int32_t dudx, int32_t dvdx) {
    span<true, true, true>(row, xl, xr, u, v, dudx, dvdx);
}

void qz_span_textured_covered(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                              int32_t dvdx, int32_t y) {
    CoveredSpan c{row, xl, xr, u, v, dudx, dvdx};
    qz_cover_span(y, xl, xr, draw_covered, &c);
}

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

void qz_fill_affine_methods(QzMethodRoutines* table) {
    static const int32_t methods[] = {
        T_TEXTURED,           T_WTEXTURED,           T_XTEXTURED,           T_XWTEXTURED,
        T_CFLAT_TEXTURED,     T_WCFLAT_TEXTURED,     T_XCFLAT_TEXTURED,     T_XWCFLAT_TEXTURED,
        T_FLAT_TEXTURED,      T_WFLAT_TEXTURED,      T_XFLAT_TEXTURED,      T_XWFLAT_TEXTURED,
        T_CGOURAUD_TEXTURED8, T_WCGOURAUD_TEXTURED8, T_XCGOURAUD_TEXTURED8, T_XWCGOURAUD_TEXTURED8,
        T_GOURAUD_TEXTURED8,  T_WGOURAUD_TEXTURED8,  T_XGOURAUD_TEXTURED8,  T_XWGOURAUD_TEXTURED8,
    };
    for (int32_t m : methods) {
        table[m].unshaded[0] = table_textured;
        table[m].unshaded[1] = table_textured_clipped;
    }
}
