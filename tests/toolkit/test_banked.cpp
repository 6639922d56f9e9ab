// Banked drawing: the addressing through the window, and the same picture
// from the banked bodies as from the linear ones, byte for byte, in every
// mode of the card.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pc/host.h"
#include "pc/vbe.h"
#include "pc/video.h"
#include "toolkit/kbx.h"
#include "tests/toolkit/exit_list_guard.h"
#include "tests/toolkit/target_reset.h"

namespace {

struct Banked : ::testing::Test {
    ExitListGuard exit_list;
    void boot(const char* vbe) {
        PcSettings s;
        s.vbe = vbe;
        std::string error;
        ASSERT_TRUE(pc_boot(s, &error)) << error;
        kbx_reset_vesa_state();
        reset_drawing_target();
        kbx_text = {};
        ASSERT_GT(kbx_detect_vesa(), 0);
        kbx_read_vesa_modes();
    }
    // A mode set with the visible screen as the target.
    void screen(int w, int h, int linear) {
        ASSERT_EQ(kbx_set_vesa_mode(w, h, 8, linear), 1) << w << "x" << h;
        kbx_set_active_page(0);
    }
    void TearDown() override { kbx_reset_vesa_state(); }
    static std::vector<PcVbeCall> bank_calls() {
        std::vector<PcVbeCall> out;
        for (const PcVbeCall& c : pc_vbe_log())
            if (c.ax == 0x4F05) out.push_back(c);
        return out;
    }
};

// One random drawing program, run through the public primitives on the
// current target. The same seed gives the same calls.
void draw_program(uint32_t seed, int w, int h) {
    std::mt19937 rng(seed);
    auto r = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto rx = [&] { return r(-60, w + 60); };
    auto ry = [&] { return r(-60, h + 60); };
    KbxBlock* b = kbx_new_block(23, 17);
    for (int i = 0; i < 23 * 17; i++) kbx_block_pixels(b)[i] = (uint8_t)(i % 5 ? i : 0);
    kbx_clear_screen(1);
    for (int step = 0; step < 400; step++) {
        kbx_set_colour((uint8_t)r(0, 255));
        switch (r(0, 12)) {
        case 0:
            kbx_put_pixel((int16_t)rx(), (int16_t)ry());
            break;
        case 1:
            kbx_draw_line((int16_t)rx(), (int16_t)ry(), (int16_t)rx(), (int16_t)ry());
            break;
        case 2:
            kbx_draw_hline((int16_t)rx(), (int16_t)rx(), (int16_t)ry());
            break;
        case 3:
            kbx_draw_bar((int16_t)rx(), (int16_t)ry(), (int16_t)rx(), (int16_t)ry());
            break;
        case 4:
            kbx_draw_rectangle((int16_t)rx(), (int16_t)ry(), (int16_t)rx(), (int16_t)ry());
            break;
        case 5:
            kbx_put_block((int16_t)rx(), (int16_t)ry(), b, r(0, 1));
            break;
        case 6:
            kbx_put_block_part((int16_t)r(-3, 25), (int16_t)r(-3, 20), (int16_t)r(-3, 25), (int16_t)r(-3, 20), b,
                               (int16_t)rx(), (int16_t)ry());
            break;
        case 7: {
            int x = rx(), y = ry();
            kbx_resize_block((int16_t)x, (int16_t)y, (int16_t)(x + r(-90, 90)), (int16_t)(y + r(-90, 90)), b,
                             r(0, 1));
            break;
        }
        case 8:
            kbx_set_text_colour(r(0, 255));
            kbx_set_text_background(r(0, 255));
            kbx_set_text_mode(r(0, 2));
            kbx_set_text_grid(r(0, 5) == 0);
            kbx_draw_text((int16_t)(kbx_text.grid ? rx() / 8 : rx()), (int16_t)(kbx_text.grid ? ry() / 8 : ry()),
                          nullptr, "Quazel \x01\xC8 text");
            break;
        case 9:
            // Sometimes past the target, as the devices write it.
            if (r(0, 1))
                kbx_set_clip_window_clamped((int16_t)rx(), (int16_t)ry(), (int16_t)rx(), (int16_t)ry());
            else
                kbx_clip = {(int16_t)r(-100, 50), (int16_t)r(-100, 50), (int16_t)r(w - 50, w + 100),
                            (int16_t)r(h - 50, h + 100)};
            break;
        case 10: {
            // A grab inside the screen, put back elsewhere.
            int x = r(0, w - 40), y = r(0, h - 40);
            KbxBlock* g = kbx_get_block((int16_t)x, (int16_t)y, (int16_t)(x + r(0, 39)), (int16_t)(y + r(0, 39)));
            kbx_put_block((int16_t)rx(), (int16_t)ry(), g, 0);
            kbx_free_block(g);
            break;
        }
        case 11: {
            int x = rx(), y = ry();
            kbx_set_colour((uint8_t)(kbx_get_pixel((int16_t)x, (int16_t)y) + 1));
            kbx_put_pixel((int16_t)x, (int16_t)(y + 1));
            break;
        }
        default:
            kbx_set_clip_window_clamped(0, 0, (int16_t)(w - 1), (int16_t)(h - 1));
            break;
        }
    }
    kbx_free_block(b);
}

// The program's picture on a block of the screen's size.
std::vector<uint8_t> on_block(uint32_t seed, int w, int h) {
    KbxBlock* b = kbx_new_block((int16_t)w, (int16_t)h);
    KbxScreen saved = kbx_screen;
    KbxClipRect clip = kbx_clip;
    kbx_set_target(b);
    draw_program(seed, w, h);
    std::vector<uint8_t> out(kbx_block_pixels(b), kbx_block_pixels(b) + w * h);
    kbx_screen = saved;
    kbx_clip = clip;
    kbx_free_block(b);
    return out;
}

std::vector<uint8_t> video(int w, int h) { return std::vector<uint8_t>(pc_video_memory(), pc_video_memory() + w * h); }

int first_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); i++)
        if (a[i] != b[i]) return (int)i;
    return a.size() == b.size() ? -1 : (int)std::min(a.size(), b.size());
}

TEST_F(Banked, AddressingThroughTheWindow) {
    boot("1.2");
    screen(640, 480, 0);
    ASSERT_EQ(kbx_screen.kind, KBX_TARGET_BANKED);
    kbx_set_colour(9);
    pc_vbe_clear_log();
    kbx_put_pixel(256, 102);
    ASSERT_EQ(bank_calls().size(), 1u);
    EXPECT_EQ(bank_calls()[0].dx, 1);
    EXPECT_EQ(pc_phys(PC_VIDEO_WINDOW, 1)[0], 9);
    EXPECT_EQ(pc_video_memory()[65536], 9);
    kbx_put_pixel(255, 102);
    EXPECT_EQ(bank_calls().back().dx, 0);
    EXPECT_EQ(pc_phys(0xAFFFF, 1)[0], 9);
    EXPECT_EQ(kbx_get_pixel(256, 102), 9);
    EXPECT_EQ(kbx_get_pixel(-1, 102), 0);
    EXPECT_EQ(kbx_get_pixel(0, 480), 0);

    kbx_clear_screen(0);
    kbx_set_colour(5);
    pc_vbe_clear_log();
    kbx_draw_hline(200, 300, 102);
    const uint8_t* vram = pc_video_memory();
    int before = 0, after = 0;
    for (int o = 102 * 640; o < 103 * 640; o++)
        if (vram[o] == 5) (o < 65536 ? before : after)++;
    EXPECT_EQ(before, 56);
    EXPECT_EQ(after, 45);
    std::vector<PcVbeCall> banks = bank_calls();
    ASSERT_EQ(banks.size(), 2u);
    EXPECT_EQ(banks[0].dx, 0);
    EXPECT_EQ(banks[1].dx, 1);
}

TEST_F(Banked, PutBlockClipsAtTheRightEdge) {
    boot("1.2");
    screen(640, 480, 0);
    KbxBlock* b = kbx_new_block(8, 8);
    memset(kbx_block_pixels(b), 3, 64);
    struct Case {
        int x, columns;
    } cases[] = {{311, 8}, {312, 8}, {313, 7}, {319, 1}, {320, 0}};
    for (const Case& c : cases) {
        kbx_clear_screen(0);
        kbx_set_clip_window_clamped(0, 0, 319, 199);
        kbx_put_block((int16_t)c.x, 0, b, 0);
        int n = 0;
        for (int x = 0; x < 640; x++) n += pc_video_memory()[x] == 3;
        EXPECT_EQ(n, c.columns) << c.x;
    }
    kbx_free_block(b);
}

TEST_F(Banked, GrabIsCutToTheScreen) {
    boot("1.2");
    screen(640, 480, 0);
    kbx_set_colour(4);
    kbx_put_pixel(0, 0);
    kbx_set_clip_window_clamped(100, 100, 200, 200);  // not the grab's business
    KbxBlock* g = kbx_get_block(-5, -5, 9, 9);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->width, 10);
    EXPECT_EQ(g->height, 10);
    EXPECT_EQ(kbx_block_pixels(g)[0], 4);
    kbx_free_block(g);
    EXPECT_EQ(kbx_get_block(-50, -50, -1, -1), nullptr);
    g = kbx_get_block(630, 470, 700, 500);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->width, 10);
    kbx_free_block(g);
}

TEST_F(Banked, ClearFillsTheWholeScreenAndKeepsTheColour) {
    boot("1.2");
    screen(800, 600, 0);
    kbx_set_colour(3);
    kbx_set_clip_window_clamped(10, 10, 20, 20);
    kbx_clear_screen(7);
    EXPECT_EQ(kbx_screen.colour, 3);
    std::vector<uint8_t> v = video(800, 600);
    EXPECT_EQ(std::count(v.begin(), v.end(), 7), 800 * 600);
    EXPECT_EQ(pc_video_memory()[800 * 600], 0);
}

TEST_F(Banked, DispatchFollowsTheTargetKind) {
    // Mode 13h: linear, without a VESA mode and its banks.
    boot("2.0");
    kbx_set_vga_mode();
    kbx_set_colour(6);
    pc_vbe_clear_log();
    kbx_put_pixel(5, 5);
    kbx_draw_text(100, 100, nullptr, "A");
    EXPECT_EQ(pc_phys(PC_VIDEO_WINDOW, 64000)[5 * 320 + 5], 6);
    EXPECT_TRUE(bank_calls().empty());
    // Linear frame buffer: linear.
    screen(640, 480, 1);
    EXPECT_EQ(kbx_screen.kind, KBX_TARGET_LINEAR);
    kbx_put_pixel(300, 300);
    EXPECT_EQ(pc_video_memory()[300 * 640 + 300], 6);
    EXPECT_TRUE(bank_calls().empty());
    // Banked mode: a block target is linear, the screen banked.
    boot("1.2");
    screen(640, 480, 0);
    KbxBlock* b = kbx_new_block(640, 480);
    kbx_set_target(b);
    kbx_set_colour(6);
    pc_vbe_clear_log();
    kbx_put_pixel(300, 300);
    EXPECT_EQ(kbx_block_pixels(b)[300 * 640 + 300], 6);
    EXPECT_TRUE(bank_calls().empty());
    kbx_set_target_screen();
    EXPECT_EQ(kbx_screen.kind, KBX_TARGET_BANKED);
    kbx_put_pixel(300, 300);
    EXPECT_EQ(pc_video_memory()[300 * 640 + 300], 6);
    EXPECT_FALSE(bank_calls().empty());
    kbx_free_block(b);
}

// The strongest check: every mode, banked (VBE 1.2 and a 2.0 board without
// a frame buffer)
// and linear (VBE 2.0), against the same program on a block.
TEST_F(Banked, EveryModeDrawsTheBlockPicture) {
    struct Board {
        const char* vbe;
        int linear;
    } boards[] = {{"1.2", 0}, {"2.0-banked", 0}, {"2.0", 1}};
    const int sizes[][2] = {{640, 400}, {640, 480}, {800, 600}, {1024, 768}, {1280, 1024}};
    for (const Board& board : boards)
        for (const auto& s : sizes) {
            boot(board.vbe);
            screen(s[0], s[1], board.linear);
            uint32_t seed = (uint32_t)(s[0] * 7 + s[1]);
            std::vector<uint8_t> want = on_block(seed, s[0], s[1]);
            draw_program(seed, s[0], s[1]);
            std::vector<uint8_t> got = video(s[0], s[1]);
            int at = first_difference(got, want);
            ASSERT_EQ(at, -1) << board.vbe << (board.linear ? " linear " : " banked ") << s[0] << "x" << s[1]
                              << " first difference at x " << at % s[0] << " y " << at / s[0];
            // And the display shows it.
            PcPicture pic;
            ASSERT_TRUE(pc_picture_capture(&pic));
            ASSERT_EQ(pic.width, s[0]);
            EXPECT_EQ(pic.pixels, want);
        }
}

// The same program in mode 13h, and on the second page of the linear frame
// buffer, where the first page (the one shown) must stay as it was.
TEST_F(Banked, Mode13hAndTheSecondLinearPageDrawTheBlockPicture) {
    boot("2.0");
    kbx_set_vga_mode();
    std::vector<uint8_t> want = on_block(13, 320, 200);
    ASSERT_EQ(kbx_screen.kind, KBX_TARGET_LINEAR);
    draw_program(13, 320, 200);
    const uint8_t* window = pc_phys(PC_VIDEO_WINDOW, 64000);
    EXPECT_EQ(first_difference(std::vector<uint8_t>(window, window + 64000), want), -1);

    const int sizes[][2] = {{640, 480}, {1024, 768}};
    for (const auto& s : sizes) {
        const int w = s[0], h = s[1];
        boot("2.0");
        screen(w, h, 1);
        std::vector<uint8_t> shown = video(w, h);
        uint32_t seed = (uint32_t)(w + h);
        want = on_block(seed, w, h);
        kbx_set_active_page(1);
        ASSERT_EQ(kbx_screen.pixels, pc_video_memory() + w * h);
        draw_program(seed, w, h);
        const uint8_t* page1 = pc_video_memory() + w * h;
        EXPECT_EQ(first_difference(std::vector<uint8_t>(page1, page1 + w * h), want), -1) << w << "x" << h;
        EXPECT_EQ(video(w, h), shown) << w << "x" << h;
    }
}

// Rows straddling bank ends with a 4 KB granularity and a 32 KB window.
TEST_F(Banked, SmallWindowsGiveTheSamePicture) {
    boot("1.2");
    pc_vbe_card()->window_kb = 32;
    pc_vbe_card()->granularity_kb = 4;
    kbx_read_vesa_modes();
    screen(800, 600, 0);
    EXPECT_EQ(kbx_vesa.bank_size, 32768);
    std::vector<uint8_t> want = on_block(99, 800, 600);
    draw_program(99, 800, 600);
    EXPECT_EQ(first_difference(video(800, 600), want), -1);
}

TEST_F(Banked, RemapOfTheScreenGoesThroughTheBanks) {
    boot("1.2");
    screen(800, 600, 0);
    draw_program(5, 800, 600);
    std::vector<uint8_t> before = video(800, 600);
    KbxPalette a, b;
    for (int i = 0; i < 256; i++) {
        a.rgb[3 * i] = (uint8_t)(i / 4), a.rgb[3 * i + 1] = (uint8_t)(i % 4), a.rgb[3 * i + 2] = 0;
        int j = 255 - i;
        b.rgb[3 * j] = a.rgb[3 * i], b.rgb[3 * j + 1] = a.rgb[3 * i + 1], b.rgb[3 * j + 2] = 0;
    }
    kbx_remap_palette(&a, nullptr, &b);
    std::vector<uint8_t> after = video(800, 600);
    for (size_t i = 0; i < before.size(); i++) ASSERT_EQ(after[i], 255 - before[i]) << i;
    EXPECT_EQ(pc_video_memory()[800 * 600], 0);
}

// Hostile calls on the banked screen stay inside video memory's screen.
TEST_F(Banked, HostileCallsStayOnTheScreen) {
    boot("1.2");
    screen(640, 480, 0);
    kbx_clip = {-30000, -30000, 30000, 30000};
    KbxBlock* b = kbx_new_block(5, 5);
    memset(kbx_block_pixels(b), 9, 25);
    // A corrupt header (as from a damaged file) and an empty block.
    KbxBlock* bad = kbx_new_block(2, 2);
    bad->width = -3;
    KbxBlock* empty = kbx_new_block(0, 0);
    const int v[] = {-32768, -700, -1, 0, 479, 480, 639, 640, 5000, 32767};
    for (int x : v)
        for (int y : v) {
            kbx_set_colour(9);
            kbx_put_pixel((int16_t)x, (int16_t)y);
            kbx_draw_line((int16_t)x, (int16_t)y, (int16_t)-y, (int16_t)(x / 2));
            kbx_draw_hline((int16_t)x, (int16_t)y, (int16_t)y);
            kbx_draw_bar((int16_t)x, (int16_t)y, (int16_t)(x + 3), (int16_t)(y + 3));
            for (KbxBlock* blk : {b, bad, empty, (KbxBlock*)nullptr}) {
                kbx_put_block((int16_t)x, (int16_t)y, blk, 1);
                kbx_put_block((int16_t)x, (int16_t)y, blk, 0);
                kbx_put_block_part((int16_t)x, (int16_t)y, (int16_t)-x, (int16_t)-y, blk, (int16_t)x, (int16_t)y);
                kbx_resize_block((int16_t)x, (int16_t)y, (int16_t)(x / 3), (int16_t)(y / 3), blk, x & 1);
            }
            kbx_draw_text((int16_t)x, (int16_t)y, nullptr, "edge");
            kbx_free_block(kbx_get_block((int16_t)x, (int16_t)y, (int16_t)(x / 2), (int16_t)(y / 2)));
        }
    // Nothing past the screen's 640 x 480 bytes of video memory.
    const uint8_t* vram = pc_video_memory();
    for (uint32_t o = 640 * 480; o < pc_video_memory_size(); o++) ASSERT_EQ(vram[o], 0) << o;
    kbx_free_block(b);
    kbx_free_block(bad);
    kbx_free_block(empty);
}

}  // namespace
