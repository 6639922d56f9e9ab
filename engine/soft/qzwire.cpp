// Wireframe rasterizer and the clipped line. The line clipping runs in 64
// bits: it gives the 32-bit results for the toolkit's coordinate range and
// cannot overflow or trap on any input.
#include "engine/soft/qzwire.h"

#include "engine/soft/qzspan.h"
#include "toolkit/kdraw.h"
#include "toolkit/ksetcol.h"

using LineProc = void (*)(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// Fits kbx_draw_fast_line to the LineProc signature. The casts keep only the low 16 bits, so ends
// outside the int16_t range wrap instead of being cut.
static void fast_line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    kbx_draw_fast_line((int16_t)x1, (int16_t)y1, (int16_t)x2, (int16_t)y2);
}

static void wireframe(const QzPolygon* p, int32_t n, LineProc line) {
    // Read before n is tested, so v[0] must be valid even when n is 0. Only the low byte of the
    // shade is kept as the colour.
    kbx_set_colour((uint8_t)p->v[0].shade);
    const QzPolygonVertex* v = p->v;
    if (n > 0) line(v[0].x, v[0].y, v[1].x, v[1].y);
    if (n > 1) line(v[1].x, v[1].y, v[2].x, v[2].y);
    if (n > 2) line(v[2].x, v[2].y, v[0].x, v[0].y);
}

void qz_raster_wireframe(QzPolygon* polygon, int32_t n) { wireframe(polygon, n, fast_line); }

void qz_raster_wireframe_clipped(QzPolygon* polygon, int32_t n) { wireframe(polygon, n, qz_draw_clipped_line); }

// A 16.16 difference over a whole-pixel count; 0 when the count is 0.
static int64_t line_slope(int64_t num, int64_t d) { return d == 0 ? 0 : num / d; }

void qz_draw_clipped_line(int32_t px1, int32_t py1, int32_t px2, int32_t py2) {
    int64_t x1 = (int64_t)px1 * 65536, y1 = (int64_t)py1 * 65536;
    int64_t x2 = (int64_t)px2 * 65536, y2 = (int64_t)py2 * 65536;

    int64_t e = qz_clip_edges.clip_top;
    if (y1 < e && y2 < e) return;
    if (y1 < e) {
        // The slope is 16.16 x per whole row, times the whole rows up to the edge. From (0,-10) to
        // (20,10) with the top at 0: 20 * 65536 / 20 = 65536, times 10 rows moves x1 to 10.0.
        x1 += line_slope(x2 - x1, (y2 - y1) >> 16) * ((e - y1) >> 16);
        y1 = e;
    } else if (y2 < e) {
        x2 += line_slope(x1 - x2, (y1 - y2) >> 16) * ((e - y2) >> 16);
        y2 = e;
    }

    e = qz_clip_edges.clip_bottom;
    if (y1 > e && y2 > e) return;
    if (y1 > e) {
        // Measured from the end inside the edge, where the top cut moves the outside end instead.
        x1 = x2 + line_slope(x1 - x2, (y1 - y2) >> 16) * ((e - y2) >> 16);
        y1 = e;
    } else if (y2 > e) {
        x2 = x1 + line_slope(x2 - x1, (y2 - y1) >> 16) * ((e - y1) >> 16);
        y2 = e;
    }

    e = qz_clip_edges.clip_left;
    if (x1 < e && x2 < e) return;
    if (x1 < e) {
        // The earlier cuts can leave x with a fraction, so the ends may be less than one pixel
        // apart; the shift then gives 0 and line_slope leaves y1 unchanged.
        y1 += line_slope(y2 - y1, (x2 - x1) >> 16) * ((e - x1) >> 16);
        x1 = e;
    } else if (x2 < e) {
        y2 += line_slope(y1 - y2, (x1 - x2) >> 16) * ((e - x2) >> 16);
        x2 = e;
    }

    e = qz_clip_edges.clip_right;
    if (x1 > e && x2 > e) return;
    if (x1 > e) {
        y1 = y2 + line_slope(y1 - y2, (x1 - x2) >> 16) * ((e - x2) >> 16);
        x1 = e;
    } else if (x2 > e) {
        y2 = y1 + line_slope(y2 - y1, (x2 - x1) >> 16) * ((e - x1) >> 16);
        x2 = e;
    }

    // The shift rounds down: 10.75 draws at 10 and -0.5 at -1.
    kbx_draw_fast_line((int16_t)(x1 >> 16), (int16_t)(y1 >> 16), (int16_t)(x2 >> 16), (int16_t)(y2 >> 16));
}
