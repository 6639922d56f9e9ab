// The board back end's textures: fitting blocks to the board's power-of-two
// sizes for the palette formats, the ARGB copy the texture kit converts,
// aspect scales, and .3DF entries.
#include <gtest/gtest.h>

#include <cstdlib>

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
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        KbxBlock* b = kbx_new_block(c.w, c.h);
        GrTexInfo info{};
        info.format = GR_TEXFMT_P_8;
        qz_glide_fit_texture(b, &info, 0);
        EXPECT_EQ(qz_textures[0].width, c.nw);
        EXPECT_EQ(qz_textures[0].height, c.nh);
        EXPECT_EQ(info.aspectRatio, c.aspect);
        EXPECT_EQ(info.largeLod, c.lod);
        EXPECT_EQ(info.smallLod, c.lod);
        ASSERT_NE(info.data, nullptr);
        // The resized block is the toolkit's drawing target, clipped to it.
        EXPECT_EQ(kbx_screen.pixels, static_cast<uint8_t*>(info.data));
        EXPECT_EQ(kbx_screen.width, c.nw);
        EXPECT_EQ(kbx_clip.right, c.nw - 1);
        EXPECT_EQ(kbx_clip.bottom, c.nh - 1);
        kbx_free_block(b);
    }
}

TEST_F(GlideTextureFit, AddedPaletteTextureIsResampledAndDownloaded)
{
    qz_set_texture_format(11);  // GR_TEXFMT_P_8
    KbxBlock* b = kbx_new_block(100, 40);
    // Left half 7, right half 9: the resample keeps the halves.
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
    const uint8_t* fitted = kbx_screen.pixels;
    EXPECT_EQ(fitted[0], 7);
    EXPECT_EQ(fitted[127], 9);
    EXPECT_EQ(fitted[63 * 128], 7);
    // The table's own name copy; a full table answers -5 and keeps no block.
    EXPECT_STREQ(t.name, "wall");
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

TEST_F(GlideTextureFit, MissingThreeDfFileStillTakesAnEntry)
{
    qz_set_texture_path("textures/");
    int32_t index = qz_device.load_texture("nothere.3df");
    ASSERT_EQ(index, 0);
    EXPECT_STREQ(qz_textures[0].name, "textures/nothere.3df");
    EXPECT_EQ(qz_textures[0].block, nullptr);
    EXPECT_EQ(qz_textures[0].width, 255);
    EXPECT_EQ(qz_textures[0].height, 255);
    EXPECT_EQ(qz_glide_texture_address[0], GR_NULL_MIPMAP_HANDLE);
    // Named by the full path, so a second load is not recognised.
    EXPECT_EQ(qz_device.load_texture("nothere.3df"), 1);
    qz_set_texture_path(nullptr);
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
