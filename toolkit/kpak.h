// PAK files: i16 width, i16 height (little-endian), then the pixels of all
// rows as (count, value) byte pairs: (n > 0, v) n copies of v; (0, 1) the
// end; (0, m = 2..255) m literal bytes follow; (0, 0) nothing.
#pragma once

#include "toolkit/kreader.h"
#include "toolkit/ktarget.h"

// Null when the file cannot be opened, its sizes are negative, it ends
// before the end pair, or memory is short. Pixels past the block's end are
// dropped.
KbxBlock* kbx_load_pak(const char* name);
KbxBlock* kbx_read_pak(KbxReader* reader);
// Coded row by row (no group crosses a row end), then (0, 1). 0, or 1 when
// the file cannot be created or written.
int kbx_save_pak(const char* name, const KbxBlock* block);
