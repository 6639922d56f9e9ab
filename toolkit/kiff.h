// IFF pictures: ILBM (bit planes) and PBM (one byte per pixel), raw or
// ByteRun1-packed, read; written as packed PBM. Numbers are big-endian.
//
// Limits: LIST and CAT are accepted as the outer chunk, but their nested
// FORMs are skipped like any unknown chunk, so they give no picture.
#pragma once

#include <cstdint>
#include <cstdio>

#include "toolkit/kreader.h"
#include "toolkit/ksetcol.h"
#include "toolkit/ktarget.h"

// The BMHD chunk, decoded field by field.
struct KbxIffHeader {
    uint16_t width, height;
    int16_t x, y;
    uint8_t planes;
    uint8_t masking;      // 1: a mask plane follows the colour planes
    uint8_t compression;  // 0 raw, other ByteRun1
    uint8_t pad;
    uint16_t transparent;
    uint8_t x_aspect, y_aspect;
    int16_t page_width, page_height;
};

// Null when the file cannot be opened, is not an ILBM or PBM picture, is
// damaged or truncated, or memory is short. A CMAP fills (and shifts down
// to 0..63) only the palette entries it holds.
KbxBlock* kbx_load_iff(const char* name, KbxPalette* palette);
// The picture from the reader's current position; the BMHD lands in header.
KbxBlock* kbx_read_iff(KbxReader* reader, KbxIffHeader* header, KbxPalette* palette);
// 0, or 1 when the file cannot be created or written.
int kbx_save_iff(const char* name, const KbxBlock* block, const KbxPalette* palette);
// The PBM file from the stream's current position (the stream must be
// seekable: lengths are patched in at the end). 0, or 1 on a stream error.
int kbx_write_iff_pbm(FILE* out, int width, int height, const KbxBlock* block, const KbxPalette* palette);

// ByteRun1 unpacks into exactly n bytes (a group crossing the end is read
// whole and cut); returns the bytes made, fewer when the input ends.
int kbx_unpack_byterun1(KbxReader* in, uint8_t* out, int n);
// Packs one row; every packed row has an even length (a 128 no-op pads it).
// Returns the bytes written.
int kbx_pack_byterun1(const uint8_t* row, int length, FILE* out);
// Bit planes to one byte per pixel: pixel i's colour has bit p set when bit
// 7 - i mod 8 of byte i / 8 of plane row p is set.
void kbx_planar_to_chunky(const uint8_t* planes, int plane_row_bytes, int plane_count, int width, uint8_t* out);
// Stores a row of width pixels as block row y.
void kbx_store_iff_row(KbxBlock* block, int y, const uint8_t* row);
// Copies block row y into row.
void kbx_copy_block_row(const KbxBlock* block, int y, uint8_t* row);
