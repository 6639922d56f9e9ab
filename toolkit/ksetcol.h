// Palette records, the VGA colour registers and the current colour.
#pragma once

#include <cstdint>

// 256 entries of red, green, blue (0..63 each); entry n starts at byte 3n.
struct KbxPalette {
    uint8_t rgb[768];
};
static_assert(sizeof(KbxPalette) == 768);

// Stores an entry; a value above 63 becomes 63.
void kbx_set_palette_entry(uint8_t n, uint8_t red, uint8_t green, uint8_t blue, KbxPalette* palette);
// The current drawing colour (kbx_screen.colour).
void kbx_set_colour(uint8_t colour);
// Writes entries first..last of the palette to the DAC (nothing when
// first > last).
void kbx_set_palette(uint8_t first, uint8_t last, const KbxPalette* palette);
// Reads entries first..last from the DAC into the palette.
void kbx_read_palette(uint8_t first, uint8_t last, KbxPalette* palette);
