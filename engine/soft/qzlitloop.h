// Building blocks of the lit textured families (flat-shaded, translucent,
// Gouraud-shaded): what a written pixel is made of, the three ways a span
// walks its texels (wrapping, stepped, offset table), and the span set-ups
// and triangle walks the families share. Only the families' own sources
// (and their tests) include this header.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "engine/soft/qzoffset.h"
#include "engine/soft/qzpersp.h"
#include "engine/soft/qzspan.h"
#include "engine/soft/qzwalk.h"
#include "engine/soft/qzwrap.h"

namespace qzlit {

using namespace qzwrap;

// ---------------------------------------------------------------------------
// Pixels. get() is the colour written for texel t over target byte *d;
// step() moves the shade on by one pixel (also for a pixel left unwritten),
// step_by(m) by m pixels for m 0 or 1 (a mask, which is cheaper than a
// multiply on the walk's chain), step_n(m) by any m. The shade never
// reaches the texture coordinates.
// `table` is the lookup; a loop given none writes nothing.
// ---------------------------------------------------------------------------

// One 256-entry shade row: entry t.
struct RowPixel {
    const uint8_t* table;
    uint8_t get(uint8_t t, const uint8_t*) const { return table[t]; }
    void step() {}
    void step_by(uint32_t) {}
    void step_n(uint32_t) {}
};

// The texel itself (the unlit textured loops).
struct CopyPixel {
    uint8_t get(uint8_t t, const uint8_t*) const { return t; }
    void step() {}
    void step_by(uint32_t) {}
    void step_n(uint32_t) {}
};

// A 64 KB translucency table: entry d x 256 + t.
struct BlendPixel {
    const uint8_t* table;
    uint8_t get(uint8_t t, const uint8_t* d) const { return table[((uint32_t)*d << 8) | t]; }
    void step() {}
    void step_by(uint32_t) {}
    void step_n(uint32_t) {}
};

// x86 builds put a shade level's row and a texel together into a table
// index with one move between byte registers (the levels below); a build
// may set it to 0 for the portable form, which gives the same pixels.
#ifndef QZ_BYTE_REGISTERS
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define QZ_BYTE_REGISTERS 1
#else
#define QZ_BYTE_REGISTERS 0
#endif
#endif

// A shade table at an 8.8 level: row = the level's high byte, the level
// stepping modulo 65536. It is held in 32 bits and never cut: the bits a
// carry leaves above bit 15 are never read, and a full-width addition keeps
// the step out of a 16-bit register merge. On x86 the row is moved into the
// texel's index as a byte register (one move, where the compiler copies,
// masks and ORs), and the stepping keeps the level in a register that has
// such a byte.
struct Level88Pixel {
    const uint8_t* table;
    uint32_t level;       // the 8.8 level in its low 16 bits
    uint32_t level_step;
    Level88Pixel(const uint8_t* t, uint16_t start, uint16_t step) : table(t), level(start), level_step(step) {}
    uint8_t get(uint8_t t, const uint8_t*) const {
#if QZ_BYTE_REGISTERS
        uintptr_t index = t;
        __asm__("movb %h1, %h0" : "+Q"(index) : "Q"(level));
        return table[index];
#else
        return table[(level & 0xFF00u) | t];
#endif
    }
    void step() {
#if QZ_BYTE_REGISTERS
        __asm__("addl %1, %0" : "+Q"(level) : "r"(level_step) : "cc");
#else
        level += level_step;
#endif
    }
    void step_by(uint32_t k) { level += level_step & (0u - k); }
    void step_n(uint32_t m) { level += level_step * m; }
};

// A shade table at an 8.16 level (8-bit row, 16-bit fraction), held as one
// 24-bit value in the top of 32 bits so the fraction's carry reaches the row
// and the row's falls off the top. The level shifted down by 16 is the row
// over the fraction's top byte: on x86 the texel replaces that byte in one
// byte move, where the compiler masks and ORs.
struct Level816Pixel {
    const uint8_t* table;
    uint32_t level;       // (row << 16 | fraction) << 8
    uint32_t level_step;  // (integer step << 16 | fraction step) << 8
    uint8_t get(uint8_t t, const uint8_t*) const {
#if QZ_BYTE_REGISTERS
        uintptr_t index = level >> 16;
        __asm__("movb %1, %b0" : "+q"(index) : "q"(t));
        return table[index];
#else
        return table[((level >> 16) & 0xFF00u) | t];
#endif
    }
    void step() { level += level_step; }
    void step_by(uint32_t k) { level += level_step & (0u - k); }
    void step_n(uint32_t m) { level += level_step * m; }
};

// Whether drawing a pixel twice leaves what drawing it once does: true for
// every kind that does not read the target byte.
template <class Pixel>
inline constexpr bool redraws_alike = !std::is_same_v<Pixel, BlendPixel>;

// Writes texel t through the pixel kind at d; Transparent leaves the byte
// alone for a zero texel. (A branch: storing the byte back unchanged
// instead measured slower, also over textures with scattered zeros.)
template <bool Transparent, class Pixel>
[[gnu::always_inline]] inline void put(uint8_t* d, uint8_t t, const Pixel& px) {
    if (!Transparent || t) *d = px.get(t, d);
}

// Pixels k = -n .. -1 (counted back from the span's end), two a turn:
// draw(k) draws pixel k from the walk's place, next(m) moves the walk and
// the shade on by m pixels (m is 0 or 1). The odd pixel goes first. Where
// a second drawing changes nothing (Redraw), the first pixel is drawn and
// passed only on an odd span, and an even one draws it again in its first
// pair: short spans then wait on no branch over their parity. n >= 1.
template <bool Redraw, class Draw, class Next>
[[gnu::always_inline]] inline void in_pairs(int32_t n, Draw&& draw, Next&& next) {
    ptrdiff_t k = -(ptrdiff_t)n;
    if constexpr (Redraw) {
        const uint32_t odd = (uint32_t)n & 1u;
        draw(k);
        next(odd);
        k += odd;
    } else if (n & 1) {
        draw(k);
        next(1u);
        k++;
    }
    for (; k < 0; k += 2) {
        draw(k);
        next(1u);
        draw(k + 1);
        next(1u);
    }
}

// ---------------------------------------------------------------------------
// Texel walks over n pixels. They take the texture and the steps as values
// their caller holds (for a whole triangle in the triangle walks): the
// byte stores may alias the span state, so fields read from it inside a
// loop would be reloaded after every pixel. Checked walks clamp every
// fetch to the block; the unchecked ones run only where set-up has proved
// the whole span inside it.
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
[[gnu::always_inline]] inline void wrap_walk(const QzSpanTexture& tx, const QzSpanSteps& st, uint8_t* dst,
                                             int32_t n, uint32_t offset, uint16_t u_frac, uint16_t v_frac,
                                             Pixel px) {
    const uint8_t* texels = tx.texels;
    const uint32_t ufs = st.u_frac_step, vfs = st.v_frac_step;
    const uint32_t ui = st.u_int_step, vi = st.v_int_step, mask = tx.wrap_mask;
    uint8_t* const end = dst + n;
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
        // Pixel k shows the walk k + 1 steps on with StepFirst, else k.
        if constexpr (StepFirst) {
            va += vs;
            ua += us;
        }
        in_pairs<redraws_alike<Pixel>>(
            n,
            [&](ptrdiff_t k) __attribute__((always_inline)) {
                uint8_t t;
                if constexpr (Checked) {
                    const uint32_t at = (high | ((va >> 16) & 0xFF00u) | (ua >> 24)) & mask;
                    t = texels[tx.clamp(at)];
                } else {
                    t = base[((va >> 16) & v_mask) | (ua >> 24)];
                }
                put<Transparent>(end + k, t, px);
            },
            [&](uint32_t m) __attribute__((always_inline)) {
                va += vs & (0u - m);
                ua += us & (0u - m);
                px.step_by(m);
            });
        return;
    }
    // m steps, m being 0 or 1: a fraction below 65536 carries nothing, so
    // no step leaves the offset as it is.
    uint32_t uf = u_frac, vf = v_frac;
    auto step = [&](uint32_t m) __attribute__((always_inline)) {
        const uint32_t all = 0u - m;
        vf += vfs & all;
        const uint32_t vbyte = ((offset >> 8) + (vi & all) + (vf >> 16)) & 0xFF;
        uf += ufs & all;
        const uint32_t ubyte = (offset + (ui & all) + (uf >> 16)) & 0xFF;
        vf &= 0xFFFF;
        uf &= 0xFFFF;
        offset = (offset & 0xFFFF0000u) | (vbyte << 8) | ubyte;
    };
    // Step, mask and fetch in turn as the one-pixel loop has them; the mask
    // leaves a masked offset as it is, so a pixel drawn again reads the
    // same texel.
    if constexpr (StepFirst) step(1u);
    in_pairs<redraws_alike<Pixel>>(
        n,
        [&](ptrdiff_t k) __attribute__((always_inline)) {
            offset &= mask;
            const uint8_t t = texels[Checked ? tx.clamp(offset) : offset];
            put<Transparent>(end + k, t, px);
        },
        [&](uint32_t m) __attribute__((always_inline)) {
            step(m);
            px.step_by(m);
        });
}

// A wrap mask of whole rows, (mask + 1) / 256 of them a power of two.
inline bool qz_wrap_rows_power_of_two(uint32_t mask) {
    const uint32_t size = mask + 1u;
    return size >= 256u && (size & (size - 1u)) == 0;
}

// Packed wrapping walk, for a power-of-two height inside the texture: the
// two accumulators in one 64-bit register, u in the high half, stepped by
// one addition of both signed steps. The v accumulator's wraps carry into
// the u half's low byte, which starts at 0x80 and is never read: while a
// span makes fewer than 128 v wraps either way (n x |v step| < 127 x 2^32)
// they never reach the u bits, and the fetch reads the two-accumulator
// walk's texels. A triangle takes it when its longest possible span (the
// target's width) is short enough.
struct PackedWrap {
    uint64_t step;         // u step << 32 + the sign-extended v step
    const uint8_t* texels;
    uint32_t high_mask;    // the wrap mask's bits above the v byte
    uint32_t v_mask;       // its v byte
    bool fits;             // every span of the triangle may take it

    static PackedWrap of(const QzSpanTexture& tx, const QzSpanSteps& st, int64_t longest) {
        const uint32_t us = ((uint32_t)st.u_int_step << 24) | ((uint32_t)st.u_frac_step << 8);
        const uint32_t vs = ((uint32_t)st.v_int_step << 24) | ((uint32_t)st.v_frac_step << 8);
        return of_steps(us, vs, tx.texels, tx.wrap_mask, longest);
    }
    // From the accumulators' steps, u << 8 and v << 8 per pixel.
    static PackedWrap of_steps(uint32_t us, uint32_t vs, const uint8_t* texels, uint32_t wrap_mask,
                               int64_t longest) {
        const int64_t v_step = (int32_t)vs;
        const uint64_t size = (uint64_t)(v_step < 0 ? -v_step : v_step);
        const bool fits = longest < 1 || size == 0 || size * (uint64_t)longest < (127ull << 32);
        return {((uint64_t)us << 32) + (uint64_t)v_step, texels, wrap_mask & 0xFFFF0000u, wrap_mask & 0xFF00u, fits};
    }
};

typedef uint64_t PackedPair __attribute__((vector_size(16)));
// Four pixels of the packed walk from d: a holds the accumulators of the
// first two, b of the other two.
template <bool Transparent, class Pixel>
[[gnu::always_inline]] inline void packed_four(const uint8_t* base, PackedPair v_mask, uint8_t* d, PackedPair a,
                                               PackedPair b, Pixel p) {
    const PackedPair oa = ((a >> 16) & v_mask) | (a >> 56), ob = ((b >> 16) & v_mask) | (b >> 56);
    put<Transparent>(d, base[oa[0]], p);
    p.step();
    put<Transparent>(d + 1, base[oa[1]], p);
    p.step();
    put<Transparent>(d + 2, base[ob[0]], p);
    p.step();
    put<Transparent>(d + 3, base[ob[1]], p);
}

// The walk from the span's 16.16 u and v: the accumulators are u << 8 and
// v << 8 with the v byte moved on by the u carries qz_wrap_offset folds
// into it, (u >> 24) << 24. Pairs: two pixels a turn (in_pairs), else one
// a turn, or four where the run has four or more.
template <bool Transparent, bool StepFirst, class Pixel, bool Pairs = true>
[[gnu::always_inline]] inline void packed_wrap_walk(const PackedWrap& pw, uint8_t* dst, int32_t n, int32_t u,
                                                    int32_t v, Pixel px) {
    const uint32_t ua = (uint32_t)u << 8;
    const uint32_t va = ((uint32_t)v << 8) + ((uint32_t)u & 0xFF000000u);
    uint64_t r = ((uint64_t)(ua | 0x80u) << 32) | va;
    const uint64_t step = pw.step;
    const uint8_t* base = pw.texels;
    if (pw.high_mask) base += qz_wrap_offset(u, v) & pw.high_mask;
    const uint64_t v_mask = pw.v_mask;
    uint8_t* const end = dst + n;
    // Pixel k shows the walk k + 1 steps on with StepFirst, else k.
    if constexpr (StepFirst) r += step;
    auto draw = [&](ptrdiff_t k) __attribute__((always_inline)) {
        const uint8_t t = base[((r >> 16) & v_mask) | (r >> 56)];
        put<Transparent>(end + k, t, px);
    };
    auto next = [&](uint32_t m) __attribute__((always_inline)) {
        r += step & (0ull - m);
        px.step_by(m);
    };
    if constexpr (Pairs) {
        in_pairs<redraws_alike<Pixel>>(n, draw, next);
        return;
    }
    ptrdiff_t k = -(ptrdiff_t)n;
#if defined(__SSE2__)
    // Four pixels a turn, their four accumulators in two vectors, where a
    // pixel drawn twice shows what it showed once: the first four go
    // first, and the walk then moves on by the 1 to 4 that leave a whole
    // number of fours.
    if constexpr (redraws_alike<Pixel>) {
        if (n >= 4) {
            PackedPair a{r, r + step}, b{r + 2 * step, r + 3 * step};
            const PackedPair vm{v_mask, v_mask};
            auto four = [&](ptrdiff_t at) __attribute__((always_inline)) {
                packed_four<Transparent>(base, vm, end + at, a, b, px);
            };
            auto advance = [&](uint32_t m) __attribute__((always_inline)) {
                const uint64_t by = step * m;
                a += PackedPair{by, by};
                b += PackedPair{by, by};
                px.step_n(m);
            };
            const uint32_t first = ((uint32_t)(n - 1) & 3u) + 1u;
            four(k);
            advance(first);
            for (k += first; k < 0; k += 4) {
                four(k);
                advance(4u);
            }
            return;
        }
    }
#endif
    for (; k < 0; k++) {
        draw(k);
        next(1u);
    }
}

// Which wrapping walk a texture's spans take, fixed for a triangle.
struct WrapPlan {
    bool inside;        // no wrapped offset leaves the texture
    bool power_of_two;  // the two-accumulator walk reads the same texels
    bool fast() const { return inside && power_of_two; }
};
inline WrapPlan wrap_plan(const QzSpanTexture& tx) {
    return {tx.wrap_inside(), qz_wrap_rows_power_of_two(tx.wrap_mask)};
}

template <bool Transparent, bool StepFirst, class Pixel>
[[gnu::always_inline]] inline void wrap_span(const QzSpanTexture& tx, const QzSpanSteps& st, WrapPlan plan,
                                             uint8_t* dst, int32_t n, uint32_t offset, uint16_t u_frac,
                                             uint16_t v_frac, Pixel px) {
    if (plan.power_of_two) {
        if (plan.inside)
            wrap_walk<Transparent, StepFirst, false, true>(tx, st, dst, n, offset, u_frac, v_frac, px);
        else
            wrap_walk<Transparent, StepFirst, true, true>(tx, st, dst, n, offset, u_frac, v_frac, px);
    } else if (plan.inside) {
        wrap_walk<Transparent, StepFirst, false, false>(tx, st, dst, n, offset, u_frac, v_frac, px);
    } else {
        wrap_walk<Transparent, StepFirst, true, false>(tx, st, dst, n, offset, u_frac, v_frac, px);
    }
}

// Stepped walk: a texel offset moved by the carry-selected step pair and the
// u carry; the fetch comes before the step. With the step pair being exactly
// (du/dx >> 16) + (dv/dx >> 16) x stride and one stride apart (Accumulated),
// the offset of pixel k is start + ((v_frac + k dv/dx) >> 16) x stride +
// ((u_frac + k du/dx) >> 16), the same sum taken from two 64-bit
// accumulators, which keeps the per-pixel chain to one addition; a checked
// walk then clamps that sum as it clamps the stepped offset.
struct SteppedPlan {
    bool accumulates;  // the step pair is the one the guard steps describe
    bool provable;     // and the stride is positive: spans can be proved inside
    int64_t du, dv;    // the whole steps behind the pair
};
// With whether the pair accumulates already known.
inline SteppedPlan stepped_plan(const QzSpanTexture& tx, const QzSpanSteps& st, bool accumulates) {
    return {accumulates, accumulates && tx.stride > 0, (int64_t)st.u_step_int * 65536 + st.u_frac_step,
            (int64_t)st.v_step_int * 65536 + st.v_frac_step};
}
inline SteppedPlan stepped_plan(const QzSpanTexture& tx, const QzSpanSteps& st) {
    return stepped_plan(tx, st, qz_step_pair_accumulates(st, tx.stride));
}

// The accumulated walk: the first `inside` pixels proved inside the
// texture run unchecked, the rest clamp their fetches. Gives the pixel
// kind as it stands after the n pixels.
template <bool Transparent, class Pixel>
[[gnu::always_inline]] inline Pixel stepped_accumulated(const QzSpanTexture& tx, const SteppedPlan& plan,
                                                       uint8_t* dst, int32_t n, int32_t inside, int64_t offset,
                                                       uint16_t u_frac, uint16_t v_frac, Pixel px) {
    const uint8_t* texels = tx.texels;
    const int64_t stride = tx.stride, du = plan.du, dv = plan.dv;
    // The start's texel offset rides in u's integer part.
    int64_t ua = (int64_t)((uint64_t)offset << 16) + u_frac, va = v_frac;
    auto fetch = [&](bool checked) __attribute__((always_inline)) {
        const int64_t at = (va >> 16) * stride + (ua >> 16);
        return texels[checked ? tx.clamp(at) : at];
    };
    auto next = [&](uint32_t m) __attribute__((always_inline)) {
        ua += du & -(int64_t)m;
        va += dv & -(int64_t)m;
        px.step_by(m);
    };
    // The proved pixels, then the rest, each part two a turn.
    auto part = [&](uint8_t* part_end, int32_t count, auto checked) __attribute__((always_inline)) {
        if (count > 0)
            in_pairs<redraws_alike<Pixel>>(
                count,
                [&](ptrdiff_t k) __attribute__((always_inline)) {
                    const uint8_t t = fetch(decltype(checked)::value);
                    put<Transparent>(part_end + k, t, px);
                },
                next);
    };
    part(dst + inside, inside, std::false_type{});
    part(dst + n, n - inside, std::true_type{});
    return px;
}

// The step-pair walk, every fetch clamped.
template <bool Transparent, class Pixel>
[[gnu::always_inline]] inline void stepped_walk(const QzSpanTexture& tx, const QzSpanSteps& st, uint8_t* dst,
                                                int32_t n, int64_t offset, uint16_t u_frac, uint16_t v_frac,
                                                Pixel px) {
    const uint8_t* texels = tx.texels;
    const int64_t carry = st.step_carry, no_carry = st.step_no_carry;
    const uint32_t ufs = st.u_frac_step, vfs = st.v_frac_step;
    uint32_t uf = u_frac, vf = v_frac;
    for (uint8_t* d = dst, *const end = dst + n; d != end; d++) {
        const uint8_t t = texels[tx.clamp(offset)];
        put<Transparent>(d, t, px);
        px.step();
        vf += vfs;
        uf += ufs;
        offset += ((vf >> 16) ? carry : no_carry) + (uf >> 16);
        vf &= 0xFFFFu;
        uf &= 0xFFFFu;
    }
}

// The longest prefix of n pixels for which inside(m) holds, for a guard
// that, once it holds for m pixels, holds for every shorter prefix (the
// guards bound a span by its two ends, which move one way only).
template <class Inside>
[[gnu::always_inline]] inline int32_t inside_prefix(int32_t n, Inside&& inside) {
    if (inside(n)) return n;
    // The halving runs a count of turns fixed by n, each taken without a
    // branch on its outcome: an outcome per span is no pattern to predict.
    int32_t lo = 0, hi = n;  // the prefix of lo pixels is inside, hi's is not
    while (hi - lo > 1) {
        const int32_t mid = lo + (hi - lo) / 2;
        const bool in = inside(mid);
        lo = in ? mid : lo;
        hi = in ? hi : mid;
    }
    return lo;
}

// A prefix of n stepped pixels inside the texture (positive stride, a step
// pair that accumulates), found from linear bounds on the guard's two ends
// instead of a search: pixel j's row and column lie within a pixel below
// their real values (vf + j dv) / 65536 and (uf + j du) / 65536, so the
// guard's extremes are bounded by lines in j. Not always the longest
// prefix, and checked by the guard itself (0 when that fails).
inline int32_t stepped_inside_estimate(const QzSpanTexture& t, int64_t du, int64_t dv, int64_t offset,
                                       uint16_t u_frac, uint16_t v_frac, int32_t n) {
    const int64_t count = t.texel_count, stride = t.stride;
    if (n < 1 || offset < 0 || offset >= count) return 0;
    const int64_t vf = v_frac, uf = u_frac;
    // The upper extreme: 65536 x hi(j) <= 65536 x offset + a0 + j x p.
    const int64_t p = (dv > 0 ? dv * stride : 0) + (du > 0 ? du : 0);
    const int64_t a0 = (dv > 0 ? vf * stride : 0) + (du > 0 ? uf : 0);
    // The lower one: 65536 x lo(j) >= 65536 x offset + b0 - j x q.
    const int64_t q = -((dv < 0 ? dv * stride : 0) + (du < 0 ? du : 0));
    const int64_t b0 = (dv < 0 ? (vf - 65535) * stride : 0) + (du < 0 ? uf - 65535 : 0);
    const int64_t x = (count - offset) * 65536 - a0, y = offset * 65536 + b0;
    if (x <= 0 || y < 0) return 0;
    int64_t last = n - 1;
    if (p > 0) last = std::min(last, (x - 1) / p);
    if (q > 0) last = std::min(last, y / q);
    const int32_t m = (int32_t)last + 1;
    return qz_stepped_bounds_inside(t, du, dv, offset, u_frac, v_frac, m) ? m : 0;
}

// The first of n stepped pixels from which every fetch lies past one end
// of the texture, where the offset only grows (du and dv >= 0) or only
// falls (both <= 0); n when none is found. The rows and columns are bounded
// by their real values as in stepped_inside_estimate. *last_texel: whether
// those pixels clamp to the last texel (else to the first).
inline int32_t stepped_outside_from(const QzSpanTexture& t, int64_t du, int64_t dv, int64_t offset,
                                    uint16_t u_frac, uint16_t v_frac, int32_t n, bool* last_texel) {
    const int64_t count = t.texel_count, stride = t.stride, vf = v_frac, uf = u_frac;
    constexpr int64_t FAR = (int64_t)1 << 40;
    const int64_t p = dv * stride + du;
    if (offset < -FAR || offset > FAR || p == 0) return n;
    int64_t from;
    if (du >= 0 && dv >= 0) {
        // 65536 x offset(j) >= 65536 x offset + (vf - 65535) x stride + uf - 65535 + j x p.
        const int64_t z = (count - offset) * 65536 - (vf - 65535) * stride - uf + 65535;
        from = z <= 0 ? 0 : (z + p - 1) / p;
        *last_texel = true;
    } else if (du <= 0 && dv <= 0) {
        // 65536 x offset(j) <= 65536 x offset + vf x stride + uf + j x p.
        const int64_t w = offset * 65536 + vf * stride + uf;
        from = w < 0 ? 0 : w / -p + 1;
        *last_texel = false;
    } else {
        return n;
    }
    return from < n ? (int32_t)from : n;
}

// A stepped span not proved inside the texture as a whole: its proved
// prefix unchecked and the rest clamped, or every fetch clamped. Out of
// line, so that the spans inside keep their registers.
template <bool Transparent, class Pixel>
[[gnu::always_inline]] inline void stepped_span_edge_of(const QzSpanTexture& tx, const QzSpanSteps& st,
                                                        const SteppedPlan& plan, uint8_t* dst, int32_t n,
                                                        int64_t offset, uint16_t u_frac, uint16_t v_frac, Pixel px) {
    if (plan.provable) {
        // The proved prefix unchecked, then the pixels that may lie either
        // side of an end clamped one by one, then those all past it with
        // the end's texel.
        const int32_t inside = stepped_inside_estimate(tx, plan.du, plan.dv, offset, u_frac, v_frac, n);
        bool last_texel = false;
        const int32_t outside = std::max(
            inside, stepped_outside_from(tx, plan.du, plan.dv, offset, u_frac, v_frac, n, &last_texel));
        Pixel rest = stepped_accumulated<Transparent>(tx, plan, dst, outside, inside, offset, u_frac, v_frac, px);
        const uint8_t t = tx.texels[last_texel ? tx.texel_count - 1 : 0];
        for (uint8_t *d = dst + outside, *const end = dst + n; d != end; d++) {
            put<Transparent>(d, t, rest);
            rest.step();
        }
    } else if (plan.accumulates) {
        stepped_accumulated<Transparent>(tx, plan, dst, n, 0, offset, u_frac, v_frac, px);
    } else {
        stepped_walk<Transparent>(tx, st, dst, n, offset, u_frac, v_frac, px);
    }
}

// Its out-of-line form, from the fields alone: aggregates handed to a call
// would be built in memory, and the spans inside would build them too.
template <bool Transparent, class Pixel>
[[gnu::noinline]] void stepped_span_edge(const uint8_t* texels, int64_t stride, int64_t texel_count, int64_t du,
                                         int64_t dv, uint8_t* dst, int32_t n, int64_t offset, uint32_t fracs,
                                         uint32_t step_fracs, int32_t step_no_carry, int32_t step_carry, uint32_t flags,
                                         Pixel px) {
    const QzSpanTexture tx{texels, (int32_t)stride, 0, (int32_t)texel_count};
    QzSpanSteps st{};
    st.u_frac_step = (uint16_t)step_fracs;
    st.v_frac_step = (uint16_t)(step_fracs >> 16);
    st.step_no_carry = step_no_carry;
    st.step_carry = step_carry;
    const SteppedPlan plan{(flags & 1u) != 0, (flags & 2u) != 0, du, dv};
    stepped_span_edge_of<Transparent>(tx, st, plan, dst, n, offset, (uint16_t)fracs, (uint16_t)(fracs >> 16), px);
}

// The packed walk of a stepped span known to stay on columns 0 to 255 of
// one 256-texel row below 256: rows below 256 need no block above the v
// byte, the mask of 256 rows.
template <bool Transparent, bool Pairs, class Pixel>
[[gnu::always_inline]] inline void stepped_packed_walk(const uint8_t* texels, int64_t du, int64_t dv, uint8_t* dst,
                                                       int32_t n, int32_t u, int32_t v, Pixel px) {
    const PackedWrap pw = PackedWrap::of_steps((uint32_t)du << 8, (uint32_t)dv << 8, texels, 0xFFFFu, n);
    packed_wrap_walk<Transparent, false, Pixel, Pairs>(pw, dst, n, u, v, px);
}

// A stepped span of n pixels from 16.16 u and v (whole steps du, dv of a
// pair that accumulates) on a texture of 256-texel rows, drawn by the
// packed wrapping walk (in pairs, or four a turn) where every fetch stays
// on columns 0 to 255 of one row below both 256 and the texture's end:
// the stepped offset r x 256 + c is then (r << 8) | c, the packed walk's
// texel for u = c.u_frac and v = r.v_frac, and neither accumulator wraps.
// Columns and rows move one way only, so the span's two ends bound them.
// False, drawing nothing, otherwise.
template <bool Transparent, bool Pairs, class Pixel>
[[gnu::always_inline]] inline bool stepped_packed(const QzSpanTexture& tx, int64_t du, int64_t dv, uint8_t* dst,
                                                  int32_t n, int32_t u, int32_t v, Pixel px) {
    if (tx.stride != 256) return false;
    // Where u's column is 0 to 255 the offset's column and row are u's and
    // v's integer parts; else the offset carries into another row.
    if (__builtin_expect((uint32_t)(u >> 16) > 255u, 0)) {
        const int64_t offset = qz_stepped_offset(u, v, 256);
        if (offset < 0) return false;
        u = (int32_t)(uint32_t)(((offset & 255) << 16) | (uint16_t)u);
        v = (int32_t)(uint32_t)(((offset >> 8) << 16) | (uint16_t)v);
    }
    const int64_t k = n - 1;
    const uint64_t c1 = (uint64_t)(((int64_t)u + k * du) >> 16), r0 = (uint64_t)((int64_t)v >> 16),
                   r1 = (uint64_t)(((int64_t)v + k * dv) >> 16);
    const uint64_t rows = (uint64_t)std::min<int64_t>(tx.texel_count >> 8, 256);
    if (c1 > 255 || r0 >= rows || r1 >= rows) return false;
    stepped_packed_walk<Transparent, Pairs>(tx.texels, du, dv, dst, n, u, v, px);
    return true;
}

template <bool Transparent, class Pixel>
[[gnu::always_inline]] inline void stepped_span(const QzSpanTexture& tx, const QzSpanSteps& st,
                                                const SteppedPlan& plan, uint8_t* dst, int32_t n, int64_t offset,
                                                uint16_t u_frac, uint16_t v_frac, Pixel px) {
    if (__builtin_expect(plan.provable && qz_stepped_bounds_inside(tx, plan.du, plan.dv, offset, u_frac, v_frac, n), 1))
        stepped_accumulated<Transparent>(tx, plan, dst, n, n, offset, u_frac, v_frac, px);
    else
        stepped_span_edge<Transparent>(tx.texels, tx.stride, tx.texel_count, plan.du, plan.dv, dst, n, offset,
                                       (uint32_t)u_frac | ((uint32_t)v_frac << 16),
                                       (uint32_t)st.u_frac_step | ((uint32_t)st.v_frac_step << 16), st.step_no_carry,
                                       st.step_carry, (plan.accumulates ? 1u : 0u) | (plan.provable ? 2u : 0u), px);
}

// Offset-table walk: pixel i reads start + offsets[i], the first `inside`
// pixels unchecked.
template <bool Transparent, class Pixel>
[[gnu::always_inline]] inline void offsets_walk(const QzSpanTexture& tx, uint8_t* dst, int32_t n, int32_t inside,
                                                int64_t start, const int32_t* offsets, Pixel px) {
    const uint8_t* texels = tx.texels;
    // The unchecked pixels two a turn, counted back from the last of them.
    uint8_t* const proved = dst + inside;
    const int32_t* const proved_offsets = offsets + inside;
    if (inside > 0)
        in_pairs<redraws_alike<Pixel>>(
            inside,
            [&](ptrdiff_t k) __attribute__((always_inline)) {
                const uint8_t t = texels[start + proved_offsets[k]];
                put<Transparent>(proved + k, t, px);
            },
            [&](uint32_t m) __attribute__((always_inline)) { px.step_by(m); });
    for (int32_t i = inside; i < n; i++) {
        const uint8_t t = texels[tx.clamp(start + offsets[i])];
        put<Transparent>(dst + i, t, px);
        px.step();
    }
}

// The loops' entry points: take pixels_left (and leave it at 0) and the
// texture and steps from the span state, and choose the unchecked walk
// when the span is proved inside the texture. A pixel kind with a lookup
// draws nothing without one.
template <class Pixel>
inline bool has_lookup(const Pixel& px) {
    if constexpr (requires { px.table; })
        return px.table != nullptr;
    else
        return true;
}

template <bool Transparent, bool StepFirst, class Pixel>
[[gnu::always_inline]] inline void wrap_loop(uint8_t* dst, uint32_t offset, uint16_t u_frac, uint16_t v_frac,
                                             Pixel px) {
    const int32_t n = qz_span.pixels_left;
    qz_span.pixels_left = 0;
    const QzSpanTexture tx = qz_span_texture();
    if (n < 1 || !dst || !tx.usable() || !has_lookup(px)) return;
    wrap_span<Transparent, StepFirst>(tx, qz_span_steps(), wrap_plan(tx), dst, n, offset, u_frac, v_frac, px);
}

template <bool Transparent, class Pixel>
[[gnu::always_inline]] inline void stepped_loop(uint8_t* dst, int64_t offset, uint16_t u_frac, uint16_t v_frac,
                                                Pixel px) {
    const int32_t n = qz_span.pixels_left;
    qz_span.pixels_left = 0;
    const QzSpanTexture tx = qz_span_texture();
    if (n < 1 || !dst || !tx.usable() || !has_lookup(px)) return;
    const QzSpanSteps st = qz_span_steps();
    stepped_span<Transparent>(tx, st, stepped_plan(tx, st), dst, n, offset, u_frac, v_frac, px);
}

// n pixels from any offset table (one the current triangle's entries do
// not hold is read through by the guard).
template <bool Transparent, class Pixel>
inline void offsets_run(const QzSpanTexture& tx, uint8_t* dst, int32_t n, int64_t start, const int32_t* table,
                        Pixel px) {
    if (n < 1 || !table || !tx.usable() || !has_lookup(px)) return;
    offsets_walk<Transparent>(tx, dst, n, qz_texel_offsets_inside(start, table, n, tx.texel_count) ? n : 0, start,
                              table, px);
}

template <bool Transparent, class Pixel>
inline void offsets_loop(uint8_t* dst, int64_t start, const int32_t* table, Pixel px) {
    const int32_t n = qz_span.pixels_left;
    qz_span.pixels_left = 0;
    offsets_run<Transparent>(qz_span_texture(), dst, n, start, table, px);
}

// ---------------------------------------------------------------------------
// Span set-up of every affine and offset-table span: the columns, the
// left-clip advance of u, v and the shade, and the texturing, held in
// locals; a triangle walk takes them once for the triangle, counts its
// spans in locals and writes the span state's fields once at the end, with
// the values its last span would have left there.
// ---------------------------------------------------------------------------
struct SpanValues {
    int32_t u, v, s;
};

// Moves the values past the whole pixels a left end skipped.
inline void skip_values(SpanValues* at, int32_t skipped, int32_t dudx, int32_t dvdx, int32_t dsdx) {
    if (__builtin_expect(skipped != 0, 0)) {
        at->u = add32(at->u, mul32(dudx, skipped));
        at->v = add32(at->v, mul32(dvdx, skipped));
        at->s = add32(at->s, mul32(dsdx, skipped));
    }
}

// The texture, steps and walk choice of an affine triangle (or span) in a
// wrapping mode or not: only the plan of the walk that mode takes.
struct AffineTexturing {
    QzSpanTexture tx;
    QzSpanSteps st;
    WrapPlan wrap;        // wrapping modes
    SteppedPlan stepped;  // the others

    // From steps qz_span_steps_of made for the texture's stride.
    template <bool Wrap>
    static AffineTexturing of(const QzSpanTexture& tx, const QzSpanSteps& st) {
        if (Wrap) return {tx, st, wrap_plan(tx), SteppedPlan{}};
        return {tx, st, WrapPlan{}, stepped_plan(tx, st, qz_made_steps_accumulate(st, tx.stride))};
    }
    // Of these gradients over the current texture.
    template <bool Wrap>
    static AffineTexturing of(int32_t dudx, int32_t dvdx) {
        const QzSpanTexture tx = qz_span_texture();
        return of<Wrap>(tx, qz_span_steps_of(dudx, dvdx, tx.stride));
    }

    // One span of n pixels at dst from u and v.
    template <bool Wrap, bool Transparent, bool StepFirst, class Pixel>
    [[gnu::always_inline]] void draw(uint8_t* dst, int32_t n, int32_t u, int32_t v, Pixel px) const {
        const uint16_t uf = (uint16_t)u, vf = (uint16_t)v;
        if (Wrap)
            wrap_span<Transparent, StepFirst>(tx, st, wrap, dst, n, qz_wrap_offset(u, v), uf, vf, px);
        else
            stepped_span<Transparent>(tx, st, stepped, dst, n, qz_stepped_offset(u, v, tx.stride), uf, vf, px);
    }

    // One span alone (the public spans): by the packed walk where that
    // reaches its n pixels (a stepped one on a texture of 256-texel rows
    // staying on one row's columns), four a turn where a pixel drawn twice
    // shows what it showed once. (The triangles' spans, of every length,
    // measured faster in pairs.)
    template <bool Wrap, bool Transparent, bool StepFirst, class Pixel>
    [[gnu::always_inline]] void draw_one(uint8_t* dst, int32_t n, int32_t u, int32_t v, Pixel px) const {
        constexpr bool pairs = !redraws_alike<Pixel>;
        if constexpr (Wrap) {
            if (wrap.fast()) {
                const PackedWrap pw = PackedWrap::of(tx, st, n);
                if (pw.fits) return packed_wrap_walk<Transparent, StepFirst, Pixel, pairs>(pw, dst, n, u, v, px);
            }
        } else {
            if (stepped.provable && stepped_packed<Transparent, pairs>(tx, stepped.du, stepped.dv, dst, n, u, v, px))
                return;
        }
        draw<Wrap, Transparent, StepFirst>(dst, n, u, v, px);
    }
};

// Walks an affine triangle's rows with the column rule and the counting
// held in locals: span(dst, n, values) for every row that draws, with the
// values moved past a left-end cut, every right end moved left by
// RightCut. Adds the counts; true when at least one span was counted.
// An unclipped triangle whose spans the rule holds takes it without its
// cuts.
template <int32_t RightCut, bool Clipped, int N, class Span>
[[gnu::always_inline]] inline bool affine_rows(const QzTriangleSetup* setup, Span&& span) {
    const int32_t dudx = setup->gradient[0], dvdx = setup->gradient[1], dsdx = N > 2 ? setup->gradient[2] : 0;
    const QzColumnRule rule = QzColumnRule::current();
    QzSpanTally tally;
    auto row = [&](uint8_t* line, int32_t, int32_t xl, int32_t xr, const int32_t* values)
                   __attribute__((always_inline)) {
        const QzSpanColumns c = rule.of<Clipped>(xl, sub32(xr, RightCut), QZ_SPAN_BIAS);
        if (c.count < 1) return;
        SpanValues at{values[0], values[1], N > 2 ? values[2] : 0};
        skip_values(&at, c.skipped, dudx, dvdx, dsdx);
        tally.add(c.count);
        span(line + c.first, c.count, at);
    };
    if constexpr (Clipped) {
        qzwalk::walk_triangle_clipped<N>(setup, row);
    } else {
        if (rule.holds_spans(*setup)) {
            auto inside = [&](uint8_t* line, int32_t, int32_t xl, int32_t xr, const int32_t* values)
                              __attribute__((always_inline)) {
                const QzSpanColumns c = QzColumnRule::uncut(xl, sub32(xr, RightCut), QZ_SPAN_BIAS);
                if (c.count < 1) return;
                tally.add(c.count);
                span(line + c.first, c.count, SpanValues{values[0], values[1], N > 2 ? values[2] : 0});
            };
            qzwalk::walk_triangle<N>(setup, inside);
        } else {
            qzwalk::walk_triangle<N>(setup, row);
        }
    }
    return tally.commit();
}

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

// The Gouraud-shaded levels: 8.8 from a 16.16 shade (affine), 8.16 as the
// offset-table loops step it.
inline uint16_t level88_of(int32_t s) { return (uint16_t)((uint32_t)(s >> 8) & 0xFFFFu); }
inline Level816Pixel level816_of(const uint8_t* table, uint8_t start_level, uint16_t fraction, uint8_t int_step,
                                 uint16_t step) {
    return Level816Pixel{table, (((uint32_t)start_level << 16) | fraction) << 8,
                         (((uint32_t)int_step << 16) | step) << 8};
}

// One affine span with its loop inline (the public spans): counted, the
// step fields and pixels_left left as its loop leaves them; pixel_of(values)
// gives its pixel kind (asked once the span is counted, so that it may
// leave its own fields in the span state too).
template <bool Wrap, bool Transparent, bool StepFirst, bool Clipped, class PixelOf>
[[gnu::always_inline]] inline void affine_span_with(uint8_t* row, int32_t xl, int32_t xr, SpanValues at,
                                                    int32_t dudx, int32_t dvdx, int32_t dsdx, PixelOf&& pixel_of) {
    const QzSpanColumns c = QzColumnRule::current().of<Clipped>(xl, xr, QZ_SPAN_BIAS);
    if (c.count < 1 || !row) return;
    skip_values(&at, c.skipped, dudx, dvdx, dsdx);
    qz_count_span(c.count);
    const QzSpanTexture tx = qz_span_texture();
    const QzSpanSteps st = qz_span_steps_of(dudx, dvdx, tx.stride);
    qz_span_store_steps(st);
    qz_span.pixels_left = 0;
    const auto px = pixel_of(at);
    if (!tx.usable() || !has_lookup(px)) return;
    AffineTexturing::of<Wrap>(tx, st).template draw_one<Wrap, Transparent, StepFirst>(row + c.first, c.count, at.u,
                                                                                     at.v, px);
}

// The same with the pixel kind Make gives.
template <bool Wrap, bool Transparent, bool Clipped, class Make>
inline void affine_span_of(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx, int32_t dvdx) {
    affine_span_with<Wrap, Transparent, true, Clipped>(row, xl, xr, SpanValues{u, v, 0}, dudx, dvdx, 0,
                                                       [](const SpanValues&) { return Make{}(); });
}

// An affine triangle's rows drawn by the packed wrap walk where it reaches,
// else by the texturing's own walk; pixel_of(values) gives each span's
// pixel kind (asked also for a span that cannot draw). True when a span
// was counted.
template <int32_t RightCut, bool Wrap, bool Transparent, bool StepFirst, bool Clipped, int N, class PixelOf>
[[gnu::always_inline]] inline bool affine_triangle(const QzTriangleSetup* setup, const AffineTexturing& a,
                                                   bool draws, PixelOf&& pixel_of) {
    const PackedWrap pw = PackedWrap::of(a.tx, a.st, QzColumnRule::current().width);
    if (Wrap && draws && a.wrap.fast() && pw.fits)
        return affine_rows<RightCut, Clipped, N>(setup, [&](uint8_t* dst, int32_t n, const SpanValues& at) __attribute__((always_inline)) {
            packed_wrap_walk<Transparent, StepFirst>(pw, dst, n, at.u, at.v, pixel_of(at));
        });
    return affine_rows<RightCut, Clipped, N>(setup, [&](uint8_t* dst, int32_t n, const SpanValues& at) __attribute__((always_inline)) {
        const auto px = pixel_of(at);
        if (draws) a.draw<Wrap, Transparent, StepFirst>(dst, n, at.u, at.v, px);
    });
}

// An affine triangle of one mode and clip form in one piece: every right
// end moved left by RightCut, the spans drawn with the pixel kind Make
// gives, everything the spans share held for the whole triangle.
template <class Make, int32_t RightCut, bool Wrap, bool Transparent, bool Clipped>
void affine_walk(const QzTriangleSetup* setup) {
    const AffineTexturing a = AffineTexturing::of<Wrap>(setup->gradient[0], setup->gradient[1]);
    const auto px = Make{}();
    const bool draws = a.tx.usable() && has_lookup(px);
    const auto same = [&](const SpanValues&) __attribute__((always_inline)) { return px; };
    if (affine_triangle<RightCut, Wrap, Transparent, true, Clipped, 2>(setup, a, draws, same)) {
        qz_span_store_steps(a.st);
        qz_span.pixels_left = 0;
    }
}

// ---------------------------------------------------------------------------
// The affine triangle of the flat-shaded and translucent families: lookup
// first, then the texture, then the walk over u and v with the mode's span
// (or the covered span in front-to-back mode). right_cut is taken off every
// right end handed to a span.
// ---------------------------------------------------------------------------
using CoveredSpanProc = void (*)(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx,
                                 int32_t dvdx, int32_t y);

// A textured triangle's start: for a polygon and a texture, the walk's
// set-up over `values` values (u, v and the shade where it is carried),
// then the texture made the spans' own. False when nothing is drawn.
inline bool textured_setup(const QzPolygon* polygon, const KbxBlock* texture, int32_t values,
                           QzTriangleSetup* setup) {
    if (!polygon || !texture) return false;
    QzWalkVertex v[3];
    qz_walk_vertices(polygon, v);
    if (!qz_setup_triangle(v, values, setup)) return false;
    qz_span_set_texture(texture);
    return true;
}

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
// Offset-table members. A span's entries are the current triangle's, so
// the table's running extremes bound them (qz_texel_offsets_inside).
// ---------------------------------------------------------------------------

// An offset-table span's first pixel, first table entry and pixel count
// (n < 1: nothing is drawn).
struct OffsetSpan {
    uint8_t* dst;
    int32_t entry, n;
};

// Columns from (xl + bias) >> 16; the unclipped span goes on from entry
// `skipped` past a cut at the target's left edge (u and v advanced instead
// where the table cannot hold the row from there) and moves s past the
// cut, the clipped one advances u, v and s and restarts at entry 0; the
// count is held to the entries the table can give.
template <bool Clipped>
[[gnu::always_inline]] inline OffsetSpan offsets_columns(const QzColumnRule& rule, uint8_t* row, int32_t xl,
                                                         int32_t xr, int32_t bias, SpanValues* values,
                                                         int32_t dudx, int32_t dvdx, int32_t dsdx) {
    const QzSpanColumns c = rule.of<Clipped>(xl, xr, bias);
    if (c.count < 1 || !row) return {nullptr, 0, 0};
    int32_t entry = 0;
    if (Clipped) {
        skip_values(values, c.skipped, dudx, dvdx, dsdx);
    } else {
        entry = qz_texel_offsets_resume(c.skipped, c.count, &values->u, &values->v);
        values->s = add32(values->s, mul32(dsdx, c.skipped));
    }
    const int32_t ready = qz_texel_offsets_ready(entry + c.count);
    const int32_t n = ready - entry < c.count ? ready - entry : c.count;
    if (n < 1) return {nullptr, 0, 0};
    return {row + c.first, entry, n};
}

// The pixels of an offset-table span whose entries the table holds: the
// longest prefix inside the texture unchecked.
template <bool Transparent, class Pixel>
[[gnu::always_inline]] inline void offsets_draw(const QzSpanTexture& tx, const OffsetSpan& o, int64_t start,
                                                Pixel px) {
    const int32_t inside = inside_prefix(
        o.n, [&](int32_t m) { return qz_texel_offsets_entries_inside(start, o.entry, m, tx.texel_count); });
    offsets_walk<Transparent>(tx, o.dst, o.n, inside, start, qz_texel_offsets + o.entry, px);
}

// Walks an offset-table triangle's rows: span(span, values) for every row
// that draws, every right end moved left by RightCut. Adds the counts; true
// when at least one span was counted.
template <int32_t RightCut, bool Clipped, int N, class Span>
[[gnu::always_inline]] inline bool offsets_rows(const QzTriangleSetup* setup, int32_t bias, Span&& span) {
    const int32_t dudx = setup->gradient[0], dvdx = setup->gradient[1], dsdx = N > 2 ? setup->gradient[2] : 0;
    const QzColumnRule rule = QzColumnRule::current();
    QzSpanTally tally;
    auto row = [&](uint8_t* line, int32_t, int32_t xl, int32_t xr, const int32_t* values)
                   __attribute__((always_inline)) {
        SpanValues at{values[0], values[1], N > 2 ? values[2] : 0};
        const OffsetSpan o =
            offsets_columns<Clipped>(rule, line, xl, sub32(xr, RightCut), bias, &at, dudx, dvdx, dsdx);
        if (o.n < 1) return;
        tally.add(o.n);
        span(o, at);
    };
    if (Clipped)
        qzwalk::walk_triangle_clipped<N>(setup, row);
    else
        qzwalk::walk_triangle<N>(setup, row);
    return tally.commit();
}

// One offset-table span of the flat-shaded and translucent families (the
// public spans): the mode's transparency, pixels_left left at 0.
template <bool Clipped, class Make>
inline void offsets_span(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx, int32_t dvdx) {
    SpanValues at{u, v, 0};
    const OffsetSpan o =
        offsets_columns<Clipped>(QzColumnRule::current(), row, xl, xr, QZ_SPAN_BIAS, &at, dudx, dvdx, 0);
    if (o.n < 1) return;
    qz_count_span(o.n);
    qz_span.pixels_left = 0;
    const QzSpanTexture tx = qz_span_texture();
    const auto px = Make{}();
    if (!tx.usable() || !has_lookup(px)) return;
    const int64_t start = qz_stepped_offset(at.u, at.v, tx.stride);
    if (qz_span.mode & QZ_RASTER_TRANSPARENT)
        offsets_draw<true>(tx, o, start, px);
    else
        offsets_draw<false>(tx, o, start, px);
}

// The offset-table triangle of the flat-shaded and translucent families:
// lookup, texture, the table for the triangle's gradients, then the walk.
using OffsetPlainSpanProc = void (*)(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v);

// An offset-table triangle of one transparency and clip form in one piece:
// every right end moved left by RightCut, the loop's pixel kind from Make.
template <class Make, int32_t RightCut, bool Transparent, bool Clipped>
void offsets_walk_of(const QzTriangleSetup* setup) {
    const QzSpanTexture tx = qz_span_texture();
    const auto px = Make{}();
    const bool draws = tx.usable() && has_lookup(px);
    const bool drew = offsets_rows<RightCut, Clipped, 2>(setup, QZ_SPAN_BIAS, [&](const OffsetSpan& o, const SpanValues& at) __attribute__((always_inline)) {
        if (draws) offsets_draw<Transparent>(tx, o, qz_stepped_offset(at.u, at.v, tx.stride), px);
    });
    if (drew) qz_span.pixels_left = 0;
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

// Fills the table for a set-up triangle: its widest row + 2 entries,
// within the table.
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

}  // namespace qzlit

// An affine textured span of one mode and clip form: the walks of this
// header with the pixel kind `make` gives.
#define QZ_LIT_AFFINE_SPAN(name, clipped, wrap, transparent, make)                                              \
    void name(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t dudx, int32_t dvdx) {         \
        qzlit::affine_span_of<wrap, transparent, clipped, make>(row, xl, xr, u, v, dudx, dvdx);                   \
    }

// A perspective textured span of one mode and clip form: the mode's
// wrapping or stepped runs, the pixel kind `make` gives (qzperspwalk.h's
// span, so only sources that include it expand this).
#define QZ_LIT_PERSPECTIVE_SPAN(name, clipped, wrap, transparent, make)                                          \
    void name(uint8_t* row, int32_t xl, int32_t xr, float l_ooz, float l_uoz, float l_voz, float r_ooz,         \
              float r_uoz, float r_voz) {                                                                        \
        qzpersp::span<clipped, false, qzpersp::Runs<wrap, transparent, true, false, make>>(                       \
            row, xl, xr, {l_ooz, l_uoz, l_voz}, {r_ooz, r_uoz, r_voz}, 0, 0);                                     \
    }

// A family's eight public spans, one per mode and clip form, named from its
// stem: stem, stem_clipped, stem_wrap, stem_wrap_clipped, stem_transparent,
// stem_transparent_clipped, stem_wrap_transparent and
// stem_wrap_transparent_clipped. `span` is QZ_LIT_AFFINE_SPAN or
// QZ_LIT_PERSPECTIVE_SPAN.
#define QZ_LIT_SPAN_FORMS(span, stem, make)                                 \
    span(stem, false, false, false, make)                                   \
    span(stem##_clipped, true, false, false, make)                          \
    span(stem##_wrap, false, true, false, make)                             \
    span(stem##_wrap_clipped, true, true, false, make)                      \
    span(stem##_transparent, false, false, true, make)                      \
    span(stem##_transparent_clipped, true, false, true, make)               \
    span(stem##_wrap_transparent, false, true, true, make)                  \
    span(stem##_wrap_transparent_clipped, true, true, true, make)
