// Loading objects: a 5,000-face object read from memory into fresh tables,
// on the software devices' 16.16 coordinates.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/qz.h"
#include "fuzz/fuzz_engine_entries.h"
#include "tests/engine/qzo_builder.h"
#include "tests/engine/qzo_fixture.h"

namespace {

void BM_LoadObject5000Faces(benchmark::State& state)
{
    std::vector<uint8_t> file = qzo_build(qzo_grid_fixture(50, 50));  // 2 x 50 x 50 faces
    qz_device.add_texture = qz_add_texture;
    qz_device.alloc_textures = qz_alloc_textures;
    qz_device.free_textures = qz_free_textures;
    qz_device.load_texture = fuzz_engine::load_texture;  // no files: a small image per name
    qz_glide_coords = 0;
    qz_alloc_materials(64);
    qz_alloc_textures(16);
    qz_alloc_shade_tables(8);
    int64_t faces = 0;
    for (auto _ : state) {
        KbxReader* r = kbx_reader_from_memory(file.data(), file.size());
        QzObject* o = qz_read_object(r, 0);
        kbx_close_reader(r);
        faces += qz_count_object_faces(o);
        benchmark::DoNotOptimize(o);
        qz_free_object(o);
    }
    state.SetItemsProcessed(faces);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
    qz_free_textures();
    qz_free_shade_tables();
    qz_free_materials();
}
BENCHMARK(BM_LoadObject5000Faces)->Unit(benchmark::kMicrosecond);

}  // namespace
