// lodsheet: adds four reduced mip-map copies of each of the first n sprites
// of a sprite file, stored n, 2n, 3n and 4n numbers further on.
#pragma once

#include <cstdint>

#include "toolkit/ksetcol.h"
#include "toolkit/ktarget.h"

constexpr int LODSHEET_SPRITES = 4000;  // sprite numbers 0..3999
// The largest spacing whose reductions 4n + i stay below 4000.
constexpr int LODSHEET_MAX_SPACING = (LODSHEET_SPRITES - 1) / 5;

// `lodsheet filename.spr`; the spacing n is asked on the console.
int lodsheet_main(int argc, char** argv);

// A copy reduced by 2^shift both ways (shift 0..15). Mode 0 takes the top-left
// pixel of every square, mode 1 the palette colour nearest to the square's
// mean colour, other modes leave the copy zero-filled. Null for a null block
// or when the copy cannot be made.
KbxBlock* lodsheet_shrink_block(const KbxBlock* block, int shift, int mode, const KbxPalette* palette);
// The palette index nearest to the mean colour of size x size pixels, rows
// stride bytes apart.
uint8_t lodsheet_average_colour(const uint8_t* first, int stride, int size, const KbxPalette* palette);
