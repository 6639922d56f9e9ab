// The software 3D board through its Glide procedures: start-up by board
// setting, buffers and clip window, the fill rule, colour iteration, depth,
// textures, blending, chroma key, alpha test, fog, the frame-buffer lock,
// regions, saved state, texture memory, .3DF files and the front buffer as
// the headless display shows it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "pc/board3d/glide.h"
#include "pc/texkit/texus.h"
#include "pc/host.h"

namespace {

// The size of the mode BoardChip opens. read() sizes its array by these and at() uses W as its row
// length, so they must change together with the resolution in SetUp.
constexpr int W = 640, H = 480;

void boot(const char* board) {
    PcSettings s;
    s.board = board;
    std::string error;
    ASSERT_TRUE(pc_boot(s, &error)) << error;
}

// Each channel loses its low bits, with no rounding: (200, 40, 90) gives 25, 10 and 11, packed as
// 0xC94B. Dithered pixels can differ from this by a step, so exact comparisons suit full or zero
// channels.
constexpr uint16_t rgb565(int r, int g, int b) { return uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)); }
// The casts come before the shifts because an int of 255 shifted left by 24 would not fit in a
// signed int. The byte order matches the GR_COLORFORMAT_ARGB that BoardChip opens with.
constexpr GrColor_t argb(int a, int r, int g, int b) {
    return GrColor_t(uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b));
}

// Takes s and t as plain texture coordinates and stores them multiplied by oow, the form the board
// iterates linearly. With s = 256 and oow = 1/3, sow is about 85.3. Changing oow alone after this
// call would therefore shift the texture.
GrVertex vtx(float x, float y, float r = 255, float g = 255, float b = 255, float a = 255, float oow = 1.0f,
             float s = 0.0f, float t = 0.0f) {
    GrVertex v{};
    v.x = x;
    v.y = y;
    v.r = r;
    v.g = g;
    v.b = b;
    v.a = a;
    v.oow = oow;
    v.tmuvtx[0].sow = s * oow;
    v.tmuvtx[0].tow = t * oow;
    v.tmuvtx[0].oow = oow;
    return v;
}

// An axis-aligned rectangle as two triangles sharing the diagonal.
void quad(GrVertex a, GrVertex b, GrVertex c, GrVertex d) {  // corners clockwise from top left
    // Both triangles start at a and run the same way round, so a cull mode treats them alike. The
    // shared edge is a to c, which is what the once-per-pixel test relies on.
    grDrawTriangle(&a, &b, &c);
    grDrawTriangle(&a, &c, &d);
}

// Each test starts from a newly booted machine with a 640 x 480 window, a black back buffer, depth
// at its farthest value and vertex colours passed straight through. Tests change only the state
// they are about, and the shutdown in TearDown closes the board before the next boot.
struct BoardChip : ::testing::Test {
    void SetUp() override {
        boot("voodoo");
        grGlideInit();
        ASSERT_TRUE(grSstWinOpen(0, GR_RESOLUTION_640x480, GR_REFRESH_60Hz, GR_COLORFORMAT_ARGB, GR_ORIGIN_UPPER_LEFT,
                                 2, 1));
        grRenderBuffer(GR_BUFFER_BACKBUFFER);
        // 0xFFFF is the largest depth, so under GR_CMP_LESS the first surface drawn passes
        // wherever its own depth is lower.
        grBufferClear(0, 0, 0xFFFF);
        guColorCombineFunction(GR_COLORCOMBINE_ITRGB);
    }
    void TearDown() override { grGlideShutdown(); }

    // Reads whole buffers so that tests can count stray pixels as well as look at single ones. The
    // check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
    static std::vector<uint16_t> read(GrBuffer_t buffer = GR_BUFFER_BACKBUFFER) {
        std::vector<uint16_t> px(size_t(W) * H);
        EXPECT_TRUE(grLfbReadRegion(buffer, 0, 0, W, H, W * 2, px.data()));
        return px;
    }
    static uint16_t at(const std::vector<uint16_t>& px, int x, int y) { return px[size_t(y) * W + size_t(x)]; }
    static int count(const std::vector<uint16_t>& px, uint16_t c) {
        int n = 0;
        for (uint16_t p : px) n += p == c;
        return n;
    }
    // Red is the top five bits, so the shift alone isolates it: 0xF800 gives 31.
    static int red5(uint16_t p) { return p >> 11; }

    // A w x h RGB 565 texture of one level, point sampled, drawn as decal.
    static GrMipMapId_t texture_565(const std::vector<uint16_t>& texels, GrLOD_t lod, GrAspectRatio_t aspect,
                                    GrTextureFormat_t format = GR_TEXFMT_RGB_565,
                                    GrTextureFilterMode_t filter = GR_TEXTUREFILTER_POINT_SAMPLED) {
        // The same lod is passed as smallest and largest, which makes a texture of one level. The
        // download gets no length, so the caller's vector must hold every texel: four for GR_LOD_2
        // at 1x1, two at 2x1.
        const GrMipMapId_t id =
            guTexAllocateMemory(GR_TMU0, GR_MIPMAPLEVELMASK_BOTH, 0, 0, format, GR_MIPMAP_NEAREST, lod, lod, aspect,
                                GR_TEXTURECLAMP_WRAP, GR_TEXTURECLAMP_WRAP, filter, filter, 0.0f, FXFALSE);
        EXPECT_NE(id, GR_NULL_MIPMAP_HANDLE);
        guTexDownloadMipMap(id, texels.data(), nullptr);
        guTexSource(id);
        // The texture is left as the current source with decal combining. A test that wants
        // another combine function must set it after this call, or it is overwritten here.
        guColorCombineFunction(GR_COLORCOMBINE_DECAL_TEXTURE);
        grTexCombineFunction(GR_TMU0, GR_TEXTURECOMBINE_DECAL);
        return id;
    }
};

// ---------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------
TEST(BoardStart, QueryFollowsTheBoardSetting) {
    // The type given for "none" is a filler, since the type is compared only when a board is
    // found.
    const struct {
        const char* board;
        FxBool found;
        GrSstType type;
    } cases[] = {{"none", FXFALSE, 0}, {"voodoo", FXTRUE, GR_SSTTYPE_VOODOO},
                 {"sst96", FXTRUE, GR_SSTTYPE_SST96}, {"at3d", FXTRUE, GR_SSTTYPE_AT3D}};
    for (const auto& c : cases) {
        boot(c.board);
        grGlideInit();
        GrHwConfiguration hw;
        // The record is filled with 0x55 first, so num_sst can be right only if the query writes
        // it, including the zero for a machine with no board.
        std::memset(&hw, 0x55, sizeof hw);
        EXPECT_EQ(grSstQueryHardware(&hw), c.found) << c.board;
        EXPECT_EQ(hw.num_sst, c.found ? 1 : 0) << c.board;
        if (c.found) {
            EXPECT_EQ(hw.SSTs[0].type, c.type) << c.board;
        }
        EXPECT_EQ(grSstQueryHardware(nullptr), FXFALSE);
        grGlideShutdown();
    }
}

TEST(BoardStart, WindowOpensOnlyOnABoardWithAKnownMode) {
    boot("none");
    grGlideInit();
    EXPECT_FALSE(grSstWinOpen(0, GR_RESOLUTION_640x480, GR_REFRESH_60Hz, GR_COLORFORMAT_RGBA, GR_ORIGIN_UPPER_LEFT, 2, 1));
    grGlideShutdown();

    boot("voodoo");
    // Not yet started.
    EXPECT_FALSE(grSstWinOpen(0, GR_RESOLUTION_640x480, GR_REFRESH_60Hz, GR_COLORFORMAT_RGBA, GR_ORIGIN_UPPER_LEFT, 2, 1));
    grGlideInit();
    // From here each call differs in one argument from the 640 x 480 call that would be accepted:
    // resolution, refresh rate, colour format, then the number of colour buffers. A refusal can so
    // be put down to that argument.
    EXPECT_FALSE(grSstWinOpen(0, 11, GR_REFRESH_60Hz, GR_COLORFORMAT_RGBA, GR_ORIGIN_UPPER_LEFT, 2, 1));
    EXPECT_FALSE(grSstWinOpen(0, -1, GR_REFRESH_60Hz, GR_COLORFORMAT_RGBA, GR_ORIGIN_UPPER_LEFT, 2, 1));
    EXPECT_FALSE(grSstWinOpen(0, GR_RESOLUTION_640x480, 9, GR_COLORFORMAT_RGBA, GR_ORIGIN_UPPER_LEFT, 2, 1));
    EXPECT_FALSE(grSstWinOpen(0, GR_RESOLUTION_640x480, GR_REFRESH_60Hz, 4, GR_ORIGIN_UPPER_LEFT, 2, 1));
    EXPECT_FALSE(grSstWinOpen(0, GR_RESOLUTION_640x480, GR_REFRESH_60Hz, GR_COLORFORMAT_RGBA, GR_ORIGIN_UPPER_LEFT, 4, 1));
    // 960 x 720 with three colour buffers and depth needs more than the board's frame memory.
    EXPECT_FALSE(grSstWinOpen(0, GR_RESOLUTION_960x720, GR_REFRESH_60Hz, GR_COLORFORMAT_RGBA, GR_ORIGIN_UPPER_LEFT, 3, 1));
    // 400 x 256: the region reads stop at the mode's edges.
    ASSERT_TRUE(grSstWinOpen(0, GR_RESOLUTION_400x256, GR_REFRESH_85Hz, GR_COLORFORMAT_RGBA, GR_ORIGIN_UPPER_LEFT, 2, 1));
    uint16_t px = 0;
    // The last pixel of a 400 x 256 mode is (399, 255). The two reads after it step just one past
    // the right and the bottom edge.
    EXPECT_TRUE(grLfbReadRegion(GR_BUFFER_BACKBUFFER, 399, 255, 1, 1, 2, &px));
    EXPECT_FALSE(grLfbReadRegion(GR_BUFFER_BACKBUFFER, 400, 0, 1, 1, 2, &px));
    EXPECT_FALSE(grLfbReadRegion(GR_BUFFER_BACKBUFFER, 0, 256, 1, 1, 2, &px));
    grGlideShutdown();
    // After shutdown nothing is open.
    EXPECT_FALSE(grLfbReadRegion(GR_BUFFER_BACKBUFFER, 0, 0, 1, 1, 2, &px));
}

// ---------------------------------------------------------------------------
// Buffers and the clip window
// ---------------------------------------------------------------------------
TEST_F(BoardChip, ClearFillsColourAndDepthInsideTheClipWindowWithExclusiveMaxima) {
    // Maxima are exclusive, so x runs from 10 to 29 and y from 20 to 24, which is 20 x 5 = 100
    // pixels. The points checked below lie on both sides of those limits.
    grClipWindow(10, 20, 30, 25);
    grBufferClear(argb(0, 255, 0, 0), 0, 0x1234);
    const auto px = read();
    EXPECT_EQ(count(px, rgb565(255, 0, 0)), 20 * 5);
    EXPECT_EQ(at(px, 10, 20), rgb565(255, 0, 0));
    EXPECT_EQ(at(px, 29, 24), rgb565(255, 0, 0));
    EXPECT_EQ(at(px, 30, 24), 0);
    EXPECT_EQ(at(px, 29, 25), 0);
    EXPECT_EQ(at(px, 9, 20), 0);
    // The cleared depth takes part in the next depth test: w = 1 has depth 0, so
    // with LESS a surface drawn at w = 1 passes only where depth is above 0.
    grClipWindow(0, 0, W, H);
    grDepthBufferMode(GR_DEPTHBUFFER_WBUFFER);
    grDepthBufferFunction(GR_CMP_GREATER);
    // With the mask off the quad is only tested against the cleared depths and does not replace
    // them.
    grDepthMask(FXFALSE);
    GrVertex a = vtx(0, 0, 0, 255, 0), b = vtx(64, 0, 0, 255, 0), c = vtx(64, 64, 0, 255, 0), d = vtx(0, 64, 0, 255, 0);
    // Depth 0x1234 is w = 2^1 x (1 + 0x234 / 4096) ~ 2.28; GREATER with w = 4 passes only there.
    a.oow = b.oow = c.oow = d.oow = 0.25f;
    // The quad spans 64 x 64 and covers the whole cleared box. At w = 4 its depth is 0x2000, above
    // 0x1234 inside the box but below the 0xFFFF left by SetUp outside it, so exactly the 100 box
    // pixels turn green.
    quad(a, b, c, d);
    const auto px2 = read();
    EXPECT_EQ(count(px2, rgb565(0, 255, 0)), 20 * 5);
}

TEST_F(BoardChip, FrontAndBackBuffersSwap) {
    grBufferClear(argb(0, 0, 0, 255), 0, 0xFFFF);  // the back buffer
    EXPECT_EQ(at(read(GR_BUFFER_FRONTBUFFER), 0, 0), 0);
    // The frame number is taken just before the swap, because the check is on the difference: a
    // swap with interval 1 has to advance the machine by one frame.
    const uint32_t frame = pc_frame_number();
    grBufferSwap(1);
    EXPECT_EQ(pc_frame_number(), frame + 1);
    EXPECT_EQ(grBufferNumPending(), 0);
    EXPECT_EQ(at(read(GR_BUFFER_FRONTBUFFER), 0, 0), rgb565(0, 0, 255));
    // The swap exchanges the two buffers, so the back buffer now holds the former front one, which
    // was still black.
    EXPECT_EQ(at(read(GR_BUFFER_BACKBUFFER), 0, 0), 0);
    grRenderBuffer(GR_BUFFER_FRONTBUFFER);
    grBufferClear(argb(0, 255, 255, 255), 0, 0xFFFF);
    EXPECT_EQ(at(read(GR_BUFFER_FRONTBUFFER), 5, 5), 0xFFFF);
    EXPECT_EQ(at(read(GR_BUFFER_BACKBUFFER), 5, 5), 0);
}

// ---------------------------------------------------------------------------
// Triangles
// ---------------------------------------------------------------------------
TEST_F(BoardChip, TrianglesSharingAnEdgeCoverEachPixelOnce) {
    // Additive blending shows a pixel drawn twice.
    grAlphaBlendFunction(GR_BLEND_ONE, GR_BLEND_ONE, GR_BLEND_ONE, GR_BLEND_ZERO);
    const struct {
        float x0, y0, x1, y1;
    } rects[] = {{0, 0, 8, 8}, {100.25f, 50.5f, 117.75f, 61.0625f}, {300, 200, 301, 201}};
    for (const auto& r : rects) {
        // Red 64 added once to black gives at most 8 in five bits, and added twice about 16. The
        // limit of 8 in the count below separates pixels drawn once from pixels drawn twice.
        quad(vtx(r.x0, r.y0, 64, 0, 0), vtx(r.x1, r.y0, 64, 0, 0), vtx(r.x1, r.y1, 64, 0, 0),
             vtx(r.x0, r.y1, 64, 0, 0));
    }
    const auto px = read();
    // Pixels without red are skipped, so gaps are not seen here directly. They show up as a total
    // of single hits that is too small.
    int once = 0, twice = 0;
    for (uint16_t p : px) {
        if (red5(p) == 0) continue;
        (red5(p) <= 8 ? once : twice)++;
    }
    EXPECT_EQ(twice, 0);
    // Pixels whose centres lie inside (a centre on a top edge is in): 8 x 8,
    // 18 x 11 (x 100..117, y 50..60), 1.
    EXPECT_EQ(once, 64 + 18 * 11 + 1);
}

TEST_F(BoardChip, RightTriangleLeavesItsHypotenusePixelsOut) {
    GrVertex a = vtx(0, 0), b = vtx(8, 0), c = vtx(0, 8);
    grDrawTriangle(&a, &b, &c);
    const auto px = read();
    // The hypotenuse is x + y = 8, and a pixel is inside when its centre is, so x + y of the pixel
    // must be at most 6. Row 0 then has seven pixels, row 1 six, down to one in row 6: 28 in all.
    EXPECT_EQ(count(px, 0xFFFF), 7 + 6 + 5 + 4 + 3 + 2 + 1);
    EXPECT_EQ(at(px, 0, 0), 0xFFFF);
    EXPECT_EQ(at(px, 6, 0), 0xFFFF);
    EXPECT_EQ(at(px, 7, 0), 0);  // centre (7.5, 0.5) on the excluded edge's outside
    EXPECT_EQ(at(px, 0, 7), 0);
}

TEST_F(BoardChip, CullModeDropsOneWinding) {
    GrVertex a = vtx(0, 0), b = vtx(16, 0), c = vtx(0, 16);  // positive area (x right, y down)
    grCullMode(GR_CULL_POSITIVE);
    grDrawTriangle(&a, &b, &c);
    EXPECT_EQ(count(read(), 0xFFFF), 0);
    // Swapping b and c covers the same area with the opposite winding, so only the sign of the
    // area differs between the two calls.
    grDrawTriangle(&a, &c, &b);
    EXPECT_GT(count(read(), 0xFFFF), 0);
    // The triangle that passed is still in the buffer, so it has to be cleared before a count of
    // zero can show that the other mode culls.
    grBufferClear(0, 0, 0xFFFF);
    grCullMode(GR_CULL_NEGATIVE);
    grDrawTriangle(&a, &c, &b);
    EXPECT_EQ(count(read(), 0xFFFF), 0);
    grDrawTriangle(&a, &b, &c);
    EXPECT_GT(count(read(), 0xFFFF), 0);
}

TEST_F(BoardChip, ColourIsIteratedAcrossTheTriangle) {
    // Red from 0 at x = 0 to 256 at x = 256: pixel x has red x + 0.5.
    quad(vtx(0, 0, 0, 0, 0), vtx(256, 0, 256, 0, 0), vtx(256, 4, 256, 0, 0), vtx(0, 4, 0, 0, 0));
    const auto px = read();
    for (int x : {0, 31, 64, 128, 200, 255}) {
        // Red x is scaled from 0..255 to 0..31 and cut: x = 128 gives 15, so 15 and 16 are
        // accepted. The half pixel by which the true red exceeds x stays within that margin.
        const int expect = (x * 31) / 255;  // within the dither's one step
        EXPECT_GE(red5(at(px, x, 1)), expect) << x;
        EXPECT_LE(red5(at(px, x, 1)), expect + 1) << x;
    }
    EXPECT_EQ(at(px, 0, 0) & 0x07FF, 0);  // no green or blue
}

TEST_F(BoardChip, ConstantColourAndLinesAndClipping) {
    // The combine function takes only the constant colour. The line's vertices are black and the
    // quad's are white, so green pixels cannot come from iterated colour.
    guColorCombineFunction(GR_COLORCOMBINE_CCRGB);
    grConstantColorValue(argb(255, 0, 255, 0));
    GrVertex a = vtx(10, 10, 0, 0, 0), b = vtx(20, 10, 0, 0, 0);
    grDrawLine(&a, &b);
    auto px = read();
    // Both ends of a line are drawn, so x = 10 to 20 gives 11 pixels, not 10.
    EXPECT_EQ(count(px, rgb565(0, 255, 0)), 11);
    EXPECT_EQ(at(px, 10, 10), rgb565(0, 255, 0));
    EXPECT_EQ(at(px, 20, 10), rgb565(0, 255, 0));
    // Triangles and lines stop at the clip window.
    grBufferClear(0, 0, 0xFFFF);
    grClipWindow(4, 4, 12, 12);
    quad(vtx(0, 0), vtx(100, 0), vtx(100, 100), vtx(0, 100));
    GrVertex c = vtx(0, 8), d = vtx(50, 8);
    // The line at y = 8 crosses the window inside the area the quad has already made green. The
    // count therefore stays at 64 unless some pixel falls outside the window.
    grDrawLine(&c, &d);
    px = read();
    EXPECT_EQ(count(px, rgb565(0, 255, 0)), 8 * 8);
}

TEST_F(BoardChip, CoordinatesBeyondTheSetUpDrawNothingUnlessClipped) {
    // The triangle has its corners a billion pixels out and covers nearly the whole screen. The
    // plain draw call is expected to refuse such coordinates, not to wrap or cut them.
    GrVertex a = vtx(-1.0e9f, -10), b = vtx(1.0e9f, -10), c = vtx(320, 1.0e9f);
    grDrawTriangle(&a, &b, &c);
    EXPECT_EQ(count(read(), 0xFFFF), 0);
    GrVertex n = vtx(0, 0), m = vtx(10, 0), nan = vtx(std::numeric_limits<float>::quiet_NaN(), 5);
    grDrawTriangle(&n, &m, &nan);
    // Clipping cannot turn a NaN corner into a position, so the clipping form must drop this
    // triangle as well.
    guDrawTriangleWithClip(&n, &m, &nan);
    EXPECT_EQ(count(read(), 0xFFFF), 0);
    // The clipping form cuts the huge triangle to the clip window, which it covers.
    grClipWindow(100, 100, 140, 120);
    guDrawTriangleWithClip(&a, &b, &c);
    // The window is 40 x 20, and the triangle's slanted sides are still hundreds of millions of
    // pixels away at these rows, so each of the 800 pixels is filled.
    EXPECT_EQ(count(read(), 0xFFFF), 40 * 20);
}

// ---------------------------------------------------------------------------
// Depth
// ---------------------------------------------------------------------------
TEST_F(BoardChip, WBufferKeepsTheNearerSurfaceInEitherOrder) {
    grDepthBufferMode(GR_DEPTHBUFFER_WBUFFER);
    grDepthBufferFunction(GR_CMP_LESS);
    grDepthMask(FXTRUE);
    // All four corners share one oow, so the square has a single w and one depth throughout. The
    // argument is 1 / w: 1.0f / 10 is nearer than 1.0f / 100.
    const auto square = [](float x, float oow, int r, int g, int b) {
        quad(vtx(x, 0, r, g, b, 255, oow), vtx(x + 32, 0, r, g, b, 255, oow), vtx(x + 32, 32, r, g, b, 255, oow),
             vtx(x, 32, r, g, b, 255, oow));
    };
    square(0, 1.0f / 10, 0, 0, 255);    // near blue first
    square(0, 1.0f / 100, 255, 0, 0);   // far red behind it
    square(64, 1.0f / 100, 255, 0, 0);  // far red first
    square(64, 1.0f / 10, 0, 0, 255);   // near blue in front
    auto px = read();
    EXPECT_EQ(at(px, 16, 16), rgb565(0, 0, 255));
    EXPECT_EQ(at(px, 80, 16), rgb565(0, 0, 255));
    // Without depth writes the first surface leaves no depth behind.
    grBufferClear(0, 0, 0xFFFF);
    grDepthMask(FXFALSE);
    // With writes off the depth under this square stays at the cleared 0xFFFF, so the far red one
    // drawn next also passes LESS and covers it.
    square(0, 1.0f / 10, 0, 0, 255);
    square(0, 1.0f / 100, 255, 0, 0);
    px = read();
    EXPECT_EQ(at(px, 16, 16), rgb565(255, 0, 0));
    // A negative depth bias lets the same surface pass LESS again (light maps).
    grBufferClear(0, 0, 0xFFFF);
    grDepthMask(FXTRUE);
    square(0, 1.0f / 50, 0, 0, 255);
    // The same w gives the same depth, and LESS fails on equality, so blue stays. This is the
    // control for the biased draw that follows.
    square(0, 1.0f / 50, 255, 0, 0);
    EXPECT_EQ(at(read(), 16, 16), rgb565(0, 0, 255));
    // The bias is added to the depth of what is drawn from now on. One step down makes an equal
    // depth smaller than the stored one, so the third square passes.
    grDepthBiasLevel(-1);
    square(0, 1.0f / 50, 255, 0, 0);
    EXPECT_EQ(at(read(), 16, 16), rgb565(255, 0, 0));
}

// ---------------------------------------------------------------------------
// Textures
// ---------------------------------------------------------------------------
TEST_F(BoardChip, PointSampledTextureQuadrants) {
    const uint16_t R = rgb565(255, 0, 0), G = rgb565(0, 255, 0), B = rgb565(0, 0, 255), Y = rgb565(255, 255, 0);
    // Texels go row by row from the top, so R and G are the upper row, B and Y the lower.
    texture_565({R, G, B, Y}, GR_LOD_2, GR_ASPECT_1x1);
    // Coordinates run from 0 to 256 across the longer side of a texture whatever its size in
    // texels. Here 256 spans two texels over 64 pixels, so each texel covers a 32 x 32 block.
    quad(vtx(0, 0, 0, 0, 0, 255, 1, 0, 0), vtx(64, 0, 0, 0, 0, 255, 1, 256, 0), vtx(64, 64, 0, 0, 0, 255, 1, 256, 256),
         vtx(0, 64, 0, 0, 0, 255, 1, 0, 256));
    const auto px = read();
    EXPECT_EQ(at(px, 16, 16), R);
    EXPECT_EQ(at(px, 48, 16), G);
    EXPECT_EQ(at(px, 16, 48), B);
    EXPECT_EQ(at(px, 48, 48), Y);
    EXPECT_EQ(count(px, R), 32 * 32);
}

TEST_F(BoardChip, TextureCoordinatesArePerspectiveCorrect) {
    // Two texels across s; the right edge three times as far as the left.
    // s = 128 (the texel edge) falls at 3/4 of the width, not at 1/2.
    const uint16_t R = rgb565(255, 0, 0), G = rgb565(0, 255, 0);
    texture_565({R, G}, GR_LOD_2, GR_ASPECT_2x1);
    // With f the fraction across, s / w is 256f / 3 and 1 / w is 1 - 2f / 3, so s = 256f / (3 -
    // 2f). That reaches 128 at f = 3/4, which is pixel 48 of 64; linear s would change texel at
    // 32.
    const float far = 1.0f / 3.0f;
    quad(vtx(0, 0, 0, 0, 0, 255, 1, 0, 0), vtx(64, 0, 0, 0, 0, 255, far, 256, 0),
         vtx(64, 8, 0, 0, 0, 255, far, 256, 0), vtx(0, 8, 0, 0, 0, 255, 1, 0, 0));
    const auto px = read();
    EXPECT_EQ(at(px, 47, 4), R);
    EXPECT_EQ(at(px, 48, 4), G);
    EXPECT_EQ(count(px, R), 48 * 8);
}

TEST_F(BoardChip, TextureTimesIteratedColourAndWrap) {
    texture_565({0xFFFF}, GR_LOD_1, GR_ASPECT_1x1);
    // This has to follow texture_565, which sets the decal combine and would ignore the vertex
    // colours.
    guColorCombineFunction(GR_COLORCOMBINE_TEXTURE_TIMES_ITRGB);
    // s beyond 256 wraps; a white texel times iterated (0, 255, 0).
    quad(vtx(0, 0, 0, 255, 0, 255, 1, 1000, 0), vtx(8, 0, 0, 255, 0, 255, 1, 2000, 0),
         vtx(8, 8, 0, 255, 0, 255, 1, 2000, 512), vtx(0, 8, 0, 255, 0, 255, 1, 1000, 512));
    EXPECT_EQ(count(read(), rgb565(0, 255, 0)), 64);
}

TEST_F(BoardChip, PaletteTextureFollowsTheDownloadedTable) {
    // Entries are 0x00RRGGBB. Entry 0 and those above 2 stay black, so a wrong index would show as
    // black and not as red or green.
    FxU32 pal[256] = {};
    pal[1] = 0x00FF0000;
    pal[2] = 0x0000FF00;
    grTexDownloadTable(GR_TMU0, GR_TEXTABLE_PALETTE, pal);
    // One byte per texel, each an index into the table: 1 and 2 in the upper row, 2 and 1 in the
    // lower.
    const std::vector<uint8_t> texels = {1, 2, 2, 1};
    const GrMipMapId_t id =
        guTexAllocateMemory(GR_TMU0, GR_MIPMAPLEVELMASK_BOTH, 2, 2, GR_TEXFMT_P_8, GR_MIPMAP_NEAREST, GR_LOD_2,
                            GR_LOD_2, GR_ASPECT_1x1, GR_TEXTURECLAMP_WRAP, GR_TEXTURECLAMP_WRAP,
                            GR_TEXTUREFILTER_POINT_SAMPLED, GR_TEXTUREFILTER_POINT_SAMPLED, 0.0f, FXFALSE);
    ASSERT_NE(id, GR_NULL_MIPMAP_HANDLE);
    guTexDownloadMipMap(id, texels.data(), nullptr);
    guTexSource(id);
    guColorCombineFunction(GR_COLORCOMBINE_DECAL_TEXTURE);
    quad(vtx(0, 0, 0, 0, 0, 255, 1, 0, 0), vtx(64, 0, 0, 0, 0, 255, 1, 256, 0), vtx(64, 64, 0, 0, 0, 255, 1, 256, 256),
         vtx(0, 64, 0, 0, 0, 255, 1, 0, 256));
    auto px = read();
    EXPECT_EQ(at(px, 16, 16), rgb565(255, 0, 0));
    EXPECT_EQ(at(px, 48, 16), rgb565(0, 255, 0));
    // A new table recolours the texture already on the board.
    pal[1] = 0x000000FF;
    // Only the table is sent again, neither the texels nor the source. The same quad can change
    // colour only if indices are looked up at drawing time and not when the texture is downloaded.
    grTexDownloadTable(GR_TMU0, GR_TEXTABLE_PALETTE, pal);
    quad(vtx(0, 0, 0, 0, 0, 255, 1, 0, 0), vtx(64, 0, 0, 0, 0, 255, 1, 256, 0), vtx(64, 64, 0, 0, 0, 255, 1, 256, 256),
         vtx(0, 64, 0, 0, 0, 255, 1, 0, 256));
    px = read();
    EXPECT_EQ(at(px, 16, 16), rgb565(0, 0, 255));
}

// Every kit format not drawn elsewhere, converted by the kit from an 8 x 8
// ARGB image of four quadrants, downloaded and drawn 64 x 64 on the board:
// each quadrant's average comes back within the format's precision (plus
// the 565 screen's). Drawn once as decal for the colour and once blended
// by the texture's alpha over black for the alpha.
TEST_F(BoardChip, KitFormatsRoundTripThroughTheBoardsDecoders) {
    struct Colour {
        int a, r, g, b;
    };
    // The alphas are multiples of 17, so four bits hold them exactly (170 is 10 x 17, 85 is 5 x
    // 17). What error there is in the 4-bit formats comes from the colours.
    const Colour colours[4] = {{255, 200, 40, 90}, {170, 30, 160, 220}, {85, 240, 230, 40}, {255, 110, 110, 110}};
    const Colour greys[4] = {{255, 200, 200, 200}, {170, 60, 60, 60}, {85, 240, 240, 240}, {255, 120, 120, 120}};
    const struct Case {
        const char* name;
        GrTextureFormat_t format;
        bool grey;       // an intensity format: drawn from grey sources
        bool alpha;      // keeps the source alpha (else 255)
        // For a format that stores alpha alone the decoder is expected to give that alpha in all
        // three colour channels, so the wanted colour is taken from a.
        bool rgb_is_alpha;
        // The allowance follows the coarsest channel. Two bits of blue in the 332 formats have
        // steps of 85, so the nearest level can be 42 away, and 48 leaves a little for the screen.
        int tolerance;   // per channel, 0..255
    } cases[] = {
        {"RGB 332", GR_TEXFMT_RGB_332, false, false, false, 48},
        {"ARGB 8332", GR_TEXFMT_ARGB_8332, false, true, false, 48},
        {"ARGB 4444", GR_TEXFMT_ARGB_4444, false, true, false, 14},
        {"YIQ 422", GR_TEXFMT_YIQ_422, false, false, false, 40},
        {"AYIQ 8422", GR_TEXFMT_AYIQ_8422, false, true, false, 40},
        {"I8", GR_TEXFMT_INTENSITY_8, true, false, false, 8},
        {"A8", GR_TEXFMT_ALPHA_8, false, true, true, 8},
        {"AI44", GR_TEXFMT_ALPHA_INTENSITY_44, true, true, false, 14},
        {"AI88", GR_TEXFMT_ALPHA_INTENSITY_88, true, true, false, 8},
        {"AP88", GR_TEXFMT_AP_88, false, true, false, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Colour* q = c.grey ? greys : colours;
        std::vector<uint32_t> image(64);
        FxU32 pal[256] = {};
        // The source colours take entries 1 to 4, so a palette conversion can find each of them
        // exactly. Entry 0 and the rest stay black.
        for (int i = 0; i < 4; i++) pal[i + 1] = FxU32(q[i].r << 16 | q[i].g << 8 | q[i].b);
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) {
                // The quadrant number is 1 for the right half plus 2 for the lower half: texel (5,
                // 2) takes colour 1 and texel (1, 6) colour 2. The averages below split the number
                // the same way.
                const Colour& k = q[(x >= 4) + 2 * (y >= 4)];
                image[size_t(y * 8 + x)] = argb(k.a, k.r, k.g, k.b);
            }
        Gu3dfInfo info{};
        int w = 8, h = 8;
        // The size comes first because the caller owns the texel buffer: the call fills in the
        // header and returns the bytes needed, and info.data must point to that much room before
        // txConvert runs.
        const FxU32 size = txInit3dfInfo(&info, c.format, &w, &h, 1, TX_AUTORESIZE_GROW);
        ASSERT_GT(size, 0u);
        std::vector<uint8_t> texels(size);
        info.data = texels.data();
        ASSERT_TRUE(txConvert(&info, GR_TEXFMT_ARGB_8888, 8, 8, image.data(), 0,
                              c.format == GR_TEXFMT_AP_88 ? pal : nullptr));
        // The indices mean nothing without the table used to make them, so the same palette goes
        // to the board before anything is drawn.
        if (c.format == GR_TEXFMT_AP_88) grTexDownloadTable(GR_TMU0, GR_TEXTABLE_PALETTE, pal);
        const GrMipMapId_t id = guTexAllocateMemory(
            GR_TMU0, GR_MIPMAPLEVELMASK_BOTH, 8, 8, c.format, GR_MIPMAP_NEAREST, info.header.small_lod,
            info.header.large_lod, info.header.aspect_ratio, GR_TEXTURECLAMP_CLAMP, GR_TEXTURECLAMP_CLAMP,
            GR_TEXTUREFILTER_POINT_SAMPLED, GR_TEXTUREFILTER_POINT_SAMPLED, 0.0f, FXFALSE);
        ASSERT_NE(id, GR_NULL_MIPMAP_HANDLE);
        // The two YIQ formats are decoded through the NCC table the conversion produced, so it is
        // handed over with the texels. One call serves all the formats.
        guTexDownloadMipMap(id, texels.data(), &info.table.nccTable);
        guTexSource(id);
        guColorCombineFunction(GR_COLORCOMBINE_DECAL_TEXTURE);
        grTexCombineFunction(GR_TMU0, GR_TEXTURECOMBINE_DECAL);
        // The inner 24 x 24 of each quadrant's 32 x 32, averaged (the board
        // dithers textured pixels), in 8-bit components.
        const auto averages = [&](int quadrant, int* rgb) {
            const std::vector<uint16_t> px = read();
            // Four pixels are left off on each side, so a texel boundary off by a pixel would not
            // colour the average. Quadrant 3 is read from 36 to 59 both ways.
            const int x0 = (quadrant & 1) * 32 + 4, y0 = (quadrant >> 1) * 32 + 4;
            long sum[3] = {};
            for (int y = y0; y < y0 + 24; y++)
                for (int x = x0; x < x0 + 24; x++) {
                    const uint16_t p = at(px, x, y);
                    // Each component is widened to 0..255 before summing, so one tolerance fits
                    // all three: a red of 25 becomes 25 x 255 / 31 = 205.
                    sum[0] += (p >> 11) * 255 / 31;
                    sum[1] += ((p >> 5) & 63) * 255 / 63;
                    sum[2] += (p & 31) * 255 / 31;
                }
            for (int i = 0; i < 3; i++) rgb[i] = int(sum[i] / (24 * 24));
        };
        const auto draw = [] {
            // The clear gives each pass a black background. The alpha pass needs it, because what
            // the blend leaves of the background must add nothing.
            grBufferClear(0, 0, 0xFFFF);
            quad(vtx(0, 0, 255, 255, 255, 255, 1, 0, 0), vtx(64, 0, 255, 255, 255, 255, 1, 256, 0),
                 vtx(64, 64, 255, 255, 255, 255, 1, 256, 256), vtx(0, 64, 255, 255, 255, 255, 1, 0, 256));
        };
        draw();
        for (int i = 0; i < 4; i++) {
            int got[3];
            averages(i, got);
            const int want[3] = {c.rgb_is_alpha ? q[i].a : q[i].r, c.rgb_is_alpha ? q[i].a : q[i].g,
                                 c.rgb_is_alpha ? q[i].a : q[i].b};
            for (int k = 0; k < 3; k++) EXPECT_NEAR(got[k], want[k], c.tolerance) << "quadrant " << i << " channel " << k;
        }
        guAlphaSource(GR_ALPHASOURCE_TEXTURE_ALPHA);
        // Over black this leaves colour x alpha: green 160 with alpha 170 should come back near
        // 160 x 170 / 255 = 106. A format that drops alpha is expected to read as 255, which gives
        // the plain colour again.
        grAlphaBlendFunction(GR_BLEND_SRC_ALPHA, GR_BLEND_ONE_MINUS_SRC_ALPHA, GR_BLEND_ONE, GR_BLEND_ZERO);
        draw();
        for (int i = 0; i < 4; i++) {
            int got[3];
            averages(i, got);
            const int a = c.alpha ? q[i].a : 255;
            const int rgb[3] = {c.rgb_is_alpha ? q[i].a : q[i].r, c.rgb_is_alpha ? q[i].a : q[i].g,
                                c.rgb_is_alpha ? q[i].a : q[i].b};
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR(got[k], rgb[k] * a / 255, c.tolerance) << "alpha, quadrant " << i << " channel " << k;
        }
        // Blend and alpha source go back to opaque drawing because the next format's first pass
        // measures plain colour. The texture memory is reset as well, so each case allocates from
        // an empty board.
        grAlphaBlendFunction(GR_BLEND_ONE, GR_BLEND_ZERO, GR_BLEND_ONE, GR_BLEND_ZERO);
        guAlphaSource(GR_ALPHASOURCE_CC_ALPHA);
        guTexMemReset();
    }
}

TEST_F(BoardChip, ChromaKeyLeavesBlackTexelsUndrawn) {
    const uint16_t R = rgb565(255, 0, 0);
    // A blue background makes an undrawn pixel differ from a black texel that was drawn. On a
    // black one the two results would look the same.
    grBufferClear(argb(0, 0, 0, 255), 0, 0xFFFF);
    texture_565({R, 0}, GR_LOD_2, GR_ASPECT_2x1);
    grChromakeyValue(0);
    grChromakeyMode(GR_CHROMAKEY_ENABLE);
    quad(vtx(0, 0, 0, 0, 0, 255, 1, 0, 0), vtx(64, 0, 0, 0, 0, 255, 1, 256, 0), vtx(64, 8, 0, 0, 0, 255, 1, 256, 0),
         vtx(0, 8, 0, 0, 0, 255, 1, 0, 0));
    auto px = read();
    EXPECT_EQ(at(px, 10, 4), R);
    EXPECT_EQ(at(px, 50, 4), rgb565(0, 0, 255));
    grChromakeyMode(GR_CHROMAKEY_DISABLE);
    quad(vtx(0, 0, 0, 0, 0, 255, 1, 0, 0), vtx(64, 0, 0, 0, 0, 255, 1, 256, 0), vtx(64, 8, 0, 0, 0, 255, 1, 256, 0),
         vtx(0, 8, 0, 0, 0, 255, 1, 0, 0));
    // With the key off, the same right half now shows its black texel over the blue. That proves
    // the first pass skipped these pixels because of the key and not because of the geometry.
    EXPECT_EQ(at(read(), 50, 4), 0);
}

TEST_F(BoardChip, AlphaTestAndBlendWithTextureAlpha) {
    // ARGB 1555: an opaque white texel and a transparent one.
    grBufferClear(argb(0, 0, 0, 255), 0, 0xFFFF);
    // Both texels are white and differ only in the top bit, so the blue left on the right can come
    // only from the texture's alpha.
    texture_565({0xFFFF, 0x7FFF}, GR_LOD_2, GR_ASPECT_2x1, GR_TEXFMT_ARGB_1555);
    grAlphaTestReferenceValue(1);
    grAlphaTestFunction(GR_CMP_GREATER);
    // With a factor of one the function is (other - local) x 1 + local, which is just other: the
    // texture's alpha reaches the alpha test and the blend unchanged.
    grAlphaCombine(GR_COMBINE_FUNCTION_SCALE_OTHER_MINUS_LOCAL_ADD_LOCAL, GR_COMBINE_FACTOR_ONE,
                   GR_COMBINE_LOCAL_CONSTANT, GR_COMBINE_OTHER_TEXTURE, FXFALSE);
    grAlphaBlendFunction(GR_BLEND_SRC_ALPHA, GR_BLEND_ONE_MINUS_SRC_ALPHA, GR_BLEND_ONE, GR_BLEND_ZERO);
    quad(vtx(0, 0, 0, 0, 0, 255, 1, 0, 0), vtx(64, 0, 0, 0, 0, 255, 1, 256, 0), vtx(64, 8, 0, 0, 0, 255, 1, 256, 0),
         vtx(0, 8, 0, 0, 0, 255, 1, 0, 0));
    const auto px = read();
    EXPECT_EQ(at(px, 10, 4), 0xFFFF);
    EXPECT_EQ(at(px, 50, 4), rgb565(0, 0, 255));
}

TEST_F(BoardChip, HalfAlphaBlendsHalfway) {
    // The background is black, so the result is the source's share alone: 255 x 128 / 255 = 128,
    // or about 15.6 in five bits.
    grBufferClear(argb(0, 0, 0, 0), 0, 0xFFFF);
    guAlphaSource(GR_ALPHASOURCE_ITERATED_ALPHA);
    grAlphaBlendFunction(GR_BLEND_SRC_ALPHA, GR_BLEND_ONE_MINUS_SRC_ALPHA, GR_BLEND_ONE, GR_BLEND_ZERO);
    quad(vtx(0, 0, 255, 255, 255, 128), vtx(16, 0, 255, 255, 255, 128), vtx(16, 16, 255, 255, 255, 128),
         vtx(0, 16, 255, 255, 255, 128));
    const auto px = read();
    // The value lies between 15 and 16, and the dither picks one by position. Sixteen neighbouring
    // pixels cover its 4 x 4 pattern.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            EXPECT_GE(red5(at(px, x, y)), 15);
            EXPECT_LE(red5(at(px, x, y)), 16);
        }
    // Disabling all effects draws opaque again.
    grDisableAllEffects();
    // The vertices still carry alpha 128, so full white shows that blending is off and not that
    // the alpha has changed.
    quad(vtx(0, 0, 255, 255, 255, 128), vtx(16, 0, 255, 255, 255, 128), vtx(16, 16, 255, 255, 255, 128),
         vtx(0, 16, 255, 255, 255, 128));
    EXPECT_EQ(at(read(), 5, 5), 0xFFFF);
}

// ---------------------------------------------------------------------------
// Fog
// ---------------------------------------------------------------------------
TEST_F(BoardChip, TableFogByDistance) {
    GrFog_t table[GR_FOG_TABLE_SIZE];
    guFogGenerateLinear(table, 10.0f, 100.0f);
    EXPECT_EQ(table[0], 0);                          // w = 1
    EXPECT_EQ(table[GR_FOG_TABLE_SIZE - 1], 255);    // far beyond
    // Fog must never thin out with distance, so no entry may be lower than the one before it.
    for (int i = 1; i < GR_FOG_TABLE_SIZE; ++i) EXPECT_GE(table[i], table[i - 1]) << i;
    grFogTable(table);
    grFogColorValue(argb(0, 0, 0, 255));
    grFogMode(GR_FOG_WITH_TABLE);
    const auto square = [](float x, float w) {
        // Distance reaches the fog stage through oow alone. The squares are otherwise the same
        // red, so a difference in colour is a difference in fog.
        const float oow = 1.0f / w;
        quad(vtx(x, 0, 255, 0, 0, 255, oow), vtx(x + 8, 0, 255, 0, 0, 255, oow), vtx(x + 8, 8, 255, 0, 0, 255, oow),
             vtx(x, 8, 255, 0, 0, 255, oow));
    };
    square(0, 5.0f);     // before the fog starts
    square(16, 1000.0f); // past its end
    square(32, 55.0f);   // half way
    const auto px = read();
    EXPECT_EQ(at(px, 4, 4), rgb565(255, 0, 0));
    EXPECT_EQ(at(px, 20, 4), rgb565(0, 0, 255));
    // At w = 55 linear fog is (55 - 10) / (100 - 10) = one half, so red and blue should both be
    // near 15.5 of 31. The range of 13 to 18 leaves room for interpolation between table entries
    // and for dither.
    const uint16_t mid = at(px, 36, 4);
    EXPECT_GE(red5(mid), 13);
    EXPECT_LE(red5(mid), 18);
    EXPECT_GE(mid & 31, 13);
    EXPECT_LE(mid & 31, 18);
    grFogMode(GR_FOG_DISABLE);
    // No depth test is on, so this square simply overwrites the fogged one at the same place. Red
    // again means the fog mode, not the table, decides.
    square(16, 1000.0f);
    EXPECT_EQ(at(read(), 20, 4), rgb565(255, 0, 0));
}

// The spans take table fog eight (or four) pixels at a time; lines take it
// pixel by pixel. At every table entry's own w, one float either side of
// it, between entries and outside the table, a square (a span) and a line
// (the pixel-by-pixel path) in rows of the same dither are the same pixels.
TEST_F(BoardChip, TableFogOfSpansMatchesThePixelByPixelPath) {
    GrFog_t table[GR_FOG_TABLE_SIZE];
    // Values run from 2 to 252 and fit a byte. Neighbours differ by 37 or more, so taking the
    // wrong entry, or a wrong fraction between two, changes the colour visibly.
    for (int i = 0; i < GR_FOG_TABLE_SIZE; ++i) table[i] = GrFog_t((i * 37) % 251 + 2);  // no two alike in a row
    grFogTable(table);
    grFogColorValue(argb(0, 0, 0, 255));
    grFogMode(GR_FOG_WITH_TABLE);
    // These lie outside the table: 0.5 is below the first entry's w of 1, and 1e5 and 1e30 are
    // above the last one's, which is about 52429.
    std::vector<float> ws = {0.5f, 1.0f, 1e5f, 1e30f};
    for (int i = 0; i < GR_FOG_TABLE_SIZE; ++i) {
        // There are four entries to each doubling of w. Entry 0 gives 8 / 8 = 1, entry 3 gives 8 /
        // 5 = 1.6, entry 4 gives 16 / 8 = 2, and entry 5 gives 16 / 7, about 2.29.
        const float w = std::ldexp(1.0f, 3 + (i >> 2)) / float(8 - (i & 3));  // entry i's w
        // One float to either side catches an entry chosen too early or too late. The factor
        // 1.0625 lands between entries, because the closest two are still 8/7 apart.
        for (float v : {w, std::nextafter(w, 0.0f), std::nextafter(w, 1e30f), w * 1.0625f}) ws.push_back(v);
    }
    // Eighty squares of 8 pixels fill the 640 pixel width. The 260 values therefore need four
    // rounds, the last with 20 squares, which is why both inner loops stop at the smaller bound.
    for (size_t first = 0; first < ws.size(); first += 80) {
        grBufferClear(0, 0, 0xFFFF);
        for (size_t k = first; k < std::min(ws.size(), first + 80); ++k) {
            const float x = float((k - first) * 8), oow = 1.0f / ws[k];
            quad(vtx(x, 0, 255, 0, 0, 255, oow), vtx(x + 8, 0, 255, 0, 0, 255, oow),
                 vtx(x + 8, 8, 255, 0, 0, 255, oow), vtx(x, 8, 255, 0, 0, 255, oow));
            // A line includes both ends, so x to x + 7 gives the same eight columns as the square
            // above it.
            const GrVertex a = vtx(x, 12.5f, 255, 0, 0, 255, oow), b = vtx(x + 7, 12.5f, 255, 0, 0, 255, oow);
            grDrawLine(&a, &b);
        }
        const auto px = read();
        for (size_t k = first; k < std::min(ws.size(), first + 80); ++k)
            for (int dx = 0; dx < 8; ++dx) {
                const int x = int((k - first) * 8) + dx;
                // Rows 4 and 12 are eight apart, a multiple of the dither's four rows, so both
                // paths meet the same dither values and the pixels must match exactly. One
                // comparison inside the square is enough, since its w is constant.
                ASSERT_EQ(at(px, x, 4), at(px, x, 12)) << "w " << ws[k] << " column " << x;
            }
    }
    grFogMode(GR_FOG_DISABLE);
}

// ---------------------------------------------------------------------------
// The frame buffer
// ---------------------------------------------------------------------------
TEST_F(BoardChip, ThirtyTwoBitLockWritesOnlyWhatTheProgramWrote) {
    grBufferClear(argb(0, 0, 255, 0), 0, 0xFFFF);
    // This sets how the 32-bit words written through the lock are read. The window was opened as
    // ARGB, and the same words would give other colours in that order.
    grLfbWriteColorFormat(GR_COLORFORMAT_RGBA);
    GrLfbInfo_t info{};
    info.size = 0;
    EXPECT_FALSE(grLfbLock(GR_LFB_WRITE_ONLY, GR_BUFFER_BACKBUFFER, GR_LFBWRITEMODE_8888, GR_ORIGIN_UPPER_LEFT,
                           FXFALSE, &info));  // a record without its size
    info.size = GR_LFBINFO_SIZE;
    ASSERT_TRUE(grLfbLock(GR_LFB_WRITE_ONLY, GR_BUFFER_BACKBUFFER, GR_LFBWRITEMODE_8888, GR_ORIGIN_UPPER_LEFT,
                          FXFALSE, &info));
    ASSERT_NE(info.lfbPtr, nullptr);
    // The buffer is indexed as 32-bit words, so the stride in bytes must divide by four. It may be
    // wider than the screen, so rows must be stepped by pitch and not by W.
    EXPECT_EQ(info.strideInBytes % 4, 0u);
    EXPECT_GE(info.strideInBytes, uint32_t(W * 4));
    uint32_t* fb = static_cast<uint32_t*>(info.lfbPtr);
    const uint32_t pitch = info.strideInBytes / 4;
    // 0xFC keeps its top five bits, so red comes out as the full 31. The second word does the same
    // for blue on the very last pixel, which checks the far end of the stride.
    fb[5 * pitch + 5] = 0xFC0000FFu;  // red, RGBA
    fb[479 * pitch + 639] = 0x0000FCFFu;
    ASSERT_TRUE(grLfbUnlock(GR_LFB_WRITE_ONLY, GR_BUFFER_BACKBUFFER));
    const auto px = read();
    EXPECT_EQ(at(px, 5, 5), rgb565(255, 0, 0));
    EXPECT_EQ(at(px, 639, 479), rgb565(0, 0, 255));
    // The program wrote two pixels and no others, so the unlock must leave the remaining 307198
    // green ones as they were, whatever the locked memory held at the start.
    EXPECT_EQ(count(px, rgb565(0, 255, 0)), W * H - 2);
    // The front buffer was not touched.
    EXPECT_EQ(at(read(GR_BUFFER_FRONTBUFFER), 5, 5), 0);
}

TEST_F(BoardChip, TrianglesDrawnDuringALockSurviveTheUnlock) {
    GrLfbInfo_t info{};
    info.size = GR_LFBINFO_SIZE;
    ASSERT_TRUE(grLfbLock(GR_LFB_WRITE_ONLY, GR_BUFFER_BACKBUFFER, GR_LFBWRITEMODE_8888, GR_ORIGIN_UPPER_LEFT,
                          FXFALSE, &info));
    quad(vtx(0, 0), vtx(16, 0), vtx(16, 16), vtx(0, 16));
    // The index is two rows of stride / 4 words plus 2, which is pixel (2, 2), inside the square
    // just drawn. No write format is set in this test, so the word is in the window's ARGB order.
    static_cast<uint32_t*>(info.lfbPtr)[info.strideInBytes / 4 * 2 + 2] = argb(255, 255, 0, 0);
    grLfbUnlock(GR_LFB_WRITE_ONLY, GR_BUFFER_BACKBUFFER);
    const auto px = read();
    EXPECT_EQ(at(px, 2, 2), rgb565(255, 0, 0));  // written through the lock
    EXPECT_EQ(at(px, 3, 3), 0xFFFF);             // drawn by the board meanwhile
    // The square has 256 pixels and one was overwritten through the lock. A lower count would mean
    // the unlock had put older contents over the board's drawing.
    EXPECT_EQ(count(px, 0xFFFF), 16 * 16 - 1);
}

TEST_F(BoardChip, SixteenBitLocksAreTheBufferItself) {
    GrLfbInfo_t info{};
    info.size = GR_LFBINFO_SIZE;
    ASSERT_TRUE(grLfbLock(GR_LFB_WRITE_ONLY, GR_BUFFER_FRONTBUFFER, GR_LFBWRITEMODE_565, GR_ORIGIN_UPPER_LEFT, FXFALSE,
                          &info));
    // A 16-bit lock steps rows by stride / 2 words, so this is pixel (7, 3). The value is read
    // back unchanged, with no dither or colour conversion.
    static_cast<uint16_t*>(info.lfbPtr)[info.strideInBytes / 2 * 3 + 7] = 0x1234;
    grLfbUnlock(GR_LFB_WRITE_ONLY, GR_BUFFER_FRONTBUFFER);
    EXPECT_EQ(at(read(GR_BUFFER_FRONTBUFFER), 7, 3), 0x1234);
    ASSERT_TRUE(grLfbLock(GR_LFB_READ_ONLY, GR_BUFFER_FRONTBUFFER, GR_LFBWRITEMODE_ANY, GR_ORIGIN_UPPER_LEFT, FXFALSE,
                          &info));
    // The read lock asks for any format and gets 16-bit pixels, so it shows the same word at the
    // same place. The pointer is const because this lock is for reading only.
    EXPECT_EQ(static_cast<const uint16_t*>(info.lfbPtr)[info.strideInBytes / 2 * 3 + 7], 0x1234);
    grLfbUnlock(GR_LFB_READ_ONLY, GR_BUFFER_FRONTBUFFER);
    EXPECT_FALSE(grLfbLock(GR_LFB_WRITE_ONLY, GR_BUFFER_AUXBUFFER, GR_LFBWRITEMODE_565, GR_ORIGIN_UPPER_LEFT, FXFALSE,
                           &info));
}

TEST_F(BoardChip, RegionsCopyOnlyTheirPartOnTheScreen) {
    std::vector<uint16_t> src(4 * 3);
    // Each pixel has its own value, so a row or column out of place shows in the comparison. The
    // stride of 8 below is four pixels of two bytes.
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint16_t(0x100 + i);
    ASSERT_TRUE(grLfbWriteRegion(GR_BUFFER_BACKBUFFER, 10, 20, GR_LFB_SRC_FMT_565, 4, 3, 8, src.data()));
    std::vector<uint16_t> back(4 * 3, 0);
    ASSERT_TRUE(grLfbReadRegion(GR_BUFFER_BACKBUFFER, 10, 20, 4, 3, 8, back.data()));
    EXPECT_EQ(back, src);
    // At the corner only the inside part is written and read; the rest of the
    // caller's array is left as it was.
    EXPECT_FALSE(grLfbWriteRegion(GR_BUFFER_BACKBUFFER, 638, 478, GR_LFB_SRC_FMT_565, 4, 3, 8, src.data()));
    // The filler 0xAAAA occurs nowhere in src, so an element that still holds it was not written.
    std::vector<uint16_t> corner(4 * 3, 0xAAAA);
    EXPECT_FALSE(grLfbReadRegion(GR_BUFFER_BACKBUFFER, 638, 478, 4, 3, 8, corner.data()));
    // Only two columns and two rows of the 4 x 3 block are on the screen, which are elements 0, 1,
    // 4 and 5. Element 2 would be column 640 and element 8 row 480. The call returns false
    // although the inside part is copied.
    EXPECT_EQ(corner[0], 0x100);
    EXPECT_EQ(corner[1], 0x101);
    EXPECT_EQ(corner[2], 0xAAAA);
    EXPECT_EQ(corner[4], 0x104);
    EXPECT_EQ(corner[8], 0xAAAA);
    // A stride too small for the width is refused.
    EXPECT_FALSE(grLfbReadRegion(GR_BUFFER_BACKBUFFER, 0, 0, 4, 3, 6, corner.data()));
    EXPECT_FALSE(grLfbWriteRegion(GR_BUFFER_BACKBUFFER, 0, 0, GR_LFB_SRC_FMT_565, 4, 3, -8, src.data()));
    // In 32 bits 0xFFFFFFF0 + 0x20 wraps round to 0x10, so a plain test of the sum against the
    // width would accept it. The stride of 0x40 fits the width, so x is the only reason to refuse.
    EXPECT_FALSE(grLfbReadRegion(GR_BUFFER_BACKBUFFER, 0xFFFFFFF0u, 0, 0x20, 1, 0x40, corner.data()));
}

TEST_F(BoardChip, SavedStateComesBack) {
    grAlphaBlendFunction(GR_BLEND_ONE, GR_BLEND_ONE, GR_BLEND_ONE, GR_BLEND_ZERO);
    grClipWindow(0, 0, 32, 32);
    GrState saved;
    // The state goes into the caller's record, so it outlives the two changes made next. Those
    // replace both the blend and the clip window, and only the restore can bring them back.
    grGlideGetState(&saved);
    grDisableAllEffects();
    grClipWindow(0, 0, 1, 1);
    grGlideSetState(&saved);
    quad(vtx(0, 0, 100, 0, 0), vtx(64, 0, 100, 0, 0), vtx(64, 64, 100, 0, 0), vtx(0, 64, 100, 0, 0));
    quad(vtx(0, 0, 100, 0, 0), vtx(64, 0, 100, 0, 0), vtx(64, 64, 100, 0, 0), vtx(0, 64, 100, 0, 0));
    const auto px = read();
    // Red 100 is about 12 of 31, and two added passes about 24. If the restored blend were opaque,
    // the pixel would stay near 12 and fall short of 23.
    EXPECT_GE(red5(at(px, 3, 3)), 23);  // two additive passes
    EXPECT_EQ(at(px, 40, 40), 0);       // the saved clip window
}

// ---------------------------------------------------------------------------
// Texture memory
// ---------------------------------------------------------------------------
TEST_F(BoardChip, TextureMemoryRunsOutAndResets) {
    GrTexInfo info{GR_LOD_256, GR_LOD_256, GR_ASPECT_1x1, GR_TEXFMT_RGB_565, nullptr};
    const FxU32 one = grTexTextureMemRequired(GR_MIPMAPLEVELMASK_BOTH, &info);
    EXPECT_EQ(one, 256u * 256 * 2);
    info.smallLod = GR_LOD_1;
    // A full chain down to 1 x 1 at two bytes per texel. The even mask in the next check keeps
    // only every second level: 256, 64, 16, 4 and 1 on a side.
    EXPECT_EQ(grTexTextureMemRequired(GR_MIPMAPLEVELMASK_BOTH, &info), 2u * (65536 + 16384 + 4096 + 1024 + 256 + 64 + 16 + 4 + 1));
    EXPECT_EQ(grTexTextureMemRequired(GR_MIPMAPLEVELMASK_EVEN, &info), 2u * (65536 + 4096 + 256 + 16 + 1));
    GrTexInfo wide{GR_LOD_128, GR_LOD_128, GR_ASPECT_2x1, GR_TEXFMT_P_8, nullptr};
    // The aspect halves the shorter side, and a palette texel takes one byte: 128 x 64 = 8192
    // bytes.
    EXPECT_EQ(grTexTextureMemRequired(GR_MIPMAPLEVELMASK_BOTH, &wide), 128u * 64);
    GrTexInfo bad{GR_LOD_256, GR_LOD_128, GR_ASPECT_1x1, GR_TEXFMT_RGB_565, nullptr};  // small above large
    EXPECT_EQ(grTexTextureMemRequired(GR_MIPMAPLEVELMASK_BOTH, &bad), 0u);

    const auto alloc = [] {
        return guTexAllocateMemory(GR_TMU0, GR_MIPMAPLEVELMASK_BOTH, 256, 256, GR_TEXFMT_RGB_565, GR_MIPMAP_NEAREST,
                                   GR_LOD_256, GR_LOD_256, GR_ASPECT_1x1, GR_TEXTURECLAMP_WRAP, GR_TEXTURECLAMP_WRAP,
                                   GR_TEXTUREFILTER_BILINEAR, GR_TEXTUREFILTER_BILINEAR, 0.0f, FXFALSE);
    };
    // The limit of 1000 ends the loop even if the allocator should never report that memory is
    // full.
    int made = 0;
    while (alloc() != GR_NULL_MIPMAP_HANDLE && made < 1000) ++made;
    // One texture takes 131072 bytes, so the default 4 MiB holds exactly 32. The exact count also
    // shows that no space is lost between textures of this size.
    EXPECT_EQ(made, int((4u << 20) / one));
    guTexMemReset();
    EXPECT_NE(alloc(), GR_NULL_MIPMAP_HANDLE);
    // This board has one texture unit, so a request for GR_TMU1 must fail even though there is
    // room. The request after it fails for its format alone.
    EXPECT_EQ(guTexAllocateMemory(GR_TMU1, GR_MIPMAPLEVELMASK_BOTH, 8, 8, GR_TEXFMT_RGB_565, GR_MIPMAP_NEAREST,
                                  GR_LOD_8, GR_LOD_8, GR_ASPECT_1x1, 0, 0, 0, 0, 0.0f, FXFALSE),
              GR_NULL_MIPMAP_HANDLE);
    EXPECT_EQ(guTexAllocateMemory(GR_TMU0, GR_MIPMAPLEVELMASK_BOTH, 8, 8, 0x7, GR_MIPMAP_NEAREST, GR_LOD_8, GR_LOD_8,
                                  GR_ASPECT_1x1, 0, 0, 0, 0, 0.0f, FXFALSE),
              GR_NULL_MIPMAP_HANDLE);
    // Unknown handles are ignored.
    const uint16_t texel = 0xFFFF;
    guTexDownloadMipMap(12345, &texel, nullptr);
    guTexSource(12345);
    // Nothing is compared here: the draw only has to finish after an unknown handle was named as
    // the source.
    quad(vtx(0, 0), vtx(8, 0), vtx(8, 8), vtx(0, 8));
}

// The texture memory is a setting of the machine (QZPC_BOARD_MEMORY in
// MiB): the board reports it and runs out at that size.
TEST(BoardStart, TextureMemoryIsTheMachinesSetting) {
    for (uint32_t mib : {1u, 4u, 8u}) {
        SCOPED_TRACE(mib);
        PcSettings s;
        s.board = "voodoo";
        s.board_memory = mib;
        std::string error;
        ASSERT_TRUE(pc_boot(s, &error)) << error;
        grGlideInit();
        GrHwConfiguration hw{};
        ASSERT_TRUE(grSstQueryHardware(&hw));
        EXPECT_EQ(hw.SSTs[0].sstBoard.tmuRam[0], int(mib));
        int made = 0;
        while (guTexAllocateMemory(GR_TMU0, GR_MIPMAPLEVELMASK_BOTH, 256, 256, GR_TEXFMT_RGB_565, GR_MIPMAP_NEAREST,
                                   GR_LOD_256, GR_LOD_256, GR_ASPECT_1x1, GR_TEXTURECLAMP_WRAP, GR_TEXTURECLAMP_WRAP,
                                   GR_TEXTUREFILTER_BILINEAR, GR_TEXTUREFILTER_BILINEAR, 0.0f,
                                   FXFALSE) != GR_NULL_MIPMAP_HANDLE &&
               made < 1000)
            ++made;
        // At 128 KiB a texture, the three sizes hold 8, 32 and 64. The reported size and the real
        // limit are checked apart, so one cannot be changed without the other.
        EXPECT_EQ(made, int((mib << 20) / (256 * 256 * 2)));
        grGlideShutdown();
    }
    EXPECT_EQ(PcSettings{}.board_memory, 4u);
    // The variable: whole MiB from 1 to 64.
    const char* kept = std::getenv("QZPC_BOARD_MEMORY");
    // The text is copied because setenv below may replace the storage that getenv's pointer refers
    // to. The pointer itself is kept only to tell an unset variable from an empty one.
    const std::string was = kept ? kept : "";
    // Both ends of the range are tried with their neighbours, 1 and 64 against 0 and 65. "2x" must
    // fail as a whole and not be read as 2.
    const struct {
        const char* value;
        bool ok;
        uint32_t mib;
    } values[] = {{"1", true, 1}, {"16", true, 16}, {"64", true, 64}, {"0", false, 0}, {"65", false, 0},
                  {"2x", false, 0}, {"-4", false, 0}};
    for (const auto& v : values) {
        setenv("QZPC_BOARD_MEMORY", v.value, 1);
        PcSettings s;
        std::string error;
        EXPECT_EQ(pc_settings_from_env(&s, &error), v.ok) << v.value;
        // On failure the message has to name the variable, and board_memory is not compared, so
        // the mib of 0 in those rows is only a filler.
        if (v.ok) EXPECT_EQ(s.board_memory, v.mib) << v.value;
        else EXPECT_NE(error.find("QZPC_BOARD_MEMORY"), std::string::npos) << v.value;
    }
    // The environment belongs to the whole process, so the value is put back, or removed if it was
    // not set, before other tests read it.
    if (kept) setenv("QZPC_BOARD_MEMORY", was.c_str(), 1);
    else unsetenv("QZPC_BOARD_MEMORY");
    pc_reset();
}

// ---------------------------------------------------------------------------
// .3DF files
// ---------------------------------------------------------------------------
struct Board3df : BoardChip {
    std::string dir;
    void SetUp() override {
        BoardChip::SetUp();
        // This has to be a writable array and not a pointer to a literal, because mkdtemp writes
        // the chosen name over the X's.
        char d[] = "/tmp/qzpc-3df-XXXXXX";
        ASSERT_NE(mkdtemp(d), nullptr);
        dir = d;
    }
    void TearDown() override {
        const std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        BoardChip::TearDown();
    }
    // The content is a std::string written by its size, so zero bytes inside texels and palettes
    // reach the file. Binary mode keeps the line ends as given.
    std::string write(const char* name, const std::string& bytes) {
        const std::string path = dir + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return path;
    }
};

TEST_F(Board3df, HeaderAndTexelsOfA565File) {
    std::string file = "3df v1.0\nrgb565\nlod range: 4 2\naspect ratio: 2 1\n";
    // 4 x 2 then 2 x 1 texels, big-endian.
    for (int i = 0; i < 10; ++i) file += char(0x12), file += char(i);
    const std::string path = write("TEX.3DF", file);
    Gu3dfInfo info{};
    // DOS names: any case.
    const std::string dos = dir + "/tex.3df";
    // The file on disk is TEX.3DF and the name asked for is tex.3df, so a lookup that matches case
    // exactly would fail here.
    ASSERT_TRUE(gu3dfGetInfo(dos.c_str(), &info));
    EXPECT_EQ(info.header.width, 4u);
    EXPECT_EQ(info.header.height, 2u);
    EXPECT_EQ(info.header.large_lod, GR_LOD_4);
    EXPECT_EQ(info.header.small_lod, GR_LOD_2);
    EXPECT_EQ(info.header.aspect_ratio, GR_ASPECT_2x1);
    EXPECT_EQ(info.header.format, GR_TEXFMT_RGB_565);
    // Eight texels of the 4 x 2 level and two of the 2 x 1 level make ten, at two bytes each.
    EXPECT_EQ(info.mem_required, 20u);
    std::vector<uint16_t> data(10);
    // The caller provides the memory: the size comes from gu3dfGetInfo, and gu3dfLoad fills the
    // buffer that info.data points to.
    info.data = data.data();
    ASSERT_TRUE(gu3dfLoad(path.c_str(), &info));
    // The file holds 0x12 before i, and the loaded word is 0x1200 + i, so the loader has turned
    // the bytes into the host's order.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(data[size_t(i)], 0x1200 + i);
}

TEST_F(Board3df, PaletteFileCarriesItsTable) {
    std::string file = "3df v1.0\np8\nlod range: 2 2\naspect ratio: 1 1\n";
    // The length is given because the literal begins with a zero byte, and a std::string made
    // without it would stop there. Each entry is four bytes, high byte first, so entry 255 loads
    // as 0x000102FF.
    for (int i = 0; i < 256; ++i) file += std::string("\x00\x01\x02", 3) + char(i);
    file += std::string("\x05\x06\x07\x08", 4);
    const std::string path = write("pal.3df", file);
    Gu3dfInfo info{};
    ASSERT_TRUE(gu3dfGetInfo(path.c_str(), &info));
    EXPECT_EQ(info.mem_required, 4u);
    uint8_t data[4] = {};
    info.data = data;
    ASSERT_TRUE(gu3dfLoad(path.c_str(), &info));
    EXPECT_EQ(info.table.palette.data[0], 0x00010200u);
    EXPECT_EQ(info.table.palette.data[255], 0x000102FFu);
    EXPECT_EQ(data[3], 8);
}

TEST_F(Board3df, BadFilesFail) {
    Gu3dfInfo info{};
    EXPECT_FALSE(gu3dfGetInfo((dir + "/missing.3df").c_str(), &info));
    const struct {
        const char* name;
        std::string text;
    } bad[] = {
        {"magic.3df", "3dg v1.0\nrgb565\nlod range: 4 2\naspect ratio: 2 1\n"},
        {"format.3df", "3df v1.0\nrgb999\nlod range: 4 2\naspect ratio: 2 1\n"},
        {"lod.3df", "3df v1.0\nrgb565\nlod range: 3 2\naspect ratio: 2 1\n"},
        {"order.3df", "3df v1.0\nrgb565\nlod range: 2 4\naspect ratio: 2 1\n"},
        {"aspect.3df", "3df v1.0\nrgb565\nlod range: 4 2\naspect ratio: 16 1\n"},
        {"aspect2.3df", "3df v1.0\nrgb565\nlod range: 4 2\naspect ratio: 2 2\n"},
        {"short.3df", "3df v1.0\nrgb565\n"},
        {"long.3df", "3df v1.0\n" + std::string(300, 'x') + "\nlod range: 4 2\naspect ratio: 2 1\n"},
    };
    for (const auto& b : bad) EXPECT_FALSE(gu3dfGetInfo(write(b.name, b.text).c_str(), &info)) << b.name;
    // Texels cut short, and a buffer smaller than the file now needs.
    const std::string cut = write("cut.3df", "3df v1.0\nrgb565\nlod range: 4 4\naspect ratio: 1 1\nabc");
    // Reading the header succeeds because the missing texels are not looked at yet. A 4 x 4 level
    // needs 32 bytes and the file has three, so only the load can notice.
    ASSERT_TRUE(gu3dfGetInfo(cut.c_str(), &info));
    std::vector<uint8_t> data(info.mem_required);
    info.data = data.data();
    EXPECT_FALSE(gu3dfLoad(cut.c_str(), &info));
    const std::string big = write("big.3df", "3df v1.0\nrgb565\nlod range: 8 8\naspect ratio: 1 1\n");
    // The record still describes the earlier file. The load has to compare this file's own need
    // with mem_required, or it would write 128 bytes into a 32-byte buffer.
    EXPECT_FALSE(gu3dfLoad(big.c_str(), &info));  // needs 128 bytes, the record says 32
    info.data = nullptr;
    EXPECT_FALSE(gu3dfLoad(cut.c_str(), &info));
}

// ---------------------------------------------------------------------------
// The headless picture
// ---------------------------------------------------------------------------
TEST_F(BoardChip, DisplayShowsTheFrontBufferWhileTheBoardIsOpen) {
    grBufferClear(argb(0, 255, 0, 0), 0, 0xFFFF);
    // The one-pixel window makes the top left pixel blue and leaves the rest red, so the first two
    // pixels of the picture show both the position and the order of the channels.
    grClipWindow(0, 0, 1, 1);
    grBufferClear(argb(0, 0, 0, 255), 0, 0xFFFF);
    // Both clears went to the back buffer, and the picture is taken from the front one, so the
    // swap has to come before the capture.
    grBufferSwap(1);
    PcPicture pic;
    ASSERT_TRUE(pc_picture_capture(&pic));
    EXPECT_EQ(pic.width, W);
    EXPECT_EQ(pic.height, H);
    EXPECT_FALSE(pic.indexed);
    ASSERT_EQ(pic.pixels.size(), size_t(W) * H * 3);
    // Three bytes make a pixel, red first: bytes 0 to 2 are the blue pixel and bytes 3 to 5 its
    // red neighbour.
    EXPECT_EQ(pic.pixels[0], 0);
    EXPECT_EQ(pic.pixels[2], 255);
    EXPECT_EQ(pic.pixels[3], 255);
    EXPECT_EQ(pic.pixels[4], 0);
    EXPECT_EQ(pic.pixels[5], 0);
    // Closed, the monitor shows the VGA picture again (text mode, 640 x 400).
    grGlideShutdown();
    ASSERT_TRUE(pc_picture_capture(&pic));
    EXPECT_EQ(pic.height, 400);
}

}  // namespace
