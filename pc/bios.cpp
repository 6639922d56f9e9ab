// The BIOS: its data area, the video service (INT 10h), the timer tick
// (INT 8) and the keyboard (INT 9) with its key buffer.
#include <algorithm>
#include <cstring>

#include "pc/core.h"

namespace {

// Emulates the BIOS on top of its data area in the machine's memory, so a program that reads that
// area directly sees the same state as one that calls the services. Scan codes travel from port
// 0x60 through bios_int9 and pc_bios_keyboard_byte into a ring buffer, which pc_bios_key_peek and
// pc_bios_key_pop read. pc_bios_reset has to run first: it sets up the ring and installs the
// handlers. Video calls arrive at pc_bios_service_int10, which passes function 0x4F on to the
// service held here, if there is one.
PcService g_vbe;
// Set by a 0xE0 byte and used up by the next scan byte.
bool g_e0_prefix;

uint8_t* bda(uint32_t addr, uint32_t len) { return pc_phys(addr, len); }

// Put together byte by byte, so neither the host's byte order nor alignment matters.
uint16_t rd16(uint32_t addr) {
    const uint8_t* p = bda(addr, 2);
    return uint16_t(p[0] | (p[1] << 8));
}
void wr16(uint32_t addr, uint16_t v) {
    uint8_t* p = bda(addr, 2);
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
uint32_t rd32(uint32_t addr) { return rd16(addr) | (uint32_t(rd16(addr + 2)) << 16); }
void wr32(uint32_t addr, uint32_t v) {
    wr16(addr, uint16_t(v));
    wr16(addr + 2, uint16_t(v >> 16));
}

// US layout, set-1 make codes 0x00..0x39.
const char k_plain[0x3A] = {
    0,    27,  '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '-', '=', 8,   9,
    'q',  'w', 'e', 'r', 't', 'y', 'u', 'i', 'o', 'p', '[', ']', 13,  0,   'a', 's',
    'd',  'f', 'g', 'h', 'j', 'k', 'l', ';', '\'', '`', 0,  '\\', 'z', 'x', 'c', 'v',
    'b',  'n', 'm', ',', '.', '/', 0,   '*', 0,   ' '};
// Indexed like k_plain. A 0 means the key has no character, as for Shift+Tab here.
const char k_shift[0x3A] = {
    0,    27,  '!', '@', '#', '$', '%', '^', '&', '*', '(', ')', '_', '+', 8,   0,
    'Q',  'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', '{', '}', 13,  0,   'A', 'S',
    'D',  'F', 'G', 'H', 'J', 'K', 'L', ':', '"', '~', 0,   '|', 'Z', 'X', 'C', 'V',
    'B',  'N', 'M', '<', '>', '?', 0,   '*', 0,   ' '};

constexpr uint8_t SHIFT_RIGHT = 0x01, SHIFT_LEFT = 0x02, SHIFT_CTRL = 0x04, SHIFT_ALT = 0x08;

void default_palette(uint8_t out[768]) {
    static const uint8_t cga[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                       {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                       {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                       {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    // The colours below fill entries 0..247; this leaves 248..255 black.
    std::memset(out, 0, 768);
    for (int i = 0; i < 16; ++i) std::memcpy(out + i * 3, cga[i], 3);
    // Sixteen greys from 0 to 63. The 7 rounds to nearest: step 1 gives 70 / 15 = 4.
    for (int i = 0; i < 16; ++i) std::memset(out + (16 + i) * 3, (i * 63 + 7) / 15, 3);
    static const uint8_t level[6] = {0, 13, 25, 38, 50, 63};
    // A 6 x 6 x 6 cube with red slowest: i = 100 has digits 2, 4, 4 and gives 25, 50, 50.
    for (int i = 0; i < 216; ++i) {
        uint8_t* e = out + (32 + i) * 3;
        e[0] = level[i / 36];
        e[1] = level[i / 6 % 6];
        e[2] = level[i % 6];
    }
}

void clear_text_screen() {
    uint8_t* t = bda(PC_TEXT_BUFFER, 0x8000);
    for (uint32_t i = 0; i < 0x8000; i += 2) {
        t[i] = ' ';
        t[i + 1] = 0x07;
    }
}

void bios_int8() {
    uint32_t ticks = rd32(PC_BDA_TICKS) + 1;
    if (ticks >= 0x1800B0) {  // a day of 18.2 Hz ticks
        ticks = 0;
        *bda(PC_BDA_MIDNIGHT, 1) = 1;
    }
    wr32(PC_BDA_TICKS, ticks);
    // End of interrupt. Without it the interrupt controller holds back this and all lower-priority
    // interrupts.
    pc_outp(0x20, 0x20);
}

void bios_int9() {
    pc_bios_keyboard_byte(pc_inp(0x60));
    pc_outp(0x20, 0x20);
}

// Ring positions are offsets from segment 0x40, hence the 0x400 taken off; the slot after the last
// is the first.
uint16_t next_slot(uint16_t off) {
    off = uint16_t(off + 2);
    return off >= PC_BDA_KEY_BUFFER_END - 0x400 ? uint16_t(PC_BDA_KEY_BUFFER - 0x400) : off;
}

}  // namespace

void pc_bios_reset() {
    g_vbe = nullptr;
    g_e0_prefix = false;
    // Equal head and tail mean an empty ring.
    wr16(PC_BDA_KEY_HEAD, PC_BDA_KEY_BUFFER - 0x400);
    wr16(PC_BDA_KEY_TAIL, PC_BDA_KEY_BUFFER - 0x400);
    wr16(0x480, PC_BDA_KEY_BUFFER - 0x400);  // buffer start and end
    wr16(0x482, PC_BDA_KEY_BUFFER_END - 0x400);
    *bda(PC_BDA_VIDEO_MODE, 1) = 3;
    wr16(PC_BDA_COLUMNS, 80);
    *bda(0x484, 1) = 24;  // rows - 1
    clear_text_screen();
    uint8_t pal[768];
    default_palette(pal);
    pc_dac_load(pal, 0, 256);
    pc_set_default_vector(8, bios_int8);
    pc_set_default_vector(9, bios_int9);
    pc_service_attach(0x10, pc_bios_service_int10);
}

void pc_bios_vbe_attach(PcService service) { g_vbe = service; }

uint8_t pc_bios_video_mode() { return *bda(PC_BDA_VIDEO_MODE, 1); }

void pc_bios_set_video_mode(uint8_t mode) {
    const uint8_t m = mode & 0x7F;
    const bool keep = (mode & 0x80) != 0;
    // Any other mode is ignored and leaves screen, palette and data area untouched.
    if (m != 0x03 && m != 0x13) return;
    pc_video_map_window(0);
    if (m == 0x03) {
        if (!keep) clear_text_screen();
        wr16(PC_BDA_COLUMNS, 80);
    } else {
        // Clears at most 256 KB, or less if the video memory is smaller.
        if (!keep) std::memset(pc_video_memory(), 0, std::min<uint32_t>(pc_video_memory_size(), 0x40000));
        wr16(PC_BDA_COLUMNS, 40);
    }
    *bda(PC_BDA_VIDEO_MODE, 1) = m;
    uint8_t pal[768];
    default_palette(pal);
    pc_dac_load(pal, 0, 256);
    pc_devices_bios_mode(m);
}

void pc_bios_service_int10(PcRealModeCall* r, void* ptr) {
    const uint8_t ah = uint8_t(r->eax >> 8);
    const uint8_t al = uint8_t(r->eax);
    switch (ah) {
    case 0x00: pc_bios_set_video_mode(al); break;
    case 0x0F:
        // Columns in AH and mode in AL, with the upper half of EAX kept: 80-column text mode
        // returns 0x5003. The next line sets BH, the active page, to 0.
        r->eax = (r->eax & 0xFFFF0000u) | (uint32_t(*bda(PC_BDA_COLUMNS, 1)) << 8) | pc_bios_video_mode();
        r->ebx &= 0xFFFF00FFu;
        break;
    case 0x1A:
        if (al == 0x00) {
            // 0x1A in AL tells the caller that the function exists; BL = 8 reports a VGA with a
            // colour display.
            r->eax = (r->eax & 0xFFFFFF00u) | 0x1A;
            r->ebx = (r->ebx & 0xFFFF0000u) | 0x0008;
        }
        break;
    case 0x4F:
        if (g_vbe) g_vbe(r, ptr);
        break;
    default: break;  // what this BIOS does not know, it leaves alone
    }
}

bool pc_bios_key_push(uint16_t key) {
    const uint16_t tail = rd16(PC_BDA_KEY_TAIL);
    const uint16_t next = next_slot(tail);
    // Full while one slot is still free, because filling it would make head and tail equal and
    // look empty. The key is dropped and the caller gets false.
    if (next == rd16(PC_BDA_KEY_HEAD)) return false;
    wr16(0x400 + tail, key);
    // The tail moves only after the key is stored.
    wr16(PC_BDA_KEY_TAIL, next);
    return true;
}

bool pc_bios_key_peek(uint16_t* key) {
    const uint16_t head = rd16(PC_BDA_KEY_HEAD);
    if (head == rd16(PC_BDA_KEY_TAIL)) return false;
    *key = rd16(0x400 + head);
    return true;
}

bool pc_bios_key_pop(uint16_t* key) {
    if (!pc_bios_key_peek(key)) return false;
    wr16(PC_BDA_KEY_HEAD, next_slot(rd16(PC_BDA_KEY_HEAD)));
    return true;
}

void pc_bios_keyboard_byte(uint8_t scan) {
    if (scan == 0xE0) {
        g_e0_prefix = true;
        return;
    }
    const bool ext = g_e0_prefix;
    // Cleared at once, so the prefix affects one byte only.
    g_e0_prefix = false;
    uint8_t* shift = bda(PC_BDA_SHIFT, 1);
    const bool up = (scan & 0x80) != 0;
    const uint8_t code = scan & 0x7F;
    uint8_t flag = 0;
    // 0xE0 0x2A is a false shift that keyboards send around some extended keys. It must not set
    // the flag, and the test further down drops it.
    if (code == 0x2A && !ext) flag = SHIFT_LEFT;
    else if (code == 0x36) flag = SHIFT_RIGHT;
    else if (code == 0x1D) flag = SHIFT_CTRL;
    else if (code == 0x38) flag = SHIFT_ALT;
    // Modifiers only change the flags and enter no key. Left and right Ctrl share one bit, as do
    // both Alt keys.
    if (flag) {
        *shift = up ? uint8_t(*shift & ~flag) : uint8_t(*shift | flag);
        return;
    }
    if (up || code == 0x2A) return;
    uint8_t ascii = 0;
    // Of the extended keys only keypad Enter and keypad slash have a character; arrows and the
    // like are stored with 0, and so are keys pressed with Alt.
    if (ext) {
        if (code == 0x1C) ascii = 13;
        else if (code == 0x35) ascii = '/';
    } else if (code < sizeof k_plain && !(*shift & SHIFT_ALT)) {
        ascii = uint8_t((*shift & (SHIFT_LEFT | SHIFT_RIGHT)) ? k_shift[code] : k_plain[code]);
        // Ctrl turns letters into 1..26, so Ctrl+C gives 3.
        if ((*shift & SHIFT_CTRL) && ascii >= 'a' && ascii <= 'z') ascii = uint8_t(ascii - 'a' + 1);
        else if ((*shift & SHIFT_CTRL) && ascii >= 'A' && ascii <= 'Z') ascii = uint8_t(ascii - 'A' + 1);
    }
    // Scan code high, character low: a plain a is 0x1E61.
    pc_bios_key_push(uint16_t((code << 8) | ascii));
}

uint16_t pc_key_from_ascii(uint8_t c) {
    if (c == '\n') c = '\r';
    // The lowest matching scan code wins, so an asterisk maps to Shift+8 (0x092A) and not to the
    // keypad key. A character in neither table returns with scan code 0.
    for (uint8_t s = 1; s < sizeof k_plain; ++s)
        if (uint8_t(k_plain[s]) == c || uint8_t(k_shift[s]) == c) return uint16_t((s << 8) | c);
    return c;
}
