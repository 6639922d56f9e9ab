// The run-time's start-up: boots the machine from the QZPC_* settings, runs
// the program and ends through the machine's exit.
#include <cstdio>
#include <string>

#include "pc/host.h"

int main(int argc, char** argv) {
    PcSettings settings;
    std::string error;
    if (!pc_settings_from_env(&settings, &error) || !pc_boot(settings, &error)) {
        std::fprintf(stderr, "QZPC: %s\n", error.c_str());
        return 2;
    }
    pc_exit(program_main(argc, argv));
}
