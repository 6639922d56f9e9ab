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
#include <filesystem>
#include <map>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "demo/flyover.h"
#include "pc/pc.h"
#include "tests/common/png_read.h"
#include "tests/toolkit/run_program.h"
#include "tests/common/goldens.h"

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
    // 70 and 91), which hit the ground ahead by frame 110, long before their
    // 100 frames of life. Frames 60 and 70, before the first shot, give the
    // counts the scene has of its own.
    const std::string flight =
        "0 type y\n"
        "0.2 key A down\n"
        "0.4 mouse move 0 -4\n"
        "1.0 key SPACE tap\n"
        "1.3 key SPACE tap\n"
        "1.7 key ESC tap\n";
    const std::vector<int> frames = {60, 70, 75, 80, 85, 90, 95, 100, 105, 110, 112, 114};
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
        } else if (frames[i] >= 110 && c.grey > scene_grey + 150) {
            debris_after++;
        }
    }
    // The missiles fly (they vanished on the board while the sprites' alpha
    // test stayed on), are gone by frame 110 where their life would last to
    // frame 170 (they hit the ground: explosions), and the smoke they trailed
    // and the shrapnel stay in the air after them.
    EXPECT_GE(flying, 4) << summary;
    EXPECT_LE(last_missile, 108) << summary;
    EXPECT_GE(debris_after, 2) << summary;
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
    const std::string shots = root + "/esc-shots";
    const ProgramRun run = fly(script("esc", "0 type n\n0.001 key ESC down\n"), shots, "all");
    EXPECT_EQ(run.code, 0) << run.err;
    ASSERT_FALSE(files_in(shots).empty()) << "no picture of the machine was taken";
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

// The scripted tour that run-demo.sh flies without a display.
std::string tour_text() { return read_file((std::filesystem::path(__FILE__).parent_path() / "../../demo/data/tour.in").string()); }

// Golden digests of the tour's snapshots live beside this file, one line
// per device and frame. QZ_UPDATE_GOLDENS=1 makes the test write the
// digests of this run instead of comparing (review the pictures first).
std::string goldens_path() { return (std::filesystem::path(__FILE__).parent_path() / "tour_goldens.txt").string(); }


// FNV-1a over the size and the RGB pixels: the picture, not its PNG bytes.
std::string picture_digest(const std::string& path) {
    const PngPicture p = png_read(path, true);
    if (!p.ok) return "unreadable";
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](uint8_t b) { h = (h ^ b) * 1099511628211ull; };
    for (uint32_t v : {p.width, p.height})
        for (int k = 0; k < 4; k++) mix(uint8_t(v >> (8 * k)));
    for (uint8_t b : p.pixels) mix(b);
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// The tour on each device at fixed frames: the start with Sprite 1 ahead,
// a missile leaving with its smoke, shrapnel of the first explosions, the
// sky back on after F1 twice, and the end of the forward flight.
TEST_F(Flyover, TheScriptedTourMatchesItsGoldenSnapshotsOnEveryDevice) {
    const char* const frames = "1,150,250,350,480";
    struct Device {
        const char* name;
        const char* answer;
        const char* board;
        std::pair<uint32_t, uint32_t> size;
        int runs;  // the board is slow: its digests against the goldens are its repeat check
    } devices[] = {
        {"vga", "n", "none", {320, 200}, 2},
        {"vesa", "y", "none", {640, 400}, 2},
        {"board", "y", "voodoo", {640, 480}, 1},
    };
    const bool update = golden_update_requested();
    const std::map<std::string, std::string> goldens = read_golden_file(goldens_path());
    std::string written =
        "# Digests (FNV-1a of size and RGB pixels) of the scripted tour's snapshots,\n"
        "# written by QZ_UPDATE_GOLDENS=1 bin/test_demo --gtest_filter=*GoldenSnapshots*\n";
    std::string tour = tour_text();
    ASSERT_NE(tour.find("0 type n"), std::string::npos);
    for (const Device& d : devices) {
        if (std::string(d.board) != "none" && !board_module_built()) {
            std::printf("the 3D board module is not built: no board snapshots checked\n");
            continue;
        }
        std::string text = tour;
        text.replace(text.find("0 type n"), 8, std::string("0 type ") + d.answer);
        const std::string s = script(std::string("tour-") + d.name, text);
        std::vector<std::string> names;
        std::vector<std::string> first;
        for (int run = 0; run < d.runs; run++) {
            const std::string shots = root + "/tour-" + d.name + "-" + std::to_string(run);
            const ProgramRun r = fly(s, shots, frames, {{"QZPC_BOARD", d.board}});
            ASSERT_EQ(r.code, 0) << d.name << r.err;
            names = files_in(shots);
            ASSERT_EQ(names.size(), 5u) << d.name;
            std::vector<std::string> bytes;
            for (const std::string& n : names) bytes.push_back(read_file(shots + "/" + n));
            if (run == 0) {
                first = bytes;
                EXPECT_EQ(last_picture(shots), d.size) << d.name;
                for (const std::string& n : names) {
                    const std::string frame = n.substr(6, 6);
                    const std::string digest = picture_digest(shots + "/" + n);
                    written += std::string(d.name) + " " + frame + " " + digest + "\n";
                    if (update) continue;
                    const auto g = goldens.find(std::string(d.name) + " " + frame);
                    if (g == goldens.end())
                        ADD_FAILURE() << d.name << " frame " << frame << ": no golden digest in " << goldens_path();
                    else
                        EXPECT_EQ(digest, g->second) << d.name << " frame " << frame << " (" << shots << "/" << n
                                                     << ")";
                }
            } else {
                EXPECT_EQ(bytes, first) << d.name << ": a second run gives the same bytes";
            }
        }
    }
    if (update) {
        ASSERT_TRUE(write_golden_file(goldens_path(), written)) << goldens_path();
        std::printf("wrote %s\n", goldens_path().c_str());
    }
}

void write_text(const std::string& path, const char* text) { std::ofstream(path, std::ios::binary) << text; }

// A picture of 128 x 128 cells, half the data set's size.
void write_small_picture(const std::string& path) {
    pc_reset();
    KbxBlock* b = kbx_new_block(128, 128);
    KbxPalette pal{};
    kbx_save_pcx(path.c_str(), b, &pal);
    kbx_free_block(b);
}

void write_small_map(const std::string& path) {
    pc_reset();
    std::vector<int16_t> tiles(128 * 128, 2);
    int16_t types[KBX_MAP_TILE_TYPES] = {};
    const KbxTileMap saved = kbx_tile_maps[0];
    kbx_tile_maps[0].map_width = kbx_tile_maps[0].map_height = 128;
    kbx_save_map(0, path.c_str(), tiles.data(), types, nullptr, 0);
    kbx_tile_maps[0] = saved;
}

// The first bytes of a file only: a file that ends inside its data.
void cut_short(const std::string& path, size_t bytes) {
    const std::string whole = read_file(path);
    std::ofstream(path, std::ios::binary) << whole.substr(0, bytes);
}

// Each data file replaced by one of the wrong kinds a user may meet: the
// demo ends in text mode with code 1 and a message naming that file,
// before any flight.
TEST_F(Flyover, AWrongDataFileEndsTheProgramNamingIt) {
    struct Case {
        const char* file;
        void (*spoil)(const std::string& path);
        const char* message;
    } cases[] = {
        {"hf1.pcx", [](const std::string& p) { write_text(p, "not a picture"); }, "flyover: cannot load hf1.pcx\n"},
        {"hf1.pcx", write_small_picture, "flyover: track1.kmp is not the size of hf1.pcx (128 x 128)\n"},
        {"track1.kmp", [](const std::string& p) { cut_short(p, 1000); }, "flyover: cannot load track1.kmp\n"},
        {"track1.kmp", write_small_map, "flyover: track1.kmp is not the size of hf1.pcx (256 x 256)\n"},
        {"shading.pcx", [](const std::string& p) { write_text(p, "not a picture"); },
         "flyover: cannot load shading.pcx\n"},
        {"shading.pcx", write_small_picture, "flyover: shading.pcx is not the size of hf1.pcx (256 x 256)\n"},
        {"clouds.pcx", [](const std::string& p) { write_text(p, "not a picture"); },
         "flyover: cannot load clouds.pcx\n"},
        {"clouds.pcx", [](const std::string& p) { std::remove(p.c_str()); }, "flyover: cannot load clouds.pcx\n"},
        {"landtile.spr", [](const std::string& p) { cut_short(p, 2000); }, "flyover: cannot load landtile.spr\n"},
        {"missile.qzo", [](const std::string& p) { write_text(p, "not an object"); },
         "flyover: cannot load missile.qzo\n"},
        {"fog.dat", [](const std::string& p) { write_text(p, "x"); }, "flyover: cannot load fog.dat\n"},
    };
    const std::string s = script("wrong", "0 type n\n1 key ESC tap\n");
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = data + "/" + c.file;
        const std::string original = read_file(path);
        c.spoil(path);
        const std::string shots = root + "/wrong-" + std::to_string(n++);
        const ProgramRun run = fly(s, shots, "last");
        EXPECT_EQ(run.code, 1) << c.file << ": " << c.message << run.err;
        EXPECT_NE(run.out.find(c.message), std::string::npos) << c.file << ": " << c.message << run.out;
        EXPECT_EQ(last_picture(shots), std::make_pair(640u, 400u)) << c.file << ": ends in text mode";
        std::ofstream(path, std::ios::binary) << original;
    }
}

}  // namespace
