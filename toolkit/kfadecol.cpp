// Palette fades and remapping.
#include "toolkit/kfadecol.h"

#include <cstdlib>
#include <cstring>

#include "pc/pc.h"
#include "toolkit/kdraw.h"

namespace {

// Palette fades work on a run of entries, three component bytes each, moving every component by at
// most one unit per step and sending the result out with kbx_set_palette, with a delay in each
// step. The step functions only change palettes in memory; the timed fades do the showing.
// Remapping goes another way: a 256-entry nearest-colour table is built first, then pixels are
// looked up in it. Sixty-four steps cover the 0..63 range, as 63 falls to 0 in 63.
constexpr int FADE_STEPS = 64;

}  // namespace

// The bounds are computed as int, so last = 255 gives 768 without wrapping; first above last
// changes nothing.
void kbx_fade_out_step(uint8_t first, uint8_t last, KbxPalette* palette) {
    for (int i = first * 3; i < (last + 1) * 3; i++)
        if (palette->rgb[i] > 0) palette->rgb[i]--;
}

void kbx_fade_in_step(uint8_t first, uint8_t last, const KbxPalette* target, KbxPalette* current) {
    for (int i = first * 3; i < (last + 1) * 3; i++)
        if (current->rgb[i] < target->rgb[i]) current->rgb[i]++;
}

void kbx_fade_step(uint8_t first, uint8_t last, KbxPalette* current, const KbxPalette* target) {
    for (int i = first * 3; i < (last + 1) * 3; i++) {
        if (current->rgb[i] > target->rgb[i])
            current->rgb[i]--;
        else if (current->rgb[i] < target->rgb[i])
            current->rgb[i]++;
    }
}

// Fades a private copy, so the caller's palette still holds the full colours for a later fade in.
void kbx_fade_out(uint8_t first, uint8_t last, unsigned delay, const KbxPalette* palette) {
    KbxPalette work = *palette;
    for (int step = 0; step < FADE_STEPS; step++) {
        kbx_fade_out_step(first, last, &work);
        kbx_set_palette(first, last, &work);
        pc_delay(delay);
    }
}

void kbx_fade_in(uint8_t first, uint8_t last, unsigned delay, KbxPalette* palette) {
    // Step k shows min(k, value) of every component: the unit-by-unit rise,
    // computed from the caller's palette without ever changing it.
    KbxPalette work = *palette;
    for (int i = first * 3; i < (last + 1) * 3; i++) work.rgb[i] = 0;
    kbx_set_palette(first, last, &work);
    for (int step = 1; step <= FADE_STEPS; step++) {
        for (int i = first * 3; i < (last + 1) * 3; i++)
            work.rgb[i] = palette->rgb[i] < step ? palette->rgb[i] : (uint8_t)step;
        kbx_set_palette(first, last, &work);
        pc_delay(delay);
    }
}

// Unlike the other two fades this one works in the caller's current palette, which holds the
// colours reached when it returns.
void kbx_fade_to(uint8_t first, uint8_t last, unsigned delay, KbxPalette* current, const KbxPalette* target) {
    for (int step = 0; step < FADE_STEPS; step++) {
        kbx_fade_step(first, last, current, target);
        pc_delay(delay);
        kbx_set_palette(first, last, current);
    }
}

void kbx_build_remap_table(const KbxPalette* a, const KbxPalette* b, uint8_t table[256]) {
    for (int i = 0; i < 256; i++) {
        const uint8_t* ca = a->rgb + 3 * i;
        // Any distance beats the start, so every entry gets a colour even
        // when components lie above 63.
        int best = 1 << 30, chosen = 0;
        for (int j = 0; j < 256; j++) {
            const uint8_t* cb = b->rgb + 3 * j;
            int d = std::abs(ca[0] - cb[0]) + std::abs(ca[1] - cb[1]) + std::abs(ca[2] - cb[2]);
            // The strict comparison keeps the lowest index among equally near colours.
            if (d < best) {
                best = d;
                chosen = j;
            }
        }
        table[i] = (uint8_t)chosen;
    }
}

void kbx_remap_palette(const KbxPalette* a, KbxBlock* block, const KbxPalette* b) {
    uint8_t table[256];
    kbx_build_remap_table(a, b, table);
    if (!block) {
        kbx_translate_target(table);
        return;
    }
    if (block->width <= 0 || block->height <= 0) return;
    uint8_t* p = kbx_block_pixels(block);
    size_t n = (size_t)block->width * block->height;
    // Each pixel is looked up exactly once, so a colour already replaced is not mapped a second
    // time.
    for (size_t i = 0; i < n; i++) p[i] = table[p[i]];
}
