// The run-time's exit: hooks last registered first, each once, then the
// machine's teardown, then the process ends with the last code given.
#include <cstdio>
#include <cstdlib>

#include "pc/core.h"

namespace {

constexpr int HOOKS = 64;
void (*g_hooks[HOOKS])();
int g_count;
bool g_exiting;
bool g_in_process_exit;  // inside std::exit's own handlers
bool g_done;             // pc_exit has handed over to std::exit
bool g_registered;

void run_hooks_and_teardown() {
    // A hook that exits again lands in pc_exit, which carries on here with
    // the hooks still left; the outer loop never resumes.
    while (g_count > 0) {
        void (*hook)() = g_hooks[--g_count];
        hook();
    }
    pc_teardown();
}

void begin_exit() {
    if (g_exiting) return;
    g_exiting = true;
    pc_frames_exit();
}

void process_exit() {
    if (g_done) return;
    g_in_process_exit = true;
    begin_exit();
    run_hooks_and_teardown();
    std::fflush(nullptr);
}

}  // namespace

void pc_exit_reset() {
    g_count = 0;
    g_exiting = false;
    g_in_process_exit = false;
    g_done = false;
    if (!g_registered) {
        g_registered = true;
        std::atexit(process_exit);  // a program's own exit() ends the same way
    }
}

bool pc_exiting() { return g_exiting; }

int pc_atexit(void (*hook)()) {
    if (!hook || g_count >= HOOKS) return -1;
    g_hooks[g_count++] = hook;
    return 0;
}

void pc_exit(int code) {
    begin_exit();
    run_hooks_and_teardown();
    std::fflush(nullptr);
    if (g_in_process_exit) std::_Exit(code);  // std::exit may not be entered twice
    g_done = true;
    std::exit(code);
}
