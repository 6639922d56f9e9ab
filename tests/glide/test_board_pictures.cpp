// The board's pictures pinned by digest: one scene of overlapping
// triangles, clipped triangles and lines, with colours, alphas, depths and
// texture coordinates beyond their ranges, drawn in each state of a table
// that walks the pixel pipeline (combine functions and factors, texture
// formats, filters, clamps and levels, depth modes, fog, blending, chroma
// key, alpha test, dither). A change to the rasterizer that keeps these
// digests draws the same pixels.
//
// The digests live in board_pictures.txt beside this file. To rewrite them
// after a deliberate change of pictures:
//   QZ_UPDATE_GOLDENS=1 build/plain/bin/test_glide --gtest_filter='BoardPictures.*'
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pc/board3d/glide.h"
#include "pc/host.h"
#include "tests/common/goldens.h"

namespace {

// The window opened below is fixed at GR_RESOLUTION_640x480, so these two must agree with it: they
// size the read-back buffer and its row stride, and they spread the scene.
constexpr int W = 640, H = 480;

std::string golden_path() {
    const std::string here = __FILE__;
    return here.substr(0, here.find_last_of('/') + 1) + "board_pictures.txt";
}

// FNV-1a, 64 bits, over the buffer's bytes.
std::string digest(const std::vector<uint16_t>& px) {
    uint64_t h = 14695981039346656037ull;
    for (uint16_t p : px)
        for (int k = 0; k < 2; ++k) {
            // Low byte first by shifting, so the digest does not depend on the host's byte order.
            h ^= uint8_t(p >> (8 * k));
            h *= 1099511628211ull;
        }
    // Sixteen hex digits, padded with zeros, and the terminator.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// A small generator of its own keeps the scene the same with every standard library. Any change to
// it, or one more draw from it, moves everything drawn afterwards and so changes the digests.
struct Random {
    uint32_t state;
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so they are dropped.
        return state >> 8;
    }
    // Both ends can occur: 0 gives lo and 0xFFFF gives hi.
    float in(float lo, float hi) { return lo + (hi - lo) * float(next() & 0xFFFF) / 65535.0f; }
};

// The order of the draws is part of the picture: swapping two lines here gives different vertices
// for the same seed.
GrVertex vertex(Random& r, float cx, float cy, float radius) {
    // Fields not set below stay zero, so no stray memory can reach the board.
    GrVertex v{};
    v.x = cx + r.in(-radius, radius);
    v.y = cy + r.in(-radius, radius);
    // Colours and alpha run past 0..255 and ooz past 0..65535 on both sides, so that the overflow
    // handling is pinned too.
    v.r = r.in(-30.0f, 290.0f);
    v.g = r.in(-30.0f, 290.0f);
    v.b = r.in(-30.0f, 290.0f);
    v.a = r.in(-20.0f, 280.0f);
    v.ooz = r.in(-2000.0f, 70000.0f);
    v.oow = 1.0f / r.in(0.8f, 300.0f);
    const float s = r.in(-300.0f, 800.0f), t = r.in(-300.0f, 800.0f);
    // Texture coordinates go in divided by w. With w = 2, oow is 0.5 and s = 800 is passed as 400;
    // the board divides by the interpolated oow again at each pixel.
    v.tmuvtx[0].sow = s * v.oow;
    v.tmuvtx[0].tow = t * v.oow;
    v.tmuvtx[0].oow = v.oow;
    return v;
}

// The scene: large and small triangles over the screen and past its
// edges, both windings, some through the clipping set-up, and lines.
void draw_scene() {
    // Seeded afresh on each call, so every state draws the same geometry and pictures differ only
    // by state.
    Random r{12345};
    for (int i = 0; i < 60; ++i) {
        // The radii take turns: i = 0 gives 260, i = 1 gives 60, i = 2 gives 6, which makes twenty
        // triangles of each size. With a centre up to 40 pixels outside, a large one can reach 300
        // pixels past an edge.
        const float radius = i % 3 == 0 ? 260.0f : i % 3 == 1 ? 60.0f : 6.0f;
        const float cx = r.in(-40.0f, W + 40.0f), cy = r.in(-40.0f, H + 40.0f);
        const GrVertex a = vertex(r, cx, cy, radius), b = vertex(r, cx, cy, radius), c = vertex(r, cx, cy, radius);
        // Takes i = 3, 10, 17 and so on to 59, nine triangles. As 7 and 3 share no factor, all
        // three sizes go through the clipping path.
        if (i % 7 == 3)
            guDrawTriangleWithClip(&a, &b, &c);
        else
            grDrawTriangle(&a, &b, &c);
    }
    for (int i = 0; i < 12; ++i) {
        const GrVertex a = vertex(r, r.in(0, W), r.in(0, H), 200.0f), b = vertex(r, r.in(0, W), r.in(0, H), 200.0f);
        grDrawLine(&a, &b);
    }
}

// Texels of a hashed pattern for every level of a mipmap chain.
std::vector<uint16_t> texels16(size_t n, uint32_t seed) {
    std::vector<uint16_t> t(n);
    // The 16-bit cast keeps bits 13 to 28 of the product, so neighbouring texels differ strongly
    // and a wrong texel address shows in the digest.
    for (size_t i = 0; i < n; ++i) t[i] = uint16_t((i + seed) * 2654435761u >> 13);
    return t;
}

// The defaults describe a single 64 x 64 level of RGB 565, wrapped and bilinear. A case changes
// only the fields it is about; a chain of levels needs small set to a lesser size than large.
struct Texture {
    GrTextureFormat_t format = GR_TEXFMT_RGB_565;
    GrLOD_t large = GR_LOD_64, small = GR_LOD_64;
    GrAspectRatio_t aspect = GR_ASPECT_1x1;
    GrTextureClampMode_t s_clamp = GR_TEXTURECLAMP_WRAP, t_clamp = GR_TEXTURECLAMP_WRAP;
    GrTextureFilterMode_t min = GR_TEXTUREFILTER_BILINEAR, mag = GR_TEXTUREFILTER_BILINEAR;
    GrMipMapMode_t mipmap = GR_MIPMAP_NEAREST;
    float lod_bias = 0.0f;
};

// Allocates, fills and selects the texture, then passes it through unchanged to the colour
// combine. A failed ASSERT here returns from load only: the calling case carries on and the scene
// is still drawn, with the failure recorded.
void load(const Texture& t) {
    const GrMipMapId_t id = guTexAllocateMemory(GR_TMU0, GR_MIPMAPLEVELMASK_BOTH, 0, 0, t.format, t.mipmap, t.small,
                                                t.large, t.aspect, t.s_clamp, t.t_clamp, t.min, t.mag, t.lod_bias,
                                                FXFALSE);
    ASSERT_NE(id, GR_NULL_MIPMAP_HANDLE);
    // Enough texels for any chain here (two bytes each at most).
    const std::vector<uint16_t> data = texels16(64 * 64 * 2, t.format);
    guTexDownloadMipMap(id, data.data(), nullptr);
    guTexSource(id);
    grTexCombineFunction(GR_TMU0, GR_TEXTURECOMBINE_DECAL);
}

// Sets the table and the colour but no fog mode, which each case picks for itself.
void fog_table() {
    GrFog_t table[GR_FOG_TABLE_SIZE];
    guFogGenerateLinear(table, 5.0f, 120.0f);
    grFogTable(table);
    grFogColorValue(0x00305070);
}

// The name is the key in the digest file and must be unique; renaming a case orphans its digest.
// The setup runs on a freshly opened, cleared window, so it states only what differs from the
// board's defaults.
struct Case {
    const char* name;
    std::function<void()> setup;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> list = {
        {"gouraud", [] { guColorCombineFunction(GR_COLORCOMBINE_ITRGB); }},
        {"constant", [] {
             guColorCombineFunction(GR_COLORCOMBINE_CCRGB);
             // Colour words are ARGB, as the window is opened with GR_COLORFORMAT_ARGB: alpha
             // 0x80, red 0xC0, green 0x40, blue 0x20.
             grConstantColorValue(0x80C04020);
         }},
        {"decal_point_wrap", [] {
             Texture t;
             t.min = t.mag = GR_TEXTUREFILTER_POINT_SAMPLED;
             load(t);
             guColorCombineFunction(GR_COLORCOMBINE_DECAL_TEXTURE);
         }},
        {"decal_bilinear_clamp", [] {
             Texture t;
             t.s_clamp = t.t_clamp = GR_TEXTURECLAMP_CLAMP;
             // With the 2x1 aspect this is one level of 32 x 16, so the non-square addressing is
             // clamped as well.
             t.large = t.small = GR_LOD_32;
             t.aspect = GR_ASPECT_2x1;
             load(t);
             guColorCombineFunction(GR_COLORCOMBINE_DECAL_TEXTURE);
         }},
        {"textured_bilinear_wdepth", [] {
             load(Texture{});
             guColorCombineFunction(GR_COLORCOMBINE_TEXTURE_TIMES_ITRGB);
             grDepthBufferMode(GR_DEPTHBUFFER_WBUFFER);
             grDepthBufferFunction(GR_CMP_LESS);
             grDepthMask(FXTRUE);
         }},
        {"textured_blended_fogged", [] {
             load(Texture{});
             guColorCombineFunction(GR_COLORCOMBINE_TEXTURE_TIMES_ITRGB);
             grDepthBufferMode(GR_DEPTHBUFFER_WBUFFER);
             grDepthBufferFunction(GR_CMP_LESS);
             grDepthMask(FXTRUE);
             // Makes the vertex alpha the source alpha that the blend factors below use.
             guAlphaSource(GR_ALPHASOURCE_ITERATED_ALPHA);
             grAlphaBlendFunction(GR_BLEND_SRC_ALPHA, GR_BLEND_ONE_MINUS_SRC_ALPHA, GR_BLEND_ONE, GR_BLEND_ZERO);
             fog_table();
             grFogMode(GR_FOG_WITH_TABLE);
         }},
        {"zbuffer_lequal_unmasked_bias", [] {
             grDepthBufferMode(GR_DEPTHBUFFER_ZBUFFER);
             grDepthBufferFunction(GR_CMP_LEQUAL);
             grDepthMask(FXTRUE);
             // Added to depths that already leave the 16-bit range at both ends.
             grDepthBiasLevel(300);
         }},
        {"zbuffer_greater_masked", [] {
             // Passes depth 0x2000 because no 16-bit value is greater than the 0xFFFF of the
             // test's own clear. The background colour changes along with it.
             grBufferClear(0x00102030, 0, 0x2000);
             grDepthBufferMode(GR_DEPTHBUFFER_ZBUFFER);
             grDepthBufferFunction(GR_CMP_GREATER);
             // Drawn pixels leave the depth buffer as it was, so later triangles are not tested
             // against earlier ones.
             grDepthMask(FXFALSE);
         }},
        {"wbuffer_bias_notequal", [] {
             grDepthBufferMode(GR_DEPTHBUFFER_WBUFFER_COMPARE_TO_BIAS);
             grDepthBufferFunction(GR_CMP_NOTEQUAL);
             grDepthMask(FXTRUE);
             // In this mode the level is itself the value compared with the buffer, not an offset
             // on the pixel's depth.
             grDepthBiasLevel(-200);
         }},
        {"mipmap_levels_lod_bias", [] {
             Texture t;
             // Five levels, 64 down to 4, from which the bias of half a level shifts the choice.
             t.small = GR_LOD_4;
             t.mag = GR_TEXTUREFILTER_POINT_SAMPLED;
             t.lod_bias = 0.5f;
             load(t);
             guColorCombineFunction(GR_COLORCOMBINE_TEXTURE_TIMES_ITRGB);
         }},
        {"mipmap_disabled_filters_differ", [] {
             Texture t;
             t.small = GR_LOD_8;
             // Smaller levels are loaded although mipmapping is off, and the two filters differ,
             // so choosing a wrong level or filter shows.
             t.mipmap = GR_MIPMAP_DISABLE;
             t.min = GR_TEXTUREFILTER_POINT_SAMPLED;
             load(t);
             guColorCombineFunction(GR_COLORCOMBINE_DECAL_TEXTURE);
         }},
        {"argb4444_alpha_test_blend", [] {
             Texture t;
             t.format = GR_TEXFMT_ARGB_4444;
             load(t);
             guColorCombineFunction(GR_COLORCOMBINE_TEXTURE_TIMES_ITRGB);
             guAlphaSource(GR_ALPHASOURCE_TEXTURE_ALPHA_TIMES_ITERATED_ALPHA);
             grAlphaTestFunction(GR_CMP_GREATER);
             // Strictly greater: alpha 60 is rejected, 61 passes.
             grAlphaTestReferenceValue(60);
             grAlphaBlendFunction(GR_BLEND_SRC_ALPHA, GR_BLEND_ONE_MINUS_SRC_ALPHA, GR_BLEND_ONE, GR_BLEND_ZERO);
         }},
        {"chroma_key", [] {
             Texture t;
             t.format = GR_TEXFMT_RGB_332;
             // Point sampling keeps texels whole; bilinear mixing would turn most black texels
             // into near-blacks that miss the key.
             t.min = t.mag = GR_TEXTUREFILTER_POINT_SAMPLED;
             load(t);
             guColorCombineFunction(GR_COLORCOMBINE_DECAL_TEXTURE);
             grChromakeyValue(0x00000000);
             grChromakeyMode(GR_CHROMAKEY_ENABLE);
         }},
        {"texture_add_itrgb", [] {
             load(Texture{});
             guColorCombineFunction(GR_COLORCOMBINE_TEXTURE_ADD_ITRGB);
         }},
        {"texture_sub_itrgb", [] {
             load(Texture{});
             guColorCombineFunction(GR_COLORCOMBINE_TEXTURE_SUB_ITRGB);
         }},
        {"ccrgb_blend_itrgb_on_texalpha", [] {
             Texture t;
             // One alpha bit chooses between the constant and the vertex colour, and the bilinear
             // filter yields the mixtures in between.
             t.format = GR_TEXFMT_ARGB_1555;
             load(t);
             grConstantColorValue(0x40FF8000);
             guColorCombineFunction(GR_COLORCOMBINE_CCRGB_BLEND_ITRGB_ON_TEXALPHA);
         }},
        {"texture_times_alpha_add_itrgb", [] {
             load(Texture{});
             guColorCombineFunction(GR_COLORCOMBINE_TEXTURE_TIMES_ALPHA_ADD_ITRGB);
         }},
        {"texture_times_itrgb_add_alpha", [] {
             load(Texture{});
             guColorCombineFunction(GR_COLORCOMBINE_TEXTURE_TIMES_ITRGB_ADD_ALPHA);
         }},
        {"texture_times_ccrgb", [] {
             Texture t;
             t.format = GR_TEXFMT_ALPHA_INTENSITY_88;
             load(t);
             grConstantColorValue(0xC0A0FF30);
             guColorCombineFunction(GR_COLORCOMBINE_TEXTURE_TIMES_CCRGB);
         }},
        {"texture_times_alpha", [] {
             load(Texture{});
             guColorCombineFunction(GR_COLORCOMBINE_TEXTURE_TIMES_ALPHA);
         }},
        {"one_and_zero", [] {
             guColorCombineFunction(GR_COLORCOMBINE_ONE);
             grAlphaBlendFunction(GR_BLEND_ONE_MINUS_DST_ALPHA, GR_BLEND_SRC_ALPHA, GR_BLEND_ONE, GR_BLEND_ZERO);
         }},
        {"texcombine_zero", [] {
             load(Texture{});
             guColorCombineFunction(GR_COLORCOMBINE_TEXTURE_TIMES_ITRGB);
             // Must follow load, which sets the decal function itself.
             grTexCombineFunction(GR_TMU0, GR_TEXTURECOMBINE_ZERO);
         }},
        {"texcombine_one", [] {
             load(Texture{});
             guColorCombineFunction(GR_COLORCOMBINE_TEXTURE_TIMES_ITRGB);
             grTexCombineFunction(GR_TMU0, GR_TEXTURECOMBINE_ONE);
         }},
        {"blend_additive", [] {
             grAlphaBlendFunction(GR_BLEND_ONE, GR_BLEND_ONE, GR_BLEND_ONE, GR_BLEND_ZERO);
         }},
        {"blend_colours", [] {
             guAlphaSource(GR_ALPHASOURCE_ITERATED_ALPHA);
             grAlphaBlendFunction(GR_BLEND_DST_COLOR, GR_BLEND_ONE_MINUS_SRC_COLOR, GR_BLEND_ONE, GR_BLEND_ZERO);
         }},
        {"blend_saturate", [] {
             guAlphaSource(GR_ALPHASOURCE_ITERATED_ALPHA);
             grAlphaBlendFunction(GR_BLEND_ALPHA_SATURATE, GR_BLEND_ONE_MINUS_SRC_ALPHA, GR_BLEND_ONE, GR_BLEND_ZERO);
         }},
        {"fog_iterated_alpha", [] {
             guAlphaSource(GR_ALPHASOURCE_ITERATED_ALPHA);
             // This mode takes the fog amount from the vertex alpha, so only the fog colour set
             // here matters.
             fog_table();
             grFogMode(GR_FOG_WITH_ITERATED_ALPHA);
         }},
        {"fog_table_untextured_zbuffer", [] {
             fog_table();
             grFogMode(GR_FOG_WITH_TABLE);
             grDepthBufferMode(GR_DEPTHBUFFER_ZBUFFER);
             grDepthBufferFunction(GR_CMP_LESS);
             grDepthMask(FXTRUE);
         }},
        {"alpha_combines_inverted", [] {
             load(Texture{});
             guColorCombineFunction(GR_COLORCOMBINE_TEXTURE_TIMES_ALPHA);
             // Computes (1 - local) * (other - local) + local, then inverts. With texture alpha 1,
             // a vertex alpha of 0.1 gives 0.91, inverted 0.09 or about 23, which passes the test
             // below 30; 0.25 gives 0.1875 or about 48 and is rejected.
             grAlphaCombine(GR_COMBINE_FUNCTION_SCALE_OTHER_MINUS_LOCAL_ADD_LOCAL, GR_COMBINE_FACTOR_ONE_MINUS_LOCAL,
                            GR_COMBINE_LOCAL_ITERATED, GR_COMBINE_OTHER_TEXTURE, FXTRUE);
             grAlphaTestFunction(GR_CMP_LESS);
             grAlphaTestReferenceValue(30);
         }},
        {"alpha_constant_scale_minus_local", [] {
             grConstantColorValue(0x9050A0F0);
             // Comes to constant * (1 - vertex alpha): 0x90 is 144, so a vertex alpha of one half
             // gives 72.
             grAlphaCombine(GR_COMBINE_FUNCTION_SCALE_MINUS_LOCAL_ADD_LOCAL, GR_COMBINE_FACTOR_OTHER_ALPHA,
                            GR_COMBINE_LOCAL_CONSTANT, GR_COMBINE_OTHER_ITERATED, FXFALSE);
             guColorCombineFunction(GR_COLORCOMBINE_TEXTURE_TIMES_ALPHA_ADD_ITRGB);
             grAlphaBlendFunction(GR_BLEND_SRC_ALPHA, GR_BLEND_ONE_MINUS_SRC_ALPHA, GR_BLEND_ONE, GR_BLEND_ZERO);
         }},
        {"palette_bilinear", [] {
             FxU32 pal[256];
             // Entry 1 is 0x030507 and entry 2 is 0x060A0E. The product is unsigned, so it wraps
             // harmlessly, and the mask clears the top byte.
             for (int i = 0; i < 256; ++i) pal[i] = FxU32(i * 0x01030507u) & 0x00FFFFFF;
             grTexDownloadTable(GR_TMU0, GR_TEXTABLE_PALETTE, pal);
             Texture t;
             t.format = GR_TEXFMT_P_8;
             // 128 x 64 one-byte indices take 8192 bytes, half of what load supplies.
             t.large = GR_LOD_128;
             t.small = GR_LOD_128;
             t.aspect = GR_ASPECT_2x1;
             load(t);
             guColorCombineFunction(GR_COLORCOMBINE_DECAL_TEXTURE);
         }},
        {"clip_window_cull", [] {
             // The upper bounds are exclusive, which leaves 564 x 412 pixels. Set after the clear,
             // so the border keeps the background colour.
             grClipWindow(37, 21, 601, 433);
             grCullMode(GR_CULL_NEGATIVE);
             guColorCombineFunction(GR_COLORCOMBINE_ITRGB);
         }},
    };
    return list;
}

// Boots the machine once with the board present; the test opens and closes the window for each
// state. If the boot fails, the test body is not run.
struct BoardPictures : ::testing::Test {
    void SetUp() override {
        PcSettings s;
        s.board = "voodoo";
        std::string error;
        ASSERT_TRUE(pc_boot(s, &error)) << error;
    }
    // Also closes the board when an ASSERT leaves the test in the middle of a state.
    void TearDown() override { grGlideShutdown(); }
};

TEST_F(BoardPictures, EachStateDrawsItsPinnedPicture) {
    const bool update = golden_update_requested();
    const std::map<std::string, std::string> goldens = read_golden_file(golden_path());
    std::ostringstream written;
    for (const Case& c : cases())
        for (GrOriginLocation_t origin : {GR_ORIGIN_UPPER_LEFT, GR_ORIGIN_LOWER_LEFT}) {
            const std::string name = std::string(c.name) + (origin == GR_ORIGIN_LOWER_LEFT ? "/lower_left" : "");
            SCOPED_TRACE(name);
            // Starting Glide anew for each state returns it to its defaults, so nothing leaks from
            // one case into the next and their order does not affect the pictures.
            grGlideInit();
            // Two colour buffers and one auxiliary buffer, which the depth modes need.
            ASSERT_TRUE(grSstWinOpen(0, GR_RESOLUTION_640x480, GR_REFRESH_60Hz, GR_COLORFORMAT_ARGB, origin, 2, 1));
            grRenderBuffer(GR_BUFFER_BACKBUFFER);
            grBufferClear(0x00203040, 0, 0xFFFF);
            c.setup();
            draw_scene();
            std::vector<uint16_t> px(size_t(W) * H);
            // The stride is in bytes: 640 pixels of two bytes make 1280.
            ASSERT_TRUE(grLfbReadRegion(GR_BUFFER_BACKBUFFER, 0, 0, W, H, W * 2, px.data()));
            grGlideShutdown();
            const std::string got = digest(px);
            written << name << ' ' << got << '\n';
            // When updating, the digests are only gathered; the file is written after the loop, so
            // a failed ASSERT on the way leaves the old one untouched.
            if (update) continue;
            const auto want = goldens.find(name);
            // A state without a digest ends the whole test, while a differing digest is reported
            // and the remaining states still run.
            ASSERT_NE(want, goldens.end()) << "no digest in " << golden_path();
            EXPECT_EQ(got, want->second);
        }
    if (update) {
    ASSERT_TRUE(write_golden_file(golden_path(), written.str())) << golden_path();
    }
}

// Where the processor has AVX2 the board draws eight pixels a step; the
// same digests hold for its four-lane spans, drawn by a child run of this
// test with QZPC_BOARD_LANES=4 (read once, when the first span is chosen).
TEST(BoardPicturesFourLanes, DrawTheSameDigests) {
    // Skips when the variable is already set from outside, so a run with chosen lanes does not
    // start another.
    if (std::getenv("QZPC_BOARD_LANES")) GTEST_SKIP() << "the child run itself";
    if (golden_update_requested()) GTEST_SKIP() << "the digests are being rewritten";
    // A new process is needed because the lane count is read only once, and this process may
    // already have drawn.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("QZPC_BOARD_LANES", "4", 1);
        execl("/proc/self/exe", "test_glide", "--gtest_filter=BoardPictures.EachStateDrawsItsPinnedPicture",
              "--gtest_brief=1", static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit avoids running the parent's exit handlers and
        // flushing its copied output, and 127 fails the check below.
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // False when a signal ended the child, in which case there is no exit status to read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
