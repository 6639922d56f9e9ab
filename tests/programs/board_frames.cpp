// A headless run on the 3D board: two frames shown by buffer swaps, a red
// triangle on blue, then green. Exits 2 when the machine has no board.
#include "pc/board3d/glide.h"

static GrVertex corner(float x, float y) {
    GrVertex v{};
    v.x = x;
    v.y = y;
    v.r = 255.0f;
    v.a = 255.0f;
    v.oow = 1.0f;
    return v;
}

int program_main(int, char**) {
    grGlideInit();
    GrHwConfiguration hw;
    if (!grSstQueryHardware(&hw)) return 2;
    grSstSelect(0);
    if (!grSstWinOpen(0, GR_RESOLUTION_640x480, GR_REFRESH_60Hz, GR_COLORFORMAT_RGBA, GR_ORIGIN_UPPER_LEFT, 2, 1))
        return 3;
    grRenderBuffer(GR_BUFFER_BACKBUFFER);
    guColorCombineFunction(GR_COLORCOMBINE_ITRGB);
    grBufferClear(0x0000FFFFu, 0, 0xFFFF);
    const GrVertex a = corner(100, 100), b = corner(300, 100), c = corner(100, 300);
    grDrawTriangle(&a, &b, &c);
    grBufferSwap(1);
    grBufferClear(0x00FF00FFu, 0, 0xFFFF);
    grBufferSwap(1);
    while (grBufferNumPending() > 0) {
    }
    return 0;
}
