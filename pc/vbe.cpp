// The virtual SVGA card: the VESA BIOS extension (INT 10h, AH = 4Fh) over the
// machine's video memory, and the picture of a VESA mode at its display start.
#include "pc/vbe.h"

#include <cstring>
#include <string>

#include "pc/host.h"
#include "pc/machine.h"
#include "pc/video.h"

namespace {

constexpr uint16_t VBE_OK = 0x004F;
constexpr uint16_t VBE_FAILED = 0x014F;

// Mode attributes: supported, optional information present, colour, graphics.
constexpr uint16_t ATTR_SUPPORTED = 0x0001;
constexpr uint16_t ATTR_BASE = 0x001A;
constexpr uint16_t ATTR_LFB = 0x0080;

// Where the list and the strings go inside the caller's information block:
// the list in the reserved area, the strings in the OEM data area of a
// VBE 2.0 request (or the reserved area's tail otherwise).
constexpr int LIST_AT = 34;
constexpr int OEM_SHORT_AT = 200;
constexpr int OEM_AT = 256;

const std::vector<PcVbeModeSpec> MODES = {
    {0x100, 640, 400, 8}, {0x101, 640, 480, 8},   {0x103, 800, 600, 8},
    {0x105, 1024, 768, 8}, {0x107, 1280, 1024, 8}, {0x111, 640, 480, 16},
};

PcVbeCard card;
PcVbeState state;
std::vector<PcVbeCall> log_;

void put16(uint8_t* b, int at, uint16_t v) {
    b[at] = (uint8_t)v;
    b[at + 1] = (uint8_t)(v >> 8);
}
void put32(uint8_t* b, int at, uint32_t v) {
    put16(b, at, (uint16_t)v);
    put16(b, at + 2, (uint16_t)(v >> 16));
}
uint32_t far_ptr(uint16_t segment, uint32_t offset) { return (uint32_t)segment << 16 | (offset & 0xFFFF); }

const PcVbeModeSpec* find(uint16_t number) {
    for (const PcVbeModeSpec& m : MODES)
        if (m.number == number) return &m;
    return nullptr;
}

uint32_t page_bytes(const PcVbeModeSpec& m) { return (uint32_t)m.width * m.height * ((m.bpp + 7) / 8); }

// 8-bit modes only, and only while a page fits the memory.
bool supported(const PcVbeModeSpec& m) { return m.bpp == 8 && page_bytes(m) <= pc_video_memory_size(); }

int image_pages(const PcVbeModeSpec& m) {
    uint32_t pages = pc_video_memory_size() / page_bytes(m);
    if (pages > 2) pages = 2;  // the card offers two pages of every mode
    return pages ? (int)pages - 1 : 0;
}

void fail(PcRealModeCall* r) { r->eax = (r->eax & 0xFFFF0000u) | VBE_FAILED; }
void ok(PcRealModeCall* r) { r->eax = (r->eax & 0xFFFF0000u) | VBE_OK; }

void put_string(uint8_t* block, int at, const char* s) { memcpy(block + at, s, strlen(s) + 1); }

void controller_info(PcRealModeCall* r) {
    uint8_t* block = pc_real_ptr(r->es, (uint16_t)r->edi, 256);
    if (!block) return fail(r);
    bool long_form = card.version >= 0x0200 && memcmp(block, "VBE2", 4) == 0 &&
                     pc_real_ptr(r->es, (uint16_t)r->edi, 512);
    memset(block, 0, long_form ? 512 : 256);
    uint32_t base = (uint16_t)r->edi;
    memcpy(block, "VESA", 4);
    put16(block, 4, card.version);
    int oem = long_form ? OEM_AT : OEM_SHORT_AT;
    put_string(block, oem, "Quazel virtual SVGA");
    put32(block, 6, far_ptr(r->es, base + oem));
    put32(block, 10, 0);  // fixed 6-bit DAC, VGA compatible
    int at = LIST_AT;
    for (const PcVbeModeSpec& m : MODES) {
        put16(block, at, m.number);
        at += 2;
    }
    put16(block, at, 0xFFFF);
    put32(block, 14, far_ptr(r->es, base + LIST_AT));
    put16(block, 18, (uint16_t)(pc_video_memory_size() >> 16));
    if (long_form) {
        put16(block, 20, 0x0100);
        put_string(block, oem + 32, "Quazel");
        put_string(block, oem + 48, "Virtual PC card");
        put_string(block, oem + 80, "1.0");
        put32(block, 22, far_ptr(r->es, base + oem + 32));
        put32(block, 26, far_ptr(r->es, base + oem + 48));
        put32(block, 30, far_ptr(r->es, base + oem + 80));
    }
    ok(r);
}

void mode_info(PcRealModeCall* r) {
    const PcVbeModeSpec* m = find((uint16_t)r->ecx & 0x3FFF);
    uint8_t* block = pc_real_ptr(r->es, (uint16_t)r->edi, 256);
    if (!m || !block || card.fail_mode_info) return fail(r);
    memset(block, 0, 256);
    bool lfb = card.lfb && card.version >= 0x0200;
    uint16_t attributes = ATTR_BASE | (supported(*m) ? ATTR_SUPPORTED : 0) | (lfb ? ATTR_LFB : 0);
    put16(block, 0, attributes);
    block[2] = 0x07;  // window A: present, readable, writable
    block[3] = 0x00;  // no window B
    put16(block, 4, card.granularity_kb);
    put16(block, 6, card.window_kb);
    put16(block, 8, 0xA000);
    put16(block, 10, 0);
    put32(block, 12, 0);  // no real-mode window function
    put16(block, 16, (uint16_t)(m->width * ((m->bpp + 7) / 8)));
    put16(block, 18, m->width);
    put16(block, 20, m->height);
    block[22] = 8;
    block[23] = 16;
    block[24] = 1;   // planes
    block[25] = m->bpp;
    block[26] = 1;   // banks
    block[27] = m->bpp == 8 ? 4 : 6;  // packed pixel, direct colour
    block[28] = 0;
    block[29] = supported(*m) ? (uint8_t)image_pages(*m) : 0;
    block[30] = 1;
    if (m->bpp == 16) {  // 5:6:5
        block[31] = 5, block[32] = 11, block[33] = 6, block[34] = 5, block[35] = 5, block[36] = 0;
    }
    if (lfb) put32(block, 40, PC_LFB_BASE);
    ok(r);
}

void set_mode(PcRealModeCall* r) {
    uint16_t bx = (uint16_t)r->ebx;
    const PcVbeModeSpec* m = find(bx & 0x3FFF);
    bool want_lfb = bx & 0x4000;
    if (!m || !supported(*m) || card.fail_set_mode) return fail(r);
    if (want_lfb && !(card.lfb && card.version >= 0x0200)) return fail(r);
    state.mode = m->number;
    state.lfb = want_lfb;
    state.display_x = state.display_y = 0;
    if (pc_video_map_window(0)) state.window_offset = 0;
    if (!(bx & 0x8000)) memset(pc_video_memory(), 0, pc_video_memory_size());
    ok(r);
}

void window_control(PcRealModeCall* r) {
    uint8_t bh = (uint8_t)(r->ebx >> 8), bl = (uint8_t)r->ebx;
    if (bl != 0) return fail(r);  // window A only
    uint32_t unit = (uint32_t)card.granularity_kb * 1024;
    if (bh == 1) {
        r->edx = (r->edx & 0xFFFF0000u) | (unit ? state.window_offset / unit : 0);
        return ok(r);
    }
    if (bh != 0 || card.fail_set_window || unit == 0) return fail(r);
    uint32_t offset = (uint32_t)(r->edx & 0xFFFF) * unit;
    if (!pc_video_map_window(offset)) return fail(r);
    state.window_offset = offset;
    ok(r);
}

void display_start(PcRealModeCall* r) {
    uint8_t bl = (uint8_t)r->ebx;
    const PcVbeModeSpec* m = state.mode >= 0 ? find((uint16_t)state.mode) : nullptr;
    if (bl == 0x01) {
        r->ebx &= 0xFFFF0000u;  // BH = 0
        r->ecx = (r->ecx & 0xFFFF0000u) | (uint16_t)state.display_x;
        r->edx = (r->edx & 0xFFFF0000u) | (uint16_t)state.display_y;
        return ok(r);
    }
    if ((bl != 0x00 && bl != 0x80) || !m || card.fail_display_start) return fail(r);
    uint32_t x = r->ecx & 0xFFFF, y = r->edx & 0xFFFF;
    uint64_t start = (uint64_t)y * m->width + x;
    if (start + page_bytes(*m) > pc_video_memory_size()) return fail(r);
    if (bl == 0x80) {
        // Takes effect at the start of the next vertical retrace.
        while (pc_inp(0x3DA) & 0x08) {
        }
        while (!(pc_inp(0x3DA) & 0x08)) {
        }
    }
    state.display_x = (int)x;
    state.display_y = (int)y;
    ok(r);
}

void vbe_service(PcRealModeCall* r, void*) {
    log_.push_back({(uint16_t)r->eax, (uint16_t)r->ebx, (uint16_t)r->ecx, (uint16_t)r->edx});
    if (card.version == 0) return;  // no extension: AX comes back as it went
    switch ((uint8_t)r->eax) {
    case 0x00: return controller_info(r);
    case 0x01: return mode_info(r);
    case 0x02: return set_mode(r);
    case 0x03:
        r->ebx = (r->ebx & 0xFFFF0000u) | (state.mode >= 0 ? (uint16_t)state.mode : pc_bios_video_mode());
        return ok(r);
    case 0x05: return window_control(r);
    case 0x07: return display_start(r);
    default: return fail(r);
    }
}

// The picture of a VESA mode: its page at the display start, through the DAC.
bool vesa_picture(PcPicture* out) {
    const PcVbeModeSpec* m = state.mode >= 0 ? find((uint16_t)state.mode) : nullptr;
    if (!m) return false;
    uint64_t start = (uint64_t)state.display_y * m->width + state.display_x;
    if (start + page_bytes(*m) > pc_video_memory_size()) return false;
    pc_picture_indexed(out, pc_video_memory() + start, m->width, m->height, m->width, 1, 1);
    return true;
}

void vbe_reset() {
    const std::string& v = pc_settings().vbe;
    uint16_t version = v == "none" ? 0 : v == "1.2" ? 0x0102 : 0x0200;
    // A 2.0 board without a linear frame buffer: its modes are banked only.
    const bool lfb = version >= 0x0200 && v != "2.0-banked";
    card = {version, lfb, 64, 64, false, false, false, false};
    state = {-1, false, 0, 0, 0};
    log_.clear();
    pc_bios_vbe_attach(vbe_service);
    pc_picture_attach(PC_PICTURE_VESA, vesa_picture);
}

// A BIOS mode set ends the VESA mode.
void vbe_bios_mode(uint8_t) {
    state.mode = -1;
    state.lfb = false;
    state.display_x = state.display_y = 0;
}

}  // namespace

PC_DEVICE(vbe, vbe_reset, vbe_bios_mode, nullptr);

PcVbeCard* pc_vbe_card() { return &card; }
const PcVbeState* pc_vbe_state() { return &state; }
const std::vector<PcVbeCall>& pc_vbe_log() { return log_; }
void pc_vbe_clear_log() { log_.clear(); }
const std::vector<PcVbeModeSpec>& pc_vbe_modes() { return MODES; }
