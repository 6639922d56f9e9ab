// The address space, video memory views, the ROM font and the BIOS video service.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "pc/host.h"

namespace {

class Memory : public ::testing::Test {
protected:
    void SetUp() override { pc_reset(); }
};

PcRegs int10(uint32_t ax, uint32_t bx = 0) {
    PcRegs in{}, out{};
    in.eax = ax;
    in.ebx = bx;
    pc_int386(0x10, &in, &out);
    return out;
}

TEST_F(Memory, BoundsOfEveryRange) {
    const uint32_t lfb_end = PC_LFB_BASE + pc_video_memory_size();
    struct Case {
        uint32_t addr, len;
        bool mapped;
    } cases[] = {
        {0, 1, true},
        {0, PC_LOW_MEMORY_END, true},
        {PC_LOW_MEMORY_END - 1, 1, true},   // 0x10FFEF is the last low byte
        {PC_LOW_MEMORY_END - 1, 2, false},
        {PC_LOW_MEMORY_END, 1, false},
        {0x200000, 1, false},
        {PC_LFB_BASE - 1, 1, false},
        {PC_LFB_BASE - 1, 2, false},         // straddles into the frame buffer
        {PC_LFB_BASE, pc_video_memory_size(), true},
        {lfb_end - 1, 1, true},
        {lfb_end - 1, 2, false},
        {lfb_end, 1, false},
        {0xFFFFFFFFu, 1, false},
        {0xFFFFFFFFu, 2, false},             // would wrap to 0
        {0x100, 0xFFFFFFFFu, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pc_phys(c.addr, c.len) != nullptr, c.mapped) << std::hex << c.addr << " + " << c.len;
    EXPECT_EQ(pc_video_memory_size(), 4u << 20);
}

TEST_F(Memory, WindowAndFrameBufferAreOneMemory) {
    uint8_t* window = pc_phys(PC_VIDEO_WINDOW, PC_VIDEO_WINDOW_SIZE);
    uint8_t* lfb = pc_phys(PC_LFB_BASE, pc_video_memory_size());
    ASSERT_TRUE(window && lfb);
    window[5] = 0x11;
    EXPECT_EQ(lfb[5], 0x11);
    ASSERT_TRUE(pc_video_map_window(3 * 0x10000));
    EXPECT_EQ(window[5], 0);  // bank 3 shows other memory
    lfb[3 * 0x10000 + 7] = 0x22;
    EXPECT_EQ(window[7], 0x22);
    window[9] = 0x33;  // a write through the window lands in bank 3
    EXPECT_EQ(lfb[3 * 0x10000 + 9], 0x33);
    EXPECT_EQ(pc_video_window_offset(), 3u * 0x10000);
    // A window past the end of video memory, or not on a page, is refused.
    EXPECT_FALSE(pc_video_map_window(pc_video_memory_size() - 0x8000));
    EXPECT_FALSE(pc_video_map_window(0x10010));
    EXPECT_EQ(pc_video_window_offset(), 3u * 0x10000);
    ASSERT_TRUE(pc_video_map_window(0));
    EXPECT_EQ(window[5], 0x11);
}

TEST_F(Memory, ResetClearsEveryView) {
    pc_phys(0x500, 1)[0] = 1;
    pc_phys(PC_LFB_BASE + 0x300000, 1)[0] = 2;
    pc_video_map_window(0x20000);
    pc_reset();
    EXPECT_EQ(pc_phys(0x500, 1)[0], 0);
    EXPECT_EQ(pc_phys(PC_LFB_BASE + 0x300000, 1)[0], 0);
    EXPECT_EQ(pc_video_window_offset(), 0u);
}

TEST_F(Memory, RomFontHasDistinctLegibleGlyphs) {
    const uint8_t* font = pc_phys(PC_ROM_FONT, 256 * 8);
    ASSERT_NE(font, nullptr);
    EXPECT_NE(pc_phys(0x10026D, 1), nullptr);  // the last glyph byte lies in low memory
    // Space is blank; every other printable character has ink and a shape of its own.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(font[' ' * 8 + i], 0);
    std::set<std::string> shapes;
    for (int c = 0x21; c < 0x7F; ++c) {
        const std::string g(reinterpret_cast<const char*>(font + c * 8), 8);
        EXPECT_NE(g, std::string(8, '\0')) << char(c);
        EXPECT_TRUE(shapes.insert(g).second) << "glyph of '" << char(c) << "' repeats another";
    }
    // 'A' as drawn: a round top, a bar across the middle.
    const uint8_t a[8] = {0x38, 0x44, 0x44, 0x7C, 0x44, 0x44, 0x44, 0x00};
    EXPECT_EQ(std::memcmp(font + 'A' * 8, a, 8), 0);
    // The full block and the other codes have glyphs too.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(font[0xDB * 8 + i], 0xFF);
    for (int c = 1; c < 256; ++c) {
        bool ink = false;
        for (int i = 0; i < 8; ++i) ink |= font[c * 8 + i] != 0;
        EXPECT_TRUE(ink || c == ' ') << c;
    }
}

TEST_F(Memory, BiosModesAndDisplayCode) {
    EXPECT_EQ(pc_bios_video_mode(), 3);  // boots in text mode
    EXPECT_EQ(int10(0x0F00).eax & 0xFFFF, 0x5003u);  // 80 columns, mode 3
    uint8_t* vram = pc_video_memory();
    vram[100] = 9;
    int10(0x0013);
    EXPECT_EQ(pc_bios_video_mode(), 0x13);
    EXPECT_EQ(vram[100], 0);  // a mode set clears video memory
    EXPECT_EQ(int10(0x0F00).eax & 0xFFFF, 0x2813u);
    vram[100] = 9;
    int10(0x0093);  // bit 7 keeps memory
    EXPECT_EQ(vram[100], 9);
    int10(0x0012);  // a mode this BIOS does not know changes nothing
    EXPECT_EQ(pc_bios_video_mode(), 0x13);
    int10(0x0101);  // a VESA number as AX is AH = 01h, not a mode set
    EXPECT_EQ(pc_bios_video_mode(), 0x13);
    const PcRegs dcc = int10(0x1A00);
    EXPECT_EQ(dcc.eax & 0xFF, 0x1Au);
    EXPECT_EQ(dcc.ebx & 0xFF, 8u);
    int10(0x0003);
    EXPECT_EQ(pc_bios_video_mode(), 3);
    const uint8_t* text = pc_phys(PC_TEXT_BUFFER, 4);
    EXPECT_EQ(text[0], ' ');
    EXPECT_EQ(text[1], 0x07);
}

TEST_F(Memory, RealModeAndSelectorPointers) {
    EXPECT_EQ(pc_real_ptr(0xB800, 0, 1), pc_phys(0xB8000, 1));
    EXPECT_EQ(pc_real_ptr(0xFFFF, 0xFFEF, 1), pc_phys(0x10FFDF, 1));
    PcSegRegs segs;
    pc_segread(&segs);
    EXPECT_EQ(pc_selector_ptr(segs.ds, 0xA0000, 16), pc_phys(0xA0000, 16));
    EXPECT_EQ(pc_selector_ptr(0x1234, 0, 1), nullptr);  // no such descriptor
}

}  // namespace
