// 8-bit PCX pictures with their 256-colour palette.
#pragma once

#include <cstdint>
#include <cstdio>

#include "toolkit/kreader.h"
#include "toolkit/ksetcol.h"
#include "toolkit/ktarget.h"

constexpr int KBX_PCX_HEADER = 128;
// A decoded row may overshoot its length by up to 62 bytes (one run).
constexpr int KBX_PCX_ROW_SLACK = 63;

// Loads a PCX file or library member; the palette gets the file's colours
// divided by 4. Null when it cannot be opened, is not an 8-bit PCX, is
// truncated or memory is short.
KbxBlock* kbx_load_pcx(const char* name, KbxPalette* palette);
// The same from an open reader's current position.
KbxBlock* kbx_read_pcx(KbxReader* reader, KbxPalette* palette);
// 0, or 1 when the file cannot be created or written.
int kbx_save_pcx(const char* name, const KbxBlock* block, const KbxPalette* palette);
// Codes one row of length L; reads row[L] as well (the byte behind the row:
// the next row, or a block's spare byte), so that byte must be readable.
void kbx_encode_pcx_row(const uint8_t* row, FILE* out, int length);
// Decodes one row of length L into row, which must hold L + 62 bytes (a run
// may end past L). 0, or -1 when the input ends first.
int kbx_decode_pcx_row(uint8_t* row, KbxReader* in, int length);
