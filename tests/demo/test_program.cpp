// The whole flyover program, headless, in a child process: its console
// dialogue, the device its answer leads to, a scripted flight that ends
// cleanly and repeats exactly, and the end on a missing data file. The data
// set is the one flyover_data writes.
#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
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
ProgramRun run_in(const std::string& dir, const std::string& program, const std::vector<std::string>& args,
                  std::vector<std::pair<std::string, std::string>> env) {
    char here[PATH_MAX];
    if (!getcwd(here, sizeof here) || chdir(dir.c_str()) != 0) return ProgramRun{};
    env.insert(env.begin(), {"QZPC_TIME_LIMIT", "60"});
    const ProgramRun run = run_program(program, args, env);
    if (chdir(here) != 0) return ProgramRun{};
    return run;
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
    // Runs flyover with the script; snapshots of `frames` go to a new folder.
    ProgramRun fly(const std::string& script_path, const std::string& shots, const std::string& frames,
            std::vector<std::pair<std::string, std::string>> env = {}) {
        std::system(("mkdir -p '" + shots + "'").c_str());
        env.push_back({"QZPC_INPUT", script_path});
        env.push_back({"QZPC_SHOTS", shots});
        env.push_back({"QZPC_SHOT_FRAMES", frames});
        return run_in(data, "flyover", {}, env);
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
