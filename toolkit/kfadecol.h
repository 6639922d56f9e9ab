// Palette fades (one unit of 63 per step, 64 steps) and palette remapping.
#pragma once

#include <cstdint>

#include "toolkit/ksetcol.h"
#include "toolkit/ktarget.h"

void kbx_fade_out(uint8_t first, uint8_t last, unsigned delay, const KbxPalette* palette);
void kbx_fade_in(uint8_t first, uint8_t last, unsigned delay, KbxPalette* palette);
void kbx_fade_to(uint8_t first, uint8_t last, unsigned delay, KbxPalette* current, const KbxPalette* target);
void kbx_fade_out_step(uint8_t first, uint8_t last, KbxPalette* palette);
void kbx_fade_in_step(uint8_t first, uint8_t last, const KbxPalette* target, KbxPalette* current);
void kbx_fade_step(uint8_t first, uint8_t last, KbxPalette* current, const KbxPalette* target);

// The table that maps each colour of a to its nearest colour of b (sum of
// component distances, lowest index on ties).
void kbx_build_remap_table(const KbxPalette* a, const KbxPalette* b, uint8_t table[256]);
// Recolours the block (null: the whole current target) from a to b.
void kbx_remap_palette(const KbxPalette* a, KbxBlock* block, const KbxPalette* b);
