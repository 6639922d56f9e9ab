// The engine state both display devices use: the draw colour, the text
// colours and mode, and the clip edges the rasterizers read. The devices'
// procedures and the core write it; neither device knows the other.
#pragma once

#include <cstdint>

// The clip window as the rasterizers compare against it, in 16.16. The
// devices' clip procedures write it together with KbxClipRect.
struct QzClipEdges {
    int32_t clip_bottom;   // (bottom << 16) + 0xFFFF
    int32_t clip_right;    // (right << 16) + 0xFFFF
    int32_t clip_top;      // top << 16
    int32_t clip_left;     // left << 16
};

extern QzClipEdges qz_clip_edges;

// Sets the clip edges from an inclusive whole-pixel window.
void qz_span_set_clip(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// Text settings (called by programs directly) and the engine copies the
// devices keep (read by the board's text routine and the GUI helpers).
// The copies are whole colour words: a palette index on the VGA and VESA
// devices, an RGBA word on the 3D board.
void qz_set_text_background(int32_t colour);
void qz_set_text_foreground(int32_t colour);
void qz_set_text_mode(int32_t mode);
extern uint32_t qz_draw_colour;
extern uint32_t qz_text_foreground;
extern uint32_t qz_text_background;
extern int32_t qz_text_mode;
