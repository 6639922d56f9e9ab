// Blocks, the current drawing target and the clip window.
#pragma once

#include <cstdint>

// An 8-bit image: width, height, width x height palette indices row by row,
// one spare byte. One allocation of width x height + 5 bytes; the same bytes
// are the BLK file format.
struct KbxBlock {
    int16_t width;
    int16_t height;
    // pixels follow at byte 4: use kbx_block_pixels()
};
static_assert(sizeof(KbxBlock) == 4);

inline uint8_t* kbx_block_pixels(KbxBlock* b) { return reinterpret_cast<uint8_t*>(b) + 4; }
inline const uint8_t* kbx_block_pixels(const KbxBlock* b) { return reinterpret_cast<const uint8_t*>(b) + 4; }

// What the current target is; the public primitives dispatch on it.
enum KbxTargetKind : uint8_t {
    KBX_TARGET_BLOCK = 0,    // a KbxBlock in memory
    KBX_TARGET_LINEAR = 1,   // the visible screen, linear (mode 13h, an LFB page)
    KBX_TARGET_BANKED = 2,   // the visible screen through the banked 64 KB window
};

// The current drawing target and the screen state.
struct KbxScreen {
    uint8_t* pixels;        // first pixel of the target (host view of its address)
    int16_t width;          // row length, also the pitch
    int16_t height;
    int16_t mode;           // BIOS mode number, or index into the VESA mode table
    int16_t visible_width;
    int16_t visible_height;
    uint8_t colour;         // current drawing colour
    KbxTargetKind kind;
};

// The clip window, inclusive on all four edges.
struct KbxClipRect {
    int16_t left, top, right, bottom;
};

extern KbxScreen kbx_screen;
extern KbxClipRect kbx_clip;

KbxBlock* kbx_new_block(int16_t width, int16_t height);
void kbx_free_block(KbxBlock* block);
int16_t kbx_get_block_width(const KbxBlock* block);
int16_t kbx_get_block_height(const KbxBlock* block);
void kbx_set_target(KbxBlock* block);
void kbx_set_target_screen();
// The drawing target and clip window as they are, for a procedure that
// draws into a block of its own and then gives them back.
struct KbxTargetState {
    KbxScreen screen;
    KbxClipRect clip;
    KbxBlock* block;  // null: the screen
};
void kbx_save_target(KbxTargetState* state);
void kbx_restore_target(const KbxTargetState* state);
void kbx_clear_target(uint8_t colour);
void kbx_set_clip_window(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void kbx_set_clip_window_clamped(int16_t left, int16_t top, int16_t right, int16_t bottom);
// Pulls the clip window inside the current target (0 <= left, 0 <= top,
// right < width, bottom < height); a window already inside is unchanged.
void kbx_keep_clip_in_target();

// The visible screen as the last mode set left it; kbx_set_target(null)
// targets it. A BIOS mode set makes it the video window at 0xA0000 (linear);
// the VESA layer sets it for its modes (in a linear frame-buffer mode, the
// shown page). Null before any mode set: the video window.
extern uint8_t* kbx_visible_pixels;
extern KbxTargetKind kbx_visible_kind;

// Resolution of the last VESA mode information read, written by the VESA
// layer; 0 x 0 before any. kbx_set_clip_window clamps to it (to the current
// target while none has been read).
extern int16_t kbx_vesa_info_width;
extern int16_t kbx_vesa_info_height;
