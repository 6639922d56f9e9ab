// The board's front buffer as the headless display writes it: a program's
// swapped frames become RGB snapshots, the same on every run.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/common/png_read.h"

namespace {

// A file that cannot be opened gives an empty string, not an error, so callers must check for that
// themselves.
std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Runs the program in a forked child, so the environment set here never reaches the test process.
// Returns the exit status, or -1 when a signal ended the child.
int run_board_frames(const std::string& shots, const char* board) {
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("QZPC_DISPLAY", "headless", 1);
        setenv("QZPC_SHOTS", shots.c_str(), 1);
        setenv("QZPC_SHOT_FRAMES", "all", 1);
        setenv("QZPC_TIME_LIMIT", "10", 1);
        setenv("QZPC_BOARD", board, 1);
        unsetenv("QZPC_INPUT");
        const std::string prog = std::string(QZ_TEST_BIN_DIR) + "/board_frames";
        execl(prog.c_str(), prog.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit skips the exit handlers and stdio buffers inherited
        // from the test process, and 127 matches neither status the tests expect, 0 or 2.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct BoardFrames : ::testing::Test {
    std::string dir;
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array.
        char d[] = "/tmp/qzpc-board-XXXXXX";
        ASSERT_NE(mkdtemp(d), nullptr);
        dir = d;
    }
    void TearDown() override {
        const std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
};

TEST_F(BoardFrames, SwappedFramesAreTheSnapshots) {
    ASSERT_EQ(run_board_frames(dir + "/a", "voodoo"), 0);
    ASSERT_EQ(run_board_frames(dir + "/b", "voodoo"), 0);
    for (const char* f : {"/frame-000001.png", "/frame-000002.png"}) {
        const std::string one = slurp(dir + "/a" + f);
        // Without this check, a frame missing from both runs would compare equal as two empty
        // strings.
        EXPECT_FALSE(one.empty()) << f;
        EXPECT_EQ(one, slurp(dir + "/b" + f)) << f;
    }
    const PngPicture first = png_read(dir + "/a/frame-000001.png");
    const PngPicture second = png_read(dir + "/a/frame-000002.png");
    ASSERT_TRUE(first.ok && second.ok);
    EXPECT_EQ(first.width, 640u);
    EXPECT_EQ(first.height, 480u);
    EXPECT_EQ(first.color_type, PNG_COLOR_TYPE_RGB);
    // Stops the test here on a short buffer, since the lambda below indexes without bounds checks.
    ASSERT_EQ(first.pixels.size(), 640u * 480 * 3);
    const auto rgb = [](const PngPicture& p, int x, int y) {
        // Rows are packed, three bytes a pixel: (150, 150) starts at (150 * 640 + 150) * 3 =
        // 288450.
        const size_t i = (size_t(y) * 640 + size_t(x)) * 3;
        return uint32_t(p.pixels[i]) << 16 | uint32_t(p.pixels[i + 1]) << 8 | p.pixels[i + 2];
    };
    EXPECT_EQ(rgb(first, 10, 10), 0x0000FFu);    // the clear colour
    EXPECT_EQ(rgb(first, 150, 150), 0xFF0000u);  // inside the triangle
    EXPECT_EQ(rgb(first, 250, 250), 0x0000FFu);  // beyond its hypotenuse
    EXPECT_EQ(rgb(second, 150, 150), 0x00FF00u);
    // Exit showed nothing new: the board is still what the monitor shows.
    EXPECT_NE(access((dir + "/a/frame-000003.png").c_str(), F_OK), 0);
}

TEST_F(BoardFrames, NoBoardInTheMachine) { EXPECT_EQ(run_board_frames(dir + "/n", "none"), 2); }

}  // namespace
