// The exit-procedure list and the one way the program ends.
#pragma once

#include <cstdint>

using KbxExitProc = void (*)();

constexpr int KBX_EXIT_SLOTS = 32;
constexpr int KBX_EXIT_LIST_RUN = 33;  // the count once the list has run

// Clean-up procedures, run last registered first, exactly once at exit.
struct KbxExitList {
    KbxExitProc slot[KBX_EXIT_SLOTS];
    int count;  // 0..32 registered; KBX_EXIT_LIST_RUN once run
};

extern KbxExitList kbx_exit_list;

// 0 when registered; -1 when the list is full or has already run.
int kbx_add_exit_procedure(KbxExitProc proc);
// Runs the registered procedures, last first. Only the first call runs them;
// a call made by a procedure while the list runs carries on with the rest.
void kbx_run_exit_procedures();

// Ends the program with the given code: the rest of the exit list runs (each
// procedure once, also when a procedure itself ends the program), then the
// machine's own exit processing. Every fatal path ends here.
[[noreturn]] void kbx_exit(int code);
// Prints "%s\n" with the message to the error stream and exits with code 1.
[[noreturn]] void kbx_fatal(const char* message);
