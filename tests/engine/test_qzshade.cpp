// Shade tables: the colour matcher, the builders, the array and the files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/qz.h"
#include "tests/engine/asset_files.h"
#include "tests/toolkit/files_libwriter.h"

namespace {

// 256 distinct colours: red = i & 63, green = (i >> 6) x 16, blue 0.
KbxPalette distinct_palette()
{
    // Red repeats every 64 entries and green tells the four blocks apart: entry 73 is (9, 16, 0).
    // No colour occurs twice, so an exact match has one answer, and no component exceeds 63.
    KbxPalette p{};
    for (int i = 0; i < 256; i++) {
        p.rgb[3 * i] = uint8_t(i & 63);
        p.rgb[3 * i + 1] = uint8_t((i >> 6) * 16);
        p.rgb[3 * i + 2] = 0;
    }
    return p;
}

TEST(NearestColour, TiesGoToTheLowestIndex)
{
    KbxPalette p{};
    for (int i = 0; i < 256; i++)
        p.rgb[3 * i] = p.rgb[3 * i + 1] = p.rgb[3 * i + 2] = 63;  // all white ...
    auto set = [&](int i, uint8_t r, uint8_t g, uint8_t b) {
        p.rgb[3 * i] = r, p.rgb[3 * i + 1] = g, p.rgb[3 * i + 2] = b;
    };
    set(7, 10, 20, 30);
    set(3, 10, 20, 30);  // ... with one colour twice
    // Entries 3 and 7 both match exactly.
    EXPECT_EQ(qz_nearest_colour(10, 20, 30, &p), 3);
    // Equally near from two sides.
    set(5, 28, 30, 30);
    set(9, 32, 30, 30);
    // Entry 5 has red 28 and entry 9 has red 32, both 2 away from 30, so the lower index decides.
    EXPECT_EQ(qz_nearest_colour(30, 30, 30, &p), 5);
    // White still fills the entries not set above, and the first of them is 0.
    EXPECT_EQ(qz_nearest_colour(63, 63, 63, &p), 0);
    // Components beyond 63 still find the nearest entry.
    EXPECT_EQ(qz_nearest_colour(255, 255, 255, &p), 0);
}

TEST(ShadeBuilders, FadeRunsFromColourOneThroughThePaletteToColourTwo)
{
    KbxPalette p = distinct_palette();
    QzShadeTable* t = qz_make_fade_table(32, &p, 5, 0, 0, 9, 16, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->kind, 0);
    EXPECT_EQ(t->rows, 32);
    // base_row is 16.16 fixed point: the middle row, 32 / 2 = 16, times 65536.
    EXPECT_EQ(t->base_row, 16 * 65536);
    EXPECT_EQ(t->name, nullptr);
    for (int c = 0; c < 256; c++) {
        EXPECT_EQ(t->data[0 * 256 + c], 5) << c;         // colour 1 is entry 5
        EXPECT_EQ(t->data[16 * 256 + c], c) << c;        // the palette itself
        EXPECT_EQ(t->data[31 * 256 + c], 64 + 9) << c;   // colour 2 is entry 73
    }
    // Rows past the stored ones repeat the last, so a level of 255 is safe.
    EXPECT_EQ(0, std::memcmp(t->data + 255 * 256, t->data + 31 * 256, 256));
    qz_free_shade_table(t);

    // One row: the middle row is row 0, the palette itself.
    t = qz_make_fade_table(1, &p, 5, 0, 0, 9, 0, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->base_row, 0);
    EXPECT_EQ(t->data[77], 77);
    qz_free_shade_table(t);
}

TEST(ShadeBuilders, BrightnessBaseRowIsTheLastRowOfFactorOne)
{
    KbxPalette p = distinct_palette();
    struct Case {
        int32_t rows;
        float start, end;
        // The base row is the last row whose factor is exactly 1.0. If there is none it is rows +
        // 1, which lies past the table: 5 for 4 rows, 2 for 1 row.
        int32_t base_row;
    } cases[] = {
        {5, 0.0f, 2.0f, 2 * 65536},     // factors 0, 0.5, 1, 1.5, 2
        {4, 0.0f, 2.0f, 5 * 65536},     // 0, 0.667, 1.333, 2: never 1.0
        {3, 1.0f, 1.0f, 2 * 65536},     // every row 1.0: the last wins
        {1, 0.5f, 3.0f, 2 * 65536},     // one row takes the start factor
        {1, 1.0f, 3.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows " << c.start << ".." << c.end);
        QzShadeTable* t = qz_make_brightness_table(c.rows, &p, c.start, c.end);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->base_row, c.base_row);
        qz_free_shade_table(t);
    }
    // The factors go up by 2.0 / 4 = 0.5, so row 0 is black, row 1 half brightness and row 2 the
    // palette itself.
    QzShadeTable* t = qz_make_brightness_table(5, &p, 0.0f, 2.0f);
    for (int c = 0; c < 256; c++) {
        EXPECT_EQ(t->data[0 * 256 + c], 0);       // black is entry 0
        EXPECT_EQ(t->data[2 * 256 + c], c);       // factor 1.0
    }
    // Factor 0.5 on entry 10 (10, 0, 0) gives (5, 0, 0), entry 5.
    EXPECT_EQ(t->data[1 * 256 + 10], 5);
    qz_free_shade_table(t);
}

TEST(ShadeBuilders, HighlightComponentsAreCappedAt63)
{
    // A palette with pure white at entry 200 and dim colours elsewhere. With
    // a huge strength every component would run far past 63; capped, every
    // entry of every row is white.
    KbxPalette p{};
    for (int i = 0; i < 256; i++)
        p.rgb[3 * i] = uint8_t(i % 32);
    // Bytes 600 to 602 are entry 200, at three bytes an entry. The other entries have red of at
    // most 31.
    p.rgb[600] = p.rgb[601] = p.rgb[602] = 63;
    QzShadeTable* t = qz_make_highlight_table(8, &p, 1.0f, 1000.0f);
    ASSERT_NE(t, nullptr);
    // No row counts as neutral here, so the base row is rows + 1 again.
    EXPECT_EQ(t->base_row, 9 * 65536);
    // Row 0 is left out. By the formula in the reference test below its highlight is about 63 x
    // 1000 x 0.001, right at the cap, where rounding could fall either way. Row 1 already gives
    // more than 12000.
    for (int r = 1; r < 8; r++)
        for (int c = 0; c < 256; c++)
            ASSERT_EQ(t->data[r * 256 + c], 200) << r << " " << c;
    qz_free_shade_table(t);
}

TEST(ShadeBuilders, TranslucencyWithAOneAndBZeroIsTheTexel)
{
    KbxPalette p = distinct_palette();
    QzShadeTable* t = qz_make_translucency_table(&p, 1.0f, 0.0f);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->kind, 1);
    EXPECT_EQ(t->rows, 256);
    // The row is the background entry and the column the texel. Steps of 17 sample 16 rows, with
    // both 0 and 255 among them.
    for (int d = 0; d < 256; d += 17)
        for (int c = 0; c < 256; c++)
            ASSERT_EQ(t->data[d * 256 + c], c);
    qz_free_shade_table(t);
    // a = 0, b = 1: the background.
    t = qz_make_translucency_table(&p, 0.0f, 1.0f);
    // With no weight on the texel, column 7 of row 40 holds the row's own number.
    EXPECT_EQ(t->data[40 * 256 + 7], 40);
    qz_free_shade_table(t);
}

// Middle entries of every builder against its formula computed here in
// double: the colour truncated toward zero to its low 8 bits, then the
// nearest palette entry (lowest index on ties).
uint8_t reference_nearest(const double colour[3], const KbxPalette& p)
{
    int k[3];
    // The cast drops the fraction and the mask keeps the low byte, so 63.9 becomes 63 and 300.0
    // becomes 44. Values above 255 wrap instead of being capped.
    for (int i = 0; i < 3; i++)
        k[i] = int(int64_t(colour[i]) & 255);
    int best = 0;
    long best_d = -1;
    for (int e = 0; e < 256; e++) {
        long d = 0;
        for (int i = 0; i < 3; i++)
            d += long(k[i] - p.rgb[3 * e + i]) * (k[i] - p.rgb[3 * e + i]);
        // The strict comparison keeps the first of equally near entries, and a negative best_d
        // means that none has been tried yet.
        if (best_d < 0 || d < best_d)
            best = e, best_d = d;
    }
    return uint8_t(best);
}

TEST(ShadeBuilders, MiddleEntriesFollowTheFormulas)
{
    const KbxPalette p = distinct_palette();
    // Row 0 and the fade's rows 16 and 31 are left out because they are plain copies or a single
    // colour. Rows a table does not have are skipped in the loop.
    const int rows_checked[] = {1, 3, 5, 6, 11, 20, 27};
    const int columns[] = {10, 77, 150, 201, 255};
    auto pal = [&](int c, int i) { return double(p.rgb[3 * c + i]); };

    struct Builder {
        const char* name;
        int rows;
        QzShadeTable* (*make)(const KbxPalette*);
        // Gives component i of the colour for row r, before the palette search. The lambdas
        // capture nothing, which lets them convert to plain function pointers, so all they need
        // comes in as arguments.
        double (*component)(double pal, double background, int r, int rows, int i);
        // Tells the loop that the row number is a palette entry, the background, and not a step in
        // a ramp.
        bool translucent;
    } builders[] = {
        {"fade 32 rows from (5, 0, 0) to (9, 16, 0)", 32,
         [](const KbxPalette* q) { return qz_make_fade_table(32, q, 5, 0, 0, 9, 16, 0); },
         [](double v, double, int r, int n, int i) {
             // Up to the middle row h, colour one turns into the palette; after it, the palette
             // turns into colour two. With 32 rows, row 1 is 1/16 palette. Row 27 counts back from
             // the last row: (31 - 27) / 16 is 1/4 palette and 3/4 colour two.
             const double one[3] = {5, 0, 0}, two[3] = {9, 16, 0};
             int h = n / 2;
             if (r < h)
                 return double(r) / h * v + (1 - double(r) / h) * one[i];
             if (r == h)
                 return v;
             double t = double(n - 1 - r) / h;
             return t * v + (1 - t) * two[i];
         },
         false},
        {"brightness 9 rows 0.3 .. 1.7 (no product lands on a whole number)", 9,
         [](const KbxPalette* q) { return qz_make_brightness_table(9, q, 0.3f, 1.7f); },
         [](double v, double, int r, int n, int) {
             // The constants are float values widened to double, so that the reference starts from
             // the same rounded 0.3 and 1.7 as the builder. Row 1 of 9 has a factor of about 0.3 +
             // 1.4 / 8 = 0.475.
             double f = double(0.3f) + double(r) / (n - 1) * (double(1.7f) - double(0.3f));
             return f * v;
         },
         false},
        {"highlight 28 rows, exponent 2, strength 0.3", 28,
         [](const KbxPalette* q) { return qz_make_highlight_table(28, q, 2.0f, 0.3f); },
         [](double v, double, int r, int n, int) {
             // Two parts are added: the palette colour, growing in step with r / n, and a
             // highlight following the squared sine, which is tiny at row 0 and strongest in the
             // last row. The sum is capped at 63 before the palette search.
             double h = 63.0 * double(0.3f) * std::pow(std::sin(r * 1.570758 / n) + 0.001, 2.0);
             return std::min(63.0, v * r / n + h);
         },
         false},
        {"translucency 0.6 texel + 0.4 background", 256,
         [](const KbxPalette* q) { return qz_make_translucency_table(q, 0.6f, 0.4f); },
         [](double v, double bg, int, int, int) { return double(0.6f) * v + double(0.4f) * bg; }, true},
    };
    for (const Builder& b : builders) {
        SCOPED_TRACE(b.name);
        QzShadeTable* t = b.make(&p);
        ASSERT_NE(t, nullptr);
        int checked = 0, unchanged = 0;
        for (int r : rows_checked) {
            if (r >= b.rows)
                continue;
            for (int c : columns) {
                double colour[3];
                // Only translucency looks up a background colour; the other formulas ignore that
                // argument and get 0.
                for (int i = 0; i < 3; i++)
                    colour[i] = b.component(pal(c, i), b.translucent ? pal(r, i) : 0.0, r, b.rows, i);
                EXPECT_EQ(t->data[r * 256 + c], reference_nearest(colour, p)) << "row " << r << " colour " << c;
                checked++;
                // An entry equal to its own column could come from a plain copy of the palette, so
                // these are counted and must stay below half.
                unchanged += t->data[r * 256 + c] == c;
            }
        }
        // The entries checked are real middle values, not the ends' copies.
        EXPECT_GE(checked, 20);
        EXPECT_LT(unchanged, checked / 2);
        qz_free_shade_table(t);
    }
}

// Each test starts with an array of 32 entries, no path in front of names and a directory of its
// own for the files. The path is a global, so it is cleared both before and after.
class ShadeFiles : public ::testing::Test {
protected:
    AssetDir dir;
    void SetUp() override
    {
        pc_reset();
        qz_set_shade_table_path(nullptr);
        qz_alloc_shade_tables(32);
    }
    void TearDown() override
    {
        qz_free_shade_tables();
        qz_set_shade_table_path(nullptr);
    }
    // kind, rows, then `body` bytes counting up.
    std::string write_table(const std::string& name, int32_t kind, int32_t rows, size_t body)
    {
        // The header is 8 bytes and each row takes 256. body is given apart from rows so that a
        // test can write a file whose size does not fit its header.
        std::vector<uint8_t> b(8 + body);
        qzo_put_i32(&b[0], kind);
        qzo_put_i32(&b[4], rows);
        // i * 7 alone would repeat in every row, since 7 x 256 is a multiple of 256. Adding i /
        // 256 shifts each row by one: byte 0 is 0 and byte 256 is 1, so neighbouring rows differ.
        for (size_t i = 0; i < body; i++)
            b[8 + i] = uint8_t(i * 7 + i / 256);
        return dir.write(name, b);
    }
};

TEST_F(ShadeFiles, SaveThenLoadGivesTheSameTable)
{
    KbxPalette p = distinct_palette();
    QzShadeTable* made = qz_make_fade_table(32, &p, 5, 0, 0, 9, 16, 0);
    std::string path = dir.path("fog.dat");
    ASSERT_EQ(qz_save_shade_table(path.c_str(), made), 1);
    // Only the 32 real rows are written, not the repeated ones that fill the table up to row 255
    // in memory.
    EXPECT_EQ(dir.read("fog.dat").size(), 8u + 32 * 256);

    int32_t i = qz_load_shade_table(path.c_str());
    ASSERT_EQ(i, 0);
    const QzShadeTable& t = qz_shade_tables[0];
    EXPECT_STREQ(t.name, path.c_str());
    EXPECT_EQ(t.kind, 0);
    EXPECT_EQ(t.rows, 32);
    EXPECT_EQ(t.base_row, 0);  // not in the file
    EXPECT_EQ(0, std::memcmp(t.data, made->data, 32 * 256));
    EXPECT_EQ(qz_find_shade_table(path.c_str()), 0);

    EXPECT_EQ(qz_load_shade_table(path.c_str()), QZ_SHADE_TABLE_ALREADY_LOADED);
    qz_free_shade_table(made);

    // made has been freed by now, so the array's own entry is saved. A folder that does not exist
    // gives 0.
    EXPECT_EQ(qz_save_shade_table((dir.path("none") + "/x.dat").c_str(), &t), 0);
}

TEST_F(ShadeFiles, PathIsPutInFrontOfTheName)
{
    write_table("fog.dat", 0, 2, 512);
    // The path is passed with its closing slash. It helps to find the file but does not become
    // part of the entry's name.
    qz_set_shade_table_path((dir.root + "/").c_str());
    EXPECT_EQ(qz_load_shade_table("fog.dat"), 0);
    EXPECT_STREQ(qz_shade_tables[0].name, "fog.dat");
    qz_set_shade_table_path(nullptr);
    EXPECT_EQ(qz_shade_table_path, nullptr);
    EXPECT_EQ(qz_load_shade_table("other.dat"), QZ_SHADE_TABLE_LOAD_ERROR);
}

TEST_F(ShadeFiles, ShortTablesArePaddedWithTheirLastRow)
{
    std::string path = write_table("short.dat", 1, 3, 3 * 256);
    ASSERT_EQ(qz_load_shade_table(path.c_str()), 0);
    const QzShadeTable& t = qz_shade_tables[0];
    EXPECT_EQ(t.rows, 3);
    // The file's rows all differ, so filling up from any row but the last one, row 2, would fail
    // here.
    for (int r = 3; r < 256; r++)
        ASSERT_EQ(0, std::memcmp(t.data + r * 256, t.data + 2 * 256, 256)) << r;
}

TEST_F(ShadeFiles, LibraryTablesAreKnownByTheirUpperCaseName)
{
    // A library member is registered under the upper-case name, and the
    // already-loaded test uses that same name, so a second load of the
    // caller's lower-case (read-only) text is not a duplicate entry.
    write_table("fog.dat", 0, 2, 512);
    std::vector<TestLibraryMember> members = {{"fog.dat", dir.read_bytes("fog.dat")}};
    std::string lib = dir.write("tables.lib", test_make_library(41, "", members));
    // This folder does not exist, so the loads below succeed only if the path is ignored while a
    // library is set.
    qz_set_shade_table_path("not/used/");
    kbx_set_library(lib.c_str());
    const char* const name = "fog.dat";
    EXPECT_EQ(qz_load_shade_table(name), 0);
    EXPECT_STREQ(name, "fog.dat");
    EXPECT_STREQ(qz_shade_tables[0].name, "FOG.DAT");
    EXPECT_EQ(qz_shade_tables[0].rows, 2);
    EXPECT_EQ(qz_load_shade_table(name), QZ_SHADE_TABLE_ALREADY_LOADED);
    EXPECT_EQ(qz_load_shade_table("Fog.Dat"), QZ_SHADE_TABLE_ALREADY_LOADED);
    // The refused loads have not taken up a second entry.
    EXPECT_EQ(qz_shade_tables[1].name, nullptr);
    // A member the library does not hold is a load error, not the end.
    EXPECT_EQ(qz_load_shade_table("haze.dat"), QZ_SHADE_TABLE_LOAD_ERROR);
    EXPECT_EQ(qz_shade_tables[1].name, nullptr);
    // The library setting is global and TearDown does not clear it, so it is switched off here.
    kbx_set_library(nullptr);
}

TEST_F(ShadeFiles, MalformedFilesGiveLoadError)
{
    struct Case {
        const char* what;
        int32_t rows;
        // In the overflow case 0x01000001 x 256 is 0x100000100, which cut to 32 bits is 256,
        // exactly the body written. A size worked out in 32 bits would therefore seem to fit the
        // file.
        size_t body;
        size_t cut;  // bytes of the file kept (0: all)
    } cases[] = {
        {"no rows", 0, 0, 0},
        {"negative rows", -4, 1024, 0},
        {"rows whose size overflows 32 bits", 0x01000001, 256, 0},
        {"huge rows", 0x7FFFFFFF, 256, 0},
        {"truncated body", 4, 3 * 256 + 100, 0},
        {"truncated header", 4, 1024, 6},
        {"empty file", 4, 1024, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = write_table("bad.dat", 0, c.rows, c.body);
        if (c.cut) {
            std::vector<uint8_t> b = dir.read_bytes("bad.dat");
            // cut is one more than the number of bytes kept, which leaves 0 free to mean the whole
            // file: 6 keeps 5 bytes and 1 keeps none.
            b.resize(c.cut - 1);
            dir.write("bad.dat", b);
        }
        EXPECT_EQ(qz_load_shade_table(path.c_str()), QZ_SHADE_TABLE_LOAD_ERROR);
        // A failed load must not leave an entry behind under that name.
        EXPECT_EQ(qz_find_shade_table(path.c_str()), QZ_SHADE_TABLE_NOT_FOUND);
    }
}

TEST_F(ShadeFiles, FullArrayFreesTheData)
{
    // Two entries replace the fixture's 32, so the third load meets a full array.
    qz_alloc_shade_tables(2);
    std::string a = write_table("a.dat", 0, 1, 256);
    std::string b = write_table("b.dat", 0, 1, 256);
    // 300 rows are more than the 256 that short tables are filled up to.
    std::string c = write_table("c.dat", 0, 300, 300 * 256);
    EXPECT_EQ(qz_load_shade_table(a.c_str()), 0);
    EXPECT_EQ(qz_load_shade_table(b.c_str()), 1);
    EXPECT_EQ(qz_load_shade_table(c.c_str()), QZ_SHADE_TABLE_FULL);  // the leak check covers the data
    EXPECT_EQ(qz_delete_shade_table(a.c_str()), QZ_SHADE_TABLE_DELETED);
    EXPECT_EQ(qz_delete_shade_table(a.c_str()), QZ_SHADE_TABLE_NOT_FOUND);
    EXPECT_EQ(qz_find_shade_table(a.c_str()), QZ_SHADE_TABLE_NOT_FOUND);
    EXPECT_EQ(qz_load_shade_table(c.c_str()), 0);  // the freed entry is reused
    EXPECT_EQ(qz_shade_tables[0].rows, 300);
}

// A slot freed by a table with a base row (the demo's fog table has 128)
// takes a new table at base row 0, by both ways in.
TEST_F(ShadeFiles, ANewTableInAFreedSlotStartsAtBaseRowZero)
{
    std::string fog = write_table("fog.dat", 0, 1, 256);
    std::string next = write_table("next.dat", 0, 1, 256);
    for (bool by_load : {true, false}) {
        SCOPED_TRACE(by_load ? "loaded" : "added");
        ASSERT_EQ(qz_load_shade_table(fog.c_str()), 0);
        // Set by hand, because a loaded table starts at 0. If the slot kept it, the next table
        // would show 8388608.
        qz_shade_tables[0].base_row = 128 * 65536;
        ASSERT_EQ(qz_delete_shade_table(fog.c_str()), QZ_SHADE_TABLE_DELETED);
        int32_t i;
        if (by_load) {
            i = qz_load_shade_table(next.c_str());
        } else {
            uint8_t* data = static_cast<uint8_t*>(std::calloc(256, 1));
            i = qz_add_shade_table("made", 0, 1, data);
        }
        ASSERT_EQ(i, 0);
        EXPECT_EQ(qz_shade_tables[0].base_row, 0);
        // Empties slot 0 for the next pass. The name depends on the branch taken, so it is read
        // from the entry.
        qz_delete_shade_table(qz_shade_tables[0].name);
    }
}

TEST_F(ShadeFiles, AddRegistersAndAnEmptyArrayFindsNothing)
{
    uint8_t* data = static_cast<uint8_t*>(std::malloc(256));
    std::memset(data, 9, 256);
    int32_t i = qz_add_shade_table("mine", 0, 1, data);
    ASSERT_EQ(i, 0);
    // One row of 256 bytes went in and row 255 can be read, so the table has been filled up. Use
    // the entry's data from here on, not the pointer that was passed.
    EXPECT_EQ(qz_shade_tables[0].data[255 * 256 + 10], 9);
    // TearDown makes this call again, so freeing an array that is already freed has to work.
    qz_free_shade_tables();
    EXPECT_EQ(qz_find_shade_table("mine"), QZ_SHADE_TABLE_NOT_FOUND);
    uint8_t* more = static_cast<uint8_t*>(std::malloc(256));
    // An array without entries counts as full.
    EXPECT_EQ(qz_add_shade_table("x", 0, 1, more), QZ_SHADE_TABLE_FULL);
    // A refused block still belongs to the caller. After a successful add it goes with the entry,
    // which is why data is not freed here.
    std::free(more);
}

}  // namespace
