// Bitmap text: the ROM font, loaded fonts, text state and the cursor flash.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/pc.h"
#include "toolkit/kbx.h"

namespace {

struct Text : ::testing::Test {
    KbxBlock* target = nullptr;
    void SetUp() override {
        pc_reset();
        kbx_text = {};
        target = kbx_new_block(320, 200);
        kbx_set_target(target);
        kbx_set_text_colour(1);
        kbx_set_text_background(2);
        kbx_set_text_mode(0);
    }
    void TearDown() override {
        kbx_set_target_screen();
        kbx_free_block(target);
    }
    uint8_t at(int x, int y) const { return kbx_block_pixels(target)[y * 320 + x]; }
    void fill(uint8_t c) { memset(kbx_block_pixels(target), c, 320 * 200); }
    static bool rom_bit(int code, int col, int row) {
        const uint8_t* g = pc_phys(PC_ROM_FONT + 8 * code, 8);
        return g[row] & (0x80 >> col);
    }
    // The 8x8 cell at (x, y) as the ROM glyph in colours set / clear.
    void expect_cell(int code, int x, int y, int set, int clear) {
        for (int r = 0; r < 8; r++)
            for (int c = 0; c < 8; c++)
                ASSERT_EQ(at(x + c, y + r), rom_bit(code, c, r) ? set : clear)
                    << "code " << code << " at " << c << "," << r;
    }
};

// A font image: table at 17, glyphs of the given widths (all rows 0xFF... for
// code 'A', alternating bits for 'B').
std::vector<uint8_t> make_font(int width, int height) {
    std::vector<uint8_t> f(17 + 256, 0);
    f[15] = 17;
    f[16] = 0;
    int row_bytes = (width + 7) / 8;
    auto add = [&](int code, uint8_t pattern) {
        uint16_t at = (uint16_t)f.size();
        f[17 + 2 * code] = (uint8_t)at;
        f[17 + 2 * code + 1] = (uint8_t)(at >> 8);
        f.push_back((uint8_t)width);
        f.push_back(0);
        f.push_back((uint8_t)height);
        f.push_back(0);
        for (int i = 0; i < height * row_bytes; i++) f.push_back(pattern);
    };
    add('A', 0xFF);
    add('B', 0xAA);
    add(0, 0xFF);  // every other code points here
    uint16_t zero_at = (uint16_t)(f.size() - 4 - height * row_bytes);
    for (int c = 0; c < 128; c++)
        if (c != 'A' && c != 'B') {
            f[17 + 2 * c] = (uint8_t)zero_at;
            f[17 + 2 * c + 1] = (uint8_t)(zero_at >> 8);
        }
    return f;
}

TEST_F(Text, RomFontStringAdvancesEightPerCharacter) {
    ASSERT_NE(pc_phys(PC_ROM_FONT, 2048), nullptr);  // all 256 codes are there
    fill(9);
    kbx_draw_text_linear(100, 50, nullptr, "AB");
    EXPECT_EQ(kbx_text.x, 116);
    EXPECT_EQ(kbx_get_text_width("AB", nullptr), 16);
    EXPECT_EQ(kbx_get_text_height("AB", nullptr), 8);
    expect_cell('A', 100, 50, 1, 9);
    expect_cell('B', 108, 50, 1, 9);
}

TEST_F(Text, GridModePlacesCells) {
    kbx_set_text_grid(7);  // anything above 1 is 1
    EXPECT_EQ(kbx_text.grid, 1);
    kbx_draw_text_linear(0, 2, nullptr, "AB");
    EXPECT_EQ(kbx_text.x, 0);
    expect_cell('A', 0, 16, 1, 0);
    expect_cell('B', 8, 16, 1, 0);
    kbx_set_text_grid(-1);
    EXPECT_EQ(kbx_text.grid, 1);
    kbx_set_text_grid(0);
    EXPECT_EQ(kbx_text.grid, 0);
}

TEST_F(Text, BackgroundModes) {
    struct Case {
        int mode, set, clear;
    } cases[] = {{0, 1, 9}, {1, 9, 2}, {2, 1, 2}, {-4, 1, 2}};
    for (const Case& c : cases) {
        fill(9);
        kbx_set_text_mode(c.mode);
        EXPECT_EQ(kbx_draw_char_linear('Q', 40, 40, nullptr), 8);
        expect_cell('Q', 40, 40, c.set, c.clear);
    }
}

TEST_F(Text, RomGlyphIsClippedAtTheWindow) {
    kbx_set_text_mode(2);
    fill(9);
    kbx_draw_char_linear('W', -3, -2, nullptr);
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++) {
            int x = c - 3, y = r - 2;
            if (x >= 0 && y >= 0) {
                ASSERT_EQ(at(x, y), rom_bit('W', c, r) ? 1 : 2);
            }
        }
    EXPECT_EQ(at(5, 0), 9);
    EXPECT_EQ(at(0, 6), 9);
    // Far outside: nothing, and no shift by 32 or more.
    kbx_draw_char_linear('W', -30000, 10, nullptr);
    kbx_set_clip_window_clamped(50, 50, 52, 52);
    fill(9);
    kbx_draw_char_linear('W', 48, 48, nullptr);
    for (int y = 0; y < 60; y++)
        for (int x = 0; x < 60; x++)
            if (x < 50 || x > 52 || y < 50 || y > 52) {
                    ASSERT_EQ(at(x, y), 9);
                }
}

TEST_F(Text, HighCodesUseTheWholeRomTable) {
    // Unsigned string bytes: 200 is a glyph of the ROM table, not "negative".
    fill(9);
    char s[] = {(char)200, 0};
    kbx_draw_text_linear(0, 0, nullptr, s);
    EXPECT_EQ(kbx_text.x, 8);
    expect_cell(200, 0, 0, 1, 9);
    EXPECT_EQ(kbx_draw_char_linear(256, 0, 0, nullptr), 0);
    EXPECT_EQ(kbx_draw_char_linear(-1, 0, 0, nullptr), 0);
}

TEST_F(Text, LoadedFontGlyphs) {
    std::vector<uint8_t> bytes = make_font(10, 3);
    KbxFont font = {bytes.data(), (uint32_t)bytes.size()};
    EXPECT_EQ(kbx_get_text_width("AAA", &font), 30);
    EXPECT_EQ(kbx_get_text_height("AB", &font), 3);
    EXPECT_EQ(kbx_get_text_height("", &font), 0);
    kbx_set_text_mode(2);
    fill(9);
    kbx_draw_text_linear(-3, 0, &font, "B");
    EXPECT_EQ(kbx_text.x, 7);
    // 0xAA rows: bits 0, 2, 4, 6 set in each byte; glyph column c at x = c - 3.
    for (int c = 3; c < 10; c++) {
        bool set = (0xAA >> (7 - (c & 7))) & 1;
        EXPECT_EQ(at(c - 3, 0), set ? 1 : 2) << c;
    }
    EXPECT_EQ(at(7, 0), 9);
    char high[] = {'A', (char)200, 'A', 0};
    EXPECT_EQ(kbx_get_text_width(high, &font), 20);
    EXPECT_EQ(kbx_draw_char_linear(200, 0, 0, &font), 0);
}

int glyph_at(const std::vector<uint8_t>& f, int code) { return f[17 + 2 * code] | f[18 + 2 * code] << 8; }

TEST_F(Text, BrokenFontsDrawNothing) {
    std::vector<uint8_t> bytes = make_font(10, 3);
    struct Case {
        const char* what;
        size_t size;
        void (*spoil)(std::vector<uint8_t>&);
    } cases[] = {
        {"table past the end", 0, [](std::vector<uint8_t>& f) { f[15] = 0xF0, f[16] = 0xFF; }},
        {"glyph past the end", 0, [](std::vector<uint8_t>& f) { f[17 + 2 * 'A'] = 0xFF, f[17 + 2 * 'A' + 1] = 0xFF; }},
        {"rows past the end", 0, [](std::vector<uint8_t>& f) { f[glyph_at(f, 'A') + 2] = 200; }},
        {"too wide", 0, [](std::vector<uint8_t>& f) { f[glyph_at(f, 'A')] = 65; }},
        {"too short", 10, [](std::vector<uint8_t>&) {}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> f = bytes;
        c.spoil(f);
        KbxFont font = {f.data(), c.size ? (uint32_t)c.size : (uint32_t)f.size()};
        fill(9);
        kbx_draw_char_linear('A', 0, 0, &font);
        EXPECT_EQ(at(0, 0), 9) << c.what;
        EXPECT_EQ(kbx_get_text_width("A", &font), 0) << c.what;
    }
}

TEST_F(Text, PrintTextIsCutAt251Characters) {
    std::string longer(300, 'x');
    kbx_print_text(0, 0, nullptr, "%s", longer.c_str());
    EXPECT_EQ(kbx_text.x, 251 * 8);
    kbx_print_text(0, 0, nullptr, "FPS:%i", 60);
    EXPECT_EQ(kbx_text.x, 6 * 8);
}

TEST_F(Text, CursorFlashRestoresTheCell) {
    fill(9);
    kbx_draw_text_linear(20, 30, nullptr, "K");
    std::vector<uint8_t> before(kbx_block_pixels(target), kbx_block_pixels(target) + 320 * 200);
    kbx_set_text_position(20, 30);
    kbx_set_text_cursor_shape(6, 7);
    kbx_set_cursor_delay(4);
    kbx_set_colour(5);
    kbx_flash_text_cursor();
    EXPECT_EQ(std::vector<uint8_t>(kbx_block_pixels(target), kbx_block_pixels(target) + 320 * 200), before);
    // At the bottom-right corner the grab reaches past the target.
    kbx_set_text_position(316, 196);
    kbx_set_cursor_delay(0);
    kbx_flash_text_cursor();
    EXPECT_EQ(at(319, 199), 9);
}

}  // namespace
