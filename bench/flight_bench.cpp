// The demo's scripted flight on the software 3D board: flyover answered 'y'
// with QZPC_BOARD=voodoo, headless (virtual time, so nothing paces the
// frames), run as a child process over the data set flyover_data writes.
// Frames per second of wall time; the start-up (a run that quits at once)
// is measured apart and left out of each iteration's time.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

const char kFlight[] =
    "0 type y\n"
    "0.5 key A down\n"
    "1.0 mouse move 20 0\n"
    "2.0 key SPACE down\n"
    "2.3 key SPACE up\n"
    "3.0 mouse move -20 -6\n"
    "4.0 key F1 tap\n"
    "5.0 key F1 tap\n"
    "6.0 key A up\n"
    "7.0 key ESC tap\n";
const char kQuit[] = "0 type y\n0.001 key ESC down\n";

struct DataSet {
    std::string root;
    DataSet() {
        char tmpl[] = "/tmp/qz-flight-bench-XXXXXX";
        if (!mkdtemp(tmpl)) return;
        root = tmpl;
        std::ofstream(root + "/flight.in") << kFlight;
        std::ofstream(root + "/quit.in") << kQuit;
        if (run(QZ_BENCH_BIN_DIR "/flyover_data", {root}, "", "") != 0) root.clear();
    }
    ~DataSet() {
        if (!root.empty()) std::system(("rm -rf '" + root + "'").c_str());
    }
    // Runs a program in the data folder; its exit code.
    int run(const std::string& program, std::initializer_list<std::string> args, const std::string& script,
            const std::string& shots) const {
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(root.c_str()) != 0) _exit(126);
            setenv("QZPC_DISPLAY", "headless", 1);
            setenv("QZPC_BOARD", "voodoo", 1);
            setenv("QZPC_TIME_LIMIT", "60", 1);
            if (!script.empty()) setenv("QZPC_INPUT", script.c_str(), 1);
            if (!shots.empty()) {
                setenv("QZPC_SHOTS", shots.c_str(), 1);
                setenv("QZPC_SHOT_FRAMES", "last", 1);
            }
            std::freopen("/dev/null", "w", stdout);
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    double seconds(const std::string& script, const std::string& shots = "") const {
        const auto t0 = std::chrono::steady_clock::now();
        if (run(QZ_BENCH_BIN_DIR "/flyover", {}, script, shots) != 0) return -1.0;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
};

// The number of the last shown frame, from the one snapshot "last" writes
// (frame-NNNNNN.png).
int last_frame(const std::string& folder) {
    int frame = -1;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::sscanf(e->d_name, "frame-%d.png", &frame) == 1) break;
        closedir(d);
    }
    return frame;
}

void BM_BoardFlight(benchmark::State& state) {
    static const DataSet data;
    if (data.root.empty()) {
        state.SkipWithError("flyover_data could not write the data set");
        return;
    }
    const std::string shots = data.root + "/shots";
    std::system(("rm -rf '" + shots + "' && mkdir '" + shots + "'").c_str());
    if (data.seconds(data.root + "/flight.in", shots) < 0) {
        state.SkipWithError("flyover failed");
        return;
    }
    const int frames = last_frame(shots);
    for (auto _ : state) {
        const double start_up = data.seconds(data.root + "/quit.in");
        const double flight = data.seconds(data.root + "/flight.in");
        if (start_up < 0 || flight < 0) {
            state.SkipWithError("flyover failed");
            return;
        }
        state.SetIterationTime(flight > start_up ? flight - start_up : flight);
    }
    state.counters["frames"] = frames;
    state.counters["fps"] = benchmark::Counter(double(frames) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BoardFlight)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
