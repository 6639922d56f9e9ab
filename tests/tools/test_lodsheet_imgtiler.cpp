// lodsheet's reductions against hand-computed shrinks, the program run on a
// sprite file with a scripted answer; imgtiler on a small PCX.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/qz.h"
#include "tests/engine/asset_files.h"
#include "tests/toolkit/run_program.h"
#include "tools/lodsheet/lodsheet.h"

namespace {

// Builds a block from pixels listed row by row. The vector must hold no more than w * h bytes,
// since its whole length is copied. The caller owns the result and hands it to kbx_free_block, or
// frees it as part of a set with kbx_free_sprites.
KbxBlock* block_of(int16_t w, int16_t h, const std::vector<uint8_t>& pixels)
{
    KbxBlock* b = kbx_new_block(w, h);
    std::memcpy(kbx_block_pixels(b), pixels.data(), pixels.size());
    return b;
}

// Copies the pixels out so that whole blocks compare with ==. A block with a zero side, such as 1
// x 0, gives an empty vector.
std::vector<uint8_t> pixels_of(const KbxBlock* b)
{
    const uint8_t* p = kbx_block_pixels(b);
    return std::vector<uint8_t>(p, p + size_t(b->width) * size_t(b->height));
}

// Entries: 0 black, 1 red, 2 blue, 3 purple (31, 0, 31), 4 grey (20, 20, 20),
// the rest white.
KbxPalette test_palette()
{
    KbxPalette pal;
    // Setting every component to 63 first makes each entry from 5 up white, so the small tables in
    // these tests have no other colour near their means.
    std::memset(pal.rgb, 63, sizeof pal.rgb);
    const uint8_t first[5][3] = {{0, 0, 0}, {63, 0, 0}, {0, 0, 63}, {31, 0, 31}, {20, 20, 20}};
    for (int i = 0; i < 5; i++)
        std::memcpy(&pal.rgb[3 * i], first[i], 3);
    return pal;
}

// Fixture for the lodsheet tests. The Imgtiler tests are plain TESTs without this SetUp, so they
// call pc_reset themselves before they use the kbx functions.
class Lodsheet : public ::testing::Test {
protected:
    void SetUp() override { pc_reset(); }
};

// Calls the reduction directly, without running the program. A side of the result is the source
// side shifted right by shift, so 4 gives 2, 1 and 0 for shifts 1, 2 and 3. Mode 0 takes a pixel
// from each square, mode 1 takes the palette entry nearest to its mean.
TEST_F(Lodsheet, ShrinksPickOrAverageEachSquare)
{
    KbxPalette pal = test_palette();
    // 4 x 4: the top-left square red and blue in equal numbers, the
    // top-right all grey, the bottom-left black and grey, the bottom-right
    // red with one black.
    KbxBlock* b = block_of(4, 4, {1, 2, 4, 4,
                                  2, 1, 4, 4,
                                  0, 4, 1, 1,
                                  4, 0, 1, 0});
    // The why text goes into each failure message, as the loop below gives the same line for every
    // case.
    struct Case {
        int shift, mode;
        int16_t w, h;
        std::vector<uint8_t> pixels;
        const char* why;
    } cases[] = {
        {1, 0, 2, 2, {1, 4, 0, 1}, "top-left pixel of each square"},
        // (31.5, 0, 31.5) -> 31, 0, 31: purple; grey; (10, 10, 10) is as near
        // black as grey: the lower index; (47.25, 0, 0) -> 47: red.
        {1, 1, 2, 2, {3, 4, 0, 1}, "nearest to each square's mean"},
        // The whole block: red sum 5 x 63, blue 2 x 63, grey 6 x 20 -> (27, 7, 15),
        // nearest grey.
        {2, 1, 1, 1, {4}, "one square of 16"},
        {3, 1, 0, 0, {}, "smaller than one square"},
        {1, 5, 2, 2, {0, 0, 0, 0}, "unknown mode: zero-filled"},
        {0, 0, 4, 4, pixels_of(b), "shift 0 copies"},
    };
    for (const Case& c : cases) {
        // Each call returns a new block that is freed at the end of the round, while b stays alive
        // as the source for all the cases.
        KbxBlock* s = lodsheet_shrink_block(b, c.shift, c.mode, &pal);
        ASSERT_NE(s, nullptr) << c.why;
        EXPECT_EQ(s->width, c.w) << c.why;
        EXPECT_EQ(s->height, c.h) << c.why;
        EXPECT_EQ(pixels_of(s), c.pixels) << c.why;
        kbx_free_block(s);
    }
    // A null source or a negative shift gives a null result rather than an empty block, which is
    // what a shift too large for the block gives.
    EXPECT_EQ(lodsheet_shrink_block(nullptr, 1, 1, &pal), nullptr);
    EXPECT_EQ(lodsheet_shrink_block(b, -1, 1, &pal), nullptr);
    kbx_free_block(b);
}

TEST_F(Lodsheet, AverageOfRedAndBlueLooksForPurple)
{
    KbxPalette pal = test_palette();
    // The 9 at the end of each row lies outside the 2 x 2 square. It is a white entry, so reading
    // it by mistaking the row distance for the side would pull the mean away from purple.
    const uint8_t square[2][3] = {{1, 2, 9}, {2, 1, 9}};  // rows 3 bytes apart
    EXPECT_EQ(lodsheet_average_colour(&square[0][0], 3, 2, &pal), 3);
    // With only red and blue left near, the lower of the two equally near.
    std::memset(&pal.rgb[0], 63, 3);
    // Entries 0, 3 and 4 are now white. The mean is (31, 0, 31) after truncation: red differs by
    // 32 and 31, blue by 31 and 32, so both are 1985 away in squared distance, and white is much
    // further at 6017. Entry 1 wins as the lower index.
    std::memset(&pal.rgb[9], 63, 6);
    EXPECT_EQ(lodsheet_average_colour(&square[0][0], 3, 2, &pal), 1);
}

// A directory for one test's files, together with the scripted keyboard answer that run_program
// passes on through QZPC_INPUT.
struct ProgramFiles {
    AssetDir dir;
    std::string script(const std::string& answer)
    {
        std::string path = dir.path("answer.txt");
        // The doubled backslash puts the two characters \r in the file, not a carriage return; the
        // \n then ends the script line. The temporary stream is closed at the end of this
        // statement, so the file is complete before a program reads it. A second call replaces the
        // earlier answer.
        std::ofstream(path) << "0 type " << answer << "\\r\n";
        return path;
    }
};

// With spacing n, sprites 0 to n - 1 are the sources and reduction k of sprite i goes to i + k *
// n. Here n is 2, so sprite 0 fills 2, 4, 6 and 8, and sprite 1 fills 3, 5, 7 and 9.
TEST_F(Lodsheet, AddsFourReductionsOfEachSprite)
{
    ProgramFiles files;
    KbxPalette pal = test_palette();
    KbxSpriteSet set[8] = {};
    set[0] = kbx_new_block(64, 64);
    uint8_t* p = kbx_block_pixels(set[0]);
    // The colour edge at x = 32 falls on a multiple of 2, 4, 8 and 16, so no square mixes red and
    // grey at any of the four sizes and the expected halves stay exact.
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++)
            p[y * 64 + x] = uint8_t(x < 32 ? 1 : 4);  // red left half, grey right
    set[1] = block_of(4, 2, {1, 1, 2, 2, 1, 1, 2, 2});
    set[5] = block_of(1, 1, {7});  // in the way of a reduction: replaced
    std::string sprites = files.dir.path("tiles.spr");
    // Only slots 0 to 7 are saved, and the empty ones among them are null. Reductions 8 and 9
    // therefore land past the range written here.
    ASSERT_EQ(kbx_save_sprites(&pal, sprites.c_str(), set, 0, 7), 0);
    kbx_free_sprites(set, 0, 7);

    ProgramRun run = run_program("lodsheet", {sprites}, {{"QZPC_INPUT", files.script("2")}});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, "LODSHEET Utility    version 2.3\n"
                       "\nHow many sprites are there between each mip map set?\n"
                       "Sprites saved to " + sprites + "\n");

    // Loads more slots than the reductions can fill, so that a sprite written past slot 9 would
    // show up.
    KbxSpriteSet back[16] = {};
    KbxPalette back_pal;
    ASSERT_EQ(kbx_load_sprites(&back_pal, sprites.c_str(), back, 0, 15), 0);
    EXPECT_EQ(0, std::memcmp(back_pal.rgb, pal.rgb, sizeof pal.rgb));
    // Sprite 0 at 2, 4, 6, 8: 32, 16, 8 and 4 wide, red then grey halves.
    for (int k = 1; k <= 4; k++) {
        const KbxBlock* r = back[2 * k];
        ASSERT_NE(r, nullptr) << k;
        // Reduction k halves the side k times: 64 >> 1 is 32 and 64 >> 4 is 4.
        int16_t size = int16_t(64 >> k);
        EXPECT_EQ(r->width, size);
        EXPECT_EQ(r->height, size);
        std::vector<uint8_t> want(size_t(size) * size_t(size));
        for (int y = 0; y < size; y++)
            for (int x = 0; x < size; x++)
                want[size_t(y * size + x)] = x < size / 2 ? 1 : 4;
        EXPECT_EQ(pixels_of(r), want) << k;
    }
    // Sprite 1 (4 x 2) at 3: 2 x 1 red, blue; at 5: 1 x 0; 7 and 9: 0 x 0.
    ASSERT_NE(back[3], nullptr);
    // Each 2 x 2 square of sprite 1 has a single colour, so this result is the same whether the
    // pixel is picked or averaged.
    EXPECT_EQ(pixels_of(back[3]), (std::vector<uint8_t>{1, 2}));
    ASSERT_NE(back[5], nullptr);
    EXPECT_EQ(back[5]->width, 1);
    EXPECT_EQ(back[5]->height, 0);
    ASSERT_NE(back[9], nullptr);
    EXPECT_EQ(back[9]->width, 0);
    EXPECT_EQ(back[10], nullptr);  // the file held nothing past its reductions
    kbx_free_sprites(back, 0, 15);
}

// Both sides of the spacing check: a refused answer must leave the file byte for byte as it was,
// while 0 is accepted and the file is saved again with its sprites intact.
TEST_F(Lodsheet, SpacingZeroKeepsSpriteZeroAloneAndBadSpacingsAreRefused)
{
    ProgramFiles files;
    KbxPalette pal = test_palette();
    KbxSpriteSet set[2] = {block_of(2, 2, {1, 2, 3, 4}), block_of(1, 1, {5})};
    std::string sprites = files.dir.path("s.spr");
    ASSERT_EQ(kbx_save_sprites(&pal, sprites.c_str(), set, 0, 1), 0);
    kbx_free_sprites(set, 0, 1);
    std::vector<uint8_t> before = files.dir.read_bytes("s.spr");

    // A number too large, a negative one and text that is no number. All three get the usage text
    // after the question, with exit code 1.
    for (const char* answer : {"800", "-1", "x"}) {
        ProgramRun refused = run_program("lodsheet", {sprites}, {{"QZPC_INPUT", files.script(answer)}});
        EXPECT_EQ(refused.code, 1) << answer;
        EXPECT_EQ(refused.out, "LODSHEET Utility    version 2.3\n"
                               "\nHow many sprites are there between each mip map set?\n"
                               "Usage: \nLODSHEET filename.spr\n")
            << answer;
        EXPECT_EQ(files.dir.read_bytes("s.spr"), before) << answer;
    }

    ProgramRun run = run_program("lodsheet", {sprites}, {{"QZPC_INPUT", files.script("0")}});
    EXPECT_EQ(run.code, 0);
    KbxSpriteSet back[4] = {};
    KbxPalette back_pal;
    ASSERT_EQ(kbx_load_sprites(&back_pal, sprites.c_str(), back, 0, 3), 0);
    ASSERT_NE(back[0], nullptr);
    EXPECT_EQ(pixels_of(back[0]), (std::vector<uint8_t>{1, 2, 3, 4}));
    // Nothing reduced, nothing lost: sprite 1 is written back as it was.
    ASSERT_NE(back[1], nullptr);
    EXPECT_EQ(pixels_of(back[1]), (std::vector<uint8_t>{5}));
    EXPECT_EQ(back[2], nullptr);
    kbx_free_sprites(back, 0, 3);

    // Without a file name the program stops before it asks for the spacing, so no answer is
    // scripted and the question is absent from the output.
    ProgramRun usage = run_program("lodsheet", {});
    EXPECT_EQ(usage.code, 1);
    EXPECT_EQ(usage.out, "LODSHEET Utility    version 2.3\nUsage: \nLODSHEET filename.spr\n");
}

// Ten sprites of one pixel each, sprite i coloured i + 10: what a spacing
// does not reduce is written back unchanged, however far past 5n it lies.
TEST_F(Lodsheet, SpritesBeyondTheReductionsAreKept)
{
    struct Case {
        const char* spacing;
        int reduced;  // sprites 1..reduced are reductions of sprite 0
        const char* why;
    } cases[] = {
        {"1", 4, "n = 1: sprites 1-4 become reductions, 5-9 stay"},
        {"0", 0, "n = 0: nothing is reduced, all ten stay"},
    };
    for (const Case& c : cases) {
        // A new directory for each case, so the second run starts from ten untouched sprites and
        // not from the first run's output.
        ProgramFiles files;
        KbxPalette pal = test_palette();
        KbxSpriteSet set[10] = {};
        // Each sprite has its own index, so one that moved to another slot would be noticed.
        // Entries 10 to 19 are all white in the test palette, which is why the check below
        // compares indices and not colours.
        for (int i = 0; i < 10; i++)
            set[i] = block_of(1, 1, {uint8_t(10 + i)});
        std::string sprites = files.dir.path("ten.spr");
        ASSERT_EQ(kbx_save_sprites(&pal, sprites.c_str(), set, 0, 9), 0);
        kbx_free_sprites(set, 0, 9);

        ProgramRun run = run_program("lodsheet", {sprites}, {{"QZPC_INPUT", files.script(c.spacing)}});
        EXPECT_EQ(run.code, 0) << c.why;
        EXPECT_NE(run.out.find("Sprites saved to " + sprites + "\n"), std::string::npos) << c.why;

        KbxSpriteSet back[12] = {};
        KbxPalette back_pal;
        ASSERT_EQ(kbx_load_sprites(&back_pal, sprites.c_str(), back, 0, 11), 0) << c.why;
        for (int i = 0; i < 10; i++) {
            ASSERT_NE(back[i], nullptr) << c.why << ": sprite " << i;
            if (i >= 1 && i <= c.reduced) {
                // 1 >> k is 0 for each k from 1 to 4, so a width of 0 tells a reduction from the
                // one-pixel sprite that was in the slot.
                EXPECT_EQ(back[i]->width, 0) << c.why << ": a 1 x 1 sprite reduces to 0 x 0";
            } else {
                EXPECT_EQ(pixels_of(back[i]), (std::vector<uint8_t>{uint8_t(10 + i)})) << c.why << ": sprite " << i;
            }
        }
        EXPECT_EQ(back[10], nullptr) << c.why;
        kbx_free_sprites(back, 0, 11);
    }
}

// The question comes before the load, so it is in the output even though the file does not exist.
// The failed load must end the run before anything is saved, or an empty file would appear under
// that name.
TEST_F(Lodsheet, AMissingFileWritesNothing)
{
    ProgramFiles files;
    std::string name = files.dir.path("none.spr");
    ProgramRun run = run_program("lodsheet", {name}, {{"QZPC_INPUT", files.script("2")}});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "LODSHEET Utility    version 2.3\n"
                       "\nHow many sprites are there between each mip map set?\n"
                       "An error has occurred when loading the " + name + " file.\n");
    EXPECT_FALSE(std::filesystem::exists(name));
}

// Here the file opens but its content is no sprite set. The load must fail and nothing may be
// written back, since saving would destroy the text.
TEST_F(Lodsheet, AFileThatIsNotASpriteFileIsLeftAlone)
{
    ProgramFiles files;
    std::string name = files.dir.path("notes.spr");
    FILE* f = std::fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("not a sprite file, and worth keeping\n", f);
    std::fclose(f);
    std::vector<uint8_t> before = files.dir.read_bytes("notes.spr");
    ProgramRun run = run_program("lodsheet", {name}, {{"QZPC_INPUT", files.script("2")}});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.out.find("An error has occurred when loading the " + name + " file.\n"), std::string::npos)
        << run.out;
    EXPECT_EQ(files.dir.read_bytes("notes.spr"), before);
}

// ---------------------------------------------------------------------------
// imgtiler.
// ---------------------------------------------------------------------------

TEST(Imgtiler, PixelsBecomeTileNumbers)
{
    pc_reset();
    AssetDir dir;
    KbxPalette pal = test_palette();
    // 255 is the largest pixel value. It must widen to the tile number 255, bytes 255 and 0;
    // treated as signed it would give 255 and 255. In PCX, a byte with its top two bits set has to
    // be stored as a run, so it exercises that path too.
    KbxBlock* picture = block_of(2, 1, {5, 255});
    std::string pcx = dir.path("map.pcx"), kmp = dir.path("map.kmp");
    ASSERT_EQ(kbx_save_pcx(pcx.c_str(), picture, &pal), 0);
    kbx_free_block(picture);

    ProgramRun run = run_program("imgtiler", {pcx, kmp});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, "IMGTILER Utility    version 2.2\n" + kmp + " saved\n");
    // Magic, width 2, height 1, tiles 5 and 255, 256 zero tile types, one
    // zeroed object.
    std::vector<uint8_t> want = {0x0F, 0x23, 2, 0, 1, 0, 5, 0, 255, 0};
    // 256 tile types of two bytes each make 512 bytes.
    want.resize(want.size() + 512, 0);
    // The object count, 1, as two bytes with the low one first, followed by the seven zero bytes
    // of that object. The whole file is 10 + 512 + 2 + 7 = 531 bytes.
    want.push_back(1);
    want.push_back(0);
    want.resize(want.size() + 7, 0);
    EXPECT_EQ(dir.read_bytes("map.kmp"), want);
}

// Three ways to fail, each with exit code 1: one argument where two are needed, a picture that
// cannot be loaded, and a map that cannot be written.
TEST(Imgtiler, UsageAndUnreadablePicture)
{
    AssetDir dir;
    ProgramRun usage = run_program("imgtiler", {"only.pcx"});
    EXPECT_EQ(usage.code, 1);
    EXPECT_EQ(usage.out, "IMGTILER Utility    version 2.2\nUsage: \nIMGTILER filename.pcx filename.kmp\n");

    std::string pcx = dir.path("none.pcx");
    ProgramRun missing = run_program("imgtiler", {pcx, dir.path("out.kmp")});
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.out, "IMGTILER Utility    version 2.2\nAn error has occurred when loading the " + pcx +
                               " file.\n");
    // The picture is loaded before the output is created, so a failed load leaves no map behind.
    EXPECT_FALSE(std::filesystem::exists(dir.path("out.kmp")));

    // A map that cannot be written is reported, not announced as saved.
    pc_reset();
    KbxPalette pal = test_palette();
    KbxBlock* picture = block_of(1, 1, {3});
    std::string good = dir.path("one.pcx");
    ASSERT_EQ(kbx_save_pcx(good.c_str(), picture, &pal), 0);
    kbx_free_block(picture);
    // The parent directories do not exist, so the picture loads but opening the output fails. The
    // message must then name the map and say saving, not loading.
    std::string nowhere = dir.path("no/such/dir/out.kmp");
    ProgramRun unwritable = run_program("imgtiler", {good, nowhere});
    EXPECT_EQ(unwritable.code, 1);
    EXPECT_EQ(unwritable.out, "IMGTILER Utility    version 2.2\nAn error has occurred when saving the " + nowhere +
                                  " file.\n");
}

}  // namespace
