// Writing one snapshot: a 640 x 400 frame as an RGB PNG and a 320 x 200
// frame as an indexed one, pictures of shaded bands with a little noise.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "pc/video.h"

namespace {

// Each benchmark builds its picture once, outside the timing, then write() saves it to the same
// temporary path every iteration and removes it at the end. The bytes come from a fixed-seed
// generator, so each run encodes the same picture.
PcPicture frame(int w, int h, bool indexed) {
    PcPicture p;
    p.width = w;
    p.height = h;
    p.indexed = indexed;
    p.pixels.resize(size_t(w) * size_t(h) * (indexed ? 1 : 3));
    uint32_t noise = 1;
    const size_t row = size_t(w) * (indexed ? 1 : 3);
    for (size_t i = 0; i < p.pixels.size(); ++i) {
        noise = noise * 1664525u + 1013904223u;
        const size_t x = i % row, y = i / row;
        // x counts bytes, so a band is 24 pixels wide when indexed but 8 in RGB. Byte 48 of row 9
        // gives 2 * 7 + 3 = 17, plus 1 about one time in 16.
        p.pixels[i] = uint8_t((x / 24 * 7 + y / 3) + ((noise >> 28) == 0 ? 1 : 0));
    }
    for (int i = 0; i < 768; ++i) p.palette[i] = uint8_t(i);
    return p;
}

void write(benchmark::State& state, int w, int h, bool indexed) {
    const PcPicture p = frame(w, h, indexed);
    // The process id keeps two runs at once from sharing a file.
    const std::string path = "/tmp/qz-snapshot-bench-" + std::to_string(getpid()) + ".png";
    for (auto _ : state)
        if (!pc_png_write(path.c_str(), p)) state.SkipWithError("cannot write the snapshot");
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations());
}

void BM_SnapshotRgb640x400(benchmark::State& s) { write(s, 640, 400, false); }
void BM_SnapshotIndexed320x200(benchmark::State& s) { write(s, 320, 200, true); }
BENCHMARK(BM_SnapshotRgb640x400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapshotIndexed320x200)->Unit(benchmark::kMillisecond);

}  // namespace
