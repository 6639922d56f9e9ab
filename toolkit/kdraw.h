// Drawing primitives: the linear bodies, the banked bodies and the public
// primitives that choose between them by the kind of the current target.
//
// Every body draws only inside the clip window cut to the target, and never
// reads or writes outside the target whatever the caller passes.
#pragma once

#include <cstdint>

#include "toolkit/ktarget.h"

// Linear bodies (a block, mode 13h, a frame-buffer page, the virtual screen).
void kbx_put_pixel_linear(int16_t x, int16_t y);
void kbx_put_pixel_unclipped(int16_t x, int16_t y);  // ignores the clip window
uint8_t kbx_get_pixel_linear(int16_t x, int16_t y);  // 0 outside the target
void kbx_draw_hline_linear(int16_t x1, int16_t x2, int16_t y);
void kbx_draw_line_linear(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void kbx_draw_fast_line(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void kbx_draw_fast_line_unclipped(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t pattern);
void kbx_draw_rectangle_linear(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void kbx_draw_bar_linear(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
KbxBlock* kbx_get_block_linear(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void kbx_put_block_linear(int16_t x, int16_t y, const KbxBlock* block, int transparent);
void kbx_copy_row_transparent(int count, const uint8_t* src, uint8_t* dst);
void kbx_resize_block_linear(int16_t x1, int16_t y1, int16_t x2, int16_t y2, const KbxBlock* block,
                             int transparent);
void kbx_draw_scaled_column(int16_t x, int16_t y1, int16_t y2, const KbxBlock* block, int column,
                            int transparent);

// Banked bodies (the visible screen of a banked VESA mode).
void kbx_clear_screen_banked(uint8_t colour);
void kbx_put_pixel_banked(int16_t x, int16_t y);
uint8_t kbx_get_pixel_banked(int16_t x, int16_t y);  // 0 outside the screen
void kbx_draw_line_banked(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void kbx_draw_hline_banked(int16_t x1, int16_t x2, int16_t y);
void kbx_draw_bar_banked(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
KbxBlock* kbx_get_block_banked(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void kbx_put_block_banked(int16_t x1, int16_t y1, int16_t x2, int16_t y2, const KbxBlock* block, int16_t x,
                          int16_t y, int transparent);
void kbx_resize_block_banked(int16_t x1, int16_t y1, int16_t x2, int16_t y2, const KbxBlock* block,
                             int transparent);

// Public primitives.
void kbx_clear_screen(uint8_t colour);
void kbx_put_pixel(int16_t x, int16_t y);
uint8_t kbx_get_pixel(int16_t x, int16_t y);
void kbx_draw_line(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void kbx_draw_hline(int16_t x1, int16_t x2, int16_t y);
void kbx_draw_bar(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void kbx_draw_rectangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
KbxBlock* kbx_get_block(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void kbx_put_block(int16_t x, int16_t y, const KbxBlock* block, int transparent);
void kbx_put_block_part(int16_t x1, int16_t y1, int16_t x2, int16_t y2, const KbxBlock* block, int16_t x,
                        int16_t y);
void kbx_resize_block(int16_t x1, int16_t y1, int16_t x2, int16_t y2, const KbxBlock* block, int transparent);

// The rectangle (x1, y1)-(x2, y2) of a block (corners in any order, cut to the
// block) put at (x, y) of a flat buffer of w x h pixels, rows pitch apart, cut
// at the clip window and the buffer.
void kbx_put_block_rect_buffer(uint8_t* dst, int pitch, int w, int h, int16_t x1, int16_t y1, int16_t x2,
                               int16_t y2, const KbxBlock* block, int16_t x, int16_t y, int transparent);

// Replaces every pixel of the current target (linear or banked) by its entry
// in a 256-entry table.
void kbx_translate_target(const uint8_t table[256]);
