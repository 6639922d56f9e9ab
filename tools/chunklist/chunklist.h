// chunklist: prints the chunk tree of a QZO file with the contents of the
// chunks it knows.
#pragma once

#include <cstdint>

// `chunklist filename.qzo`. 1 without a file name or when the file cannot
// be opened, else 0.
int chunklist_main(int argc, char** argv);
// The name printed for a chunk tag; "UNKNOWN" for the tags it does not list.
const char* chunklist_tag_name(uint16_t tag);
