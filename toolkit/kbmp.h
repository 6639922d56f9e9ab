// Windows BMP pictures: uncompressed 1, 4, 8 and 24 bits per pixel read
// (24-bit pictures as grey), written as 8-bit.
#pragma once

#include <cstdint>

#include "toolkit/kreader.h"
#include "toolkit/ksetcol.h"
#include "toolkit/ktarget.h"

// Presets palette entries 0 and 1 to black and white first (a 1-bit
// picture keeps them). Null when the file cannot be opened, is not an
// uncompressed BMP of 1, 4, 8 or 24 bits, has a size outside 1..32767, is
// truncated, or memory is short. A negative height is read top-down.
KbxBlock* kbx_load_bmp(const char* name, KbxPalette* palette);
KbxBlock* kbx_read_bmp(KbxReader* reader, KbxPalette* palette);
// 0, or 1 when the file cannot be created or written.
int kbx_save_bmp(const char* name, const KbxBlock* block, const KbxPalette* palette);

// Row steps: exactly width pixels are made.
void kbx_unpack_1bit_row(const uint8_t* in, uint8_t* out, int width);
void kbx_unpack_4bit_row(const uint8_t* in, uint8_t* out, int width);
// grey = 30 red / 100 + 59 green / 100 + 11 blue / 100, each term truncated.
void kbx_grey_24bit_row(const uint8_t* in, uint8_t* out, int width);
// Stores a row of the block's width as block row y.
void kbx_store_bmp_row(KbxBlock* block, int y, const uint8_t* row);
