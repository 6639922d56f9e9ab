// The DPMI host: DOS blocks, descriptors, mapping, real-mode calls, queries.
#include <gtest/gtest.h>

#include <cstring>

#include "pc/host.h"

namespace {

PcRegs dpmi(uint32_t ax, uint32_t bx = 0, uint32_t cx = 0, uint32_t dx = 0, uint32_t si = 0, uint32_t di = 0,
            void* ptr = nullptr) {
    PcRegs in{}, out{};
    in.eax = ax;
    in.ebx = bx;
    in.ecx = cx;
    in.edx = dx;
    in.esi = si;
    in.edi = di;
    in.ptr = ptr;
    pc_int386(0x31, &in, &out);
    return out;
}

class Dpmi : public ::testing::Test {
protected:
    void SetUp() override { pc_reset(); }
};

TEST_F(Dpmi, DosBlocksAllocateFreeAndExhaust) {
    const PcRegs a = dpmi(0x0100, 64);  // 1024 bytes
    ASSERT_EQ(a.cflag, 0u);
    const uint16_t seg = uint16_t(a.eax), sel = uint16_t(a.edx);
    // The selector covers the block: base segment x 16, 64 paragraphs.
    EXPECT_EQ(pc_selector_ptr(sel, 0, 1024), pc_real_ptr(seg, 0, 1));
    EXPECT_EQ(pc_selector_ptr(sel, 1, 1024), nullptr);
    const PcRegs base = dpmi(0x0006, sel);
    EXPECT_EQ(((base.ecx & 0xFFFF) << 16) | (base.edx & 0xFFFF), uint32_t(seg) * 16);
    const PcRegs b = dpmi(0x0100, 32);
    ASSERT_EQ(b.cflag, 0u);
    EXPECT_EQ(uint16_t(b.eax), seg + 64);  // first fit, right behind
    EXPECT_EQ(dpmi(0x0101, 0, 0, sel).cflag, 0u);
    EXPECT_EQ(dpmi(0x0101, 0, 0, sel).cflag, 1u);  // freed once only
    const PcRegs c = dpmi(0x0100, 64);
    EXPECT_EQ(uint16_t(c.eax), seg);  // the freed space is reused

    // Asking for more than is left: carry, AX = 8, BX = the largest block.
    const uint32_t largest = pc_host_dos_free_paragraphs();
    const PcRegs big = dpmi(0x0100, largest + 1);
    EXPECT_EQ(big.cflag, 1u);
    EXPECT_EQ(big.eax & 0xFFFF, 8u);
    EXPECT_EQ(big.ebx & 0xFFFF, largest);
    EXPECT_EQ(dpmi(0x0100, largest).cflag, 0u);
    EXPECT_EQ(dpmi(0x0100, 1).cflag, 1u);
}

TEST(DpmiLimit, DosMemoryIsConfigurable) {
    PcSettings s;
    s.dos_memory = 2048;  // 128 paragraphs
    std::string error;
    ASSERT_TRUE(pc_boot(s, &error)) << error;
    EXPECT_EQ(pc_host_dos_free_paragraphs(), 128u);
    EXPECT_EQ(dpmi(0x0100, 64).cflag, 0u);
    EXPECT_EQ(dpmi(0x0100, 64).cflag, 0u);
    EXPECT_EQ(dpmi(0x0100, 64).cflag, 1u);
}

TEST_F(Dpmi, DescriptorsBaseLimitRights) {
    const PcRegs a = dpmi(0x0000, 0, 1);
    ASSERT_EQ(a.cflag, 0u);
    const uint16_t sel = uint16_t(a.eax);
    EXPECT_EQ(dpmi(0x0009, sel, 0x8092).cflag, 0u);
    EXPECT_EQ(dpmi(0x0007, sel, 0x000B, 0x8000).cflag, 0u);  // base 0xB8000
    EXPECT_EQ(dpmi(0x0008, sel, 0, 0x0FFF).cflag, 0u);
    EXPECT_EQ(pc_selector_ptr(sel, 0, 4096), pc_phys(0xB8000, 1));
    EXPECT_EQ(pc_selector_ptr(sel, 4095, 2), nullptr);  // past the limit
    const PcRegs b = dpmi(0x0006, sel);
    EXPECT_EQ(b.ecx & 0xFFFF, 0x000Bu);
    EXPECT_EQ(b.edx & 0xFFFF, 0x8000u);
    // A limit above 1 MB must be whole pages.
    EXPECT_EQ(dpmi(0x0008, sel, 0x0010, 0x0000).cflag, 1u);
    EXPECT_EQ(dpmi(0x0008, sel, 0xFFFF, 0xFFFF).cflag, 0u);
    // A system descriptor type is refused.
    EXPECT_EQ(dpmi(0x0009, sel, 0x0082).cflag, 1u);
    EXPECT_EQ(dpmi(0x0001, sel).cflag, 0u);
    EXPECT_EQ(dpmi(0x0001, sel).cflag, 1u);
    EXPECT_EQ(dpmi(0x0006, sel).cflag, 1u);
    // The program's own segments stay as they are.
    PcSegRegs segs;
    pc_segread(&segs);
    EXPECT_EQ(dpmi(0x0001, segs.ds).cflag, 1u);
    EXPECT_EQ(dpmi(0x0007, segs.ds, 1, 0).cflag, 1u);
    const PcRegs ds = dpmi(0x0006, segs.ds);
    EXPECT_EQ(ds.cflag, 0u);
    EXPECT_EQ(ds.ecx & 0xFFFF, 0u);
    EXPECT_EQ(ds.edx & 0xFFFF, 0u);
}

TEST_F(Dpmi, PhysicalMappingIsIdentityWhereMemoryIs) {
    struct Case {
        uint32_t phys, size;
        bool ok;
    } cases[] = {
        {0xE0000000u, 0x3FFFFF, true},
        {0xE0000000u, 0x400FFF, true},  // the toolkit's size rule maps a page beyond
        {0xE0300000u, 0x1000, true},
        {0x000A0000u, 0xFFFF, true},
        {0xD0000000u, 0x1000, false},
        {0xE0400000u, 0x1000, false},  // behind the frame buffer
        {0xE0000000u, 0, false},
    };
    for (const Case& c : cases) {
        const PcRegs r = dpmi(0x0800, c.phys >> 16, c.phys & 0xFFFF, 0, c.size >> 16, c.size & 0xFFFF);
        EXPECT_EQ(r.cflag == 0, c.ok) << std::hex << c.phys;
        if (c.ok) {
            EXPECT_EQ(((r.ebx & 0xFFFF) << 16) | (r.ecx & 0xFFFF), c.phys);
        }
    }
}

TEST_F(Dpmi, RealModeInterruptReachesTheBios) {
    PcRealModeCall r{};
    r.eax = 0x0013;
    EXPECT_EQ(dpmi(0x0300, 0x10, 0, 0, 0, 0, &r).cflag, 0u);
    EXPECT_EQ(pc_bios_video_mode(), 0x13);
    std::memset(&r, 0, sizeof r);
    r.eax = 0x0F00;
    dpmi(0x0300, 0x10, 0, 0, 0, 0, &r);
    EXPECT_EQ(r.eax & 0xFF, 0x13u);
    EXPECT_EQ(dpmi(0x0300, 0x10).cflag, 1u);  // no structure
    // The log has both the DPMI call and the real-mode interrupt it made.
    const auto& calls = pc_host_calls();
    ASSERT_GE(calls.size(), 2u);
    const PcCall& real = calls[calls.size() - 2];
    EXPECT_EQ(real.intno, 0x10);
    EXPECT_EQ(real.in.eax, 0x0F00u);
    EXPECT_EQ(real.out.eax & 0xFF, 0x13u);
}

TEST_F(Dpmi, FreeMemoryLockAndUnknown) {
    uint8_t info[48];
    std::memset(info, 0, sizeof info);
    EXPECT_EQ(dpmi(0x0500, 0, 0, 0, 0, 0, info).cflag, 0u);
    uint32_t largest;
    std::memcpy(&largest, info, 4);
    EXPECT_EQ(largest, 16u << 20);
    EXPECT_EQ(dpmi(0x0600, 0, 0x1000, 0, 0, 6).cflag, 0u);
    EXPECT_EQ(pc_host_lock_count(), 1);
    const PcRegs bad = dpmi(0x0E01);
    EXPECT_EQ(bad.cflag, 1u);
    EXPECT_EQ(bad.eax & 0xFFFF, 0x8001u);
}

}  // namespace
