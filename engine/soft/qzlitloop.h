// Building blocks of the lit textured families (flat-shaded, translucent,
// Gouraud-shaded): what a written pixel is made of, the three ways a span
// walks its texels (wrapping, stepped, offset table), and the span set-ups
// and triangle walks the families share. Only the families' own sources
// (and their tests) include this header.
#pragma once

#include <cstdint>

#include "engine/soft/qzoffset.h"
#include "engine/soft/qzpersp.h"
#include "engine/soft/qzspan.h"
#include "engine/soft/qzwalk.h"
#include "engine/soft/qzwrap.h"

namespace qzlit {

using namespace qzwrap;

// ---------------------------------------------------------------------------
// Pixels. get() is the colour written for texel t over target byte *d;
// step() moves the shade on by one pixel (also for a pixel left unwritten).
// The shade never reaches the texture coordinates. `table` is the lookup;
// a loop given none writes nothing.
// ---------------------------------------------------------------------------

// One 256-entry shade row: entry t.
struct RowPixel {
    const uint8_t* table;
    uint8_t get(uint8_t t, const uint8_t*) const { return table[t]; }
    void step() {}
};

// The texel itself (the unlit textured loops).
struct CopyPixel {
    uint8_t get(uint8_t t, const uint8_t*) const { return t; }
    void step() {}
};

// A 64 KB translucency table: entry d x 256 + t.
struct BlendPixel {
    const uint8_t* table;
    uint8_t get(uint8_t t, const uint8_t* d) const { return table[((uint32_t)*d << 8) | t]; }
    void step() {}
};

// A shade table at an 8.8 level: row = the level's high byte, the level
// stepping modulo 65536. It is held in 32 bits and never cut: the bits a
// carry leaves above bit 15 are never read, and a full-width addition keeps
// the step out of a 16-bit register merge.
struct Level88Pixel {
    const uint8_t* table;
    uint32_t level;       // the 8.8 level in its low 16 bits
    uint32_t level_step;
    Level88Pixel(const uint8_t* t, uint16_t start, uint16_t step) : table(t), level(start), level_step(step) {}
    uint8_t get(uint8_t t, const uint8_t*) const { return table[(level & 0xFF00u) | t]; }
    void step() { level += level_step; }
};

// A shade table at an 8.16 level (8-bit row, 16-bit fraction), held as one
// 24-bit value so the fraction's carry reaches the row (bits above 23 are
// never read, so they are left to the carries).
struct Level816Pixel {
    const uint8_t* table;
    uint32_t level;       // row << 16 | fraction
    uint32_t level_step;  // integer step << 16 | fraction step
    uint8_t get(uint8_t t, const uint8_t*) const { return table[((level >> 8) & 0xFF00u) | t]; }
    void step() { level += level_step; }
};

// ---------------------------------------------------------------------------
// Texel walks over pixels_left pixels. Checked walks clamp every fetch to
// the block; the unchecked ones run only where set-up has proved the whole
// span inside it.
// ---------------------------------------------------------------------------

// Wrapping walk: a 32-bit offset whose low byte is the u integer and whose
// second byte is the v integer, stepped with 16-bit fractions and byte
// carries, then masked by wrap_mask, the masked value replacing the offset
// (so on a height that is not a power of two the v byte steps on from the
// masked row). StepFirst: the step comes before the mask and fetch (pixel
// k shows start + k + 1 steps), else after them (start + k steps).
//
// TwoAccumulators (a power-of-two height only): u and v run in two
// accumulators, integer byte on top of the fraction, and only the fetch
// masks. Masking a power-of-two row count commutes with the byte addition,
// so this reads the running form's texels with a shorter chain per pixel.
template <bool Transparent, bool StepFirst, bool Checked, bool TwoAccumulators, class Pixel>
inline void wrap_walk(uint8_t* dst, int32_t n, uint32_t offset, uint16_t u_frac, uint16_t v_frac, Pixel px) {
    const QzSpanState& s = qz_span;
    const uint8_t* texels = s.texels;
    const uint32_t ufs = s.u_frac_step, vfs = s.v_frac_step;
    const uint32_t ui = s.u_int_step, vi = s.v_int_step, mask = s.wrap_mask;
    if constexpr (TwoAccumulators) {
        const uint32_t high = offset & 0xFFFF0000u;
        uint32_t ua = (offset << 24) | ((uint32_t)u_frac << 8);
        uint32_t va = (((offset >> 8) & 0xFFu) << 24) | ((uint32_t)v_frac << 8);
        const uint32_t us = (ui << 24) | (ufs << 8), vs = (vi << 24) | (vfs << 8);
        // The mask's low byte is all ones (height x 256 - 1), so masking the
        // sum is masking its high part once and the v byte by the mask's
        // second byte; the u byte passes unmasked.
        const uint8_t* base = texels + (high & mask);
        const uint32_t v_mask = mask & 0xFF00u;
        for (int32_t k = 0; k < n; k++) {
            if constexpr (StepFirst) {
                va += vs;
                ua += us;
            }
            uint8_t t;
            if constexpr (Checked) {
                const uint32_t at = (high | ((va >> 16) & 0xFF00u) | (ua >> 24)) & mask;
                t = texels[qz_clamp_texel(at)];
            } else {
                t = base[((va >> 16) & v_mask) | (ua >> 24)];
            }
            if (!Transparent || t) dst[k] = px.get(t, dst + k);
            px.step();
            if constexpr (!StepFirst) {
                va += vs;
                ua += us;
            }
        }
        return;
    }
    uint32_t uf = u_frac, vf = v_frac;
    auto step = [&] {
        vf += vfs;
        const uint32_t vbyte = ((offset >> 8) + vi + (vf >> 16)) & 0xFF;
        uf += ufs;
        const uint32_t ubyte = (offset + ui + (uf >> 16)) & 0xFF;
        vf &= 0xFFFF;
        uf &= 0xFFFF;
        offset = (offset & 0xFFFF0000u) | (vbyte << 8) | ubyte;
    };
    for (int32_t k = 0; k < n; k++) {
        if constexpr (StepFirst) step();
        offset &= mask;
        const uint8_t t = texels[Checked ? qz_clamp_texel(offset) : offset];
        if (!Transparent || t) dst[k] = px.get(t, dst + k);
        px.step();
        if constexpr (!StepFirst) step();
    }
}

// A wrap mask of whole rows, (mask + 1) / 256 of them a power of two.
inline bool qz_wrap_rows_power_of_two(uint32_t mask) {
    const uint32_t size = mask + 1u;
    return size >= 256u && (size & (size - 1u)) == 0;
}

// Stepped walk: a texel offset moved by the carry-selected step pair and the
// u carry; the fetch comes before the step. With the step pair being exactly
// (du/dx >> 16) + (dv/dx >> 16) x stride and one stride apart (Accumulated),
// the offset of pixel k is start + ((v_frac + k dv/dx) >> 16) x stride +
// ((u_frac + k du/dx) >> 16), the same sum taken from two 64-bit
// accumulators, which keeps the per-pixel chain to one addition; a checked
// walk then clamps that sum as it clamps the stepped offset.
inline bool qz_step_pair_accumulates() {
    const QzSpanState& s = qz_span;
    const int64_t no_carry = (int64_t)s.u_step_int + (int64_t)s.v_step_int * s.stride;
    return no_carry == s.step_no_carry && (int64_t)s.step_carry == no_carry + s.stride;
}

template <bool Transparent, bool Checked, class Pixel, bool Accumulated = true>
inline void stepped_walk(uint8_t* dst, int32_t n, int64_t offset, uint16_t u_frac, uint16_t v_frac, Pixel px) {
    const QzSpanState& s = qz_span;
    const uint8_t* texels = s.texels;
    if constexpr (Accumulated) {
        const int64_t stride = s.stride;
        const int64_t du = (int64_t)s.u_step_int * 65536 + s.u_frac_step;
        const int64_t dv = (int64_t)s.v_step_int * 65536 + s.v_frac_step;
        int64_t ua = u_frac, va = v_frac;
        for (int32_t k = 0; k < n; k++) {
            const int64_t at = offset + (va >> 16) * stride + (ua >> 16);
            const uint8_t t = texels[Checked ? qz_clamp_texel(at) : at];
            if (!Transparent || t) dst[k] = px.get(t, dst + k);
            px.step();
            ua += du;
            va += dv;
        }
        return;
    }
    // Held in locals: the byte stores below may alias the span state.
    const int64_t carry = s.step_carry, no_carry = s.step_no_carry;
    const uint32_t ufs = s.u_frac_step, vfs = s.v_frac_step;
    uint32_t uf = u_frac, vf = v_frac;
    for (int32_t k = 0; k < n; k++) {
        const uint8_t t = texels[Checked ? qz_clamp_texel(offset) : offset];
        if (!Transparent || t) dst[k] = px.get(t, dst + k);
        px.step();
        vf += vfs;
        uf += ufs;
        offset += ((vf >> 16) ? carry : no_carry) + (uf >> 16);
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
// the unchecked walk when the span is proved inside the texture. A pixel
// kind with a lookup draws nothing without one.
template <class Pixel>
inline bool has_lookup(const Pixel& px) {
    if constexpr (requires { px.table; })
        return px.table != nullptr;
    else
        return true;
}

template <bool Transparent, bool StepFirst, class Pixel>
[[gnu::always_inline]] inline void wrap_loop(uint8_t* dst, uint32_t offset, uint16_t u_frac, uint16_t v_frac, Pixel px) {
    const int32_t n = qz_span.pixels_left;
    qz_span.pixels_left = 0;
    if (n < 1 || !dst || !qz_span.texels || qz_span.texel_count <= 0 || !has_lookup(px)) return;
    const bool inside = qz_wrap_inside();
    if (qz_wrap_rows_power_of_two(qz_span.wrap_mask)) {
        if (inside)
            wrap_walk<Transparent, StepFirst, false, true>(dst, n, offset, u_frac, v_frac, px);
        else
            wrap_walk<Transparent, StepFirst, true, true>(dst, n, offset, u_frac, v_frac, px);
    } else if (inside) {
        wrap_walk<Transparent, StepFirst, false, false>(dst, n, offset, u_frac, v_frac, px);
    } else {
        wrap_walk<Transparent, StepFirst, true, false>(dst, n, offset, u_frac, v_frac, px);
    }
}

template <bool Transparent, class Pixel>
[[gnu::always_inline]] inline void stepped_loop(uint8_t* dst, int64_t offset, uint16_t u_frac, uint16_t v_frac, Pixel px) {
    const int32_t n = qz_span.pixels_left;
    qz_span.pixels_left = 0;
    if (n < 1 || !dst || !qz_span.texels || qz_span.texel_count <= 0 || !has_lookup(px)) return;
    // (The inside proof includes the step pair's check.)
    if (qz_stepped_span_inside(offset, u_frac, v_frac, n))
        stepped_walk<Transparent, false>(dst, n, offset, u_frac, v_frac, px);
    else if (qz_step_pair_accumulates())
        stepped_walk<Transparent, true>(dst, n, offset, u_frac, v_frac, px);
    else
        stepped_walk<Transparent, true, Pixel, false>(dst, n, offset, u_frac, v_frac, px);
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
    if (c.count < 1 || !row) return nullptr;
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

// The pixel kinds as the span state gives them at a span or run.
struct MakeCopy {
    qzlit::CopyPixel operator()() const { return {}; }
};
struct MakeRow {
    qzlit::RowPixel operator()() const { return {qz_span.lookup}; }
};
struct MakeBlend {
    qzlit::BlendPixel operator()() const { return {qz_span.lookup}; }
};
struct MakeLevel88 {
    qzlit::Level88Pixel operator()() const { return {qz_span.lookup, qz_span.shade_start, qz_span.shade_step}; }
};

// One affine span of a pixel kind with its loop inline.
template <bool Wrap, bool Transparent, bool Clipped, class Make>
inline void affine_span_of(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx, int32_t dvdx) {
    SpanValues at{u, v, 0};
    uint8_t* dst = begin_span<Clipped>(row, xl, xr, &at, dudx, dvdx, 0);
    if (!dst) return;
    qz_span_load_steps(dudx, dvdx);
    const uint16_t uf = (uint16_t)at.u, vf = (uint16_t)at.v;
    if (Wrap)
        wrap_loop<Transparent, true>(dst, qz_wrap_offset(at.u, at.v), uf, vf, Make{}());
    else
        stepped_loop<Transparent>(dst, qz_stepped_offset(at.u, at.v), uf, vf, Make{}());
}

// An affine triangle of one mode and clip form in one piece: every right
// end moved left by RightCut, the spans drawn with the pixel kind Make
// gives, the gradients held for the whole triangle.
template <class Make, int32_t RightCut, bool Wrap, bool Transparent, bool Clipped>
void affine_walk(const QzTriangleSetup* setup) {
    const int32_t dudx = setup->gradient[0], dvdx = setup->gradient[1];
    auto row = [dudx, dvdx](uint8_t* line, int32_t, int32_t xl, int32_t xr, const int32_t* values) {
        affine_span_of<Wrap, Transparent, Clipped, Make>(line, xl, sub32(xr, RightCut), values[0], values[1], dudx,
                                                         dvdx);
    };
    if (Clipped)
        qzwalk::walk_triangle_clipped<2>(setup, row);
    else
        qzwalk::walk_triangle<2>(setup, row);
}

// ---------------------------------------------------------------------------
// The affine triangle of the flat-shaded and translucent families: lookup
// first, then the texture, then the walk over u and v with the mode's span
// (or the covered span in front-to-back mode). right_cut is taken off every
// right end handed to a span.
// ---------------------------------------------------------------------------
using CoveredSpanProc = void (*)(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                 int32_t dvdx, int32_t y);

using AffineWalkProc = void (*)(const QzTriangleSetup* setup);
struct AffineFamily {
    QzTexturedSpanProc spans[4];          // by the mode's two bits
    QzTexturedSpanProc clipped_spans[4];
    CoveredSpanProc covered;
    int32_t right_cut;
    AffineWalkProc walks[2][4];           // [clipped][mode]: affine_walk
};

void draw_affine(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* lookup, bool clipped,
                 const AffineFamily* family);

// ---------------------------------------------------------------------------
// Offset-table members. The triangle routine records the gradients it
// filled qz_texel_offsets with, so a span can bound its entries (rows and
// columns each move one way along the table) without reading them.
// ---------------------------------------------------------------------------
struct OffsetGradients {
    int32_t dudx, dvdx, stride;
    bool valid;
};
extern OffsetGradients offset_gradients;

// True when every texel start + table[0 .. n - 1] lies in the texture.
bool offsets_inside(int64_t start, const int32_t* table, int32_t n);

// The loops' entry: pixels_left pixels (left at 0 afterwards).
template <bool Transparent, class Pixel>
inline void offsets_loop(uint8_t* dst, int64_t start, const int32_t* table, Pixel px) {
    const int32_t n = qz_span.pixels_left;
    qz_span.pixels_left = 0;
    if (n < 1 || !table || !qz_span.texels || qz_span.texel_count <= 0 || !has_lookup(px)) return;
    if (offsets_inside(start, table, n))
        offsets_walk<Transparent, false>(dst, n, start, table, px);
    else
        offsets_walk<Transparent, true>(dst, n, start, table, px);
}

// One offset-table span: columns from (xl + 64000) >> 16, pixels_left and
// the counting, then the loop of the mode's transparency. The unclipped
// span goes on from entry `skipped` past a cut at the target's left edge;
// the clipped one advances u, v (and s) instead and restarts at entry 0.
// Returns the table position and sets *dst, or null when nothing is drawn.
template <bool Clipped>
inline const int32_t* begin_offsets_span(uint8_t* row, int32_t xl, int32_t xr, SpanValues* values, int32_t dudx,
                                         int32_t dvdx, int32_t dsdx, uint8_t** dst) {
    const QzSpanColumns c =
        Clipped ? qz_span_columns_clipped(xl, xr, QZ_SPAN_BIAS) : qz_span_columns(xl, xr, QZ_SPAN_BIAS);
    if (c.count < 1 || !row) return nullptr;
    int32_t entry = 0;
    if (Clipped) {
        if (c.skipped) {
            values->u = add32(values->u, mul32(dudx, c.skipped));
            values->v = add32(values->v, mul32(dvdx, c.skipped));
            values->s = add32(values->s, mul32(dsdx, c.skipped));
        }
    } else {
        entry = qz_texel_offsets_resume(c.skipped, c.count, &values->u, &values->v);
        values->s = add32(values->s, mul32(dsdx, c.skipped));
    }
    const int32_t ready = qz_texel_offsets_ready(entry + c.count);
    const int32_t n = ready - entry < c.count ? ready - entry : c.count;
    if (n < 1) return nullptr;
    qz_span.pixels_left = n;
    qz_count_span(n);
    *dst = row + c.first;
    return qz_texel_offsets + entry;
}

using OffsetLoopProc = void (*)(uint8_t* dst, int64_t start, const int32_t* table, const uint8_t* lookup);

template <bool Clipped>
inline void offsets_span(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx, int32_t dvdx,
                         OffsetLoopProc opaque, OffsetLoopProc transparent) {
    SpanValues at{u, v, 0};
    uint8_t* dst = nullptr;
    const int32_t* table = begin_offsets_span<Clipped>(row, xl, xr, &at, dudx, dvdx, 0, &dst);
    if (!table) return;
    const int64_t start = qz_stepped_offset(at.u, at.v);
    (qz_span.mode & QZ_RASTER_TRANSPARENT ? transparent : opaque)(dst, start, table, qz_span.lookup);
}

// The offset-table triangle of the flat-shaded and translucent families:
// lookup, texture, the table for the triangle's gradients, then the walk.
using OffsetPlainSpanProc = void (*)(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v);

// An offset-table triangle of one transparency and clip form in one piece:
// every right end moved left by RightCut, the loop's pixel kind from Make.
template <class Make, int32_t RightCut, bool Transparent, bool Clipped>
void offsets_walk_of(const QzTriangleSetup* setup) {
    const int32_t dudx = setup->gradient[0], dvdx = setup->gradient[1];
    auto row = [dudx, dvdx](uint8_t* line, int32_t, int32_t xl, int32_t xr, const int32_t* values) {
        SpanValues at{values[0], values[1], 0};
        uint8_t* dst = nullptr;
        const int32_t* table =
            begin_offsets_span<Clipped>(line, xl, sub32(xr, RightCut), &at, dudx, dvdx, 0, &dst);
        if (!table) return;
        offsets_loop<Transparent>(dst, qz_stepped_offset(at.u, at.v), table, Make{}());
    };
    if (Clipped)
        qzwalk::walk_triangle_clipped<2>(setup, row);
    else
        qzwalk::walk_triangle<2>(setup, row);
}

using OffsetWalkProc = void (*)(const QzTriangleSetup* setup);
struct OffsetFamily {
    OffsetPlainSpanProc span;
    QzTexturedSpanProc clipped_span;
    CoveredSpanProc covered;
    OffsetWalkProc walks[2][2];  // [clipped][transparent]: offsets_walk_of
};

#define QZ_OFFSET_WALKS(make, cut)                                                                                 \
    {                                                                                                             \
        {qzlit::offsets_walk_of<make, cut, false, false>, qzlit::offsets_walk_of<make, cut, true, false>},        \
        {qzlit::offsets_walk_of<make, cut, false, true>, qzlit::offsets_walk_of<make, cut, true, true>},          \
    }

// Fills the table for a set-up triangle (its widest row + 2 entries, within
// the table) and records the gradients for the guard.
void fill_offsets(const QzTriangleSetup* setup);

void draw_offsets(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* lookup, bool clipped,
                  const OffsetFamily* family);

// ---------------------------------------------------------------------------
// Perspective members. Their vertices' values are qz_perspective_of's, as
// in the unshaded family; the edges carry 1/z, u/z and v/z on both sides,
// and the left edge's shade with its per-pixel gradient.
// ---------------------------------------------------------------------------

using PerspectiveRow = QzPerspectiveRow;
using PerspectiveRowProc = QzPerspectiveRowProc;

// Walks the polygon (clipped to the clip window's rows or not).
void walk_perspective(const QzPolygon* polygon, bool clipped, PerspectiveRowProc proc, void* context);

// The perspective triangle of the flat-shaded and translucent families.
using PerspectiveCoveredProc = void (*)(uint8_t* row, int32_t xl, int32_t xr, float l_ooz, float l_uoz,
                                        float l_voz, float r_ooz, float r_uoz, float r_voz, int32_t y);
// A whole triangle of one mode and clip form (qzperspwalk.h's lit_walk).
using PerspectiveWalkProc = void (*)(const QzPolygon* polygon);
struct PerspectiveFamily {
    QzPerspectiveSpanProc spans[4];
    QzPerspectiveSpanProc clipped_spans[4];
    PerspectiveCoveredProc covered;
    int32_t right_cut;
    PerspectiveWalkProc walks[2][4];  // [clipped][mode]
};
void draw_perspective(QzPolygon* polygon, const KbxBlock* texture, const uint8_t* lookup, bool clipped,
                      const PerspectiveFamily* family);

// Covered perspective row: the clipped wrapping span when the mode wraps,
// else the clipped stepped one (texel 0 drawn too), per free range.
struct PerspectiveCoveredArgs {
    uint8_t* row;
    int32_t xl, xr;
    float l_ooz, l_uoz, l_voz, r_ooz, r_uoz, r_voz;
    QzPerspectiveSpanProc wrap_clipped, stepped_clipped;
};
void draw_perspective_covered(void* context);

}  // namespace qzlit

// A flat-shaded or translucent perspective span in the perspective span's
// form: the mode's wrapping or stepped walk, the pixel kind `make` gives
// (qzperspwalk.h's span, so only sources that include it expand this).
#define QZ_LIT_PERSPECTIVE_SPAN(name, clipped, wrap, transparent, make)                                          \
    void name(uint8_t* row, int32_t xl, int32_t xr, float l_ooz, float l_uoz, float l_voz, float r_ooz,         \
              float r_uoz, float r_voz) {                                                                        \
        qzpersp::span<clipped, false>(qzpersp::Runs<wrap, transparent, true, false, make>::current(), row, xl, xr, \
                                      {l_ooz, l_uoz, l_voz}, {r_ooz, r_uoz, r_voz}, 0, 0);                         \
    }
