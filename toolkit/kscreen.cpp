// VESA modes, banks, the linear frame buffer, pages and the virtual screen.
#include "toolkit/kscreen.h"

#include <algorithm>
#include <cstring>

#include "toolkit/kdraw.h"
#include "toolkit/kexit.h"
#include "toolkit/kretrace.h"
#include "toolkit/ksurface.h"

// Finds, sets and draws through 256-colour VESA modes by way of real-mode BIOS calls. Detection
// lists the mode numbers, kbx_read_vesa_modes adds their details, and kbx_set_vesa_mode can then
// find a mode by size and depth. Drawing goes to frame-buffer pages that are flipped, or to a
// block in memory that kbx_show_page copies to the screen. The shared kbx_vesa record carries the
// state; its mode_info describes the mode last queried, so code that reads it depends on the right
// query having come before.
KbxVesaMode kbx_vesa_modes[KBX_VESA_MAX_MODES + 1] = {{-1, 0, 0, 0, 0, 0, 0}};
KbxVesaState kbx_vesa;

namespace {

constexpr uint32_t FRAME_BUFFER_MAP = 4u << 20;
constexpr uint16_t INPUT_STATUS_1 = 0x3DA;
constexpr uint8_t VERTICAL_RETRACE = 0x08;

// Built from single bytes because fields in the BIOS blocks need not be aligned.
uint16_t info_u16(const uint8_t* b, int at) { return (uint16_t)(b[at] | b[at + 1] << 8); }
uint32_t info_u32(const uint8_t* b, int at) { return info_u16(b, at) | (uint32_t)info_u16(b, at + 2) << 16; }

uint16_t mode_u16(int at) { return info_u16(kbx_vesa.mode_info, at); }

// A real-mode segment counts 16-byte units: 0x1234 starts at 0x12340. Callers must handle a null
// result.
uint8_t* dos_block(uint16_t segment, uint32_t size) { return pc_phys((uint32_t)segment << 4, size); }

// One byte per pixel. The visible size is used because kbx_screen.width and height can follow the
// current target instead of the screen.
uint32_t page_bytes() { return (uint32_t)kbx_screen.visible_width * (uint32_t)kbx_screen.visible_height; }

// Frame-buffer pages hold the drawing when the mode has two of them.
bool flipping() { return kbx_vesa.vbe_class == 2 && kbx_vesa.lfb && kbx_vesa.pages >= 2; }

uint8_t* frame_buffer_page(int page) {
    // Pages lie one behind the other: at 640 x 480, page 1 starts 307200 bytes in.
    uint32_t size = page_bytes();
    return pc_phys(kbx_vesa.frame_buffer + (uint32_t)page * size, size);
}

// The pages of video memory the mode information promises for a w x h mode.
int pages_of_mode(int w, int h) {
    // The field holds the number of pages less one.
    int reported = kbx_vesa.mode_info[KBX_VBE_MODE_IMAGE_PAGES] + 1;
    // Memory is reported in 64 KB units, so 16 means 1 MB; at 640 x 480 that has room for 3 whole
    // pages. The smaller of this and the reported count wins.
    uint64_t memory = (uint64_t)info_u16(kbx_vesa.vbe_info, KBX_VBE_INFO_TOTAL_MEMORY) << 16;
    uint64_t page = (uint64_t)w * h;
    if (page == 0) return 0;
    return (int)std::min<uint64_t>(reported, memory / page);
}

// Takes the mode now set as current: its geometry, the screen record, the
// target and the clip window.
void adopt_mode(int index, int w, int h) {
    kbx_vesa.mode_index = index;
    kbx_vesa.row_length = w;
    kbx_vesa.rows = h;
    // Comes from the last mode query, which must therefore have been for this mode.
    kbx_vesa.window_kb = mode_u16(KBX_VBE_MODE_WIN_SIZE);
    kbx_vesa.granularity_kb = mode_u16(KBX_VBE_MODE_GRANULARITY);
    kbx_vesa.shown_page = 0;
    kbx_vesa_info_width = (int16_t)w;
    kbx_vesa_info_height = (int16_t)h;
    kbx_screen.mode = (int16_t)index;
    kbx_screen.width = kbx_screen.visible_width = (int16_t)w;
    kbx_screen.height = kbx_screen.visible_height = (int16_t)h;
}

void replace_virtual_screen(KbxBlock* block) {
    // The old block may still be the drawing target, so callers set a new target after this. The
    // new block is owned from here on; null means that there is none.
    kbx_free_virtual_screen();
    kbx_vesa.virtual_screen = block;
    kbx_vesa.virtual_screen_allocated = block != nullptr;
}

// Window values a banked mode can be drawn with: a bank of 1..64 KB made of
// whole granules.
bool window_usable(uint16_t window_kb, uint16_t granularity_kb) {
    // kbx_set_bank turns banks into granules by whole division, so a remainder would put the
    // window in the wrong place. 64 KB with 4 KB granules passes, 64 with 24 does not.
    return window_kb > 0 && window_kb <= 64 && granularity_kb > 0 && window_kb % granularity_kb == 0;
}

// Returns an index into the mode table, not a BIOS mode number. The first match wins, and entries
// stay unusable until kbx_read_vesa_modes has accepted them.
int find_mode(int width, int height, int bpp, int linear) {
    for (int i = 0; i < KBX_VESA_MAX_MODES && kbx_vesa_modes[i].mode != -1; i++) {
        const KbxVesaMode& m = kbx_vesa_modes[i];
        if (m.usable && m.width == width && m.height == height && m.bpp == bpp && (m.lfb != 0) == (linear != 0))
            return i;
    }
    return -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// BIOS calls and DOS memory.
// ---------------------------------------------------------------------------

void kbx_call_int10(KbxRealModeRegs* regs) {
    PcRegs in = {};
    // DPMI service 0300h runs a real-mode interrupt with the registers in regs and writes the
    // results back there. Its own status is not examined, so callers judge by AX in regs.
    in.eax = 0x0300;
    in.ebx = 0x10;  // BL = interrupt, BH = 0
    in.ecx = 0;     // no stack words
    in.ptr = regs;
    PcRegs out = {};
    pc_int386(0x31, &in, &out);
}

void kbx_call_int10_buffer(KbxRealModeRegs* regs, void* buffer, uint32_t length) {
    // The transfer buffer is 1 KB; a longer block would run past it.
    if (length > KBX_TRANSFER_BUFFER_SIZE) {
        // Zero is not the VBE success code, so the caller sees this as a failed call.
        regs->eax = 0;
        return;
    }
    kbx_alloc_transfer_buffer();
    uint8_t* transfer = dos_block(kbx_vesa.transfer_segment, KBX_TRANSFER_BUFFER_SIZE);
    if (!transfer) {
        regs->eax = 0;
        return;
    }
    memcpy(transfer, buffer, length);
    // The BIOS runs in real mode and can only reach low memory, so it is given ES:DI of the
    // transfer block instead of the caller's buffer.
    regs->es = kbx_vesa.transfer_segment;
    regs->edi = 0;
    kbx_call_int10(regs);
    // Copied back whatever the status was, so callers must look at AX before using the data.
    memcpy(buffer, transfer, length);
}

void kbx_alloc_transfer_buffer() {
    // The flag allows a call before each use; only the first one allocates and registers the
    // release.
    if (kbx_vesa.transfer_allocated) return;
    DPMI_allocRealSeg(KBX_TRANSFER_BUFFER_SIZE, &kbx_vesa.transfer_selector, &kbx_vesa.transfer_segment);
    kbx_vesa.transfer_allocated = true;
    kbx_add_exit_procedure(kbx_free_transfer_buffer);
}

void kbx_free_transfer_buffer() {
    // Makes a second call harmless, as when the buffer was freed before the exit list runs.
    if (!kbx_vesa.transfer_allocated) return;
    kbx_free_dos_memory(kbx_vesa.transfer_selector);
    kbx_vesa.transfer_allocated = false;
}

void kbx_alloc_vesa_buffers() {
    if (kbx_vesa.buffers_allocated) return;
    // Both blocks are in DOS memory; mode queries use the second one.
    for (int i = 0; i < 2; i++) DPMI_allocRealSeg(512, &kbx_vesa.buffer_selector[i], &kbx_vesa.buffer_segment[i]);
    kbx_vesa.buffers_allocated = true;
}

uint32_t kbx_map_physical(uint32_t phys, uint32_t size) {
    // The flat data segment is based at 0 with a 4 GB limit, so low memory is
    // reached at its own address and a mapping's linear address is final.
    if (phys < 0x100000u) {
        // Below 1 MB a refused mapping is no failure, because the address itself will do. Above
        // that, 0 is passed on as failure.
        uint32_t linear = kbx_map_physical_address(phys, size);
        return linear ? linear : phys;
    }
    return kbx_map_physical_address(phys, size);
}

uint16_t kbx_get_low_memory(uint16_t* selector, uint32_t* address, uint16_t segment, uint16_t offset) {
    // One selector covers the first megabyte and is shared by later calls; it is made on first
    // use.
    if (!kbx_vesa.low_memory_selector) kbx_vesa.low_memory_selector = kbx_create_physical_selector(0, 0xFFFFF);
    if (selector) *selector = kbx_vesa.low_memory_selector;
    // Segment 0x40 with offset 0x17 gives 0x417.
    if (address) *address = (uint32_t)segment * 16 + offset;
    return kbx_vesa.low_memory_selector;
}

uint32_t kbx_get_frame_buffer() {
    uint32_t phys = info_u32(kbx_vesa.mode_info, KBX_VBE_MODE_PHYS_BASE);
    // Modes with the same physical base share the existing mapping, so changing between them maps
    // nothing new.
    if (kbx_vesa.frame_buffer && kbx_vesa.frame_buffer_phys == phys) return kbx_vesa.frame_buffer;
    // A base of zero means that the queried mode has no linear frame buffer.
    if (phys == 0) return 0;
    // The whole of the board's memory (4 MB when it does not say), so every
    // page the mode has lies inside the map; a failed mapping is not
    // remembered, so a later call tries again.
    uint32_t size = (uint32_t)info_u16(kbx_vesa.vbe_info, KBX_VBE_INFO_TOTAL_MEMORY) << 16;
    if (size == 0) size = FRAME_BUFFER_MAP;
    uint32_t linear = kbx_map_physical(phys, size);
    // The mapping counts only if the whole range can be reached; page addresses are later computed
    // from it.
    if (!linear || !pc_phys(linear, size)) return 0;
    kbx_vesa.frame_buffer = linear;
    kbx_vesa.frame_buffer_phys = phys;
    return linear;
}

// ---------------------------------------------------------------------------
// Detection, mode information and the mode table.
// ---------------------------------------------------------------------------

int kbx_detect_vesa() {
    kbx_alloc_vesa_buffers();
    uint8_t* info = kbx_vesa.vbe_info;
    memset(info, 0, sizeof kbx_vesa.vbe_info);
    // This signature asks the BIOS for the larger VBE 2 block. On success the BIOS replaces it
    // with VESA, which is tested below.
    memcpy(info, "VBE2", 4);
    KbxRealModeRegs regs = {};
    regs.eax = 0x4F00;
    kbx_call_int10_buffer(&regs, info, sizeof kbx_vesa.vbe_info);
    // Failure returns before the mode table or vbe_class is changed.
    if ((regs.eax & 0xFFFF) != KBX_VBE_OK || memcmp(info, "VESA", 4) != 0) return 0;

    // The list lies in low memory (often inside the block just returned):
    // copied up to its end mark, at most 255 modes, never past low memory.
    uint32_t far = info_u32(info, KBX_VBE_INFO_MODE_LIST);
    // The list pointer is segment:offset, so C000:1234 becomes 0xC1234.
    uint32_t at = (far >> 16) * 16 + (far & 0xFFFF);
    int n = 0;
    for (; n < KBX_VESA_MAX_MODES; n++, at += 2) {
        const uint8_t* p = at + 2 <= PC_LOW_MEMORY_END ? pc_phys(at, 2) : nullptr;
        if (!p) break;
        uint16_t mode = (uint16_t)(p[0] | p[1] << 8);
        if (mode == 0xFFFF) break;
        // The zeros also mark the entry unusable until its details are read.
        kbx_vesa_modes[n] = {mode, 0, 0, 0, 0, 0, 0};
    }
    // The table has one entry more than the maximum, so the end mark fits even after a full list.
    kbx_vesa_modes[n] = {-1, 0, 0, 0, 0, 0, 0};
    // The version is major byte, then minor: 0x0102 is class 1, 0x0200 and later are class 2.
    kbx_vesa.vbe_class = info_u16(info, KBX_VBE_INFO_VERSION) < 0x0200 ? 1 : 2;
    return kbx_vesa.vbe_class;
}

int kbx_get_vesa_mode_info(int mode) {
    kbx_alloc_vesa_buffers();
    uint8_t* block = dos_block(kbx_vesa.buffer_segment[1], 512);
    if (!block) return 0;
    // Cleared so that fields an older BIOS does not fill read as zero instead of the previous
    // mode's values.
    memset(block, 0, 256);
    KbxRealModeRegs regs = {};
    regs.eax = 0x4F01;
    regs.ecx = (uint32_t)mode;
    regs.es = kbx_vesa.buffer_segment[1];
    regs.edi = 0;
    kbx_call_int10(&regs);
    // mode_info is replaced even when the query is refused; only the return value tells whether it
    // is valid.
    memcpy(kbx_vesa.mode_info, block, sizeof kbx_vesa.mode_info);
    return (regs.eax & 0xFFFF) == KBX_VBE_OK;
}

void kbx_read_vesa_modes() {
    for (int i = 0; i < KBX_VESA_MAX_MODES && kbx_vesa_modes[i].mode != -1; i++) {
        KbxVesaMode& m = kbx_vesa_modes[i];
        // Set first, so each early continue leaves the entry out of later searches.
        m.usable = 0;
        if (!kbx_get_vesa_mode_info(m.mode)) continue;
        uint16_t attributes = mode_u16(KBX_VBE_MODE_ATTRIBUTES);
        // Bit 0 says that the hardware supports the mode.
        if (!(attributes & 1)) continue;
        m.width = mode_u16(KBX_VBE_MODE_X_RES);
        m.height = mode_u16(KBX_VBE_MODE_Y_RES);
        m.bpp = kbx_vesa.mode_info[KBX_VBE_MODE_BPP];
        // Bit 7 says that a linear frame buffer is available.
        m.lfb = (attributes & 0x80) ? 1 : 0;
        // Only modes with one byte per pixel are accepted, as the page sizes and copies here count
        // on that.
        m.usable = m.bpp == 8 ? 1 : 0;
        m.pages = (uint8_t)(kbx_vesa.mode_info[KBX_VBE_MODE_IMAGE_PAGES] + 1);
    }
}

void kbx_count_vesa_pages(int mode) {
    if (!kbx_get_vesa_mode_info(mode)) return;
    // A class 2 mode ends here, having only refreshed mode_info. The count is worked out just for
    // class 1 boards that report no extra pages.
    if (kbx_vesa.vbe_class != 1 || kbx_vesa.mode_info[KBX_VBE_MODE_IMAGE_PAGES] != 0) return;
    uint32_t page = (uint32_t)mode_u16(KBX_VBE_MODE_BYTES_PER_LINE) * mode_u16(KBX_VBE_MODE_Y_RES);
    // Rounds a page up to whole 64 KB: 640 x 480 takes 307200 bytes, which becomes 327680, so 1 MB
    // holds 3 pages and 2 is stored.
    page = (page + 0xFFFF) & ~0xFFFFu;
    if (page == 0) return;
    uint32_t memory = (uint32_t)info_u16(kbx_vesa.vbe_info, KBX_VBE_INFO_TOTAL_MEMORY) << 16;
    uint32_t pages = memory / page;
    // Stored as pages less one to match the BIOS field, and kept within its single byte.
    kbx_vesa.mode_info[KBX_VBE_MODE_IMAGE_PAGES] = (uint8_t)std::min<uint32_t>(pages ? pages - 1 : 0, 255);
}

// ---------------------------------------------------------------------------
// Mode sets.
// ---------------------------------------------------------------------------

int kbx_call_vesa_set_mode(int mode) {
    // Numbers below 256 are set through the plain INT 10h mode call on a class 1 board. That call
    // returns no status, so success is assumed.
    if (kbx_vesa.vbe_class == 1 && mode < 256) {
        PcRegs in = {}, out = {};
        in.eax = (uint32_t)mode & 0xFF;
        pc_int386(0x10, &in, &out);
        return 1;
    }
    KbxRealModeRegs regs = {};
    regs.eax = 0x4F02;
    regs.ebx = (uint32_t)mode;
    kbx_call_int10(&regs);
    return (regs.eax & 0xFFFF) == KBX_VBE_OK;
}

int kbx_enter_vesa_mode(int mode) {
    KbxRealModeRegs regs = {};
    regs.eax = 0x4F02;
    regs.ebx = (uint32_t)mode;
    kbx_call_int10(&regs);
    if ((regs.eax & 0xFFFF) != KBX_VBE_OK) return 0;
    // Queried again after the switch, because the geometry and window values below are read from
    // mode_info.
    kbx_get_vesa_mode_info(mode);
    int w = mode_u16(KBX_VBE_MODE_X_RES), h = mode_u16(KBX_VBE_MODE_Y_RES);
    kbx_vesa.bank_size = (int32_t)mode_u16(KBX_VBE_MODE_WIN_SIZE) * 1024;
    kbx_vesa.shown_page = 0;
    kbx_vesa.drawing_page = 1;
    adopt_mode(mode, w, h);
    kbx_screen.mode = (int16_t)mode;
    kbx_set_clip_window(0, 0, (int16_t)(w - 1), (int16_t)(h - 1));
    // With 200 on record, a first kbx_set_bank(0) differs and reaches the BIOS instead of
    // returning early.
    kbx_vesa.current_bank = 200;
    return 1;
}

int kbx_set_vesa_mode(int width, int height, int bpp, int linear) {
    // Needs the table from kbx_detect_vesa and kbx_read_vesa_modes; without usable entries nothing
    // matches.
    int index = find_mode(width, height, bpp, linear);
    if (index < 0) return 0;
    int mode = kbx_vesa_modes[index].mode;

    if (kbx_vesa.vbe_class == 2) {
        // Called here for its query: the size, page count, window and frame-buffer address used
        // below all come from the mode_info it loads.
        kbx_count_vesa_pages(mode);
        int w = mode_u16(KBX_VBE_MODE_X_RES), h = mode_u16(KBX_VBE_MODE_Y_RES);
        if (w <= 0 || h <= 0) return 0;
        int pages = pages_of_mode(w, h);
        KbxBlock* block = nullptr;
        uint32_t fb = 0;
        if (linear) {
            // Mapping and allocation come before the mode switch, so running short of either
            // leaves the current mode and its screen in place.
            fb = kbx_get_frame_buffer();
            if (!fb || pages < 1) return 0;
            // One page only: the hidden page is a block copied to the screen.
            if (pages < 2 && !(block = kbx_new_block((int16_t)w, (int16_t)h))) return 0;
            // Bit 14 of the mode number asks the BIOS for the linear frame buffer.
            if (!kbx_call_vesa_set_mode(mode | 0x4000)) {
                kbx_free_block(block);
                return 0;
            }
        } else {
            if (!window_usable(mode_u16(KBX_VBE_MODE_WIN_SIZE), mode_u16(KBX_VBE_MODE_GRANULARITY))) return 0;
            // A banked mode is drawn in a memory block, which kbx_show_page sends through the
            // banks.
            if (!(block = kbx_new_block((int16_t)w, (int16_t)h))) return 0;
            if (!kbx_call_vesa_set_mode(mode)) {
                kbx_free_block(block);
                return 0;
            }
        }
        // The mode works: only now let go of the previous one's screen.
        replace_virtual_screen(block);
        // Must precede frame_buffer_page below, which takes the page size from the visible size
        // set here.
        adopt_mode(index, w, h);
        kbx_vesa.lfb = linear != 0;
        kbx_vesa.banked = !linear;
        kbx_vesa.pages = linear ? pages : 1;
        kbx_vesa.bank_size = linear ? 0 : (int32_t)kbx_vesa.window_kb * 1024;
        // No bank is known after a mode switch, so the first request for a real one goes to the
        // BIOS.
        kbx_vesa.current_bank = -1;
        kbx_vesa.drawing_page = 1;
        if (linear) {
            kbx_visible_pixels = frame_buffer_page(0);
            kbx_visible_kind = KBX_TARGET_LINEAR;
        } else {
            kbx_visible_pixels = pc_phys(PC_VIDEO_WINDOW, PC_VIDEO_WINDOW_SIZE);
            kbx_visible_kind = KBX_TARGET_BANKED;
        }
        // There is a block for a banked mode or a linear one with a single page. With two or more
        // pages the frame buffer itself is drawn on.
        if (block)
            kbx_set_target(block);
        else
            kbx_set_target_screen();
        return 1;
    }

    // From here on the board is class 1, which is only driven through banks.
    if (linear) return 0;
    if (!kbx_get_vesa_mode_info(mode)) return 0;
    if (!window_usable(mode_u16(KBX_VBE_MODE_WIN_SIZE), mode_u16(KBX_VBE_MODE_GRANULARITY))) return 0;
    int w = mode_u16(KBX_VBE_MODE_X_RES), h = mode_u16(KBX_VBE_MODE_Y_RES);
    // Allocated before the switch, so a shortage of memory leaves the old mode running.
    KbxBlock* block = w > 0 && h > 0 ? kbx_new_block((int16_t)w, (int16_t)h) : nullptr;
    if (!block) return 0;
    if (!kbx_enter_vesa_mode(mode)) {
        kbx_free_block(block);
        return 0;
    }
    kbx_visible_pixels = pc_phys(PC_VIDEO_WINDOW, PC_VIDEO_WINDOW_SIZE);
    kbx_visible_kind = KBX_TARGET_BANKED;
    replace_virtual_screen(block);
    kbx_vesa.lfb = false;
    kbx_vesa.banked = true;
    kbx_vesa.pages = 1;
    // kbx_enter_vesa_mode stored the BIOS mode number here; the table index replaces it, as in the
    // class 2 path.
    kbx_screen.mode = (int16_t)index;
    kbx_set_target(block);
    return 1;
}

// ---------------------------------------------------------------------------
// Pages and banks.
// ---------------------------------------------------------------------------

void kbx_set_active_page(int page) {
    // Page 0 is the visible screen and page 1 the hidden one; other values are ignored.
    if (page != 0 && page != 1) return;
    if (flipping()) {
        kbx_vesa.drawing_page = page;
        // The numbers are roles, not fixed places: while frame-buffer page 1 is shown, asking for
        // page 1 draws on frame-buffer page 0.
        int drawn = page ? 1 - kbx_vesa.shown_page : kbx_vesa.shown_page;
        // Through the screen target, so that no block is remembered as the
        // target any more; the clip window stays as it was.
        KbxClipRect clip = kbx_clip;
        kbx_set_target_screen();
        kbx_clip = clip;
        // Set after kbx_set_target_screen, so that its own choice of pixels does not replace the
        // page wanted here.
        kbx_screen.pixels = frame_buffer_page(drawn);
        kbx_screen.width = kbx_screen.visible_width;
        kbx_screen.height = kbx_screen.visible_height;
        kbx_screen.kind = KBX_TARGET_LINEAR;
        return;
    }
    if (page == 1 && kbx_vesa.virtual_screen) {
        // Without flipping, the hidden page is the memory block, and nothing drawn there is seen
        // until kbx_show_page copies it.
        kbx_set_target(kbx_vesa.virtual_screen);
        kbx_vesa.drawing_page = 1;
    } else {
        // No virtual screen: drawing stays on the visible screen.
        kbx_set_target_screen();
        kbx_vesa.drawing_page = 0;
    }
}

void kbx_show_page(int retraces) {
    if (flipping()) {
        // The two pages swap roles: the one just drawn becomes visible.
        kbx_vesa.shown_page = 1 - kbx_vesa.shown_page;
        // The start is given in rows, so at 480 rows page 1 begins at row 480.
        kbx_set_display_start(0, kbx_vesa.shown_page * kbx_screen.visible_height, 0);
        kbx_visible_pixels = frame_buffer_page(kbx_vesa.shown_page);
        // The role in drawing_page stays the same, but the memory behind it has changed, so the
        // target is set again. Without this, drawing would continue on the page now visible.
        kbx_set_active_page(kbx_vesa.drawing_page);
        for (int i = 0; i < retraces; i++)
            while (!(pc_inp(INPUT_STATUS_1) & VERTICAL_RETRACE)) {
            }
        pc_frame_shown();
        return;
    }
    // With no second page to flip to, the waits come before the copy, so that it begins at a
    // retrace.
    for (int i = 0; i < retraces; i++) kbx_wait_retrace();
    const KbxBlock* vs = kbx_vesa.virtual_screen;
    if (vs) {
        if (kbx_vesa.banked) {
            // The whole virtual screen, whatever the clip window is now.
            KbxClipRect saved = kbx_clip;
            kbx_clip = {0, 0, (int16_t)(kbx_screen.visible_width - 1), (int16_t)(kbx_screen.visible_height - 1)};
            kbx_put_block_banked(0, 0, (int16_t)(vs->width - 1), (int16_t)(vs->height - 1), vs, 0, 0, 0);
            kbx_clip = saved;
        } else if (uint8_t* page = kbx_vesa.lfb ? frame_buffer_page(0) : nullptr) {
            // Limited to the smaller of block and page, so the copy stays inside both.
            size_t n = std::min<size_t>((size_t)vs->width * vs->height, page_bytes());
            memcpy(page, kbx_block_pixels(vs), n);
        }
    }
    pc_frame_shown();
}

int kbx_set_display_start(int x, int y, int at_retrace) {
    KbxRealModeRegs regs = {};
    regs.eax = 0x4F07;
    // The value 0x80 asks the BIOS to change the start during the vertical retrace; 0 changes it
    // at once.
    regs.ebx = at_retrace ? 0x80 : 0x00;
    regs.ecx = (uint32_t)x & 0xFFFF;
    regs.edx = (uint32_t)y & 0xFFFF;
    kbx_call_int10(&regs);
    return (regs.eax & 0xFFFF) == KBX_VBE_OK;
}

int kbx_set_bank(int bank) {
    // Drawing may ask for the same bank over and over; the record saves a slow BIOS call each
    // time.
    if (bank == kbx_vesa.current_bank) return 1;
    // A granularity of zero would divide by zero below.
    if (kbx_vesa.granularity_kb == 0 || bank < 0) return 0;
    KbxRealModeRegs regs = {};
    regs.eax = 0x4F05;
    regs.ebx = 0;  // window A
    // Banks are counted in windows but the BIOS counts granules: with a 64 KB window and 4 KB
    // granules, bank 3 is position 48.
    regs.edx = (uint32_t)(bank * (kbx_vesa.window_kb / kbx_vesa.granularity_kb)) & 0xFFFF;
    kbx_call_int10(&regs);
    bool ok = (regs.eax & 0xFFFF) == KBX_VBE_OK;
    // A refused switch leaves the window where the board has it: unknown.
    kbx_vesa.current_bank = ok ? bank : -1;
    return ok;
}

void kbx_free_virtual_screen() {
    // Only a block marked as allocated here is freed; the pointer is cleared in any case, so page
    // calls fall back to the visible screen.
    if (kbx_vesa.virtual_screen_allocated && kbx_vesa.virtual_screen) kbx_free_block(kbx_vesa.virtual_screen);
    kbx_vesa.virtual_screen = nullptr;
    kbx_vesa.virtual_screen_allocated = false;
}

// ---------------------------------------------------------------------------
// Rectangle copies.
// ---------------------------------------------------------------------------

void kbx_copy_rect_linear(int16_t x1, int16_t y1, int16_t x2, int16_t y2, const KbxBlock* src, int16_t x,
                          int16_t y, KbxBlock* dst) {
    // Null on either side is the 320 x 200 mode-13h screen.
    const uint8_t* sp;
    int sw, sh;
    if (src) {
        // An empty block has nothing to copy, so the call ends before any pixel address is formed.
        if (src->width <= 0 || src->height <= 0) return;
        sp = kbx_block_pixels(src);
        sw = src->width;
        sh = src->height;
    } else {
        sp = pc_phys(PC_VIDEO_WINDOW, 320 * 200);
        sw = 320;
        sh = 200;
    }
    uint8_t* dp;
    int dw, dh;
    if (dst) {
        if (dst->width <= 0 || dst->height <= 0) return;
        dp = kbx_block_pixels(dst);
        dw = dst->width;
        dh = dst->height;
    } else {
        dp = pc_phys(PC_VIDEO_WINDOW, 320 * 200);
        dw = 320;
        dh = 200;
    }
    if (!sp || !dp) return;
    KbxRectCut cut;
    // Trims the rectangle to the source and to the clip bounds of the destination, moving both
    // start points together. False means that nothing is left to copy.
    if (!kbx_cut_rect(x1, y1, x2, y2, sw, sh, x, y, kbx_clip_bounds(dw, dh), &cut)) return;
    // Offsets use each side's own width as its row length. memmove allows source and destination
    // to overlap within a row, as when a block is copied onto itself.
    for (int row = 0; row < cut.h; row++)
        memmove(dp + (ptrdiff_t)(cut.dy + row) * dw + cut.dx, sp + (ptrdiff_t)(cut.sy + row) * sw + cut.sx, cut.w);
}

void kbx_copy_block_to_buffer(int16_t x1, int16_t y1, int16_t x2, int16_t y2, const KbxBlock* block, int16_t x,
                              int16_t y, uint8_t* dest) {
    if (!block || !dest) return;
    // The destination is treated as a whole screen, so it must hold visible width times visible
    // height bytes.
    int w = kbx_screen.visible_width, h = kbx_screen.visible_height;
    kbx_put_block_rect_buffer(dest, w, w, h, x1, y1, x2, y2, block, x, y, 0);
}

// ---------------------------------------------------------------------------
// State.
// ---------------------------------------------------------------------------

void kbx_end_vesa_mode() {
    // Only the record changes: no BIOS call is made, and the virtual screen and frame-buffer
    // mapping are kept. Clearing lfb and pages also ends page flipping.
    kbx_vesa.mode_index = -1;
    kbx_vesa.current_bank = -1;
    kbx_vesa.lfb = false;
    kbx_vesa.banked = false;
    kbx_vesa.pages = 0;
    kbx_vesa.shown_page = 0;
    kbx_vesa.drawing_page = 0;
}

void kbx_reset_vesa_state() {
    // Must come first, since the assignment below wipes the only pointer to the block held here.
    kbx_free_virtual_screen();
    kbx_vesa = KbxVesaState{};
    // An end mark in the first entry empties the table, so no mode can be set until detection has
    // run again.
    kbx_vesa_modes[0] = {-1, 0, 0, 0, 0, 0, 0};
    kbx_vesa_info_width = kbx_vesa_info_height = 0;
}
