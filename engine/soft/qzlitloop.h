// Building blocks of the lit textured families (flat-shaded, translucent,
// Gouraud-shaded): what a written pixel is made of, the three ways a span
// walks its texels (wrapping, stepped, offset table) and the affine span
// set-up. Only the families' own sources include this header.
#pragma once

#include <cstdint>

#include "engine/soft/qzspan.h"

namespace qzlit {

// Fixed-point stepping wraps in 32 bits, as the registers did.
inline int32_t add32(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }
inline int32_t sub32(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }
inline int32_t mul32(int32_t a, int64_t k) { return (int32_t)(uint32_t)((uint64_t)(int64_t)a * (uint64_t)k); }

// ---------------------------------------------------------------------------
// Pixels. get() is the colour written for texel t over target byte *d;
// step() moves the shade on by one pixel (also for a pixel left unwritten).
// ---------------------------------------------------------------------------

// One 256-entry shade row: entry t.
struct RowPixel {
    const uint8_t* row;
    uint8_t get(uint8_t t, const uint8_t*) const { return row[t]; }
    void step() {}
};

// A 64 KB translucency table: entry d x 256 + t.
struct BlendPixel {
    const uint8_t* table;
    uint8_t get(uint8_t t, const uint8_t* d) const { return table[((uint32_t)*d << 8) | t]; }
    void step() {}
};

// A shade table at an 8.8 level: row = level's high byte.
struct Level88Pixel {
    const uint8_t* table;
    uint16_t level;
    uint16_t level_step;
    uint8_t get(uint8_t t, const uint8_t*) const { return table[(uint32_t)(level & 0xFF00u) | t]; }
    void step() { level = (uint16_t)(level + level_step); }
};

// A shade table at an 8.16 level (8-bit row, 16-bit fraction), held as one
// 24-bit value so the fraction's carry reaches the row.
struct Level816Pixel {
    const uint8_t* table;
    uint32_t level;       // row << 16 | fraction
    uint32_t level_step;  // integer step << 16 | fraction step
    uint8_t get(uint8_t t, const uint8_t*) const { return table[((level >> 8) & 0xFF00u) | t]; }
    void step() { level = (level + level_step) & 0xFFFFFFu; }
};

// ---------------------------------------------------------------------------
// Texel walks over pixels_left pixels. Checked walks clamp every fetch to
// the block; the unchecked ones run only where set-up has proved the whole
// span inside it.
// ---------------------------------------------------------------------------

// Wrapping walk: u and v integer bytes with 16-bit fractions, the offset
// masked by wrap_mask. StepFirst: the step comes before the fetch (pixel k
// shows start + k + 1 steps), else after it (start + k steps).
template <bool Transparent, bool StepFirst, bool Checked, class Pixel>
inline void wrap_walk(uint8_t* dst, int32_t n, uint32_t offset, uint16_t u_frac, uint16_t v_frac, Pixel px) {
    const QzSpanState& s = qz_span;
    const uint8_t* texels = s.texels;
    const uint32_t mask = s.wrap_mask;
    // Bytes above the two coordinates survive only through the mask, which
    // every pixel applies before its fetch.
    const uint32_t high = offset & mask & 0xFFFF0000u;
    uint32_t ua = ((offset & 0xFFu) << 16) | u_frac;
    uint32_t va = (((offset >> 8) & 0xFFu) << 16) | v_frac;
    const uint32_t us = ((uint32_t)s.u_int_step << 16) | s.u_frac_step;
    const uint32_t vs = ((uint32_t)s.v_int_step << 16) | s.v_frac_step;
    for (int32_t k = 0; k < n; k++) {
        if constexpr (StepFirst) {
            va = (va + vs) & 0xFFFFFFu;
            ua = (ua + us) & 0xFFFFFFu;
        }
        uint32_t off = (high | ((va >> 8) & 0xFF00u) | (ua >> 16)) & mask;
        if constexpr (Checked) off = (uint32_t)qz_clamp_texel(off);
        const uint8_t t = texels[off];
        if (!Transparent || t) dst[k] = px.get(t, dst + k);
        px.step();
        if constexpr (!StepFirst) {
            va = (va + vs) & 0xFFFFFFu;
            ua = (ua + us) & 0xFFFFFFu;
        }
    }
}

// Stepped walk: a texel offset moved by the carry-selected step pair and the
// u carry; the fetch comes before the step.
template <bool Transparent, bool Checked, class Pixel>
inline void stepped_walk(uint8_t* dst, int32_t n, int64_t offset, uint16_t u_frac, uint16_t v_frac, Pixel px) {
    const QzSpanState& s = qz_span;
    const uint8_t* texels = s.texels;
    const int64_t step[2] = {s.step_no_carry, s.step_carry};
    uint32_t uf = u_frac, vf = v_frac;
    for (int32_t k = 0; k < n; k++) {
        const uint8_t t = texels[Checked ? qz_clamp_texel(offset) : offset];
        if (!Transparent || t) dst[k] = px.get(t, dst + k);
        px.step();
        vf += s.v_frac_step;
        uf += s.u_frac_step;
        offset += step[vf >> 16] + (uf >> 16);
        vf &= 0xFFFFu;
        uf &= 0xFFFFu;
    }
}

// Offset-table walk: pixel i reads start + offsets[i].
template <bool Transparent, bool Checked, class Pixel>
inline void offsets_walk(uint8_t* dst, int32_t n, int64_t start, const int32_t* offsets, Pixel px) {
    const uint8_t* texels = qz_span.texels;
    for (int32_t i = 0; i < n; i++) {
        const int64_t at = start + offsets[i];
        const uint8_t t = texels[Checked ? qz_clamp_texel(at) : at];
        if (!Transparent || t) dst[i] = px.get(t, dst + i);
        px.step();
    }
}

// The loops' entry points: take pixels_left (and leave it at 0), and choose
// the unchecked walk when the span is proved inside the texture.
template <bool Transparent, bool StepFirst, class Pixel>
inline void wrap_loop(uint8_t* dst, uint32_t offset, uint16_t u_frac, uint16_t v_frac, Pixel px) {
    const int32_t n = qz_span.pixels_left;
    qz_span.pixels_left = 0;
    if (n < 1 || !qz_span.texels || qz_span.texel_count <= 0) return;
    if (qz_wrap_inside())
        wrap_walk<Transparent, StepFirst, false>(dst, n, offset, u_frac, v_frac, px);
    else
        wrap_walk<Transparent, StepFirst, true>(dst, n, offset, u_frac, v_frac, px);
}

template <bool Transparent, class Pixel>
inline void stepped_loop(uint8_t* dst, int64_t offset, uint16_t u_frac, uint16_t v_frac, Pixel px) {
    const int32_t n = qz_span.pixels_left;
    qz_span.pixels_left = 0;
    if (n < 1 || !qz_span.texels || qz_span.texel_count <= 0) return;
    if (qz_stepped_span_inside(offset, u_frac, v_frac, n))
        stepped_walk<Transparent, false>(dst, n, offset, u_frac, v_frac, px);
    else
        stepped_walk<Transparent, true>(dst, n, offset, u_frac, v_frac, px);
}

// ---------------------------------------------------------------------------
// Span set-up of every affine and offset-table lit span: the columns, the left-clip advance of u, v and the shade, the counting and
// the step fields. Returns the first destination pixel, or null when the
// span draws nothing.
// ---------------------------------------------------------------------------
struct SpanValues {
    int32_t u, v, s;
};

template <bool Clipped>
inline uint8_t* begin_span(uint8_t* row, int32_t xl, int32_t xr, SpanValues* values, int32_t dudx, int32_t dvdx,
                           int32_t dsdx) {
    const QzSpanColumns c =
        Clipped ? qz_span_columns_clipped(xl, xr, QZ_SPAN_BIAS) : qz_span_columns(xl, xr, QZ_SPAN_BIAS);
    if (c.count < 1) return nullptr;
    if (c.skipped) {
        values->u = add32(values->u, mul32(dudx, c.skipped));
        values->v = add32(values->v, mul32(dvdx, c.skipped));
        values->s = add32(values->s, mul32(dsdx, c.skipped));
    }
    qz_span.pixels_left = c.count;
    qz_count_span(c.count);
    return row + c.first;
}

// One affine span drawn by a wrapping loop (wrap non-null) or a stepped one.
using WrapLoopProc = void (*)(uint8_t* dst, uint32_t offset, uint16_t u_frac, uint16_t v_frac);
using SteppedLoopProc = void (*)(uint8_t* dst, int64_t texel_offset, uint16_t u_frac, uint16_t v_frac);

template <bool Clipped>
inline void affine_span(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx, int32_t dvdx,
                        WrapLoopProc wrap, SteppedLoopProc stepped) {
    SpanValues at{u, v, 0};
    uint8_t* dst = begin_span<Clipped>(row, xl, xr, &at, dudx, dvdx, 0);
    if (!dst) return;
    qz_span_load_steps(dudx, dvdx);
    const uint16_t uf = (uint16_t)at.u, vf = (uint16_t)at.v;
    if (wrap)
        wrap(dst, qz_wrap_offset(at.u, at.v), uf, vf);
    else
        stepped(dst, qz_stepped_offset(at.u, at.v), uf, vf);
}

// ---------------------------------------------------------------------------
// The affine triangle of the flat-shaded and translucent families: lookup
// first, then the texture, then the walk over u and v with the mode's span
// (or the covered span in front-to-back mode). right_cut is taken off every
// right end handed to a span.
// ---------------------------------------------------------------------------
using CoveredSpanProc = void (*)(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                 int32_t dvdx, int32_t y);

struct AffineFamily {
    QzTexturedSpanProc spans[4];          // by the mode's two bits
    QzTexturedSpanProc clipped_spans[4];
    CoveredSpanProc covered;
    int32_t right_cut;
};

void draw_affine(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* lookup, bool clipped,
                 const AffineFamily* family);

}  // namespace qzlit
