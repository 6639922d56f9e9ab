// Pixels per second of the lit textured rasterizers (flat-shaded,
// translucent, Gouraud-shaded; affine, offset-table and perspective) over
// a mesh of 40 x 40 pixel cells filling a 320 x 200 page, each method
// through its triangle routine with the lookup the list drawing hands it.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/qz.h"
#include "engine/soft/qzsoft.h"
#include "pc/pc.h"
#include "toolkit/kbx.h"

namespace {

// The mesh, texture and lookup table are made once, on the first call of scene(), and reused by
// the benchmarks that follow. run() sets the engine's globals, picks the lookup (one shade row or
// the whole table), and draws the mesh through the given routine in the timed loop. The routines
// already share the Triangle signature, so they are passed in directly, with the mode flags
// choosing the wrapping and transparent variants. The pixel rate comes from qz_span_pixel_count,
// summed over the passes.
constexpr int W = 320, H = 200;

struct Scene {
    KbxBlock* page = nullptr;
    KbxBlock* texture = nullptr;  // 256 x 256, so the wrapping methods wrap
    std::vector<uint8_t> table = std::vector<uint8_t>(256 * 256);
    std::vector<QzPolygon> mesh;
};

Scene* scene() {
    static Scene* s = nullptr;
    // The blocks and mesh live until the process ends; pc_reset() therefore runs once, before they
    // are allocated.
    if (s) return s;
    pc_reset();
    s = new Scene;
    s->page = kbx_new_block(W, H);
    s->texture = kbx_new_block(256, 256);
    uint8_t* texels = kbx_block_pixels(s->texture);
    // Exactly the texels whose index divides by 7 are 0; the others lie between 1 and 251, so a 0
    // is never produced by accident. Index 1 gives 14, index 7 gives 0.
    for (int i = 0; i < 256 * 256; i++) texels[i] = (uint8_t)(i % 7 == 0 ? 0 : (i * 13) % 251 + 1);
    // Row r, column c holds (r + 3c) mod 256: row 12, column 10 gives 42.
    for (int i = 0; i < 256 * 256; i++) s->table[i] = (uint8_t)((i >> 8) + (i & 255) * 3);
    // Shades vary over the page (Gouraud-shaded), 1/z with the row
    // (perspective), texture coordinates with the position.
    auto vertex = [](int x, int y) {
        QzPolygonVertex v{};
        v.x = x;
        v.y = y;
        v.u = (x % 200) * 65536;
        v.v = (y % 200) * 65536;
        // Falls from 1 on the top row to about 0.2 at y = 199 (1 / 4.98); u and v are stored
        // undivided.
        v.ooz = 1.0f / (1.0f + (float)y / 50.0f);
        // In 16.16, the whole part goes from 8 at the top left to 8 + 717 / 12 = 67 at the bottom
        // right.
        v.shade = (8 + (x + 2 * y) / 12) << 16;
        return v;
    };
    for (int cy = 0; cy < 5; cy++)
        for (int cx = 0; cx < 8; cx++) {
            const int x0 = cx * 40, y0 = cy * 40, x1 = x0 + 39, y1 = y0 + 39;
            // Both triangles share the diagonal from (x1, y0) to (x0, y1) and wind the same way;
            // the fields not set here stay zero.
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

using Triangle = void (*)(QzPolygon*, const KbxBlock*, const uint8_t*);

// `row`: the flat-shaded routines take one shade row, the others the table.
void run(benchmark::State& state, int32_t mode, Triangle draw, bool row) {
    Scene* s = scene();
    kbx_set_target(s->page);
    qz_set_clip_rect(0, 0, W - 1, H - 1);
    qz_front_to_back = 0;
    qz_span.mode = mode;
    // Row 12 starts at byte 3072. A routine that indexes the whole table must get its start
    // instead, or its lookups would land 12 rows too far on.
    const uint8_t* lookup = row ? s->table.data() + 12 * 256 : s->table.data();
    int64_t pixels = 0;
    for (auto _ : state) {
        qz_span_pixel_count = 0;
        for (QzPolygon& p : s->mesh) draw(&p, s->texture, lookup);
        pixels += qz_span_pixel_count;
        // Reading a drawn pixel (row 100, column 0) makes the page's contents count as used.
        benchmark::DoNotOptimize(kbx_block_pixels(s->page)[W * H / 2]);
    }
    state.counters["pixels/s"] = benchmark::Counter((double)pixels, benchmark::Counter::kIsRate);
}

constexpr int32_t WRAP = QZ_RASTER_WRAP, CLEAR = QZ_RASTER_TRANSPARENT, BOTH = QZ_RASTER_WRAP | QZ_RASTER_TRANSPARENT;

}  // namespace

BENCHMARK_CAPTURE(run, T_LFLAT_TEXTURED, 0, qz_raster_lflat_textured, true);
BENCHMARK_CAPTURE(run, T_LXFLAT_TEXTURED, CLEAR, qz_raster_lflat_textured, true);
BENCHMARK_CAPTURE(run, T_FLAT_TEXTURED, 0, qz_raster_flat_textured, true);
BENCHMARK_CAPTURE(run, T_WFLAT_TEXTURED, WRAP, qz_raster_flat_textured, true);
BENCHMARK_CAPTURE(run, T_XFLAT_TEXTURED, CLEAR, qz_raster_flat_textured, true);
BENCHMARK_CAPTURE(run, T_XWFLAT_TEXTURED, BOTH, qz_raster_flat_textured, true);
BENCHMARK_CAPTURE(run, T_FLAT_TEXTURED_clipped, 0, qz_raster_flat_textured_clipped, true);
BENCHMARK_CAPTURE(run, T_PFLAT_TEXTURED, 0, qz_raster_pflat_textured, true);
BENCHMARK_CAPTURE(run, T_PWFLAT_TEXTURED, WRAP, qz_raster_pflat_textured, true);
// From here on the routines take the whole table, hence false.
BENCHMARK_CAPTURE(run, T_LTRANSLUCENT_TEXTURED, 0, qz_raster_ltranslucent, false);
BENCHMARK_CAPTURE(run, T_TRANSLUCENT_TEXTURED, 0, qz_raster_translucent, false);
BENCHMARK_CAPTURE(run, T_WTRANSLUCENT_TEXTURED, WRAP, qz_raster_translucent, false);
BENCHMARK_CAPTURE(run, T_XWTRANSLUCENT_TEXTURED, BOTH, qz_raster_translucent, false);
BENCHMARK_CAPTURE(run, T_PTRANSLUCENT_TEXTURED, 0, qz_raster_ptranslucent, false);
BENCHMARK_CAPTURE(run, T_LGOURAUD_TEXTURED, 0, qz_raster_lgouraud_textured, false);
BENCHMARK_CAPTURE(run, T_LXGOURAUD_TEXTURED, CLEAR, qz_raster_lgouraud_textured, false);
BENCHMARK_CAPTURE(run, T_GOURAUD_TEXTURED8, 0, qz_raster_gouraud_textured, false);
BENCHMARK_CAPTURE(run, T_WGOURAUD_TEXTURED8, WRAP, qz_raster_gouraud_textured, false);
BENCHMARK_CAPTURE(run, T_XWGOURAUD_TEXTURED8, BOTH, qz_raster_gouraud_textured, false);
BENCHMARK_CAPTURE(run, T_GOURAUD_TEXTURED8_clipped, 0, qz_raster_gouraud_textured_clipped, false);
BENCHMARK_CAPTURE(run, T_PGOURAUD_TEXTURED, 0, qz_raster_pgouraud_textured, false);
BENCHMARK_CAPTURE(run, T_PWGOURAUD_TEXTURED, WRAP, qz_raster_pgouraud_textured, false);
BENCHMARK_CAPTURE(run, T_PXWGOURAUD_TEXTURED, BOTH, qz_raster_pgouraud_textured, false);
BENCHMARK_CAPTURE(run, T_PGOURAUD_TEXTURED_clipped, 0, qz_raster_pgouraud_textured_clipped, false);
