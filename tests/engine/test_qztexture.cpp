// The texture table and texture files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/qz.h"
#include "tests/engine/asset_files.h"
#include "tests/engine/log_guard.h"
#include "tests/engine/texture_binding.h"

namespace {

// The tests write small image files with the toolkit's savers, load them through qz_load_texture
// and check the table entry, the return code and the engine palette; others add, find and delete
// entries directly. They share the engine's globals: the table, the texture path, the palette and
// the two load flags. The fixture sets these before each test, with eight free entries, and a test
// that needs other settings changes them before it loads. A block that is added successfully
// passes to the table, so the tests free only the blocks they still own.
KbxBlock* make_block(int16_t w, int16_t h, std::initializer_list<uint8_t> pixels)
{
    KbxBlock* b = kbx_new_block(w, h);
    uint8_t* p = kbx_block_pixels(b);
    // Nothing checks the count, so a list must not hold more than w x h values. A shorter one,
    // such as {}, leaves the remaining pixels as kbx_new_block made them.
    for (uint8_t v : pixels)
        *p++ = v;
    return b;
}

KbxPalette grey_palette(int shift)
{
    KbxPalette p{};
    // The mask keeps components in 0..63, so each grey appears four times, 64 entries apart. With
    // shift 3, entry 0 holds 3 and entry 61 wraps to 0.
    for (int i = 0; i < 256; i++)
        p.rgb[3 * i] = p.rgb[3 * i + 1] = p.rgb[3 * i + 2] = uint8_t((i + shift) & 63);
    return p;
}

TEST(TextureKinds, FromTheUpperCasedExtension)
{
    // Only a whole extension after the last dot of the last path component counts: "a.pcxx",
    // "a.pcx.bak" and "dir.pcx/noext" all give 0.
    struct Case {
        const char* name;
        int32_t kind;
    } cases[] = {
        {"a.pcx", 1}, {"a.Pcx", 1}, {"A.PCX", 1}, {"a.blk", 3}, {"a.pak", 4}, {"a.lbm", 5}, {"a.IFF", 5},
        {"a.bmp", 6}, {"a.3df", 7}, {"noext", 0}, {"a.txt", 0}, {"dir.pcx/noext", 0}, {"a.pcx.bak", 0},
        {"", 0},      {"a.", 0},    {"a.pcxx", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qz_image_file_kind(c.name), c.kind) << c.name;
    EXPECT_EQ(qz_image_file_kind(nullptr), 0);
    // The caller's string is not changed.
    char name[] = "tex.pcx";
    qz_image_file_kind(name);
    EXPECT_STREQ(name, "tex.pcx");
}

class TextureTable : public ::testing::Test {
protected:
    AssetDir dir;
    LogGuard log_guard;
    void SetUp() override
    {
        pc_reset();
        // The binding has to come before the allocation below, which goes through the device's
        // function pointer.
        bind_test_texture_device();
        qz_copy_palette_on_load = 1;
        qz_remap_on_load = 0;
        qz_palette = KbxPalette{};
        qz_set_texture_path(nullptr);
        qz_device.alloc_textures(8);
    }
    void TearDown() override
    {
        // A test may have freed the table itself. The call goes through whatever function the
        // device holds by then, including a test's spy.
        if (qz_textures)
            qz_device.free_textures();
        qz_set_texture_path(nullptr);
    }
};

TEST_F(TextureTable, EveryImageKindLoadsWithItsDominantColour)
{
    KbxPalette pal = grey_palette(3);
    KbxBlock* img = make_block(4, 2, {1, 7, 7, 2, 7, 3, 3, 3});
    struct Kind {
        const char* name;
        bool palette;
    } kinds[] = {{"t.pcx", true}, {"t.blk", false}, {"t.pak", false}, {"t.lbm", true},
                 {"t.iff", true}, {"t.bmp", true},  {"t.3df", true}};
    for (const Kind& k : kinds) {
        std::string path = dir.path(k.name);
        std::string ext = std::string(k.name).substr(2);
        // The extension picks the writer. LBM and IFF share one format, and a .3df file is written
        // as BMP, so its load shows that the reader takes BMP data under that name.
        int saved = ext == "pcx"   ? kbx_save_pcx(path.c_str(), img, &pal)
                    : ext == "blk" ? kbx_save_blk(path.c_str(), img)
                    : ext == "pak" ? kbx_save_pak(path.c_str(), img)
                    : ext == "bmp" || ext == "3df" ? kbx_save_bmp(path.c_str(), img, &pal)
                                                   : kbx_save_iff(path.c_str(), img, &pal);
        ASSERT_EQ(saved, 0) << k.name;
    }
    qz_set_texture_path((dir.root + "/").c_str());
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        // Cleared for each kind, so that a palette left by the previous load can't pass for this
        // one's.
        qz_palette = KbxPalette{};
        int32_t i = qz_load_texture(k.name);
        ASSERT_GE(i, 0);
        const QzTexture& t = qz_textures[i];
        EXPECT_STREQ(t.name, k.name);
        EXPECT_EQ(t.width, 4);
        EXPECT_EQ(t.height, 2);
        EXPECT_EQ(t.scale_u, 1.0f);
        ASSERT_NE(t.block, nullptr);
        EXPECT_EQ(0, std::memcmp(kbx_block_pixels(t.block), kbx_block_pixels(img), 8));
        EXPECT_EQ(qz_compute_texture_colour(i), 7);  // 3 x 3 and 3 x 7: the higher wins
        EXPECT_EQ(t.colour, 7);
        // Kinds with a palette copy it; BLK and PAK leave the engine palette.
        KbxPalette zero{};
        if (k.palette)
            EXPECT_EQ(0, std::memcmp(&qz_palette, &pal, sizeof pal));
        else
            EXPECT_EQ(0, std::memcmp(&qz_palette, &zero, sizeof zero));
    }
    kbx_free_block(img);
}

TEST_F(TextureTable, PathsRepeatsAndFailures)
{
    KbxPalette pal = grey_palette(0);
    KbxBlock* img = make_block(2, 2, {5, 5, 9, 9});
    std::string sub = dir.path("dir");
    ASSERT_EQ(system(("mkdir -p " + sub).c_str()), 0);
    ASSERT_EQ(kbx_save_pcx((sub + "/sprite.pcx").c_str(), img, &pal), 0);
    // Placed beside "dir", not in it, so that only the plain joining of path and name reaches it.
    ASSERT_EQ(kbx_save_pcx((dir.root + "/dirother.pcx").c_str(), img, &pal), 0);
    std::string log = dir.path("engine.log");
    qz_open_log(log.c_str(), 0);

    // Path with a separator: path + name read, the bare name registered.
    qz_set_texture_path((sub + "/").c_str());
    EXPECT_EQ(qz_load_texture("sprite.pcx"), 0);
    EXPECT_STREQ(qz_textures[0].name, "sprite.pcx");
    EXPECT_EQ(qz_compute_texture_colour(0), 9);
    // Loaded again, even with the file gone: -8.
    EXPECT_EQ(qz_load_texture("sprite.pcx"), QZ_TEXTURE_ALREADY_LOADED);
    // Without a separator the two are joined as they are: ".../dir" and
    // "other.pcx" read ".../dirother.pcx".
    qz_set_texture_path(sub.c_str());
    EXPECT_EQ(qz_load_texture("other.pcx"), 1);
    EXPECT_STREQ(qz_textures[1].name, "other.pcx");
    // Missing file, unknown extension, very long path: -7, nothing added.
    EXPECT_EQ(qz_load_texture("missing.pcx"), QZ_TEXTURE_LOAD_ERROR);
    EXPECT_EQ(qz_load_texture("sprite.txt"), QZ_TEXTURE_LOAD_ERROR);
    qz_set_texture_path(std::string(300, 'x').c_str());
    // The name is looked up before any path is built: a loaded name still gives -8 under a
    // 300-character path, while a new name fails to load.
    EXPECT_EQ(qz_load_texture("sprite.pcx"), QZ_TEXTURE_ALREADY_LOADED);
    EXPECT_EQ(qz_load_texture("third.pcx"), QZ_TEXTURE_LOAD_ERROR);
    qz_set_texture_path(nullptr);
    EXPECT_EQ(qz_texture_path, nullptr);
    EXPECT_EQ(qz_find_texture("missing.pcx"), QZ_TEXTURE_NOT_FOUND);
    // Two loads succeeded, so entry 2 would be the first one taken by a failed load that
    // registered its name.
    EXPECT_EQ(qz_textures[2].name, nullptr);

    std::string text = dir.read("engine.log");
    // The first load must also be the first line of the log, so the start of the text is compared
    // instead of searched.
    EXPECT_EQ(text.substr(0, (sub + "/sprite.pcx (Loading PCX)\n").size()), sub + "/sprite.pcx (Loading PCX)\n");
    EXPECT_NE(text.find(dir.root + "/dirother.pcx (Loading PCX)\n"), std::string::npos);
    // The line is logged even though the load fails, and it shows the joined path that was tried.
    EXPECT_NE(text.find(dir.root + "/dirmissing.pcx (Loading PCX)\n"), std::string::npos);
    kbx_free_block(img);
}

TEST_F(TextureTable, FullTableFreesTheLoadedImage)
{
    // Replaces the fixture's eight entries with a single one, which the first load fills.
    qz_device.alloc_textures(1);
    KbxPalette pal = grey_palette(0);
    KbxBlock* img = make_block(2, 1, {1, 2});
    ASSERT_EQ(kbx_save_pcx(dir.path("a.pcx").c_str(), img, &pal), 0);
    ASSERT_EQ(kbx_save_pcx(dir.path("b.pcx").c_str(), img, &pal), 0);
    EXPECT_EQ(qz_load_texture(dir.path("a.pcx").c_str()), 0);
    EXPECT_EQ(qz_load_texture(dir.path("b.pcx").c_str()), QZ_TEXTURE_TABLE_FULL);  // leak check
    // A direct add that fails leaves the block with the caller.
    EXPECT_EQ(qz_add_texture("c", img), QZ_TEXTURE_TABLE_FULL);
    kbx_free_block(img);
}

TEST_F(TextureTable, RemapFlagMovesPixelsToTheEnginePalette)
{
    // File palette: entry i is grey level i & 63. Engine palette: grey
    // shifted by 10, so the same grey sits 10 entries lower.
    KbxPalette file_pal = grey_palette(0);
    // Grey 20 sits in engine entries 10, 74, 138 and 202, since (10 + 10) & 63 = 20. The lowest
    // match is expected, so 20, 30, 40 become 10, 20, 30.
    KbxBlock* img = make_block(3, 1, {20, 30, 40});
    ASSERT_EQ(kbx_save_pcx(dir.path("r.pcx").c_str(), img, &file_pal), 0);
    qz_palette = grey_palette(10);
    KbxPalette engine = qz_palette;
    qz_remap_on_load = 1;
    // With copying left on, the file's palette could replace the engine's, and the check that it
    // is unchanged would mean nothing.
    qz_copy_palette_on_load = 0;
    int32_t i = qz_load_texture(dir.path("r.pcx").c_str());
    ASSERT_GE(i, 0);
    const uint8_t* p = kbx_block_pixels(qz_textures[i].block);
    EXPECT_EQ(p[0], 10);
    EXPECT_EQ(p[1], 20);
    EXPECT_EQ(p[2], 30);
    EXPECT_EQ(0, std::memcmp(&qz_palette, &engine, sizeof engine));
    kbx_free_block(img);
}

TEST_F(TextureTable, DominantColourCountsPastSixteenBits)
{
    KbxBlock* big = kbx_new_block(256, 256);
    std::memset(kbx_block_pixels(big), 4, 256 * 256);
    // Leaves 65535 pixels of colour 4, the largest count that 16 bits hold. The next image has
    // 65536 of colour 3, which would wrap to 0 in a 16-bit counter.
    kbx_block_pixels(big)[0] = 200;
    int32_t i = qz_add_texture("big", big);
    EXPECT_EQ(qz_compute_texture_colour(i), 4);
    KbxBlock* one = kbx_new_block(256, 256);
    std::memset(kbx_block_pixels(one), 3, 256 * 256);
    i = qz_add_texture("one", one);
    EXPECT_EQ(qz_compute_texture_colour(i), 3);
    // Indexes outside the eight entries give colour 0 on both sides of the table.
    EXPECT_EQ(qz_compute_texture_colour(99), 0);
    EXPECT_EQ(qz_compute_texture_colour(-1), 0);
}

TEST_F(TextureTable, DeleteFreesAndAddReuses)
{
    EXPECT_EQ(qz_add_texture("a", make_block(2, 3, {})), 0);
    // Set by hand so that the reuse of this entry below can show that adding resets the colour.
    qz_textures[0].colour = 77;  // as computed for its image
    // The entry counts as used although it has no block: the name is found, the size is 0 x 0 and
    // the scale stays 1.0.
    EXPECT_EQ(qz_add_texture("b", nullptr), 1);  // a name without an image
    EXPECT_EQ(qz_textures[1].width, 0);
    EXPECT_EQ(qz_textures[1].height, 0);
    EXPECT_EQ(qz_textures[1].scale_v, 1.0f);
    EXPECT_EQ(qz_compute_texture_colour(1), 0);
    EXPECT_EQ(qz_find_texture("b"), 1);
    EXPECT_EQ(qz_delete_texture("a"), QZ_TEXTURE_DELETED);
    EXPECT_EQ(qz_find_texture("a"), QZ_TEXTURE_NOT_FOUND);
    EXPECT_EQ(qz_delete_texture("a"), QZ_TEXTURE_NOT_FOUND);
    EXPECT_EQ(qz_textures[0].width, 2);  // kept until the entry is reused
    // The freed entry 0 is taken before entry 2, which has not been used yet.
    EXPECT_EQ(qz_add_texture("c", make_block(5, 1, {})), 0);
    EXPECT_EQ(qz_textures[0].width, 5);
    EXPECT_EQ(qz_textures[0].colour, 0);  // not the deleted image's colour
    EXPECT_EQ(qz_find_texture("c"), 0);
}

int spy_frees = 0;
// Counts the call and then does the real free, so the table ends up as it would without the spy.
void spy_free_textures()
{
    spy_frees++;
    qz_free_textures();
}

TEST_F(TextureTable, AllocatingAgainFreesThroughTheDevice)
{
    qz_add_texture("a", make_block(1, 1, {}));
    // Installed after the fixture's allocation, so the first free it sees is that of the
    // eight-entry table, made by the next allocation.
    qz_device.free_textures = spy_free_textures;
    qz_device.alloc_textures(4);
    EXPECT_EQ(spy_frees, 1);
    EXPECT_EQ(qz_texture_count, 4);
    EXPECT_EQ(qz_find_texture("a"), QZ_TEXTURE_NOT_FOUND);
    qz_device.free_textures();
    EXPECT_EQ(qz_texture_count, 0);
    // A lookup must also cope with there being no table at all.
    EXPECT_EQ(qz_find_texture("a"), QZ_TEXTURE_NOT_FOUND);
    qz_device.alloc_textures(2);
    EXPECT_EQ(spy_frees, 2);  // there was no table: no free
}

}  // namespace
