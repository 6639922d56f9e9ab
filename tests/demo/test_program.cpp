// The whole flyover program, headless, in a child process: its console
// dialogue, the device its answer leads to, a scripted flight that ends
// cleanly and repeats exactly, and the end on a missing data file. The data
// set is the one flyover_data writes.
#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/common/png_read.h"
#include "tests/toolkit/run_program.h"

namespace {

// Runs a program of the build in `dir` (flyover opens its data files by
// bare name in the current folder, and the child inherits the folder).
ProgramRun run_in_at(const std::string& dir, const std::string& path, const std::vector<std::string>& args,
                     std::vector<std::pair<std::string, std::string>> env) {
    char here[PATH_MAX];
    if (!getcwd(here, sizeof here) || chdir(dir.c_str()) != 0) return ProgramRun{};
    env.insert(env.begin(), {"QZPC_TIME_LIMIT", "60"});
    const ProgramRun run = run_program_at(path, args, env);
    if (chdir(here) != 0) return ProgramRun{};
    return run;
}

ProgramRun run_in(const std::string& dir, const std::string& program, const std::vector<std::string>& args,
                  std::vector<std::pair<std::string, std::string>> env) {
    return run_in_at(dir, std::string(QZ_TEST_BIN_DIR) + "/" + program, args, std::move(env));
}

std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

const char kDialogue[] =
    "Quazel Terrain Demo\n"
    "Keys: A/Z   - Move forward and backward\n"
    "      Space - Fire Missiles\n"
    "Use the mouse to steer\n"
    "Use 3Dfx? (y/n)\n";

class Flyover : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qz-flyover-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        data = root + "/data";
        ASSERT_EQ(std::system(("mkdir -p '" + data + "'").c_str()), 0);
        const ProgramRun made = run_in(root, "flyover_data", {data}, {});
        ASSERT_EQ(made.code, 0) << made.err;
    }
    void TearDown() override { std::system(("rm -rf '" + root + "'").c_str()); }

    std::string script(const std::string& name, const std::string& text) {
        const std::string path = root + "/" + name;
        std::ofstream(path) << text;
        return path;
    }
    // Runs flyover (or the program file at `program`) with the script;
    // snapshots of `frames` go to a new folder.
    ProgramRun fly(const std::string& script_path, const std::string& shots, const std::string& frames,
            std::vector<std::pair<std::string, std::string>> env = {},
            const std::string& program = std::string(QZ_TEST_BIN_DIR) + "/flyover") {
        std::system(("mkdir -p '" + shots + "'").c_str());
        env.push_back({"QZPC_INPUT", script_path});
        env.push_back({"QZPC_SHOTS", shots});
        env.push_back({"QZPC_SHOT_FRAMES", frames});
        return run_in_at(data, program, {}, env);
    }
    // Size of the last snapshot in the folder.
    std::pair<uint32_t, uint32_t> last_picture(const std::string& shots) {
        const std::vector<std::string> names = files_in(shots);
        if (names.empty()) return {0, 0};
        const PngPicture p = png_read(shots + "/" + names.back());
        return {p.width, p.height};
    }
    bool board_module_built() { return access((std::string(QZ_TEST_BIN_DIR) + "/libglide2x.so").c_str(), R_OK) == 0; }

    std::string root, data;
};

TEST_F(Flyover, DialogueThenTheVgaDevice) {
    struct Case {
        const char* answer;
        const char* why;
    };
    // Any key but y or Y asks for VGA, Enter included.
    for (const Case c : {Case{"0 type n\n", "n"}, Case{"0 key ENTER tap\n", "Enter"}}) {
        const std::string shots = root + "/shots-" + c.why;
        const ProgramRun run = fly(script(std::string("s-") + c.why, std::string(c.answer) + "1 key ESC tap\n"), shots, "last");
        EXPECT_EQ(run.code, 0) << c.why << run.err;
        EXPECT_EQ(run.out, kDialogue) << c.why;
        EXPECT_EQ(last_picture(shots), std::make_pair(320u, 200u)) << c.why << ": mode 13h";
    }
}

TEST_F(Flyover, AnsweringYesWithoutABoardFallsBackToVesaThenVga) {
    if (!board_module_built()) GTEST_SKIP() << "the 3D board module is not built";
    const std::string s = script("yes", "0 type y\n1 key ESC tap\n");
    const ProgramRun vesa = fly(s, root + "/vesa", "last", {{"QZPC_BOARD", "none"}});
    EXPECT_EQ(vesa.code, 0) << vesa.err << vesa.out;
    EXPECT_EQ(vesa.out, kDialogue);
    const auto size = last_picture(root + "/vesa");
    EXPECT_GT(size.first, 320u) << "a VESA mode";
    const ProgramRun vga = fly(s, root + "/vga", "last", {{"QZPC_BOARD", "none"}, {"QZPC_VBE", "none"}});
    EXPECT_EQ(vga.code, 0) << vga.err << vga.out;
    EXPECT_EQ(last_picture(root + "/vga"), std::make_pair(320u, 200u));
}

// Without the board library beside the program (a copy of flyover alone in
// a folder), 'y' finds no board: the opener goes on to VESA, then VGA.
TEST_F(Flyover, AnsweringYesWithoutTheBoardLibraryFallsBackToVesaThenVga) {
    const std::string alone = root + "/alone";
    ASSERT_EQ(std::system(("mkdir -p '" + alone + "' && cp '" QZ_TEST_BIN_DIR "/flyover' '" + alone + "/'").c_str()), 0);
    const std::string s = script("yes-alone", "0 type y\n1 key ESC tap\n");
    const ProgramRun vesa = fly(s, root + "/alone-vesa", "last", {{"QZPC_BOARD", "voodoo"}}, alone + "/flyover");
    EXPECT_EQ(vesa.code, 0) << vesa.err << vesa.out;
    EXPECT_EQ(vesa.out, kDialogue);
    EXPECT_GT(last_picture(root + "/alone-vesa").first, 320u) << "a VESA mode";
    const ProgramRun vga = fly(s, root + "/alone-vga", "last", {{"QZPC_BOARD", "voodoo"}, {"QZPC_VBE", "none"}},
                               alone + "/flyover");
    EXPECT_EQ(vga.code, 0) << vga.err << vga.out;
    EXPECT_EQ(vga.out, kDialogue);
    EXPECT_EQ(last_picture(root + "/alone-vga"), std::make_pair(320u, 200u));
}

// Kinds of pixels near the centre of the board's snapshots (the middle half
// of the width, below the top fifth), where the shots fly. The missile is
// grey, lit white by the head light: bright and neutral. Smoke puffs and
// shrapnel are mid grey, over a landscape and sky that are strongly green,
// sand or blue.
struct FrameCounts {
    int missile = 0;  // bright neutral pixels
    int grey = 0;     // mid-grey pixels: smoke and shrapnel
};

FrameCounts count_frame(const PngPicture& shot) {
    FrameCounts c;
    for (uint32_t y = shot.height / 5; y < shot.height; y++)
        for (uint32_t x = shot.width / 4; x < shot.width * 3 / 4; x++) {
            const uint8_t* p = &shot.pixels[(size_t(y) * shot.width + x) * 3];
            const int lo = std::min({p[0], p[1], p[2]}), hi = std::max({p[0], p[1], p[2]});
            if (lo >= 150 && hi - lo <= 30) c.missile++;
            else if (lo >= 40 && hi - lo <= 24) c.grey++;
        }
    return c;
}

TEST_F(Flyover, OnTheBoardMissilesExplosionsAndSmokeShowAndTheFlightRepeatsExactly) {
    if (!board_module_built()) GTEST_SKIP() << "the 3D board module is not built";
    // Fly forward pitched down a little and fire two missiles (frames about
    // 70 and 91), which hit the ground ahead within some 40 frames, long
    // before their 100 frames of life. Frames 60 and 70, before the first
    // shot, give the counts the scene has of its own.
    const std::string flight =
        "0 type y\n"
        "0.2 key A down\n"
        "0.4 mouse move 0 -10\n"
        "1.0 key SPACE tap\n"
        "1.3 key SPACE tap\n"
        "1.8 key ESC tap\n";
    const std::vector<int> frames = {60, 70, 75, 80, 85, 90, 95, 100, 105, 110, 115, 120};
    std::string list;
    for (int f : frames) list += (list.empty() ? "" : ",") + std::to_string(f);
    const std::vector<std::pair<std::string, std::string>> board = {{"QZPC_BOARD", "voodoo"}};
    const std::string a = root + "/board-a", b = root + "/board-b";
    const ProgramRun run_a = fly(script("board-shots.in", flight), a, list, board);
    const ProgramRun run_b = fly(script("board-shots.in", flight), b, list, board);
    ASSERT_EQ(run_a.code, 0) << run_a.err;
    ASSERT_EQ(run_b.code, 0) << run_b.err;
    const std::vector<std::string> names = files_in(a);
    ASSERT_EQ(names.size(), frames.size());
    ASSERT_EQ(names, files_in(b));
    int flying = 0, debris_after = 0, last_missile = 0, scene_grey = 0;
    std::string summary;
    for (size_t i = 0; i < names.size(); i++) {
        const std::string& n = names[i];
        // Byte-identical run to run.
        EXPECT_EQ(read_file(a + "/" + n), read_file(b + "/" + n)) << n;
        const PngPicture shot = png_read(a + "/" + n, true);
        ASSERT_TRUE(shot.ok) << n;
        ASSERT_EQ(shot.width, 640u) << n << ": the board's mode";
        const FrameCounts c = count_frame(shot);
        summary += n + ": missile " + std::to_string(c.missile) + ", grey " + std::to_string(c.grey) + "\n";
        if (frames[i] <= 70) {
            EXPECT_EQ(c.missile, 0) << n << ": before the first shot";
            scene_grey = std::max(scene_grey, c.grey);
        } else if (c.missile > 40) {
            flying++;
            last_missile = frames[i];
        } else if (frames[i] > 100 && c.grey > scene_grey + 150) {
            debris_after++;
        }
    }
    // The missiles fly (they vanished on the board while the sprites' alpha
    // test stayed on), are gone by frame 110 where their life would last to
    // frame 170 (they hit the ground: explosions), and the smoke they trailed
    // and the shrapnel stay in the air after them.
    EXPECT_GE(flying, 4) << summary;
    EXPECT_LE(last_missile, 105) << summary;
    EXPECT_GE(debris_after, 3) << summary;
}

TEST_F(Flyover, AScriptedFlightEndsCleanlyAndRepeatsExactly) {
    const std::string s = script("flight",
                                 "0 type n\n"
                                 "0.2 key A down\n"
                                 "0.5 mouse move 12 -3\n"
                                 "1.0 key SPACE tap\n"
                                 "1.3 key SPACE tap\n"
                                 "1.6 key F1 tap\n"
                                 "2.2 key A up\n"
                                 "2.4 key F1 tap\n"
                                 "3.0 key ESC tap\n");
    const std::string first = root + "/first", second = root + "/second";
    const ProgramRun a = fly(s, first, "all");
    const ProgramRun b = fly(s, second, "all");
    ASSERT_EQ(a.code, 0) << a.err;
    ASSERT_EQ(b.code, 0) << b.err;
    const std::vector<std::string> names = files_in(first);
    EXPECT_GT(names.size(), 150u) << "about 70 frames a second for three seconds";
    ASSERT_EQ(names, files_in(second));
    int differing = 0;
    for (const std::string& n : names) differing += read_file(first + "/" + n) != read_file(second + "/" + n);
    EXPECT_EQ(differing, 0);
    // The flight moves: the first and the last frame differ.
    EXPECT_NE(read_file(first + "/" + names.front()), read_file(first + "/" + names.back()));
}

TEST_F(Flyover, EscHeldBeforeTheFirstFrameEndsWithoutDrawingOne) {
    const std::string shots = root + "/esc";
    const ProgramRun run = fly(script("esc", "0 type n\n0.001 key ESC down\n"), shots, "all");
    EXPECT_EQ(run.code, 0) << run.err;
    // Whatever the machine showed is black: no frame with its sky was drawn.
    for (const std::string& n : files_in(shots)) {
        const PngPicture p = png_read(shots + "/" + n, true);
        ASSERT_TRUE(p.ok) << n;
        EXPECT_EQ(std::count(p.pixels.begin(), p.pixels.end(), 0), std::ptrdiff_t(p.pixels.size())) << n;
    }
}

TEST_F(Flyover, AMissingDataFileEndsTheProgramNamingIt) {
    ASSERT_EQ(std::remove((data + "/sky.qzo").c_str()), 0);
    const ProgramRun run = fly(script("n", "0 type n\n1 key ESC tap\n"), root + "/none", "last");
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.out.find("flyover: cannot load sky.qzo"), std::string::npos) << run.out;
}

}  // namespace
