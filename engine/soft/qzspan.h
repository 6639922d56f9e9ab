// The software rasterizers' shared state, the triangle walking every family
// builds on, the span rules and the coverage-span pattern of front-to-back
// drawing.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/qzdevstate.h"
#include "engine/qzframe.h"
#include "engine/qzpoly.h"
#include "toolkit/ktarget.h"

// Raster mode bits, written by the list drawing before a textured triangle.
constexpr int32_t QZ_RASTER_WRAP = 1;         // 256-texel rows, coordinates wrap
constexpr int32_t QZ_RASTER_TRANSPARENT = 2;  // texel 0 is not written

// The one span state of all rasterizers. The frame statistics are the
// engine's qz_span_pixel_count and qz_span_span_count (engine/qzframe.h),
// zeroed by qz_begin_frame; count through qz_count_span.
// The clip edges are the engine's qz_clip_edges (engine/qzdevstate.h).
struct QzSpanState {
    int32_t mode;          // QZ_RASTER_*
    uint32_t scratch1;     // Gouraud-shaded loops
    int32_t pixels_left;   // pixels of the current span still to write
    uint32_t scratch2;     // shaded, Gouraud-shaded and translucent loops
    int32_t stride;        // texels per texture row
    uint32_t wrap_mask;    // texture height x 256 - 1
    float persp1;          // perspective spans: 1 / pixel count
    uint32_t scratch3;     // shaded, Gouraud-shaded and translucent loops
    float persp2;          // perspective spans: 65536 / current 1/z
    float persp3;          // perspective spans: current 1/z
    const uint8_t* lookup; // shade row, shade table or translucency table
    const uint8_t* texels; // first texel of the current texture
    uint16_t v_frac_step;  // low 16 bits of dv/dx
    uint16_t shade_step;
    uint16_t shade_start;
    uint16_t u_frac_step;  // low 16 bits of du/dx
    uint8_t v_int_step;    // bits 16..23 of dv/dx (wrapping loops)
    uint8_t u_int_step;    // bits 16..23 of du/dx
    uint8_t shade_int_step;
    uint8_t shade_start_level;
    int32_t step_carry;    // step_no_carry + stride
    int32_t step_no_carry; // (du/dx >> 16) + (dv/dx >> 16) x stride
    // Guards (not read by the stepping itself): the texels the current
    // texture holds, and the whole integer steps behind step_no_carry, so
    // that a loop can prove a span stays inside the texture before running
    // unchecked. Set by qz_span_set_texture and qz_span_load_steps.
    int32_t texel_count;
    int32_t u_step_int;    // du/dx >> 16
    int32_t v_step_int;    // dv/dx >> 16
};

extern QzSpanState qz_span;

// Texture fields of a triangle: texels, stride, wrap_mask and the guard.
// A null or empty block leaves texels null, and the loops then write nothing.
void qz_span_set_texture(const KbxBlock* texture);

// The texture fields of the span state as one value. A walk takes them
// once for its triangle and keeps them in registers: the loops' byte
// stores may alias the span state, so fields read inside a loop would be
// reloaded after every pixel.
struct QzSpanTexture {
    const uint8_t* texels;
    int32_t stride;
    uint32_t wrap_mask;
    int32_t texel_count;
    bool usable() const { return texels && texel_count > 0; }
    // A wrapping span never leaves a texture of whole 256-texel rows.
    bool wrap_inside() const { return texels && (int64_t)texel_count > (int64_t)wrap_mask; }
    // The nearest texel the texture holds.
    int64_t clamp(int64_t offset) const {
        return offset < 0 ? 0 : offset >= texel_count ? texel_count - 1 : offset;
    }
};

inline QzSpanTexture qz_span_texture() {
    return {qz_span.texels, qz_span.stride, qz_span.wrap_mask, qz_span.texel_count};
}

// The step fields of the span state as one value.
struct QzSpanSteps {
    uint16_t u_frac_step, v_frac_step;
    uint8_t u_int_step, v_int_step;
    int32_t u_step_int, v_step_int;
    int32_t step_no_carry, step_carry;
};

// Step fields of a span from its per-pixel gradients: the fraction steps,
// the wrapping loops' integer bytes and the stepped loops' step pair.
inline QzSpanSteps qz_span_steps_of(int32_t dudx, int32_t dvdx, int32_t stride) {
    QzSpanSteps st;
    st.u_frac_step = (uint16_t)(dudx & 0xFFFF);
    st.v_frac_step = (uint16_t)(dvdx & 0xFFFF);
    st.u_int_step = (uint8_t)((uint32_t)dudx >> 16);
    st.v_int_step = (uint8_t)((uint32_t)dvdx >> 16);
    st.u_step_int = dudx >> 16;
    st.v_step_int = dvdx >> 16;
    // 32-bit two's-complement products and sums, as the registers had them.
    st.step_no_carry = (int32_t)((uint32_t)st.u_step_int + (uint32_t)st.v_step_int * (uint32_t)stride);
    st.step_carry = (int32_t)((uint32_t)st.step_no_carry + (uint32_t)stride);
    return st;
}

inline QzSpanSteps qz_span_steps() {
    const QzSpanState& s = qz_span;
    return {s.u_frac_step, s.v_frac_step, s.u_int_step,    s.v_int_step,
            s.u_step_int,  s.v_step_int,  s.step_no_carry, s.step_carry};
}

inline void qz_span_store_steps(const QzSpanSteps& st) {
    QzSpanState& s = qz_span;
    s.u_frac_step = st.u_frac_step;
    s.v_frac_step = st.v_frac_step;
    s.u_int_step = st.u_int_step;
    s.v_int_step = st.v_int_step;
    s.u_step_int = st.u_step_int;
    s.v_step_int = st.v_step_int;
    s.step_no_carry = st.step_no_carry;
    s.step_carry = st.step_carry;
}

// The step fields of the span state for these gradients.
inline void qz_span_load_steps(int32_t dudx, int32_t dvdx) {
    qz_span_store_steps(qz_span_steps_of(dudx, dvdx, qz_span.stride));
}

// Start of a wrapping span: (v >> 16) x 256 + (u >> 16) as a 32-bit sum.
inline uint32_t qz_wrap_offset(int32_t u, int32_t v) {
    return ((uint32_t)(v >> 8) & ~0xFFu) + (uint32_t)(u >> 16);
}
// Start of a stepped span: texels + (v >> 16) x stride + (u >> 16), kept as
// an offset from texels (checked by the loop, never dereferenced here).
inline int64_t qz_stepped_offset(int32_t u, int32_t v, int32_t stride) {
    return (int64_t)(v >> 16) * stride + (u >> 16);
}
inline int64_t qz_stepped_offset(int32_t u, int32_t v) { return qz_stepped_offset(u, v, qz_span.stride); }

// Adds drawn spans to the frame statistics (32-bit counts that wrap).
inline void qz_count_spans(int64_t pixels, int64_t spans) {
    qz_span_pixel_count = (int32_t)((uint32_t)qz_span_pixel_count + (uint32_t)pixels);
    qz_span_span_count = (int32_t)((uint32_t)qz_span_span_count + (uint32_t)spans);
}
// Adds one drawn span of n pixels to the frame statistics.
inline void qz_count_span(int32_t n) { qz_count_spans(n, 1); }

// A triangle's spans counted in locals and added to the statistics once.
struct QzSpanTally {
    int64_t pixels = 0;
    int64_t spans = 0;
    void add(int32_t n) {
        pixels += n;
        spans++;
    }
    // Adds the counts; true when at least one span was counted.
    bool commit() const {
        if (!spans) return false;
        qz_count_spans(pixels, spans);
        return true;
    }
};

// ---------------------------------------------------------------------------
// Column rules of the spans. The unclipped span cuts xr at clip_right and
// starts at (xl + bias) >> 16; the clipped span also rejects spans outside
// the edges and advances a left end outside clip_left by whole pixels. Both
// give the first column and the pixel count (n < 1: draw nothing), and the
// clipped one the whole pixels skipped on the left (advance the span's
// values by that many steps). The result never leaves the current target's
// columns 0 .. width - 1: a span that would is cut there (and its skipped
// pixels counted), so no row is written outside its target.
// ---------------------------------------------------------------------------
constexpr int32_t QZ_SPAN_BIAS = 64000;  // 0xFA00: the usual left-end bias

struct QzSpanColumns {
    int32_t first;    // first column
    int32_t count;    // pixels; < 1 means nothing is drawn
    int32_t skipped;  // whole pixels skipped at the left end
};

struct QzTriangleSetup;

// The rules over the clip edges and target width they were taken with; a
// walk takes them once for its triangle. Defined here so that they inline
// into every span: the result then stays in registers.
struct QzColumnRule {
    int64_t clip_left, clip_right, width;

    static QzColumnRule current() {
        return {qz_clip_edges.clip_left, qz_clip_edges.clip_right, kbx_screen.pixels ? kbx_screen.width : 0};
    }

    // Keeps a span inside the target's columns.
    QzSpanColumns keep(int64_t first, int64_t last, int64_t skipped) const {
        if (first < 0) {
            skipped += -first;
            first = 0;
        }
        if (last > width - 1) last = width - 1;
        const int64_t n = last - first + 1;
        if (n < 1) return {0, 0, 0};
        return {(int32_t)first, (int32_t)n, skipped > INT32_MAX ? INT32_MAX : (int32_t)skipped};
    }

    QzSpanColumns unclipped(int32_t xl, int32_t xr, int32_t bias) const {
        const int64_t right = xr < clip_right ? xr : clip_right;
        const int64_t first = ((int64_t)xl + bias) >> 16;
        const int64_t last = right >> 16;
        if (last - first + 1 < 1) return {0, 0, 0};
        return keep(first, last, 0);
    }

    QzSpanColumns clipped(int32_t xl, int32_t xr, int32_t bias) const {
        int64_t s = (int64_t)xl + bias;
        if (((int64_t)xr >> 16) - (s >> 16) + 1 < 1 || s > clip_right || xr < clip_left) return {0, 0, 0};
        const int64_t right = xr < clip_right ? xr : clip_right;
        int64_t skipped = 0;
        if (s < clip_left) {
            skipped = (clip_left - s) >> 16;
            s = clip_left;
        }
        const int64_t first = s >> 16, last = right >> 16;
        if (last - first + 1 < 1) return {0, 0, 0};
        return keep(first, last, skipped);
    }

    template <bool Clipped>
    QzSpanColumns of(int32_t xl, int32_t xr, int32_t bias) const {
        return Clipped ? clipped(xl, xr, bias) : unclipped(xl, xr, bias);
    }

    // Whether every span the unclipped walk hands out for the triangle lies
    // inside the target's columns and left of the clip's right edge, so
    // that the rule takes none of its cuts (the spans' columns are then
    // uncut()'s).
    bool holds_spans(const QzTriangleSetup& s) const;

    // A span's columns with nothing to cut (its ends lie within a pixel of
    // the target's columns, so the sums stay in 32 bits).
    static QzSpanColumns uncut(int32_t xl, int32_t xr, int32_t bias) {
        const int32_t first = (xl + bias) >> 16;
        return {first, (xr >> 16) - first + 1, 0};
    }
};

inline QzSpanColumns qz_span_columns(int32_t xl, int32_t xr, int32_t bias) {
    return QzColumnRule::current().unclipped(xl, xr, bias);
}

inline QzSpanColumns qz_span_columns_clipped(int32_t xl, int32_t xr, int32_t bias) {
    return QzColumnRule::current().clipped(xl, xr, bias);
}

// ---------------------------------------------------------------------------
// Triangle walking. A family copies the three vertices with the values it
// interpolates (u and v, a shade, ...) into QzWalkVertex records, sets the
// triangle up once and walks it with a row procedure. The walk follows the
// vertex order table, the long and short edges in 16.16, the cut at the clip
// window's bottom row, the orientation rules of both halves and (clipped
// walk) the rejection and advance past the top row. Only the left edge's
// values are tracked; the gradients are per pixel and constant for the
// triangle. Rows outside the current target's rows are never handed out.
// ---------------------------------------------------------------------------
constexpr int32_t QZ_WALK_VALUES = 3;

struct QzWalkVertex {
    int32_t x, y;                    // whole pixels
    int32_t value[QZ_WALK_VALUES];   // 16.16 values to interpolate
};

struct QzTriangleSetup {
    QzWalkVertex t, m, l;    // top, middle, lowest vertex
    int32_t values;          // how many values are interpolated (0 .. 3)
    int32_t slope_long;      // 16.16 x per row, T to L
    int32_t slope_upper;     // T to M (0 when yM = yT)
    int32_t slope_lower;     // M to L (0 when yL = yM)
    int32_t step_long[QZ_WALK_VALUES];   // value steps per row
    int32_t step_upper[QZ_WALK_VALUES];
    int32_t step_lower[QZ_WALK_VALUES];
    int32_t gradient[QZ_WALK_VALUES];    // per pixel: from the upper short edge
                                         // when yM > yT, else from the lower one
    int32_t widest;          // |(xM << 16) - (long edge x at yM)| >> 16
    // Set by the family before walking (0 after set-up): the lower short
    // edge restarts at exactly M's x and values instead of carrying on.
    int32_t restart_lower;
};

// An edge's x stays within its two vertices' x (the per-row slopes are
// truncated toward 0), and the lower short edge carrying on from the upper
// one starts within a pixel of the middle vertex while the upper half has
// fewer than 65536 rows, so every end lies within a pixel of the vertices'
// x range.
inline bool QzColumnRule::holds_spans(const QzTriangleSetup& s) const {
    const int64_t lo = std::min({s.t.x, s.m.x, s.l.x}), hi = std::max({s.t.x, s.m.x, s.l.x});
    return lo >= 1 && hi <= width - 2 && (hi + 1) * 65536 <= clip_right && (int64_t)s.l.y - s.t.y < 65536;
}

// What a row procedure gets for one row.
struct QzWalkRow {
    uint8_t* row;                      // first pixel of target row y
    int32_t y;
    int32_t xl, xr;                    // 16.16 ends
    int32_t value[QZ_WALK_VALUES];     // the left edge's values
    const int32_t* gradient;           // QzTriangleSetup::gradient
};
using QzWalkRowProc = void (*)(const QzWalkRow* row, void* context);

// The vertex order table: top, middle and lowest of three.
void qz_order_vertices(const QzWalkVertex* v0, const QzWalkVertex* v1, const QzWalkVertex* v2,
                       const QzWalkVertex** top, const QzWalkVertex** middle, const QzWalkVertex** lowest);
// The vertices of a polygon with u, v and shade as values 0, 1 and 2.
void qz_walk_vertices(const QzPolygon* polygon, QzWalkVertex out[3]);
// The per-pixel gradient of one value: ((d_long - d_short) << 16) /
// (slope_long - slope_short) in 64 bits when the slopes differ by 256 or
// more, else 0; saturated to 32 bits.
int32_t qz_walk_gradient(int32_t d_long, int32_t d_short, int32_t slope_long, int32_t slope_short);
// False when the triangle has no height (draws nothing).
bool qz_setup_triangle(const QzWalkVertex v[3], int32_t values, QzTriangleSetup* setup);
// Rows yT .. yL - 1 cut at the clip window's bottom row (clip bits 0).
void qz_walk_triangle(const QzTriangleSetup* setup, QzWalkRowProc proc, void* context);
// The part inside the clip window's rows (clip bits non-zero).
void qz_walk_triangle_clipped(const QzTriangleSetup* setup, QzWalkRowProc proc, void* context);
// One of the two by the polygon's clip form.
inline void qz_walk_triangle_as(const QzTriangleSetup* setup, bool clipped, QzWalkRowProc proc, void* context) {
    if (clipped)
        qz_walk_triangle_clipped(setup, proc, context);
    else
        qz_walk_triangle(setup, proc, context);
}

// ---------------------------------------------------------------------------
// Affine textured family: T_TEXTURED, T_WTEXTURED, T_XTEXTURED, T_XWTEXTURED
// (mode 0, 1, 2, 3). The triangle routines pick the span by qz_span.mode, or
// the covered span in front-to-back mode.
// ---------------------------------------------------------------------------
void qz_raster_textured(QzPolygon* polygon, const KbxBlock* texture);
void qz_raster_textured_clipped(QzPolygon* polygon, const KbxBlock* texture);

using QzTexturedSpanProc = void (*)(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                    int32_t dvdx);
void qz_span_textured(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx, int32_t dvdx);
void qz_span_textured_clipped(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                              int32_t dvdx);
void qz_span_textured_wrap(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx, int32_t dvdx);
void qz_span_textured_wrap_clipped(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                   int32_t dvdx);
void qz_span_textured_transparent(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                  int32_t dvdx);
void qz_span_textured_transparent_clipped(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v,
                                          int32_t dudx, int32_t dvdx);
void qz_span_textured_wrap_transparent(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                       int32_t dvdx);
void qz_span_textured_wrap_transparent_clipped(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v,
                                               int32_t dudx, int32_t dvdx);
void qz_span_textured_covered(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                              int32_t dvdx, int32_t y);

// The unclipped and clipped span of a mode (the mode's two low bits).
QzTexturedSpanProc qz_textured_span_of_mode(int32_t mode);
QzTexturedSpanProc qz_textured_clipped_span_of_mode(int32_t mode);

// Inner loops: pixels_left pixels from the span state. The wrapping loops
// step before they fetch (pixel k shows start + k + 1 steps); the stepped
// loops fetch first (pixel k shows start + k steps). A texel the texture
// does not hold is never read: such a pixel takes the nearest texel inside
// the block.
void qz_loop_texel_wrap(uint8_t* dst, uint32_t offset, uint16_t u_frac, uint16_t v_frac);
void qz_loop_texel_wrap_transparent(uint8_t* dst, uint32_t offset, uint16_t u_frac, uint16_t v_frac);
void qz_loop_texel(uint8_t* dst, int64_t texel_offset, uint16_t u_frac, uint16_t v_frac);
void qz_loop_texel_transparent(uint8_t* dst, int64_t texel_offset, uint16_t u_frac, uint16_t v_frac);

// Texture guards every family's loops share. A stepped span of n pixels
// from texel offset `offset` with fractions u_frac, v_frac stays inside the
// texture when qz_stepped_inside says so, and may then run unchecked;
// otherwise each fetch goes through QzSpanTexture::clamp. A wrapping span
// is inside when QzSpanTexture::wrap_inside holds.

// The step pair is the one the guard steps describe: (du/dx >> 16) +
// (dv/dx >> 16) x stride without wrapping, and one stride apart.
inline bool qz_step_pair_accumulates(const QzSpanSteps& st, int32_t stride) {
    const int64_t no_carry = (int64_t)st.u_step_int + (int64_t)st.v_step_int * stride;
    return no_carry == st.step_no_carry && (int64_t)st.step_carry == no_carry + stride;
}
// Whether every step pair qz_span_steps_of makes for this stride is that
// one: up to 65535 texels a row the 32-bit sums never wrap (the extremes
// are -32768 x 65535 - 32768 = -2^31 and 32767 x 65535 + 32767 + 65535 =
// 2^31 - 1).
inline bool qz_step_pairs_exact(int32_t stride) { return stride > 0 && stride <= 65535; }
// qz_step_pair_accumulates for steps qz_span_steps_of made for the stride:
// no look on a stride qz_step_pairs_exact takes.
inline bool qz_made_steps_accumulate(const QzSpanSteps& made, int32_t stride) {
    return qz_step_pairs_exact(stride) || qz_step_pair_accumulates(made, stride);
}

// The bounds part of the stepped guard, for a texture with a positive
// stride and a step pair that accumulates; du and dv are the whole
// per-pixel steps ((u_step_int << 16) + u_frac_step and the same for v).
// Pixel k reads row R(k) x stride + column C(k) from the texels, with
// R(0) = 0, C(0) = offset; both move one way only, so the extremes lie at
// the span's two ends.
inline bool qz_stepped_bounds_inside(const QzSpanTexture& t, int64_t du, int64_t dv, int64_t offset,
                                     uint16_t u_frac, uint16_t v_frac, int32_t n) {
    const int64_t k = n - 1;
    const int64_t r_end = ((int64_t)v_frac + k * dv) >> 16;
    const int64_t c_end = offset + (((int64_t)u_frac + k * du) >> 16);
    // With the stride positive, the row's extremes times the stride are
    // those of its product.
    const int64_t rows = r_end * t.stride;
    const int64_t lo = (rows < 0 ? rows : 0) + (offset < c_end ? offset : c_end);
    const int64_t hi = (rows > 0 ? rows : 0) + (offset > c_end ? offset : c_end);
    return lo >= 0 && hi < t.texel_count;
}

inline bool qz_stepped_inside(const QzSpanTexture& t, const QzSpanSteps& st, int64_t offset, uint16_t u_frac,
                              uint16_t v_frac, int32_t n) {
    if (!t.usable() || t.stride <= 0 || n < 1 || !qz_step_pair_accumulates(st, t.stride)) return false;
    return qz_stepped_bounds_inside(t, (int64_t)st.u_step_int * 65536 + st.u_frac_step,
                                    (int64_t)st.v_step_int * 65536 + st.v_frac_step, offset, u_frac, v_frac, n);
}

// ---------------------------------------------------------------------------
// Coverage spans (front-to-back drawing). A family's covered span calls
// qz_cover_span_with (or qz_cover_span_by_mode) with the row number and its
// ends; for every free range the row meets, draw runs with clip_left and
// clip_right narrowed to the range and must draw the whole span with the
// family's clipped span. The edges are restored afterwards. Lines outside
// the coverage buffer are not drawn. The ranges are used up by exactly the
// columns the clipped span draws: from (xl + bias) >> 16, the bias of the
// family's own spans, to xr >> 16.
// ---------------------------------------------------------------------------
using QzCoverDrawProc = void (*)(void* context);
void qz_cover_span_biased(int32_t y, int32_t xl, int32_t xr, int32_t bias, QzCoverDrawProc draw, void* context);
// The same with draw() a callable that holds the span's arguments itself.
template <class Draw>
inline void qz_cover_span_with(int32_t y, int32_t xl, int32_t xr, int32_t bias, const Draw& draw) {
    qz_cover_span_biased(
        y, xl, xr, bias, [](void* context) { (*static_cast<const Draw*>(context))(); },
        const_cast<void*>(static_cast<const void*>(&draw)));
}
template <class Draw>
inline void qz_cover_span_with(int32_t y, int32_t xl, int32_t xr, const Draw& draw) {
    qz_cover_span_with(y, xl, xr, QZ_SPAN_BIAS, draw);
}
// The covered span of a family whose clipped spans of a row are these:
// span(row, xl, xr, rest...) by the wrapping one when the mode wraps, else
// by the other, per free range.
template <class Span, class... Rest>
inline void qz_cover_span_by_mode(Span wrap_clipped, Span other_clipped, int32_t y, uint8_t* row, int32_t xl,
                                  int32_t xr, Rest... rest) {
    qz_cover_span_with(y, xl, xr, [&] {
        ((qz_span.mode & QZ_RASTER_WRAP) ? wrap_clipped : other_clipped)(row, xl, xr, rest...);
    });
}
