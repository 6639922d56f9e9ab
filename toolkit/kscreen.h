// VESA modes, banks, the linear frame buffer, pages and the virtual screen.
#pragma once

#include <cstdint>

#include "pc/pc.h"
#include "toolkit/kdpmi.h"
#include "toolkit/ktarget.h"

// One mode of the board. The table holds at most 255 records and is ended by
// a record whose mode number is -1 (256 slots).
struct KbxVesaMode {
    int32_t mode;
    int32_t width;
    int32_t height;
    uint8_t bpp;
    uint8_t lfb;     // attribute bit 7
    uint8_t usable;  // supported (attribute bit 0) and 8 bits per pixel
    uint8_t pages;   // image pages + 1, as reported
};
constexpr int KBX_VESA_MAX_MODES = 255;
extern KbxVesaMode kbx_vesa_modes[KBX_VESA_MAX_MODES + 1];

constexpr uint16_t KBX_VBE_OK = 0x004F;
constexpr uint32_t KBX_TRANSFER_BUFFER_SIZE = 1024;

// Byte offsets of the VBE controller information block.
constexpr int KBX_VBE_INFO_SIGNATURE = 0;
constexpr int KBX_VBE_INFO_VERSION = 4;
constexpr int KBX_VBE_INFO_OEM_STRING = 6;
constexpr int KBX_VBE_INFO_CAPABILITIES = 10;
constexpr int KBX_VBE_INFO_MODE_LIST = 14;   // real-mode offset:segment
constexpr int KBX_VBE_INFO_TOTAL_MEMORY = 18;  // 64 KB units

// Byte offsets of the VBE mode information block.
constexpr int KBX_VBE_MODE_ATTRIBUTES = 0;
constexpr int KBX_VBE_MODE_WIN_A_ATTRIBUTES = 2;
constexpr int KBX_VBE_MODE_WIN_B_ATTRIBUTES = 3;
constexpr int KBX_VBE_MODE_GRANULARITY = 4;  // KB
constexpr int KBX_VBE_MODE_WIN_SIZE = 6;     // KB
constexpr int KBX_VBE_MODE_WIN_A_SEGMENT = 8;
constexpr int KBX_VBE_MODE_BYTES_PER_LINE = 16;
constexpr int KBX_VBE_MODE_X_RES = 18;
constexpr int KBX_VBE_MODE_Y_RES = 20;
constexpr int KBX_VBE_MODE_PLANES = 24;
constexpr int KBX_VBE_MODE_BPP = 25;
constexpr int KBX_VBE_MODE_BANKS = 26;
constexpr int KBX_VBE_MODE_MEMORY_MODEL = 27;
constexpr int KBX_VBE_MODE_IMAGE_PAGES = 29;
constexpr int KBX_VBE_MODE_PHYS_BASE = 40;

struct KbxVesaState {
    int vbe_class = 1;      // 1: none or VBE 1.x, 2: VBE 2.0 or later
    int current_bank = -1;  // window position last set; -1 unknown
    int32_t bank_size; // bytes of one window bank (0: banked drawing unusable)

    bool transfer_allocated;
    uint16_t transfer_segment, transfer_selector;
    bool buffers_allocated;
    uint16_t buffer_segment[2], buffer_selector[2];

    uint8_t vbe_info[512];   // controller information copy
    uint8_t mode_info[256];  // information of the last mode asked about

    // The drawing buffer of the current mode: a block for banked modes...
    KbxBlock* virtual_screen;
    bool virtual_screen_allocated;
    // ...or the frame buffer for linear ones (kept apart from the block).
    uint32_t frame_buffer;       // mapped linear address, 0 until mapped
    uint32_t frame_buffer_phys;  // the physical address it maps

    int shown_page;    // 0 or 1 (linear frame-buffer modes)
    int drawing_page;  // 1: drawing goes to the hidden page or virtual screen
    uint16_t low_memory_selector;

    // Geometry of the mode now set, copied at the mode set so that a later
    // probe of another mode does not change it under the live mode.
    int mode_index = -1;   // -1: no VESA mode set
    int32_t row_length;    // horizontal resolution: the row pitch in video memory
    int32_t rows;          // vertical resolution
    bool lfb;              // set with the linear frame buffer
    bool banked;           // drawn through the 64 KB window
    int pages;             // pages of video memory the mode has room for
    uint16_t window_kb, granularity_kb;
};
extern KbxVesaState kbx_vesa;

int kbx_detect_vesa();
void kbx_read_vesa_modes();
int kbx_set_vesa_mode(int width, int height, int bpp, int linear);
int kbx_enter_vesa_mode(int mode);
int kbx_call_vesa_set_mode(int mode);
void kbx_count_vesa_pages(int mode);
void kbx_set_active_page(int page);
void kbx_show_page(int retraces);
int kbx_set_display_start(int x, int y, int at_retrace);
void kbx_free_virtual_screen();
void kbx_copy_rect_linear(int16_t x1, int16_t y1, int16_t x2, int16_t y2, const KbxBlock* src,
                          int16_t x, int16_t y, KbxBlock* dst);
void kbx_copy_block_to_buffer(int16_t x1, int16_t y1, int16_t x2, int16_t y2, const KbxBlock* block,
                              int16_t x, int16_t y, uint8_t* dest);
int kbx_set_bank(int bank);
int kbx_get_vesa_mode_info(int mode);
void kbx_call_int10(KbxRealModeRegs* regs);
void kbx_call_int10_buffer(KbxRealModeRegs* regs, void* buffer, uint32_t length);
void kbx_alloc_transfer_buffer();
void kbx_free_transfer_buffer();
void kbx_alloc_vesa_buffers();
uint32_t kbx_get_frame_buffer();
uint32_t kbx_map_physical(uint32_t phys, uint32_t size);
uint16_t kbx_get_low_memory(uint16_t* selector, uint32_t* address, uint16_t segment, uint16_t offset);

// Forgets every VESA setting and frees the virtual screen (a fresh machine).
void kbx_reset_vesa_state();
// A BIOS mode set ends the VESA mode: its bank, pages and page flag no
// longer describe the screen (the virtual screen is kept for its owner).
void kbx_end_vesa_mode();
