// Block clear and block put at the mode 13h and the 1024 x 768 sizes.
#include <benchmark/benchmark.h>

#include <cstring>

#include "toolkit/kbx.h"

namespace {

void BM_ClearTarget(benchmark::State& state)
{
    auto w = int16_t(state.range(0));
    auto h = int16_t(state.range(1));
    KbxBlock* target = kbx_new_block(w, h);
    kbx_set_target(target);
    uint8_t colour = 0;
    for (auto _ : state) {
        kbx_clear_target(colour++);
        benchmark::DoNotOptimize(kbx_block_pixels(target));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * w * h);
    kbx_free_block(target);
}

// A whole block written into the block target, one row at a time at the
// target's pitch, as a put of an opaque block does.
void BM_PutBlockRows(benchmark::State& state)
{
    auto w = int16_t(state.range(0));
    auto h = int16_t(state.range(1));
    KbxBlock* source = kbx_new_block(w, h);
    KbxBlock* target = kbx_new_block(int16_t(w + 16), int16_t(h + 16));
    uint8_t* s = kbx_block_pixels(source);
    for (int i = 0; i < w * h; i++)
        s[i] = uint8_t(i * 7);
    kbx_set_target(target);
    const int x = 8, y = 8;
    for (auto _ : state) {
        const uint8_t* src = kbx_block_pixels(source);
        uint8_t* dst = kbx_screen.pixels + y * kbx_screen.width + x;
        for (int row = 0; row < h; row++) {
            std::memcpy(dst, src, size_t(w));
            src += w;
            dst += kbx_screen.width;
        }
        benchmark::DoNotOptimize(kbx_screen.pixels);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * w * h);
    kbx_free_block(target);
    kbx_free_block(source);
}

}  // namespace

BENCHMARK(BM_ClearTarget)->Args({320, 200})->Args({1024, 768});
BENCHMARK(BM_PutBlockRows)->Args({320, 200})->Args({1024, 768});
