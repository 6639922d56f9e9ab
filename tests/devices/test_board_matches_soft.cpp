// The 3D board's 2D procedures against the software VESA device: the same
// rectangles, lines, text and blocks through the device table at 640 x 480
// land on the same pixels in the same colours, the board's in RGB 565 and
// the software device's palette indices converted to 565. (Lines are the
// board's own: its line rasterizer dithers and ends them its own way.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/glide/qzglide.h"
#include "engine/qz.h"
#include "engine/soft/qzdevices.h"
#include "pc/host.h"
#include "toolkit/kbx.h"
#include "tests/common/device_boot.h"

namespace {

struct Rgb {
    int r, g, b;  // 6-bit
};
const Rgb kColours[] = {{10, 12, 14}, {63, 0, 0}, {0, 63, 0}, {0, 0, 63}, {63, 63, 0}, {63, 63, 63}, {20, 40, 60}};

uint32_t colour(int i) { return qz_device.find_colour(kColours[i].r, kColours[i].g, kColours[i].b); }

// One picture of everything the 2D entries draw, through the bound device.
void draw_scene() {
    qz_device.set_clip_window(0, 0, 639, 479);
    qz_device.set_colour(colour(0));
    qz_device.clear_screen();
    qz_device.set_colour(colour(1));
    qz_device.fill_rect(10, 10, 100, 60);
    qz_device.set_colour(colour(2));
    qz_device.draw_rect(120, 10, 200, 70);
    qz_device.draw_hline(10, 300, 80);
    qz_device.draw_vline(310, 5, 150);
    qz_device.set_colour(colour(3));
    qz_device.fill_rect(-20, 100, 40, 130);     // off the left edge
    qz_device.fill_rect(600, 450, 700, 520);    // off the bottom right
    qz_device.set_clip_window(50, 140, 250, 200);
    qz_device.set_colour(colour(4));
    qz_device.fill_rect(0, 130, 400, 300);      // cut by the clip window
    qz_device.draw_rect(40, 150, 260, 190);
    qz_device.set_clip_window(0, 0, 639, 479);
    // Text in the three background modes, one string partly off the left.
    qz_set_text_foreground(int32_t(colour(5)));
    qz_set_text_background(int32_t(colour(6)));
    for (int mode = 0; mode < 3; mode++) {
        qz_set_text_mode(mode);
        qz_device.draw_text(20, 220 + 12 * mode, nullptr, "Quazel on the board: 0123 !?");
    }
    qz_set_text_mode(2);
    qz_device.draw_text(-5, 260, nullptr, "cut on the left");
    // Blocks through the engine palette, opaque and with index 0 skipped.
    KbxBlock* block = kbx_new_block(16, 8);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 16; x++) kbx_block_pixels(block)[y * 16 + x] = uint8_t((x + y) % 5 == 0 ? 0 : 1 + (x / 4));
    qz_device.lock_frame_buffer();
    qz_device.put_block_mode(400, 20, block, 0, 0);
    qz_device.put_block_mode(430, 20, block, 0, 1);
    qz_device.put_block_mode(-6, 300, block, 0, 0);  // cut on the left
    qz_device.unlock_frame_buffer();
    kbx_free_block(block);
}

uint16_t to_565(int r6, int g6, int b6) {
    const int r = r6 * 4, g = g6 * 4, b = b6 * 4;
    return uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

TEST(BoardMatchesSoft, RectanglesTextAndBlocksLandAlike) {
    PcSettings settings;
    settings.board = "voodoo";
    boot_for_devices(settings);
    qz_init_engine(16);
    qz_palette = KbxPalette{};
    for (int i = 0; i < 7; i++)
        kbx_set_palette_entry(uint8_t(i), uint8_t(kColours[i].r), uint8_t(kColours[i].g), uint8_t(kColours[i].b),
                              &qz_palette);

    // The software VESA device, drawing into its off-screen page.
    ASSERT_EQ(qz_probe_vesa(), 2);
    qz_bind_vesa_device();
    ASSERT_EQ(qz_device.set_mode(640, 480, 60), 1);
    qz_device.select_page(1);
    draw_scene();
    // The drawing page: the toolkit's target after the page selection.
    ASSERT_NE(kbx_screen.pixels, nullptr);
    ASSERT_EQ(kbx_screen.width, 640);
    ASSERT_GE(kbx_screen.height, 480);
    std::vector<uint16_t> soft(640 * 480);
    const uint8_t* indices = kbx_screen.pixels;
    for (size_t i = 0; i < soft.size(); i++) {
        const uint8_t* c = &qz_palette.rgb[3 * indices[i]];
        soft[i] = to_565(c[0], c[1], c[2]);
    }
    qz_close_vesa_device();

    // The board, drawing into its back buffer.
    ASSERT_EQ(qz_glide_probe(), QZ_DEVICE_3DFX);
    qz_bind_glide_device();
    ASSERT_EQ(qz_device.set_mode(640, 480, 60), 1);
    qz_device.select_page(1);
    draw_scene();
    std::vector<uint16_t> board(640 * 480);
    ASSERT_TRUE(grLfbReadRegion(GR_BUFFER_BACKBUFFER, 0, 0, 640, 480, 640 * 2, board.data()));
    qz_glide_close();

    int differ = 0, first = -1;
    for (size_t i = 0; i < board.size(); i++)
        if (board[i] != soft[i]) {
            if (first < 0) first = int(i);
            differ++;
        }
    EXPECT_EQ(differ, 0) << "first at (" << first % 640 << ", " << first / 640 << "): board " << std::hex
                         << (first >= 0 ? board[size_t(first)] : 0) << ", software "
                         << (first >= 0 ? soft[size_t(first)] : 0);
    int where = 0;
    for (size_t i = 0; i < board.size(); i++) where += (board[i] == to_565(10, 12, 14)) != (soft[i] == to_565(10, 12, 14));
    EXPECT_EQ(where, 0) << "positions";
    // The scene is not empty: the colours drawn are there.
    int coloured = 0;
    for (uint16_t p : board) coloured += p != to_565(10, 12, 14);
    EXPECT_GT(coloured, 10000);

    qz_device = QzDeviceProcs{};
    qz_glide_coords = 0;
    qz_glide_light_scale = 0;
    qz_shutdown_engine();
    pc_reset();
}

}  // namespace
