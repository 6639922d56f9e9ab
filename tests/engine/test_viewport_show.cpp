// Showing a viewport's page, seen as the display shows it: a flip of video
// pages, a copy, a copy with doubled lines and the partial update of the
// changed rectangle, in mode 13h, in a VESA mode with a linear frame buffer
// and in a banked VESA mode. Each expected picture is the picture before the
// show with the page's pixels put where the show puts them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/qz.h"
#include "pc/host.h"
#include "pc/vbe.h"
#include "pc/video.h"
#include "toolkit/kbx.h"
#include "toolkit/kscreen.h"
#include "tests/common/indexed_shot.h"
#include "tests/toolkit/target_reset.h"

namespace {

using indexed_shot::Picture;
using indexed_shot::shot;

enum Screen { MODE_13H, VESA_LINEAR, VESA_BANKED };

const char* screen_name(Screen s) {
    switch (s) {
    case MODE_13H: return "mode 13h";
    case VESA_LINEAR: return "VESA linear";
    default: return "VESA banked";
    }
}

// Pixel (x, y) of a page: never colour 3, which fills the screen before a
// show, and different for each frame.
uint8_t pattern(int x, int y, int frame) { return (uint8_t)(16 + (x * 7 + y * 13 + frame * 31) % 200); }

void fill_page(KbxBlock* page, int frame) {
    uint8_t* p = kbx_block_pixels(page);
    for (int y = 0; y < page->height; y++)
        for (int x = 0; x < page->width; x++) p[y * page->width + x] = pattern(x, y, frame);
}

void no_clip(int32_t, int32_t, int32_t, int32_t) {}

struct Show : ::testing::Test {
    QzViewport vp{};
    Screen screen = MODE_13H;

    void start(Screen s) {
        screen = s;
        PcSettings settings;
        settings.vbe = s == VESA_BANKED ? "1.2" : "2.0";
        std::string error;
        ASSERT_TRUE(pc_boot(settings, &error)) << error;
        kbx_reset_vesa_state();
        reset_drawing_target();
        qz_init_engine(16);
        qz_device.set_clip_window = no_clip;
        qz_dirty_this = qz_dirty_last = {32767, 32767, -1, -1};
        if (s == MODE_13H) {
            kbx_set_vga_mode();
        } else {
            ASSERT_GT(kbx_detect_vesa(), 0);
            kbx_read_vesa_modes();
            ASSERT_EQ(kbx_set_vesa_mode(640, 480, 8, s == VESA_LINEAR ? 1 : 0), 1);
            // Drawing goes to the hidden page (or the virtual screen).
            kbx_set_active_page(1);
            ASSERT_EQ(kbx_visible_kind == KBX_TARGET_BANKED, s == VESA_BANKED);
        }
        // Every byte of video memory in one colour: what the display shows
        // before the first show.
        memset(pc_video_memory(), 3, pc_video_memory_size());
    }
    void TearDown() override {
        qz_close_viewport(&vp);
        qz_shutdown_engine();
        kbx_reset_vesa_state();
    }

    void open(int32_t x2, int32_t y2, int32_t flags) {
        ASSERT_EQ(qz_open_viewport(&vp, 0, 0, x2, y2, flags), 0);
        qz_select_viewport(&vp);
    }

    // The page's rows put on the picture: block row i at screen row y + i x
    // step, column j at x + j, cut at the picture. Only the rectangle
    // (rx1, ry1)-(rx2, ry2) of the block is put.
    static void put(Picture* pic, const KbxBlock* page, int x, int y, int step, int rx1, int ry1, int rx2, int ry2) {
        const uint8_t* p = kbx_block_pixels(page);
        for (int i = ry1; i <= ry2; i++)
            for (int j = rx1; j <= rx2; j++) {
                const int sx = x + j, sy = y + i * step;
                if (sx >= 0 && sx < pic->w && sy >= 0 && sy < pic->h) pic->px[sy * pic->w + sx] = p[i * page->width + j];
            }
    }

    void expect_picture(const Picture& want, const char* what) {
        const Picture got = shot();
        ASSERT_EQ(got.w, want.w) << what;
        ASSERT_EQ(got.h, want.h) << what;
        int wrong = 0, first = -1;
        for (size_t i = 0; i < got.px.size(); i++)
            if (got.px[i] != want.px[i]) {
                if (first < 0) first = (int)i;
                wrong++;
            }
        EXPECT_EQ(wrong, 0) << what << " in " << screen_name(screen) << ": first wrong pixel at ("
                            << (first < 0 ? 0 : first % got.w) << ", " << (first < 0 ? 0 : first / got.w)
                            << ") is " << (first < 0 ? 0 : got.px[first]) << ", expected "
                            << (first < 0 ? 0 : want.px[first]);
    }

    static std::vector<PcVbeCall> vbe_calls(uint16_t ax) {
        std::vector<PcVbeCall> out;
        for (const PcVbeCall& c : pc_vbe_log())
            if (c.ax == ax) out.push_back(c);
        return out;
    }

    // Copy: the whole page (its spare row too) lands opaque at (x, y).
    void copy_case(int32_t x2, int32_t y2, int32_t flags, int x, int y) {
        open(x2, y2, QZ_VIEWPORT_COPY | flags);
        fill_page(vp.page_block1, 0);
        Picture want = shot();
        put(&want, vp.page_block1, x, y, 1, 0, 0, vp.page_block1->width - 1, vp.page_block1->height - 1);
        qz_show_viewport(&vp, x, y);
        expect_picture(want, "copy");
    }

    // Doubled lines: block row i on screen row y + 2i; odd rows untouched.
    void double_case(int32_t x2, int32_t y2, int32_t flags, int x, int y) {
        open(x2, y2, QZ_VIEWPORT_DOUBLE_LINES | flags);
        fill_page(vp.page_block1, 0);
        Picture want = shot();
        put(&want, vp.page_block1, x, y, 2, 0, 0, vp.page_block1->width - 1, vp.page_block1->height - 1);
        qz_show_viewport(&vp, x, y);
        expect_picture(want, "doubled lines");
    }

    // Partial update over two frames: each frame restores last frame's box
    // from the background, draws a triangle's worth of pixels, measures the
    // polygon list and shows the union of both boxes at the offset.
    void partial_case(int32_t x2, int32_t y2, int32_t flags, int dx, int dy) {
        open(x2, y2, QZ_VIEWPORT_PARTIAL | flags);
        KbxBlock* page = vp.page_block1;
        KbxBlock* background = kbx_new_block(page->width, page->height);
        ASSERT_NE(background, nullptr);
        memset(kbx_block_pixels(background), 9, (size_t)page->width * page->height);
        fill_page(page, 0);

        struct Box {
            int x1, y1, x2, y2;
        };
        const Box boxes[2] = {{10, 5, 70, 40}, {50, 30, 120, 90}};
        Picture want = shot();
        for (int frame = 0; frame < 2; frame++) {
            qz_begin_frame();
            qz_restore_dirty_rect(page, background);
            // The restored box shows the background on the page.
            if (frame == 1) {
                const uint8_t* p = kbx_block_pixels(page);
                EXPECT_EQ(p[boxes[0].y1 * page->width + boxes[0].x1], 9);
                EXPECT_EQ(p[boxes[0].y2 * page->width + boxes[0].x2], 9);
                EXPECT_NE(p[(boxes[0].y2 + 1) * page->width + boxes[0].x2], 9);
            }
            const Box& b = boxes[frame];
            uint8_t* p = kbx_block_pixels(page);
            for (int y = b.y1; y <= b.y2; y++)
                for (int x = b.x1; x <= b.x2; x++) p[y * page->width + x] = pattern(x, y, frame + 1);
            QzPolygon& poly = qz_polygon_list.records[qz_polygon_list.count++];
            poly = {};
            poly.v[0].x = b.x1, poly.v[0].y = b.y1;
            poly.v[1].x = b.x2, poly.v[1].y = (b.y1 + b.y2) / 2;
            poly.v[2].x = (b.x1 + b.x2) / 2, poly.v[2].y = b.y2;
            qz_measure_dirty_rect();
            // The union of this box and last frame's reaches the screen.
            Box u = b;
            if (frame == 1) {
                u.x1 = std::min(u.x1, boxes[0].x1);
                u.y1 = std::min(u.y1, boxes[0].y1);
                u.x2 = std::max(u.x2, boxes[0].x2);
                u.y2 = std::max(u.y2, boxes[0].y2);
            }
            put(&want, page, dx, dy, 1, u.x1, u.y1, u.x2, u.y2);
            qz_show_viewport(&vp, dx, dy);
            expect_picture(want, frame == 0 ? "partial, first frame" : "partial, second frame");
        }
        kbx_free_block(background);
    }
};

TEST_F(Show, Mode13h) {
    start(MODE_13H);
    copy_case(99, 59, 0, 30, 20);
    qz_close_viewport(&vp);
    double_case(99, 59, 0, 30, 20);
    qz_close_viewport(&vp);
    // Rows that fall below the screen are cut.
    double_case(319, 99, 0, 0, 0);
    qz_close_viewport(&vp);
    partial_case(159, 99, 0, 100, 60);
}

TEST_F(Show, VesaLinearFlip) {
    start(VESA_LINEAR);
    open(639, 479, QZ_VIEWPORT_FLIP);
    EXPECT_EQ(vp.page_block1, nullptr);
    const uint32_t page = 640 * 480;
    for (int frame = 0; frame < 3; frame++) {
        // The viewport's drawn page is the toolkit's drawing target.
        ASSERT_EQ(vp.flip_page1, kbx_screen.pixels) << frame;
        for (int y = 0; y < 480; y++)
            for (int x = 0; x < 640; x++) vp.flip_page1[y * 640 + x] = pattern(x, y, frame);
        Picture want;
        want.w = 640;
        want.h = 480;
        want.px.assign(vp.flip_page1, vp.flip_page1 + page);
        pc_vbe_clear_log();
        const uint32_t shown = pc_frame_number();
        qz_show_viewport(&vp, 0, 0);
        const std::vector<PcVbeCall> starts = vbe_calls(0x4F07);
        ASSERT_EQ(starts.size(), 1u) << frame;
        EXPECT_EQ(starts[0].dx, frame % 2 == 0 ? 480 : 0) << frame;
        EXPECT_GT(pc_frame_number(), shown);
        expect_picture(want, "flip");
    }
    // Closing frees no page: video memory is not a block.
    qz_close_viewport(&vp);
    EXPECT_EQ(vp.flip_page1, nullptr);
}

TEST_F(Show, VesaLinearCopyDoubleAndPartial) {
    start(VESA_LINEAR);
    copy_case(199, 119, 0, 50, 40);
    qz_close_viewport(&vp);
    copy_case(199, 119, QZ_VIEWPORT_BANKED, 500, 400);  // cut at the screen's edges
    qz_close_viewport(&vp);
    // The linear double-line copy writes the mode-13h screen; in VESA modes
    // the toolkit's block-part put serves both kinds of screen.
    double_case(319, 239, QZ_VIEWPORT_BANKED, 0, 0);
    qz_close_viewport(&vp);
    partial_case(255, 127, QZ_VIEWPORT_BANKED, 300, 200);
    EXPECT_TRUE(vbe_calls(0x4F05).empty());
}

TEST_F(Show, VesaBankedCopyDoubleAndPartial) {
    start(VESA_BANKED);
    pc_vbe_clear_log();
    copy_case(199, 299, QZ_VIEWPORT_BANKED, 50, 100);  // rows 100..400 cross banks
    EXPECT_GE(vbe_calls(0x4F05).size(), 2u);
    qz_close_viewport(&vp);
    double_case(319, 239, QZ_VIEWPORT_BANKED, 160, 0);
    qz_close_viewport(&vp);
    pc_vbe_clear_log();
    partial_case(255, 199, QZ_VIEWPORT_BANKED, 200, 90);
    EXPECT_GE(vbe_calls(0x4F05).size(), 1u);
}

}  // namespace
