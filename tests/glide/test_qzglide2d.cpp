// The 3Dfx device's 2D drawing and its mode set, on the board's buffers.
#include <gtest/gtest.h>

#include "engine/qzdevstate.h"
#include "tests/glide/board_fixture.h"

using namespace glide_fixture;

namespace {

constexpr uint32_t GREEN_WORD = 0x00FF00FFu;
constexpr uint32_t BLUE_WORD = 0x0000FFFFu;
const uint16_t RED = Board::rgb565(255, 0, 0);  // untextured colours are not dithered
const uint16_t GREEN = Board::rgb565(0, 255, 0);
const uint16_t BLUE = Board::rgb565(0, 0, 255);

using GlideMode = Board;

TEST_F(GlideMode, OpenFillsTheDisplayInformation)
{
    EXPECT_EQ(qz_display.kind, QZ_DEVICE_3DFX);
    EXPECT_STREQ(qz_display.family, "Voodoo");
    EXPECT_STREQ(qz_display.name, "VOODOO");
    EXPECT_EQ(qz_count_video_modes(), 1);
    EXPECT_EQ(qz_video_modes[0].mode, 7);
    EXPECT_EQ(qz_video_modes[0].width, 640);
    EXPECT_EQ(qz_display.width, 640);
    EXPECT_EQ(qz_display.height, 480);
    EXPECT_EQ(qz_display.bits, 16);
    EXPECT_EQ(qz_display.pages, 2);
    EXPECT_EQ(qz_display.refresh, GR_REFRESH_60Hz);
    EXPECT_EQ(kbx_screen.width, 640);
    EXPECT_EQ(kbx_clip.right, 639);
    EXPECT_EQ(kbx_clip.bottom, 479);
    EXPECT_EQ(qz_display.flip, 0);
    // After a lock the pitch is in 32-bit pixels.
    qz_device.lock_frame_buffer();
    EXPECT_NE(qz_display.frame_buffer, nullptr);
    EXPECT_GE(qz_display.pitch, 640);
    qz_device.unlock_frame_buffer();
}

TEST_F(GlideMode, SizesAndRatesWithoutABoardConstantAreRefused)
{
    EXPECT_EQ(qz_glide_open(641, 480, 60), -1);
    EXPECT_EQ(qz_glide_open(640, 480, 61), -2);
    EXPECT_EQ(qz_glide_open(400, 256, 85), 1);
    EXPECT_EQ(qz_display.refresh, 7);  // the board's order, not the numeric one
    EXPECT_EQ(qz_display.width, 400);
    EXPECT_EQ(qz_glide_open(640, 480, 90), 1);
    EXPECT_EQ(qz_display.refresh, 5);
}

TEST_F(GlideMode, PagesAndFlipFlag)
{
    qz_device.select_page(7);  // stored, no board call
    EXPECT_EQ(qz_display.render_page, 7);
    qz_device.lock_frame_buffer();  // no buffer for page 7
    EXPECT_EQ(qz_display.frame_buffer, nullptr);
    qz_device.unlock_frame_buffer();
    qz_device.select_page(1);
    int32_t a = qz_glide_show_page(1), b = qz_glide_show_page(1);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
}

TEST(GlideProbe, DeviceNameByBoardType)
{
    struct Case {
        const char* board;
        const char* name;
    } cases[] = {{"sst96", "SST96"}, {"at3d", "AT3D"}, {"voodoo", "VOODOO"}};
    for (const Case& c : cases) {
        PcSettings s;
        s.board = c.board;
        std::string error;
        ASSERT_TRUE(pc_boot(s, &error));
        std::strcpy(qz_display.name, "untouched");
        EXPECT_EQ(qz_glide_probe(), 4);
        EXPECT_STREQ(qz_display.name, c.name);
        grGlideShutdown();
    }
    PcSettings none;
    std::string error;
    ASSERT_TRUE(pc_boot(none, &error));
    qz_display.kind = QZ_DEVICE_VGA;
    qz_add_video_mode(19, 320, 200, 8, 0, 1, 1);
    EXPECT_EQ(qz_glide_probe(), 0);
    EXPECT_EQ(qz_count_video_modes(), 0);
    EXPECT_EQ(qz_display.kind, QZ_DEVICE_VGA);
}

using Glide2d = Board;

TEST_F(Glide2d, FillRectKeepsInsideTheClipWindowAndRestoresIt)
{
    qz_device.set_clip_window(100, 100, 199, 199);
    qz_device.set_colour(GREEN_WORD);
    qz_device.fill_rect(50, 50, 150, 150);
    qz_device.fill_rect(300, 120, 320, 130);  // wholly right of the window
    auto px = read_back();
    EXPECT_EQ(at(px, 120, 120), GREEN);
    EXPECT_EQ(at(px, 150, 150), GREEN);
    EXPECT_EQ(at(px, 99, 120), 0);
    EXPECT_EQ(at(px, 151, 120), 0);
    EXPECT_EQ(count(px, GREEN), 51 * 51);
    EXPECT_EQ(kbx_clip.left, 100);
    EXPECT_EQ(kbx_clip.right, 199);
    EXPECT_EQ(qz_clip_edges.clip_right, (199 << 16) + 0xFFFF);
}

TEST_F(Glide2d, DrawRectIsFourFilledEdges)
{
    qz_device.set_colour(GREEN_WORD);
    qz_device.draw_rect(10, 10, 20, 15);
    auto px = read_back();
    EXPECT_EQ(count(px, GREEN), 11 * 2 + 4 * 2);
    for (int x = 10; x <= 20; x++) EXPECT_EQ(at(px, x, 10), GREEN);
    for (int y = 10; y <= 15; y++) EXPECT_EQ(at(px, 20, y), GREEN);
    EXPECT_EQ(at(px, 15, 12), 0);
}

TEST_F(Glide2d, ClearScreenFillsTheClipWindow)
{
    qz_device.set_clip_window(0, 0, 9, 9);
    clear(BLUE_WORD);
    auto px = read_back();
    EXPECT_EQ(count(px, BLUE), 100);
}

TEST_F(Glide2d, PutBlockThroughThePaletteOpaqueOrSkippingIndexZero)
{
    clear(BLUE_WORD);
    KbxPalette pal{};
    kbx_set_palette_entry(0, 63, 0, 0, &pal);
    kbx_set_palette_entry(1, 0, 63, 0, &pal);
    KbxBlock* b = kbx_new_block(4, 2);
    uint8_t* p = kbx_block_pixels(b);
    p[0] = 1;  // top left green, the rest index 0
    qz_device.lock_frame_buffer();
    qz_glide_put_block(10, 10, b, &pal, 0);
    qz_glide_put_block(20, 10, b, &pal, 1);
    qz_glide_put_block(-2, 30, b, &pal, 0);  // the first two columns cut off
    qz_device.unlock_frame_buffer();
    auto px = read_back();
    EXPECT_EQ(at(px, 10, 10), GREEN);
    EXPECT_EQ(at(px, 11, 10), RED);  // index 0 in palette colour 0
    EXPECT_EQ(at(px, 20, 10), GREEN);
    EXPECT_EQ(at(px, 21, 10), BLUE);  // left as it was
    EXPECT_EQ(at(px, 0, 30), RED);
    EXPECT_EQ(at(px, 1, 30), RED);
    EXPECT_EQ(at(px, 2, 30), BLUE);
    kbx_free_block(b);
}

TEST_F(Glide2d, CharacterLeftOfTheWindowIsCutAndAdvancesEight)
{
    qz_text_mode = 0;
    // The text colour is a whole RGBA word on this device (red here).
    qz_set_text_foreground(int32_t(0xFC0000FFu));
    const int code = 'W';
    const uint8_t* glyph = pc_phys(PC_ROM_FONT + 8 * code, 8);
    ASSERT_NE(glyph, nullptr);
    qz_device.lock_frame_buffer();
    ASSERT_NE(qz_display.frame_buffer, nullptr);
    EXPECT_EQ(qz_glide_draw_char(code, -3, 5, nullptr), 8);
    const uint32_t* fb = static_cast<const uint32_t*>(qz_display.frame_buffer);
    for (int row = 0; row < 8; row++)
        for (int x = 0; x < 6; x++) {
            int column = x + 3;
            bool set = column < 8 && (glyph[row] & (0x80 >> column));
            uint32_t word = fb[size_t(5 + row) * qz_display.pitch + x];
            EXPECT_EQ(word == 0xFC0000FFu, set) << "row " << row << " x " << x;
        }
    qz_device.unlock_frame_buffer();
    // The text procedure locks by itself and moves the text x on.
    qz_device.draw_text(100, 100, nullptr, "ab");
    EXPECT_EQ(kbx_text.x, 116);
}

TEST_F(Glide2d, GrabbedAreaPutsBackElsewhere)
{
    qz_device.set_colour(GREEN_WORD);
    qz_device.fill_rect(10, 10, 13, 11);
    uint16_t* area = qz_glide_grab_area(10, 10, 13, 11);
    ASSERT_NE(area, nullptr);
    for (int i = 0; i < 8; i++) EXPECT_EQ(area[i], GREEN);
    qz_device.put_block(200, 100, 4, 2, reinterpret_cast<KbxBlock*>(area));
    auto px = read_back();
    EXPECT_EQ(at(px, 200, 100), GREEN);
    EXPECT_EQ(at(px, 203, 101), GREEN);
    EXPECT_EQ(at(px, 204, 101), 0);
    std::free(area);
    EXPECT_EQ(qz_glide_grab_area(5, 5, 4, 5), nullptr);
}

TEST_F(Glide2d, TextureBlitCoversItsSize)
{
    qz_palette = KbxPalette{};
    kbx_set_palette_entry(5, 63, 0, 0, &qz_palette);
    qz_set_texture_format(11);
    KbxBlock* b = kbx_new_block(64, 32);
    std::memset(kbx_block_pixels(b), 5, 64 * 32);
    ASSERT_EQ(qz_device.add_texture("red", b), 0);
    qz_device.draw_texture(100, 100, 0, 0);
    auto px = read_back();
    // The board dithers texels (252 red comes out as 240 or 248).
    auto reddish = [](uint16_t p) { return (p & 0x07FF) == 0 && (p >> 11) >= 30; };
    int n = 0;
    for (uint16_t p : px) n += reddish(p);
    EXPECT_EQ(n, 64 * 32);
    EXPECT_TRUE(reddish(at(px, 100, 100)));
    EXPECT_TRUE(reddish(at(px, 163, 131)));
    EXPECT_EQ(at(px, 164, 131), 0);
    EXPECT_EQ(at(px, 163, 132), 0);
    // Mode 1 keys black out: an all-black texture over blue draws nothing.
    KbxBlock* black = kbx_new_block(8, 8);
    ASSERT_EQ(qz_device.add_texture("black", black), 1);
    clear(BLUE_WORD);
    qz_device.draw_texture_scaled(10, 10, 49, 49, 1, 1);
    EXPECT_EQ(count(read_back(), BLUE), 640 * 480);
    qz_device.draw_texture_scaled(10, 10, 49, 49, 1, 0);
    EXPECT_EQ(count(read_back(), BLUE), 640 * 480 - 40 * 40);
}

// A put, text that locks by itself, another put, then the caller's unlock:
// the inner lock and unlock lose none of the outer lock's writes.
TEST_F(Glide2d, NestedLocksLoseNoWrite)
{
    KbxPalette pal{};
    kbx_set_palette_entry(1, 0, 63, 0, &pal);
    KbxBlock* b = kbx_new_block(4, 4);
    std::memset(kbx_block_pixels(b), 1, 16);
    qz_text_mode = 0;
    qz_set_text_foreground(int32_t(BLUE_WORD));
    qz_device.lock_frame_buffer();
    qz_glide_put_block(10, 10, b, &pal, 0);
    qz_device.draw_text(100, 100, nullptr, "\xDB");  // the ROM font's full block
    ASSERT_NE(qz_display.frame_buffer, nullptr) << "still locked for the caller";
    qz_glide_put_block(20, 10, b, &pal, 0);
    qz_device.unlock_frame_buffer();
    EXPECT_EQ(qz_display.frame_buffer, nullptr);
    auto px = read_back();
    EXPECT_EQ(at(px, 10, 10), GREEN);
    EXPECT_EQ(at(px, 23, 13), GREEN);
    EXPECT_EQ(at(px, 100, 100), BLUE);
    EXPECT_EQ(at(px, 107, 107), BLUE);
    EXPECT_EQ(count(px, GREEN), 32);
    // An unlock without a lock does nothing, and the next lock works.
    qz_device.unlock_frame_buffer();
    qz_device.lock_frame_buffer();
    EXPECT_NE(qz_display.frame_buffer, nullptr);
    qz_device.unlock_frame_buffer();
    kbx_free_block(b);
}

// Areas starting left of or above the screen transfer their visible part,
// at its place in the array.
TEST_F(Glide2d, AreasOffTheTopLeftTransferTheirVisiblePart)
{
    qz_device.set_colour(GREEN_WORD);
    qz_device.fill_rect(0, 0, 5, 5);
    uint16_t* area = qz_glide_grab_area(-4, -2, 5, 7);  // 10 x 10
    ASSERT_NE(area, nullptr);
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 10; x++) {
            const bool on_green = x >= 4 && y >= 2 && x - 4 <= 5 && y - 2 <= 5;
            EXPECT_EQ(area[y * 10 + x], on_green ? GREEN : 0) << x << ", " << y;
        }
    clear(BLUE_WORD);
    // Put back 3 left and 1 above: screen (0, 0) is array (3, 1).
    qz_device.put_block(-3, -1, 10, 10, reinterpret_cast<KbxBlock*>(area));
    auto px = read_back();
    for (int y = 0; y < 9; y++)
        for (int x = 0; x < 7; x++) EXPECT_EQ(at(px, x, y), area[(y + 1) * 10 + (x + 3)]) << x << ", " << y;
    EXPECT_EQ(at(px, 7, 0), BLUE);
    EXPECT_EQ(at(px, 0, 9), BLUE);
    // Wholly off the screen: nothing read, nothing written.
    uint16_t* none = qz_glide_grab_area(-20, -20, -11, -11);
    ASSERT_NE(none, nullptr);
    for (int i = 0; i < 100; i++) EXPECT_EQ(none[i], 0);
    qz_device.put_block(-20, -20, 10, 10, reinterpret_cast<KbxBlock*>(area));
    EXPECT_EQ(read_back(), px);
    std::free(none);
    std::free(area);
}

}  // namespace
