// The primitives the display devices use per frame (bar, block put opaque
// and transparent, text, page show) on a block, a linear frame-buffer page
// and the banked screen, at 640 x 480 and 1024 x 768.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "pc/host.h"
#include "toolkit/kbx.h"

namespace {

// Times single drawing calls on a chosen target, at the two screen sizes that sizes() hands to
// every benchmark. Each benchmark reads width and height from its ranges, calls prepare() before
// the timed loop and ends with an error if no mode could be set. prepare() boots the machine and
// leaves the target selected in the library, so the drawing calls take no target argument. After
// the loop, report() turns the pixels of one call into a rate.
enum Surface { ON_BLOCK, ON_LFB_PAGE, ON_BANKED };

// Owned by prepare(). The block outlives the benchmark that drew on it and is freed by the next
// prepare() that gets a mode set.
KbxBlock* g_page = nullptr;

// A fresh machine with the target ready: 0 when the mode cannot be set.
bool prepare(Surface surface, int w, int h) {
    PcSettings s;
    // Linear frame buffers came with VBE 2.0, so the banked runs announce 1.2 and the others 2.0.
    s.vbe = surface == ON_BANKED ? "1.2" : "2.0";
    std::string error;
    if (!pc_boot(s, &error)) return false;
    kbx_reset_vesa_state();
    if (kbx_detect_vesa() <= 0) return false;
    kbx_read_vesa_modes();
    // The block runs also set a linear mode, though they draw to memory.
    if (!kbx_set_vesa_mode(w, h, 8, surface == ON_BANKED ? 0 : 1)) return false;
    kbx_free_block(g_page);
    g_page = nullptr;
    switch (surface) {
    case ON_BLOCK:
        g_page = kbx_new_block((int16_t)w, (int16_t)h);
        kbx_set_target(g_page);
        break;
    case ON_LFB_PAGE: kbx_set_active_page(1); break;
    case ON_BANKED: kbx_set_active_page(0); break;
    }
    return true;
}

KbxBlock* sprite(int w, int h) {
    KbxBlock* b = kbx_new_block((int16_t)w, (int16_t)h);
    // Pixels start 0, 1, 2, 0, 4, 5, so non-zero runs are at most two long.
    for (int i = 0; i < w * h; i++) kbx_block_pixels(b)[i] = (uint8_t)(i % 3 ? i : 0);
    return b;
}

void report(benchmark::State& state, int64_t pixels_per_op) {
    // kIsRate divides by the elapsed time, so the counter takes the total of all iterations.
    state.counters["pixels/s"] = benchmark::Counter((double)pixels_per_op * state.iterations(), benchmark::Counter::kIsRate);
}

void bar(benchmark::State& state, Surface surface) {
    int w = (int)state.range(0), h = (int)state.range(1);
    if (!prepare(surface, w, h)) return state.SkipWithError("mode not set");
    uint8_t c = 0;
    for (auto _ : state) {
        kbx_set_colour(c++);
        kbx_draw_bar(0, 0, (int16_t)(w - 1), (int16_t)(h - 1));
    }
    report(state, (int64_t)w * h);
}

void put_block(benchmark::State& state, Surface surface, int transparent) {
    int w = (int)state.range(0), h = (int)state.range(1);
    if (!prepare(surface, w, h)) return state.SkipWithError("mode not set");
    KbxBlock* b = sprite(64, 64);
    int x = 0;
    for (auto _ : state) {
        // At 640 x 480, x runs from -16 to 591 and y from 0 to 447, so some puts cross the left,
        // right or bottom edge. The report counts all 4,096 pixels either way.
        kbx_put_block((int16_t)(x % (w - 32) - 16), (int16_t)(x % (h - 32)), b, transparent);
        x += 7;
    }
    kbx_free_block(b);
    report(state, 64 * 64);
}

void text(benchmark::State& state, Surface surface) {
    int w = (int)state.range(0), h = (int)state.range(1);
    if (!prepare(surface, w, h)) return state.SkipWithError("mode not set");
    kbx_set_text_mode(2);
    static const char line[] = "FPS:70 Quazel terrain demo 0123456789";
    int y = 0;
    for (auto _ : state) {
        kbx_draw_text(4, (int16_t)y, nullptr, line);
        // At a height of 480 the rows go 0, 8, up to 464, then 472 % 472 starts again at 0.
        y = (y + 8) % (h - 8);
    }
    // Subtracting 1 drops the closing NUL: 37 characters x 64 = 2,368 pixels per call.
    report(state, (int64_t)(sizeof line - 1) * 64);
}

void show(benchmark::State& state, Surface surface) {
    int w = (int)state.range(0), h = (int)state.range(1);
    if (!prepare(surface, w, h)) return state.SkipWithError("mode not set");
    if (surface == ON_BANKED) kbx_set_active_page(1);  // shown by copying the virtual screen
    for (auto _ : state) kbx_show_page(0);
    report(state, (int64_t)w * h);
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Args({640, 480});
    b->Args({1024, 768});
}

}  // namespace

// The second argument only names the run; those after it are passed on behind the state.
BENCHMARK_CAPTURE(bar, block, ON_BLOCK)->Apply(sizes);
BENCHMARK_CAPTURE(bar, lfb_page, ON_LFB_PAGE)->Apply(sizes);
BENCHMARK_CAPTURE(bar, banked, ON_BANKED)->Apply(sizes);
BENCHMARK_CAPTURE(put_block, block_opaque, ON_BLOCK, 0)->Apply(sizes);
BENCHMARK_CAPTURE(put_block, block_transparent, ON_BLOCK, 1)->Apply(sizes);
BENCHMARK_CAPTURE(put_block, lfb_opaque, ON_LFB_PAGE, 0)->Apply(sizes);
BENCHMARK_CAPTURE(put_block, lfb_transparent, ON_LFB_PAGE, 1)->Apply(sizes);
BENCHMARK_CAPTURE(put_block, banked_opaque, ON_BANKED, 0)->Apply(sizes);
BENCHMARK_CAPTURE(put_block, banked_transparent, ON_BANKED, 1)->Apply(sizes);
BENCHMARK_CAPTURE(text, block, ON_BLOCK)->Apply(sizes);
BENCHMARK_CAPTURE(text, lfb_page, ON_LFB_PAGE)->Apply(sizes);
BENCHMARK_CAPTURE(text, banked, ON_BANKED)->Apply(sizes);
BENCHMARK_CAPTURE(show, lfb_flip, ON_LFB_PAGE)->Apply(sizes);
BENCHMARK_CAPTURE(show, banked_copy, ON_BANKED)->Apply(sizes);
