// imgtiler: an 8-bit PCX picture to a KMP tile map of the same size, every
// pixel's palette index the tile number of its cell.
#pragma once

// `imgtiler filename.pcx filename.kmp`. 0 when the map was written, else 1.
int imgtiler_main(int argc, char** argv);
