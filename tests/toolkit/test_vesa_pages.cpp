// Pages shown through the toolkit are the frames the headless front end
// writes: one PNG per shown page, the page just drawn, in both VBE roads.
#include <gtest/gtest.h>

#include <dirent.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/toolkit/run_program.h"

namespace {

bool read_indexed_png(const std::string& path, int* w, int* h, std::vector<uint8_t>* index)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    bool ok = false;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_read_info(png, info);
        if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE && png_get_bit_depth(png, info) == 8) {
            *w = int(png_get_image_width(png, info));
            *h = int(png_get_image_height(png, info));
            index->resize(size_t(*w) * size_t(*h));
            std::vector<png_bytep> rows(static_cast<size_t>(*h));
            for (int y = 0; y < *h; y++)
                rows[size_t(y)] = index->data() + size_t(y) * size_t(*w);
            png_read_image(png, rows.data());
            ok = true;
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return ok;
}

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
        int w = 0, h = 0;
        std::vector<uint8_t> px;
        ASSERT_TRUE(read_indexed_png(dir + name, &w, &h, &px)) << vbe << " " << name;
        ASSERT_EQ(w, 640);
        ASSERT_EQ(h, 480);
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

}  // namespace
