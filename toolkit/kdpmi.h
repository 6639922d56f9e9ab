// Thin wrappers over the DOS extender's DPMI services (interrupt 31h).
#pragma once

#include <cstdint>

#include "pc/pc.h"

// Compact real-mode register record of the interrupt-call wrappers.
struct KbxRegs {
    uint16_t ax, bx, cx, dx, si, di;
    uint16_t cflag;  // carry flag on return (0 or 1)
};

// The segment registers passed in and out by kbx_call_real_interrupt_segs.
struct KbxSegRegs {
    uint16_t es, ds;
};

// The DPMI real-mode call structure (function 0300h), 50 bytes. The VESA
// layer's real-mode register block is the same record.
using KbxRealModeRegs = PcRealModeCall;
static_assert(sizeof(KbxRealModeRegs) == 50);

// DOS memory below 1 MB: (bytes + 15) / 16 paragraphs. Returns the real-mode
// segment and stores the selector and segment; fatal when it cannot be had.
uint16_t DPMI_allocRealSeg(uint32_t bytes, uint16_t* selector, uint16_t* segment);
void kbx_free_dos_memory(uint16_t selector);

// Real-mode interrupt call through DPMI 0300h; returns AX and fills out
// (carry = flags bit 0). The _segs form also passes ES and DS in and out.
uint16_t kbx_call_real_interrupt(uint8_t intno, const KbxRegs* in, KbxRegs* out);
uint16_t kbx_call_real_interrupt_segs(uint8_t intno, const KbxRegs* in, KbxRegs* out, KbxSegRegs* segs);

// One descriptor with rights 0x8092 (present, writable data, page-granular);
// fatal when no descriptor can be had.
uint16_t DPMI_allocSelector();

// Maps size bytes of physical memory at phys; the linear address of phys,
// or 0 when the host refuses.
uint32_t kbx_map_physical_address(uint32_t phys, uint32_t size);

// 1 on success, 0 when the host refuses.
int kbx_set_segment_base(uint16_t selector, uint32_t base);
int kbx_set_segment_limit(uint16_t selector, uint32_t limit);

// A selector over physical memory (mapped first above 1 MB); 0 on failure.
uint16_t kbx_create_physical_selector(uint32_t phys, uint32_t limit);
void kbx_free_selector(uint16_t selector);
uint32_t kbx_get_segment_base(uint16_t selector);

// The largest free block in bytes.
uint32_t kbx_get_free_memory();
