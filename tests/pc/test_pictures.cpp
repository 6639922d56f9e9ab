// Pictures of the BIOS modes and their PNG snapshots, decoded back with libpng.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pc/host.h"
#include "tests/common/png_read.h"

namespace {

// mkdtemp writes the generated name over the X's, so the template must be a writable array. On
// failure the result is empty, which SetUp checks.
std::string temp_dir() {
    char dir[] = "/tmp/qzpc-pic-XXXXXX";
    return mkdtemp(dir) ? dir : "";
}

class Pictures : public ::testing::Test {
protected:
    void SetUp() override {
        pc_reset();
        dir = temp_dir();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        const std::string cmd = "rm -rf '" + dir + "'";
        if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
    }
    std::string dir;
};

TEST_F(Pictures, Mode13hIsIndexedWithTheDacPalette) {
    PcRegs in{}, out{};
    in.eax = 0x0013;
    pc_int386(0x10, &in, &out);
    // Port 0x3C8 selects entry 7, and the three writes to 0x3C9 then set its red, green and blue
    // as 6-bit values.
    pc_outp(0x3C8, 7);
    for (uint8_t v : {63, 32, 0}) pc_outp(0x3C9, v);
    uint8_t* vga = pc_phys(PC_VIDEO_WINDOW, 64000);
    // Multiplying by 7 modulo 256 passes through all 256 values before repeating, and moves on by
    // 192 from one row to the next (320 * 7 = 2240), so a shifted pixel or row would show in the
    // comparison.
    for (int i = 0; i < 64000; ++i) vga[i] = uint8_t(i * 7);
    vga[320 * 199 + 319] = 7;

    PcPicture pic;
    ASSERT_TRUE(pc_picture_capture(&pic));
    EXPECT_TRUE(pic.indexed);
    EXPECT_EQ(pic.width, 320);
    EXPECT_EQ(pic.height, 200);
    const std::string path = dir + "/m13.png";
    ASSERT_TRUE(pc_png_write(path.c_str(), pic));
    const PngPicture png = png_read(path);
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.color_type, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(png.bit_depth, 8);
    EXPECT_EQ(png.width, 320u);
    EXPECT_EQ(png.height, 200u);
    // The frame buffer comes back bit-exact.
    ASSERT_EQ(png.pixels.size(), 64000u);
    EXPECT_EQ(std::memcmp(png.pixels.data(), vga, 64000), 0);
    // 6-bit components widened by repeating their top bits.
    ASSERT_EQ(png.palette.size(), 256u);
    // A component v becomes v << 2 | v >> 4: 63 gives 255, and 32 gives 128 + 2 = 130.
    EXPECT_EQ(png.palette[7].red, 255);
    EXPECT_EQ(png.palette[7].green, 130);
    EXPECT_EQ(png.palette[7].blue, 0);
    // 320x200 on a 4:3 screen: pixels 5 wide to 6 high.
    ASSERT_TRUE(png.has_phys);
    // A pixel is 4/320 of the screen wide and 3/200 high, a ratio of 5 to 6. Densities are the
    // inverse of sizes, so ppu_x to ppu_y is 6 to 5.
    EXPECT_EQ(png.ppu_x * 5, png.ppu_y * 6);
}

TEST_F(Pictures, TextModeIsDrawnWithTheRomFont) {
    uint8_t* text = pc_phys(PC_TEXT_BUFFER, 4000);
    text[0] = 'A';
    text[1] = 0x1E;  // yellow on blue
    // Two bytes per cell and 80 cells per row make cell 81 row 1, column 1. Only the character is
    // written; the attribute stays as the boot left it, and colour 7 is expected below.
    text[2 * 81] = 0xDB;  // row 1, column 1: full block, light grey
    PcPicture pic;
    ASSERT_TRUE(pc_picture_capture(&pic));
    EXPECT_FALSE(pic.indexed);
    ASSERT_EQ(pic.width, 640);
    ASSERT_EQ(pic.height, 400);
    const uint8_t* dac = pc_dac();
    // Three bytes per pixel in a picture 640 wide.
    auto px = [&](int x, int y) { return &pic.pixels[(size_t(y) * 640 + x) * 3]; };
    auto is = [&](const uint8_t* p, int colour) {
        return p[0] == pc_dac_to_8bit(dac[colour * 3]) && p[1] == pc_dac_to_8bit(dac[colour * 3 + 1]) &&
               p[2] == pc_dac_to_8bit(dac[colour * 3 + 2]);
    };
    // 'A' row 0 is .###. in columns 1-5: x = 2..4 ink, rows 0 and 1 alike.
    EXPECT_TRUE(is(px(1, 0), 1));
    // The top row of 'A' is 0x38, which sets columns 2 to 4. Attribute 0x1E gives ink colour 14
    // from its low half and background 1 from its high half.
    EXPECT_TRUE(is(px(2, 0), 14));
    EXPECT_TRUE(is(px(4, 1), 14));
    EXPECT_TRUE(is(px(5, 0), 1));
    EXPECT_TRUE(is(px(0, 14), 1));  // font row 7 is blank
    EXPECT_TRUE(is(px(8 + 3, 16 + 5), 7));
    EXPECT_TRUE(is(px(100, 300), 0));
    const std::string path = dir + "/text.png";
    ASSERT_TRUE(pc_png_write(path.c_str(), pic));
    const PngPicture png = png_read(path);
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.color_type, PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(png.pixels, pic.pixels);
}

// A file that can't be opened gives an empty string, so two missing files compare equal. Callers
// must check that one side is not empty.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs tests/programs/pc_mode13 headless with snapshots; returns its exit status.
int run_program(const std::string& shots, const char* frames) {
    const pid_t pid = fork();
    if (pid == 0) {
        // The environment is changed only in the child, after the fork, so settings do not leak
        // into the test process or the next run.
        setenv("QZPC_DISPLAY", "headless", 1);
        setenv("QZPC_SHOTS", shots.c_str(), 1);
        setenv("QZPC_SHOT_FRAMES", frames, 1);
        setenv("QZPC_TIME_LIMIT", "10", 1);
        unsetenv("QZPC_INPUT");
        const std::string prog = std::string(QZ_TEST_BIN_DIR) + "/pc_mode13";
        execl(prog.c_str(), prog.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit leaves the output buffers and exit handlers copied
        // from the test process alone, and 127 differs from the statuses the tests expect.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status; -1 can't be mistaken for one.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Pictures, HeadlessRunWritesTheSameFramesEveryTime) {
    const std::string a = dir + "/a", b = dir + "/b", last = dir + "/last";
    ASSERT_EQ(run_program(a, "all"), 0);
    ASSERT_EQ(run_program(b, "all"), 0);
    ASSERT_EQ(run_program(last, "last"), 0);
    // Frame 0 is the text screen at boot, 1 and 2 the pictures at the two retraces.
    for (const char* f : {"/frame-000000.png", "/frame-000001.png", "/frame-000002.png"}) {
        const std::string one = slurp(a + f);
        EXPECT_FALSE(one.empty()) << f;
        EXPECT_EQ(one, slurp(b + f)) << f;
    }
    EXPECT_EQ(access((a + "/frame-000003.png").c_str(), F_OK), -1);  // exit showed nothing new
    // With "last" only the final picture is written, but it keeps its frame number, 2, and must
    // match the same frame of the full run byte for byte.
    EXPECT_EQ(access((last + "/frame-000001.png").c_str(), F_OK), -1);
    EXPECT_EQ(slurp(last + "/frame-000002.png"), slurp(a + "/frame-000002.png"));

    const PngPicture first = png_read(a + "/frame-000001.png");
    const PngPicture second = png_read(a + "/frame-000002.png");
    ASSERT_TRUE(first.ok && second.ok);
    ASSERT_EQ(second.pixels.size(), 64000u);
    // Pixel x = 10, y = 20, so the gradient gives 30; twenty rows further down it gives 50.
    EXPECT_EQ(first.pixels[20 * 320 + 10], uint8_t(30));   // gradient x + y
    EXPECT_EQ(second.pixels[20 * 320 + 10], 200);           // the block
    EXPECT_EQ(second.pixels[40 * 320 + 10], uint8_t(50));   // just below it
    // Entry 200: (200 & 63, 50, 63 - 8) widened.
    ASSERT_EQ(second.palette.size(), 256u);
    // 200 & 63 is 8, which widens to 32; 50 widens to 203 and 55 to 223.
    EXPECT_EQ(second.palette[200].red, pc_dac_to_8bit(200 & 63));
    EXPECT_EQ(second.palette[200].green, pc_dac_to_8bit(50));
    EXPECT_EQ(second.palette[200].blue, pc_dac_to_8bit(63 - 8));
    const PngPicture boot = png_read(a + "/frame-000000.png");
    EXPECT_EQ(boot.color_type, PNG_COLOR_TYPE_RGB);
}

TEST_F(Pictures, BadSettingStopsTheStart) {
    // Status 2 is the program's own refusal, distinct from the 127 of a failed execl. The check
    // below confirms that not even the boot frame was written.
    EXPECT_EQ(run_program(dir + "/x", "sometimes"), 2);
    EXPECT_EQ(access((dir + "/x/frame-000000.png").c_str(), F_OK), -1);
}

TEST(ShotFrames, Settings) {
    PcShotMode mode;
    std::vector<uint32_t> frames;
    ASSERT_TRUE(pc_parse_shot_frames("last", &mode, &frames));
    EXPECT_EQ(mode, PC_SHOTS_LAST);
    ASSERT_TRUE(pc_parse_shot_frames("all", &mode, &frames));
    EXPECT_EQ(mode, PC_SHOTS_ALL);
    // A range includes both its ends, so 10-12 expands to 10, 11 and 12.
    ASSERT_TRUE(pc_parse_shot_frames("3,10-12,40", &mode, &frames));
    EXPECT_EQ(mode, PC_SHOTS_LIST);
    EXPECT_EQ(frames, (std::vector<uint32_t>{3, 10, 11, 12, 40}));
    // Refused are non-numbers, empty items, a range running backwards and a range lacking one end.
    for (const char* bad : {"x", "3,", ",3", "5-2", "1,,2", "-1", "7-"})
        EXPECT_FALSE(pc_parse_shot_frames(bad, &mode, &frames)) << bad;
}

}  // namespace
