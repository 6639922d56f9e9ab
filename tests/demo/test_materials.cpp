// The demo's material table: sprite materials, the 255 mip-mapped ground
// materials with their four textures each from the tile sprite file, the
// mip settings; and the sky's full-brightness shades.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "demo/flyover.h"
#include "pc/pc.h"

namespace {

// Gives each test a fresh temporary folder holding a generated tile sprite file, with the engine
// started and its material and texture tables allocated. The tests call flyover_build_materials,
// then read its results back from the global tables, palette and mip settings. Because those are
// shared by the whole process, SetUp puts known values in them and TearDown releases the tables
// before the engine. The sky test needs none of this and works on a sprite object of its own.
class Materials : public ::testing::Test {
protected:
    void SetUp() override {
        pc_reset();
        char tmpl[] = "/tmp/qz-mat-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        ASSERT_EQ(chdir(dir.c_str()), 0);

        // Sprite n is 2 x 1 pixels: n's low and high byte, so every texture
        // tells which sprite it came from.
        static KbxSpriteSet set[FLYOVER_TILE_SPRITES];
        for (int n = 1; n < FLYOVER_TILE_SPRITES; n++) {
            // Multiples of 256 stay empty slots. Tile numbers k run from 1 to 255, so sprites k,
            // 256 + k, 512 + k and 768 + k never fall on one.
            if (n % 256 == 0) continue;
            set[n] = kbx_new_block(2, 1);
            kbx_block_pixels(set[n])[0] = uint8_t(n);
            kbx_block_pixels(set[n])[1] = uint8_t(n >> 8);
        }
        KbxPalette pal{};
        // A single marked entry is enough to prove later that qz_palette was taken from the sprite
        // file.
        pal.rgb[3] = 63;
        ASSERT_EQ(kbx_save_sprites(&pal, "landtile.spr", set, 0, FLYOVER_TILE_SPRITES - 1), 0);
        kbx_free_sprites(set, 0, FLYOVER_TILE_SPRITES - 1);

        qz_init_engine(10);
        qz_device = QzDeviceProcs{};
        // The device gets no procedure but the engine's own add_texture, so materials can be built
        // without opening a display mode.
        qz_device.add_texture = qz_add_texture;
        qz_alloc_materials(FLYOVER_MATERIALS);
        qz_alloc_textures(FLYOVER_TEXTURES);
        // The texture table has to be allocated before these two are added. Their indexes are kept
        // because slots 1 and 2 must refer to them.
        sprite_texture = qz_add_texture("sprite.pcx", kbx_new_block(4, 4));
        smoke_texture = qz_add_texture("smoke.pcx", kbx_new_block(4, 4));
        flyover_translucency_table = 3;
        flyover_view_radius = 16;
        qz_display.kind = QZ_DEVICE_VGA;
        // Both switches start at 0, so a 1 after the build can only have been set by it.
        qz_set_mip_mapping(0);
        qz_set_mip_mapping_accel(0);
    }
    void TearDown() override {
        qz_free_textures();
        qz_free_materials();
        qz_shutdown_engine();
        // The old folder is restored before the temporary one is deleted. If this assertion fails,
        // TearDown returns here and the folder stays on disk.
        ASSERT_EQ(chdir(cwd), 0);
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    // The sprite number a texture's image came from.
    static int sprite_of(int32_t texture) {
        const uint8_t* p = kbx_block_pixels(qz_textures[texture].block);
        // Low byte first: sprite 1023 is stored as 255 and 3, and 255 | (3 << 8) gives 1023 again.
        return p[0] | (p[1] << 8);
    }
    static std::string name_of(int32_t texture) { return qz_textures[texture].name; }

    std::string dir;
    char cwd[PATH_MAX];
    int32_t sprite_texture = -1, smoke_texture = -1;
};

TEST_F(Materials, SpriteMaterialsAreTranslucentWithTheirTextures) {
    flyover_build_materials();
    struct Case {
        int slot;
        const char* name;
        int32_t texture;
        float alpha;
    };
    for (const Case c : {Case{1, "sprite", sprite_texture, 64.0f}, Case{2, "smoke sprite", smoke_texture, 96.0f}}) {
        const QzMaterial& m = qz_materials[c.slot];
        EXPECT_STREQ(m.name, c.name);
        EXPECT_EQ(m.method, T_XTRANSLUCENT_TEXTURED);
        EXPECT_EQ(m.texture, c.texture);
        EXPECT_EQ(m.shade_table, 3);
        EXPECT_EQ(m.shades, 31);
        EXPECT_EQ(m.alpha, c.alpha);
        EXPECT_EQ(m.mip_flag, 0);
    }
    EXPECT_STREQ(qz_materials[0].name, "NULL");
    EXPECT_EQ(qz_materials[0].method, NULL_TYPE);
    // Tile numbers start at 1, so the first ground material is slot 257 and slot 256 keeps its
    // NULL entry.
    EXPECT_STREQ(qz_materials[256].name, "NULL");
    EXPECT_EQ(qz_materials[256].method, NULL_TYPE);
}

TEST_F(Materials, EveryTileNumberHasAGroundMaterialAndFourReductions) {
    flyover_build_materials();
    for (int k : {1, 2, 128, 255}) {
        const QzMaterial& m = qz_materials[256 + k];
        EXPECT_STREQ(m.name, "tile1");
        EXPECT_EQ(m.method, T_PGOURAUD_TEXTURED);
        EXPECT_EQ(m.mip_flag, 1);
        EXPECT_EQ(m.shade_table, 0);
        EXPECT_EQ(m.shades, 31);
        EXPECT_EQ(sprite_of(m.texture), k);
        EXPECT_EQ(name_of(m.texture), "tile" + std::to_string(k - 1));
        static const char* const kMip[4] = {"mip1", "mip2", "mip3", "mip4"};
        const int sprites[4] = {k, 256 + k, 512 + k, 768 + k};
        // A texture's name is its sprite number less one: for k = 2, sprites 2, 258, 514 and 770
        // are tile1, tile257, tile513 and tile769.
        const int names[4] = {k - 1, 255 + k, 511 + k, 767 + k};
        for (int level = 1; level <= 4; level++) {
            // Each reduction has its own block of 256 slots. Tile 2 sits in slot 258, its first
            // reduction in 514 and its fourth in 1282.
            EXPECT_EQ(m.mip_materials[level - 1], 256 + 256 * level + k) << k;
            EXPECT_EQ(m.mip_shifts[level - 1], level - 1) << k;
            const QzMaterial& mip = qz_materials[256 + 256 * level + k];
            EXPECT_STREQ(mip.name, kMip[level - 1]);
            EXPECT_EQ(mip.method, T_GOURAUD_TEXTURED8);
            EXPECT_EQ(sprite_of(mip.texture), sprites[level - 1]) << k << " mip " << level;
            EXPECT_EQ(name_of(mip.texture), "tile" + std::to_string(names[level - 1]));
        }
    }
    // Tile 255: sprites 255, 511, 767, 1023; the highest slot is 1535.
    EXPECT_EQ(sprite_of(qz_materials[1535].texture), 1023);
    EXPECT_EQ(name_of(qz_materials[1535].texture), "tile1022");
    EXPECT_EQ(qz_palette.rgb[3], 63) << "the sprite file's palette";
}

TEST_F(Materials, MipDistancesFollowTheViewRadius) {
    struct Case {
        int32_t kind, radius;
        float d[4];
        uint8_t switches;
    };
    // The distances are 96, 120, 142 and 192 times the view radius: 96 x 16 = 1536 and 96 x 20 =
    // 1920.
    for (const Case c : {Case{QZ_DEVICE_VGA, 16, {1536, 1920, 2272, 3072}, 1},
                         Case{QZ_DEVICE_3DFX, 20, {1920, 2400, 2840, 3840}, 0}}) {
        qz_display.kind = c.kind;
        flyover_view_radius = c.radius;
        // The VGA case leaves both switches at 1, so without this reset the 3DFX case would fail
        // on a leftover value.
        qz_set_mip_mapping(0);
        qz_set_mip_mapping_accel(0);
        flyover_build_materials();
        for (int k = 1; k <= 4; k++) EXPECT_EQ(qz_get_mip_distance(k), c.d[k - 1]) << c.radius;
        EXPECT_EQ(qz_get_mip_mapping(), c.switches) << "the board leaves the switches alone";
        EXPECT_EQ(qz_get_mip_mapping_accel(), c.switches);
        // The next build loads its textures again, so it gets an empty table.
        qz_free_textures();
        qz_alloc_textures(FLYOVER_TEXTURES);
    }
}

TEST(SkyShades, FullBrightnessInTheDevicesNumberForm) {
    QzObject* o = qz_create_sprite_object(0);
    ASSERT_NE(o, nullptr);
    for (uint8_t board : {0, 1}) {
        qz_glide_light_scale = board;
        flyover_set_sky_shades(o);
        const QzFace& f = o->segments[0].faces[1];
        // The shade is an integer field in both forms: the bits of the float 1.0 when the scale
        // flag is set, otherwise 2097152, which is 32 x 65536.
        for (int i = 0; i < 3; i++) EXPECT_EQ(f.shade[i], board ? qz_float_bits(1.0f) : 2097152);
    }
    // The flag is global and would change the number form for later tests.
    qz_glide_light_scale = 0;
    qz_free_object(o);
}

}  // namespace
