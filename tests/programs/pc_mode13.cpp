// Sets mode 13h, loads a palette through the DAC, draws a gradient and a
// block, each shown at a retrace; ends by returning from program_main.
#include "pc/pc.h"

namespace {

void wait_retrace() {
    while (pc_inp(0x3DA) & 8) {
    }
    while (!(pc_inp(0x3DA) & 8)) {
    }
}

}  // namespace

int program_main(int, char**) {
    PcRegs in{}, out{};
    in.eax = 0x0013;
    pc_int386(0x10, &in, &out);
    pc_outp(0x3C8, 0);
    for (int i = 0; i < 256; ++i) {
        pc_outp(0x3C9, uint8_t(i & 63));
        pc_outp(0x3C9, uint8_t((i >> 2) & 63));
        pc_outp(0x3C9, uint8_t(63 - (i & 63)));
    }
    uint8_t* vga = pc_phys(PC_VIDEO_WINDOW, 64000);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) vga[y * 320 + x] = uint8_t(x + y);
    wait_retrace();
    for (int y = 20; y < 40; ++y)
        for (int x = 10; x < 50; ++x) vga[y * 320 + x] = 200;
    wait_retrace();
    return 0;
}
