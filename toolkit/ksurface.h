// How the drawing bodies reach pixels: a flat surface (a block, mode 13h, a
// frame-buffer page, the virtual screen) or the banked VESA screen seen
// through the 64 KB window. Every body is written once against this
// interface and built for both, so the banked screen gets exactly the pixels
// of a linear target of the same size.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "pc/pc.h"
#include "toolkit/kscreen.h"
#include "toolkit/ktarget.h"

void kbx_copy_row_transparent(int count, const uint8_t* src, uint8_t* dst);

// An inclusive rectangle; empty when left > right or top > bottom.
struct KbxBounds {
    int left, top, right, bottom;
    bool empty() const { return left > right || top > bottom; }
    bool inside(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

// The clip window cut to a w x h target.
inline KbxBounds kbx_clip_bounds(int w, int h) {
    return {std::max<int>(kbx_clip.left, 0), std::max<int>(kbx_clip.top, 0),
            std::min<int>(kbx_clip.right, w - 1), std::min<int>(kbx_clip.bottom, h - 1)};
}

// A source rectangle of a copy, corners in any order, of an sw x sh image
// put at (x, y): cut to the image first, so each pixel stays where it was
// aimed, then to the target's bounds c. False when nothing is left.
struct KbxRectCut {
    int sx, sy;  // first source pixel
    int dx, dy;  // where it lands
    int w, h;
};

inline bool kbx_cut_rect(int x1, int y1, int x2, int y2, int sw, int sh, int x, int y, const KbxBounds& c,
                         KbxRectCut* cut) {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    if (x1 < 0) {
        x -= x1;
        x1 = 0;
    }
    if (y1 < 0) {
        y -= y1;
        y1 = 0;
    }
    x2 = std::min(x2, sw - 1);
    y2 = std::min(y2, sh - 1);
    int w = x2 - x1 + 1, h = y2 - y1 + 1;
    if (w <= 0 || h <= 0) return false;
    if (x + w - 1 > c.right) w = c.right + 1 - x;
    if (x < c.left) {
        int d = c.left - x;
        x1 += d;
        w -= d;
        x = c.left;
    }
    int last = std::min(y + h - 1, c.bottom);
    if (y < c.top) {
        y1 += c.top - y;
        y = c.top;
    }
    *cut = {x1, y1, x, y, w, last - y + 1};
    return cut->w > 0 && cut->h > 0;
}

struct KbxLinearSurface {
    uint8_t* base;
    int pitch;
    int w, h;

    KbxBounds all() const { return {0, 0, w - 1, h - 1}; }
    uint8_t* at(int x, int y) const { return base + (ptrdiff_t)y * pitch + x; }
    void fill(int x, int y, int n, uint8_t c) const { memset(at(x, y), c, n); }
    void write(int x, int y, int n, const uint8_t* src) const { memmove(at(x, y), src, n); }
    void write_transparent(int x, int y, int n, const uint8_t* src) const {
        kbx_copy_row_transparent(n, src, at(x, y));
    }
    void read(int x, int y, int n, uint8_t* dst) const { memmove(dst, at(x, y), n); }
    void plot(int x, int y, uint8_t c) const { *at(x, y) = c; }
    uint8_t peek(int x, int y) const { return *at(x, y); }
};

// The current target as a flat surface (empty when it has no pixels).
inline KbxLinearSurface kbx_linear_surface() {
    if (!kbx_screen.pixels || kbx_screen.width <= 0 || kbx_screen.height <= 0) return {nullptr, 0, 0, 0};
    return {kbx_screen.pixels, kbx_screen.width, kbx_screen.width, kbx_screen.height};
}

// Video memory offset o = y x R + x lies in bank o / S at 0xA0000 + o mod S.
struct KbxBankedSurface {
    int w, h;
    int64_t row;   // R
    int64_t size;  // S

    KbxBounds all() const { return {0, 0, w - 1, h - 1}; }

    // The window position of offset o, switching the bank when needed.
    uint8_t* locate(int64_t o, int64_t* room) const {
        int64_t bank = o / size;
        int64_t in = o - bank * size;
        kbx_set_bank((int)bank);
        *room = size - in;
        uint8_t* win = pc_phys(PC_VIDEO_WINDOW, (uint32_t)size);
        return win ? win + in : nullptr;
    }
    // Walks a run of n pixels from (x, y), split at bank ends.
    template <class Op>
    void run(int x, int y, int n, Op op) const {
        int64_t o = (int64_t)y * row + x;
        int done = 0;
        while (done < n) {
            int64_t room;
            uint8_t* p = locate(o, &room);
            int k = (int)std::min<int64_t>(room, n - done);
            if (p) op(p, done, k);
            done += k;
            o += k;
        }
    }
    void fill(int x, int y, int n, uint8_t c) const {
        run(x, y, n, [c](uint8_t* p, int, int k) { memset(p, c, k); });
    }
    void write(int x, int y, int n, const uint8_t* src) const {
        run(x, y, n, [src](uint8_t* p, int at, int k) { memmove(p, src + at, k); });
    }
    void write_transparent(int x, int y, int n, const uint8_t* src) const {
        run(x, y, n, [src](uint8_t* p, int at, int k) { kbx_copy_row_transparent(k, src + at, p); });
    }
    void read(int x, int y, int n, uint8_t* dst) const {
        run(x, y, n, [dst](uint8_t* p, int at, int k) { memmove(dst + at, p, k); });
    }
    void plot(int x, int y, uint8_t c) const {
        int64_t room;
        uint8_t* p = locate((int64_t)y * row + x, &room);
        if (p) *p = c;
    }
    uint8_t peek(int x, int y) const {
        int64_t room;
        uint8_t* p = locate((int64_t)y * row + x, &room);
        return p ? *p : 0;
    }
};

// The visible banked screen (empty when no banked VESA mode is usable).
inline KbxBankedSurface kbx_banked_surface() {
    if (!kbx_vesa.banked || kbx_vesa.bank_size <= 0 || kbx_vesa.bank_size > (int32_t)PC_VIDEO_WINDOW_SIZE ||
        kbx_vesa.row_length <= 0 || kbx_vesa.rows <= 0)
        return {0, 0, 1, 1};
    int w = std::min<int>(kbx_vesa.row_length, std::max<int>(kbx_screen.visible_width, 0));
    int h = std::min<int>(kbx_vesa.rows, std::max<int>(kbx_screen.visible_height, 0));
    return {w, h, kbx_vesa.row_length, kbx_vesa.bank_size};
}

// True when the public primitives draw through the banks.
inline bool kbx_target_banked() { return kbx_screen.kind == KBX_TARGET_BANKED; }
