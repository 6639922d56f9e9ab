// The software 3D board's fill rate: full-screen quads at 640 x 480 in the
// states the back end uses most (Gouraud, bilinear decal texture with
// depth, textured and blended), pixels per second of wall time: the board
// draws with several threads.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "pc/board3d/glide.h"
#include "pc/host.h"

namespace {

GrVertex corner(float x, float y, float s, float t, float oow) {
    GrVertex v{};
    v.x = x;
    v.y = y;
    v.r = x * 0.3f;
    v.g = 128.0f;
    v.b = y * 0.5f;
    v.a = 160.0f;
    v.oow = oow;
    v.tmuvtx[0].sow = s * oow;
    v.tmuvtx[0].tow = t * oow;
    v.tmuvtx[0].oow = oow;
    return v;
}

void open_board() {
    PcSettings s;
    s.board = "voodoo";
    std::string error;
    pc_boot(s, &error);
    grGlideInit();
    grSstWinOpen(0, GR_RESOLUTION_640x480, GR_REFRESH_60Hz, GR_COLORFORMAT_RGBA, GR_ORIGIN_UPPER_LEFT, 2, 1);
    grRenderBuffer(GR_BUFFER_BACKBUFFER);
    std::vector<uint16_t> texels(64 * 64);
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint16_t(i * 2654435761u >> 16);
    const GrMipMapId_t id = guTexAllocateMemory(GR_TMU0, GR_MIPMAPLEVELMASK_BOTH, 64, 64, GR_TEXFMT_RGB_565,
                                                GR_MIPMAP_NEAREST, GR_LOD_64, GR_LOD_64, GR_ASPECT_1x1,
                                                GR_TEXTURECLAMP_WRAP, GR_TEXTURECLAMP_WRAP, GR_TEXTUREFILTER_BILINEAR,
                                                GR_TEXTUREFILTER_BILINEAR, 0.0f, FXFALSE);
    guTexDownloadMipMap(id, texels.data(), nullptr);
    guTexSource(id);
}

void fill(benchmark::State& state, void (*setup)()) {
    open_board();
    setup();
    const GrVertex a = corner(0, 0, 0, 0, 1.0f / 10), b = corner(640, 0, 1024, 0, 1.0f / 40),
                   c = corner(640, 480, 1024, 768, 1.0f / 40), d = corner(0, 480, 0, 768, 1.0f / 10);
    for (auto _ : state) {
        grBufferClear(0, 0, 0xFFFF);
        grDrawTriangle(&a, &b, &c);
        grDrawTriangle(&a, &c, &d);
    }
    state.SetItemsProcessed(state.iterations() * 640 * 480);
    grGlideShutdown();
}

void gouraud() { guColorCombineFunction(GR_COLORCOMBINE_ITRGB); }
void textured_depth() {
    guColorCombineFunction(GR_COLORCOMBINE_TEXTURE_TIMES_ITRGB);
    grTexCombineFunction(GR_TMU0, GR_TEXTURECOMBINE_DECAL);
    grDepthBufferMode(GR_DEPTHBUFFER_WBUFFER);
    grDepthBufferFunction(GR_CMP_LESS);
    grDepthMask(FXTRUE);
}
void textured_blended() {
    textured_depth();
    guAlphaSource(GR_ALPHASOURCE_ITERATED_ALPHA);
    grAlphaBlendFunction(GR_BLEND_SRC_ALPHA, GR_BLEND_ONE_MINUS_SRC_ALPHA, GR_BLEND_ONE, GR_BLEND_ZERO);
    GrFog_t table[GR_FOG_TABLE_SIZE];
    guFogGenerateLinear(table, 5.0f, 50.0f);
    grFogTable(table);
    grFogMode(GR_FOG_WITH_TABLE);
}

void BM_BoardGouraud(benchmark::State& s) { fill(s, gouraud); }
void BM_BoardTexturedDepth(benchmark::State& s) { fill(s, textured_depth); }
void BM_BoardTexturedBlendedFogged(benchmark::State& s) { fill(s, textured_blended); }
BENCHMARK(BM_BoardGouraud)->UseRealTime();
BENCHMARK(BM_BoardTexturedDepth)->UseRealTime();
BENCHMARK(BM_BoardTexturedBlendedFogged)->UseRealTime();

}  // namespace
