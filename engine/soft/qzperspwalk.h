// The perspective walk and the perspective span as templates over their
// row body and run drawing, so that a perspective triangle of one mode
// walks, cuts its rows into runs and draws them in one piece, with what
// stays fixed for the triangle (clip edges, target width, texture, lookup,
// run length) held in locals: the pixel stores may alias any global, so a
// value read from the span state inside the row loop is read again after
// every store. The procedure-pointer forms of qzpersp.h and qzlitloop.h
// are these. Only the software rasterizers' own sources include this
// header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/soft/qzlitloop.h"
#include "engine/soft/qzpersp.h"
#include "engine/soft/qzwalk.h"

namespace qzpersp {

using namespace qzwrap;

// 1/z, u/z and v/z in the first three lanes of a vector (the fourth is
// unused). Each lane takes the IEEE single operation the scalar form
// takes, so the values are bit for bit those of three separate floats.
typedef float V4 __attribute__((vector_size(16)));
inline V4 v4_of(const QzPerspective& p) { return V4{p.ooz, p.uoz, p.voz, 0.0f}; }
inline QzPerspective perspective_of(V4 v) { return {v[0], v[1], v[2]}; }
inline V4 splat(float k) { return V4{k, k, k, k}; }
typedef int32_t I4 __attribute__((vector_size(16)));
// Each lane to the nearest integer by the current rounding mode, as
// qz_round_i32 (0x80000000 for NaN and out of range).
inline I4 round4(V4 x) {
#if defined(__SSE2__)
    return (I4)_mm_cvtps_epi32((__m128)x);
#else
    return I4{qz_round_i32(x[0]), qz_round_i32(x[1]), qz_round_i32(x[2]), qz_round_i32(x[3])};
#endif
}
// v moved on by k steps in one multiplication (unmoved for k <= 0).
inline V4 advanced(V4 v, V4 step, int64_t k) { return k > 0 ? v + step * splat((float)k) : v; }

// Per-row step of an edge: its change times one reciprocal of its rows.
inline V4 edge_step(V4 from, V4 to, int64_t rows) {
    if (rows <= 0) return V4{0.0f, 0.0f, 0.0f, 0.0f};
    return (to - from) * splat(qz_reciprocal(rows));
}

// 1/z, u/z and v/z on both edges of a triangle for the rows the shared walk
// hands out: per-row steps from one reciprocal per edge, the lower short
// edge carrying on from the upper one, the first row reached by one
// multiplication per edge (past rows above the target or the clip window).
struct EdgeTracker {
    V4 pt, pm, step_long, step_upper, step_lower;
    int64_t yt, ym;
    int32_t t_x, m_x, slope_long, slope_lower;
    int32_t shade_gradient;  // ds/dx of the triangle (0 when not carried)
    bool clipped;
    bool inside;  // unclipped, and the column rule holds every span
    // Whether the short edge is the left one in the upper and the lower
    // half (both the first row's in the clipped walk).
    bool upper_short_left, lower_short_left;
    // The two edges at row `at`.
    V4 on_long, on_short;
    int64_t at;
    bool started;

    // The edges at the first row handed out: the long edge and the upper
    // short edge from T, or the lower short edge from M, advanced in one
    // multiplication each.
    void start(int64_t y) {
        on_long = advanced(pt, step_long, y - yt);
        if (ym > yt && y <= ym)
            on_short = advanced(pt, step_upper, y - yt);
        else
            on_short = advanced(pm, step_lower, y - ym);
        if (clipped) {
            bool short_left = upper_short_left;
            if (ym <= yt) {
                const int32_t long_x = add32(shl16(t_x), mul32(slope_long, y - yt));
                const int32_t short_x = add32(shl16(m_x), mul32(slope_lower, y - ym));
                short_left = short_x <= long_x;
            }
            upper_short_left = lower_short_left = short_left;
        }
        at = y;
        started = true;
    }

    // Moves on to row y (at or after the current one) and gives its ends.
    [[gnu::always_inline]] void row(int64_t y, V4* left, V4* right) {
        if (__builtin_expect(y == at + 1, 1)) {
            // One step per row, the short edge's by the half the row was
            // in (the first lower row still takes the upper step).
            on_long += step_long;
            on_short += y <= ym ? step_upper : step_lower;
        } else {
            for (int64_t p = at; p < y; p++) {
                on_long += step_long;
                on_short += p < ym ? step_upper : step_lower;
            }
        }
        at = y;
        const bool short_left = y < ym ? upper_short_left : lower_short_left;
        *left = short_left ? on_short : on_long;
        *right = short_left ? on_long : on_short;
    }
};

// A stretch of rows the shared walk handed out, stepping alike: its first
// target row, y, 16.16 ends and (shaded walk) left shade, each row's steps
// of them (y steps by 1) and its row count.
struct WalkBlock {
    uint8_t* line;
    ptrdiff_t pitch;
    int32_t y, xl, xl_step, xr, xr_step, shade, shade_step, count;
};
constexpr int WALK_BLOCKS = 4;

// Calls row(line, y, xl, xr, shade, left, right) for every row of the n
// stretches (each of at least one row), in order, with both ends'
// perspective values from *edges (the stepping in locals: row's stores may
// alias the stretches). Past its first row, a stretch within one half of
// the triangle (every stretch the walk hands out) steps its ends by that
// half's fixed steps: the additions edges->row makes.
template <class Row>
[[gnu::always_inline]] inline void each_row(const WalkBlock* blocks, int n, EdgeTracker* edges, Row&& row) {
    for (int b = 0; b < n; b++) {
        const WalkBlock k = blocks[b];
        uint8_t* line = k.line;
        int32_t y = k.y, xl = k.xl, xr = k.xr, shade = k.shade;
        V4 l, r;
        edges->row(y, &l, &r);
        row(line, y, xl, xr, shade, l, r);
        const int64_t last = (int64_t)k.y + k.count - 1;
        const bool upper = last < edges->ym, lower = k.y >= edges->ym;
        auto next = [&]() __attribute__((always_inline)) {
            line += k.pitch;
            y++;
            xl = add32(xl, k.xl_step);
            xr = add32(xr, k.xr_step);
            shade = add32(shade, k.shade_step);
        };
        if (upper || lower) {
            const bool short_left = upper ? edges->upper_short_left : edges->lower_short_left;
            const V4 step_short = upper ? edges->step_upper : edges->step_lower;
            const V4 left_step = short_left ? step_short : edges->step_long;
            const V4 right_step = short_left ? edges->step_long : step_short;
            for (int32_t j = 1; j < k.count; j++) {
                next();
                l += left_step;
                r += right_step;
                row(line, y, xl, xr, shade, l, r);
            }
            edges->on_long = short_left ? r : l;
            edges->on_short = short_left ? l : r;
            edges->at = last;
        } else {
            for (int32_t j = 1; j < k.count; j++) {
                next();
                edges->row(y, &l, &r);
                row(line, y, xl, xr, shade, l, r);
            }
        }
    }
}

// Walks the polygon's triangle (clipped to the clip window's rows or not)
// with the vertices' perspective values from of(vertex); with Shaded the
// vertices' shade is the walk's one 16.16 value. The rows go in order, in
// stretches, to rows(const WalkBlock* blocks, int n, EdgeTracker* edges),
// which draws them (each_row gives each row and its ends). Gathering
// them first keeps the drawing out of the shared walk's loop, so that the
// drawing's state can live in its own locals. False when the triangle has
// no height.
template <bool Shaded, class Of, class RowsProc>
[[gnu::always_inline]] inline bool walk(const QzPolygon* polygon, bool clipped, Of&& of, RowsProc&& rows) {
    using Rows = std::remove_reference_t<RowsProc>;
    constexpr int N = Shaded ? 1 : 0;
    // The walk's one value is the shade (no value unshaded).
    QzWalkVertex v[3];
    for (int i = 0; i < 3; i++) v[i] = {polygon->v[i].x, polygon->v[i].y, {Shaded ? polygon->v[i].shade : 0, 0, 0}};
    QzTriangleSetup s;
    const QzWalkVertex* order[3];
    if (!qzwalk::setup_triangle<N>(v, &s, order)) return false;
    const QzWalkVertex *t = order[0], *m = order[1], *l = order[2];
    EdgeTracker e{};
    e.pt = v4_of(of(&polygon->v[t - v]));
    e.pm = v4_of(of(&polygon->v[m - v]));
    const V4 pl = v4_of(of(&polygon->v[l - v]));
    e.step_long = edge_step(e.pt, pl, (int64_t)s.l.y - s.t.y);
    e.step_upper = edge_step(e.pt, e.pm, (int64_t)s.m.y - s.t.y);
    e.step_lower = edge_step(e.pm, pl, (int64_t)s.l.y - s.m.y);
    e.yt = s.t.y;
    e.ym = s.m.y;
    e.t_x = s.t.x;
    e.m_x = s.m.x;
    e.slope_long = s.slope_long;
    e.slope_lower = s.slope_lower;
    e.shade_gradient = Shaded ? s.gradient[0] : 0;
    e.clipped = clipped;
    e.inside = !clipped && QzColumnRule::current().holds_spans(s);
    e.upper_short_left = s.slope_upper < s.slope_long;
    e.lower_short_left = s.slope_lower > s.slope_long;
    // A walk hands out at most two stretches (the halves); more would be
    // drawn as they fill the gathering.
    struct Gather {
        WalkBlock* at;
        WalkBlock* batch;
        EdgeTracker* edges;
        Rows* rows;
        void flush() {
            if (!edges->started) edges->start(batch[0].y);
            (*rows)(static_cast<const WalkBlock*>(batch), (int)(at - batch), edges);
            at = batch;
        }
        [[gnu::always_inline]] void block(const qzwalk::BlockRows<N>& b, int count) {
            if (count < 1) return;
            *at++ = WalkBlock{b.line,  b.pitch, b.y, b.xl, b.xl_step, b.xr, b.xr_step, Shaded ? b.values[0] : 0,
                              Shaded ? b.value_steps[0] : 0, count};
            if (at == batch + WALK_BLOCKS) flush();
        }
    };
    WalkBlock batch[WALK_BLOCKS];
    Gather gather{batch, batch, &e, &rows};
    if (clipped)
        qzwalk::walk_triangle_clipped<N>(&s, gather);
    else
        qzwalk::walk_triangle<N>(&s, gather);
    if (gather.at != batch) gather.flush();
    return true;
}

// ---------------------------------------------------------------------------
// Runs. A run drawer is called as draw(dst, n, u, v, du, dv, shade_start,
// shade_step): n pixels from the run's exact 16.16 start, its per-pixel
// steps and (Gouraud-shaded) its 8.8 shade level and step.
// ---------------------------------------------------------------------------

// The run loops as the span state drives them: the affine walks of
// qzlitloop.h with the pixel kind made from the span state (the
// Gouraud-shaded level starts anew at every run).
template <bool Wrap, bool Transparent, bool StepFirst, class MakePixel>
struct RunLoop {
    MakePixel make;
    [[gnu::always_inline]] void operator()(uint8_t* dst, int32_t u, int32_t v) const {
        const uint16_t uf = (uint16_t)u, vf = (uint16_t)v;
        if (Wrap)
            qzlit::wrap_loop<Transparent, StepFirst>(dst, qz_wrap_offset(u, v), uf, vf, make());
        else
            qzlit::stepped_loop<Transparent>(dst, qz_stepped_offset(u, v), uf, vf, make());
    }
};

// One run through the span state: its fields loaded as a run loads them,
// then the state's loop (out of line: it serves the textures and steps the
// inline forms below do not take).
template <bool Wrap, bool Transparent, bool StepFirst, bool Gouraud, class Make>
[[gnu::noinline]] void run_through_state(uint8_t* dst, int32_t n, int32_t u, int32_t v, int32_t du, int32_t dv,
                                         uint16_t shade_start, uint16_t shade_step) {
    qz_span.pixels_left = n;
    qz_span_load_steps(du, dv);
    if (Gouraud) {
        qz_span.shade_step = shade_step;
        qz_span.shade_start = shade_start;
    }
    RunLoop<Wrap, Transparent, StepFirst, Make>{}(dst, u, v);
}

// The pixel kind of a Make of qzlitloop.h from values instead of the span
// state.
template <class Make>
inline auto pixel_of(const uint8_t* lookup, uint16_t shade_start, uint16_t shade_step) {
    if constexpr (std::is_same_v<Make, qzlit::MakeLevel88>)
        return qzlit::Level88Pixel(lookup, shade_start, shade_step);
    else if constexpr (std::is_same_v<Make, qzlit::MakeRow>)
        return qzlit::RowPixel{lookup};
    else if constexpr (std::is_same_v<Make, qzlit::MakeBlend>)
        return qzlit::BlendPixel{lookup};
    else
        return qzlit::CopyPixel{};
}

// How a stepped run of n pixels from texel offset `offset` (steps du, dv as
// qz_span_load_steps loads them; a texture of positive count and stride)
// may be walked: 0 when the 32-bit step pair is not the exact one (the span
// state's loop then walks it), 1 when it is but the run leaves the texture
// (accumulated, each fetch clamped), 2 when the run stays inside
// (qz_stepped_bounds_inside: unchecked).
inline int stepped_run_fit(const QzSpanTexture& tx, int64_t offset, uint16_t u_frac, uint16_t v_frac, int32_t n,
                           int32_t du, int32_t dv) {
    if (!qz_made_steps_accumulate(qz_span_steps_of(du, dv, tx.stride), tx.stride)) return 0;
    return qz_stepped_bounds_inside(tx, du, dv, offset, u_frac, v_frac, n) ? 2 : 1;
}

using qzlit::PackedPair;
typedef uint32_t U4 __attribute__((vector_size(16)));
// The packed walk's accumulator and step (packed_wrap_walk, PackedWrap) of
// two runs from their 16.16 starts {u, v, u', v'} and steps {du, dv, du',
// dv'}: each run's {accumulator, step}, made in the vector the runs are
// set up in (the drawing then starts from them without taking the runs
// apart in integer registers).
inline void packed_pair(I4 at, I4 steps, PackedPair* first, PackedPair* second) {
    // Accumulator: (v << 8) + the u carries' byte (u & 0xFF000000) low,
    // (u << 8) | 0x80 high; step: v's step sign-extended below u's.
    const U4 a = (U4)at, swapped = (U4)__builtin_shuffle(at, I4{1, 0, 3, 2});
    const U4 r = (swapped << 8) + (a & U4{0xFF000000u, 0, 0xFF000000u, 0}) + U4{0, 0x80u, 0, 0x80u};
    const U4 t = (U4)__builtin_shuffle(steps, I4{1, 0, 3, 2}) << 8;
    const U4 sign = (U4)__builtin_shuffle((I4)t >> 31, I4{0, 0, 2, 2}) & U4{0, ~0u, 0, ~0u};
    const U4 step = t + sign;
    *first = (PackedPair)__builtin_shuffle(r, step, U4{0, 1, 4, 5});
    *second = (PackedPair)__builtin_shuffle(r, step, U4{2, 3, 6, 7});
}

// Bounds on exact run starts and ends (Runs::inside_bounds), lanes u, v,
// u, v.
struct InsideBounds {
    V4 start_lo, start_hi, end_lo, end_hi;
    // Whether every lane of each lies within its bounds (never for NaN).
    [[gnu::always_inline]] static bool all(I4 ok) {
#if defined(__SSE2__)
        return _mm_movemask_ps((__m128)ok) == 15;
#else
        return (ok[0] & ok[1] & ok[2] & ok[3]) != 0;
#endif
    }
    // A run's start in lanes 0 and 1 and its end in 2 and 3.
    [[gnu::always_inline]] bool run(V4 w) const {
        const V4 lo = __builtin_shuffle(start_lo, end_lo, I4{0, 1, 6, 7});
        const V4 hi = __builtin_shuffle(start_hi, end_hi, I4{0, 1, 6, 7});
        return all((w >= lo) & (w <= hi));
    }
    // Starts alone, and ends alone (an end within its bounds is within a
    // start's).
    [[gnu::always_inline]] bool starts(V4 w) const { return all((w >= start_lo) & (w <= start_hi)); }
    [[gnu::always_inline]] bool ends(V4 w) const { return all((w >= end_lo) & (w <= end_hi)); }
};

// The runs of one triangle (or span) of a mode and pixel kind, the texture
// and lookup held. The common cases run inline: a wrapping run on a
// texture of a power-of-two height that holds every wrapped row (the
// two-accumulator walk), a stepped run proved inside the texture (by its
// set-up's bounds or here: the packed walk on 256-texel rows kept to one
// row's columns, else the accumulated walk); every other run goes through
// the span state. Plain:
// known to draw inline (and, wrapping, on at most 256 rows with runs the
// packed walk always reaches), so that a triangle's runs skip those checks.
template <bool Wrap, bool Transparent, bool StepFirst, bool Gouraud, class Make, bool Plain = false>
struct Runs {
    const uint8_t* texels;
    const uint8_t* lookup;
    uint32_t mask;
    int64_t stride, texel_count;
    bool inline_runs;

    static constexpr bool STEPPED = !Wrap;

    static Runs current() {
        const QzSpanState& st = qz_span;
        Runs r{st.texels, st.lookup, st.wrap_mask, st.stride, st.texel_count, false};
        const bool draws = r.texels && r.texel_count > 0 && qzlit::has_lookup(pixel_of<Make>(r.lookup, 0, 0));
        if (Wrap)
            r.inline_runs = draws && qzlit::qz_wrap_rows_power_of_two(r.mask) && r.texel_count > (int64_t)r.mask;
        else
            r.inline_runs = draws && r.stride > 0;
        return r;
    }
    // A plain wrapping drawer's texture has no rows past 256 and its runs
    // (of at most `run` pixels) are short enough for the packed walk
    // whatever their steps.
    bool plain(int32_t run) const { return inline_runs && (!Wrap || ((mask & 0xFFFF0000u) == 0 && run < 128)); }
    Runs<Wrap, Transparent, StepFirst, Gouraud, Make, true> as_plain() const {
        return {texels, lookup, mask, stride, texel_count, inline_runs};
    }
    // The bounds a stepped run's exact 16.16 start and end (lanes u, v,
    // u, v) keep within for every pixel of it to stay on columns 0 to 255
    // of rows below both the texture's last and 256, where it takes the
    // packed walk unchecked; empty (lo above hi) where no run may. A
    // run's pixels lie between its rounded start and where its steps take
    // it, which is within the run's length plus 4 (in 1/65536) of its end:
    // the rounding of its start and change, the change's float error and
    // the floor of a whole run's shifted step, whatever the rounding mode.
    // So the start needs only to round inside, the end to keep the run's
    // length plus 5 away.
    void inside_bounds(int32_t run, InsideBounds* b) const {
        const int64_t rows = std::min<int64_t>(texel_count >> 8, 256);
        if (Wrap || !inline_runs || stride != 256 || rows < 1 || run > (1 << 20)) {
            *b = {splat(1.0f), splat(0.0f), splat(1.0f), splat(0.0f)};
            return;
        }
        const float u_top = (float)((1 << 24) - 1), v_top = (float)(rows * 65536 - 1), m = (float)(run + 5);
        b->start_lo = splat(0.0f);
        b->start_hi = V4{u_top - 1.0f, v_top - 1.0f, u_top - 1.0f, v_top - 1.0f};
        b->end_lo = splat(m);
        b->end_hi = V4{u_top - m, v_top - m, u_top - m, v_top - m};
    }

    // Whether whole runs are drawn from packed_pair's form: a plain
    // wrapping drawer's, and a stepped one's proved inside.
    static constexpr bool PACKS = !Wrap || Plain;
    // A whole run of n pixels (a multiple of four) from its {accumulator,
    // step}: four pixels a turn from the first.
    [[gnu::always_inline]] void whole(uint8_t* dst, int32_t n, PackedPair rs, uint16_t shade_start,
                                      uint16_t shade_step) const {
        auto px = pixel_of<Make>(lookup, shade_start, shade_step);
        const PackedPair s{rs[1], rs[1]}, s2 = s + s, s4 = s2 + s2;
        // Stepped runs fetch before they step.
        PackedPair a = PackedPair{rs[0], rs[0]} + PackedPair{0, rs[1]};
        if (Wrap && StepFirst) a += s;
        PackedPair b = a + s2;
        // A plain wrapping drawer's mask and a stepped run's rows have no
        // bits above the v byte.
        const uint64_t v_mask = Wrap ? (mask & 0xFF00u) : 0xFF00u;
        const PackedPair vm{v_mask, v_mask};
        uint8_t* const end = dst + n;
        for (ptrdiff_t k = -(ptrdiff_t)n; k < 0; k += 4) {
            qzlit::packed_four<Transparent>(texels, vm, end + k, a, b, px);
            a += s4;
            b += s4;
            px.step_n(4u);
        }
    }

    // Inside: a stepped run whose ends inside_bounds holds.
    [[gnu::always_inline]] void operator()(uint8_t* dst, int32_t n, int32_t u, int32_t v, int32_t du, int32_t dv,
                                           uint16_t shade_start, uint16_t shade_step, bool inside = false) const {
        auto px = pixel_of<Make>(lookup, shade_start, shade_step);
        if constexpr (Wrap) {
            if (!Plain && __builtin_expect(!inline_runs, 0))
                return run_through_state<Wrap, Transparent, StepFirst, Gouraud, Make>(dst, n, u, v, du, dv,
                                                                                       shade_start, shade_step);
            // Two accumulators, integer byte over the 16-bit fraction, from
            // the start offset (v >> 16) x 256 + (u >> 16): u's are u's own
            // low 24 bits; v's byte is the offset's second, v's integer
            // byte plus u's top byte (the offset's carry), and above it
            // lie whole 256-row blocks, which only a texture taller than
            // 256 rows keeps.
            const uint32_t us = (uint32_t)du << 8, vs = (uint32_t)dv << 8;
            // The packed walk of the same accumulators where the run makes
            // too few v wraps to reach the u half (runs are short, so
            // nearly always): one addition a pixel. Not in pairs (over runs
            // this short they measured slower, in the spans and in whole
            // frames), but four a turn from four pixels up.
            // (A plain drawer's mask has no bits above the v byte: saying so
            // lets the walk drop its 256-row block.)
            const qzlit::PackedWrap pw =
                qzlit::PackedWrap::of_steps(us, vs, texels, Plain ? (mask & 0xFFFFu) : mask, n);
            if (Plain || __builtin_expect(pw.fits, 1))
                return qzlit::packed_wrap_walk<Transparent, StepFirst, decltype(px), false>(pw, dst, n, u, v, px);
            // Else the affine spans' two-accumulator walk over the run's
            // wrapped offset and steps.
            const QzSpanTexture tx{texels, (int32_t)stride, mask, (int32_t)texel_count};
            qzlit::wrap_walk<Transparent, StepFirst, false, true>(tx, qz_span_steps_of(du, dv, (int32_t)stride), dst,
                                                                  n, qz_wrap_offset(u, v), (uint16_t)u,
                                                                  (uint16_t)v, px);
        } else {
            if (inside) return qzlit::stepped_packed_walk<Transparent, false>(texels, du, dv, dst, n, u, v, px);
            const QzSpanTexture tx{texels, (int32_t)stride, mask, (int32_t)texel_count};
            // On 256-texel rows a run kept to one row's columns takes the
            // packed walk the wrapping runs take.
            if ((Plain || inline_runs) && qzlit::stepped_packed<Transparent, false>(tx, du, dv, dst, n, u, v, px))
                return;
            const int64_t offset = qz_stepped_offset(u, v, (int32_t)stride);
            const uint16_t uf = (uint16_t)u, vf = (uint16_t)v;
            const int fit = (!Plain && !inline_runs) ? 0 : stepped_run_fit(tx, offset, uf, vf, n, du, dv);
            if (__builtin_expect(fit == 0, 0))
                return run_through_state<Wrap, Transparent, StepFirst, Gouraud, Make>(dst, n, u, v, du, dv,
                                                                                       shade_start, shade_step);
            // The accumulated walk of the affine spans: every fetch
            // unchecked when the run stays inside, else every one clamped.
            const qzlit::SteppedPlan exact{true, true, du, dv};
            qzlit::stepped_accumulated<Transparent>(tx, exact, dst, n, fit == 2 ? n : 0, offset, uf, vf, px);
        }
    }
};

// ---------------------------------------------------------------------------
// Spans
// ---------------------------------------------------------------------------

// The span column rules of qzspan.h (qz_span_columns, the clipped form,
// the cut to the target) with the clip edges and the target's width held;
// *steps_over is the count the perspective steps come from: the span's
// after its right-edge cut when unclipped, before any cut when clipped.
struct SpanEdges {
    QzColumnRule rule;

    static SpanEdges current() { return {QzColumnRule::current()}; }

    // Inside: the rule holds the span (nothing to cut).
    template <bool Clipped, bool Inside = false>
    [[gnu::always_inline]] QzSpanColumns columns(int32_t xl, int32_t xr, int64_t* steps_over) const {
        if constexpr (Inside) {
            const QzSpanColumns c = QzColumnRule::uncut(xl, xr, QZ_SPAN_BIAS);
            *steps_over = c.count;
            return c;
        }
        const int64_t start = (int64_t)xl + QZ_SPAN_BIAS;
        const int64_t right = xr < rule.clip_right ? xr : rule.clip_right;
        int64_t first = start >> 16, last = right >> 16, skipped = 0;
        if constexpr (Clipped) {
            *steps_over = ((int64_t)xr >> 16) - first + 1;
            if (*steps_over < 1 || start > rule.clip_right || xr < rule.clip_left) return {0, 0, 0};
            if (start < rule.clip_left) {
                skipped = (rule.clip_left - start) >> 16;
                first = rule.clip_left >> 16;
            }
            if (last - first + 1 < 1) return {0, 0, 0};
        } else {
            *steps_over = last - first + 1;
            if (*steps_over < 1) return {0, 0, 0};
            // The usual span: inside the target, nothing cut.
            if (__builtin_expect(first >= 0 && last < rule.width, 1))
                return {(int32_t)first, (int32_t)*steps_over, 0};
        }
        return rule.keep(first, last, skipped);
    }
};

// What a drawn span leaves in the span state (written once, by finish).
struct SpanLeft {
    float persp1, persp2, persp3;
    int32_t du, dv;
    uint16_t shade_start, shade_step;
};
// Where a span's last run leaves the perspective: the 1 / pixel count the
// span leaves in persp1 (the span's own, or its short last run's) and the
// 1/z that run ends at.
struct SpanEnd {
    float p1, ooz;
};

// The perspective spans of one triangle (or one span call): columns and
// counting as the perspective textured spans, per-pixel float steps over
// the span, then runs of qz_perspective_run pixels, each exact at its
// first pixel, drawn by draw. With Gouraud the shade level restarts
// exactly at every run. finish() adds the counts and leaves the span state
// as the span-by-span code left it.
template <bool Clipped, bool Gouraud, class Draw>
struct Spans {
    SpanEdges edges;
    int32_t shift, run;
    Draw draw;
    InsideBounds inside;  // Draw::inside_bounds
    int64_t pixels = 0, spans = 0;
    SpanLeft left{};

    explicit Spans(const Draw& d)
        : edges(SpanEdges::current()), shift(qz_perspective_run_shift()), run(1 << shift), draw(d) {
        draw.inside_bounds(run, &inside);
    }
    // With the drawer of the span state, built in place: a copy of one
    // just stored would be loaded whole and wait on its field stores.
    Spans()
        : edges(SpanEdges::current()), shift(qz_perspective_run_shift()), run(1 << shift), draw(Draw::current()) {
        draw.inside_bounds(run, &inside);
    }

    // Runs set up and waiting to be drawn, all with the triangle's shade
    // step: each its first pixel, its pixel count and level, and its exact
    // start and steps (u, v, du, dv) as one vector, or a whole run's
    // packed_pair form.
    struct Plan {
        static constexpr int CAPACITY = 256;
        struct Run {
            uint8_t* dst;
            int32_t at[4];
            int32_t n;
            uint16_t shade_start;
            bool inside;  // a stepped run proved inside
            bool packed;  // at is the packed form
        };
        Run runs[CAPACITY];
        uint16_t shade_step;

        explicit Plan(int32_t dsdx) : shade_step(Gouraud ? qzlit::level88_of(dsdx) : 0) {}

        // The drawer is copied in: the pixel stores may alias the one
        // passed, and its texture fields would be read again every pixel.
        // The first n runs; with Packed, some may be packed.
        template <bool Packed>
        void drain(const Draw& passed, int n) {
            const Draw draw = passed;
            const uint16_t step = shade_step;
            for (int i = 0; i < n; i++) {
                const Run& r = runs[i];
                if (Packed && r.packed) {
                    PackedPair rs;
                    std::memcpy(&rs, r.at, sizeof rs);
                    draw.whole(r.dst, r.n, rs, r.shade_start, step);
                } else {
                    draw(r.dst, r.n, r.at[0], r.at[1], r.at[2], r.at[3], r.shade_start, step,
                         Draw::STEPPED && r.inside);
                }
            }
        }
    };

    // What a span call does with its runs: draws them, or plans them (drawn
    // when the plan is full or the rows are set up).
    enum Mode { DRAW, PLAN };

    // One span; a row from the walk is never null (NullRow: it may be).
    // A plan's next free run is *planned (a local of the caller, so that
    // it stays in a register while the plan's runs are stored). Pack: whole
    // runs go in their packed form where the drawer packs them (not in a
    // triangle's rows: there they come among short ones, and a second kind
    // of run in the drain measured slower). Gives its pixel count (0 when
    // it draws nothing); with a SpanLeft, leaves in it what the span
    // leaves in the span state; with a SpanEnd, where its last run leaves
    // the perspective.
    template <bool NullRow, Mode M, bool Inside = false, bool Pack = false>
    [[gnu::always_inline]] int32_t draw_span(uint8_t* row, int32_t xl, int32_t xr, V4 l, V4 r, int32_t s,
                                             int32_t dsdx, Plan* plan, typename Plan::Run** planned,
                                             SpanLeft* left_out, SpanEnd* end = nullptr) {
        // Both ends need a positive 1/z (the list never holds another).
        if ((NullRow && !row) || !(l[0] > 0.0f && r[0] > 0.0f)) return 0;
        int64_t steps_over;
        const QzSpanColumns c = edges.template columns<Clipped, Inside>(xl, xr, &steps_over);
        if (c.count < 1) return 0;
        const float p1 = qz_reciprocal(steps_over);
        const V4 d = (r - l) * splat(p1);
        V4 cur = advanced(l, d, c.skipped);
        const uint16_t shade_step = Gouraud ? qzlit::level88_of(dsdx) : 0;
        if (Gouraud) s = add32(s, mul32(dsdx, c.skipped));
        float p2 = 0.0f, last_p1 = p1;
        I4 steps{};
        uint16_t shade_start = 0;
        uint8_t* dst = row + c.first;
        constexpr bool packs = Pack && Draw::PACKS;
        // Whole runs are whole fours.
        const bool fours = run >= 4;
        // A run of m pixels from its start and steps (left in steps and
        // shade_start), drawn or planned; a whole one from its packed form
        // where one is given.
        auto emit = [&](int32_t m, I4 run_steps, bool proved, const PackedPair* packed)
                        __attribute__((always_inline)) {
            steps = run_steps;
            if (Gouraud) shade_start = qzlit::level88_of(s);
            if constexpr (M == PLAN) {
                if (__builtin_expect(*planned == plan->runs + Plan::CAPACITY, 0)) {
                    plan->template drain<packs>(draw, Plan::CAPACITY);
                    *planned = plan->runs;
                }
                typename Plan::Run& to = *(*planned)++;
                to.dst = dst;
                if (packed)
                    std::memcpy(to.at, packed, sizeof *packed);
                else
                    std::memcpy(to.at, &steps, sizeof steps);
                to.n = m;
                to.shade_start = shade_start;
                if constexpr (Draw::STEPPED) to.inside = proved;
                if constexpr (packs) to.packed = packed != nullptr;
            } else if constexpr (M == DRAW) {
                if (packed)
                    draw.whole(dst, m, *packed, shade_start, shade_step);
                else
                    draw(dst, m, steps[0], steps[1], steps[2], steps[3], shade_start, shade_step, proved);
            }
        };
        // Moves on past a run of m pixels.
        auto past = [&](int32_t m) __attribute__((always_inline)) {
            if (Gouraud) s = add32(s, mul32(dsdx, m));
            dst += m;
        };
        // Run m set up alone.
        auto run_of = [&](int32_t m) __attribute__((always_inline)) {
            const V4 end = cur + d * splat((float)m);
            // u and v at both ends of the run, each 65536 / (1/z) times
            // u/z or v/z (the start's quotient is the one the last run's
            // end had): lanes u0, v0, u1, v1.
            const V4 quotients = splat(65536.0f) / __builtin_shuffle(cur, end, I4{0, 0, 4, 4});
            const V4 uv = __builtin_shuffle(cur, end, I4{1, 2, 5, 6}) * quotients;
            // A whole run's steps are its change shifted down, a shorter
            // one's its change times 1 / n (x 1 is exact).
            const bool whole = m == run;
            const float k = whole ? 1.0f : qz_reciprocal(m);
            if (!whole) last_p1 = k;
            const V4 change = (__builtin_shuffle(uv, I4{2, 3, 0, 1}) - uv) * splat(k);
            const I4 at = round4(__builtin_shuffle(uv, change, I4{0, 1, 4, 5}));
            // u, v, du, dv: the steps' lanes shifted down for a whole run.
            p2 = quotients[2];
            cur = end;
            const I4 run_steps = __builtin_shuffle(at, at >> (whole ? shift : 0), I4{0, 1, 6, 7});
            const bool proved = Draw::STEPPED && inside.run(uv);
            if (packs && whole && fours && (!Draw::STEPPED || proved)) {
                PackedPair rs, unused;
                packed_pair(run_steps, __builtin_shuffle(run_steps, I4{2, 3, 2, 3}), &rs, &unused);
                emit(m, run_steps, proved, &rs);
            } else {
                emit(m, run_steps, proved, nullptr);
            }
        };
        // Most spans are one run: that one alone, without the run loop.
        if (c.count <= run) {
            run_of(c.count);
        } else {
            // Whole runs two a turn, their ends' values in one vector: the
            // same operations on the same values as run by run (each
            // run's start is the last one's end; x 1 is left out), in half
            // the vector work.
            int32_t left_over = c.count;
            const int64_t two_runs = 2 * (int64_t)run;  // run may be 1 << 30
            if (left_over >= two_runs) {
                const V4 whole_step = d * splat((float)run);
                const float q0 = 65536.0f / cur[0];
                V4 starts{cur[1] * q0, cur[2] * q0, 0.0f, 0.0f};
                // Whether the next pair's first start keeps within bounds.
                bool start_in = Draw::STEPPED && inside.starts(starts);
                do {
                    const V4 e1 = cur + whole_step, e2 = e1 + whole_step;
                    const V4 quotients = splat(65536.0f) / __builtin_shuffle(e1, e2, I4{0, 0, 4, 4});
                    const V4 ends = __builtin_shuffle(e1, e2, I4{1, 2, 5, 6}) * quotients;
                    starts = __builtin_shuffle(starts, ends, I4{0, 1, 4, 5});
                    const I4 at = round4(starts), change = round4(ends - starts) >> shift;
                    p2 = quotients[2];
                    cur = e2;
                    // Both runs' ends are in ends, the first's start in
                    // starts.
                    const bool ends_in = Draw::STEPPED && inside.ends(ends), in = start_in && ends_in;
                    start_in = ends_in;
                    const I4 first = __builtin_shuffle(at, change, I4{0, 1, 4, 5}),
                             second = __builtin_shuffle(at, change, I4{2, 3, 6, 7});
                    if (packs && fours && (!Draw::STEPPED || in)) {
                        PackedPair a, b;
                        packed_pair(at, change, &a, &b);
                        emit(run, first, in, &a);
                        past(run);
                        emit(run, second, in, &b);
                    } else {
                        emit(run, first, in, nullptr);
                        past(run);
                        emit(run, second, in, nullptr);
                    }
                    past(run);
                    starts = __builtin_shuffle(ends, I4{2, 3, 2, 3});
                    left_over -= (int32_t)two_runs;
                } while (left_over >= two_runs);
            }
            while (left_over > 0) {
                const int32_t m = left_over >= run ? run : left_over;
                run_of(m);
                past(m);
                left_over -= m;
            }
        }
        if (left_out) *left_out = {last_p1, p2, cur[0], steps[2], steps[3], shade_start, shade_step};
        if (end) *end = {last_p1, cur[0]};
        return c.count;
    }

    // A triangle's walked rows, every right end moved left by RightCut;
    // where the column rule holds every span, without its cuts (Inside).
    // Out of line, and on local copies of the spans' and the edges' state:
    // the pixel stores may alias anything reached through a pointer. The
    // rows' runs are set up first and drawn after: set-up then waits on
    // no run's last pixels, and one run's divisions overlap the next one's.
    // Each row is its own pixels, so the order runs are drawn in changes
    // none.
    template <int32_t RightCut>
    void rows(const WalkBlock* blocks, int n, EdgeTracker* tracker) {
        if constexpr (!Clipped)
            if (tracker->inside) return rows_of<RightCut, true>(blocks, n, tracker);
        rows_of<RightCut, false>(blocks, n, tracker);
    }
    template <int32_t RightCut, bool Inside>
    [[gnu::noinline]] void rows_of(const WalkBlock* blocks, int n, EdgeTracker* tracker) {
        Spans here = *this;
        EdgeTracker edges = *tracker;
        Plan plan(edges.shade_gradient);
        typename Plan::Run* planned = plan.runs;
        int64_t pixels = 0, spans = 0;
        SpanEnd last{};
        each_row(blocks, n, &edges,
                 [&](uint8_t* line, int32_t, int32_t xl, int32_t xr, int32_t shade, V4 l, V4 r)
                     __attribute__((always_inline)) {
            SpanEnd ends;
            const int32_t drawn = here.template draw_span<false, PLAN, Inside>(
                line, xl, sub32(xr, RightCut), l, r, shade, edges.shade_gradient, &plan, &planned, nullptr, &ends);
            if (drawn > 0) {
                pixels += drawn;
                spans++;
                last = ends;
            }
        });
        plan.template drain<false>(here.draw, (int)(planned - plan.runs));
        here.pixels += pixels;
        here.spans += spans;
        // The last drawn span planned the last run (a full plan is drawn
        // and refilled from its start, so that run is still in it; a
        // triangle's runs are never packed); what it leaves in the span
        // state takes the operations draw_span does.
        if (spans > 0) {
            const typename Plan::Run& run = planned[-1];
            here.left = {last.p1, 65536.0f / last.ooz, last.ooz, run.at[2], run.at[3], run.shade_start,
                         plan.shade_step};
        }
        *this = here;
        *tracker = edges;
    }

    // One span drawn at once (the public spans), its state kept, its
    // whole runs packed.
    template <bool NullRow>
    [[gnu::always_inline]] void one(uint8_t* row, int32_t xl, int32_t xr, V4 l, V4 r, int32_t s, int32_t dsdx,
                                    Plan* plan, typename Plan::Run** planned) {
        const int32_t drawn =
            plan ? draw_span<NullRow, PLAN, false, true>(row, xl, xr, l, r, s, dsdx, plan, planned, &left)
                 : draw_span<NullRow, DRAW, false, true>(row, xl, xr, l, r, s, dsdx, nullptr, nullptr, &left);
        if (drawn > 0) {
            pixels += drawn;
            spans++;
        }
    }

    void finish() {
        if (spans == 0) return;
        qz_span_pixel_count = (int32_t)((uint32_t)qz_span_pixel_count + (uint32_t)pixels);
        qz_span_span_count = (int32_t)((uint32_t)qz_span_span_count + (uint32_t)spans);
        QzSpanState& st = qz_span;
        st.pixels_left = 0;
        st.persp1 = left.persp1;
        st.persp2 = left.persp2;
        st.persp3 = left.persp3;
        qz_span_load_steps(left.du, left.dv);
        if (Gouraud) {
            st.shade_step = left.shade_step;
            st.shade_start = left.shade_start;
        }
    }
};

// A span of more than two runs: all of them set up before the first is
// drawn, so that their divisions overlap and wait on no run's pixels. Out
// of line, so that a shorter span does not carry the plan's frame (two
// runs are set up together by the span itself).
template <bool Clipped, bool Gouraud, class Draw>
[[gnu::noinline]] void planned_span(uint8_t* row, int32_t xl, int32_t xr, V4 left, V4 right, int32_t s,
                                    int32_t dsdx) {
    Spans<Clipped, Gouraud, Draw> spans;
    typename Spans<Clipped, Gouraud, Draw>::Plan plan(dsdx);
    typename Spans<Clipped, Gouraud, Draw>::Plan::Run* planned = plan.runs;
    spans.template one<true>(row, xl, xr, left, right, s, dsdx, &plan, &planned);
    plan.template drain<Draw::PACKS>(spans.draw, (int)(planned - plan.runs));
    spans.finish();
}

// One perspective span drawn by a Draw (a Runs) from the span state, as a
// span routine draws it.
template <bool Clipped, bool Gouraud, class Draw>
[[gnu::always_inline]] inline void span_by(uint8_t* row, int32_t xl, int32_t xr, const QzPerspective& left,
                                           const QzPerspective& right, int32_t s, int32_t dsdx) {
    // Its columns before any cut bound the span's pixels.
    if (((int64_t)xr >> 16) - (((int64_t)xl + QZ_SPAN_BIAS) >> 16) >= (int64_t)2 << qz_perspective_run_shift())
        return planned_span<Clipped, Gouraud, Draw>(row, xl, xr, v4_of(left), v4_of(right), s, dsdx);
    Spans<Clipped, Gouraud, Draw> spans;
    spans.template one<true>(row, xl, xr, v4_of(left), v4_of(right), s, dsdx, nullptr, nullptr);
    spans.finish();
}

// The same by the plain form of the drawer where the span state allows it.
template <bool Clipped, bool Gouraud, class Draw>
[[gnu::always_inline]] inline void span(uint8_t* row, int32_t xl, int32_t xr, const QzPerspective& left,
                                        const QzPerspective& right, int32_t s, int32_t dsdx) {
    using Plain = decltype(Draw::current().as_plain());
    if (Draw::current().plain(1 << qz_perspective_run_shift()))
        return span_by<Clipped, Gouraud, Plain>(row, xl, xr, left, right, s, dsdx);
    span_by<Clipped, Gouraud, Draw>(row, xl, xr, left, right, s, dsdx);
}

// A perspective triangle of one mode and clip form: with Gouraud the
// vertices' shade carried, every right end moved left by RightCut, the
// runs drawn with the pixel kind Make gives (fetch before step unless
// StepFirst).
template <bool Gouraud, class Make, int32_t RightCut, bool StepFirst, bool Wrap, bool Transparent, bool Clipped>
void triangle(const QzPolygon* polygon) {
    auto with = [polygon](const auto& draw) {
        Spans<Clipped, Gouraud, std::decay_t<decltype(draw)>> spans(draw);
        walk<Gouraud>(polygon, Clipped, qz_perspective_of, [&spans](const WalkBlock* rows, int n, EdgeTracker* edges) {
            spans.template rows<RightCut>(rows, n, edges);
        });
        spans.finish();
    };
    const auto draw = Runs<Wrap, Transparent, StepFirst, Gouraud, Make>::current();
    if (draw.plain(1 << qz_perspective_run_shift()))
        with(draw.as_plain());
    else
        with(draw);
}

// A flat-shaded or translucent perspective triangle of one mode and clip
// form: every right end moved left by RightCut, the runs drawn with the
// pixel kind Make gives.
template <class Make, int32_t RightCut, bool Wrap, bool Transparent, bool Clipped>
void lit_walk(const QzPolygon* polygon) {
    triangle<false, Make, RightCut, true, Wrap, Transparent, Clipped>(polygon);
}

}  // namespace qzpersp
