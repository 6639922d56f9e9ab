// Pages shown through the toolkit are the frames the headless front end
// writes: one PNG per shown page, the page just drawn, in both VBE roads.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/common/png_read.h"
#include "tests/toolkit/run_program.h"

namespace {

void check_frames(const char* vbe, const char* road, const char* shown)
{
    char tmpl[] = "/tmp/qzpagesXXXXXX";
    std::string dir = mkdtemp(tmpl);
    ProgramRun run = run_program("vesa_pages", {road},
                                 {{"QZPC_VBE", vbe}, {"QZPC_SHOTS", dir}, {"QZPC_SHOT_FRAMES", "1,2,3,4"}});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, std::string(shown) + "\n");
    for (int k = 0; k < 4; k++) {
        char name[64];
        std::snprintf(name, sizeof name, "/frame-%06d.png", k + 1);
        PngPicture pic;
        ASSERT_TRUE(png_read_indexed(dir + name, &pic)) << vbe << " " << name;
        ASSERT_EQ(pic.width, 640u);
        ASSERT_EQ(pic.height, 480u);
        const std::vector<uint8_t>& px = pic.pixels;
        EXPECT_EQ(px[0], k + 1) << "frame " << k + 1 << ": the page cleared for it";
        EXPECT_EQ(px[240 * 640 + k * 100 + 25], 100 + k) << "its bar";
        if (k > 0) {
            EXPECT_EQ(px[240 * 640 + (k - 1) * 100 + 25], k + 1) << "no bar of the frame before";
        }
        std::remove((dir + name).c_str());
    }
    rmdir(dir.c_str());
}

TEST(VesaPages, LinearFramesFlipTheDisplayStart) { check_frames("2.0", "linear", "1010"); }

TEST(VesaPages, BankedFramesCopyTheVirtualScreen) { check_frames("1.2", "banked", "0000"); }

// A 2.0 board without a frame buffer, chosen by the setting: the class-2
// banked road (the mode set without bit 14, the virtual screen copied).
TEST(VesaPages, BankedTwoZeroBoardCopiesTheVirtualScreen) { check_frames("2.0-banked", "banked", "0000"); }

}  // namespace
