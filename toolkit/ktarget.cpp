// Blocks, the current drawing target and the clip window.
#include "toolkit/ktarget.h"

#include <cstdlib>
#include <cstring>

#include "pc/pc.h"

// Holds the drawing target and clip window that the drawing code shares, and manages the blocks
// that can stand in for the screen. Choosing a target copies its pixel pointer, size and kind into
// kbx_screen and opens the clip window to the full area, so a narrower window must be set
// afterwards. Returning to the screen reads the visible size, pixels and kind left by the last
// mode set.
KbxScreen kbx_screen = {};
KbxClipRect kbx_clip = {0, 0, 319, 199};

uint8_t* kbx_visible_pixels = nullptr;
KbxTargetKind kbx_visible_kind = KBX_TARGET_LINEAR;
int16_t kbx_vesa_info_width = 0;
int16_t kbx_vesa_info_height = 0;

// The block the target points into, so that freeing it can move the target.
static KbxBlock* current_target_block = nullptr;

KbxBlock* kbx_new_block(int16_t width, int16_t height)
{
    if (width < 0 || height < 0)
        return nullptr;
    // A 4-byte header, the pixels and the spare byte: 320 x 200 takes 64005 bytes. calloc leaves
    // the image in colour 0; a zero width or height still gives a 5-byte block.
    size_t bytes = size_t(width) * size_t(height) + 5;
    auto* block = static_cast<KbxBlock*>(std::calloc(1, bytes));
    if (!block)
        return nullptr;
    block->width = width;
    block->height = height;
    return block;
}

void kbx_free_block(KbxBlock* block)
{
    if (!block)
        return;
    // A freed target would leave every primitive drawing into freed memory.
    if (block == current_target_block)
        kbx_set_target_screen();
    std::free(block);
}

int16_t kbx_get_block_width(const KbxBlock* block) { return block->width; }
int16_t kbx_get_block_height(const KbxBlock* block) { return block->height; }

static void clip_to_whole_target()
{
    kbx_clip.left = 0;
    kbx_clip.top = 0;
    kbx_clip.right = int16_t(kbx_screen.width - 1);
    kbx_clip.bottom = int16_t(kbx_screen.height - 1);
}

void kbx_set_target(KbxBlock* block)
{
    if (block) {
        kbx_screen.pixels = kbx_block_pixels(block);
        kbx_screen.width = block->width;
        kbx_screen.height = block->height;
        kbx_screen.kind = KBX_TARGET_BLOCK;
        current_target_block = block;
    } else {
        kbx_screen.pixels = kbx_visible_pixels ? kbx_visible_pixels : pc_phys(PC_VIDEO_WINDOW, PC_VIDEO_WINDOW_SIZE);
        kbx_screen.width = kbx_screen.visible_width;
        kbx_screen.height = kbx_screen.visible_height;
        kbx_screen.kind = kbx_visible_kind;
        current_target_block = nullptr;
    }
    clip_to_whole_target();
}

void kbx_set_target_screen() { kbx_set_target(nullptr); }

void kbx_save_target(KbxTargetState* state)
{
    state->screen = kbx_screen;
    state->clip = kbx_clip;
    state->block = current_target_block;
}

void kbx_restore_target(const KbxTargetState* state)
{
    // The whole record comes back, so a colour or mode number set since the save is lost. The
    // saved block must still be allocated, as its pointer is not checked.
    kbx_screen = state->screen;
    kbx_clip = state->clip;
    current_target_block = state->block;
}

void kbx_clear_target(uint8_t colour)
{
    // The banked screen is larger than its 64 KB window; it has its own clear.
    if (kbx_screen.kind == KBX_TARGET_BANKED || !kbx_screen.pixels)
        return;
    if (kbx_screen.width <= 0 || kbx_screen.height <= 0)
        return;
    // One memset covers the image because the pitch equals the width; the clip window is ignored.
    std::memset(kbx_screen.pixels, colour, size_t(kbx_screen.width) * size_t(kbx_screen.height));
}

void kbx_set_clip_window(int16_t x1, int16_t y1, int16_t x2, int16_t y2)
{
    int left = x1 < x2 ? x1 : x2;
    int right = x1 < x2 ? x2 : x1;
    int top = y1 < y2 ? y1 : y2;
    int bottom = y1 < y2 ? y2 : y1;
    if (left < 0)
        left = 0;
    if (top < 0)
        top = 0;
    // With a 640-wide mode and a 320-wide block, a right edge of 700 becomes 639 here and 319 in
    // the final clamp.
    if (kbx_vesa_info_width > 0 && right >= kbx_vesa_info_width)
        right = kbx_vesa_info_width - 1;
    if (kbx_vesa_info_height > 0 && bottom >= kbx_vesa_info_height)
        bottom = kbx_vesa_info_height - 1;
    kbx_clip.left = int16_t(left);
    kbx_clip.top = int16_t(top);
    kbx_clip.right = int16_t(right);
    kbx_clip.bottom = int16_t(bottom);
    // A mode's resolution may exceed the current target (a smaller page or
    // block, or no mode information yet); the window never leaves the target.
    kbx_keep_clip_in_target();
}

// Left and top only move up, right and bottom only down, so a window wholly outside ends up empty:
// 400..500 on a 320-wide target becomes 400..319.
void kbx_keep_clip_in_target()
{
    if (kbx_clip.left < 0)
        kbx_clip.left = 0;
    if (kbx_clip.top < 0)
        kbx_clip.top = 0;
    if (kbx_clip.right >= kbx_screen.width)
        kbx_clip.right = int16_t(kbx_screen.width - 1);
    if (kbx_clip.bottom >= kbx_screen.height)
        kbx_clip.bottom = int16_t(kbx_screen.height - 1);
}

// Unlike kbx_set_clip_window, corners are not sorted, so reversed ones leave an empty window.
void kbx_set_clip_window_clamped(int16_t left, int16_t top, int16_t right, int16_t bottom)
{
    kbx_clip.left = left;
    kbx_clip.top = top;
    kbx_clip.right = right;
    kbx_clip.bottom = bottom;
    kbx_keep_clip_in_target();
}
