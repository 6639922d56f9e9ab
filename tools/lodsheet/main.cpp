/*
 * Hands the program's arguments to lodsheet_main and returns its exit status.
 */
#include "tools/lodsheet/lodsheet.h"

int program_main(int argc, char** argv) { return lodsheet_main(argc, argv); }
