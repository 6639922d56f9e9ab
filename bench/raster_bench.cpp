// Pixels per second of the software rasterizers by render method: a mesh
// of triangles of mixed sizes drawn into a 320 x 200 page, each method
// through its own triangle routine (plain and, for some, the clipped form).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "engine/qz.h"
#include "engine/soft/qzsoft.h"
#include "pc/pc.h"
#include "toolkit/kbx.h"

namespace {

// One scene is built on first use and shared by the benchmarks here. run() points the engine's
// global state (target page, clip rectangle, span mode) at it, then redraws its 80 triangles each
// iteration through a Draw function; small adapters give the raster routines that one signature.
// qz_span_pixel_count is cleared before each pass and summed after it, and the sum becomes a rate.
// The scene is fetched before the timed loop, so building it is not measured.
constexpr int W = 320, H = 200;

struct Scene {
    KbxBlock* page = nullptr;
    KbxBlock* texture = nullptr;  // 256 x 256, wraps
    uint8_t table[256 * 256];     // shade rows, translucency or source-transform table
    std::vector<QzPolygon> mesh;
};

Scene* scene() {
    static Scene* s = nullptr;
    if (s) return s;
    pc_reset();
    s = new Scene;
    s->page = kbx_new_block(W, H);
    s->texture = kbx_new_block(256, 256);
    // Values run from 0 to 251, so none overflows a byte; 0 turns up only where i is a multiple of
    // 1255, as both 251 and 5 must divide it.
    for (int i = 0; i < 256 * 256; i++) kbx_block_pixels(s->texture)[i] = (uint8_t)((i * 7) % 251 + (i % 5 == 0 ? 0 : 1));
    // Row r, column c holds (3c + r) mod 256: row 2, column 10 gives 32.
    for (int i = 0; i < 256 * 256; i++) s->table[i] = (uint8_t)(i * 3 + (i >> 8));
    // A grid of 8 x 5 cells of 40 x 40 pixels, two triangles each, with
    // texture coordinates and depths that vary over the page.
    for (int cy = 0; cy < 5; cy++)
        for (int cx = 0; cx < 8; cx++) {
            // Corners are inclusive: the last cell ends at x = 280 + 39 = 319 and y = 160 + 39 =
            // 199, so the mesh stays inside the page even for the routines without a clipped form.
            const int x0 = cx * 40, y0 = cy * 40, x1 = x0 + 39, y1 = y0 + 39;
            auto vertex = [&](int x, int y) {
                QzPolygonVertex v{};
                v.x = x;
                v.y = y;
                // 16.16 texels. The modulo restarts at x = 200, a cell's left edge, so u still
                // rises across each cell: the fifth runs from 160 to 199, the sixth from 0 to 39.
                v.u = (x % 200) * 65536;
                v.v = (y % 200) * 65536;
                v.ooz = 1.0f / (1.0f + (float)y / 50.0f);
                v.shade = (int32_t)((16 + (x + y) / 16) << 16);
                return v;
            };
            QzPolygon a{}, b{};
            a.v[0] = vertex(x0, y0);
            a.v[1] = vertex(x1, y0);
            a.v[2] = vertex(x0, y1);
            b.v[0] = vertex(x1, y0);
            b.v[1] = vertex(x1, y1);
            b.v[2] = vertex(x0, y1);
            s->mesh.push_back(a);
            s->mesh.push_back(b);
        }
    return s;
}

using Draw = void (*)(QzPolygon* p, const Scene* s);

void run(benchmark::State& state, int32_t mode, Draw draw) {
    Scene* s = scene();
    // These are globals, and the mode differs between benchmarks, so each run must set them before
    // it draws.
    kbx_set_target(s->page);
    qz_set_clip_rect(0, 0, W - 1, H - 1);
    qz_front_to_back = 0;
    qz_span.mode = mode;
    int64_t pixels = 0;
    for (auto _ : state) {
        qz_span_pixel_count = 0;
        for (QzPolygon& p : s->mesh) draw(&p, s);
        pixels += qz_span_pixel_count;
        benchmark::DoNotOptimize(kbx_block_pixels(s->page)[W * H / 2]);
    }
    state.counters["pixels/s"] = benchmark::Counter((double)pixels, benchmark::Counter::kIsRate);
    state.counters["triangles/s"] =
        benchmark::Counter((double)s->mesh.size() * (double)state.iterations(), benchmark::Counter::kIsRate);
}

void wireframe(QzPolygon* p, const Scene*) { qz_raster_wireframe(p, 3); }
void flat(QzPolygon* p, const Scene*) { qz_raster_flat(p); }
void flat_clipped(QzPolygon* p, const Scene*) { qz_raster_flat_clipped(p, 15); }
void gouraud(QzPolygon* p, const Scene*) { qz_raster_gouraud(p); }
void ltextured(QzPolygon* p, const Scene* s) { qz_raster_ltextured(p, s->texture); }
void ltextured_clipped(QzPolygon* p, const Scene* s) { qz_raster_ltextured_clipped(p, s->texture); }
void ptextured(QzPolygon* p, const Scene* s) { qz_raster_ptextured(p, s->texture); }
void ptextured_clipped(QzPolygon* p, const Scene* s) { qz_raster_ptextured_clipped(p, s->texture); }
// This one reads the scene's table, not its texture.
void source_transform(QzPolygon* p, const Scene* s) { qz_raster_source_transform(p, s->table); }

}  // namespace

BENCHMARK_CAPTURE(run, T_WIREFRAME, 0, wireframe);
BENCHMARK_CAPTURE(run, T_FLAT, 0, flat);
BENCHMARK_CAPTURE(run, T_FLAT_clipped, 0, flat_clipped);
BENCHMARK_CAPTURE(run, T_GOURAUD, 0, gouraud);
BENCHMARK_CAPTURE(run, T_LTEXTURED, 0, ltextured);
BENCHMARK_CAPTURE(run, T_LXTEXTURED, QZ_RASTER_TRANSPARENT, ltextured);
BENCHMARK_CAPTURE(run, T_LTEXTURED_clipped, 0, ltextured_clipped);
BENCHMARK_CAPTURE(run, T_PTEXTURED, 0, ptextured);
BENCHMARK_CAPTURE(run, T_PWTEXTURED, QZ_RASTER_WRAP, ptextured);
BENCHMARK_CAPTURE(run, T_PXTEXTURED, QZ_RASTER_TRANSPARENT, ptextured);
BENCHMARK_CAPTURE(run, T_PXWTEXTURED, QZ_RASTER_WRAP | QZ_RASTER_TRANSPARENT, ptextured);
BENCHMARK_CAPTURE(run, T_PTEXTURED_clipped, 0, ptextured_clipped);
BENCHMARK_CAPTURE(run, T_SOURCETRANSFORM, 0, source_transform);
