// The flyover program flying its scripted tour (demo/data/tour.in) headless,
// as fast as the host runs it: virtual time paces nothing on the host, so
// frames / host seconds is the demo's unpaced frame rate. One benchmark per
// device: VGA 320 x 200 (answer 'n'), VESA 640 x 400 ('y' without a board)
// and the 3D board 640 x 480 ('y' with a Voodoo). The data set is written by
// flyover_data; both programs are taken from this program's folder.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string bin_dir() {
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return ".";
    self[n] = 0;
    std::string p = self;
    return p.substr(0, p.rfind('/'));
}

// Runs a program headless in `dir` with the extra environment; its exit code.
int run(const std::string& dir, const std::string& program, const std::vector<std::string>& args,
        const std::vector<std::pair<std::string, std::string>>& env) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        if (!std::freopen("/dev/null", "w", stdout)) _exit(126);
        setenv("QZPC_DISPLAY", "headless", 1);
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        std::string path = bin_dir() + "/" + program;
        std::vector<std::string> copies = args;
        std::vector<char*> argv{path.data()};
        for (std::string& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

struct Tour {
    std::string root, data, script_n, script_y;
    bool ok = false;
};

// One data set and the two answers' scripts for every benchmark.
const Tour& tour() {
    static Tour t = [] {
        Tour r;
        char tmpl[] = "/tmp/qz-tourbench-XXXXXX";
        if (!mkdtemp(tmpl)) return r;
        r.root = tmpl;
        r.data = r.root + "/data";
        if (std::system(("mkdir -p '" + r.data + "'").c_str()) != 0) return r;
        if (run(r.root, "flyover_data", {r.data}, {}) != 0) return r;
        std::ifstream in(std::string(QZ_SOURCE_DIR) + "/demo/data/tour.in");
        std::stringstream text;
        text << in.rdbuf();
        std::string n = text.str(), y = n;
        const size_t at = y.find("0 type n");
        if (at == std::string::npos) return r;
        y.replace(at, 8, "0 type y");
        r.script_n = r.root + "/tour-n.in";
        r.script_y = r.root + "/tour-y.in";
        std::ofstream(r.script_n) << n;
        std::ofstream(r.script_y) << y;
        r.ok = true;
        // Plain storage: it outlives the record at exit.
        static char remove[PATH_MAX + 16];
        std::snprintf(remove, sizeof remove, "rm -rf '%s'", tmpl);
        std::atexit([] { std::system(remove); });
        return r;
    }();
    return t;
}

// Frames shown in the run: the number of its last snapshot.
long last_frame(const std::string& shots) {
    long best = -1;
    if (DIR* d = opendir(shots.c_str())) {
        while (dirent* e = readdir(d)) {
            long n = 0;
            if (std::sscanf(e->d_name, "frame-%ld.png", &n) == 1 && n > best) best = n;
        }
        closedir(d);
    }
    return best;
}

void fly_tour(benchmark::State& state, bool yes, const char* board) {
    const Tour& t = tour();
    if (!t.ok) {
        state.SkipWithError("flyover_data or the tour script failed");
        return;
    }
    const std::string shots = t.root + "/shots";
    long frames = 0;
    double seconds = 0;
    for (auto _ : state) {
        std::system(("rm -rf '" + shots + "'").c_str());
        const auto start = std::chrono::steady_clock::now();
        const int code = run(t.data, "flyover", {},
                             {{"QZPC_INPUT", yes ? t.script_y : t.script_n},
                              {"QZPC_BOARD", board},
                              {"QZPC_SHOTS", shots},
                              {"QZPC_SHOT_FRAMES", "last"}});
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (code != 0) {
            state.SkipWithError("flyover did not end cleanly");
            return;
        }
        frames += last_frame(shots);
    }
    state.counters["frames"] = benchmark::Counter(double(frames), benchmark::Counter::kAvgIterations);
    state.counters["fps"] = seconds > 0 ? double(frames) / seconds : 0.0;
}

void BM_TourVga320x200(benchmark::State& state) { fly_tour(state, false, "none"); }
void BM_TourVesa640x400(benchmark::State& state) { fly_tour(state, true, "none"); }
void BM_TourBoard640x480(benchmark::State& state) { fly_tour(state, true, "voodoo"); }

BENCHMARK(BM_TourVga320x200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_TourVesa640x400)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_TourBoard640x480)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
