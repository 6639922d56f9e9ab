// The exit list and the fatal exits, each run in a child process.
#include <gtest/gtest.h>

#include <string>

#include "tests/toolkit/run_program.h"

namespace {

struct ExitCase {
    const char* scenario;
    int code;
    const char* out;  // the whole of standard output
    const char* err;  // the whole of standard error
};

std::string repeat(const std::string& line, int n)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += line;
    return s;
}

TEST(ExitList, RunsLastFirstExactlyOnceOnEveryExit)
{
    const std::string p32 = repeat("P\n", 32);
    const std::string full = "registered 32, 33rd -1\n" + p32;
    const ExitCase cases[] = {
        // Return from main runs the list, last registered first.
        {"order", 0, "main returns\nR\nQ\nP\n", ""},
        // 32 slots; the 33rd registration is refused and never runs.
        {"full", 0, full.c_str(), ""},
        // An explicit run: registrations during and after it are refused, a
        // nested or second run does nothing, and the exit at the end of main
        // runs nothing again.
        {"after_run", 7, "run again\nlate -1\nQ\ncount 33, after -1\nmain returns\n", ""},
        // A procedure that ends the program: the rest still run, once each,
        // and the last exit code counts.
        {"reenter", 5, "R\nexit again\nP\n", ""},
        {"reenter_pc", 6, "R\npc exit again\nP\n", ""},
        // kbx_fatal: message on stderr, no mode change, the list runs.
        {"fatal", 1, "mode 19\nP\n", "something broke\n"},
        // A DOS memory request the host cannot meet is fatal, without a mode change.
        {"dos_memory", 1, "mode 19\n", "DPMI_allocRealSeg failed!\n"},
        // So is a full descriptor table.
        {"selectors", 1, "mode 19\n", "DPMI_allocSelector() failed!\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        ProgramRun run = run_program("exit_check", {c.scenario});
        EXPECT_EQ(run.code, c.code);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

TEST(ExitList, TimeLimitEndsAStuckProgramWithCode3)
{
    // The program waits for retraces for ever; only the machine's time limit
    // (virtual seconds) can end it, and it ends through the exit list.
    ProgramRun run = run_program("exit_check", {"stuck"}, {{"QZPC_TIME_LIMIT", "0.5"}});
    EXPECT_EQ(run.code, 3);
    EXPECT_EQ(run.out, "P\n");
    EXPECT_FALSE(run.err.empty());
}

TEST(ExitList, UsedUpInputScriptEndsAStuckProgramAfterItsBudget)
{
    // With a script and no time limit, a headless run still ends: a minute
    // of virtual time after the script's last event, through the exit list.
    const std::string script = ::testing::TempDir() + "used_up.in";
    FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("0.25 key A tap\n", f);
    std::fclose(f);
    ProgramRun run = run_program("exit_check", {"stuck"}, {{"QZPC_INPUT", script}});
    EXPECT_EQ(run.code, 3);
    EXPECT_EQ(run.out, "P\n");
    EXPECT_NE(run.err.find("input script used up 60 virtual seconds ago"), std::string::npos) << run.err;
}

}  // namespace
