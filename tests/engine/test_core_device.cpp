// Engine start-up, the device table's defaults, the video-mode list and the
// polygon list's capacity.
#include <gtest/gtest.h>

#include <string>

#include "engine/qz.h"
#include "pc/pc.h"
#include "tests/toolkit/run_program.h"

namespace {

// Checks the engine's global tables by calling the functions that fill them and then reading the
// globals directly. An unbound entry of the device table ends the program when called, so those
// calls run in a separate program whose output and exit code are compared. The other tests run in
// this process and share its globals: a test that starts the engine also shuts it down, and the
// polygon test relies on that to find no list at first.
const char kUnsetMessage[] =
    "QZ ERROR: You tried to call a virtual procedure that hasn't been            initialized.\n";

TEST(CoreDevice, EveryEntryReportsAndExitsBeforeBinding)
{
    // The twelve blanks are part of the message.
    ASSERT_NE(std::string(kUnsetMessage).find("been" + std::string(12, ' ') + "initialized.\n"),
              std::string::npos);
    for (int entry = 0; entry < 30; entry++) {
        SCOPED_TRACE("entry " + std::to_string(entry));
        ProgramRun run = run_program("core_device_entry", {std::to_string(entry)});
        EXPECT_EQ(run.code, 1);
        // The message, then the exit list; the call never returns.
        EXPECT_EQ(run.out, std::string(kUnsetMessage) + "exit list ran\n");
    }
}

int fake_clears = 0;
void fake_clear_screen() { fake_clears++; }
int32_t fake_set_mode(int32_t w, int32_t h, int32_t) { return w == 320 && h == 200 ? 1 : -1; }

TEST(CoreDevice, BindingReplacesOnlyWhatItFills)
{
    QzDeviceProcs& d = qz_device;
    // These comparisons need a table that nothing in this process has bound yet. The signature of
    // an entry selects the qz_unset_proc instantiation to compare it with.
    EXPECT_EQ(d.reserved, qz_unset_proc<QzVoidProc>);
    EXPECT_EQ(d.clear_screen, qz_unset_proc<QzVoidProc>);
    EXPECT_EQ(d.set_fog_range, qz_unset_proc<QzSetFogRangeProc>);
    d.clear_screen = fake_clear_screen;
    d.set_mode = fake_set_mode;
    d.clear_screen();
    EXPECT_EQ(fake_clears, 1);
    EXPECT_EQ(d.set_mode(320, 200, 60), 1);
    EXPECT_EQ(d.set_mode(640, 480, 60), -1);
    EXPECT_EQ(d.reserved, qz_unset_proc<QzVoidProc>);
    EXPECT_EQ(d.draw_faces, qz_unset_proc<QzDrawFacesProc>);
}

TEST(CoreDevice, StartUpDefaultsAndShutDown)
{
    pc_reset();
    qz_sort_mode = 0;
    qz_copy_palette_on_load = 0;
    // The values 1, 9 and 77 differ from the zeros expected below, so a start-up that left these
    // globals alone would fail.
    qz_front_to_back = 1;
    qz_first_saved_texture = 9;
    qz_ambient_level = 77;
    qz_init_engine(100);
    EXPECT_EQ(qz_sort_mode, QZ_SORT_FARTHEST);
    EXPECT_EQ(qz_front_to_back, 0);
    EXPECT_EQ(qz_copy_palette_on_load, 1);
    EXPECT_EQ(qz_first_saved_texture, 0);
    EXPECT_EQ(qz_ambient_level, 0);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(qz_scene_matrix.m[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
    const QzPolygonList& l = qz_polygon_list;
    EXPECT_EQ(l.capacity, 100);
    EXPECT_EQ(l.count, 0);
    ASSERT_NE(l.records, nullptr);
    ASSERT_NE(l.keys, nullptr);
    ASSERT_NE(l.order, nullptr);
    ASSERT_NE(l.work_a, nullptr);
    ASSERT_NE(l.work_b, nullptr);
    // Every slot is writable.
    l.records[99].flags = QZ_POLY_FOG;
    l.keys[99] = l.order[99] = l.work_a[99] = l.work_b[99] = 1;

    qz_shutdown_engine();
    EXPECT_EQ(qz_polygon_list.records, nullptr);
    EXPECT_EQ(qz_polygon_list.capacity, 0);
    qz_shutdown_engine();  // harmless twice
}

TEST(CoreDevice, NextPolygonStopsAtCapacity)
{
    pc_reset();
    EXPECT_EQ(qz_next_polygon(), nullptr);  // no list before start-up
    qz_init_engine(3);
    for (int i = 0; i < 3; i++) {
        QzPolygon* p = qz_next_polygon();
        ASSERT_EQ(p, &qz_polygon_list.records[i]);
        // qz_next_polygon returns the slot at count without claiming it; the caller claims it
        // here. Without this step the second pass would get records[0] again.
        qz_polygon_list.count++;
    }
    EXPECT_EQ(qz_next_polygon(), nullptr);
    qz_shutdown_engine();
}

TEST(CoreDevice, VideoModeList)
{
    EXPECT_EQ(qz_video_modes[0].mode, -1);  // empty from the start
    EXPECT_EQ(qz_count_video_modes(), 0);
    // The last four arguments are bytes: 264 becomes 8.
    qz_add_video_mode(0x13, 320, 200, (uint8_t)264, 0, 1, 1);
    EXPECT_EQ(qz_video_modes[0].bits, 8);
    EXPECT_EQ(qz_video_modes[0].width, 320);
    EXPECT_EQ(qz_video_modes[1].mode, -1);
    // With the mode added above this makes 300 calls. The entry with mode -1 ends the list and
    // takes a slot itself, so indexes 0 to 254 hold modes, index 255 holds the end mark and the
    // last 45 calls add nothing.
    for (int i = 1; i < 300; i++)
        qz_add_video_mode(0x100 + i, 640, 480, 8, 1, 1, 2);
    EXPECT_EQ(qz_count_video_modes(), 255);
    EXPECT_EQ(qz_video_modes[254].mode, 0x100 + 254);
    EXPECT_EQ(qz_video_modes[255].mode, -1);
    qz_clear_video_modes();
    EXPECT_EQ(qz_count_video_modes(), 0);
    EXPECT_EQ(qz_video_modes[0].mode, -1);
}

}  // namespace
