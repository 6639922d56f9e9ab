// The board back end's textures: fitting blocks to the board's power-of-two
// sizes for the palette formats, the ARGB copy the texture kit converts,
// aspect scales, and .3DF entries.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/engine/log_guard.h"
#include "tests/glide/board_fixture.h"

using namespace glide_fixture;

namespace {

TEST(GlideTextureScales, ByAspectRatio)
{
    struct Case {
        GrAspectRatio_t aspect;
        float u, v;
    } cases[] = {
        {GR_ASPECT_8x1, 1.0f, 0.125f}, {GR_ASPECT_4x1, 1.0f, 0.25f}, {GR_ASPECT_2x1, 1.0f, 0.5f},
        {GR_ASPECT_1x1, 1.0f, 1.0f},   {GR_ASPECT_1x2, 0.5f, 1.0f},  {GR_ASPECT_1x4, 0.25f, 1.0f},
        {GR_ASPECT_1x8, 0.125f, 1.0f}, {-1, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        float u, v;
        qz_glide_aspect_scales(c.aspect, &u, &v);
        EXPECT_EQ(u, c.u) << c.aspect;
        EXPECT_EQ(v, c.v) << c.aspect;
    }
}

TEST(GlideTextureArgb, BlackIsTransparentAndFringesTakeTheInnerColour)
{
    pc_reset();
    qz_palette = KbxPalette{};
    kbx_set_palette_entry(5, 63, 32, 1, &qz_palette);  // a colour
    kbx_set_palette_entry(6, 1, 2, 3, &qz_palette);
    // 4 x 3: the inner pixels are (1, 1) and (2, 1).
    const uint8_t pixels[12] = {0, 0, 6, 0,  //
                                0, 5, 0, 0,  //
                                0, 0, 0, 6};
    KbxBlock* b = kbx_new_block(4, 3);
    std::memcpy(kbx_block_pixels(b), pixels, sizeof pixels);

    uint32_t* plain = qz_glide_argb_image(b, false);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain[0], 0x00000000u);   // index 0 is black: alpha 0
    EXPECT_EQ(plain[5], 0xFFFC8004u);   // 6-bit components x 4
    EXPECT_EQ(plain[2], 0xFF04080Cu);
    std::free(plain);

    uint32_t* fringed = qz_glide_argb_image(b, true);
    ASSERT_NE(fringed, nullptr);
    // Every index-0 pixel around (1, 1) takes its colour with alpha 0;
    // (2, 1) is index 0 and so fills nothing; (3, 2) is not inner.
    for (int i : {0, 1, 4, 6, 8, 9, 10}) EXPECT_EQ(fringed[i], 0x00FC8004u) << i;
    EXPECT_EQ(fringed[2], 0xFF04080Cu);
    EXPECT_EQ(fringed[3], 0x00000000u);
    EXPECT_EQ(fringed[7], 0x00000000u);
    EXPECT_EQ(fringed[11], 0xFF04080Cu);
    std::free(fringed);
    kbx_free_block(b);
}

using GlideTextureFit = Board;

TEST_F(GlideTextureFit, PaletteFormatsRoundToPowersOfTwo)
{
    struct Case {
        int16_t w, h;
        int32_t nw, nh;
        GrAspectRatio_t aspect;
        GrLOD_t lod;
    } cases[] = {
        {100, 40, 128, 64, GR_ASPECT_2x1, GR_LOD_128},
        {32, 256, 32, 256, GR_ASPECT_1x8, GR_LOD_256},
        {16, 256, 16, 256, -1, GR_LOD_256},  // ratio 16: no board aspect
        {1, 1, 2, 1, GR_ASPECT_2x1, GR_LOD_2},  // a height of 1 stays 1
        {300, 3, 256, 4, -1, GR_LOD_256},
        {9, 17, 16, 32, GR_ASPECT_1x2, GR_LOD_32},
    };
    const uint8_t* target = kbx_screen.pixels;
    const int16_t target_width = kbx_screen.width;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        KbxBlock* b = kbx_new_block(c.w, c.h);
        GrTexInfo info{};
        info.format = GR_TEXFMT_P_8;
        qz_device.set_clip_window(3, 4, 500, 400);
        qz_glide_fit_texture(b, &info, 0);
        EXPECT_EQ(qz_textures[0].width, c.nw);
        EXPECT_EQ(qz_textures[0].height, c.nh);
        EXPECT_EQ(info.aspectRatio, c.aspect);
        EXPECT_EQ(info.largeLod, c.lod);
        EXPECT_EQ(info.smallLod, c.lod);
        ASSERT_NE(info.data, nullptr);
        // The resample drew into a copy of its own; the toolkit's target
        // and clip window are the caller's again.
        EXPECT_EQ(kbx_screen.pixels, target);
        EXPECT_EQ(kbx_screen.width, target_width);
        EXPECT_EQ(kbx_clip.left, 3);
        EXPECT_EQ(kbx_clip.top, 4);
        EXPECT_EQ(kbx_clip.right, 500);
        EXPECT_EQ(kbx_clip.bottom, 400);
        kbx_free_block(b);
    }
}

TEST_F(GlideTextureFit, AddedPaletteTextureIsResampledAndDownloaded)
{
    qz_palette = KbxPalette{};
    kbx_set_palette_entry(7, 63, 0, 0, &qz_palette);
    kbx_set_palette_entry(9, 0, 0, 63, &qz_palette);
    qz_set_texture_format(11);  // GR_TEXFMT_P_8
    KbxBlock* b = kbx_new_block(100, 40);
    // Left half 7 (red), right half 9 (blue): the resample keeps the halves.
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 100; x++) kbx_block_pixels(b)[y * 100 + x] = x < 50 ? 7 : 9;
    int32_t index = qz_device.add_texture("wall", b);
    ASSERT_EQ(index, 0);
    const QzTexture& t = qz_textures[0];
    EXPECT_EQ(t.block, b);
    EXPECT_EQ(t.width, 128);
    EXPECT_EQ(t.height, 64);
    EXPECT_EQ(t.scale_u, 1.0f);
    EXPECT_EQ(t.scale_v, 0.5f);
    EXPECT_NE(qz_glide_texture_address[0], GR_NULL_MIPMAP_HANDLE);
    EXPECT_STREQ(t.name, "wall");
    // The toolkit draws on the screen again: a whole-screen rectangle
    // covers all 640 x 480 pixels.
    qz_device.set_colour(0x00FF00FFu);
    qz_device.fill_rect(0, 0, 639, 479);
    EXPECT_EQ(count(read_back(), rgb565(0, 255, 0)), 640 * 480);
    // The board texture holds the resampled halves (blitted 128 x 64; the
    // board dithers 252 to 240 or 248, so only the channel is checked).
    qz_device.draw_texture(0, 0, 0, 0);
    auto px = read_back();
    auto red = [](uint16_t p) { return (p & 0x07FF) == 0 && (p >> 11) >= 29; };
    auto blue = [](uint16_t p) { return (p & 0xFFE0) == 0 && (p & 31) >= 29; };
    EXPECT_TRUE(red(at(px, 5, 5))) << at(px, 5, 5);
    EXPECT_TRUE(red(at(px, 5, 60)));
    EXPECT_TRUE(blue(at(px, 122, 5))) << at(px, 122, 5);
    EXPECT_TRUE(blue(at(px, 122, 60)));
    // Freeing the table leaves the clip window as it was.
    qz_device.free_textures();
    EXPECT_EQ(kbx_clip.left, 0);
    EXPECT_EQ(kbx_clip.top, 0);
    EXPECT_EQ(kbx_clip.right, 639);
    EXPECT_EQ(kbx_clip.bottom, 479);
    qz_device.fill_rect(0, 0, 639, 479);
    EXPECT_EQ(count(read_back(), rgb565(0, 255, 0)), 640 * 480);
    qz_device.alloc_textures(16);
}

TEST_F(GlideTextureFit, KitFormatsGetTheKitSizeAndScales)
{
    qz_set_texture_format(0);  // GR_TEXFMT_RGB_565 through the kit
    KbxBlock* b = kbx_new_block(100, 40);
    ASSERT_EQ(qz_device.add_texture("kit", b), 0);
    EXPECT_EQ(qz_textures[0].width, 128);
    EXPECT_EQ(qz_textures[0].height, 64);
    EXPECT_EQ(qz_textures[0].scale_v, 0.5f);
    EXPECT_NE(qz_glide_texture_address[0], GR_NULL_MIPMAP_HANDLE);
}

TEST_F(GlideTextureFit, MissingThreeDfFileTakesAnEntryUnderItsOwnNameAndIsLogged)
{
    LogGuard keep_log;
    const std::string log = "glide_tex_" + std::to_string(getpid()) + ".log";
    ASSERT_EQ(qz_open_log(log.c_str(), 0), 1);
    qz_set_texture_path("textures/");
    int32_t index = qz_device.load_texture("nothere.3df");
    ASSERT_EQ(index, 0);
    EXPECT_STREQ(qz_textures[0].name, "nothere.3df");
    EXPECT_EQ(qz_textures[0].block, nullptr);
    EXPECT_EQ(qz_textures[0].width, 255);
    EXPECT_EQ(qz_textures[0].height, 255);
    EXPECT_EQ(qz_glide_texture_address[0], GR_NULL_MIPMAP_HANDLE);
    // The caller's name finds the entry: a second load is already loaded.
    EXPECT_EQ(qz_device.load_texture("nothere.3df"), QZ_TEXTURE_ALREADY_LOADED);
    // A block the board cannot take (16:1) gets no board texture either.
    qz_set_texture_format(11);
    ASSERT_EQ(qz_device.add_texture("thin", kbx_new_block(256, 8)), 1);
    EXPECT_EQ(qz_glide_texture_address[1], GR_NULL_MIPMAP_HANDLE);
    qz_set_texture_path(nullptr);
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(log.c_str());
    EXPECT_EQ(text.str(),
              "textures/nothere.3df (Loading 3DF)\n"
              "nothere.3df (No board texture)\n"
              "thin (No board texture)\n");
}

TEST_F(GlideTextureFit, FullTableAnswersFive)
{
    for (int i = 0; i < 16; i++) ASSERT_EQ(qz_device.add_texture(("t" + std::to_string(i)).c_str(), nullptr), i);
    EXPECT_EQ(qz_device.add_texture("more", nullptr), QZ_TEXTURE_TABLE_FULL);
    EXPECT_EQ(qz_glide_load_3df("x.3df"), QZ_TEXTURE_TABLE_FULL);
}

}  // namespace

#include "tests/toolkit/run_program.h"

namespace {

TEST(GlideTextureFatal, UnreadableThreeDfTexelsShutTheBoardDownAndExit)
{
    const std::string name = "glide_fatal_" + std::to_string(getpid()) + ".3df";
    ProgramRun run = run_program("glide_3df_fatal", {name}, {{"QZPC_BOARD", "voodoo"}});
    std::remove(name.c_str());
    EXPECT_EQ(run.code, 255);  // exit code -1
    EXPECT_EQ(run.err, "Couldn't load texture file " + name + ".\n");
    EXPECT_EQ(run.out, "loading\nboard shut down\n");
}

}  // namespace
