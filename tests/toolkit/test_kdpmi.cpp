// The DPMI wrappers against the virtual DOS extender.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/host.h"
#include "toolkit/kbx.h"
#include "tests/toolkit/host_calls.h"

namespace {

// Each test calls the toolkit's wrappers on a freshly reset simulated PC and checks them from two
// sides: the results the caller sees, and the registers logged for interrupt 31h. The log tests
// clear the log just before the call they examine, so earlier calls don't count. Selectors and DOS
// blocks are released by the test that obtained them, except in the register tests, where the
// reset before the next test replaces the machine.
class Dpmi : public ::testing::Test {
protected:
    void SetUp() override { pc_reset(); }
};

TEST_F(Dpmi, DosMemoryBlocksAreDistinctAndReachableThroughTheirSelectors)
{
    uint16_t sel1 = 0, seg1 = 0, sel2 = 0, seg2 = 0;
    // The assertion holds seg1 by reference, so it is compared after the call has filled it in,
    // whichever argument is evaluated first.
    EXPECT_EQ(DPMI_allocRealSeg(1024, &sel1, &seg1), seg1);
    DPMI_allocRealSeg(1, &sel2, &seg2);  // rounds up to one paragraph
    EXPECT_NE(sel1, 0);
    EXPECT_NE(sel1, sel2);
    // 1024 bytes are 64 paragraphs; the blocks do not overlap.
    EXPECT_TRUE(seg2 >= seg1 + 64 || seg1 >= seg2 + 1);
    EXPECT_EQ(kbx_get_segment_base(sel1), uint32_t(seg1) * 16);
    EXPECT_NE(pc_phys(uint32_t(seg1) * 16, 1024), nullptr);
    EXPECT_LT(uint32_t(seg1) * 16 + 1024, 0xA0000u);  // conventional memory
    kbx_free_dos_memory(sel1);
    kbx_free_dos_memory(sel2);
}

TEST_F(Dpmi, RealModeInterruptsReachTheVideoBios)
{
    // Mode 13h is set first so that BIOS function 0Fh has a known mode to report in AL.
    kbx_set_vga_mode();
    KbxRegs in = {}, out = {};
    in.ax = 0x0F00;
    EXPECT_EQ(kbx_call_real_interrupt(0x10, &in, &out) & 0xFF, 0x13);
    EXPECT_EQ(out.ax & 0xFF, 0x13);
    EXPECT_EQ(out.cflag, 0);
    in.ax = 0x1A00;
    kbx_call_real_interrupt(0x10, &in, &out);
    EXPECT_EQ(out.bx & 0xFF, 8);  // VGA with a colour analog display
    in.ax = 0x0003;
    KbxSegRegs segs = {0x1234, 0x2345};
    kbx_call_real_interrupt_segs(0x10, &in, &out, &segs);
    EXPECT_EQ(kbx_get_video_mode(), 3);
    EXPECT_EQ(segs.es, 0x1234);  // passed in and returned
    EXPECT_EQ(segs.ds, 0x2345);
}

TEST_F(Dpmi, PhysicalMappingKeepsTheOffsetInThePage)
{
    struct Case {
        uint32_t phys, size, linear;
    };
    // Linear addresses equal physical ones on this host, so a lost page offset shows directly. The
    // last case is two bytes long but touches two pages, 0xA0FFF and 0xA1000.
    const Case cases[] = {
        {PC_LFB_BASE, 0x3FFFFF, PC_LFB_BASE},
        {PC_LFB_BASE + 0x123, 100, PC_LFB_BASE + 0x123},
        {0xA0000, 0x10000, 0xA0000},
        {0xA0FFF, 2, 0xA0FFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.phys);
        EXPECT_EQ(kbx_map_physical_address(c.phys, c.size), c.linear);
    }
    // More than the address space cannot be mapped.
    EXPECT_EQ(kbx_map_physical_address(PC_LFB_BASE + 0xFFF, 0xFFFFFFFFu), 0u);
}

TEST_F(Dpmi, SelectorsOverPhysicalMemory)
{
    uint16_t low = kbx_create_physical_selector(0xA0000, 0xFFFF);
    ASSERT_NE(low, 0);
    EXPECT_EQ(kbx_get_segment_base(low), 0xA0000u);
    uint16_t high = kbx_create_physical_selector(PC_LFB_BASE, 0x3FFFFF);
    ASSERT_NE(high, 0);
    EXPECT_NE(high, low);
    EXPECT_EQ(kbx_get_segment_base(high), PC_LFB_BASE);
    // Moving the base keeps the same selector value, so code that already holds it sees the new
    // address.
    EXPECT_EQ(kbx_set_segment_base(low, 0xB8000), 1);
    EXPECT_EQ(kbx_get_segment_base(low), 0xB8000u);
    EXPECT_EQ(kbx_set_segment_limit(low, 0x7FFF), 1);
    kbx_free_selector(low);
    kbx_free_selector(high);
    uint16_t plain = DPMI_allocSelector();
    EXPECT_NE(plain, 0);
    kbx_free_selector(plain);
}

// The DPMI calls made since the log was cleared.
std::vector<PcRegs> dpmi_calls() { return calls_to(0x31); }

TEST_F(Dpmi, WrappersPassTheRegistersAsDpmiExpectsThem)
{
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table can't capture anything; their
        // arguments are written out in each one.
        void (*call)();
        uint16_t function;
        uint32_t bx, cx, si, di;
    };
    // For 0800h, BX:CX is the address rounded down to its page and SI:DI the size. 0xE0001800 lies
    // 0x800 into its page; 0x800 + 0x1000 = 0x1800 reaches into a second page, so the size passed
    // is 0x1FFF, up to that page's last byte. 0x3FFFFF already ends a page and stays as it is.
    const Case cases[] = {
        {"1024 bytes are 64 paragraphs", [] { DPMI_allocRealSeg(1024, nullptr, nullptr); }, 0x0100, 64, 0, 0, 0},
        {"1025 bytes round up", [] { DPMI_allocRealSeg(1025, nullptr, nullptr); }, 0x0100, 65, 0, 0, 0},
        {"page-aligned 0x3FFFFF maps 0x3FFFFF", [] { kbx_map_physical_address(PC_LFB_BASE, 0x3FFFFF); }, 0x0800,
         PC_LFB_BASE >> 16, 0, 0x3F, 0xFFFF},
        {"the offset in the page is added", [] { kbx_map_physical_address(0xE0001800u, 0x1000); }, 0x0800, 0xE000,
         0x1000, 0, 0x1FFF},
        {"segment base in CX:DX", [] { kbx_set_segment_base(0x28, 0x12345678); }, 0x0007, 0x28, 0x1234, 0, 0},
        {"segment limit in CX:DX", [] { kbx_set_segment_limit(0x28, 0x000FFFFF); }, 0x0008, 0x28, 0x000F, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pc_host_clear_calls();
        c.call();
        std::vector<PcRegs> calls = dpmi_calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].eax & 0xFFFF, c.function);
        EXPECT_EQ(calls[0].ebx & 0xFFFF, c.bx);
        EXPECT_EQ(calls[0].ecx & 0xFFFF, c.cx);
        // Only function 0800h takes input in SI and DI; the zeros in the other rows are fillers
        // and are not compared.
        if (c.function == 0x0800) {
            EXPECT_EQ(calls[0].esi & 0xFFFF, c.si);
            EXPECT_EQ(calls[0].edi & 0xFFFF, c.di);
        }
    }
}

TEST_F(Dpmi, AllocSelectorSetsPresentWritablePageGranularData)
{
    pc_host_clear_calls();
    uint16_t sel = DPMI_allocSelector();
    std::vector<PcRegs> calls = dpmi_calls();
    // Allocation takes two steps: 0000h obtains one descriptor, then 0009h sets its access rights.
    // In 0x8092 the low byte 0x92 means present, writable data, and the 0x80 above it makes the
    // limit count in pages.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].eax & 0xFFFF, 0x0000u);
    EXPECT_EQ(calls[0].ecx & 0xFFFF, 1u);
    EXPECT_EQ(calls[1].eax & 0xFFFF, 0x0009u);
    EXPECT_EQ(calls[1].ebx & 0xFFFF, sel);
    EXPECT_EQ(calls[1].ecx & 0xFFFF, 0x8092u);
}

TEST_F(Dpmi, RealModeCallIsFunction0300WithNoStackWords)
{
    pc_host_clear_calls();
    KbxRegs in = {}, out = {};
    in.ax = 0x0F00;
    kbx_call_real_interrupt(0x10, &in, &out);
    std::vector<PcRegs> calls = dpmi_calls();
    ASSERT_GE(calls.size(), 1u);
    EXPECT_EQ(calls[0].eax & 0xFFFF, 0x0300u);
    EXPECT_EQ(calls[0].ebx & 0xFFFF, 0x0010u);  // BL = interrupt, BH = 0
    // CX is the number of words to copy to the real-mode stack, and the pointer below leads to the
    // structure that carries the real-mode registers.
    EXPECT_EQ(calls[0].ecx & 0xFFFF, 0u);
    EXPECT_NE(calls[0].ptr, nullptr);
}

TEST_F(Dpmi, RefusalsGiveZeroAndFreeWhatWasTaken)
{
    EXPECT_EQ(kbx_set_segment_base(0xFFF8, 0), 0);  // no such selector
    EXPECT_EQ(kbx_set_segment_limit(0xFFF8, 0), 0);
    // Physical memory where nothing is mapped: the descriptor is given back.
    pc_host_clear_calls();
    EXPECT_EQ(kbx_create_physical_selector(0x20000000, 0xFFFF), 0);
    std::vector<PcRegs> calls = dpmi_calls();
    ASSERT_FALSE(calls.empty());
    // The first call allocates the descriptor and the last one, 0001h, frees it, so a failed
    // mapping doesn't use up a selector. Calls in between are left open.
    EXPECT_EQ(calls.front().eax & 0xFFFF, 0x0000u);
    EXPECT_EQ(calls.back().eax & 0xFFFF, 0x0001u);
}

// The free memory is the first doubleword of DPMI 0500h's 48-byte record:
// the host's largest free block in bytes, which the machine's setting fixes
// (16 MB unless a program's test asks for another amount).
TEST_F(Dpmi, FreeMemoryIsTheLargestBlock)
{
    EXPECT_EQ(kbx_get_free_memory(), 16u << 20);
    // The values show that the figure is passed on unrounded, 4095 staying 4095, and that it is
    // unsigned up to 0xFFFFFFFF.
    for (uint32_t bytes : {0u, 1u, 4095u, 4096u, 1000000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        PcSettings s;
        s.free_memory = bytes;
        std::string error;
        ASSERT_TRUE(pc_boot(s, &error)) << error;
        // Cleared after the boot, so that calls made while starting the machine can't upset the
        // count of one.
        pc_host_clear_calls();
        EXPECT_EQ(kbx_get_free_memory(), bytes);
        std::vector<PcRegs> calls = dpmi_calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].eax & 0xFFFF, 0x0500u);
        EXPECT_NE(calls[0].ptr, nullptr) << "ES:EDI = the information record";
    }
    pc_reset();
}

}  // namespace
