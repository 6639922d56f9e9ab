// Loading pictures and sprite files: a 1024 x 768 PCX and a 1024-sprite file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "pc/pc.h"
#include "toolkit/kbx.h"

namespace {

// A scratch directory with the two files, made once.
struct Files {
    std::filesystem::path dir;
    Files()
    {
        pc_reset();
        char tmpl[] = "/tmp/kbxbenchXXXXXX";
        // mkdtemp fills in the X's of tmpl in place, so the template must be a writable array.
        dir = mkdtemp(tmpl);
        // From here on the benchmarks can use bare file names.
        std::filesystem::current_path(dir);
        KbxPalette pal = {};
        KbxBlock* pic = kbx_new_block(1024, 768);
        uint8_t* p = kbx_block_pixels(pic);
        // A landscape-like picture: runs of a few pixels, some noise.
        uint32_t s = 1;
        for (int i = 0; i < 1024 * 768; i++) {
            // A new value every fifth pixel gives runs of five, which carry over row ends because
            // 1,024 is not a multiple of 5.
            if (i % 5 == 0)
                s = s * 1664525u + 1013904223u;
            p[i] = uint8_t(s >> 24);
        }
        kbx_save_pcx("big.pcx", pic, &pal);
        kbx_free_block(pic);
        KbxSpriteSet set[1024];
        for (int i = 0; i < 1024; i++) {
            set[i] = kbx_new_block(32, 32);
            // memset keeps the low byte only, so sprite 256 is filled with 0 like sprite 0.
            std::memset(kbx_block_pixels(set[i]), i, 32 * 32);
        }
        kbx_save_sprites(&pal, "tiles.spr", set, 0, 1023);
        kbx_free_sprites(set, 0, 1023);
    }
    ~Files() { std::filesystem::remove_all(dir); }
};

Files& files()
{
    // Built on the first call and destroyed at exit, which removes the directory.
    static Files f;
    return f;
}

void BM_LoadPcx1024x768(benchmark::State& state)
{
    // Called before the loop to keep the writing of the files out of the timing.
    files();
    KbxPalette pal;
    for (auto _ : state) {
        KbxBlock* b = kbx_load_pcx("big.pcx", &pal);
        benchmark::DoNotOptimize(b);
        kbx_free_block(b);
    }
    state.SetItemsProcessed(state.iterations() * 1024 * 768);
}
BENCHMARK(BM_LoadPcx1024x768);

void BM_LoadSprites1024(benchmark::State& state)
{
    files();
    KbxPalette pal;
    static KbxSpriteSet set[1024];
    for (auto _ : state) {
        kbx_load_sprites(&pal, "tiles.spr", set, 0, 1023);
        // Each pass frees what it loaded, so the time covers both loading and freeing.
        kbx_free_sprites(set, 0, 1023);
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_LoadSprites1024);

}  // namespace
