// Viewports: projection values, pages, depth buffer and showing the page.
#include "engine/qzviewport.h"

#include <cstdlib>
#include <cstring>

#include "engine/qz.h"

// Opens, selects, resizes, shows and frees viewports. Opening derives the projection values from
// the rectangle, then gets the page (a heap block, or two video memory pages with
// QZ_VIEWPORT_FLIP) and the depth buffer. Selecting copies the whole struct into
// qz_current_viewport, which the projection code reads, so the usual order is open, select, draw,
// show. The opened QzViewport owns the buffers; the copy and qz_depth_buffer only alias them.
QzViewport qz_current_viewport;
uint8_t* qz_depth_buffer = nullptr;

// The two video pages of the frame buffer, the one drawn into first.
static bool flip_pages(uint8_t** drawn, uint8_t** other) {
    // A page is one byte per pixel and the second follows directly: at 640 x 480 it starts 307200
    // bytes after the first.
    const uint32_t page = (uint32_t)kbx_screen.visible_width * (uint32_t)kbx_screen.visible_height;
    const uint32_t base = kbx_vesa.frame_buffer;
    if (base == 0 || page == 0) return false;
    uint8_t* p0 = pc_phys(base, page);
    uint8_t* p1 = pc_phys(base + page, page);
    if (!p0 || !p1) return false;
    // With a drawing page set, drawing goes to the page not on show: shown page 0 gives second =
    // 1. Otherwise it goes to the shown page itself.
    const int second = kbx_vesa.drawing_page ? 1 - kbx_vesa.shown_page : kbx_vesa.shown_page;
    *drawn = second ? p1 : p0;
    *other = second ? p0 : p1;
    return true;
}

// Shared by closing and by a failed open. The viewport's own pointers are nulled at the end, so a
// later close cannot free the same memory twice.
static void release(QzViewport* vp) {
    // The engine's copy must not keep pointers into what is freed here.
    QzViewport& cur = qz_current_viewport;
    if (vp->depth_buffer) {
        if (cur.depth_buffer == vp->depth_buffer) cur.depth_buffer = nullptr;
        if (qz_depth_buffer == vp->depth_buffer) qz_depth_buffer = nullptr;
    }
    if (vp->page_block1 && cur.page_block1 == vp->page_block1) cur.page_block1 = nullptr;
    if (vp->page_block2 && cur.page_block2 == vp->page_block2) cur.page_block2 = nullptr;
    // Flipped pages are video memory, not blocks.
    kbx_free_block(vp->page_block1);
    kbx_free_block(vp->page_block2);
    free(vp->depth_buffer);
    vp->page_block1 = vp->page_block2 = nullptr;
    vp->flip_page1 = vp->flip_page2 = nullptr;
    vp->depth_buffer = nullptr;
}

int32_t qz_open_viewport(QzViewport* vp, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t flags) {
    vp->x1 = x1;
    vp->y1 = y1;
    vp->x2 = x2;
    vp->y2 = y2;
    vp->flags = flags;
    vp->width = (float)(x2 - x1 + 1);
    vp->height = (float)(y2 - y1 + 1);
    // For x from 0 to 319 the half width is 159.5 + 0.6 = 160.1 and the centre 0 + 160.1 + 0.3 =
    // 160.4, so a point at view_x = -z projects to 0.3.
    vp->half_width = (float)((double)(x2 - x1) * 0.5 + 0.6);
    vp->half_height = (float)((double)(y2 - y1) * 0.5 + 0.6);
    vp->centre_x = (float)((double)x1 + (double)vp->half_width + 0.3);
    vp->centre_y = (float)((double)y1 + (double)vp->half_height + 0.3);
    // Nulled before the first allocation, because a failure below calls release on whatever these
    // hold. An open viewport must therefore be closed before it is opened again.
    vp->page_block1 = vp->page_block2 = nullptr;
    vp->flip_page1 = vp->flip_page2 = nullptr;
    vp->depth_buffer = nullptr;

    bool ok = true;
    if (flags & QZ_VIEWPORT_FLIP) {
        ok = flip_pages(&vp->flip_page1, &vp->flip_page2);
    } else {
        const int32_t w = qz_trunc_i32(vp->width);
        // The spare row: y from 0 to 199 gives a block of 201 rows. The 32767 limit keeps the
        // casts to the block's 16-bit sizes exact.
        const int32_t h = qz_trunc_i32(vp->height + 1.0f);
        if (w > 0 && h > 0 && w <= 32767 && h <= 32767) vp->page_block1 = kbx_new_block((int16_t)w, (int16_t)h);
        ok = vp->page_block1 != nullptr;
    }

    vp->depth_bytes = flags & QZ_VIEWPORT_DEPTH_MASK;
    // Two depth bytes give 1 << 15 = 32768. With none, -1 masked to 31 keeps the shift in range.
    vp->depth_max = 1u << ((uint32_t)(vp->depth_bytes * 8 - 1) & 31u);
    if (ok && vp->depth_bytes != 0) {
        // The size is worked out in double, so a huge rectangle fails the range test instead of
        // overflowing.
        const double bytes = (double)vp->width * (double)vp->height * vp->depth_bytes;
        if (bytes > 0.0 && bytes < 2147483647.0) vp->depth_buffer = static_cast<uint8_t*>(calloc((size_t)bytes, 1));
        ok = vp->depth_buffer != nullptr;
    }
    if (!ok) {
        release(vp);
        return QZ_OUT_OF_MEMORY;
    }
    // Opening switches the depth buffer and the clip window at once, but qz_current_viewport
    // changes only in qz_select_viewport.
    qz_depth_buffer = vp->depth_buffer;
    qz_device.set_clip_window(x1, y1, x2, y2);
    return 0;
}

void qz_close_viewport(QzViewport* vp) {
    if (!vp) return;
    release(vp);
}

// The engine's copy keeps the old rectangle and projection values until the viewport is selected
// again.
int32_t qz_resize_viewport(QzViewport* vp, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const int32_t flags = vp->flags;
    qz_close_viewport(vp);
    return qz_open_viewport(vp, x1, y1, x2, y2, flags);
}

// Later changes to *vp, such as the page swap in qz_show_viewport, reach the engine's copy only
// through another select.
void qz_select_viewport(const QzViewport* vp) {
    qz_current_viewport = *vp;
    qz_depth_buffer = vp->depth_buffer;
}

void qz_clear_viewport_depth(QzViewport* vp) {
    if (!vp->depth_buffer) return;
    const int32_t b = vp->depth_bytes;
    if (b != 1 && b != 2 && b != 4) return;
    const int32_t pixels = qz_trunc_i32(vp->width * vp->height);
    if (pixels > 0) memset(vp->depth_buffer, 0, (size_t)pixels * (size_t)b);
}

void qz_copy_block_double_lines(const KbxBlock* block, int32_t x, int32_t y) {
    if (!block) return;
    // Row i lands on line y + 2 * i, so row 5 goes to y + 10 and the lines between stay untouched.
    for (int32_t i = 0; i < block->height; i++)
        kbx_copy_rect_linear(0, (int16_t)i, (int16_t)(block->width - 1), (int16_t)i, block, (int16_t)x,
                             (int16_t)(y + 2 * i), nullptr);
}

void qz_copy_block_double_lines_banked(const KbxBlock* block, int32_t x, int32_t y) {
    if (!block) return;
    for (int32_t i = 0; i < block->height; i++)
        kbx_put_block_part(0, (int16_t)i, (int16_t)(block->width - 1), (int16_t)i, block, (int16_t)x,
                           (int16_t)(y + 2 * i));
}

// The first flag set wins, in the order flip, copy, double lines, partial; with none of them
// nothing is shown. Flipping ignores x and y.
void qz_show_viewport(QzViewport* vp, int32_t x, int32_t y) {
    const bool banked = (vp->flags & QZ_VIEWPORT_BANKED) != 0;
    if (vp->flags & QZ_VIEWPORT_FLIP) {
        kbx_show_page(1);
        uint8_t* p = vp->flip_page1;
        vp->flip_page1 = vp->flip_page2;
        vp->flip_page2 = p;
        return;
    }
    if (vp->flags & QZ_VIEWPORT_COPY) {
        kbx_set_target_screen();
        if (banked)
            kbx_put_block((int16_t)x, (int16_t)y, vp->page_block1, 0);
        else
            kbx_put_block_linear((int16_t)x, (int16_t)y, vp->page_block1, 0);
    } else if (vp->flags & QZ_VIEWPORT_DOUBLE_LINES) {
        kbx_set_target_screen();
        if (banked)
            qz_copy_block_double_lines_banked(vp->page_block1, x, y);
        else
            qz_copy_block_double_lines(vp->page_block1, x, y);
    } else if (vp->flags & QZ_VIEWPORT_PARTIAL) {
        // The page comes from the engine's copy, so the viewport has to be selected before it is
        // shown this way.
        qz_show_dirty_rect(qz_current_viewport.page_block1, banked ? 1 : 0, x, y);
    }
}
