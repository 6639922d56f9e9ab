// The headless picture check: the PNG the machine writes for a mode 13h
// picture holds the frame buffer's indices and the DAC palette, and two runs
// give the same file byte for byte.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/png_read.h"
#include "tests/toolkit/run_program.h"

namespace {

std::vector<std::string> png_files(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".png") == 0)
                names.push_back(n);
        }
        closedir(d);
    }
    return names;
}

std::string read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void remove_folder(const std::string& dir)
{
    for (const auto& n : png_files(dir))
        std::remove((dir + "/" + n).c_str());
    rmdir(dir.c_str());
}

// Runs picture_check headless into a fresh folder; returns the PNG's path.
std::string shoot(std::string* dir)
{
    char tmpl[] = "/tmp/qzshotXXXXXX";
    *dir = mkdtemp(tmpl);
    ProgramRun run = run_program("picture_check", {}, {{"QZPC_SHOTS", *dir}, {"QZPC_SHOT_FRAMES", "last"}});
    EXPECT_EQ(run.code, 0) << run.err;
    std::vector<std::string> names = png_files(*dir);
    EXPECT_EQ(names.size(), 1u);
    return names.empty() ? std::string() : *dir + "/" + names[0];
}

TEST(PictureCheck, PngHoldsTheFrameBufferAndTheDacPalette)
{
    std::string dir;
    std::string path = shoot(&dir);
    PngPicture pic;
    ASSERT_TRUE(png_read_indexed(path, &pic)) << path;
    ASSERT_EQ(pic.width, 320u);
    ASSERT_EQ(pic.height, 200u);
    ASSERT_GE(pic.palette.size(), 7u);

    struct Probe {
        int x, y;
        uint8_t index;
        const char* why;
    };
    const Probe probes[] = {
        {0, 0, 0, "background cleared to 0"},
        {10, 10, 1, "red block, first pixel"},
        {109, 69, 1, "red block, last pixel"},
        {110, 10, 0, "right of the red block"},
        {10, 70, 0, "below the red block"},
        {120, 10, 2, "green block"},
        {219, 69, 2, "green block, last pixel"},
        {210, 130, 3, "blue block"},
        {309, 189, 3, "blue block, last pixel"},
        {310, 189, 0, "right of the blue block"},
        {10, 120, 4, "first check"},
        {18, 120, 5, "second check across"},
        {10, 128, 5, "second check down"},
        {18, 128, 4, "diagonal check"},
        {73, 183, 4, "last check"},
        {74, 183, 0, "right of the checks"},
        {319, 199, 6, "single pixel at the last address of the screen"},
    };
    for (const auto& p : probes)
        EXPECT_EQ(pic.pixels[size_t(p.y) * 320 + size_t(p.x)], p.index) << p.why;

    // 6-bit DAC values: 0 and 63 are black and full intensity.
    struct Colour {
        int index;
        uint8_t r, g, b;
    };
    const Colour colours[] = {
        {0, 0, 0, 0},
        {1, 255, 0, 0},
        {2, 0, 255, 0},
        {3, 0, 0, 255},
        {4, 255, 255, 255},
        {6, 255, 255, 255},  // 70, 80, 255 were stored as 63 each
    };
    for (const auto& c : colours) {
        SCOPED_TRACE(c.index);
        const png_color& e = pic.palette[size_t(c.index)];
        EXPECT_EQ(e.red, c.r);
        EXPECT_EQ(e.green, c.g);
        EXPECT_EQ(e.blue, c.b);
    }
    // 32, 16, 8: the machine widens 6 bits to 8 as (v << 2) | (v >> 4).
    const png_color& mid = pic.palette[5];
    EXPECT_EQ(mid.red, 130);
    EXPECT_EQ(mid.green, 65);
    EXPECT_EQ(mid.blue, 32);
    remove_folder(dir);
}

TEST(PictureCheck, TwoRunsGiveByteIdenticalFiles)
{
    std::string dir1, dir2;
    std::string a = read_file(shoot(&dir1));
    std::string b = read_file(shoot(&dir2));
    EXPECT_FALSE(a.empty());
    EXPECT_TRUE(a == b);
    remove_folder(dir1);
    remove_folder(dir2);
}

}  // namespace
