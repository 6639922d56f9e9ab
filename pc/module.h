// What the virtual PC lends the modules it loads. A module is built apart
// from the program, so this table holds plain C types only; a module that
// exports "qzpc_module_attach" gets it once, when it is first loaded.
#pragma once

#include <cstdint>
#include <cstdio>

// The 3D board's visible buffer: 16-bit RGB 565 pixels, rows top first.
struct PcBoardFront {
    const uint16_t* pixels;
    int width, height;
    int stride;  // in pixels
};
// True (and out filled) while the board's output is what the monitor shows.
using PcBoardFrontProc = bool (*)(PcBoardFront* out);

struct PcBoardModule {
    PcBoardFrontProc front;
    void (*reset)();  // a fresh machine: the board powers up closed
};

enum PcBoardType { PC_BOARD_NONE = -1, PC_BOARD_VOODOO = 0, PC_BOARD_SST96 = 1, PC_BOARD_AT3D = 2 };

struct PcModuleHost {
    uint32_t size;                                       // sizeof(PcModuleHost)
    int (*board_type)();                                 // PcBoardType of the machine's settings
    void (*board_attach)(const PcBoardModule* board);    // the board's output and reset
    void (*frame_shown)();                               // a buffer swap has taken effect
    FILE* (*dos_fopen)(const char* name, const char* mode);  // fopen under DOS file rules
    uint32_t (*board_texture_memory)();                  // bytes of the board's texture memory
};

using PcModuleAttachProc = void (*)(const PcModuleHost* host);
