// DOS file names, the console keys, input scripts and the exit hooks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "pc/host.h"

namespace {

// Drives the host layer that stands in for DOS: path lookup, the console, input scripts and exit
// hooks. The host keeps its state for the whole process, so tests that use it begin with pc_reset
// or pc_boot, while the parser tests call pc_script_parse alone. A script named in PcSettings is
// parsed at boot, and its events come due as virtual time passes or frames are shown, reaching the
// program as keys or mouse sink calls. Exit tests run in a child process, since they end it.
std::string make_tree() {
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char dir[] = "/tmp/qzpc-dos-XXXXXX";
    if (!mkdtemp(dir)) return "";
    const std::string root = dir;
    mkdir((root + "/Data").c_str(), 0777);
    mkdir((root + "/Data/Tex").c_str(), 0777);
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before any test opens it.
    std::ofstream(root + "/Data/Tex/Sky.PCX") << "sky";
    std::ofstream(root + "/Data/hf1.pcx") << "hf1";
    return root;
}

TEST(DosNames, ComponentsMatchWithoutCase) {
    const std::string root = make_tree();
    // With an empty root the paths below would start at the real file system root.
    ASSERT_FALSE(root.empty());
    char path[512];
    struct Case {
        std::string dos, host;
    } cases[] = {
        {root + "\\DATA\\TEX\\SKY.PCX", root + "/Data/Tex/Sky.PCX"},
        {root + "/data/tex/sky.pcx", root + "/Data/Tex/Sky.PCX"},
        {root + "\\data\\HF1.PCX", root + "/Data/hf1.pcx"},
        {root + "\\data\\tex", root + "/Data/Tex"},            // directories too
        {root + "\\data\\new.log", root + "/Data/new.log"},    // a new file keeps its name
        {root + "\\\\data\\.\\tex\\", root + "/Data/./Tex"},
        {"C:" + root + "\\DATA", root + "/Data"},               // the drive letter goes
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(pc_dos_path(c.dos.c_str(), path, sizeof path)) << c.dos;
        EXPECT_EQ(std::string(path), c.host) << c.dos;
    }
    EXPECT_FALSE(pc_dos_path(cases[0].dos.c_str(), path, 8));  // does not fit
    EXPECT_FALSE(pc_dos_path("", path, sizeof path));

    pc_reset();
    FILE* f = pc_fopen((root + "\\DATA\\TEX\\SKY.PCX").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // Three bytes are read into four zeroed ones, so the text stays terminated.
    char buf[4] = {};
    EXPECT_EQ(std::fread(buf, 1, 3, f), 3u);
    EXPECT_EQ(std::string(buf), "sky");
    std::fclose(f);
    // The directory is found as Data, but the file is new and is created as LOG.TXT, just as it
    // was spelled.
    f = pc_fopen((root + "\\DATA\\LOG.TXT").c_str(), "wt");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_EQ(access((root + "/Data/LOG.TXT").c_str(), F_OK), 0);
    EXPECT_EQ(pc_fopen((root + "\\NOPE\\X").c_str(), "rb"), nullptr);
    std::string cmd = "rm -rf '" + root + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

// --- Console ---------------------------------------------------------------

TEST(Console, KeysFromTheBufferThenEndOfInput) {
    pc_reset();
    EXPECT_EQ(pc_kbhit(), 0);
    // A key word holds the scan code in the high byte and the character in the low byte. When the
    // character is 0, pc_getch needs two calls: first 0, then the scan code.
    pc_bios_key_push(0x1E61);  // 'a'
    pc_bios_key_push(0x4800);  // cursor up: no character
    EXPECT_EQ(pc_kbhit(), 1);
    EXPECT_EQ(pc_getch(), 'a');
    EXPECT_EQ(pc_getch(), 0);
    EXPECT_EQ(pc_getch(), 0x48);
    // No source of keys left: Enter once, then Esc, and kbhit stays honest.
    EXPECT_EQ(pc_getch(), '\r');
    EXPECT_EQ(pc_getch(), 0x1B);
    EXPECT_EQ(pc_getch(), 0x1B);
    EXPECT_EQ(pc_kbhit(), 0);
}

TEST(Console, BufferHoldsFifteenKeys) {
    pc_reset();
    int pushed = 0;
    while (pc_bios_key_push(uint16_t(0x1E00 | ('a' + pushed % 26)))) ++pushed;
    // The sixteenth push is refused, which ends the loop; the keys then come out in the order they
    // went in.
    EXPECT_EQ(pushed, 15);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(pc_getch(), 'a' + i % 26);
}

// Returns the path of a new temporary script, which the caller unlinks, or an empty string on
// failure.
std::string write_script(const std::string& text) {
    char name[] = "/tmp/qzpc-script-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return "";
    if (write(fd, text.data(), text.size()) != ssize_t(text.size())) return "";
    close(fd);
    return name;
}

TEST(Console, ScriptTypesAtItsTimes) {
    const std::string path = write_script("# answer the question\n0.5 type y\n2 type hello world\\r\n");
    PcSettings s;
    s.input = path;
    std::string error;
    ASSERT_TRUE(pc_boot(s, &error)) << error;
    EXPECT_EQ(pc_kbhit(), 0);
    EXPECT_EQ(pc_getch(), 'y');  // waits in virtual time for the event
    EXPECT_GE(pc_host_seconds(), 0.5);
    // The upper bound shows that the wait ends at the event and does not overshoot it.
    EXPECT_LT(pc_host_seconds(), 0.51);
    // A polling loop reaches the next event quickly too.
    int polls = 0;
    while (!pc_kbhit()) ++polls;
    EXPECT_GE(pc_host_seconds(), 2.0);
    // Each empty poll has to move virtual time on, or the loop would never end. Covering about 1.5
    // s in under 400 polls means nearly 4 ms or more per poll on average.
    EXPECT_LT(polls, 400);
    std::string got;
    for (int i = 0; i < 12; ++i) got += char(pc_getch());
    EXPECT_EQ(got, "hello world\r");  // 12 keys, more than the buffer would refuse at once
    EXPECT_EQ(pc_getch(), '\r');      // the script is over
    unlink(path.c_str());
}

TEST(Console, ScriptKeysReachTheBiosWithoutAController) {
    // Events due at the same moment fire in file order, so A is pressed while Shift is held and
    // arrives as a capital.
    const std::string path = write_script("0 key LSHIFT down\n0 key A tap\n0 key LSHIFT up\n0.5 key up tap\n");
    PcSettings s;
    s.input = path;
    std::string error;
    ASSERT_TRUE(pc_boot(s, &error)) << error;
    // The machine attaches a keyboard controller when one is built in; the
    // key then arrives through INT 9 all the same.
    EXPECT_EQ(pc_getch(), 'A');
    EXPECT_EQ(pc_getch(), 0);
    EXPECT_EQ(pc_getch(), 0x48);
    unlink(path.c_str());
}

int g_moves[2];
int g_buttons[3];
void sink_move(int dx, int dy) {
    g_moves[0] += dx;
    g_moves[1] += dy;
}
// A press adds 1 and a release takes 10, so the sum tells them apart: 1 after a press, -9 after
// press and release.
void sink_button(int button, bool down) { g_buttons[button] += down ? 1 : -10; }

TEST(Console, FrameEventsAndMouseSinks) {
    const std::string path = write_script("@2 type x\n0.1 mouse move 3 -4\n0.2 mouse move 1 1\n"
                                          "@1 mouse middle down\n@3 mouse middle up\n");
    PcSettings s;
    s.input = path;
    std::string error;
    ASSERT_TRUE(pc_boot(s, &error)) << error;
    pc_input_attach_mouse(sink_move, sink_button);
    // 300 ms passes both timed moves, 3 + 1 = 4 and -4 + 1 = -3, but leaves the events tied to
    // frames waiting.
    pc_delay(300);
    EXPECT_EQ(g_moves[0], 4);
    EXPECT_EQ(g_moves[1], -3);
    EXPECT_EQ(pc_kbhit(), 0);  // frame 2 has not been shown
    // Frame events count calls to pc_frame_shown: the first releases the middle press, the second
    // the typed x, the third the middle release.
    pc_frame_shown();
    EXPECT_EQ(g_buttons[2], 1);
    EXPECT_EQ(pc_kbhit(), 0);
    pc_frame_shown();
    EXPECT_EQ(pc_kbhit(), 1);
    EXPECT_EQ(pc_getch(), 'x');
    pc_frame_shown();
    EXPECT_EQ(g_buttons[2], -9);
    unlink(path.c_str());
}

TEST(Console, BadScriptStopsTheBoot) {
    const std::string path = write_script("0 type a\n1 fly away\n");
    PcSettings s;
    s.input = path;
    std::string error;
    // The whole script is checked at boot, so a bad second line fails it even though the first is
    // good.
    EXPECT_FALSE(pc_boot(s, &error));
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;
    unlink(path.c_str());
}

// --- Script parsing --------------------------------------------------------

TEST(Script, GoodLines) {
    std::vector<PcScriptEvent> ev;
    std::string error;
    ASSERT_TRUE(pc_script_parse("\n  # comment\n0 type n\n0.5 key A down\r\n2 key a up\n3 key SPACE tap\n"
                                "1 mouse move 12 -4\n1.2 mouse left down\n@40 mouse right up\n9 key ESC tap\n"
                                "@3 type a b\\e\\x41\\\\\n",
                                &ev, &error))
        << error;
    // Nine commands give eleven events because each of the two taps becomes a press and a release.
    // Events stay in file order, not time order: the tap at 3 s comes before the mouse move at 1
    // s.
    ASSERT_EQ(ev.size(), 11u);
    EXPECT_EQ(ev[0].kind, PC_EVENT_TYPE);
    EXPECT_EQ(ev[0].text, "n");
    // Blank and comment lines count towards the line number.
    EXPECT_EQ(ev[0].line, 3);
    EXPECT_EQ(ev[1].kind, PC_EVENT_KEY);
    EXPECT_EQ(ev[1].scan, 0x1E);
    EXPECT_TRUE(ev[1].down);
    EXPECT_EQ(ev[1].ticks, PC_PIT_HZ / 2);
    EXPECT_FALSE(ev[2].down);
    EXPECT_EQ(ev[3].scan, 0x39);  // tap: down at 3 s, up 0.1 s later
    EXPECT_TRUE(ev[3].down);
    EXPECT_FALSE(ev[4].down);
    EXPECT_EQ(ev[4].ticks - ev[3].ticks, PC_KEY_TAP_TICKS);
    EXPECT_EQ(ev[5].kind, PC_EVENT_MOUSE_MOVE);
    EXPECT_EQ(ev[5].dx, 12);
    EXPECT_EQ(ev[5].dy, -4);
    EXPECT_EQ(ev[6].kind, PC_EVENT_MOUSE_BUTTON);
    EXPECT_EQ(ev[6].button, 0);
    EXPECT_TRUE(ev[7].at_frame);
    EXPECT_EQ(ev[7].frame, 40u);
    EXPECT_EQ(ev[7].button, 1);
    EXPECT_EQ(ev[8].scan, 0x01);
    // The literal is split because a hex escape takes in every hex digit that follows, so the A
    // would become part of it.
    EXPECT_EQ(ev[10].text, "a b\x1B" "A\\");
    uint8_t scan;
    bool ext;
    ASSERT_TRUE(pc_key_by_name("left", &scan, &ext));
    EXPECT_EQ(scan, 0x4B);
    // The keypad's 4 shares scan code 0x4B; the extended flag marks the separate cursor key.
    EXPECT_TRUE(ext);
}

TEST(Script, BadLinesNameTheirLine) {
    // 1e400 overflows a double, and nan compares false with everything, so a plain test for
    // negative times would let nan through.
    const char* bad[] = {
        "x type a",          "-1 type a",       "@ type a",         "@-2 type a",       "1e400 type a",
        "1 type",            "1 type \\q",      "1 type \\x4",      "1 key",            "1 key NOKEY down",
        "1 key A press",     "1 key A down up", "1 mouse",          "1 mouse move 1",   "1 mouse move 1 x",
        "1 mouse left",      "1 mouse up down", "1 jump",           "1",                "nan type a",
    };
    for (const char* line : bad) {
        std::vector<PcScriptEvent> ev;
        std::string error;
        const std::string text = std::string("0 type ok\n\n") + line + "\n";
        EXPECT_FALSE(pc_script_parse(text, &ev, &error)) << line;
        EXPECT_EQ(error.rfind("line 3: ", 0), 0u) << line << " -> " << error;
        EXPECT_TRUE(ev.empty());
    }
}

// --- Exit hooks ------------------------------------------------------------

void hook_a() { std::fputs("A", stderr); }
void hook_b() {
    std::fputs("B", stderr);
    pc_exit(7);  // ends again from inside: the rest still run, once each
}
void hook_c() { std::fputs("C", stderr); }
void hook_mode() { std::fprintf(stderr, "[mode %d]", pc_bios_video_mode()); }

// Hooks run last registered first. B calls pc_exit(7) from inside, which replaces code 1 and
// carries on with A; starting the list afresh would print C or B twice.
TEST(ExitHooks, LastFirstOnceEvenWhenAHookExits) {
    EXPECT_EXIT(
        {
            pc_reset();
            pc_atexit(hook_a);
            pc_atexit(hook_b);
            pc_atexit(hook_c);
            pc_exit(1);
        },
        ::testing::ExitedWithCode(7), "^CBA$");
}

TEST(ExitHooks, ProgramsOwnExitRunsThem) {
    EXPECT_EXIT(
        {
            pc_reset();
            pc_atexit(hook_a);
            pc_atexit(hook_c);
            std::exit(4);
        },
        ::testing::ExitedWithCode(4), "^CA$");
}

// Calling std::exit again while it is already running is undefined in C++, so this path is tested
// apart from the one that starts in pc_exit. Code 7 still replaces 4, and A still runs.
TEST(ExitHooks, HookExitingInsideStdExit) {
    EXPECT_EXIT(
        {
            pc_reset();
            pc_atexit(hook_a);
            pc_atexit(hook_b);
            std::exit(4);
        },
        ::testing::ExitedWithCode(7), "^BA$");
}

void set_text_mode() {
    PcRegs in{}, out{};
    in.eax = 0x0003;
    pc_int386(0x10, &in, &out);
}

void stuck_in_mode_13h() {
    PcSettings s;
    s.time_limit = 1;
    std::string error;
    pc_boot(s, &error);
    // Registered first so that it runs last and sees the mode set_text_mode has restored; in the
    // other order it would print 19, which is 0x13.
    pc_atexit(hook_mode);
    pc_atexit(set_text_mode);
    PcRegs in{}, out{};
    in.eax = 0x0013;
    pc_int386(0x10, &in, &out);
    // Never returns: the delays use up the one-second limit, and the host then ends the program
    // with code 3.
    for (;;) pc_delay(100);
}

TEST(ExitHooks, TimeLimitRunsTheHooks) {
    EXPECT_EXIT(stuck_in_mode_13h(), ::testing::ExitedWithCode(3), "reached\n\\[mode 3\\]$");
}

}  // namespace
