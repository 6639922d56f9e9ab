/*
 * Hands the program's arguments to imgtiler_main and returns its exit status.
 */
#include "tools/imgtiler/imgtiler.h"

int program_main(int argc, char** argv) { return imgtiler_main(argc, argv); }
