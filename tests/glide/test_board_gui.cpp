// The GUI helpers through the real 3D board: the line editor's text comes
// out in the editor's colours, whatever text settings the program left.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/glide/board_fixture.h"

using namespace glide_fixture;

namespace {

struct BoardGui : Board {
    int32_t colours[6];
    uint32_t foreground = qz_text_foreground, background = qz_text_background;
    int32_t mode = qz_text_mode, flip = 0;
    void SetUp() override {
        Board::SetUp();
        std::memcpy(colours, qz_gui_colours, sizeof colours);
        flip = qz_display.flip;
    }
    void TearDown() override {
        std::memcpy(qz_gui_colours, colours, sizeof colours);
        qz_set_text_foreground(int32_t(foreground));
        qz_set_text_background(int32_t(background));
        qz_set_text_mode(mode);
        qz_display.flip = flip;
        Board::TearDown();
    }
};

TEST_F(BoardGui, LineEditorTextIsInTheEditorsColours) {
    // On the board the GUI colours are RGBA words.
    constexpr uint32_t FIELD = 0x0000FFFFu, TEXT = 0x00FF00FFu, CURSOR = 0xFFFF00FFu;
    qz_gui_colours[QZ_GUI_HIGHLIGHT] = int32_t(FIELD);
    qz_gui_colours[QZ_GUI_TEXT] = int32_t(TEXT);
    qz_gui_colours[QZ_GUI_CURSOR] = int32_t(CURSOR);
    // What the program set last: red text on a white background.
    qz_set_text_foreground(int32_t(0xFF0000FFu));
    qz_set_text_background(int32_t(0xFFFFFFFFu));
    qz_set_text_mode(2);
    qz_display.flip = 1;  // the editor draws on the back buffer, read below

    char text[8] = "W";
    ASSERT_TRUE(pc_bios_key_push((28 << 8) | 13));  // Enter
    qz_edit_text_line(100, 100, 200, 110, text, nullptr, 6);

    EXPECT_EQ(qz_text_foreground, TEXT);
    EXPECT_EQ(qz_text_mode, 0);
    const uint8_t* glyph = pc_phys(PC_ROM_FONT + 8 * 'W', 8);
    ASSERT_NE(glyph, nullptr);
    auto px = read_back();
    // The glyph at (100, 101) in the text colour; around it the field shows
    // through (foreground-only text), never the program's red or white.
    const uint16_t text565 = rgb565(0, 255, 0), field565 = rgb565(0, 0, 255);
    for (int row = 0; row < 8; row++)
        for (int x = 0; x < 8; x++) {
            bool set = glyph[row] & (0x80 >> x);
            EXPECT_EQ(at(px, 100 + x, 101 + row), set ? text565 : field565) << "row " << row << " x " << x;
        }
    EXPECT_EQ(count(px, rgb565(255, 0, 0)), 0);
    EXPECT_EQ(count(px, rgb565(255, 255, 255)), 0);
}

// The message box saves the area under it from the shown page and puts it
// back when a button is clicked: the board's put entry takes the area's
// size, which the box passes.
TEST_F(BoardGui, MessageBoxPutsBackTheAreaItCovered) {
    qz_cursor_procs = {};
    qz_cursor_procs.move = [] {
        kbx_mouse.buttons = 1;  // a click on the right button (x2 - 70 .. x2 - 10, 215 .. 235)
        kbx_mouse.x = 340;
        kbx_mouse.y = 225;
    };
    qz_device.select_page(0);
    for (int i = 0; i < 16; i++) {  // stripes, so a misplaced area would show
        qz_device.set_colour(qz_glide_make_colour(i * 4, 63 - i * 4, (i * 17) & 63));
        qz_device.fill_rect(0, i * 30, 639, i * 30 + 29);
    }
    std::vector<uint16_t> before(640 * 480), after(640 * 480);
    ASSERT_TRUE(grLfbReadRegion(GR_BUFFER_FRONTBUFFER, 0, 0, 640, 480, 640 * 2, before.data()));
    EXPECT_EQ(qz_message_box("Save?", nullptr, nullptr, "Yes", "No"), 1);
    ASSERT_TRUE(grLfbReadRegion(GR_BUFFER_FRONTBUFFER, 0, 0, 640, 480, 640 * 2, after.data()));
    int differ = 0;
    for (size_t i = 0; i < before.size(); i++) differ += before[i] != after[i];
    EXPECT_EQ(differ, 0);
    qz_cursor_procs = {};
    kbx_mouse.buttons = 0;
}

}  // namespace
