// DPMI services through interrupt 31h.
#include "toolkit/kdpmi.h"

#include <cstring>

#include "toolkit/kexit.h"

// Callers judge success by cflag and take results from the returned record. Arguments left out go
// in as zero, and ptr carries the buffer of the services that exchange a structure (0300h and
// 0500h here).
static PcRegs dpmi(uint16_t function, uint32_t bx = 0, uint32_t cx = 0, uint32_t dx = 0, uint32_t si = 0,
                   uint32_t di = 0, void* ptr = nullptr)
{
    PcRegs in = {};
    in.eax = function;
    in.ebx = bx;
    in.ecx = cx;
    in.edx = dx;
    in.esi = si;
    in.edi = di;
    in.ptr = ptr;
    PcRegs out = {};
    pc_int386(0x31, &in, &out);
    return out;
}

uint16_t DPMI_allocRealSeg(uint32_t bytes, uint16_t* selector, uint16_t* segment)
{
    // The sum is done in 64 bits because a size near 4 GB plus 15 would wrap to a tiny number in
    // 32. 100 bytes give 115 / 16 = 7 paragraphs.
    uint64_t paragraphs = (uint64_t(bytes) + 15) / 16;
    // BX holds at most 0xFFFF paragraphs; a larger request would be cut to a
    // small block that the caller then overruns.
    if (paragraphs > 0xFFFF)
        kbx_fatal("DPMI_allocRealSeg failed!");
    PcRegs r = dpmi(0x0100, uint32_t(paragraphs));
    if (r.cflag)
        kbx_fatal("DPMI_allocRealSeg failed!");
    // Both result pointers may be null. The selector is the handle kbx_free_dos_memory takes, so a
    // caller that means to free the block has to ask for it.
    if (selector)
        *selector = uint16_t(r.edx);
    if (segment)
        *segment = uint16_t(r.eax);
    return uint16_t(r.eax);
}

void kbx_free_dos_memory(uint16_t selector) { dpmi(0x0101, 0, 0, selector); }

static uint16_t real_interrupt(uint8_t intno, const KbxRegs* in, KbxRegs* out, KbxSegRegs* segs)
{
    KbxRealModeRegs call;
    // Registers without a value from the caller must be zero, not stack garbage. In particular, a
    // zero SS:SP makes the DPMI host supply the real-mode stack.
    std::memset(&call, 0, sizeof call);
    call.eax = in->ax;
    call.ebx = in->bx;
    call.ecx = in->cx;
    call.edx = in->dx;
    call.esi = in->si;
    call.edi = in->di;
    if (segs) {
        call.es = segs->es;
        call.ds = segs->ds;
    }
    dpmi(0x0300, intno, 0, 0, 0, 0, &call);
    // The input record has been read completely by now, so in and out may be the same record.
    out->ax = uint16_t(call.eax);
    out->bx = uint16_t(call.ebx);
    out->cx = uint16_t(call.ecx);
    out->dx = uint16_t(call.edx);
    out->si = uint16_t(call.esi);
    out->di = uint16_t(call.edi);
    // This is the carry the interrupt handler itself left, not the carry of the DPMI call around
    // it.
    out->cflag = uint16_t(call.flags & 1);
    if (segs) {
        segs->es = call.es;
        segs->ds = call.ds;
    }
    return out->ax;
}

uint16_t kbx_call_real_interrupt(uint8_t intno, const KbxRegs* in, KbxRegs* out)
{
    return real_interrupt(intno, in, out, nullptr);
}

uint16_t kbx_call_real_interrupt_segs(uint8_t intno, const KbxRegs* in, KbxRegs* out, KbxSegRegs* segs)
{
    return real_interrupt(intno, in, out, segs);
}

uint16_t DPMI_allocSelector()
{
    PcRegs r = dpmi(0x0000, 0, 1);
    if (r.cflag)
        kbx_fatal("DPMI_allocSelector() failed!");
    uint16_t selector = uint16_t(r.eax);
    dpmi(0x0009, selector, 0x8092);
    return selector;
}

uint32_t kbx_map_physical_address(uint32_t phys, uint32_t size)
{
    uint32_t page = phys & ~0xFFFu;
    uint32_t offset = phys & 0xFFFu;
    // The host maps whole pages, so the span starts at the page below phys and is rounded up. For
    // size 0x1000 at offset 0x123 the sum is 0x2123, cut to 0x2000, and span becomes 0x1FFF.
    uint64_t span = ((uint64_t(size) + offset + 4096) & ~uint64_t(0xFFF)) - 1;
    if (span > 0xFFFFFFFFu)
        return 0;  // more than the address space; the 32-bit sum would wrap to a tiny map
    uint32_t bytes = uint32_t(span);
    PcRegs r = dpmi(0x0800, page >> 16, page & 0xFFFF, 0, bytes >> 16, bytes & 0xFFFF);
    if (r.cflag)
        return 0;
    // The host returns the linear address of the page in BX:CX; adding the offset leads back to
    // the exact byte asked for.
    uint32_t linear = ((r.ebx & 0xFFFF) << 16) | (r.ecx & 0xFFFF);
    return linear + offset;
}

int kbx_set_segment_base(uint16_t selector, uint32_t base)
{
    PcRegs r = dpmi(0x0007, selector, base >> 16, base & 0xFFFF);
    return r.cflag ? 0 : 1;
}

int kbx_set_segment_limit(uint16_t selector, uint32_t limit)
{
    PcRegs r = dpmi(0x0008, selector, limit >> 16, limit & 0xFFFF);
    return r.cflag ? 0 : 1;
}

uint16_t kbx_create_physical_selector(uint32_t phys, uint32_t limit)
{
    PcRegs r = dpmi(0x0000, 0, 1);
    if (r.cflag)
        return 0;
    uint16_t selector = uint16_t(r.eax);
    uint32_t base = phys;
    bool ok = true;
    // Memory below 1 MB needs no mapping, so there the physical address serves directly as the
    // base.
    if (phys >= 0x100000) {
        dpmi(0x0009, selector, 0x8092);
        base = kbx_map_physical_address(phys, limit);
        ok = base != 0;
    }
    // The tests stop at the first failure, so a base of 0 from a refused mapping is never put into
    // the descriptor.
    ok = ok && kbx_set_segment_base(selector, base) && kbx_set_segment_limit(selector, limit);
    if (!ok) {
        // Give the descriptor back rather than leak it.
        kbx_free_selector(selector);
        return 0;
    }
    return selector;
}

void kbx_free_selector(uint16_t selector) { dpmi(0x0001, selector); }

uint32_t kbx_get_segment_base(uint16_t selector)
{
    PcRegs r = dpmi(0x0006, selector);
    return ((r.ecx & 0xFFFF) << 16) | (r.edx & 0xFFFF);
}

uint32_t kbx_get_free_memory()
{
    uint8_t info[48] = {};
    dpmi(0x0500, 0, 0, 0, 0, 0, info);
    // The first field is joined byte by byte, low byte first: 00 00 10 00 reads as 0x100000, or
    // 1048576 bytes.
    return uint32_t(info[0]) | uint32_t(info[1]) << 8 | uint32_t(info[2]) << 16 | uint32_t(info[3]) << 24;
}
