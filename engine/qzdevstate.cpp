// The engine state both display devices use.
#include "engine/qzdevstate.h"

#include "toolkit/ktext.h"

// Keeps the clip edges and text settings in the form the drawing code reads, and forwards each
// text setting to the toolkit as well.
QzClipEdges qz_clip_edges;

uint32_t qz_draw_colour = 0;
uint32_t qz_text_foreground = 0;
uint32_t qz_text_background = 0;
int32_t qz_text_mode = 0;

// The edges wrap as 32-bit registers did.
void qz_span_set_clip(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    qz_clip_edges.clip_left = (int32_t)((uint32_t)x1 << 16);
    qz_clip_edges.clip_top = (int32_t)((uint32_t)y1 << 16);
    // The added fraction takes in the whole last pixel: x2 = 319 gives 0x013FFFFF, just below
    // 320.0.
    qz_clip_edges.clip_right = (int32_t)(((uint32_t)x2 << 16) + 0xFFFFu);
    qz_clip_edges.clip_bottom = (int32_t)(((uint32_t)y2 << 16) + 0xFFFFu);
}

void qz_set_text_background(int32_t colour) {
    // The toolkit gets only the low byte: 0x11223344 goes on as 0x44, while the engine copy keeps
    // the whole word.
    kbx_set_text_background((uint8_t)colour);
    qz_text_background = (uint32_t)colour;
}

void qz_set_text_foreground(int32_t colour) {
    kbx_set_text_colour((uint8_t)colour);
    qz_text_foreground = (uint32_t)colour;
}

void qz_set_text_mode(int32_t mode) {
    kbx_set_text_mode((int16_t)mode);
    qz_text_mode = mode;
}
