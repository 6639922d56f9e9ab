// Banked drawing: the addressing through the window, and the same picture
// from the banked bodies as from the linear ones, byte for byte, in every
// mode of the card.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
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

// A proportional font: codes 32..127, glyph width 3 + code % 11, height
// 6 + code % 7, row r of code c holding the bits of (c * 37 + r * 91) in
// each byte, so every glyph and row differs.
std::vector<uint8_t> proportional_font() {
    std::vector<uint8_t> f(17 + 256, 0);
    f[15] = 17;
    for (int c = 32; c < 128; c++) {
        const int w = 3 + c % 11, h = 6 + c % 7, rb = (w + 7) / 8;
        const uint16_t at = (uint16_t)f.size();
        f[17 + 2 * c] = (uint8_t)at;
        f[17 + 2 * c + 1] = (uint8_t)(at >> 8);
        f.insert(f.end(), {(uint8_t)w, 0, (uint8_t)h, 0});
        for (int r = 0; r < h; r++)
            for (int k = 0; k < rb; k++) f.push_back((uint8_t)(c * 37 + r * 91 + k * 13));
    }
    return f;
}

const int FLAGS[] = {0, 1, 2, -1, 0x100};  // transparent: any value but 0

// One random drawing program through the public primitives, as a list of
// steps with their arguments drawn up front: each step draws on whatever
// target is current, so the same step can run on a block and on the screen.
struct Program {
    KbxBlock* b;
    std::vector<uint8_t> font_bytes = proportional_font();
    KbxFont font = {font_bytes.data(), (uint32_t)font_bytes.size()};
    std::vector<std::function<void()>> steps;

    Program(uint32_t seed, int w, int h) : b(kbx_new_block(23, 17)) {
        for (int i = 0; i < 23 * 17; i++) kbx_block_pixels(b)[i] = (uint8_t)(i % 5 ? i : 0);
        std::mt19937 rng(seed);
        auto r = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        auto rx = [&] { return (int16_t)r(-60, w + 60); };
        auto ry = [&] { return (int16_t)r(-60, h + 60); };
        auto flag = [&] { return FLAGS[r(0, 4)]; };
        // A primitive taking two corners, with its corners drawn now.
        auto corners = [&](void (*f)(int16_t, int16_t, int16_t, int16_t)) {
            int16_t x1 = rx(), y1 = ry(), x2 = rx(), y2 = ry();
            return std::function<void()>([=] { f(x1, y1, x2, y2); });
        };
        KbxBlock* blk = b;
        const KbxFont* loaded = &font;
        steps.push_back([] { kbx_clear_screen(1); });
        for (int step = 0; step < 400; step++) {
            const uint8_t colour = (uint8_t)r(0, 255);
            std::function<void()> draw;
            switch (r(0, 12)) {
            case 0: {
                int16_t x = rx(), y = ry();
                draw = [=] { kbx_put_pixel(x, y); };
                break;
            }
            case 1:
                draw = corners(kbx_draw_line);
                break;
            case 2: {
                int16_t x1 = rx(), x2 = rx(), y = ry();
                draw = [=] { kbx_draw_hline(x1, x2, y); };
                break;
            }
            case 3:
                draw = corners(kbx_draw_bar);
                break;
            case 4:
                draw = corners(kbx_draw_rectangle);
                break;
            case 5: {
                int16_t x = rx(), y = ry();
                int t = flag();
                draw = [=] { kbx_put_block(x, y, blk, t); };
                break;
            }
            case 6: {
                int16_t x1 = (int16_t)r(-3, 25), y1 = (int16_t)r(-3, 20), x2 = (int16_t)r(-3, 25),
                        y2 = (int16_t)r(-3, 20), x = rx(), y = ry();
                draw = [=] { kbx_put_block_part(x1, y1, x2, y2, blk, x, y); };
                break;
            }
            case 7: {
                int x = rx(), y = ry(), dx = r(-90, 90), dy = r(-90, 90);
                int t = flag();
                draw = [=] { kbx_resize_block((int16_t)x, (int16_t)y, (int16_t)(x + dx), (int16_t)(y + dy), blk, t); };
                break;
            }
            case 8: {
                KbxTextState text = kbx_text;
                text.foreground = (uint8_t)r(0, 255);
                text.background = (uint8_t)r(0, 255);
                text.mode = (int16_t)r(0, 2);
                const bool rom = r(0, 1) == 0;
                text.grid = (int16_t)(rom && r(0, 5) == 0);
                int16_t x = text.grid ? (int16_t)(rx() / 8) : rx(), y = text.grid ? (int16_t)(ry() / 8) : ry();
                const KbxFont* f = rom ? nullptr : loaded;
                draw = [=] {
                    kbx_text = text;
                    kbx_draw_text(x, y, f, rom ? "Quazel \x01\xC8 text" : "Quazel (Wide) text ~|");
                };
                break;
            }
            case 9: {
                // Sometimes past the target, as the devices write it.
                if (r(0, 1)) {
                    int16_t a = rx(), c = ry(), d = rx(), e = ry();
                    draw = [=] { kbx_set_clip_window_clamped(a, c, d, e); };
                } else {
                    KbxClipRect clip = {(int16_t)r(-100, 50), (int16_t)r(-100, 50), (int16_t)r(w - 50, w + 100),
                                        (int16_t)r(h - 50, h + 100)};
                    draw = [=] { kbx_clip = clip; };
                }
                break;
            }
            case 10: {
                // A grab inside the screen, put back elsewhere.
                int x = r(0, w - 40), y = r(0, h - 40), gw = r(0, 39), gh = r(0, 39);
                int16_t px = rx(), py = ry();
                draw = [=] {
                    KbxBlock* g = kbx_get_block((int16_t)x, (int16_t)y, (int16_t)(x + gw), (int16_t)(y + gh));
                    kbx_put_block(px, py, g, 0);
                    kbx_free_block(g);
                };
                break;
            }
            case 11: {
                int16_t x = rx(), y = ry();
                draw = [=] {
                    kbx_set_colour((uint8_t)(kbx_get_pixel(x, y) + 1));
                    kbx_put_pixel(x, (int16_t)(y + 1));
                };
                break;
            }
            default:
                draw = [=] { kbx_set_clip_window_clamped(0, 0, (int16_t)(w - 1), (int16_t)(h - 1)); };
                break;
            }
            steps.push_back([=] {
                kbx_set_colour(colour);
                draw();
            });
        }
    }
    ~Program() { kbx_free_block(b); }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
};

// The drawing state a target carries: the target record, its clip window
// and the text state, swapped in and out as the two runs take turns.
struct Context {
    KbxScreen screen;
    KbxClipRect clip;
    KbxTextState text;
    static Context now() { return {kbx_screen, kbx_clip, kbx_text}; }
    void use() const {
        kbx_screen = screen;
        kbx_clip = clip;
        kbx_text = text;
    }
};

// Runs the program step by step on a block of the screen's size and on the
// current screen target, and compares the screen's picture (w x h bytes at
// `shown`) with the block after every step, so no later step can draw over
// a difference. Returns the first step that differed, or -1.
int side_by_side(uint32_t seed, int w, int h, const uint8_t* shown, std::string* where) {
    Program program(seed, w, h);
    KbxBlock* ref = kbx_new_block((int16_t)w, (int16_t)h);
    Context on_screen = Context::now();
    kbx_set_target(ref);
    Context on_block = Context::now();
    int failed = -1;
    for (size_t i = 0; i < program.steps.size() && failed < 0; i++) {
        on_block.use();
        program.steps[i]();
        on_block = Context::now();
        on_screen.use();
        program.steps[i]();
        on_screen = Context::now();
        const uint8_t* want = kbx_block_pixels(ref);
        if (std::memcmp(shown, want, (size_t)w * h) != 0) {
            failed = (int)i;
            for (int o = 0; o < w * h; o++)
                if (shown[o] != want[o]) {
                    *where = "x " + std::to_string(o % w) + " y " + std::to_string(o / w) + ": " +
                             std::to_string(shown[o]) + " where the block has " + std::to_string(want[o]);
                    break;
                }
        }
    }
    kbx_free_block(ref);
    on_screen.use();
    return failed;
}

std::vector<uint8_t> video(int w, int h) { return std::vector<uint8_t>(pc_video_memory(), pc_video_memory() + w * h); }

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

// A few primitives over the end of bank 0 (offset 65536, pixel (256, 102)
// with 640 pixels a row), each against pixels the test works out itself:
// an error both bodies shared would not pass.
TEST_F(Banked, PrimitivesOverABankEndGiveTheComputedPixels) {
    boot("1.2");
    screen(640, 480, 0);
    KbxBlock* b = kbx_new_block(8, 8);
    auto bpx = [](int i, int j) { return (uint8_t)((i + j) % 3 ? 10 + i + 8 * j : 0); };
    for (int j = 0; j < 8; j++)
        for (int i = 0; i < 8; i++) kbx_block_pixels(b)[j * 8 + i] = bpx(i, j);
    KbxBlock* quad = kbx_new_block(2, 2);
    const uint8_t q[4] = {11, 12, 13, 14};
    memcpy(kbx_block_pixels(quad), q, 4);
    const std::vector<uint8_t> font_bytes = proportional_font();
    const KbxFont font = {font_bytes.data(), (uint32_t)font_bytes.size()};
    // Glyph 'A' of that font: 13 x 8, two bytes a row.
    auto glyph_a = [&](int gx, int gy) {
        return gx >= 0 && gx < 13 && gy >= 0 && gy < 8 &&
               ((uint8_t)(65 * 37 + gy * 91 + (gx / 8) * 13) & (0x80 >> (gx % 8)));
    };
    auto rom = [](int code, int gx, int gy) {
        return (pc_phys(PC_ROM_FONT + 8 * code, 8)[gy] & (0x80 >> gx)) != 0;
    };
    struct Case {
        const char* what;
        std::function<void()> draw;
        std::function<uint8_t(int, int)> want;  // 0 where nothing is drawn
    };
    const Case cases[] = {
        {"bar", [] { kbx_set_colour(5); kbx_draw_bar(300, 104, 200, 100); },
         [](int x, int y) -> uint8_t { return x >= 200 && x <= 300 && y >= 100 && y <= 104 ? 5 : 0; }},
        {"horizontal line", [] { kbx_set_colour(6); kbx_draw_hline(262, 250, 102); },
         [](int x, int y) -> uint8_t { return y == 102 && x >= 250 && x <= 262 ? 6 : 0; }},
        {"diagonal line", [] { kbx_set_colour(7); kbx_draw_line(240, 90, 270, 120); },
         [](int x, int y) -> uint8_t { return x - y == 150 && x >= 240 && x <= 270 ? 7 : 0; }},
        {"vertical line", [] { kbx_set_colour(8); kbx_draw_line(256, 110, 256, 95); },
         [](int x, int y) -> uint8_t { return x == 256 && y >= 95 && y <= 110 ? 8 : 0; }},
        {"transparent block", [&] { kbx_put_block(252, 99, b, 2); },
         [&](int x, int y) -> uint8_t {
             return x >= 252 && x < 260 && y >= 99 && y < 107 ? bpx(x - 252, y - 99) : 0;
         }},
        {"scaled block", [&] { kbx_resize_block(254, 100, 257, 103, quad, 0); },
         [&](int x, int y) -> uint8_t {
             return x >= 254 && x <= 257 && y >= 100 && y <= 103 ? q[((y - 100) / 2) * 2 + (x - 254) / 2] : 0;
         }},
        {"loaded font", [&] {
             kbx_text.foreground = 9;
             kbx_text.mode = 0;
             kbx_draw_text(250, 98, &font, "A");
         },
         [&](int x, int y) -> uint8_t { return glyph_a(x - 250, y - 98) ? 9 : 0; }},
        {"ROM font, both colours", [&] {
             kbx_text.foreground = 3;
             kbx_text.background = 4;
             kbx_text.mode = 2;
             kbx_draw_text(252, 99, nullptr, "Q");
         },
         [&](int x, int y) -> uint8_t {
             if (x < 252 || x >= 260 || y < 99 || y >= 107) return 0;
             return rom('Q', x - 252, y - 99) ? 3 : 4;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kbx_clear_screen(0);
        kbx_text = {};
        c.draw();
        const uint8_t* vram = pc_video_memory();
        for (int y = 0; y < 480; y++)
            for (int x = 0; x < 640; x++) ASSERT_EQ(vram[y * 640 + x], c.want(x, y)) << x << "," << y;
    }
    // A grab over the bank end reads what video memory holds.
    for (int o = 0; o < 640 * 480; o++) pc_video_memory()[o] = (uint8_t)(o * 7 + o / 640);
    KbxBlock* g = kbx_get_block(250, 100, 262, 104);
    ASSERT_NE(g, nullptr);
    for (int y = 0; y < 5; y++)
        for (int x = 0; x < 13; x++) {
            const int o = (100 + y) * 640 + 250 + x;
            ASSERT_EQ(kbx_block_pixels(g)[y * 13 + x], (uint8_t)(o * 7 + o / 640)) << x << "," << y;
        }
    kbx_text = {};
    kbx_free_block(g);
    kbx_free_block(quad);
    kbx_free_block(b);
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
// a frame buffer) and linear (VBE 2.0), against the same program on a
// block, compared after every step.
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
            std::string where;
            const int step = side_by_side(seed, s[0], s[1], pc_video_memory(), &where);
            ASSERT_EQ(step, -1) << board.vbe << (board.linear ? " linear " : " banked ") << s[0] << "x" << s[1]
                                << " step " << step << ", first difference at " << where;
            // And the display shows it.
            PcPicture pic;
            ASSERT_TRUE(pc_picture_capture(&pic));
            ASSERT_EQ(pic.width, s[0]);
            EXPECT_EQ(pic.pixels, video(s[0], s[1]));
        }
}

// The same program in mode 13h, and on the second page of the linear frame
// buffer, where the first page (the one shown) must stay as it was.
TEST_F(Banked, Mode13hAndTheSecondLinearPageDrawTheBlockPicture) {
    boot("2.0");
    kbx_set_vga_mode();
    ASSERT_EQ(kbx_screen.kind, KBX_TARGET_LINEAR);
    std::string where;
    EXPECT_EQ(side_by_side(13, 320, 200, pc_phys(PC_VIDEO_WINDOW, 64000), &where), -1) << where;

    const int sizes[][2] = {{640, 480}, {1024, 768}};
    for (const auto& s : sizes) {
        const int w = s[0], h = s[1];
        boot("2.0");
        screen(w, h, 1);
        std::vector<uint8_t> shown = video(w, h);
        uint32_t seed = (uint32_t)(w + h);
        kbx_set_active_page(1);
        ASSERT_EQ(kbx_screen.pixels, pc_video_memory() + w * h);
        EXPECT_EQ(side_by_side(seed, w, h, pc_video_memory() + w * h, &where), -1) << w << "x" << h << " " << where;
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
    std::string where;
    EXPECT_EQ(side_by_side(99, 800, 600, pc_video_memory(), &where), -1) << where;
}

TEST_F(Banked, RemapOfTheScreenGoesThroughTheBanks) {
    boot("1.2");
    screen(800, 600, 0);
    {
        Program program(5, 800, 600);
        for (const auto& step : program.steps) step();
    }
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
