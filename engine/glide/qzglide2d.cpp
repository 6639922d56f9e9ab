// The 3D board's 2D drawing: rectangles and lines through the board's
// buffer clear and line drawing, text and 8-bit blocks written by the
// processor into the locked frame buffer (32-bit RGBA words), screen areas
// as RGB 565 regions, and textures blitted as 2D images.
#include <algorithm>
#include <cstdlib>

#include "engine/glide/qzglide.h"
#include "engine/qz.h"
#include "toolkit/kbx.h"

// Two ways of drawing meet here. Rectangles, lines and textures go out as board commands, while
// text and 8-bit blocks are stored by the processor through pixel_at and need a locked frame
// buffer: qz_glide_draw_text takes the lock itself, the block and single-character calls rely on
// their caller. Both ways obey the clip window, which qz_glide_set_clip_window keeps in step
// between kbx_clip and the board. Area grabs and puts do not consult it; they go by the render
// page and first wait for queued page swaps.
uint32_t qz_glide_block_colours[256] = {};
// The row expanders read through this pointer rather than the array; qz_glide_put_block points it
// back at its own table before it draws.
const uint32_t* qz_glide_block_lookup = qz_glide_block_colours;


namespace {

// The clip window cut to the locked frame buffer: the processor never
// writes outside the display, whatever window was set.
struct Bounds {
    int32_t left, top, right, bottom;
};

// False when the buffer is not locked or the window misses the display; callers then draw nothing.
// All four edges are inclusive.
bool frame_buffer_bounds(Bounds* b) {
    if (!qz_display.frame_buffer || qz_display.pitch <= 0) return false;
    // The pitch counts 32-bit pixels here, as in pixel_at. A width beyond it would run into the
    // next row, so the smaller of the two is the limit.
    int32_t w = std::min(qz_display.width, qz_display.pitch), h = qz_display.height;
    b->left = std::max<int32_t>(kbx_clip.left, 0);
    b->top = std::max<int32_t>(kbx_clip.top, 0);
    b->right = std::min<int32_t>(kbx_clip.right, w - 1);
    b->bottom = std::min<int32_t>(kbx_clip.bottom, h - 1);
    return b->left <= b->right && b->top <= b->bottom;
}

uint32_t* pixel_at(int32_t x, int32_t y) {
    return static_cast<uint32_t*>(qz_display.frame_buffer) + (ptrdiff_t(y) * qz_display.pitch + x);
}

GrBuffer_t page_buffer() { return qz_display.render_page == 0 ? GR_BUFFER_FRONTBUFFER : GR_BUFFER_BACKBUFFER; }
bool page_valid() { return qz_display.render_page == 0 || qz_display.render_page == 1; }

// Spins until the board has carried out every queued swap. Before that, front and back may still
// change places under a direct read or write.
void wait_no_swap_pending() {
    while (grBufferNumPending() > 0) {
    }
}

GrVertex vertex_at(float x, float y, float s, float t) {
    GrVertex v{};
    v.x = x;
    v.y = y;
    v.r = v.g = v.b = v.a = 255.0f;
    // With 1/w at 1, s/w and t/w are simply s and t, so the image is mapped without perspective.
    v.oow = 1.0f;
    v.tmuvtx[0].sow = s;
    v.tmuvtx[0].tow = t;
    return v;
}

// Two triangles covering (x1, y1) to (x2, y2), exclusive on the right and
// bottom, with s 0..255 and t 1..255.
void blit_texture(float x1, float y1, float x2, float y2, int32_t texture, int32_t mode) {
    if (texture < 0 || texture >= qz_texture_count) return;
    qz_glide_forget_material();
    guColorCombineFunction(GR_COLORCOMBINE_DECAL_TEXTURE);
    grTexCombineFunction(GR_TMU0, GR_TEXTURECOMBINE_DECAL);
    if (qz_glide_texture_address && qz_glide_texture_address[texture] != GR_NULL_MIPMAP_HANDLE)
        guTexSource(qz_glide_texture_address[texture]);
    // Mode 1 leaves out texels of colour 0; any other mode draws them all. The key is switched off
    // again at the end so that later drawing is not keyed.
    if (mode == 1) {
        grChromakeyValue(0);
        grChromakeyMode(GR_CHROMAKEY_ENABLE);
    } else {
        grChromakeyMode(GR_CHROMAKEY_DISABLE);
    }
    grDepthBufferMode(GR_DEPTHBUFFER_DISABLE);
    GrVertex a = vertex_at(x1, y1, 0.0f, 1.0f);
    GrVertex b = vertex_at(x2, y2, 255.0f, 255.0f);
    GrVertex c = vertex_at(x1, y2, 0.0f, 255.0f);
    guDrawTriangleWithClip(&a, &b, &c);
    GrVertex d = vertex_at(x1, y1, 0.0f, 1.0f);
    GrVertex e = vertex_at(x2, y1, 255.0f, 1.0f);
    GrVertex f = vertex_at(x2, y2, 255.0f, 255.0f);
    guDrawTriangleWithClip(&d, &e, &f);
    grDepthBufferMode(GR_DEPTHBUFFER_WBUFFER);
    grChromakeyMode(GR_CHROMAKEY_DISABLE);
}

// The board takes unsigned window edges: a negative edge is the screen's.
FxU32 edge(int32_t v) { return v < 0 ? 0u : FxU32(v); }

}  // namespace

void qz_glide_set_clip_window(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    qz_span_set_clip(x1, y1, x2, y2);
    kbx_clip.left = int16_t(x1);
    kbx_clip.top = int16_t(y1);
    kbx_clip.right = int16_t(x2);
    kbx_clip.bottom = int16_t(y2);
    // The board's right and bottom edges are exclusive while kbx_clip's are inclusive, hence the +
    // 1: columns 0 to 319 are passed as 0 and 320.
    grClipWindow(edge(x1), edge(y1), edge(x2 + 1), edge(y2 + 1));
}

void qz_glide_set_colour(uint32_t colour) {
    qz_draw_colour = colour;
    grConstantColorValue(colour);
}

// Components run from 0 to 63 and are scaled by 4 into RGBA bytes with full alpha: (63, 0, 0)
// gives 0xFC0000FF. The parts are added, so a green or blue above 63 carries into the component
// above it.
uint32_t qz_glide_make_colour(int32_t red, int32_t green, int32_t blue) {
    return (uint32_t(red) << 26) + (uint32_t(green) << 18) + (uint32_t(blue) << 10) + 255u;
}

// Same scaling as qz_glide_make_colour, but each component is cut to its own byte: 64 wraps to 0
// and leaves its neighbours alone.
void qz_glide_pack_rgba(uint32_t* out, uint8_t red, uint8_t green, uint8_t blue) {
    *out = (uint32_t(uint8_t(red * 4)) << 24) | (uint32_t(uint8_t(green * 4)) << 16) |
           (uint32_t(uint8_t(blue * 4)) << 8) | 255u;
}

void qz_glide_clear_screen() { grBufferClear(qz_draw_colour, 0, 0xFFFF); }

// The board's clear fills its clip window, so the window is narrowed to the rectangle, cleared and
// put back. With a window of 0 to 319, a rectangle from 300 to 400 fills columns 300 to 319.
void qz_glide_fill_rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    // A copy is needed because setting the window may overwrite kbx_clip, and the old edges are
    // used again at the end.
    KbxClipRect kept = kbx_clip;
    if (x1 > kept.right || y1 > kept.bottom || x2 < kept.left || y2 < kept.top) return;
    qz_device.set_clip_window(std::max<int32_t>(x1, kept.left), std::max<int32_t>(y1, kept.top),
                              std::min<int32_t>(x2, kept.right), std::min<int32_t>(y2, kept.bottom));
    // The rectangle's depth goes back to the farthest value too.
    grBufferClear(qz_draw_colour, 255, 0xFFFF);
    qz_device.set_clip_window(kept.left, kept.top, kept.right, kept.bottom);
}

void qz_glide_draw_hline(int32_t x1, int32_t x2, int32_t y) { qz_glide_fill_rect(x1, y, x2, y); }
void qz_glide_draw_vline(int32_t x, int32_t y1, int32_t y2) { qz_glide_fill_rect(x, y1, x, y2); }

void qz_glide_draw_rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    qz_glide_fill_rect(x1, y1, x2, y1);
    qz_glide_fill_rect(x1, y2, x2, y2);
    qz_glide_fill_rect(x1, y1, x1, y2);
    qz_glide_fill_rect(x2, y1, x2, y2);
}

void qz_glide_draw_line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    qz_glide_forget_material();
    // The two vertices carry no useful depth, so the line is drawn without a depth test. Its
    // colour is the constant one from qz_glide_set_colour.
    grDepthBufferMode(GR_DEPTHBUFFER_DISABLE);
    guColorCombineFunction(GR_COLORCOMBINE_CCRGB);
    GrVertex a{}, b{};
    a.x = float(x1);
    a.y = float(y1);
    a.oow = 1.0f;
    b.x = float(x2);
    b.y = float(y2);
    b.oow = 1.0f;
    grDrawLine(&a, &b);
    grDepthBufferMode(GR_DEPTHBUFFER_WBUFFER);
}

namespace {

// The part of a cols x rows area at (x, y) that lies right of and below the
// screen's top-left corner: its place on the screen and in the array.
struct AreaPart {
    FxU32 x, y, cols, rows;
    int64_t offset;  // first pixel of the part in the array
};

// For a 10 x 4 area at (-3, -1), 3 columns and 1 row are skipped: the part is 7 x 3 at (0, 0) and
// starts at pixel 1 * 10 + 3 = 13. False when nothing is left.
bool visible_part(int32_t x, int32_t y, int64_t cols, int64_t rows, AreaPart* part) {
    int64_t skip_x = x < 0 ? -int64_t(x) : 0, skip_y = y < 0 ? -int64_t(y) : 0;
    if (skip_x >= cols || skip_y >= rows) return false;
    part->x = FxU32(x + skip_x);
    part->y = FxU32(y + skip_y);
    part->cols = FxU32(cols - skip_x);
    part->rows = FxU32(rows - skip_y);
    part->offset = skip_y * cols + skip_x;
    return true;
}

}  // namespace

// Both corners are inclusive. The caller owns the returned array and releases it with free; an
// empty area or failed allocation gives null. Pixels left of or above the screen stay zero, and so
// does the whole array when the render page is neither 0 nor 1.
uint16_t* qz_glide_grab_area(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    int64_t cols = int64_t(x2) - x1 + 1, rows = int64_t(y2) - y1 + 1;
    if (cols <= 0 || rows <= 0) return nullptr;
    // Zero-filled, so an area the board does not read back is defined.
    auto* area = static_cast<uint16_t*>(std::calloc(size_t(cols * rows), sizeof(uint16_t)));
    if (!area) return nullptr;
    qz_device.select_page(qz_display.render_page);
    wait_no_swap_pending();
    AreaPart part;
    if (page_valid() && visible_part(x1, y1, cols, rows, &part))
        grLfbReadRegion(page_buffer(), part.x, part.y, part.cols, part.rows, FxU32(cols * 2), area + part.offset);
    return area;
}

// The stride is the full source row of cols * 2 bytes even when columns are cut on the left, so
// each row still starts at the right pixel.
void qz_glide_put_area(int32_t x, int32_t y, int32_t cols, int32_t rows, const uint16_t* pixels) {
    qz_device.select_page(qz_display.render_page);
    wait_no_swap_pending();
    AreaPart part;
    if (pixels && page_valid() && cols > 0 && rows > 0 && visible_part(x, y, cols, rows, &part))
        grLfbWriteRegion(page_buffer(), part.x, part.y, GR_LFB_SRC_FMT_565, part.cols, part.rows, FxI32(cols * 2),
                         const_cast<uint16_t*>(pixels + part.offset));
    wait_no_swap_pending();
}

void qz_glide_expand_row(uint32_t* destination, const uint8_t* source, int32_t count) {
    for (int32_t i = 0; i < count; i++) destination[i] = qz_glide_block_lookup[source[i]];
}

void qz_glide_expand_row_transparent(uint32_t* destination, const uint8_t* source, int32_t count) {
    for (int32_t i = 0; i < count; i++) {
        uint32_t c = qz_glide_block_lookup[source[i]];
        // Zero marks a hole. Packed colours always have alpha 255, so black is 0x000000FF and is
        // still drawn.
        if (c != 0) destination[i] = c;
    }
}

// Draws nothing unless the frame buffer is already locked. Mode 0 copies every pixel and mode 1
// leaves out index 0.
void qz_glide_put_block(int32_t x, int32_t y, const KbxBlock* block, const KbxPalette* palette, int32_t mode) {
    if (!block || !palette) return;
    Bounds b;
    if (!frame_buffer_bounds(&b)) return;
    int32_t w = block->width, h = block->height;
    int32_t skip_x = 0, skip_y = 0;
    // A block 16 wide at x = -4 with the window starting at 0 skips 4 source columns and draws at
    // most 12 from x = 0.
    if (x < b.left) {
        skip_x = b.left - x;
        x = b.left;
    }
    if (y < b.top) {
        skip_y = b.top - y;
        y = b.top;
    }
    int32_t cols = std::min<int32_t>(w - skip_x, b.right - x + 1);
    int32_t rows = std::min<int32_t>(h - skip_y, b.bottom - y + 1);
    if (cols <= 0 || rows <= 0) return;

    for (int i = 0; i < 256; i++)
        qz_glide_pack_rgba(&qz_glide_block_colours[i], palette->rgb[3 * i], palette->rgb[3 * i + 1],
                           palette->rgb[3 * i + 2]);
    // Done after the palette is packed, which would otherwise fill entry 0 with an opaque colour.
    if (mode == 1) qz_glide_block_colours[0] = 0;
    qz_glide_block_lookup = qz_glide_block_colours;

    wait_no_swap_pending();
    GrState saved;
    // Effects such as blending or fog could alter pixels written by the processor, so they are off
    // for the copy and the saved state returns afterwards.
    grGlideGetState(&saved);
    grDisableAllEffects();
    const uint8_t* src = kbx_block_pixels(block) + ptrdiff_t(skip_y) * w + skip_x;
    for (int32_t r = 0; r < rows; r++, src += w) {
        if (mode == 0)
            qz_glide_expand_row(pixel_at(x, y + r), src, cols);
        else
            qz_glide_expand_row_transparent(pixel_at(x, y + r), src, cols);
    }
    grGlideSetState(&saved);
}

// Returns how far the pen moves, even when the character is clipped away or the buffer is not
// locked. Without a font that is 8; a glyph missing from a given font moves it by 0.
int32_t qz_glide_draw_char(int32_t code, int32_t x, int32_t y, const KbxFont* font) {
    if (code < 0 || code > 255) return 0;
    KbxGlyph g;
    bool have = kbx_get_glyph(code, font, &g);
    int32_t advance = font ? (have ? g.width : 0) : 8;
    if (!have) return advance;
    Bounds b;
    if (!frame_buffer_bounds(&b)) return advance;
    int32_t x0 = std::max(x, b.left), x1 = std::min(x + g.width - 1, b.right);
    int32_t y0 = std::max(y, b.top), y1 = std::min(y + g.height - 1, b.bottom);
    const uint32_t fg = qz_text_foreground, bg = qz_text_background;
    const int32_t text_mode = qz_text_mode;
    for (int32_t yy = y0; yy <= y1; yy++) {
        const uint8_t* bits = g.bits + ptrdiff_t(yy - y) * g.row_bytes;
        uint32_t* p = pixel_at(x0, yy);
        for (int32_t xx = x0; xx <= x1; xx++, p++) {
            int32_t gx = xx - x;
            // The leftmost pixel is the top bit: column 10 is byte 1, mask 0x20. Text mode 0
            // paints only set bits, mode 1 only clear bits, any other mode both.
            if (bits[gx >> 3] & (0x80 >> (gx & 7))) {
                if (text_mode != 1) *p = fg;
            } else if (text_mode != 0) {
                *p = bg;
            }
        }
    }
    return advance;
}

void qz_glide_draw_text(int32_t x, int32_t y, const KbxFont* font, const char* text) {
    kbx_text.x = int16_t(x);
    if (!text) return;
    qz_device.lock_frame_buffer();
    // Read as unsigned, since codes from 128 up would otherwise be negative and rejected by
    // qz_glide_draw_char. The pen is left after the last character.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++)
        kbx_text.x = int16_t(kbx_text.x + qz_glide_draw_char(*p, kbx_text.x, y, font));
    qz_device.unlock_frame_buffer();
}

void qz_glide_draw_texture(int32_t x, int32_t y, int32_t texture, int32_t mode) {
    // Checked here as well as in blit_texture because the size is read from the table first.
    if (texture < 0 || texture >= qz_texture_count) return;
    float w = float(qz_textures[texture].width), h = float(qz_textures[texture].height);
    blit_texture(float(x), float(y), float(x) + w, float(y) + h, texture, mode);
}

void qz_glide_draw_texture_scaled(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t texture, int32_t mode) {
    // The far corner is inclusive here but exclusive in blit_texture: columns 0 to 99 cover 100
    // pixels.
    blit_texture(float(x1), float(y1), float(x2 + 1), float(y2 + 1), texture, mode);
}
