// Span loops per family at 8, 32 and 128 pixels, in time per pixel (the
// "per_px" counter), beside plain loops of the bench's own: an affine
// 16.16 wrap loop, the same with a shade-table lookup, and one with a
// translucency lookup. Each span routine is called as a triangle walk
// calls it (one row a call, from the span's 16.16 ends and start values).
// Each family's rows are followed by the same rows through its plain loop
// (affine; shade for the lit families; translucency for the translucent
// ones), timed apart in the same loop, so that drift in the machine's
// speed moves both: "x_plain" is the family's time over the plain loop's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "engine/qz.h"
#include "engine/soft/qzsoft.h"
#include "pc/pc.h"
#include "toolkit/kbx.h"

namespace {

constexpr int W = 640, ROWS = 64;
constexpr int TEX_W = 256, TEX_H = 64;

struct Fixture {
    KbxBlock* page = nullptr;
    KbxBlock* texture = nullptr;  // TEX_W x TEX_H
    std::vector<uint8_t> table = std::vector<uint8_t>(65536);
};

Fixture* fixture() {
    static Fixture* f = nullptr;
    if (f) return f;
    pc_reset();
    f = new Fixture;
    f->page = kbx_new_block(W, ROWS);
    f->texture = kbx_new_block(TEX_W, TEX_H);
    for (int i = 0; i < TEX_W * TEX_H; i++) kbx_block_pixels(f->texture)[i] = (uint8_t)((i * 7) % 251 + 1);
    for (int i = 0; i < 65536; i++) f->table[i] = (uint8_t)(i * 3 + (i >> 8));
    kbx_set_target(f->page);
    qz_set_clip_rect(0, 0, W - 1, ROWS - 1);
    qz_span_set_texture(f->texture);
    qz_span.lookup = f->table.data();
    qz_set_perspective_step(4);
    return f;
}

// The gradients of a span: slanted in u and v so both fractions carry.
constexpr int32_t DUDX = 0x1A3C5, DVDX = 0x0715B, DSDX = 0x0400;

void report(benchmark::State& state, int64_t pixels) {
    state.counters["per_px"] = benchmark::Counter((double)pixels, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Row y's 16.16 u and v at the first pixel of an n-pixel span: spread over
// the texture, and far enough from its right and bottom ends that the span
// stays inside it, as the texels of a triangle mapped onto a texture do (a
// stepped span that leaves it takes the clamped edge path instead).
int32_t u_at(int y, int n) { return (y * 3 % (TEX_W - 2 - n * DUDX / 65536)) << 16; }
int32_t v_at(int y, int n) { return (y * 5 % (TEX_H - 2 - n * DVDX / 65536)) << 16; }

// Every row's start for n-pixel spans, worked out before the timing (their
// divisions would otherwise be timed with every row).
struct Start {
    int32_t u, v;
};
std::vector<Start> starts(int n) {
    std::vector<Start> at(ROWS);
    for (int y = 0; y < ROWS; y++) at[y] = {u_at(y, n), v_at(y, n)};
    return at;
}

// Calls draw(row, xl, xr, y, u, v) for every row, n pixels a row from its
// start.
template <class Draw>
void rows(int n, const std::vector<Start>& at, Draw& draw) {
    Fixture* f = fixture();
    for (int y = 0; y < ROWS; y++) {
        uint8_t* row = kbx_block_pixels(f->page) + y * W;
        const int32_t xl = (y & 7) * 65536 + 1000, xr = xl + (n - 1) * 65536;
        draw(row, xl, xr, y, at[y].u, at[y].v);
    }
    benchmark::ClobberMemory();
}

template <class Draw>
void spans(benchmark::State& state, Draw draw) {
    const int n = (int)state.range(0);
    const std::vector<Start> at = starts(n);
    int64_t pixels = 0;
    for (auto _ : state) {
        rows(n, at, draw);
        pixels += (int64_t)n * ROWS;
    }
    report(state, pixels);
}

// ---------------------------------------------------------------------------
// The bench's own loops
// ---------------------------------------------------------------------------

// The bench's loop: 16.16 u on 256 columns, v on 64 rows, each texel
// written through pixel(texel, destination byte). Out of line and on a
// cache line of its own, its loop on another (the build aligns the bench's
// loops), so that its speed does not move with where the rest of the
// bench's code happens to fall (that alone moved it by 40 to 70%).
template <class Pixel>
auto plain_rows(Pixel pixel) {
    const uint8_t* texels = kbx_block_pixels(fixture()->texture);
    return [texels, pixel](uint8_t* row, int32_t xl, int32_t xr, int, int32_t u0,
                           int32_t v0) __attribute__((noinline, aligned(64))) {
        // Held in locals: the byte stores could alias the closure.
        const uint8_t* const t = texels;
        const Pixel px = pixel;
        const int first = (xl + 64000) >> 16, n = (xr >> 16) - first + 1;
        uint32_t u = (uint32_t)u0 << 8, v = (uint32_t)v0 << 10;  // u: 8.24, v: 6.26 (64 rows)
        const uint32_t du = (uint32_t)DUDX << 8, dv = (uint32_t)DVDX << 10;
        uint8_t* d = row + first;
        for (int k = 0; k < n; k++) {
            d[k] = px(t[((v >> 26) << 8) | (u >> 24)], d[k]);
            u += du;
            v += dv;
        }
    };
}

auto plain_affine() {
    return plain_rows([](uint8_t t, uint8_t) { return t; });
}
auto plain_shade() {
    const uint8_t* shade = fixture()->table.data() + 9 * 256;
    return plain_rows([shade](uint8_t t, uint8_t) { return shade[t]; });
}
auto plain_translucency() {
    const uint8_t* mix = fixture()->table.data();
    return plain_rows([mix](uint8_t t, uint8_t d) { return mix[(uint32_t)d << 8 | t]; });
}

void BM_PlainAffineLoop(benchmark::State& state) { spans(state, plain_affine()); }
void BM_PlainShadeLoop(benchmark::State& state) { spans(state, plain_shade()); }
void BM_PlainTranslucencyLoop(benchmark::State& state) { spans(state, plain_translucency()); }

// The plain loop a family is held to: by the name of its span routine.
enum class Plain { AFFINE, SHADE, TRANSLUCENCY };

// A family's rows and, after each turn, the same rows through its plain
// loop; the iteration time is the family's alone.
template <class Draw>
void family(benchmark::State& state, Plain plain, Draw draw) {
    using Clock = std::chrono::steady_clock;
    const int n = (int)state.range(0);
    auto affine = plain_affine();
    auto shade = plain_shade();
    auto translucency = plain_translucency();
    const std::vector<Start> at = starts(n);
    double family_s = 0.0, plain_s = 0.0;
    int64_t pixels = 0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        rows(n, at, draw);
        const Clock::time_point t1 = Clock::now();
        if (plain == Plain::AFFINE)
            rows(n, at, affine);
        else if (plain == Plain::SHADE)
            rows(n, at, shade);
        else
            rows(n, at, translucency);
        const Clock::time_point t2 = Clock::now();
        const double spent = std::chrono::duration<double>(t1 - t0).count();
        family_s += spent;
        plain_s += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(spent);
        pixels += (int64_t)n * ROWS;
    }
    report(state, pixels);
    state.counters["x_plain"] = plain_s > 0.0 ? family_s / plain_s : 0.0;
}

// ---------------------------------------------------------------------------
// The families' spans
// ---------------------------------------------------------------------------

using Affine = void (*)(uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
using Offset = void (*)(uint8_t*, int32_t, int32_t, int32_t, int32_t);
using Gouraud = void (*)(uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);

template <Affine S, Plain P>
void BM_Affine(benchmark::State& state) {
    family(state, P, [](uint8_t* row, int32_t xl, int32_t xr, int, int32_t u, int32_t v) {
        S(row, xl, xr, u, v, DUDX, DVDX);
    });
}

template <Offset S, Plain P>
void BM_Offset(benchmark::State& state) {
    fixture();
    qz_fill_texel_offsets(DUDX, DVDX, TEX_W, 130);
    family(state, P, [](uint8_t* row, int32_t xl, int32_t xr, int, int32_t u, int32_t v) { S(row, xl, xr, u, v); });
}

template <Gouraud S>
void BM_Gouraud(benchmark::State& state) {
    family(state, Plain::SHADE, [](uint8_t* row, int32_t xl, int32_t xr, int y, int32_t u, int32_t v) {
        S(row, xl, xr, u, v, (20 + y) << 16, DUDX, DVDX, DSDX);
    });
}

void lgouraud(uint8_t* row, int32_t xl, int32_t xr, int32_t u, int32_t v, int32_t s, int32_t, int32_t,
              int32_t dsdx) {
    qz_span_lgouraud_textured(row, xl, xr, u, v, s, dsdx);
}

// 1/z from 1 to 0.5 over the row, u/z and v/z over the same texels as the
// affine spans. Each row's ends are worked out before the timing, as a walk
// has them in hand, so that only the span routine is timed.
template <class Span>
void perspective(benchmark::State& state, Plain plain, Span span) {
    struct Ends {
        float u0, v0, u1, v1;
    };
    std::vector<Ends> ends(ROWS);
    const int count = (int)state.range(0);
    const float n = (float)count;
    const std::vector<Start> at = starts(count);
    for (int y = 0; y < ROWS; y++) {
        const float u0 = (float)at[y].u / 65536.0f, v0 = (float)at[y].v / 65536.0f;
        ends[y] = {u0, v0, (u0 + n * DUDX / 65536.0f) * 0.5f, (v0 + n * DVDX / 65536.0f) * 0.5f};
    }
    family(state, plain, [span, e = ends.data()](uint8_t* row, int32_t xl, int32_t xr, int y, int32_t, int32_t) {
        span(row, xl, xr, 1.0f, e[y].u0, e[y].v0, 0.5f, e[y].u1, e[y].v1, y);
    });
}

template <QzPerspectiveSpanProc S, Plain P>
void BM_Perspective(benchmark::State& state) {
    perspective(state, P, [](uint8_t* row, int32_t xl, int32_t xr, float a, float b, float c, float d, float e, float f,
                          int) { S(row, xl, xr, a, b, c, d, e, f); });
}

template <QzPerspectiveGouraudSpanProc S>
void BM_PerspectiveGouraud(benchmark::State& state) {
    perspective(state, Plain::SHADE, [](uint8_t* row, int32_t xl, int32_t xr, float a, float b, float c, float d, float e, float f,
                          int y) { S(row, xl, xr, a, b, c, d, e, f, (20 + y) << 16, DSDX); });
}

#define SIZES ->Arg(8)->Arg(32)->Arg(128)
#define FAMILY SIZES->UseManualTime()
constexpr Plain A = Plain::AFFINE, L = Plain::SHADE, T = Plain::TRANSLUCENCY;

BENCHMARK(BM_PlainAffineLoop) SIZES;
BENCHMARK(BM_PlainShadeLoop) SIZES;
BENCHMARK(BM_PlainTranslucencyLoop) SIZES;
BENCHMARK_TEMPLATE(BM_Affine, qz_span_textured, A) FAMILY;
BENCHMARK_TEMPLATE(BM_Affine, qz_span_textured_wrap, A) FAMILY;
BENCHMARK_TEMPLATE(BM_Affine, qz_span_textured_transparent, A) FAMILY;
BENCHMARK_TEMPLATE(BM_Offset, qz_span_ltextured, A) FAMILY;
BENCHMARK_TEMPLATE(BM_Affine, qz_span_flat_textured, L) FAMILY;
BENCHMARK_TEMPLATE(BM_Affine, qz_span_flat_textured_wrap, L) FAMILY;
BENCHMARK_TEMPLATE(BM_Offset, qz_span_lflat_textured, L) FAMILY;
BENCHMARK_TEMPLATE(BM_Affine, qz_span_translucent, T) FAMILY;
BENCHMARK_TEMPLATE(BM_Affine, qz_span_translucent_wrap, T) FAMILY;
BENCHMARK_TEMPLATE(BM_Offset, qz_span_ltranslucent, T) FAMILY;
BENCHMARK_TEMPLATE(BM_Gouraud, qz_span_gouraud_textured) FAMILY;
BENCHMARK_TEMPLATE(BM_Gouraud, qz_span_gouraud_textured_wrap) FAMILY;
BENCHMARK_TEMPLATE(BM_Gouraud, lgouraud) FAMILY;
BENCHMARK_TEMPLATE(BM_Perspective, qz_span_ptextured, A) FAMILY;
BENCHMARK_TEMPLATE(BM_Perspective, qz_span_ptextured_wrap, A) FAMILY;
BENCHMARK_TEMPLATE(BM_Perspective, qz_span_pflat_textured_wrap, L) FAMILY;
BENCHMARK_TEMPLATE(BM_PerspectiveGouraud, qz_span_pgouraud_textured_wrap) FAMILY;

}  // namespace
