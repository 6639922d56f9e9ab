// Every saver reports a file it could not write whole: one that cannot be
// created, and one whose writes fail (a full disk), not only the first.
#include "files_fixture.h"

namespace {

struct SaverCase {
    const char* what;
    int (*save)(const char* name, KbxBlock* block, const KbxPalette* palette);
    int failure;
};

int save_pcx(const char* n, KbxBlock* b, const KbxPalette* p) { return kbx_save_pcx(n, b, p); }
int save_blk(const char* n, KbxBlock* b, const KbxPalette*) { return kbx_save_blk(n, b); }
int save_pak(const char* n, KbxBlock* b, const KbxPalette*) { return kbx_save_pak(n, b); }
int save_iff(const char* n, KbxBlock* b, const KbxPalette* p) { return kbx_save_iff(n, b, p); }
int save_bmp(const char* n, KbxBlock* b, const KbxPalette* p) { return kbx_save_bmp(n, b, p); }
int save_spr(const char* n, KbxBlock* b, const KbxPalette* p)
{
    KbxSpriteSet set[2] = {nullptr, b};
    return kbx_save_sprites(p, n, set, 0, 1);
}
int save_kmp(const char* n, KbxBlock*, const KbxPalette*)
{
    kbx_tile_maps[0].map_width = 3;
    kbx_tile_maps[0].map_height = 2;
    const int16_t tiles[6] = {1, 2, 3, 4, 5, 6};
    int16_t types[KBX_MAP_TILE_TYPES] = {};
    const KbxMapObject object = {1, 10, 20, 3};
    return kbx_save_map(0, n, tiles, types, &object, 1);
}

const SaverCase k_savers[] = {
    {"pcx", save_pcx, 1}, {"blk", save_blk, 1}, {"pak", save_pak, 1}, {"iff", save_iff, 1},
    {"bmp", save_bmp, 1}, {"spr", save_spr, -1}, {"kmp", save_kmp, 1},
};

class Savers : public FilesTest {};

TEST_F(Savers, FailuresAreReported)
{
    KbxBlock* block = test_block(5, 3, 7);
    KbxPalette palette = test_palette(7);
    std::filesystem::create_directory("taken");
    const bool have_full = std::filesystem::exists("/dev/full");
    for (const SaverCase& c : k_savers) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.save("out.dat", block, &palette), 0);
        EXPECT_FALSE(read_bytes("out.dat").empty());
        // A directory of that name: the file cannot be created.
        EXPECT_EQ(c.save("taken", block, &palette), c.failure);
        if (have_full) {
            EXPECT_EQ(c.save("/dev/full", block, &palette), c.failure);
        }
    }
    kbx_free_block(block);
}

}  // namespace
