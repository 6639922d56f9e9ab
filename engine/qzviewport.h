// Viewports: the screen rectangle 3D drawing goes to, its projection, page,
// depth buffer and how the finished page reaches the screen.
#pragma once

#include <cstdint>

struct KbxBlock;

// Viewport flags; the low three bits are the depth bytes per pixel.
constexpr int32_t QZ_VIEWPORT_DEPTH_MASK = 7;
constexpr int32_t QZ_VIEWPORT_COPY = 0x08;
constexpr int32_t QZ_VIEWPORT_DOUBLE_LINES = 0x10;
constexpr int32_t QZ_VIEWPORT_PARTIAL = 0x20;
constexpr int32_t QZ_VIEWPORT_BANKED = 0x80;
constexpr int32_t QZ_VIEWPORT_FLIP = 0x200;

struct QzViewport {
    float width, height;            // x2 - x1 + 1, y2 - y1 + 1
    float centre_x, centre_y;       // projection centre
    int32_t x1, y1, x2, y2;         // inclusive
    float half_width, half_height;  // projection scale
    // The page drawn into: a block with one spare row. Null with
    // QZ_VIEWPORT_FLIP, whose pages are video memory (below).
    KbxBlock* page_block1;
    KbxBlock* page_block2;
    // With QZ_VIEWPORT_FLIP: the drawn page and the other page, addresses in
    // the frame buffer (not blocks).
    uint8_t* flip_page1;
    uint8_t* flip_page2;
    uint8_t* depth_buffer;          // width x height x depth bytes, or null
    int32_t depth_bytes;            // 0, 1, 2 or 4
    uint32_t depth_max;             // 1 << ((depth bytes x 8 - 1) mod 32)
    int32_t flags;
};

// The selected viewport (a copy) and its depth buffer.
extern QzViewport qz_current_viewport;
extern uint8_t* qz_depth_buffer;

// 0, or -1 (QZ_OUT_OF_MEMORY) when the page or depth buffer cannot be
// allocated; then nothing stays allocated and both pointers are null.
int32_t qz_open_viewport(QzViewport* viewport, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t flags);
void qz_close_viewport(QzViewport* viewport);
int32_t qz_resize_viewport(QzViewport* viewport, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void qz_select_viewport(const QzViewport* viewport);
void qz_clear_viewport_depth(QzViewport* viewport);
void qz_show_viewport(QzViewport* viewport, int32_t x, int32_t y);
void qz_copy_block_double_lines(const KbxBlock* block, int32_t x, int32_t y);
void qz_copy_block_double_lines_banked(const KbxBlock* block, int32_t x, int32_t y);
