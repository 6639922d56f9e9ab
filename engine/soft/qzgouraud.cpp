// The Gouraud rasterizer: the shared triangle walking with the shade as its
// one value, and a loop that carries the fraction into the colour byte.
#include "engine/soft/qzgouraud.h"

#include "engine/qzglobals.h"
#include "engine/soft/qzspan.h"

namespace {

// Differs from row_clipped only in back-to-front drawing; the covered span uses the clipped form
// for both.
void row_plain(const QzWalkRow* r, void*) {
    if (qz_front_to_back)
        qz_span_gouraud_covered(r->row, r->xl, r->xr, r->value[0], r->gradient[0], r->y);
    else
        qz_span_gouraud(r->row, r->xl, r->xr, r->value[0], r->gradient[0]);
}

void row_clipped(const QzWalkRow* r, void*) {
    if (qz_front_to_back)
        qz_span_gouraud_covered(r->row, r->xl, r->xr, r->value[0], r->gradient[0], r->y);
    else
        qz_span_gouraud_clipped(r->row, r->xl, r->xr, r->value[0], r->gradient[0]);
}

void draw_gouraud(const QzPolygon* polygon, bool clipped) {
    if (!polygon) return;
    QzWalkVertex v[3];
    // The shade takes the first value slot. The two zeros only fill the vertex, since the setup
    // below is told to interpolate one value.
    for (int i = 0; i < 3; i++) v[i] = {polygon->v[i].x, polygon->v[i].y, {polygon->v[i].shade, 0, 0}};
    QzTriangleSetup setup;
    if (!qz_setup_triangle(v, 1, &setup)) return;
    if (clipped)
        qz_walk_triangle_clipped(&setup, row_clipped, nullptr);
    else
        qz_walk_triangle(&setup, row_plain, nullptr);
}

void span(uint8_t* row, int32_t c, int32_t dcdx, const QzSpanColumns& cols) {
    if (cols.count < 1 || !row) return;
    // Moves the colour from xl to the first drawn column. With c 0x100000, a step of 0x8000 and 3
    // skipped columns it becomes 0x118000, index 0x11. The unsigned product wraps where a signed
    // one could overflow.
    if (cols.skipped) c = (int32_t)((uint32_t)c + (uint32_t)dcdx * (uint32_t)cols.skipped);
    qz_count_span(cols.count);
    qz_loop_gouraud(row + cols.first, c, dcdx, cols.count);
}

}  // namespace

void qz_raster_gouraud(QzPolygon* polygon) { draw_gouraud(polygon, false); }
void qz_raster_gouraud_clipped(QzPolygon* polygon) { draw_gouraud(polygon, true); }

void qz_span_gouraud(uint8_t* row, int32_t xl, int32_t xr, int32_t c, int32_t dcdx) {
    span(row, c, dcdx, qz_span_columns(xl, xr, QZ_SPAN_BIAS));
}

void qz_span_gouraud_clipped(uint8_t* row, int32_t xl, int32_t xr, int32_t c, int32_t dcdx) {
    span(row, c, dcdx, qz_span_columns_clipped(xl, xr, QZ_SPAN_BIAS));
}

void qz_span_gouraud_covered(uint8_t* row, int32_t xl, int32_t xr, int32_t c, int32_t dcdx, int32_t y) {
    // Repeats the full row for each uncovered range; the clipped span limits the columns and
    // advances the colour.
    qz_cover_span_with(y, xl, xr, [&] { qz_span_gouraud_clipped(row, xl, xr, c, dcdx); });
}

void qz_loop_gouraud(uint8_t* dst, int32_t c, int32_t dcdx, int32_t count) {
    // Unsigned steps make falling shades work by wraparound: from 0x20000 with a step of -0x8000
    // the pixels are 2, 1, 1, 0, 0 and then 255, as nothing clamps at zero.
    uint32_t colour = (uint32_t)c;
    const uint32_t step = (uint32_t)dcdx;
    for (int32_t k = 0; k < count; k++) {
        dst[k] = (uint8_t)(colour >> 16);
        colour += step;
    }
}
