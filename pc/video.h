// Inside the virtual PC: video memory, the VGA DAC, the BIOS mode, shown
// frames and the pictures the front ends show. Only pc/ (and tests) include it.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/machine.h"

// ---------------------------------------------------------------------------
// Video memory: one block of PC_VIDEO_MEMORY bytes (the setting), seen whole
// as the linear frame buffer at PC_LFB_BASE and 64 KB at a time under the
// window at 0xA0000. Both views are the same memory.
// ---------------------------------------------------------------------------
uint8_t* pc_video_memory();
uint32_t pc_video_memory_size();
// Shows video memory from offset (a multiple of 4096, offset + 64 KB within
// video memory) under the window; false and no change otherwise.
bool pc_video_map_window(uint32_t offset);
uint32_t pc_video_window_offset();

// ---------------------------------------------------------------------------
// BIOS video mode (0040:0049), set through INT 10h 00h.
// ---------------------------------------------------------------------------
uint8_t pc_bios_video_mode();
// INT 10h 00h with AL = mode: 03h and 13h are known (bit 7 keeps memory),
// others are ignored. Tells every device's bios_mode hook.
void pc_bios_set_video_mode(uint8_t mode);

// ---------------------------------------------------------------------------
// VGA DAC: 256 entries of red, green, blue, 6 bits each.
// ---------------------------------------------------------------------------
const uint8_t* pc_dac();
// A 6-bit DAC value as 8 bits: (v << 2) | (v >> 4), so 0 -> 0 and 63 -> 255.
inline uint8_t pc_dac_to_8bit(uint8_t v) { return uint8_t(((v & 63) << 2) | ((v & 63) >> 4)); }
void pc_dac_palette_8bit(uint8_t out[768]);

// ---------------------------------------------------------------------------
// Shown frames. Frame 0 starts at boot; each show starts the next frame:
// a program's retrace wait on 0x3DA that sees the retrace begin, and every
// page the display hardware shows (call pc_frame_shown after a display-start
// flip or a page copy to the screen has taken effect). A show within the
// frame period of a retrace the program saw belongs to that frame; a second
// page shown within one frame period first waits for the next period, so a
// shown page always counts as at least one frame.
// ---------------------------------------------------------------------------
void pc_frame_shown();
uint32_t pc_frame_number();

// ---------------------------------------------------------------------------
// Pictures: what the display shows, in its own form.
// ---------------------------------------------------------------------------
struct PcPicture {
    int width = 0, height = 0;
    bool indexed = false;           // pixels are palette indices, else RGB triples
    std::vector<uint8_t> pixels;    // width x height (x 3 for RGB), rows top first
    uint8_t palette[768] = {};      // 8-bit red, green, blue (indexed only)
    int aspect_x = 1, aspect_y = 1; // pixel width : pixel height
};

// A picture source fills the picture and returns true when it is what the
// display shows now; sources are asked from the highest slot down.
using PcPictureSource = bool (*)(PcPicture* out);
enum PcPictureSlot { PC_PICTURE_BIOS, PC_PICTURE_VESA, PC_PICTURE_BOARD, PC_PICTURE_SLOTS };
void pc_picture_attach(PcPictureSlot slot, PcPictureSource source);
bool pc_picture_capture(PcPicture* out);
// Fills an indexed picture from w x h pixels with the DAC palette.
void pc_picture_indexed(PcPicture* out, const uint8_t* pixels, int w, int h, uint32_t pitch,
                        int aspect_x, int aspect_y);
// Writes a picture as PNG: indexed with its palette (PLTE) or RGB, with a
// pHYs chunk when pixels are not square. False on any failure.
bool pc_png_write(const char* path, const PcPicture& picture);
