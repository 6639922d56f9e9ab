// Bitmap fonts and text: the ROM 8x8 font and loaded proportional fonts.
#pragma once

#include <cstdint>

// A loaded font image and its size in bytes. Bytes 15-16 hold the offset of
// a table of 128 glyph offsets; a glyph is a u16 width (up to 64), a u16
// height, then height rows of ceil(width / 8) bytes, most significant bit
// leftmost. Glyphs whose bytes lie outside the image are treated as absent.
struct KbxFont {
    const uint8_t* data;
    uint32_t size;
};

struct KbxTextState {
    uint8_t foreground;     // colour of set bits
    uint8_t background;     // colour of clear bits
    int16_t mode;           // 0: set bits only, 1: clear bits only, else both
    int16_t grid;           // 1: ROM-font coordinates are 8-pixel cells
    int16_t x;              // where the next text would follow
    int16_t y;              // row of the text cursor
    int16_t cursor_start;   // first row of the cursor bar in the cell
    int16_t cursor_height;  // last row of the cursor bar and its grab
    int16_t cursor_delay;   // keyboard polls per half flash
};
extern KbxTextState kbx_text;

// One glyph's bits, for every text body (toolkit and the 3D board's).
struct KbxGlyph {
    int width, height, row_bytes;
    const uint8_t* bits;
};
// Fetches glyph code from the font (null: the ROM font, codes 0..255; a
// loaded font has codes 0..127). False when the font has no such glyph.
bool kbx_get_glyph(int code, const KbxFont* font, KbxGlyph* glyph);

void kbx_set_text_colour(int colour);
void kbx_set_text_background(int colour);
void kbx_set_text_mode(int mode);
void kbx_set_text_grid(int flag);
void kbx_set_text_cursor_shape(int start_row, int height);
void kbx_set_text_position(int16_t x, int16_t y);
void kbx_set_cursor_delay(int16_t delay);

int kbx_draw_char_linear(int code, int16_t x, int16_t y, const KbxFont* font);
void kbx_draw_text_linear(int16_t x, int16_t y, const KbxFont* font, const char* text);
int kbx_draw_char_banked(int code, int16_t x, int16_t y, const KbxFont* font);
void kbx_draw_text_banked(int16_t x, int16_t y, const KbxFont* font, const char* text);
void kbx_draw_text(int16_t x, int16_t y, const KbxFont* font, const char* text);
void kbx_print_text(int16_t x, int16_t y, const KbxFont* font, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int kbx_get_text_width(const char* text, const KbxFont* font);
int kbx_get_text_height(const char* text, const KbxFont* font);
void kbx_flash_text_cursor();
