// Exercises the exit list and the fatal exits; the scenario is argv[1].
// Exit procedures write one line each to stdout, so the order in which they
// ran can be read back; "mode" lines report the BIOS video mode of that time.
#include <cstdio>
#include <cstring>

#include "engine/qz.h"
#include "toolkit/kbx.h"

// Registers small reporting procedures and then ends the program in the way the scenario asks: by
// returning, by running the list by hand, by a fatal error or by using up a resource. Each line is
// flushed at once, so it is not lost in the stdio buffer if the program stops abruptly.
static void say(const char* text)
{
    std::printf("%s\n", text);
    std::fflush(stdout);
}

static void proc_p() { say("P"); }
static void proc_q() { say("Q"); }
static void proc_r() { say("R"); }
static void proc_mode()
{
    std::printf("mode %d\n", kbx_get_video_mode());
    std::fflush(stdout);
}
// Asks for another exit from inside the exit list, with its own status 5, to test re-entry.
static void proc_exit_again()
{
    say("exit again");
    kbx_exit(5);
}
static void proc_pc_exit_again()
{
    say("pc exit again");
    pc_exit(6);
}
// Registers while the list is being run and prints the result, where 0 means accepted.
static void proc_register_late() { std::printf("late %d\n", kbx_add_exit_procedure(proc_p)); }
// Starts a nested run of the list from within a run.
static void proc_run_again()
{
    say("run again");
    kbx_run_exit_procedures();
}

int program_main(int argc, char** argv)
{
    const char* what = argc > 1 ? argv[1] : "";
    if (!std::strcmp(what, "order")) {
        kbx_add_exit_procedure(proc_p);
        kbx_add_exit_procedure(proc_q);
        kbx_add_exit_procedure(proc_r);
        say("main returns");
        return 0;
    }
    if (!std::strcmp(what, "full")) {
        // Counts the registrations that returned 0; the list is filled with 32 entries before one
        // more is tried.
        int ok = 0;
        for (int i = 0; i < 32; i++)
            ok += kbx_add_exit_procedure(proc_p) == 0;
        std::printf("registered %d, 33rd %d\n", ok, kbx_add_exit_procedure(proc_q));
        return 0;
    }
    if (!std::strcmp(what, "after_run")) {
        kbx_add_exit_procedure(proc_q);
        kbx_add_exit_procedure(proc_register_late);
        kbx_add_exit_procedure(proc_run_again);
        kbx_run_exit_procedures();
        std::printf("count %d, after %d\n", kbx_exit_list.count, kbx_add_exit_procedure(proc_r));
        kbx_run_exit_procedures();
        say("main returns");
        // An unusual status, so that the value returned by program_main can be recognised outside.
        return 7;
    }
    if (!std::strcmp(what, "reenter") || !std::strcmp(what, "reenter_pc")) {
        bool through_pc = !std::strcmp(what, "reenter_pc");
        kbx_add_exit_procedure(proc_p);
        // Placed between P and R, so the output shows whether the procedures on both sides still
        // run once, despite the second exit.
        kbx_add_exit_procedure(through_pc ? proc_pc_exit_again : proc_exit_again);
        kbx_add_exit_procedure(proc_r);
        return 0;
    }
    if (!std::strcmp(what, "fatal")) {
        kbx_set_vga_mode();
        kbx_add_exit_procedure(proc_p);
        kbx_add_exit_procedure(proc_mode);
        kbx_fatal("something broke");
    }
    if (!std::strcmp(what, "dos_memory")) {
        kbx_set_vga_mode();
        kbx_add_exit_procedure(proc_mode);
        uint16_t sel = 0, seg = 0;
        DPMI_allocRealSeg(0xFFFF0, &sel, &seg);  // far more than conventional memory
        say("not reached");
        return 0;
    }
    if (!std::strcmp(what, "selectors")) {
        kbx_set_vga_mode();
        kbx_add_exit_procedure(proc_mode);
        // The loop has no end of its own; the scenario finishes only when the allocation call ends
        // the program.
        for (;;)
            DPMI_allocSelector();  // until the descriptor table is full
    }
    if (!std::strcmp(what, "print_and_exit")) {
        kbx_set_vga_mode();
        kbx_add_exit_procedure(proc_mode);
        // No arguments go with the %s and %n, so this text is usable only if it is printed as it
        // stands and not taken as a format.
        qz_print_and_exit("Cannot open file: %s%n");
    }
    if (!std::strcmp(what, "stuck")) {
        kbx_set_vga_mode();
        kbx_add_exit_procedure(proc_p);
        // Waits for retraces without end, so the program has to be stopped from outside this loop.
        for (;;)
            kbx_wait_retrace();
    }
    say("unknown scenario");
    return 2;
}
