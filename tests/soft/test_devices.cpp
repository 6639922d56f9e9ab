// The VGA and VESA display devices: probes, bindings, set mode through the
// virtual PC with the picture the display shows, pages, adapters, clip
// window, colours, fog and shutdown.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/qz.h"
#include "engine/soft/qzsoft.h"
#include "pc/host.h"
#include "pc/video.h"
#include "toolkit/kbx.h"
#include "toolkit/kscreen.h"
#include "tests/common/device_boot.h"
#include "tests/common/indexed_shot.h"

namespace {

using indexed_shot::Picture;
using indexed_shot::shot;

// Changes the VBE choice alone and leaves the other PcSettings at their defaults. The tests pass
// "2.0", "1.2", "none" and "2.0-no8bit". It runs before the first probe, because the probes read
// what the started PC reports.
void boot(const char* vbe) {
    PcSettings settings;
    settings.vbe = vbe;
    boot_for_devices(settings);
}

// Whether an entry of the table still holds its report-and-exit default.
template <class F>
bool unset(F f) {
    // F is deduced from the entry itself, so the comparison is with the default made for that very
    // signature; entries of different types need no casts.
    return f == qz_unset_proc<F>;
}

struct Entry {
    const char* name;
    bool is_unset;
};

// Takes a snapshot of the device table: is_unset is worked out at the moment of the call, so call
// it after binding. The rows are written by hand, so a new member of QzDeviceProcs needs a row
// here, or the binding test passes without looking at it.
std::vector<Entry> entries() {
    const QzDeviceProcs& d = qz_device;
    return {
        {"set_mode", unset(d.set_mode)},
        {"lock_frame_buffer", unset(d.lock_frame_buffer)},
        {"unlock_frame_buffer", unset(d.unlock_frame_buffer)},
        {"draw_polygon_list", unset(d.draw_polygon_list)},
        {"set_clip_window", unset(d.set_clip_window)},
        {"set_colour", unset(d.set_colour)},
        {"fill_rect", unset(d.fill_rect)},
        {"draw_rect", unset(d.draw_rect)},
        {"draw_line", unset(d.draw_line)},
        {"draw_vline", unset(d.draw_vline)},
        {"draw_hline", unset(d.draw_hline)},
        {"draw_text", unset(d.draw_text)},
        {"find_colour", unset(d.find_colour)},
        {"grab_block", unset(d.grab_block)},
        {"put_block", unset(d.put_block)},
        {"put_block_mode", unset(d.put_block_mode)},
        {"clear_screen", unset(d.clear_screen)},
        {"select_page", unset(d.select_page)},
        {"show_page", unset(d.show_page)},
        {"add_texture", unset(d.add_texture)},
        {"alloc_textures", unset(d.alloc_textures)},
        {"free_textures", unset(d.free_textures)},
        {"load_texture", unset(d.load_texture)},
        {"draw_texture", unset(d.draw_texture)},
        {"draw_texture_scaled", unset(d.draw_texture_scaled)},
        {"reserved", unset(d.reserved)},
        {"draw_faces", unset(d.draw_faces)},
        {"set_fog", unset(d.set_fog)},
        {"set_fog_colour", unset(d.set_fog_colour)},
        {"set_fog_range", unset(d.set_fog_range)},
    };
}

TEST(DeviceBinding, FillsEveryEntryButTheUnusedOne) {
    for (int vesa = 0; vesa < 2; vesa++) {
        pc_reset();
        // Back to the defaults on both passes; otherwise an entry filled by the VGA binding would
        // hide one that the VESA binding forgets.
        qz_device = QzDeviceProcs{};
        // Both start at 1 so that the zeros expected below prove that the binding wrote them.
        qz_glide_coords = 1;
        qz_glide_light_scale = 1;
        vesa ? qz_bind_vesa_device() : qz_bind_vga_device();
        int filled = 0;
        for (const Entry& e : entries()) {
            if (std::string(e.name) == "reserved") {
                EXPECT_TRUE(e.is_unset) << e.name;
            } else {
                EXPECT_FALSE(e.is_unset) << (vesa ? "VESA " : "VGA ") << e.name;
                filled++;
            }
        }
        // The table above has 30 rows; without "reserved" 29 remain. A changed count means that a
        // row was added or removed, and this number has to follow.
        EXPECT_EQ(filled, 29);  // 26 main entries and 3 fog entries
        EXPECT_EQ(qz_glide_coords, 0);
        EXPECT_EQ(qz_glide_light_scale, 0);
        // The shared procedures and the device's own.
        EXPECT_EQ(qz_device.set_mode, qz_set_display_mode);
        EXPECT_EQ(qz_device.draw_polygon_list, qz_draw_polygon_list);
        EXPECT_EQ(qz_device.draw_faces, qz_add_faces);
        EXPECT_EQ(qz_device.set_fog_colour, qz_do_nothing);
        // From here on the expected procedure depends on the pass: page selection, page showing
        // and the drawing adapters differ between the two devices, while those compared above are
        // shared.
        EXPECT_EQ(qz_device.select_page, vesa ? qz_select_vesa_page : qz_select_vga_page);
        EXPECT_EQ(qz_device.show_page, vesa ? qz_show_vesa_page : qz_show_vga_page);
        EXPECT_EQ(qz_device.draw_hline, vesa ? qz_vesa_draw_hline : qz_vga_draw_hline);
        EXPECT_EQ(qz_device.draw_texture_scaled, vesa ? qz_vesa_draw_texture_scaled : qz_vga_draw_texture_scaled);
    }
}

TEST(DeviceBinding, UnusedEntryStillReportsAndExits) {
    // The statement runs in a child process, so the exit ends the child and not the test program.
    // The binding is done inside it as well, which leaves the device table of the parent as it
    // was.
    EXPECT_EXIT(
        {
            pc_reset();
            qz_bind_vga_device();
            qz_device.reserved();
        },
        ::testing::ExitedWithCode(1), "");
}

TEST(DeviceProbe, VgaListsOneModeHoweverOftenItRuns) {
    boot("2.0");
    // Probing twice must leave one mode, so the probe has to start its list afresh; appending
    // would give a count of 2 below.
    EXPECT_EQ(qz_probe_vga(), 1);
    EXPECT_EQ(qz_probe_vga(), 1);
    ASSERT_EQ(qz_count_video_modes(), 1);
    const QzVideoMode& m = qz_video_modes[0];
    // 19 is 0x13, the number the BIOS reports once this mode is set.
    EXPECT_EQ(m.mode, 19);
    EXPECT_EQ(m.width, 320);
    EXPECT_EQ(m.height, 200);
    EXPECT_EQ(m.bits, 8);
    EXPECT_EQ(m.linear, 1);
    EXPECT_EQ(m.usable, 1);
    EXPECT_EQ(m.pages, 1);
    EXPECT_EQ(qz_display.kind, QZ_DEVICE_VGA);
}

TEST(DeviceProbe, VesaWithoutVbeLeavesListAndKind) {
    boot("none");
    // Run first so that the kind is already VGA: the last check then shows that the failed VESA
    // probe did not overwrite it. The mode count, in contrast, is expected to be 0 after the
    // failure, even though the VGA probe has just run.
    qz_probe_vga();
    EXPECT_EQ(qz_probe_vesa(), -4);
    EXPECT_EQ(qz_count_video_modes(), 0);
    EXPECT_EQ(qz_display.kind, QZ_DEVICE_VGA);
}

TEST(DeviceProbe, VesaListsTheUsableEightBitModesInTableOrder) {
    boot("2.0");
    EXPECT_EQ(qz_probe_vesa(), 2);
    EXPECT_EQ(qz_display.kind, QZ_DEVICE_VESA);
    std::vector<KbxVesaMode> want;
    // Two conditions end the walk: the entry with mode -1, and the table size in case there is no
    // such entry. The copy keeps table order, which the comparison by index below depends on.
    for (int i = 0; i < KBX_VESA_MAX_MODES && kbx_vesa_modes[i].mode != -1; i++)
        if (kbx_vesa_modes[i].usable && kbx_vesa_modes[i].bpp == 8) want.push_back(kbx_vesa_modes[i]);
    // Without this an empty table would match an empty list and the test would pass having
    // compared nothing.
    ASSERT_FALSE(want.empty());
    ASSERT_EQ(qz_count_video_modes(), (int32_t)want.size());
    for (size_t i = 0; i < want.size(); i++) {
        const QzVideoMode& m = qz_video_modes[i];
        EXPECT_EQ(m.mode, want[i].mode) << i;
        EXPECT_EQ(m.width, want[i].width) << i;
        EXPECT_EQ(m.height, want[i].height) << i;
        EXPECT_EQ(m.bits, 8) << i;
        EXPECT_EQ(m.linear, want[i].lfb) << i;
        EXPECT_EQ(m.usable, 1) << i;
        EXPECT_EQ(m.pages, want[i].pages) << i;
    }
}

// ---------------------------------------------------------------------------
// Set mode and the picture on the display
// ---------------------------------------------------------------------------

// The frame the tests draw: the page cleared to 5, a bar of colour 9 from
// (10, 20) to (49, 39), a line of colour 12 along row 60 from 3 to 30.
void draw_frame() {
    // Page 1 is the one drawn on, and show_page(0) at the end brings it to the display. The calls
    // go through qz_device, so the same frame tests whichever device is bound; a mode has to be
    // set before, since the clip window is taken from qz_display.
    qz_device.select_page(1);
    qz_device.set_clip_window(0, 0, qz_display.width - 1, qz_display.height - 1);
    qz_device.set_colour(5);
    qz_device.clear_screen();
    qz_device.set_colour(9);
    qz_device.fill_rect(10, 20, 49, 39);
    qz_device.set_colour(12);
    qz_device.draw_hline(3, 30, 60);
    qz_device.show_page(0);
}

// Compares the displayed picture with the frame of draw_frame, pixel by pixel. The size is
// asserted first because the loops index the picture by w and h; a failed assertion leaves this
// function but not the test that called it.
void expect_frame(int w, int h) {
    const Picture got = shot();
    ASSERT_EQ(got.w, w);
    ASSERT_EQ(got.h, h);
    int wrong = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // The background colour, replaced below inside the bar or the line. Row 60 lies below
            // the bar, which ends at row 39, so the order of the two tests does not matter.
            uint8_t want = 5;
            if (x >= 10 && x <= 49 && y >= 20 && y <= 39) want = 9;
            if (y == 60 && x >= 3 && x <= 30) want = 12;
            // The counter moves for wrong pixels alone, as the right side of && is skipped when
            // the colours agree. The first five are reported one by one and the rest are just
            // counted, so a wholly wrong picture does not print 64,000 lines.
            if (got.px[(size_t)y * w + x] != want && wrong++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << int(got.px[(size_t)y * w + x]) << ", want "
                              << int(want);
        }
    EXPECT_EQ(wrong, 0);
}

TEST(DeviceMode, VgaModeThirteenShowsTheOffScreenPage) {
    boot("2.0");
    qz_probe_vga();
    qz_bind_vga_device();
    // A size missing from the probed list gives -1. The mode set that follows must work all the
    // same.
    EXPECT_EQ(qz_set_display_mode(640, 480, 60), -1);
    ASSERT_EQ(qz_device.set_mode(320, 200, 70), 1);
    EXPECT_EQ(pc_bios_video_mode(), 0x13);
    EXPECT_STREQ(qz_display.name, "VGA");
    EXPECT_EQ(qz_display.width, 320);
    EXPECT_EQ(qz_display.height, 200);
    EXPECT_EQ(qz_display.pitch, 320);
    EXPECT_EQ(qz_display.pages, 1);
    EXPECT_EQ(qz_display.bits, 8);
    // The call above asked for 70, yet 60 is recorded: the requested refresh rate is not taken
    // over for this mode.
    EXPECT_EQ(qz_display.refresh, 60);
    EXPECT_EQ(qz_display.render_page, 1);
    EXPECT_EQ(qz_display.flip, 0);
    ASSERT_NE(qz_display.screen, nullptr);
    // Right after the mode set the toolkit draws into the off-screen block, so nothing reaches the
    // display before show_page.
    EXPECT_EQ(kbx_screen.pixels, kbx_block_pixels(qz_display.screen));
    draw_frame();
    expect_frame(320, 200);
    qz_close_vga_device();
    // Closing goes back to text mode 3 and drops the off-screen block, so qz_display.screen must
    // not be used after it.
    EXPECT_EQ(pc_bios_video_mode(), 3);
    EXPECT_EQ(qz_display.screen, nullptr);
}

TEST(DeviceMode, VesaModesShowTheDrawnPage) {
    // The same checks run on two VBE versions. Both passes boot, probe, bind and close for
    // themselves, so the second does not inherit a mode from the first.
    for (const char* vbe : {"2.0", "1.2"}) {
        boot(vbe);
        ASSERT_EQ(qz_probe_vesa(), 2) << vbe;
        qz_bind_vesa_device();
        EXPECT_EQ(qz_set_display_mode(123, 45, 60), -1) << vbe;
        ASSERT_EQ(qz_device.set_mode(640, 480, 60), 1) << vbe;
        EXPECT_STREQ(qz_display.name, "VESA");
        EXPECT_EQ(qz_display.width, 640);
        EXPECT_EQ(qz_display.height, 480);
        EXPECT_EQ(qz_display.pitch, 640);
        EXPECT_EQ(qz_display.render_page, 1);
        EXPECT_EQ(qz_display.screen, kbx_vesa.virtual_screen);
        // Looks up the page count of the first usable 640 x 480 entry. The -1 start value stays if
        // there is none, and the comparison below then fails instead of matching by chance.
        int pages = -1;
        for (int i = 0; kbx_vesa_modes[i].mode != -1; i++)
            if (kbx_vesa_modes[i].usable && kbx_vesa_modes[i].width == 640 && kbx_vesa_modes[i].height == 480) {
                pages = kbx_vesa_modes[i].pages;
                break;
            }
        EXPECT_EQ(qz_display.pages, pages);
        draw_frame();
        // Read after draw_frame, whose last step is show_page. The VGA path is expected to keep 0
        // here.
        EXPECT_EQ(qz_display.flip, 1);
        expect_frame(640, 480);
        qz_close_vesa_device();
        EXPECT_EQ(pc_bios_video_mode(), 3);
        // The virtual screen has to be gone after closing on a board of class 1; for other classes
        // the test makes no claim about the pointer.
        if (kbx_vesa.vbe_class == 1) {
            EXPECT_EQ(kbx_vesa.virtual_screen, nullptr) << vbe;
        }
    }
}

TEST(DeviceMode, VesaOnAVbeOneBoardTakesTheVgaRoadAt320x200) {
    boot("1.2");
    ASSERT_EQ(qz_probe_vesa(), 2);
    qz_bind_vesa_device();
    // The VESA device is bound and probed, but this size on VBE 1.2 is set as plain mode 0x13,
    // which the name, BIOS mode and page count below confirm.
    ASSERT_EQ(qz_set_display_mode(320, 200, 60), 1);
    EXPECT_STREQ(qz_display.name, "VGA");
    EXPECT_EQ(pc_bios_video_mode(), 0x13);
    EXPECT_EQ(qz_display.pages, 1);
    // Select and show are the VGA device's: page 1 is the block the mode
    // set made, and showing copies it to the screen.
    ASSERT_NE(qz_display.screen, nullptr);
    // Page 0 is the screen itself, so the toolkit's pixels must now point somewhere other than the
    // block. The bound select_page has to have followed the mode that was really set.
    qz_device.select_page(0);
    EXPECT_EQ(qz_display.render_page, 0);
    EXPECT_NE(kbx_screen.pixels, kbx_block_pixels(qz_display.screen));
    draw_frame();  // select_page(1), drawing, show_page(0)
    EXPECT_EQ(kbx_screen.pixels, kbx_block_pixels(qz_display.screen));
    EXPECT_EQ(qz_display.render_page, 1);
    EXPECT_EQ(qz_display.flip, 0);
    expect_frame(320, 200);
    // Drawing on the block leaves the screen as shown until the next show.
    qz_device.select_page(1);
    // Fills the block with 44 while the screen still holds the earlier frame. The second
    // expect_frame passes on that old picture, and pixel 0 turns to 44 once show_page has copied
    // the block.
    qz_device.set_colour(44);
    qz_device.clear_screen();
    expect_frame(320, 200);
    qz_device.show_page(0);
    EXPECT_EQ(shot().px[0], 44);
    qz_close_vesa_device();
    EXPECT_EQ(pc_bios_video_mode(), 3);
    EXPECT_EQ(qz_display.screen, nullptr);
}

// A board whose modes are all listed but none of 8 bits usable has no VESA
// device: the probe says so as for a missing VBE, the list stays empty and
// the device kind is left alone.
TEST(DeviceProbe, VesaWithoutEightBitModesFindsNoDevice) {
    boot("2.0-no8bit");
    // Shows that VBE is present and lists modes, so the -4 below comes from the lack of usable
    // 8-bit modes and not from a missing VBE.
    ASSERT_GT(kbx_detect_vesa(), 0);
    qz_probe_vga();
    EXPECT_EQ(qz_probe_vesa(), -4);
    EXPECT_EQ(qz_count_video_modes(), 0);
    EXPECT_EQ(qz_display.kind, QZ_DEVICE_VGA);
}

// On the banked screen (render page 0 of a banked mode) the rasterizers,
// which write flat rows, draw nothing; on the virtual screen they draw.
TEST(DeviceMode, PolygonListIsNotDrawnThroughTheBankedWindow) {
    boot("1.2");
    ASSERT_EQ(qz_probe_vesa(), 2);
    qz_bind_vesa_device();
    ASSERT_EQ(qz_set_display_mode(640, 480, 60), 1);
    qz_init_engine(4);
    ASSERT_EQ(qz_alloc_materials(2), 0);
    qz_alloc_textures(2);
    // A 4 x 4 block has 16 pixels, all set to 9. Once given to qz_add_texture the block is not
    // freed by the test; the textures are released together at the end.
    KbxBlock* t = kbx_new_block(4, 4);
    memset(kbx_block_pixels(t), 9, 16);
    QzMaterial m{};
    qz_set_material_name(&m, "m");
    m.method = T_TEXTURED;
    m.texture = qz_add_texture("t", t);
    const int32_t material = qz_add_material(&m);
    // Page 0 is the banked window and page 1 the virtual screen; the same triangle is listed on
    // both, so the page is the sole difference between the two span counts.
    for (int page = 0; page < 2; page++) {
        qz_device.select_page(page);
        qz_device.set_clip_window(0, 0, 639, 479);
        qz_device.set_colour(0);
        qz_device.clear_screen();
        qz_begin_frame();
        QzPolygon* p = qz_next_polygon();
        ASSERT_NE(p, nullptr);
        *p = {};
        const int32_t corners[3][2] = {{10, 10}, {600, 20}, {30, 470}};
        for (int i = 0; i < 3; i++) {
            p->v[i].x = corners[i][0];
            p->v[i].y = corners[i][1];
        }
        p->material = material;
        // The key belongs to the polygon just taken, so it is written at the current count before
        // the count moves on. Taking a polygon with qz_next_polygon does not list it by itself.
        qz_polygon_list.keys[qz_polygon_list.count++] = 1;
        qz_device.draw_polygon_list();
        // The corners reach from row 10 to row 470, and the last row is not drawn: 470 - 10 = 460
        // spans. If the polygon of page 0 were still in the list, page 1 would count 920.
        EXPECT_EQ(qz_span_span_count, page == 0 ? 0 : 460) << "page " << page;
    }
    qz_free_textures();
    qz_free_materials();
    qz_shutdown_engine();
    qz_close_vesa_device();
}

TEST(DeviceMode, NoProbedDeviceSetsNoMode) {
    boot("2.0");
    // With no device chosen the result is 0 for both sizes. That sets it apart from -1, which
    // means a device is there but does not list the size, and from 1 for success.
    qz_display.kind = QZ_DEVICE_AUTO;
    EXPECT_EQ(qz_set_display_mode(320, 200, 60), 0);
    EXPECT_EQ(qz_set_display_mode(640, 480, 60), 0);
}

// ---------------------------------------------------------------------------
// Pages, clip window, colours, fog, text settings
// ---------------------------------------------------------------------------

TEST(DevicePages, VgaPageSelection) {
    boot("2.0");
    qz_probe_vga();
    qz_bind_vga_device();
    ASSERT_EQ(qz_set_display_mode(320, 200, 60), 1);
    qz_select_vga_page(0);
    EXPECT_EQ(qz_display.render_page, 0);
    // Page 0 points the toolkit straight at video memory; 64000 bytes are 320 x 200 pixels of one
    // byte.
    EXPECT_EQ(kbx_screen.pixels, pc_phys(PC_VIDEO_WINDOW, 64000));
    qz_select_vga_page(1);
    EXPECT_EQ(kbx_screen.pixels, kbx_block_pixels(qz_display.screen));
    // A number above 1 is recorded as given but still leads to the one off-screen block, the same
    // as page 1.
    qz_select_vga_page(2);
    EXPECT_EQ(qz_display.render_page, 2);
    EXPECT_EQ(kbx_screen.pixels, kbx_block_pixels(qz_display.screen));
    qz_close_vga_device();
}

// The toolkit's window and the rasterizers' 16.16 edges, kept inside the
// target: a 640 x 480 window on a 320 x 200 target is stored as the
// target's whole area, and a window reaching left of or above the target
// starts at its first column or row.
TEST(DeviceClip, SetsTheToolkitWindowAndTheSpanEdgesInsideTheTarget) {
    pc_reset();
    KbxBlock* target = kbx_new_block(320, 200);
    kbx_set_target(target);
    qz_set_clip_rect(0, 0, 319, 199);
    EXPECT_EQ(qz_clip_edges.clip_left, 0);
    EXPECT_EQ(qz_clip_edges.clip_top, 0);
    // The right edge is the last 16.16 position inside column 319: 319 * 65536 + 65535 = 20971519,
    // one less than 320 * 65536. The left and top edges have no fraction.
    EXPECT_EQ(qz_clip_edges.clip_right, 20971519);
    EXPECT_EQ(qz_clip_edges.clip_bottom, 199 * 65536 + 65535);
    qz_set_clip_rect(3, 7, 100, 50);
    EXPECT_EQ(kbx_clip.left, 3);
    EXPECT_EQ(kbx_clip.top, 7);
    EXPECT_EQ(kbx_clip.right, 100);
    EXPECT_EQ(kbx_clip.bottom, 50);
    EXPECT_EQ(qz_clip_edges.clip_left, 3 * 65536);
    EXPECT_EQ(qz_clip_edges.clip_top, 7 * 65536);
    // The window is cut to the target before it is stored, so both the toolkit's limits and the
    // 16.16 edges end at column 319 and row 199. Edges taken from 639 and 479 would let spans
    // write past the block.
    qz_set_clip_rect(0, 0, 639, 479);
    EXPECT_EQ(kbx_clip.right, 319);
    EXPECT_EQ(kbx_clip.bottom, 199);
    EXPECT_EQ(qz_clip_edges.clip_right, 319 * 65536 + 65535);
    EXPECT_EQ(qz_clip_edges.clip_bottom, 199 * 65536 + 65535);
    qz_set_clip_rect(-3, -1, 100, 50);
    EXPECT_EQ(kbx_clip.left, 0);
    EXPECT_EQ(kbx_clip.top, 0);
    EXPECT_EQ(qz_clip_edges.clip_left, 0);
    EXPECT_EQ(qz_clip_edges.clip_top, 0);
    // The target goes back to the screen before the block is freed, or the toolkit would keep
    // drawing into released memory. The clip call that follows replaces the window left over from
    // this block.
    kbx_set_target_screen();
    kbx_free_block(target);
    qz_set_clip_rect(0, 0, 319, 199);
}

TEST(DeviceAdapters, VesaHorizontalLineOutsideTheClipRowsDrawsNothing) {
    boot("2.0");
    ASSERT_EQ(qz_probe_vesa(), 2);
    qz_bind_vesa_device();
    ASSERT_EQ(qz_set_display_mode(640, 480, 60), 1);
    for (int page = 0; page < 2; page++) {
        qz_device.select_page(page);
        qz_device.set_clip_window(0, 10, 639, 20);
        qz_device.set_colour(0);
        qz_device.fill_rect(0, 0, 639, 479);
        qz_device.set_colour(7);
        // Rows 9 and 21 are the nearest ones outside the window of rows 10 to 20, so a limit that
        // is off by one shows up here. Row 10 is the first inside and has to be drawn.
        qz_device.draw_hline(0, 50, 9);
        qz_device.draw_hline(0, 50, 21);
        qz_device.draw_hline(5, 8, 10);
        // Opened to the whole screen again before grabbing, so the window does not limit what is
        // read back.
        qz_device.set_clip_window(0, 0, 639, 479);
        // Both corners belong to the block, hence the loops to 30 and 60 inclusive. Rows are
        // stepped by b->width, and the test frees the block it gets.
        KbxBlock* b = qz_device.grab_block(0, 0, 60, 30);
        ASSERT_NE(b, nullptr);
        for (int y = 0; y <= 30; y++)
            for (int x = 0; x <= 60; x++) {
                const bool lit = y == 10 && x >= 5 && x <= 8;
                EXPECT_EQ(kbx_block_pixels(b)[y * b->width + x], lit ? 7 : 0) << "page " << page << " " << x << "," << y;
            }
        kbx_free_block(b);
    }
    qz_close_vesa_device();
}

TEST(DeviceColours, DrawColourAndNearestPaletteColour) {
    pc_reset();
    // More than a byte on purpose: 0x1234 is cut to its low byte 0x34, both in the toolkit and in
    // the engine's copy.
    qz_set_draw_colour(0x1234);
    EXPECT_EQ(kbx_screen.colour, 0x34);
    EXPECT_EQ(qz_draw_colour, 0x34);
    // With the whole palette black, the three entries set below are the only coloured ones, and a
    // search for black finds index 0 first among many equals.
    memset(&qz_palette, 0, sizeof qz_palette);
    kbx_set_palette_entry(1, 63, 0, 0, &qz_palette);
    kbx_set_palette_entry(2, 0, 63, 0, &qz_palette);
    kbx_set_palette_entry(3, 0, 63, 0, &qz_palette);
    EXPECT_EQ(qz_find_palette_colour(60, 2, 1), 1u);
    EXPECT_EQ(qz_find_palette_colour(1, 60, 0), 2u);  // ties: the lowest index
    // 256 + 60 = 316, and 316 AND 255 is 60, so this is the same search as the first one.
    EXPECT_EQ(qz_find_palette_colour(256 + 60, 2, 1), 1u);  // each value AND 255
    EXPECT_EQ(qz_find_palette_colour(0, 0, 0), 0u);
}

TEST(DeviceFog, SwitchRangeAndColour) {
    pc_reset();
    qz_set_fog(1);
    EXPECT_EQ(qz_fog_on, 1);
    qz_set_fog_range(10.0f, 30.0f);
    EXPECT_EQ(qz_fog_start, 10.0f);
    EXPECT_EQ(qz_fog_end, 30.0f);
    EXPECT_EQ(qz_fog_scale, 1.0f / 20.0f);
    // Start and end are equal, so the plain formula 1 / (end - start) would divide by zero; the
    // scale has to stay finite all the same.
    qz_set_fog_range(5.0f, 5.0f);
    EXPECT_TRUE(std::isfinite(qz_fog_scale));
    // This is the procedure bound as set_fog_colour for both devices. Nothing is compared; the
    // call just has to return when given a full 32-bit value.
    qz_do_nothing(0xFFFFFFFFu);
    qz_set_fog(0);
    EXPECT_EQ(qz_fog_on, 0);
}

TEST(DeviceText, SettersKeepEngineCopies) {
    pc_reset();
    // 0x10F does not fit in a byte, so the two copies come out different: 0x0F in the toolkit and
    // 0x10F in the engine. The background 44 fits and is the same in both.
    qz_set_text_foreground(0x10F);
    qz_set_text_background(44);
    qz_set_text_mode(1);
    // The toolkit takes the colour as a byte; the engine copy keeps the
    // value, which on the 3D board is a whole RGBA word.
    EXPECT_EQ(kbx_text.foreground, 0x0F);
    EXPECT_EQ(qz_text_foreground, 0x10Fu);
    EXPECT_EQ(kbx_text.background, 44);
    EXPECT_EQ(qz_text_background, 44u);
    EXPECT_EQ(qz_text_mode, 1);
}

}  // namespace
