// Keyboard, timer and mouse in a whole headless program driven by input
// scripts, and the handlers' removal by the exit list on a fatal exit.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/toolkit/run_program.h"

namespace {

class InputProgram : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the generated name over the X characters, so this must be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/qz-input-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    std::string script(const std::string& name, const std::string& text) {
        const std::string path = dir_ + "/" + name;
        // The stream is a temporary, closed at the end of this statement, so the text is on disk
        // before the path is handed to a child program.
        std::ofstream(path) << text;
        return path;
    }
    std::string dir_;
};

// A file that can't be opened gives an empty string, not an error, so callers that compare
// contents must also check for emptiness.
std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Names come in whatever order readdir gives them, and a directory that can't be opened yields an
// empty list.
std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(dir + "/" + e->d_name);
        closedir(d);
    }
    return names;
}

TEST_F(InputProgram, ScriptedKeysReachTheKeyTable) {
    // A held, cursor up (E0-prefixed) tapped, shift tapped, then Esc.
    const std::string keys = script("keys", "0.1 key A down\n0.2 key UP tap\n0.3 key A up\n"
                                            "0.35 key LSHIFT tap\n0.5 key ESC tap\n");
    const ProgramRun run = run_program("input_check", {"keys"}, {{"QZPC_INPUT", keys}, {"QZPC_TIME_LIMIT", "10"}});
    EXPECT_EQ(run.code, 0) << run.err;
    // Plus is a press and minus a release, followed by the scan code: A is 30, cursor up 72, left
    // shift 42, Esc 1. The release of the cursor key tapped at 0.2 comes after A's at 0.3, so the
    // two keys overlap. The four presses are A, cursor up, shift and Esc.
    EXPECT_EQ(run.out, "+30\n+72\n-30\n-72\n+42\n-42\n+1\nesc 1, presses 4\n");
}

TEST_F(InputProgram, ConsoleReadsTypedTextAndKeys) {
    // Typed text goes into the BIOS buffer; keys pass the controller and the
    // BIOS's own INT 9; cursor up reads as 0 then its scan code.
    const std::string keys = script("console", "0 type ok\n0.1 key X tap\n0.2 key UP tap\n0.3 key ENTER tap\n");
    const ProgramRun run =
        run_program("input_check", {"console", "6"}, {{"QZPC_INPUT", keys}, {"QZPC_TIME_LIMIT", "10"}});
    EXPECT_EQ(run.code, 0) << run.err;
    // The six numbers are o, k and x, then 0 and 72 for the single cursor key, then 13 for Enter.
    EXPECT_EQ(run.out, "111 107 120 0 72 13 \n");
}

TEST_F(InputProgram, FatalExitRemovesEveryHandler) {
    const ProgramRun run = run_program("input_check", {"fatal"});
    EXPECT_EQ(run.code, 1);
    // Vector 8 is the timer interrupt and vector 9 the keyboard. The report goes to standard
    // output and the fatal message to standard error, so each is compared on its own.
    EXPECT_EQ(run.out, "vector 8 restored, vector 9 restored\nmouse procedure removed\n");
    EXPECT_EQ(run.err, "boom\n");
}

TEST_F(InputProgram, ExitListRemovalsAfterTheProgramsOwnDoNothing) {
    const ProgramRun run = run_program("input_check", {"removed"});
    EXPECT_EQ(run.code, 0);
    // The order matters: the handlers are reported as removed only after main has returned.
    EXPECT_EQ(run.out, "main returns\nvector 8 restored, vector 9 restored\nmouse procedure removed\n");
}

TEST_F(InputProgram, SameScriptSameSnapshot) {
    // The left button is held across the second move. The right one goes down at 0.7 and is never
    // released, so the script ends with it held.
    const std::string moves = script("mouse", "0.2 mouse move 40 20\n0.4 mouse left down\n0.5 mouse move -100 -30\n"
                                              "0.6 mouse left up\n0.7 mouse right down\n0.8 mouse move 300 300\n"
                                              "1.5 key ESC tap\n");
    std::string shots[2];
    for (int i = 0; i < 2; ++i) {
        // Each run gets its own directory, so the count below sees only that run's snapshot.
        const std::string out = dir_ + "/shots" + std::to_string(i);
        ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
        const ProgramRun run = run_program("input_check", {"mouse"},
                                           {{"QZPC_INPUT", moves}, {"QZPC_SHOTS", out}, {"QZPC_TIME_LIMIT", "10"}});
        EXPECT_EQ(run.code, 0) << run.err;
        // 1.5 s of a 60 Hz tick until the Esc.
        EXPECT_EQ(run.out, "ticks 90\n");
        const auto files = files_in(out);
        ASSERT_EQ(files.size(), 1u);
        shots[i] = read_file(files[0]);
    }
    // Two unreadable or empty files would compare equal, so rule that out before comparing the
    // bytes.
    EXPECT_FALSE(shots[0].empty());
    EXPECT_EQ(shots[0], shots[1]);
}

}  // namespace
