// Drawing primitives on linear targets and on the banked screen, and the
// public primitives that choose between them.
#include "toolkit/kdraw.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "toolkit/kscreen.h"
#include "toolkit/ksurface.h"

namespace {

// The error-term walk of every sloped line: x-major when ady < adx, y-major
// otherwise (ady = adx included), error starting at 0, both ends plotted.
template <class Plot>
void walk_line(int x1, int y1, int x2, int y2, Plot plot) {
    // The walk depends on direction. From (0,0) to (4,2) it plots (0,0) (1,0) (2,1) (3,1) (4,2),
    // but from (4,2) back it passes (3,2) and (1,1) instead. Swapping the ends to simplify a
    // caller would therefore change the picture.
    int dx = x2 - x1, dy = y2 - y1;
    int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    int adx = std::abs(dx), ady = std::abs(dy);
    int err = 0, x = x1, y = y1;
    if (ady < adx) {
        for (int i = 0; i <= adx; i++) {
            plot(x, y);
            err += ady;
            x += sx;
            if (err >= adx) {
                err -= adx;
                y += sy;
            }
        }
    } else {
        // A single point also comes here: ady is 0, the loop runs once, and the step made after
        // plotting is never seen.
        for (int i = 0; i <= ady; i++) {
            plot(x, y);
            err += adx;
            if (err >= ady) {
                err -= ady;
                x += sx;
            }
            y += sy;
        }
    }
}

// One run of the current colour from x1 to x2 (any order) on row y, cut to
// the bounds' columns; the row is the caller's to check.
template <class S>
void run_hline(const S& s, const KbxBounds& c, int x1, int x2, int y) {
    // The ends are inclusive, so the length is x2 - x1 + 1. A run from -5 to 3 with left = 0
    // becomes 4 pixels from column 0. A run wholly outside gives a length of 0 or less and draws
    // nothing.
    if (x1 > x2) std::swap(x1, x2);
    x1 = std::max(x1, c.left);
    x2 = std::min(x2, c.right);
    if (x2 - x1 + 1 <= 0) return;
    s.fill(x1, y, x2 - x1 + 1, kbx_screen.colour);
}

// A vertical run from y1 to y2 (any order) at column x, cut to the bounds.
template <class S>
void run_vline(const S& s, const KbxBounds& c, int x, int y1, int y2) {
    // Cutting the rows first lets the loop plot without testing. If the run lies wholly above or
    // below the bounds, y1 ends up greater than y2 and the loop does not start.
    if (x < c.left || x > c.right) return;
    if (y1 > y2) std::swap(y1, y2);
    y1 = std::max(y1, c.top);
    y2 = std::min(y2, c.bottom);
    for (int y = y1; y <= y2; y++) s.plot(x, y, kbx_screen.colour);
}

template <class S>
void put_pixel(const S& s, int x, int y) {
    if (kbx_clip_bounds(s.w, s.h).inside(x, y)) s.plot(x, y, kbx_screen.colour);
}

// Reading ignores the clip window and is limited only by the surface. The 0 returned outside
// cannot be told from a real pixel of colour 0.
template <class S>
uint8_t get_pixel(const S& s, int x, int y) {
    return s.all().inside(x, y) ? s.peek(x, y) : 0;
}

// A horizontal or vertical line as one row or column run cut to c; false
// for a sloped line, which is left to the caller.
template <class S>
bool straight_line(const S& s, const KbxBounds& c, int x1, int y1, int x2, int y2) {
    // A single point counts as horizontal. The row is tested here because run_hline leaves it to
    // its caller. True means the line was handled, even if nothing of it was visible, so the
    // caller must not walk it again.
    if (y1 == y2) {
        if (y1 >= c.top && y1 <= c.bottom) run_hline(s, c, x1, x2, y1);
        return true;
    }
    if (x1 == x2) {
        run_vline(s, c, x1, y1, y2);
        return true;
    }
    return false;
}

// Sloped lines are tested pixel by pixel instead of having their ends cut. Moving an end to the
// border would restart the error term there and shift the visible pixels off the path of the uncut
// line.
template <class S>
void line(const S& s, int x1, int y1, int x2, int y2) {
    KbxBounds c = kbx_clip_bounds(s.w, s.h);
    if (c.empty()) return;
    if (straight_line(s, c, x1, y1, x2, y2)) return;
    uint8_t colour = kbx_screen.colour;
    walk_line(x1, y1, x2, y2, [&](int x, int y) {
        if (c.inside(x, y)) s.plot(x, y, colour);
    });
}

// Corners are put in order before the rejection test, which relies on x1 <= x2 and y1 <= y2. A bar
// from (10,5) to (-3,2) with left = 0 fills columns 0 to 10, so n is 11, on rows 2 to 5.
template <class S>
void bar(const S& s, int x1, int y1, int x2, int y2) {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    KbxBounds c = kbx_clip_bounds(s.w, s.h);
    if (y1 > c.bottom || y2 < c.top || x1 > c.right || x2 < c.left) return;
    y2 = std::min(y2, c.bottom);
    x2 = std::min(x2, c.right);
    y1 = std::max(y1, c.top);
    x1 = std::max(x1, c.left);
    int n = x2 - x1 + 1;
    if (n <= 0) return;
    for (int y = y1; y <= y2; y++) s.fill(x1, y, n, kbx_screen.colour);
}

bool block_drawable(const KbxBlock* b) { return b && b->width > 0 && b->height > 0; }

// The block rectangle (corners in any order, cut to the block) put at
// (x, y): the width shrinks when it goes past right, the height when it goes
// past bottom, and columns and rows left of left and above top are skipped.
template <class S>
void put_part(const S& s, const KbxBounds& c, int bx1, int by1, int bx2, int by2, const KbxBlock* b, int x, int y,
              bool transparent) {
    if (!block_drawable(b) || c.empty()) return;
    KbxRectCut cut;
    if (!kbx_cut_rect(bx1, by1, bx2, by2, b->width, b->height, x, y, c, &cut)) return;
    // The source pointer starts at the first visible pixel and moves by the full block width, not
    // the cut width. With a block 16 wide, sy = 2 and sx = 3 give offset 35.
    const uint8_t* src = kbx_block_pixels(b) + (ptrdiff_t)cut.sy * b->width + cut.sx;
    for (int row = 0; row < cut.h; row++, src += b->width) {
        if (transparent)
            s.write_transparent(cut.dx, cut.dy + row, cut.w, src);
        else
            s.write(cut.dx, cut.dy + row, cut.w, src);
    }
}

// The whole block stretched into dw x dh from (x1, y1), 16.16 steps; the row
// fraction drops by 65535 on a carry, as the original renderer did.
template <class S>
void resize(const S& s, int x1, int y1, int x2, int y2, const KbxBlock* b, bool transparent) {
    if (!block_drawable(b)) return;
    KbxBounds c = kbx_clip_bounds(s.w, s.h);
    if (c.empty()) return;
    int bw = b->width, bh = b->height;
    // Only the distance between the corners matters. The picture starts at (x1, y1) and grows
    // right and down even when x2 or y2 is smaller, so swapped corners move it but do not mirror
    // it.
    int dw = std::abs(x2 - x1) + 1, dh = std::abs(y2 - y1) + 1;
    // The step is how far the source moves for one target pixel. Width 8 stretched to 16 gives
    // 0x8000, so columns appear twice; 8 shrunk to 3 gives 174762, which picks columns 0, 2 and 5.
    int64_t xstep = ((int64_t)bw << 16) / dw, ystep = ((int64_t)bh << 16) / dh;
    int cols = dw, rows = dh, dx = x1, dy = y1;
    int64_t colpos = 0, rowpos = 0;
    // Skipped target columns still advance the source by d steps, so a picture cut at the left
    // shows the same source columns as an uncut one. The rows above the top are handled alike.
    if (x1 < c.left) {
        int d = c.left - x1;
        colpos = d * xstep;
        cols -= d;
        dx = c.left;
    }
    if (y1 < c.top) {
        int d = c.top - y1;
        rowpos = d * ystep;
        rows -= d;
        dy = c.top;
    }
    // The excess is measured from the uncut right edge, because cols may already have lost its
    // left part. With x1 = -10, dw = 100, left = 0 and right = 49, cols goes from 100 to 90, over
    // is 40, and 50 columns remain.
    int over = (x1 + dw - 1) - c.right;
    if (over > 0) cols -= over;
    over = (y1 + dh - 1) - c.bottom;
    if (over > 0) rows -= over;
    if (cols < 1 || rows < 1) return;

    const uint8_t* pixels = kbx_block_pixels(b);
    const uint32_t xf = (uint32_t)(xstep & 0xFFFF), yf = (uint32_t)(ystep & 0xFFFF);
    const int64_t xi = xstep >> 16, yi = ystep >> 16;
    int64_t src_row = rowpos >> 16;
    uint32_t rowfrac = (uint32_t)(rowpos & 0xFFFF);
    const int64_t col0 = colpos >> 16;
    const uint32_t colfrac0 = (uint32_t)(colpos & 0xFFFF);
    uint8_t buf[1024];
    for (int r = 0; r < rows; r++) {
        // The column walk carries exactly and cannot pass the last column;
        // the row clamp only guards against a block edited under us.
        const uint8_t* srow = pixels + std::min<int64_t>(src_row, bh - 1) * bw;
        int64_t sc = col0;
        uint32_t f = colfrac0;
        // Rows wider than the buffer go out in pieces of up to 1024 pixels. The source column and
        // its fraction carry on from piece to piece, so no seam appears; they restart only with a
        // new row.
        for (int done = 0; done < cols;) {
            int k = std::min(cols - done, (int)sizeof buf);
            for (int i = 0; i < k; i++) {
                buf[i] = srow[sc];
                f += xf;
                // The whole part of the step and the carry out of the 16-bit fraction move the
                // column together; the mask then keeps just the fraction.
                sc += xi + (f >> 16);
                f &= 0xFFFF;
            }
            if (transparent)
                s.write_transparent(dx + done, dy + r, k, buf);
            else
                s.write(dx + done, dy + r, k, buf);
            done += k;
        }
        rowfrac += yf;
        // Dropping 65535 instead of 65536 leaves one unit behind at a carry. With yf = 0x8000 the
        // fraction runs 0, 0x8000, 1, 0x8001, 2. Changing the constant can change which source
        // rows are picked.
        if (rowfrac > 65535) {
            rowfrac -= 65535;
            src_row++;
        }
        src_row += yi;
    }
}

// The whole surface is translated, whatever the clip window is. A pixel must pass through the
// table just once, so a piece is read, mapped in the buffer and written back before x moves on.
template <class S>
void translate(const S& s, const uint8_t table[256]) {
    uint8_t buf[1024];
    for (int y = 0; y < s.h; y++) {
        for (int x = 0; x < s.w;) {
            int k = std::min(s.w - x, (int)sizeof buf);
            s.read(x, y, k, buf);
            for (int i = 0; i < k; i++) buf[i] = table[buf[i]];
            s.write(x, y, k, buf);
            x += k;
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Linear bodies.
// ---------------------------------------------------------------------------

void kbx_put_pixel_linear(int16_t x, int16_t y) { put_pixel(kbx_linear_surface(), x, y); }

// This ignores the clip window, but the target's own edges still hold.
void kbx_put_pixel_unclipped(int16_t x, int16_t y) {
    KbxLinearSurface s = kbx_linear_surface();
    if (s.all().inside(x, y)) s.plot(x, y, kbx_screen.colour);
}

uint8_t kbx_get_pixel_linear(int16_t x, int16_t y) { return get_pixel(kbx_linear_surface(), x, y); }

void kbx_draw_hline_linear(int16_t x1, int16_t x2, int16_t y) {
    // The row is the caller's to keep inside the clip window; only the
    // target's own rows are enforced.
    KbxLinearSurface s = kbx_linear_surface();
    if (y < 0 || y >= s.h) return;
    run_hline(s, kbx_clip_bounds(s.w, s.h), x1, x2, y);
}

void kbx_draw_line_linear(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    line(kbx_linear_surface(), x1, y1, x2, y2);
}

// Horizontal and vertical lines are still cut to the clip window here; only sloped ones skip that
// test.
void kbx_draw_fast_line(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    KbxLinearSurface s = kbx_linear_surface();
    KbxBounds c = kbx_clip_bounds(s.w, s.h);
    if (straight_line(s, c, x1, y1, x2, y2)) return;
    // Sloped lines come clipped by the caller; the target test only keeps
    // a bad edge from writing outside it.
    KbxBounds all = s.all();
    uint8_t colour = kbx_screen.colour;
    walk_line(x1, y1, x2, y2, [&](int x, int y) {
        if (all.inside(x, y)) s.plot(x, y, colour);
    });
}

void kbx_draw_fast_line_unclipped(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t pattern) {
    KbxLinearSurface s = kbx_linear_surface();
    KbxBounds all = s.all();
    uint8_t colour = kbx_screen.colour;
    int bit = 0;
    // Bit 0 belongs to the first pixel and the pattern repeats after 16, so 0x00FF gives 8 pixels
    // on, 8 off. The bit advances for pixels left out or off the target too, which keeps the
    // dashes in place when part of the line is hidden. Straight lines also take this walk, as a
    // solid run could not follow the pattern.
    walk_line(x1, y1, x2, y2, [&](int x, int y) {
        if ((pattern >> bit) & 1 && all.inside(x, y)) s.plot(x, y, colour);
        bit = (bit + 1) & 15;
    });
}

// The edges are clipped separately, so a rectangle partly outside the window gets no false edge
// along the border. Corner pixels are drawn twice, which does no harm with a solid colour.
void kbx_draw_rectangle_linear(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    kbx_draw_line_linear(x1, y1, x2, y1);
    kbx_draw_line_linear(x2, y2, x1, y2);
    kbx_draw_line_linear(x1, y1, x1, y2);
    kbx_draw_line_linear(x2, y1, x2, y2);
}

void kbx_draw_bar_linear(int16_t x1, int16_t y1, int16_t x2, int16_t y2) { bar(kbx_linear_surface(), x1, y1, x2, y2); }

KbxBlock* kbx_get_block_linear(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    int ax1 = std::min(x1, x2), ax2 = std::max(x1, x2);
    int ay1 = std::min(y1, y2), ay2 = std::max(y1, y2);
    int w = ax2 - ax1 + 1, h = ay2 - ay1 + 1;
    // Block sizes are 16-bit, while corners from -32768 to 32767 would span 65536 pixels. Such a
    // request must fail before the casts cut its size.
    if (w > INT16_MAX || h > INT16_MAX) return nullptr;
    KbxBlock* b = kbx_new_block((int16_t)w, (int16_t)h);
    if (!b) return nullptr;
    // The block keeps the asked size; only the part inside the target is
    // copied, the rest stays zero.
    memset(kbx_block_pixels(b), 0, (size_t)w * h);
    KbxLinearSurface s = kbx_linear_surface();
    int cx1 = std::max(ax1, 0), cx2 = std::min(ax2, s.w - 1);
    int cy1 = std::max(ay1, 0), cy2 = std::min(ay2, s.h - 1);
    // An area wholly off the target still returns a block, all zero, where the banked version
    // returns null.
    if (cx1 > cx2 || cy1 > cy2) return b;
    uint8_t* dst = kbx_block_pixels(b);
    // The copy lands at its place within the asked rectangle: with ax1 = -2, target column 0 goes
    // to block column 2 and the first two columns stay zero.
    for (int y = cy1; y <= cy2; y++)
        s.read(cx1, y, cx2 - cx1 + 1, dst + (ptrdiff_t)(y - ay1) * w + (cx1 - ax1));
    return b;
}

void kbx_put_block_linear(int16_t x, int16_t y, const KbxBlock* block, int transparent) {
    if (!block_drawable(block)) return;
    KbxLinearSurface s = kbx_linear_surface();
    put_part(s, kbx_clip_bounds(s.w, s.h), 0, 0, block->width - 1, block->height - 1, block, x, y, transparent != 0);
}

void kbx_copy_row_transparent(int count, const uint8_t* src, uint8_t* dst) {
    // Eight bytes at a time: a mask of the non-zero source bytes picks
    // between source and destination.
    constexpr uint64_t LOW7 = 0x7F7F7F7F7F7F7F7Full, HIGH = 0x8080808080808080ull;
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t sv, dv;
        // The copies through memcpy allow source and destination at any alignment. The bytes are
        // handled independently, so the byte order of the machine does not matter.
        memcpy(&sv, src + i, 8);
        if (!sv) continue;
        memcpy(&dv, dst + i, 8);
        // Bit 7 of a byte ends up set exactly when that byte is not zero. Adding 0x7F to the low
        // seven bits gives at most 0xFE, so nothing carries into the neighbour: 0x00 gives 0x7F,
        // 0x01 gives 0x80. OR-ing sv back in catches 0x80, whose low bits are zero.
        uint64_t nonzero = (((sv & LOW7) + LOW7) | sv) & HIGH;
        // Each flag bit is moved down to 1 and multiplied to 0xFF. Source bytes 00 05 over 11 22
        // give the mask 00 FF and the result 11 05.
        uint64_t mask = (nonzero >> 7) * 0xFF;
        dv = (dv & ~mask) | sv;
        memcpy(dst + i, &dv, 8);
    }
    for (; i < count; i++)
        if (src[i]) dst[i] = src[i];
}

void kbx_resize_block_linear(int16_t x1, int16_t y1, int16_t x2, int16_t y2, const KbxBlock* block,
                             int transparent) {
    resize(kbx_linear_surface(), x1, y1, x2, y2, block, transparent != 0);
}

void kbx_draw_scaled_column(int16_t x, int16_t y1, int16_t y2, const KbxBlock* block, int column,
                            int transparent) {
    if (!block_drawable(block) || column < 0 || column >= block->width) return;
    KbxLinearSurface s = kbx_linear_surface();
    // The column is checked against the target's width only; the clip window cuts just the rows
    // further down.
    if (x < 0 || x >= s.w) return;
    KbxBounds c = kbx_clip_bounds(s.w, s.h);
    int bw = block->width, bh = block->height;
    int top = y1, bottom = y2;
    int64_t pos = 0;
    bool flip = y2 < y1;
    // With y2 above y1 the column is drawn upside down: reading starts at the last source row and
    // the step turns negative. Four rows over eight pixels read 3, 2, 2, 1, 1, 0, 0 and then -1,
    // which the clamp holds at 0.
    if (flip) {
        std::swap(top, bottom);
        pos = (int64_t)(bh - 1) << 16;
    }
    int n = bottom - top + 1;
    int64_t step = ((int64_t)bh << 16) / n;
    if (flip) step = -step;
    int dy = top, rows = n;
    if (top < c.top) {
        int d = c.top - top;
        pos += d * step;
        dy = c.top;
        rows -= d;
    }
    // For a column wholly outside the clip rows this leaves rows at 0 or below, and the loop draws
    // nothing.
    if (dy + rows - 1 > c.bottom) rows = c.bottom - dy + 1;
    const uint8_t* pixels = kbx_block_pixels(block);
    for (int r = 0; r < rows; r++, pos += step) {
        // A magnified flipped column steps below its first row: hold it there.
        int64_t sr = std::clamp<int64_t>(pos >> 16, 0, bh - 1);
        uint8_t v = pixels[sr * bw + column];
        if (!transparent || v) s.plot(x, dy + r, v);
    }
}

void kbx_put_block_rect_buffer(uint8_t* dst, int pitch, int w, int h, int16_t x1, int16_t y1, int16_t x2,
                               int16_t y2, const KbxBlock* block, int16_t x, int16_t y, int transparent) {
    // A pitch smaller than the width would let one row run into the next. The buffer is drawn to
    // directly, without becoming the drawing target, but the clip bounds still apply to it.
    if (!dst || w <= 0 || h <= 0 || pitch < w) return;
    KbxLinearSurface s{dst, pitch, w, h};
    put_part(s, kbx_clip_bounds(w, h), x1, y1, x2, y2, block, x, y, transparent != 0);
}

// ---------------------------------------------------------------------------
// Banked bodies.
// ---------------------------------------------------------------------------

void kbx_clear_screen_banked(uint8_t colour) {
    KbxBankedSurface s = kbx_banked_surface();
    // The current colour is changed only for the length of the clear and put back at the end. The
    // clip window plays no part: the whole visible screen is filled.
    uint8_t saved = kbx_screen.colour;
    kbx_screen.colour = colour;
    if (s.h > 0) kbx_set_bank(0);
    // Whole rows follow each other in video memory: one run over all of them.
    if (s.w == s.row)
        s.fill(0, 0, (int)(s.row * s.h), colour);
    else
        for (int y = 0; y < s.h; y++) s.fill(0, y, s.w, colour);
    kbx_screen.colour = saved;
}

void kbx_put_pixel_banked(int16_t x, int16_t y) { put_pixel(kbx_banked_surface(), x, y); }

uint8_t kbx_get_pixel_banked(int16_t x, int16_t y) { return get_pixel(kbx_banked_surface(), x, y); }

void kbx_draw_line_banked(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    line(kbx_banked_surface(), x1, y1, x2, y2);
}

void kbx_draw_hline_banked(int16_t x1, int16_t x2, int16_t y) {
    KbxBankedSurface s = kbx_banked_surface();
    KbxBounds c = kbx_clip_bounds(s.w, s.h);
    // Unlike the linear version, this one tests the row against the clip bounds itself.
    if (y < c.top || y > c.bottom) return;
    run_hline(s, c, x1, x2, y);
}

void kbx_draw_bar_banked(int16_t x1, int16_t y1, int16_t x2, int16_t y2) { bar(kbx_banked_surface(), x1, y1, x2, y2); }

KbxBlock* kbx_get_block_banked(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    KbxBankedSurface s = kbx_banked_surface();
    // Here the block shrinks to the part on the screen: columns -10 to 20 give a block 21 wide
    // that starts at column 0. Callers must take the size from the block, not from their corners.
    int ax1 = std::max<int>(std::min(x1, x2), 0), ax2 = std::min<int>(std::max(x1, x2), s.w - 1);
    int ay1 = std::max<int>(std::min(y1, y2), 0), ay2 = std::min<int>(std::max(y1, y2), s.h - 1);
    if (ax1 > ax2 || ay1 > ay2) return nullptr;
    int w = ax2 - ax1 + 1, h = ay2 - ay1 + 1;
    KbxBlock* b = kbx_new_block((int16_t)w, (int16_t)h);
    if (!b) return nullptr;
    uint8_t* dst = kbx_block_pixels(b);
    for (int y = ay1; y <= ay2; y++) s.read(ax1, y, w, dst + (ptrdiff_t)(y - ay1) * w);
    return b;
}

void kbx_put_block_banked(int16_t x1, int16_t y1, int16_t x2, int16_t y2, const KbxBlock* block, int16_t x,
                          int16_t y, int transparent) {
    KbxBankedSurface s = kbx_banked_surface();
    put_part(s, kbx_clip_bounds(s.w, s.h), x1, y1, x2, y2, block, x, y, transparent != 0);
}

void kbx_resize_block_banked(int16_t x1, int16_t y1, int16_t x2, int16_t y2, const KbxBlock* block,
                             int transparent) {
    resize(kbx_banked_surface(), x1, y1, x2, y2, block, transparent != 0);
}

// ---------------------------------------------------------------------------
// Public primitives: banked only for the visible screen of a banked mode.
// ---------------------------------------------------------------------------

void kbx_clear_screen(uint8_t colour) {
    if (kbx_target_banked())
        kbx_clear_screen_banked(colour);
    else
        kbx_clear_target(colour);
}

void kbx_put_pixel(int16_t x, int16_t y) {
    if (kbx_target_banked())
        kbx_put_pixel_banked(x, y);
    else
        kbx_put_pixel_linear(x, y);
}

uint8_t kbx_get_pixel(int16_t x, int16_t y) {
    return kbx_target_banked() ? kbx_get_pixel_banked(x, y) : kbx_get_pixel_linear(x, y);
}

void kbx_draw_line(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    if (kbx_target_banked())
        kbx_draw_line_banked(x1, y1, x2, y2);
    else
        kbx_draw_line_linear(x1, y1, x2, y2);
}

void kbx_draw_hline(int16_t x1, int16_t x2, int16_t y) {
    // The row is tested before the choice of surface because kbx_draw_hline_linear checks only the
    // target's own rows.
    if (y < kbx_clip.top || y > kbx_clip.bottom) return;
    if (kbx_target_banked())
        kbx_draw_hline_banked(x1, x2, y);
    else
        kbx_draw_hline_linear(x1, x2, y);
}

void kbx_draw_bar(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    if (kbx_target_banked())
        kbx_draw_bar_banked(x1, y1, x2, y2);
    else
        kbx_draw_bar_linear(x1, y1, x2, y2);
}

void kbx_draw_rectangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    kbx_draw_hline(x1, x2, y1);
    kbx_draw_line(x2, y1, x2, y2);
    kbx_draw_hline(x2, x1, y2);
    kbx_draw_line(x1, y2, x1, y1);
}

// The two paths differ at the edges: the banked one returns a smaller block or null, the linear
// one keeps the asked size and pads with zeros. Callers have to cope with both.
KbxBlock* kbx_get_block(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    return kbx_target_banked() ? kbx_get_block_banked(x1, y1, x2, y2) : kbx_get_block_linear(x1, y1, x2, y2);
}

void kbx_put_block(int16_t x, int16_t y, const KbxBlock* block, int transparent) {
    // The test must come first, because the banked call reads the block's width and height to name
    // its last column and row.
    if (!block_drawable(block)) return;
    if (kbx_target_banked())
        kbx_put_block_banked(0, 0, block->width - 1, block->height - 1, block, x, y, transparent);
    else
        kbx_put_block_linear(x, y, block, transparent);
}

void kbx_put_block_part(int16_t x1, int16_t y1, int16_t x2, int16_t y2, const KbxBlock* block, int16_t x,
                        int16_t y) {
    if (kbx_target_banked()) {
        kbx_put_block_banked(x1, y1, x2, y2, block, x, y, 0);
    } else {
        // Into the target at its own pitch (the visible width when the target
        // is the screen, as the buffer copy has it).
        KbxLinearSurface s = kbx_linear_surface();
        kbx_put_block_rect_buffer(s.base, s.pitch, s.w, s.h, x1, y1, x2, y2, block, x, y, 0);
    }
}

void kbx_resize_block(int16_t x1, int16_t y1, int16_t x2, int16_t y2, const KbxBlock* block, int transparent) {
    if (kbx_target_banked())
        kbx_resize_block_banked(x1, y1, x2, y2, block, transparent);
    else
        kbx_resize_block_linear(x1, y1, x2, y2, block, transparent);
}

void kbx_translate_target(const uint8_t table[256]) {
    // Banked pixels have to go through a buffer by read and write calls, while linear rows can be
    // changed in place through a pointer.
    if (kbx_target_banked()) {
        translate(kbx_banked_surface(), table);
    } else {
        KbxLinearSurface s = kbx_linear_surface();
        for (int y = 0; y < s.h; y++) {
            uint8_t* p = s.at(0, y);
            for (int x = 0; x < s.w; x++) p[x] = table[p[x]];
        }
    }
}
