// Sprite files: a palette and a numbered set of blocks, any of them missing.
//
// Layout (little-endian): u16 version (4 when written; 3 or lower: no entry
// for number 0), the 13 bytes " Sprite File ", the palette (768 bytes,
// 0..63 as they are), u16 highest number; then per number a u16 presence
// (1 = present) and, when present, u16 width, u16 height and the pixels.
#pragma once

#include "toolkit/kreader.h"
#include "toolkit/ksetcol.h"
#include "toolkit/ktarget.h"

// A sprite set is an array of these, indexed by sprite number; an empty
// number holds null. The caller's array holds at least last + 1 slots.
using KbxSpriteSet = KbxBlock*;

constexpr int KBX_SPRITE_VERSION = 4;
extern const char kbx_sprite_signature[13];

// Fills slots first..last from the file (they are set to null first, not
// freed; other slots are not touched). 0, or -1 when the file cannot be
// opened, is not a sprite file (nothing is touched then), or is damaged or
// truncated (the sprites read whole up to there stay in the set).
int kbx_load_sprites(KbxPalette* palette, const char* name, KbxSpriteSet* set, int first, int last);
int kbx_read_sprites(KbxReader* reader, KbxPalette* palette, KbxSpriteSet* set, int first, int last);
// Writes numbers first..highest (highest: the largest non-null slot in
// 0..last), numbers below first as absent. 0, or -1 when the file cannot
// be created or written.
int kbx_save_sprites(const KbxPalette* palette, const char* name, KbxSpriteSet* set, int first, int last);
// Frees every non-null slot in first..last and sets it to null.
void kbx_free_sprites(KbxSpriteSet* set, int first, int last);
