// The software 3D board's fill rate: full-screen quads at 640 x 480 in the
// states the back end uses most (Gouraud; a bilinear, perspective texture
// times the iterated colour with w-depth; the same blended and fogged by
// table), pixels per second of wall time. The board draws with a thread per
// core the process may use: run under taskset -c N for one core. Where
// OSMesa is built in, llvmpipe draws the same quad in the same state (as
// many rasterizer threads as cores, unless LP_NUM_THREADS says otherwise),
// a quad after each of the board's: llvmpipe_px/s, and x_llvmpipe = the
// board's rate over llvmpipe's.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/llvmpipe.h"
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

enum Kind { GOURAUD, TEXTURED_DEPTH, TEXTURED_BLENDED_FOGGED };

#ifdef QZ_HAVE_OSMESA
int usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0 ? CPU_COUNT(&set) : 1;
}

// The quad of fill() in clip coordinates (w = 1 / oow) for llvmpipe, in
// the kind's state.
struct GlQuad {
    Llvmpipe gl;
    std::vector<float> xyzw, st, rgba;

    GlQuad(Kind kind, const GrVertex* const* corners) : gl(640, 480, usable_cores()) {
        for (int i : {0, 1, 2, 0, 2, 3}) {
            const GrVertex& v = *corners[i];
            const float w = 1.0f / v.oow;
            const float p[4] = {(v.x / 320.0f - 1.0f) * w, (1.0f - v.y / 240.0f) * w, 0.5f * w, w};
            xyzw.insert(xyzw.end(), p, p + 4);
            st.push_back(v.tmuvtx[0].sow * w / 256.0f);
            st.push_back(v.tmuvtx[0].tow * w / 256.0f);
            rgba.insert(rgba.end(), {v.r / 255.0f, v.g / 255.0f, v.b / 255.0f, v.a / 255.0f});
        }
        if (kind != GOURAUD) {
            std::vector<uint32_t> texels(64 * 64);
            for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint32_t(i * 2654435761u) | 0xFF000000u;
            gl.load_texture(texels, 64, true);
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(GL_LESS);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glTexCoordPointer(2, GL_FLOAT, 0, st.data());
        }
        if (kind == TEXTURED_BLENDED_FOGGED) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glEnable(GL_FOG);
            glFogi(GL_FOG_MODE, GL_LINEAR);
            glFogf(GL_FOG_START, 5.0f);
            glFogf(GL_FOG_END, 50.0f);
        }
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glVertexPointer(4, GL_FLOAT, 0, xyzw.data());
        glColorPointer(4, GL_FLOAT, 0, rgba.data());
        draw();  // compiles the state's shaders
    }
    void draw() {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDrawArrays(GL_TRIANGLES, 0, 6);
        glFinish();
    }
};
#endif

void fill(benchmark::State& state, Kind kind, void (*setup)()) {
    open_board();
    setup();
    const GrVertex a = corner(0, 0, 0, 0, 1.0f / 10), b = corner(640, 0, 1024, 0, 1.0f / 40),
                   c = corner(640, 480, 1024, 768, 1.0f / 40), d = corner(0, 480, 0, 768, 1.0f / 10);
    auto board_frame = [&] {
        grBufferClear(0, 0, 0xFFFF);
        grDrawTriangle(&a, &b, &c);
        grDrawTriangle(&a, &c, &d);
    };
#ifdef QZ_HAVE_OSMESA
    // llvmpipe draws a quad after every board quad, so that both see the
    // machine at the same speed however it drifts.
    const GrVertex* corners[4] = {&a, &b, &c, &d};
    GlQuad gl(kind, corners);
    double gl_ms = 0.0;
#else
    (void)kind;
#endif
    double board_ms = 0.0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        Clock::time_point t = Clock::now();
        board_frame();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t).count();
        board_ms += ms;
        state.SetIterationTime(ms / 1000.0);
#ifdef QZ_HAVE_OSMESA
        t = Clock::now();
        gl.draw();
        gl_ms += std::chrono::duration<double, std::milli>(Clock::now() - t).count();
#endif
    }
    state.SetItemsProcessed(state.iterations() * 640 * 480);
    grGlideShutdown();
#ifdef QZ_HAVE_OSMESA
    state.counters["llvmpipe_px/s"] = 640.0 * 480.0 * double(state.iterations()) / (gl_ms / 1000.0);
    state.counters["x_llvmpipe"] = gl_ms / board_ms;
#endif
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

void BM_BoardGouraud(benchmark::State& s) { fill(s, GOURAUD, gouraud); }
void BM_BoardTexturedDepth(benchmark::State& s) { fill(s, TEXTURED_DEPTH, textured_depth); }
void BM_BoardTexturedBlendedFogged(benchmark::State& s) { fill(s, TEXTURED_BLENDED_FOGGED, textured_blended); }
BENCHMARK(BM_BoardGouraud)->UseManualTime();
BENCHMARK(BM_BoardTexturedDepth)->UseManualTime();
BENCHMARK(BM_BoardTexturedBlendedFogged)->UseManualTime();

}  // namespace
