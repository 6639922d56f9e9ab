// Sprite files.
#include "files_fixture.h"

namespace {

class Sprites : public FilesTest {};

std::vector<uint8_t> sprite_header(int version, int highest, const char* signature = " Sprite File ")
{
    std::vector<uint8_t> f;
    put16(f, uint16_t(version));
    for (int i = 0; i < 13; i++)
        f.push_back(uint8_t(signature[i]));
    for (int i = 0; i < 768; i++)
        f.push_back(uint8_t(i % 64));
    put16(f, uint16_t(highest));
    return f;
}

void add_sprite(std::vector<uint8_t>& f, int w, int h, uint8_t fill)
{
    put16(f, 1);
    put16(f, uint16_t(w));
    put16(f, uint16_t(h));
    f.insert(f.end(), size_t(w) * size_t(h), fill);
}

TEST_F(Sprites, SaveRangeAndLoadBack)
{
    KbxSpriteSet set[8] = {};
    set[0] = test_block(2, 2, 1);
    set[2] = test_block(3, 1, 2);
    set[3] = test_block(1, 4, 3);
    KbxPalette pal = test_palette(3);
    ASSERT_EQ(kbx_save_sprites(&pal, "t.spr", set, 2, 3), 0);
    std::vector<uint8_t> f = read_bytes("t.spr");
    ASSERT_GE(f.size(), 785u + 4u);
    EXPECT_EQ(kbx_get_u16le(&f[0]), 4);
    EXPECT_EQ(std::string(f.begin() + 2, f.begin() + 15), " Sprite File ");
    EXPECT_EQ(kbx_get_u16le(&f[783]), 3);  // highest number
    EXPECT_EQ(kbx_get_u16le(&f[785]), 0);  // 0 and 1 absent, slot 0 too
    EXPECT_EQ(kbx_get_u16le(&f[787]), 0);
    EXPECT_EQ(kbx_get_u16le(&f[789]), 1);
    EXPECT_EQ(f.size(), 785u + 2 + 2 + (6 + 3) + (6 + 4));

    KbxSpriteSet got[8];
    for (KbxSpriteSet& s : got)
        s = reinterpret_cast<KbxBlock*>(&got);  // garbage the loader must null
    KbxPalette pal2 = {};
    ASSERT_EQ(kbx_load_sprites(&pal2, "t.spr", got, 0, 3), 0);
    EXPECT_TRUE(same_palette(pal, pal2));
    EXPECT_EQ(got[0], nullptr);
    EXPECT_EQ(got[1], nullptr);
    ASSERT_NE(got[2], nullptr);
    ASSERT_NE(got[3], nullptr);
    EXPECT_EQ(pixels_of(got[2]), pixels_of(set[2]));
    EXPECT_EQ(got[3]->height, 4);
    EXPECT_EQ(got[4], reinterpret_cast<KbxBlock*>(&got));  // outside the range
    kbx_free_sprites(got, 0, 3);
    kbx_free_sprites(got, 0, 3);  // twice is harmless
    EXPECT_EQ(got[2], nullptr);
    kbx_free_sprites(set, 0, 7);
}

TEST_F(Sprites, LoadingPartOfAFileLeavesOtherSlots)
{
    KbxSpriteSet set[30] = {};
    for (int i = 0; i < 30; i++)
        set[i] = test_block(1 + i % 3, 2, uint32_t(i));
    KbxPalette pal = test_palette(1);
    ASSERT_EQ(kbx_save_sprites(&pal, "t.spr", set, 0, 29), 0);
    KbxSpriteSet got[30] = {};
    KbxBlock* marker = set[0];
    for (KbxSpriteSet& s : got)
        s = marker;
    ASSERT_EQ(kbx_load_sprites(&pal, "t.spr", got, 10, 19), 0);
    for (int i = 0; i < 30; i++) {
        if (i >= 10 && i <= 19) {
            ASSERT_NE(got[i], marker);
            EXPECT_EQ(pixels_of(got[i]), pixels_of(set[i]));
        } else {
            EXPECT_EQ(got[i], marker);
        }
    }
    kbx_free_sprites(got, 10, 19);
    kbx_free_sprites(set, 0, 29);
}

TEST_F(Sprites, Version3StartsAtOne)
{
    std::vector<uint8_t> f = sprite_header(3, 2);
    add_sprite(f, 2, 1, 7);
    put16(f, 0);
    write_bytes("v3.spr", f);
    KbxSpriteSet set[3] = {};
    KbxPalette pal;
    ASSERT_EQ(kbx_load_sprites(&pal, "v3.spr", set, 0, 2), 0);
    EXPECT_EQ(set[0], nullptr);
    ASSERT_NE(set[1], nullptr);
    EXPECT_EQ(pixels_of(set[1]), (std::vector<uint8_t>{7, 7}));
    EXPECT_EQ(set[2], nullptr);
    EXPECT_EQ(pal.rgb[65], 1);
    kbx_free_sprites(set, 0, 2);
}

// Damaged files: -1; a file that is no sprite file touches nothing.
TEST_F(Sprites, DamagedFilesFail)
{
    std::vector<uint8_t> good = sprite_header(4, 2);
    add_sprite(good, 2, 2, 5);
    add_sprite(good, 3, 3, 6);
    add_sprite(good, 1, 1, 7);

    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        int kept;  // slots read whole before the damage
    };
    std::vector<Case> cases = {
        {"lower-case f", sprite_header(4, 0, " Sprite file "), -1},
        {"cut in the palette", std::vector<uint8_t>(good.begin(), good.begin() + 400), -1},
        {"cut in the pixels", std::vector<uint8_t>(good.begin(), good.end() - 10), 1},
        {"cut in a presence word", std::vector<uint8_t>(good.begin(), good.end() - 6), 2},
        {"cut in a size", std::vector<uint8_t>(good.begin(), good.end() - 5), 2},
        {"highest past the entries", sprite_header(4, 60000), 0},
    };
    std::vector<uint8_t> wide = sprite_header(4, 0);
    add_sprite(wide, 40000, 0, 1);
    cases.push_back({"width 40000", wide, 0});
    std::vector<uint8_t> huge = sprite_header(4, 0);
    put16(huge, 1);
    put16(huge, 30000);
    put16(huge, 30000);
    cases.push_back({"huge sprite, few bytes", huge, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_bytes("bad.spr", c.file);
        KbxSpriteSet set[4];
        KbxBlock* marker = reinterpret_cast<KbxBlock*>(&set);
        for (KbxSpriteSet& s : set)
            s = marker;
        KbxPalette pal;
        std::memset(pal.rgb, 99, sizeof pal.rgb);
        EXPECT_EQ(kbx_load_sprites(&pal, "bad.spr", set, 0, 3), -1);
        if (c.kept < 0) {
            EXPECT_EQ(set[0], marker);
            EXPECT_EQ(pal.rgb[0], 99);
        } else {
            int n = 0;
            for (int i = 0; i < 4; i++) {
                EXPECT_NE(set[i], marker);
                n += set[i] != nullptr;
            }
            EXPECT_EQ(n, c.kept);
            kbx_free_sprites(set, 0, 3);
        }
    }
    KbxSpriteSet set[1];
    EXPECT_EQ(kbx_load_sprites(nullptr, "none.spr", set, 0, 0), -1);
}

}  // namespace
