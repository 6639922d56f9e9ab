// BLK files: a block's bytes as they lie in memory, without the spare byte
// (i16 width, i16 height, little-endian, then the pixels row by row).
#pragma once

#include "toolkit/kreader.h"
#include "toolkit/ktarget.h"

// Null when the file cannot be opened, its sizes are negative, it is
// truncated, or the largest free memory block is smaller than the block.
KbxBlock* kbx_load_blk(const char* name);
KbxBlock* kbx_read_blk(KbxReader* reader);
// 0, or 1 when the file cannot be created or written.
int kbx_save_blk(const char* name, const KbxBlock* block);
