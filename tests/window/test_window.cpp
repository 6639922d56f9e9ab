// The live window under a virtual X server (Xvfb): its picture is the
// headless snapshot of the same frame stretched to 4:3 with nearest
// neighbours, and a key sent to the window reaches the key table. Skipped
// where no Xvfb is installed or the build has no window (no SDL2); nothing
// here needs a real display.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "pc/host.h"
#include "tests/common/png_read.h"
#include "tests/toolkit/run_program.h"

namespace {

bool have_program(const char* name) {
    const std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// Any 8-bit PNG (indexed or RGB) as RGB triples.
bool read_png(const std::string& path, Picture* pic) {
    const PngPicture png = png_read(path, true);
    if (!png.ok || png.pixels.size() != size_t(png.width) * size_t(png.height) * 3) return false;
    pic->width = int(png.width);
    pic->height = int(png.height);
    pic->rgb = png.pixels;
    return true;
}

// The host's GL and D-Bus libraries keep allocations to the end; the live
// window runs are not the place to look for our own leaks.
std::string no_leak_check() {
    const char* given = std::getenv("ASAN_OPTIONS");
    return std::string(given && *given ? given : "") + (given && *given ? ":" : "") + "detect_leaks=0";
}

class Window : public ::testing::Test {
protected:
    void SetUp() override {
        if (!pc_window_built()) GTEST_SKIP() << "this build has no window (SDL2 was not found)";
        if (!have_program("Xvfb")) GTEST_SKIP() << "no Xvfb";
#if defined(__SANITIZE_ADDRESS__)
        // Real-time runs against the host's X libraries: under the sanitizers
        // they fall behind the scripted input, so the plain build checks them.
        GTEST_SKIP() << "live window runs are checked in the plain build";
#endif
        char tmpl[] = "/tmp/qz-window-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // Xvfb picks a free display and writes its number to the pipe.
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        xvfb_ = fork();
        if (xvfb_ == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            freopen("/dev/null", "w", stderr);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char buf[16] = {};
        const ssize_t n = read(fds[0], buf, sizeof buf - 1);
        close(fds[0]);
        ASSERT_GT(n, 0) << "Xvfb did not start";
        display_ = ":" + std::string(buf, size_t(n));
        while (!display_.empty() && (display_.back() == '\n' || display_.back() == ' ')) display_.pop_back();
    }
    void TearDown() override {
        if (xvfb_ > 0) {
            kill(xvfb_, SIGTERM);
            waitpid(xvfb_, nullptr, 0);
        }
        if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    // Runs window_check in the window while xdotool focuses the window and
    // then performs the given actions.
    // A real-time run can miss its input when the host is slow to start the
    // program or the X server; such a run is tried again, up to three times.
    ProgramRun run_live_until(const std::vector<std::string>& args, const std::vector<std::string>& actions,
                              const std::string& expected) {
        ProgramRun live;
        for (int attempt = 0; attempt < 3; attempt++) {
            live = run_live(args, actions);
            if (live.code == 0 && live.out == expected) break;
        }
        return live;
    }
    ProgramRun run_live(const std::vector<std::string>& args, const std::vector<std::string>& actions,
                        const std::string& program = "window_check",
                        std::vector<std::pair<std::string, std::string>> env = {}) {
        std::vector<std::string> words = {"xdotool", "search", "--sync", "--name", "Quazel", "windowfocus", "--sync"};
        words.insert(words.end(), actions.begin(), actions.end());
        const pid_t sender = fork();
        if (sender == 0) {
            setenv("DISPLAY", display_.c_str(), 1);
            freopen("/dev/null", "w", stderr);
            std::vector<char*> argv;
            for (std::string& w : words) argv.push_back(w.data());
            argv.push_back(nullptr);
            execvp("xdotool", argv.data());
            _exit(127);
        }
        env.insert(env.begin(), {{"QZPC_DISPLAY", "window"}, {"DISPLAY", display_}, {"ASAN_OPTIONS", no_leak_check()}});
        const ProgramRun live = run_program(program, args, env);
        int status = 0;
        waitpid(sender, &status, 0);
        return live;
    }

    std::string dir_;
    std::string display_;
    pid_t xvfb_ = -1;
};

TEST_F(Window, PictureIsTheHeadlessFrameStretchedTo4By3) {
    const std::string shots = dir_ + "/shots";
    ASSERT_EQ(mkdir(shots.c_str(), 0755), 0);
    const ProgramRun headless = run_program("window_check", {"5"}, {{"QZPC_SHOTS", shots}});
    ASSERT_EQ(headless.code, 0) << headless.err;
    const std::string capture = dir_ + "/window.png";
    const ProgramRun live = run_program("window_check", {"20"},
                                        {{"QZPC_DISPLAY", "window"}, {"DISPLAY", display_},
                                         {"QZPC_WINDOW_CAPTURE", capture}, {"ASAN_OPTIONS", no_leak_check()}});
    ASSERT_EQ(live.code, 0) << live.err;
    EXPECT_EQ(live.out, "no key\n");

    Picture frame, window;
    ASSERT_TRUE(read_png(shots + "/frame-000005.png", &frame) || read_png(shots + "/frame-000006.png", &frame));
    ASSERT_TRUE(read_png(capture, &window)) << "the window wrote no capture";
    ASSERT_EQ(frame.width, 320);
    ASSERT_EQ(frame.height, 200);
    // The window's default size is 4:3 and filled edge to edge.
    ASSERT_EQ(window.width * 3, window.height * 4);
    int mismatches = 0;
    for (int y = 0; y < window.height; ++y) {
        for (int x = 0; x < window.width; ++x) {
            // Nearest neighbour: the source pixel under the target pixel's
            // centre. Where the centre and the corner pick different source
            // pixels, either is right.
            const int sx = int((x + 0.5) * frame.width / window.width);
            const int sy = int((y + 0.5) * frame.height / window.height);
            const int cx = x * frame.width / window.width;
            const int cy = y * frame.height / window.height;
            const uint8_t* w = &window.rgb[(size_t(y) * size_t(window.width) + size_t(x)) * 3];
            const uint8_t* a = &frame.rgb[(size_t(sy) * 320 + size_t(sx)) * 3];
            const uint8_t* b = &frame.rgb[(size_t(cy) * 320 + size_t(cx)) * 3];
            const bool same_a = w[0] == a[0] && w[1] == a[1] && w[2] == a[2];
            const bool same_b = w[0] == b[0] && w[1] == b[1] && w[2] == b[2];
            if (!same_a && !same_b) ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0);
    // The drawn colours themselves: red bar top left, grey band across.
    const uint8_t* top_left = &window.rgb[(size_t(10) * size_t(window.width) + 10) * 3];
    EXPECT_EQ(top_left[0], 255);
    EXPECT_EQ(top_left[1], 0);
    EXPECT_EQ(top_left[2], 0);
}

TEST_F(Window, HostKeyReachesTheKeyTable) {
    if (!have_program("xdotool")) GTEST_SKIP() << "no xdotool";
    // Once the window is up, focus it and press A a few times, each held
    // longer than a frame (the program reads the table once per frame); the
    // first may come before the program has installed its handler.
    const ProgramRun live = run_live_until({"1400"}, {"keydown", "a", "sleep", "0.4", "keyup", "a", "sleep", "0.4",
                                                "keydown", "a", "sleep", "0.4", "keyup", "a", "sleep", "0.8",
                                                "keydown", "a", "sleep", "0.4", "keyup", "a", "sleep", "1.5",
                                                "keydown", "a", "sleep", "0.4", "keyup", "a", "sleep", "3",
                                                "keydown", "a", "sleep", "0.4", "keyup", "a"},
                                            "key A\n");
    EXPECT_EQ(live.code, 0) << live.err;
    EXPECT_EQ(live.out, "key A\n");
}

TEST_F(Window, HostMouseMotionAndButtonsReachTheWords) {
    if (!have_program("xdotool")) GTEST_SKIP() << "no xdotool";
    // Relative motion while the window has the focus: 40 mickeys right are
    // 40 driver steps, 20 pixels; 20 up at 16 mickeys per 8 pixels are 10.
    // The program first needs time to initialise the mouse, which centres it.
    const ProgramRun live = run_live_until({"1400", "mouse"},
                                     {"sleep", "4", "mousemove_relative", "--", "40", "0", "sleep", "0.3",
                                      "mousemove_relative", "--", "0", "-20", "sleep", "0.3", "mousedown", "1",
                                      "sleep", "0.5", "mouseup", "1"},
                                     "mouse 180 90 buttons 1\n");
    EXPECT_EQ(live.code, 0) << live.err;
    EXPECT_EQ(live.out, "mouse 180 90 buttons 1\n");
}

// A whole flyover session as a user has it: the answer 'n', flying forward
// with A, firing with Space, then Esc held, which ends the program (exit 0);
// the window's last picture shows the landscape under the sky. A time limit
// ends a run whose keys are lost, rather than letting it fly on.
TEST_F(Window, AFlyoverSessionFliesFiresAndEndsOnEsc) {
    if (!have_program("xdotool")) GTEST_SKIP() << "no xdotool";
    const std::string data = dir_ + "/data";
    ASSERT_EQ(mkdir(data.c_str(), 0755), 0);
    const ProgramRun made = run_program("flyover_data", {data});
    ASSERT_EQ(made.code, 0) << made.err;
    const std::string capture = dir_ + "/flyover.png";
    const std::string dialogue =
        "Quazel Terrain Demo\n"
        "Keys: A/Z   - Move forward and backward\n"
        "      Space - Fire Missiles\n"
        "Use the mouse to steer\n"
        "Use 3Dfx? (y/n)\n";
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(data.c_str()), 0);  // flyover opens its files by bare name
    ProgramRun live;
    for (int attempt = 0; attempt < 3; attempt++) {
        std::remove(capture.c_str());
        live = run_live({},
                        {"sleep", "1", "key", "n", "sleep", "2", "keydown", "a", "sleep", "2", "keyup", "a",
                         "keydown", "space", "sleep", "0.6", "keyup", "space", "sleep", "1", "keydown", "Escape",
                         "sleep", "2", "keyup", "Escape"},
                        "flyover", {{"QZPC_WINDOW_CAPTURE", capture}, {"QZPC_TIME_LIMIT", "30"}});
        if (live.code == 0 && live.out == dialogue) break;
    }
    ASSERT_EQ(chdir(here), 0);
    EXPECT_EQ(live.code, 0) << live.err;
    EXPECT_EQ(live.out, dialogue);
    Picture window;
    ASSERT_TRUE(read_png(capture, &window)) << "the window wrote no capture";
    ASSERT_EQ(window.width * 3, window.height * 4);
    // The landscape: green ground in the lower half, sky blue in the upper.
    long ground = 0, sky = 0, lower = 0, upper = 0;
    for (int y = 0; y < window.height; y++)
        for (int x = 0; x < window.width; x++) {
            const uint8_t* p = &window.rgb[(size_t(y) * size_t(window.width) + size_t(x)) * 3];
            if (y >= window.height / 2) {
                lower++;
                ground += p[1] > p[0] && p[1] > p[2];
            } else {
                upper++;
                sky += p[2] > p[0] && p[2] > p[1];
            }
        }
    EXPECT_GT(ground, lower / 4) << "green ground below";
    EXPECT_GT(sky, upper / 2) << "blue sky above";
}

// Without the window in the build, asking for it is a bad setting: the
// machine says so and the program ends at once with code 2.
TEST(WindowSetting, WindowWithoutTheFrontEndIsABadSetting) {
    if (pc_window_built()) GTEST_SKIP() << "this build has the window";
    const ProgramRun run = run_program("window_check", {"5"}, {{"QZPC_DISPLAY", "window"}});
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("QZPC_DISPLAY=window: this build has no window"), std::string::npos) << run.err;
}

}  // namespace
