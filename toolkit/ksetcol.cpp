// Palette records, the VGA colour registers (DAC) and the current colour.
#include "toolkit/ksetcol.h"

#include "pc/pc.h"
#include "toolkit/ktarget.h"

// Palette edits stay in memory until a range is sent to the DAC. Transfers set the start index
// once, then move red, green and blue through the data port in that order; the DAC advances to the
// next entry after each third byte.
constexpr uint16_t DAC_READ_INDEX = 0x3C7;
constexpr uint16_t DAC_WRITE_INDEX = 0x3C8;
constexpr uint16_t DAC_DATA = 0x3C9;

static uint8_t six_bits(uint8_t v) { return v > 63 ? 63 : v; }

void kbx_set_palette_entry(uint8_t n, uint8_t red, uint8_t green, uint8_t blue, KbxPalette* palette)
{
    uint8_t* e = palette->rgb + 3 * n;
    e[0] = six_bits(red);
    e[1] = six_bits(green);
    e[2] = six_bits(blue);
}

void kbx_set_colour(uint8_t colour) { kbx_screen.colour = colour; }

void kbx_set_palette(uint8_t first, uint8_t last, const KbxPalette* palette)
{
    pc_outp(DAC_WRITE_INDEX, first);
    // The counter is an int because last may be 255: a uint8_t would wrap to 0 and the loop would
    // not end.
    for (int n = first; n <= last; n++) {
        const uint8_t* e = palette->rgb + 3 * n;
        pc_outp(DAC_DATA, e[0]);
        pc_outp(DAC_DATA, e[1]);
        pc_outp(DAC_DATA, e[2]);
    }
}

void kbx_read_palette(uint8_t first, uint8_t last, KbxPalette* palette)
{
    pc_outp(DAC_READ_INDEX, first);
    for (int n = first; n <= last; n++) {
        uint8_t* e = palette->rgb + 3 * n;
        e[0] = pc_inp(DAC_DATA);
        e[1] = pc_inp(DAC_DATA);
        e[2] = pc_inp(DAC_DATA);
    }
}
