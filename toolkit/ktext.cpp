// Bitmap fonts and text.
#include "toolkit/ktext.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "pc/pc.h"
#include "toolkit/kdraw.h"
#include "toolkit/ksurface.h"

// Draws text in the ROM 8x8 font or in a loaded proportional font, to linear or banked memory. The
// public calls pick a surface and hand it to the templates draw_text and draw_char, which take
// glyphs from kbx_get_glyph and colours, mode and grid flag from the shared kbx_text. A null font
// means the ROM font throughout. Drawing a string also moves kbx_text.x, and kbx_flash_text_cursor
// later places the cursor there, on the row in kbx_text.y.
KbxTextState kbx_text;

namespace {

// The longest formatted text kbx_print_text draws.
constexpr int KBX_PRINT_MAX = 251;

// Reads a little-endian word without a range check, so the caller must first make sure that at + 1
// lies inside the image.
uint16_t font_u16(const KbxFont* f, uint32_t at) { return (uint16_t)(f->data[at] | f->data[at + 1] << 8); }

// Draws one glyph through the clip bounds and returns the distance to the next character, which
// stays the same when part or all of the glyph is clipped away.
template <class S>
int draw_char(const S& s, int code, int x, int y, const KbxFont* font) {
    if (code < 0 || code > 255) return 0;
    // Grid cells are 8 pixels in both directions, so cell (3, 2) becomes pixel (24, 16). A loaded
    // font takes pixel coordinates even with the grid on.
    if (!font && kbx_text.grid) {
        x *= 8;
        y *= 8;
    }
    KbxGlyph g;
    bool have = kbx_get_glyph(code, font, &g);
    // A glyph missing from a loaded font takes no room, while the ROM font moves on by 8
    // regardless.
    int advance = font ? (have ? g.width : 0) : 8;
    if (!have) return advance;
    KbxBounds c = kbx_clip_bounds(s.w, s.h);
    // Both ends are inclusive. An 8-pixel glyph at x = -3 with a left bound of 0 gives x0 = 0 and
    // x1 = 4, five pixels starting at glyph column 3.
    int x0 = std::max(x, c.left), x1 = std::min(x + g.width - 1, c.right);
    int y0 = std::max(y, c.top), y1 = std::min(y + g.height - 1, c.bottom);
    const uint8_t fg = kbx_text.foreground, bg = kbx_text.background;
    const int mode = kbx_text.mode;
    // At most 64, since kbx_get_glyph refuses wider glyphs, so a row fits the run buffer. It is
    // zero or negative for a glyph wholly beside the clip area, and the loop then does nothing.
    const int n = x1 - x0 + 1;
    // Each glyph row is one run: read (unless every pixel is stored), set
    // the pixels, written back in one piece.
    uint8_t run[64];
    for (int yy = y0; yy <= y1 && n > 0; yy++) {
        const uint8_t* row = g.bits + (ptrdiff_t)(yy - y) * g.row_bytes;
        if (mode == 0 || mode == 1) s.read(x0, yy, n, run);
        for (int i = 0; i < n; i++) {
            int gx = x0 + i - x;
            // The top bit is the leftmost pixel: column 10 is byte 1, mask 0x20.
            if (row[gx >> 3] & (0x80 >> (gx & 7))) {
                if (mode != 1) run[i] = fg;
            } else if (mode != 0) {
                run[i] = bg;
            }
        }
        s.write(x0, yy, n, run);
    }
    return advance;
}

template <class S>
void draw_text(const S& s, int x, int y, const KbxFont* font, const char* text) {
    // Set before the null test, so null text still moves the pen to x.
    kbx_text.x = (int16_t)x;
    if (!text) return;
    // Unsigned, so that characters from 128 up do not turn into negative codes.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    if (!font && kbx_text.grid) {
        for (int i = 0; p[i]; i++) draw_char(s, p[i], x + i, y, nullptr);
        return;
    }
    for (; *p; p++) kbx_text.x = (int16_t)(kbx_text.x + draw_char(s, *p, kbx_text.x, y, font));
}

// Polls at most the given number of times and ends early once a key is reported; a zero or
// negative count polls nothing.
void poll_keyboard(int times) {
    for (int i = 0; i < times; i++)
        if (pc_kbhit()) break;
}

}  // namespace

// Each offset read from a loaded font is checked against the image size before it is followed, so
// a damaged font yields false instead of a read outside the image.
bool kbx_get_glyph(int code, const KbxFont* font, KbxGlyph* glyph) {
    if (!font) {
        if (code < 0 || code > 255) return false;
        const uint8_t* bits = pc_phys(PC_ROM_FONT + 8u * (uint32_t)code, 8);
        if (!bits) return false;
        *glyph = {8, 8, 1, bits};
        return true;
    }
    // 17 bytes are the least that can hold the table offset in bytes 15 and 16.
    if (code < 0 || code > 127 || !font->data || font->size < 17) return false;
    uint32_t table = font_u16(font, 15);
    if ((uint64_t)table + 2 * 128 > font->size) return false;
    uint32_t at = font_u16(font, table + 2 * (uint32_t)code);
    if ((uint64_t)at + 4 > font->size) return false;
    int w = font_u16(font, at), h = font_u16(font, at + 2);
    if (w > 64) return false;
    // Rows are padded to whole bytes: a width of 9 takes 2 bytes.
    int row_bytes = (w + 7) / 8;
    if ((uint64_t)at + 4 + (uint64_t)h * row_bytes > font->size) return false;
    *glyph = {w, h, row_bytes, font->data + at + 4};
    return true;
}

void kbx_set_text_colour(int colour) { kbx_text.foreground = (uint8_t)colour; }
void kbx_set_text_background(int colour) { kbx_text.background = (uint8_t)colour; }
void kbx_set_text_mode(int mode) { kbx_text.mode = (int16_t)mode; }
// Any low word other than 0 becomes 1, negative flags included.
void kbx_set_text_grid(int flag) { kbx_text.grid = (uint16_t)flag > 1 ? 1 : (int16_t)flag; }
void kbx_set_text_cursor_shape(int start_row, int height) {
    kbx_text.cursor_start = (int16_t)start_row;
    kbx_text.cursor_height = (int16_t)height;
}
void kbx_set_text_position(int16_t x, int16_t y) {
    kbx_text.x = x;
    kbx_text.y = y;
}
void kbx_set_cursor_delay(int16_t delay) { kbx_text.cursor_delay = delay; }

int kbx_draw_char_linear(int code, int16_t x, int16_t y, const KbxFont* font) {
    return draw_char(kbx_linear_surface(), code, x, y, font);
}

void kbx_draw_text_linear(int16_t x, int16_t y, const KbxFont* font, const char* text) {
    draw_text(kbx_linear_surface(), x, y, font, text);
}

int kbx_draw_char_banked(int code, int16_t x, int16_t y, const KbxFont* font) {
    return draw_char(kbx_banked_surface(), code, x, y, font);
}

void kbx_draw_text_banked(int16_t x, int16_t y, const KbxFont* font, const char* text) {
    draw_text(kbx_banked_surface(), x, y, font, text);
}

void kbx_draw_text(int16_t x, int16_t y, const KbxFont* font, const char* text) {
    if (kbx_target_banked())
        kbx_draw_text_banked(x, y, font, text);
    else
        kbx_draw_text_linear(x, y, font, text);
}

// Text beyond 251 characters is cut off, and the buffer stays terminated.
void kbx_print_text(int16_t x, int16_t y, const KbxFont* font, const char* format, ...) {
    char buf[KBX_PRINT_MAX + 1];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    kbx_draw_text(x, y, font, buf);
}

// Adds up the same advances draw_text uses, so glyphs missing from a loaded font count as 0.
int kbx_get_text_width(const char* text, const KbxFont* font) {
    if (!text) return 0;
    int width = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++) {
        if (!font) {
            width += 8;
        } else {
            KbxGlyph g;
            if (kbx_get_glyph(*p, font, &g)) width += g.width;
        }
    }
    return width;
}

// The tallest glyph in the text decides. The ROM font answers 8 even for null text, because the
// font is tested first.
int kbx_get_text_height(const char* text, const KbxFont* font) {
    if (!font) return 8;
    int height = 0;
    if (!text) return 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++) {
        KbxGlyph g;
        if (kbx_get_glyph(*p, font, &g)) height = std::max(height, g.height);
    }
    return height;
}

// One full flash: save the pixels, draw the bar, wait, put the pixels back, wait again. The grab
// must come before the bar, or the bar would be restored over itself.
void kbx_flash_text_cursor() {
    int x = kbx_text.x, y = kbx_text.y;
    KbxBlock* under = kbx_get_block((int16_t)x, (int16_t)y, (int16_t)(x + 8), (int16_t)(y + kbx_text.cursor_height));
    kbx_draw_bar((int16_t)x, (int16_t)(y + kbx_text.cursor_start), (int16_t)(x + 7),
                 (int16_t)(y + kbx_text.cursor_height));
    // A delay of 0 or 1 polls nothing (the count is signed).
    poll_keyboard(kbx_text.cursor_delay - 1);
    // The banked grab is cut to the screen, so it goes back at its cut corner.
    int px = x, py = y;
    if (kbx_target_banked()) {
        px = std::max(x, 0);
        py = std::max(y, 0);
    }
    kbx_put_block((int16_t)px, (int16_t)py, under, 0);
    poll_keyboard(kbx_text.cursor_delay - 1);
    if (under) kbx_free_block(under);
}
