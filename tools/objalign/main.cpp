/*
 * Hands the program's arguments to objalign_main and returns its exit status.
 */
#include "tools/objalign/objalign.h"

int program_main(int argc, char** argv) { return objalign_main(argc, argv); }
