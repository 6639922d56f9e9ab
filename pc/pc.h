// The virtual PC: what a 32-bit protected-mode DOS program sees of its machine.
//
// Everything above pc/ reaches the hardware, the BIOS, the DOS extender and
// the C run-time's DOS extras only through this header. Nothing in it names
// the host; a layer above pc/ could be recompiled against a real DOS
// run-time by mapping these calls onto int386(), inp(), outp() and friends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---------------------------------------------------------------------------
// Physical address space (32-bit). Low memory 0..0x10FFEF, the video window
// at 0xA0000 (shows the current bank), the text buffer at 0xB8000, the ROM
// 8x8 font at 0xFFA6E, the linear frame buffer at PC_LFB_BASE.
// ---------------------------------------------------------------------------
constexpr uint32_t PC_LOW_MEMORY_END = 0x10FFF0;  // one past the last low byte
constexpr uint32_t PC_VIDEO_WINDOW = 0xA0000;
constexpr uint32_t PC_VIDEO_WINDOW_SIZE = 0x10000;
constexpr uint32_t PC_TEXT_BUFFER = 0xB8000;
constexpr uint32_t PC_ROM_FONT = 0xFFA6E;
constexpr uint32_t PC_LFB_BASE = 0xE0000000u;

// Host pointer to len bytes at physical address addr, or null when any byte
// of the range lies outside mapped memory. The one way to touch memory.
uint8_t* pc_phys(uint32_t addr, uint32_t len);

// ---------------------------------------------------------------------------
// I/O ports. Every access is a safe point (pending hardware interrupts are
// delivered before it returns).
// ---------------------------------------------------------------------------
uint8_t pc_inp(uint16_t port);
void pc_outp(uint16_t port, uint8_t value);

// ---------------------------------------------------------------------------
// Software interrupts, as the run-time's int386()/int386x() make them.
// In the flat model a protected-mode buffer named by ES:EDI (or ES:EDX) is a
// near pointer; host pointers do not fit 32 bits, so such a buffer travels in
// `ptr` (e.g. the DPMI 0300h call structure, the 0500h info buffer, the mouse
// driver's event procedure for INT 33h 0Ch).
// ---------------------------------------------------------------------------
struct PcRegs {
    uint32_t eax, ebx, ecx, edx, esi, edi;
    uint32_t cflag;  // carry on return
    uint16_t es, ds;
    void* ptr;
};
void pc_int386(uint8_t intno, const PcRegs* in, PcRegs* out);

// The segment registers as the run-time's segread() reports them. In the
// flat model CS and DS/ES/SS are the program's own selectors, based at 0.
struct PcSegRegs {
    uint16_t es, cs, ss, ds, fs, gs;
};
void pc_segread(PcSegRegs* segs);

// Services reached through pc_int386 (registers named by their 16-bit or
// 8-bit parts; the rest of a 32-bit register is passed through):
//
// INT 10h, video BIOS
//   AH=00h  set mode AL: 03h (text 80x25) and 13h (320x200x256); bit 7 keeps
//           video memory. Other modes are ignored.
//   AH=0Fh  get mode: AL = mode, AH = columns, BH = page.
//   AX=1A00h display combination: AL = 1Ah, BL = 8 (VGA, colour analog), BH = 0.
//   AH=4Fh  VESA BIOS extension (through DPMI 0300h, ES:DI in DOS memory).
//
// INT 31h, DPMI (carry set on failure, AX = DPMI error code)
//   0000h  CX descriptors -> AX = first selector
//   0001h  free descriptor BX
//   0006h  base of BX -> CX:DX
//   0007h  set base of BX to CX:DX
//   0008h  set limit of BX to CX:DX (above 1 MB the low 12 bits must be set)
//   0009h  set rights of BX: CL = access byte, CH = extended type (0x80 = 4 KB granular)
//   0100h  BX paragraphs of DOS memory -> AX = real-mode segment, DX = selector;
//          on failure BX = largest block in paragraphs
//   0101h  free the DOS block of selector DX
//   0300h  real-mode interrupt BL (BH = 0, CX = stack words, must be 0) with
//          the PcRealModeCall in ptr (ES:EDI); the structure comes back filled,
//          flags bit 0 = the service's carry
//   0500h  48-byte information buffer in ptr; dword 0 = largest free block
//   0600h  lock BX:CX, length SI:DI (granted unless the host refuses); 0601h unlock
//   0800h  map physical BX:CX, size SI:DI -> linear BX:CX (low memory and the
//          linear frame buffer map to themselves)
//
// INT 33h, mouse driver (when present): the event procedure of 0Ch is a
// PcMouseEventProc in ptr.

// Host pointer to len bytes at offset off of the segment described by a
// selector (its base plus off, within its limit), or null.
uint8_t* pc_selector_ptr(uint16_t selector, uint32_t offset, uint32_t len);
// Host pointer to len bytes at real-mode address seg:off (seg x 16 + off).
uint8_t* pc_real_ptr(uint16_t segment, uint16_t offset, uint32_t len);

// The DPMI real-mode call structure (INT 31h 0300h): 50 bytes.
#pragma pack(push, 1)
struct PcRealModeCall {
    uint32_t edi, esi, ebp, reserved, ebx, edx, ecx, eax;
    uint16_t flags, es, ds, fs, gs, ip, cs, sp, ss;
};
#pragma pack(pop)
static_assert(sizeof(PcRealModeCall) == 50, "DPMI real-mode call structure is 50 bytes");

// Mouse driver event procedure (INT 33h 0Ch): event mask, buttons, x, y, as
// the driver passes them in AX, BX, CX, DX.
using PcMouseEventProc = void (*)(uint16_t mask, uint16_t buttons, uint16_t x, uint16_t y);

// ---------------------------------------------------------------------------
// Interrupt vectors and the interrupt flag (_dos_getvect/_dos_setvect,
// _disable/_enable). Handlers are plain procedures; chaining means calling
// the saved one. Hardware interrupts (IRQ 0 -> vector 8, IRQ 1 -> vector 9)
// are delivered only at safe points while interrupts are enabled and the
// line's previous interrupt has been acknowledged (0x20 to port 0x20).
// ---------------------------------------------------------------------------
using PcIsr = void (*)();
PcIsr pc_get_vector(uint8_t intno);
void pc_set_vector(uint8_t intno, PcIsr handler);
void pc_disable();
void pc_enable();
void pc_yield();  // an explicit safe point

// ---------------------------------------------------------------------------
// Run-time extras of the DOS C library.
// ---------------------------------------------------------------------------
void pc_delay(unsigned ms);  // delay()
int pc_kbhit();              // kbhit(): a key waits in the BIOS buffer
int pc_getch();              // getch(): next key from the BIOS buffer (waits)
// When the console input has ended (standard input at its end, an input
// script without timed events left, or no source at all) and no key waits,
// getch() returns '\r' once, then 0x1B (Esc) ever after, so it never hangs;
// kbhit() reports only keys that are really there.
// An extended key gives 0 first, then its scan code, as getch() does on DOS.
// A finished frame has been shown (a page flip, a page copied to the visible
// screen): the display takes it as one frame, and time moves on by at least
// one frame period.
void pc_frame_shown();

// fopen() under DOS file rules: names match case-insensitively, '\' is '/'.
FILE* pc_fopen(const char* name, const char* mode);
// The DOS name rule alone: the host path a DOS name opens (for directories too).
bool pc_dos_path(const char* name, char* out, size_t out_size);
// The host's longest path, terminator included.
constexpr size_t PC_PATH_MAX = 4096;

// exit(): runs the run-time's exit hooks (last registered first), then the
// machine's own teardown (snapshots), then ends the process. Safe to call
// again from inside an exit hook: the remaining hooks still run once each.
[[noreturn]] void pc_exit(int code);
// atexit() for the layers above: hooks run inside pc_exit, before teardown.
int pc_atexit(void (*hook)());

// ---------------------------------------------------------------------------
// The DOS extender's DLL loading: a module by name (found beside the
// program), an entry point by its exported name.
// ---------------------------------------------------------------------------
struct PcModule;
using PcModuleProc = void (*)();
bool pc_module_loader_start();                             // false: no loader
PcModule* pc_module_load(const char* name);                // null: cannot be loaded
PcModuleProc pc_module_entry(PcModule* module, const char* name);  // null: not exported

// ---------------------------------------------------------------------------
// Machine lifetime. Programs link pc's main(), which boots the machine from
// the QZPC_* settings, calls program_main() and exits with its result
// through pc_exit. Tests boot a fresh machine with pc_reset().
// ---------------------------------------------------------------------------
int program_main(int argc, char** argv);
void pc_reset();
