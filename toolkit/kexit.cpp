// The exit-procedure list.
#include "toolkit/kexit.h"

#include <cstdio>

#include "pc/pc.h"

KbxExitList kbx_exit_list = {};

// Slots still to call while the list runs; shared by every entry into the
// run so that a procedure that ends the program leaves the rest to run once.
static int exit_next = 0;

static void continue_run()
{
    while (exit_next > 0) {
        KbxExitProc proc = kbx_exit_list.slot[--exit_next];
        proc();
    }
}

// The run-time exit hook. While procedures are left it stands in the
// run-time's list once more, so that when a procedure ends the program (or
// the machine ends it) the run-time's carrying on with its hooks comes back
// here and the list goes on where it stopped.
static void exit_hook()
{
    if (kbx_exit_list.count != KBX_EXIT_LIST_RUN) {
        exit_next = kbx_exit_list.count;
        kbx_exit_list.count = KBX_EXIT_LIST_RUN;
    }
    if (exit_next > 0)
        pc_atexit(exit_hook);
    continue_run();
}

static bool hooked = false;

int kbx_add_exit_procedure(KbxExitProc proc)
{
    // A null slot would be called at exit; refuse it like a full list.
    if (!proc || kbx_exit_list.count > KBX_EXIT_SLOTS - 1)
        return -1;
    if (!hooked) {
        if (pc_atexit(exit_hook) != 0)
            return -1;
        hooked = true;
    }
    kbx_exit_list.slot[kbx_exit_list.count++] = proc;
    return 0;
}

void kbx_run_exit_procedures()
{
    if (kbx_exit_list.count == KBX_EXIT_LIST_RUN)
        return;
    exit_hook();
}

void kbx_exit(int code)
{
    exit_hook();
    pc_exit(code);
}

void kbx_fatal(const char* message)
{
    std::fprintf(stderr, "%s\n", message);
    kbx_exit(1);
}
