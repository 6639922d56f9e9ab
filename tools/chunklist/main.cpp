/*
 * Hands the program's arguments to chunklist_main and returns its exit status.
 */
#include "tools/chunklist/chunklist.h"

int program_main(int argc, char** argv) { return chunklist_main(argc, argv); }
