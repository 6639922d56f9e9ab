// The DPMI host: descriptors, DOS memory blocks, real-mode interrupt calls,
// physical mapping, locking and the free-memory query (INT 31h).
#include <algorithm>
#include <cstring>
#include <vector>

#include "pc/core.h"

namespace {

// Answers INT 31h calls from a table of descriptors and a list of DOS memory blocks.
// pc_dpmi_service picks the function by AX, reads arguments from in and writes results to out; its
// errors go through fail. Each DOS block owns one descriptor, and the two are made and freed
// together. pc_selector_ptr reads the same table to turn a selector and offset into a host
// pointer. pc_dpmi_reset has to run first, because it creates the program's flat code and data
// descriptors and sets the end of DOS memory.
constexpr int DESCRIPTORS = 1024;
constexpr uint16_t DOS_FIRST_SEGMENT = 0x1000;  // below: BIOS data, DOS and the program's stub
constexpr uint16_t DOS_END_SEGMENT = 0xA000;    // the video window

struct Descriptor {
    bool used;
    bool dos_block;  // belongs to a DOS memory block (freed with it)
    // limit is the offset of the last valid byte, not a size.
    uint32_t base, limit;
    uint8_t access, extended;
};

struct DosBlock {
    // segment and paragraphs both count units of 16 bytes.
    uint16_t segment, paragraphs, selector;
};

Descriptor g_desc[DESCRIPTORS];
std::vector<DosBlock> g_blocks;  // sorted by segment
// First segment past the DOS memory that may be handed out.
uint16_t g_dos_end;
uint32_t g_free_memory;
// Lock calls granted since the reset; unlocking does not lower it.
int g_locks;
bool g_refuse_locks;  // a host that cannot lock pages (the -1 path of the mouse)

// The low three bits, 7, select the local table at privilege level 3, so index 1 gives 0x0F and
// index 2 gives 0x17.
constexpr uint16_t CS_SELECTOR = (1 << 3) | 7;
constexpr uint16_t DS_SELECTOR = (2 << 3) | 7;

uint16_t selector_of(int index) { return uint16_t((index << 3) | 7); }

Descriptor* descriptor(uint16_t selector) {
    const int index = selector >> 3;
    // Refuses other tables and privilege levels, index 0, which is never handed out, and free
    // entries.
    if ((selector & 7) != 7 || index <= 0 || index >= DESCRIPTORS || !g_desc[index].used) return nullptr;
    return &g_desc[index];
}

int alloc_descriptors(int count) {
    if (count <= 0) return -1;
    // Finds the first run of count free neighbours. After a short run the search resumes past the
    // used entry: wanting 3 with 3 and 4 free and 5 used, it goes on at 6.
    for (int first = 1; first + count <= DESCRIPTORS; ++first) {
        int n = 0;
        while (n < count && !g_desc[first + n].used) ++n;
        if (n == count) {
            // A new descriptor is present, writable 32-bit data with base 0 and limit 0, so the
            // program still has to set both.
            for (int i = 0; i < count; ++i) g_desc[first + i] = Descriptor{true, false, 0, 0, 0x92, 0x40};
            return first;
        }
        first += n;
    }
    return -1;
}

// Largest free run of DOS memory, and the first fit for paragraphs.
uint16_t largest_free(uint16_t* fit_for, uint16_t paragraphs) {
    uint16_t largest = 0;
    uint16_t at = DOS_FIRST_SEGMENT;
    // 0 stands for no fit, which is unambiguous because no gap starts below DOS_FIRST_SEGMENT.
    if (fit_for) *fit_for = 0;
    auto gap = [&](uint16_t from, uint16_t to) {
        const uint16_t size = uint16_t(to - from);
        largest = std::max(largest, size);
        if (fit_for && !*fit_for && paragraphs && size >= paragraphs) *fit_for = from;
    };
    // Relies on the blocks being sorted and not overlapping. With one block of 0x100 paragraphs at
    // 0x1000 and the end at 0xA000, the only gap runs from 0x1100 and has 0x8F00 paragraphs.
    for (const DosBlock& b : g_blocks) {
        if (b.segment > at) gap(at, b.segment);
        at = uint16_t(b.segment + b.paragraphs);
    }
    if (g_dos_end > at) gap(at, g_dos_end);
    return largest;
}

void fail(PcRegs* out, uint16_t code) {
    out->cflag = 1;
    // Only AX takes the code; the upper half of EAX is kept.
    out->eax = (out->eax & 0xFFFF0000u) | code;
}

// Joins two 16-bit registers: 0x0012 and 0x3400 give 0x00123400.
uint32_t pair(uint32_t hi, uint32_t lo) { return ((hi & 0xFFFF) << 16) | (lo & 0xFFFF); }
void set_lo16(uint32_t* reg, uint32_t v) { *reg = (*reg & 0xFFFF0000u) | (v & 0xFFFF); }

}  // namespace

void pc_dpmi_reset(uint32_t free_memory, uint32_t dos_memory) {
    // Capped at 0x9000 paragraphs, 576 KiB, so the end never passes the video window. 65536 bytes
    // make 0x1000 paragraphs and an end of 0x2000.
    const uint32_t paragraphs = std::min<uint32_t>(dos_memory / 16, DOS_END_SEGMENT - DOS_FIRST_SEGMENT);
    g_dos_end = uint16_t(DOS_FIRST_SEGMENT + paragraphs);
    std::memset(g_desc, 0, sizeof g_desc);
    // Both fixed descriptors cover all 4 GiB from base 0, so offsets in them equal linear
    // addresses.
    g_desc[CS_SELECTOR >> 3] = Descriptor{true, false, 0, 0xFFFFFFFFu, 0x9A, 0xC0};
    g_desc[DS_SELECTOR >> 3] = Descriptor{true, false, 0, 0xFFFFFFFFu, 0x92, 0xC0};
    g_blocks.clear();
    g_free_memory = free_memory;
    g_locks = 0;
    g_refuse_locks = false;
}

void pc_segread(PcSegRegs* segs) {
    pc_clock_charge(PC_COST_PORT);
    *segs = PcSegRegs{DS_SELECTOR, CS_SELECTOR, DS_SELECTOR, DS_SELECTOR, 0, 0};
}

uint8_t* pc_selector_ptr(uint16_t selector, uint32_t offset, uint32_t len) {
    const Descriptor* d = descriptor(selector);
    if (!d) return nullptr;
    // Checks the last byte in 64 bits, so a large offset cannot wrap. With limit 0xFF and offset
    // 0xF0, 16 bytes pass and 17 fail; a length of 0 skips the test.
    if (len > 0 && uint64_t(offset) + len - 1 > d->limit) return nullptr;
    const uint64_t addr = uint64_t(d->base) + offset;
    if (addr > 0xFFFFFFFFu) return nullptr;
    return pc_phys(uint32_t(addr), len);
}

uint32_t pc_host_dos_free_paragraphs() { return largest_free(nullptr, 0); }
int pc_host_lock_count() { return g_locks; }
void pc_host_refuse_locks(bool refuse) { g_refuse_locks = refuse; }

// Successful cases write only the registers they return and leave cflag alone, so the caller has
// to prepare out beforehand.
void pc_dpmi_service(const PcRegs* in, PcRegs* out) {
    const uint16_t ax = uint16_t(in->eax);
    const uint16_t bx = uint16_t(in->ebx);
    Descriptor* d = nullptr;
    switch (ax) {
    case 0x0000: {
        // A count of 0 fails like a full table. Only the first selector is returned; the others
        // follow in steps of 8.
        const int first = alloc_descriptors(uint16_t(in->ecx));
        if (first < 0) return fail(out, 0x8011);
        set_lo16(&out->eax, selector_of(first));
        return;
    }
    case 0x0001:
        d = descriptor(bx);
        // A DOS block's descriptor goes only with its block, through 0x0101, and the program's own
        // code and data selectors cannot be freed.
        if (!d || d->dos_block || bx == CS_SELECTOR || bx == DS_SELECTOR) return fail(out, 0x8022);
        d->used = false;
        return;
    case 0x0006:
        if (!(d = descriptor(bx))) return fail(out, 0x8022);
        set_lo16(&out->ecx, d->base >> 16);
        set_lo16(&out->edx, d->base);
        return;
    case 0x0007:
        if (!(d = descriptor(bx)) || bx == CS_SELECTOR || bx == DS_SELECTOR) return fail(out, 0x8022);
        d->base = pair(in->ecx, in->edx);
        return;
    case 0x0008: {
        if (!(d = descriptor(bx)) || bx == CS_SELECTOR || bx == DS_SELECTOR) return fail(out, 0x8022);
        const uint32_t limit = pair(in->ecx, in->edx);
        // Limits above 0xFFFFF are counted in 4 KiB pages, so their low 12 bits must all be set:
        // 0x1FFFFF passes, 0x200000 does not.
        if (limit > 0xFFFFF && (limit & 0xFFF) != 0xFFF) return fail(out, 0x8021);
        d->limit = limit;
        return;
    }
    case 0x0009: {
        if (!(d = descriptor(bx)) || bx == CS_SELECTOR || bx == DS_SELECTOR) return fail(out, 0x8022);
        const uint8_t access = uint8_t(in->ecx), extended = uint8_t(in->ecx >> 8);
        if (!(access & 0x10) || !(access & 0x80)) return fail(out, 0x8021);  // code or data, present
        d->access = access;
        d->extended = extended;
        return;
    }
    case 0x0100: {
        const uint16_t paragraphs = bx;
        uint16_t at = 0;
        // Worked out before allocating, because a failed call reports the largest free run in BX.
        const uint16_t largest = largest_free(&at, paragraphs);
        // Takes a descriptor only once memory is found, so a failure leaves none in use. Zero
        // paragraphs never fit and end in the error below.
        const int index = at ? alloc_descriptors(1) : -1;
        if (!paragraphs || !at || index < 0) {
            // 0x0008 means no gap was big enough, 0x8011 that memory was there but no descriptor.
            fail(out, at ? 0x8011 : 0x0008);
            set_lo16(&out->ebx, largest);
            return;
        }
        Descriptor& nd = g_desc[index];
        nd.dos_block = true;
        nd.base = uint32_t(at) * 16;
        // 0x10 paragraphs are 256 bytes, giving limit 0xFF.
        nd.limit = uint32_t(paragraphs) * 16 - 1;
        const DosBlock b{at, paragraphs, selector_of(index)};
        // Inserted by segment to keep the order that largest_free walks.
        g_blocks.insert(std::upper_bound(g_blocks.begin(), g_blocks.end(), b,
                                         [](const DosBlock& x, const DosBlock& y) { return x.segment < y.segment; }),
                        b);
        set_lo16(&out->eax, at);
        set_lo16(&out->edx, b.selector);
        return;
    }
    case 0x0101: {
        const uint16_t sel = uint16_t(in->edx);
        // Searches the blocks rather than the descriptors, so a selector from function 0x0000 is
        // refused here.
        auto it = std::find_if(g_blocks.begin(), g_blocks.end(), [sel](const DosBlock& b) { return b.selector == sel; });
        if (it == g_blocks.end()) return fail(out, 0x0009);
        g_desc[sel >> 3].used = false;
        g_blocks.erase(it);
        return;
    }
    case 0x0300: {
        auto* r = static_cast<PcRealModeCall*>(in->ptr);
        // BL holds the interrupt number and BH must be 0.
        if (!r || (in->ebx & 0xFF00) != 0) return fail(out, 0x8021);
        pc_int_real(uint8_t(in->ebx), r);
        return;
    }
    case 0x0500: {
        auto* p = static_cast<uint8_t*>(in->ptr);
        if (!p) return fail(out, 0x8021);
        const uint32_t pages = g_free_memory / 4096;
        const uint32_t info[12] = {g_free_memory, pages, pages, 0xFFFFFFFFu, 0xFFFFFFFFu, pages,
                                   0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
        // Stores twelve 32-bit values, 48 bytes, low byte first whatever the host's byte order;
        // all ones marks a field as not available. 8 MiB free is reported as 2048 pages.
        for (int i = 0; i < 12; ++i)
            for (int k = 0; k < 4; ++k) p[i * 4 + k] = uint8_t(info[i] >> (8 * k));
        return;
    }
    case 0x0600:
        if (g_refuse_locks) return fail(out, 0x8013);  // physical memory unavailable
        ++g_locks;
        return;
    case 0x0601: return;
    case 0x0800: {
        const uint32_t phys = pair(in->ebx, in->ecx);
        const uint32_t size = pair(in->esi, in->edi);
        const bool low = phys < PC_LOW_MEMORY_END;
        // The sum is taken in 64 bits so that a frame buffer near the top of the address space
        // does not wrap.
        const bool lfb = phys >= PC_LFB_BASE && uint64_t(phys) < uint64_t(PC_LFB_BASE) + pc_video_memory_size();
        if (size == 0 || !(low || lfb)) return fail(out, 0x8021);
        return;  // mapped to itself: BX:CX already holds the linear address
    }
    case 0x0801: return;
    default: return fail(out, 0x8001);
    }
}
