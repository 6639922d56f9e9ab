// VESA detection, the mode table, mode sets, banks, pages and rectangle
// copies, on the virtual SVGA card.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pc/host.h"
#include "pc/vbe.h"
#include "pc/video.h"
#include "toolkit/kbx.h"
#include "tests/toolkit/exit_list_guard.h"
#include "tests/toolkit/target_reset.h"

namespace {

struct Vesa : ::testing::Test {
    ExitListGuard exit_list;
    void boot(const char* vbe, uint32_t video_memory = 4u << 20) {
        PcSettings s;
        s.vbe = vbe;
        s.video_memory = video_memory;
        std::string error;
        ASSERT_TRUE(pc_boot(s, &error)) << error;
        kbx_reset_vesa_state();
        reset_drawing_target();
    }
    void SetUp() override { boot("2.0"); }
    void TearDown() override { kbx_reset_vesa_state(); }

    // The VBE calls of one function since the log was last cleared.
    static std::vector<PcVbeCall> calls(uint16_t ax) {
        std::vector<PcVbeCall> out;
        for (const PcVbeCall& c : pc_vbe_log())
            if (c.ax == ax) out.push_back(c);
        return out;
    }
    static int table_size() {
        int n = 0;
        while (kbx_vesa_modes[n].mode != -1) n++;
        return n;
    }
    static void ready(int expected_class) {
        ASSERT_EQ(kbx_detect_vesa(), expected_class);
        kbx_read_vesa_modes();
    }
};

TEST_F(Vesa, DetectionAndModeTablePerBoard) {
    struct Case {
        const char* vbe;
        int cls;
        uint8_t lfb;
    } cases[] = {{"2.0", 2, 1}, {"2.0-banked", 2, 0}, {"1.2", 1, 0}};
    for (const Case& c : cases) {
        boot(c.vbe);
        ASSERT_EQ(kbx_detect_vesa(), c.cls) << c.vbe;
        kbx_read_vesa_modes();
        const std::vector<PcVbeModeSpec>& modes = pc_vbe_modes();
        ASSERT_EQ(table_size(), (int)modes.size());
        for (size_t i = 0; i < modes.size(); i++) {
            const KbxVesaMode& m = kbx_vesa_modes[i];
            EXPECT_EQ(m.mode, modes[i].number);
            EXPECT_EQ(m.usable, modes[i].bpp == 8 ? 1 : 0) << std::hex << m.mode;
            if (!m.usable) continue;
            EXPECT_EQ(m.width, modes[i].width);
            EXPECT_EQ(m.height, modes[i].height);
            EXPECT_EQ(m.bpp, 8);
            EXPECT_EQ(m.lfb, c.lfb);
            EXPECT_EQ(m.pages, 2);  // every mode has two pages of the 4 MB
        }
    }
    boot("none");
    kbx_vesa_modes[0] = {-1, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(kbx_detect_vesa(), 0);
    EXPECT_EQ(kbx_vesa.vbe_class, 1);
}

TEST_F(Vesa, FailedModeInformationMarksTheModeUnusable) {
    ASSERT_EQ(kbx_detect_vesa(), 2);
    pc_vbe_card()->fail_mode_info = true;
    kbx_read_vesa_modes();
    for (int i = 0; i < table_size(); i++) EXPECT_EQ(kbx_vesa_modes[i].usable, 0);
    EXPECT_EQ(kbx_set_vesa_mode(640, 480, 8, 1), 0);
}

TEST_F(Vesa, LinearModeSet) {
    ready(2);
    pc_vbe_clear_log();
    ASSERT_EQ(kbx_set_vesa_mode(640, 480, 8, 1), 1);
    std::vector<PcVbeCall> sets = calls(0x4F02);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].bx, 0x4101);
    EXPECT_EQ(pc_vbe_state()->mode, 0x101);
    EXPECT_TRUE(pc_vbe_state()->lfb);
    EXPECT_EQ(kbx_screen.mode, 1);  // the table index
    EXPECT_EQ(kbx_screen.width, 640);
    EXPECT_EQ(kbx_screen.visible_height, 480);
    EXPECT_EQ(kbx_screen.pixels, pc_phys(PC_LFB_BASE, 640 * 480));
    EXPECT_EQ(kbx_screen.kind, KBX_TARGET_LINEAR);
    EXPECT_EQ(kbx_vesa.drawing_page, 1);
    EXPECT_EQ(kbx_vesa.virtual_screen, nullptr);  // the frame buffer is not a block
    EXPECT_EQ(kbx_clip.right, 639);
    EXPECT_EQ(kbx_clip.bottom, 479);
    // No banked 2.0 mode matches: every mode of this board is linear.
    EXPECT_EQ(kbx_set_vesa_mode(640, 480, 8, 0), 0);
    EXPECT_EQ(kbx_set_vesa_mode(641, 480, 8, 1), 0);
}

TEST_F(Vesa, VbeOneRefusesLinearAndSetsBanked) {
    boot("1.2");
    ready(1);
    EXPECT_EQ(kbx_set_vesa_mode(640, 480, 8, 1), 0);
    ASSERT_EQ(kbx_set_vesa_mode(800, 600, 8, 0), 1);
    EXPECT_EQ(pc_vbe_state()->mode, 0x103);
    EXPECT_EQ(kbx_screen.mode, 2);
    ASSERT_NE(kbx_vesa.virtual_screen, nullptr);
    EXPECT_EQ(kbx_screen.pixels, kbx_block_pixels(kbx_vesa.virtual_screen));
    EXPECT_EQ(kbx_vesa.bank_size, 65536);
    EXPECT_EQ(kbx_vesa.current_bank, 200);
    kbx_set_active_page(0);
    EXPECT_EQ(kbx_screen.kind, KBX_TARGET_BANKED);
    kbx_set_active_page(1);
    EXPECT_EQ(kbx_screen.kind, KBX_TARGET_BLOCK);
}

TEST_F(Vesa, BankSwitchUsesGranularityAndIsCached) {
    boot("1.2");
    pc_vbe_card()->granularity_kb = 4;
    ready(1);
    ASSERT_EQ(kbx_set_vesa_mode(640, 480, 8, 0), 1);
    pc_vbe_clear_log();
    EXPECT_EQ(kbx_set_bank(3), 1);
    std::vector<PcVbeCall> w = calls(0x4F05);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].bx, 0);
    EXPECT_EQ(w[0].dx, 48);
    EXPECT_EQ(pc_vbe_state()->window_offset, 3u * 65536);
    kbx_set_bank(5);
    kbx_set_bank(5);
    EXPECT_EQ(calls(0x4F05).size(), 2u);
    // A refused switch is not remembered as current.
    pc_vbe_card()->fail_set_window = true;
    EXPECT_EQ(kbx_set_bank(6), 0);
    pc_vbe_card()->fail_set_window = false;
    EXPECT_EQ(kbx_set_bank(6), 1);
    EXPECT_EQ(calls(0x4F05).size(), 4u);
    EXPECT_EQ(pc_vbe_state()->window_offset, 6u * 65536);
}

TEST_F(Vesa, BankedVbeTwoModeResetsTheBankCache) {
    boot("2.0-banked");
    ready(2);
    // No linear mode on this board; the banked set goes without bit 14.
    EXPECT_EQ(kbx_set_vesa_mode(640, 480, 8, 1), 0);
    pc_vbe_clear_log();
    ASSERT_EQ(kbx_set_vesa_mode(640, 480, 8, 0), 1);
    EXPECT_EQ(kbx_vesa.current_bank, -1);
    EXPECT_EQ(kbx_vesa.bank_size, 65536);
    EXPECT_EQ(kbx_screen.pixels, kbx_block_pixels(kbx_vesa.virtual_screen));
    kbx_set_bank(2);
    ASSERT_EQ(kbx_set_vesa_mode(640, 480, 8, 0), 1);  // the card maps bank 0 again
    pc_vbe_clear_log();
    kbx_set_bank(2);
    EXPECT_EQ(calls(0x4F05).size(), 1u);
    EXPECT_EQ(pc_vbe_state()->window_offset, 2u * 65536);
}

TEST_F(Vesa, LinearPagesFlip) {
    ready(2);
    ASSERT_EQ(kbx_set_vesa_mode(640, 480, 8, 1), 1);
    uint32_t frames = pc_frame_number();
    kbx_set_active_page(1);
    EXPECT_EQ(kbx_screen.pixels, pc_phys(PC_LFB_BASE + 640 * 480, 640 * 480));
    kbx_clear_screen(4);
    kbx_set_colour(9);
    kbx_draw_bar(10, 10, 20, 20);
    pc_vbe_clear_log();
    kbx_show_page(1);
    std::vector<PcVbeCall> starts = calls(0x4F07);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].bx, 0);
    EXPECT_EQ(starts[0].cx, 0);
    EXPECT_EQ(starts[0].dx, 480);
    EXPECT_EQ(pc_vbe_state()->display_y, 480);
    EXPECT_GT(pc_frame_number(), frames);
    // The display shows the drawn page; drawing goes on on the other one.
    PcPicture pic;
    ASSERT_TRUE(pc_picture_capture(&pic));
    ASSERT_EQ(pic.width, 640);
    ASSERT_EQ(pic.height, 480);
    ASSERT_TRUE(pic.indexed);
    EXPECT_EQ(pic.pixels[15 * 640 + 15], 9);
    EXPECT_EQ(pic.pixels[0], 4);
    EXPECT_EQ(kbx_screen.pixels, pc_phys(PC_LFB_BASE, 640 * 480));
    kbx_clear_screen(6);
    kbx_show_page(1);
    EXPECT_EQ(pc_vbe_state()->display_y, 0);
    ASSERT_TRUE(pc_picture_capture(&pic));
    EXPECT_EQ(pic.pixels[15 * 640 + 15], 6);
    EXPECT_EQ(kbx_screen.pixels, pc_phys(PC_LFB_BASE + 640 * 480, 640 * 480));
    // Page 0 is the shown page.
    kbx_set_active_page(0);
    EXPECT_EQ(kbx_screen.pixels, pc_phys(PC_LFB_BASE, 640 * 480));
    kbx_set_active_page(7);  // not a page: ignored
    EXPECT_EQ(kbx_screen.pixels, pc_phys(PC_LFB_BASE, 640 * 480));
}

// The frame-buffer road waits for the retrace bit to be set n times: a
// level, not an edge, so started at a retrace start every n ends inside the
// retrace it started in, as on a real card.
TEST_F(Vesa, LinearShowStartedAtARetraceEndsInThatRetrace) {
    ready(2);
    ASSERT_EQ(kbx_set_vesa_mode(640, 480, 8, 1), 1);
    kbx_set_active_page(1);
    for (int n : {1, 2, 3, 4}) {
        kbx_wait_retrace();
        const int64_t start = pc_host_ticks();
        ASSERT_LT(start % PC_FRAME_TICKS, 8) << "the wait returns as the retrace begins";
        kbx_show_page(n);
        const int64_t end = pc_host_ticks();
        EXPECT_EQ(end / PC_FRAME_TICKS, start / PC_FRAME_TICKS) << n << " retraces: the same frame";
        EXPECT_LT(end % PC_FRAME_TICKS, PC_RETRACE_TICKS) << n << " retraces: still inside the retrace";
    }
}

TEST_F(Vesa, BankedShowCopiesTheVirtualScreen) {
    boot("1.2");
    ready(1);
    ASSERT_EQ(kbx_set_vesa_mode(640, 480, 8, 0), 1);
    kbx_set_active_page(1);
    kbx_clear_screen(3);
    kbx_set_colour(8);
    kbx_draw_line(0, 0, 639, 479);
    kbx_set_clip_window_clamped(100, 100, 200, 200);  // the copy is whole anyway
    uint32_t frames = pc_frame_number();
    kbx_show_page(0);
    EXPECT_GT(pc_frame_number(), frames);
    EXPECT_EQ(memcmp(pc_video_memory(), kbx_block_pixels(kbx_vesa.virtual_screen), 640 * 480), 0);
    EXPECT_EQ(kbx_clip.left, 100);
    PcPicture pic;
    ASSERT_TRUE(pc_picture_capture(&pic));
    EXPECT_EQ(memcmp(pic.pixels.data(), pc_video_memory(), 640 * 480), 0);
}

TEST_F(Vesa, OnePageModeDrawsToTheVirtualScreen) {
    boot("2.0", 2u << 20);  // 1280 x 1024 fits once
    ready(2);
    ASSERT_EQ(kbx_set_vesa_mode(1280, 1024, 8, 1), 1);
    EXPECT_EQ(kbx_vesa.pages, 1);
    ASSERT_NE(kbx_vesa.virtual_screen, nullptr);
    kbx_set_active_page(1);
    EXPECT_EQ(kbx_screen.kind, KBX_TARGET_BLOCK);
    kbx_clear_screen(5);
    kbx_show_page(0);
    EXPECT_EQ(pc_vbe_state()->display_y, 0);
    const uint8_t* vram = pc_video_memory();
    EXPECT_EQ(vram[0], 5);
    EXPECT_EQ(vram[1280 * 1024 - 1], 5);
    EXPECT_EQ(vram[1280 * 1024], 0);  // nothing past the one page
    // 1024 x 768 still has two pages.
    ASSERT_EQ(kbx_set_vesa_mode(1024, 768, 8, 1), 1);
    EXPECT_EQ(kbx_vesa.pages, 2);
    EXPECT_EQ(kbx_vesa.virtual_screen, nullptr);
}

TEST_F(Vesa, RefusedModeSetKeepsThePreviousMode) {
    boot("1.2");
    ready(1);
    ASSERT_EQ(kbx_set_vesa_mode(640, 480, 8, 0), 1);
    KbxBlock* vs = kbx_vesa.virtual_screen;
    pc_vbe_card()->fail_set_mode = true;
    EXPECT_EQ(kbx_set_vesa_mode(800, 600, 8, 0), 0);
    EXPECT_EQ(kbx_vesa.virtual_screen, vs);
    EXPECT_EQ(kbx_screen.mode, 1);
    EXPECT_EQ(kbx_screen.pixels, kbx_block_pixels(vs));
    kbx_set_colour(2);
    kbx_draw_bar(0, 0, 639, 479);  // the old screen is still there to draw on
    EXPECT_EQ(kbx_block_pixels(vs)[640 * 480 - 1], 2);
    // A window the banks cannot use makes the mode unusable.
    pc_vbe_card()->fail_set_mode = false;
    pc_vbe_card()->granularity_kb = 0;
    kbx_read_vesa_modes();
    EXPECT_EQ(kbx_set_vesa_mode(800, 600, 8, 0), 0);
    EXPECT_EQ(kbx_vesa.virtual_screen, vs);

    boot("2.0");
    ready(2);
    ASSERT_EQ(kbx_set_vesa_mode(640, 480, 8, 1), 1);
    pc_vbe_card()->fail_set_mode = true;
    EXPECT_EQ(kbx_set_vesa_mode(800, 600, 8, 1), 0);
    EXPECT_EQ(pc_vbe_state()->mode, 0x101);
    EXPECT_EQ(kbx_screen.width, 640);
}

// After a BIOS mode set the VESA mode's bank, pages and frame buffer no
// longer apply: the next bank switch is made, and pages neither flip the
// display start nor copy anywhere.
TEST_F(Vesa, BiosModeSetEndsTheVesaMode) {
    ready(2);
    ASSERT_EQ(kbx_set_vesa_mode(640, 480, 8, 1), 1);
    kbx_set_vga_mode();
    EXPECT_EQ(kbx_vesa.mode_index, -1);
    pc_vbe_clear_log();
    kbx_set_active_page(1);
    EXPECT_EQ(kbx_screen.pixels, pc_phys(PC_VIDEO_WINDOW, 64000));
    EXPECT_EQ(kbx_screen.width, 320);
    kbx_show_page(0);
    EXPECT_TRUE(calls(0x4F07).empty());

    // A banked mode's bank is forgotten, and its virtual screen is not
    // copied into a frame buffer it never had.
    boot("1.2");
    ready(1);
    ASSERT_EQ(kbx_set_vesa_mode(640, 480, 8, 0), 1);
    kbx_set_bank(3);
    memset(kbx_block_pixels(kbx_vesa.virtual_screen), 7, 640 * 480);
    std::vector<uint8_t> low(pc_phys(0, 0x10000), pc_phys(0, 0x10000) + 0x10000);
    kbx_set_video_mode(3);
    EXPECT_EQ(kbx_vesa.current_bank, -1);
    pc_vbe_clear_log();
    kbx_show_page(0);
    EXPECT_TRUE(pc_vbe_log().empty());
    EXPECT_EQ(memcmp(low.data(), pc_phys(0, 0x10000), 0x10000), 0);
    kbx_set_vga_mode();
    kbx_show_page(0);
    EXPECT_EQ(pc_phys(PC_VIDEO_WINDOW, 64000)[0], 0);
}

TEST_F(Vesa, DisplayStartCall) {
    ready(2);
    ASSERT_EQ(kbx_set_vesa_mode(800, 600, 8, 1), 1);
    pc_vbe_clear_log();
    EXPECT_EQ(kbx_set_display_start(0, 600, 1), 1);
    ASSERT_EQ(calls(0x4F07).size(), 1u);
    EXPECT_EQ(calls(0x4F07)[0].bx, 0x80);
    EXPECT_EQ(pc_vbe_state()->display_y, 600);
    EXPECT_EQ(kbx_set_display_start(0, 5000, 0), 0);  // past video memory
    EXPECT_EQ(pc_vbe_state()->display_y, 600);
}

TEST_F(Vesa, CopyRectIsCutAtTheDestination) {
    kbx_set_vga_mode();
    KbxBlock* src = kbx_new_block(20, 20);
    memset(kbx_block_pixels(src), 7, 400);
    kbx_copy_rect_linear(0, 0, 9, 9, src, 315, 195, nullptr);
    const uint8_t* screen = pc_phys(PC_VIDEO_WINDOW, 64000);
    int count = 0;
    for (int i = 0; i < 64000; i++) count += screen[i] == 7;
    EXPECT_EQ(count, 25);
    EXPECT_EQ(screen[199 * 320 + 319], 7);
    // Screen to block, cut to the block.
    KbxBlock* dst = kbx_new_block(4, 4);
    kbx_copy_rect_linear(310, 190, 319, 199, nullptr, 0, 0, dst);
    EXPECT_EQ(kbx_block_pixels(dst)[0], 0);
    kbx_copy_rect_linear(-50, -50, 400, 400, nullptr, -7, -9, dst);
    kbx_free_block(src);
    kbx_free_block(dst);
}

TEST_F(Vesa, BlockToBufferRowsAreTheVisibleWidthApart) {
    ready(2);
    ASSERT_EQ(kbx_set_vesa_mode(640, 480, 8, 1), 1);
    KbxBlock* b = kbx_new_block(10, 10);
    for (int i = 0; i < 100; i++) kbx_block_pixels(b)[i] = (uint8_t)(i + 1);
    uint8_t* page = pc_phys(PC_LFB_BASE, 640 * 480);
    // Corners in any order, cut to the block; the clip window cuts at 635.
    kbx_set_clip_window_clamped(0, 0, 635, 479);
    kbx_copy_block_to_buffer(9, 9, 2, 3, b, 630, 100, page);
    EXPECT_EQ(page[100 * 640 + 630], 1 + 3 * 10 + 2);
    EXPECT_EQ(page[101 * 640 + 631], 1 + 4 * 10 + 3);
    EXPECT_EQ(page[106 * 640 + 635], 1 + 9 * 10 + 7);
    EXPECT_EQ(page[100 * 640 + 636], 0);
    EXPECT_EQ(page[107 * 640 + 630], 0);
    kbx_copy_block_to_buffer(0, 0, 9, 9, b, 0, 0, nullptr);
    kbx_copy_block_to_buffer(0, 0, 9, 9, nullptr, 0, 0, page);
    kbx_free_block(b);
}

TEST_F(Vesa, TransferBufferIsGuarded) {
    KbxRealModeRegs regs = {};
    regs.eax = 0x4F00;
    std::vector<uint8_t> big(2048);
    int registered = kbx_exit_list.count;
    kbx_call_int10_buffer(&regs, big.data(), (uint32_t)big.size());
    EXPECT_NE(regs.eax & 0xFFFF, 0x004Fu);
    EXPECT_EQ(kbx_exit_list.count, registered);  // nothing was allocated for it
    memcpy(big.data(), "VBE2", 4);
    regs.eax = 0x4F00;
    kbx_call_int10_buffer(&regs, big.data(), 512);
    EXPECT_EQ(regs.eax & 0xFFFF, 0x004Fu);
    EXPECT_EQ(memcmp(big.data(), "VESA", 4), 0);
    EXPECT_EQ(kbx_exit_list.count, registered + 1);  // the buffer's release
}

}  // namespace
