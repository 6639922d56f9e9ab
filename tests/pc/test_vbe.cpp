// The virtual SVGA card, called as a DOS program calls it: INT 10h AH=4Fh
// through the DPMI real-mode interrupt call, blocks in DOS memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pc/host.h"
#include "pc/vbe.h"
#include "pc/video.h"

namespace {

// Checks the card's controller and mode information, mode setting, bank window, display start and
// call log. The fixture boots a machine with a given VBE setting and allocates a block of DOS
// memory; call() points ES:DI at it, and the tests read the answer back by byte offset, partly
// through u16() and u32(). SetUp boots a 2.0 board, and a test that needs another board calls
// boot() again, which replaces segment and block. AX comes back as 0x004F for success and 0x014F
// for a refused call.
struct Vbe : ::testing::Test {
    uint16_t segment = 0;
    uint8_t* block = nullptr;

    void boot(const char* vbe) {
        PcSettings s;
        s.vbe = vbe;
        std::string error;
        ASSERT_TRUE(pc_boot(s, &error)) << error;
        PcRegs in = {}, out = {};
        // DPMI function 0100h allocates DOS memory in 16-byte paragraphs, so 64 of them give 64 *
        // 16 = 1024 bytes. AX returns the real-mode segment, which call() later passes in ES.
        in.eax = 0x0100;
        in.ebx = 64;  // 1 KB
        pc_int386(0x31, &in, &out);
        ASSERT_FALSE(out.cflag);
        segment = (uint16_t)out.eax;
        block = pc_real_ptr(segment, 0, 1024);
        ASSERT_NE(block, nullptr);
    }
    void SetUp() override { boot("2.0"); }

    // A real-mode INT 10h with ES:DI at the DOS block; returns AX.
    PcRealModeCall call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
        PcRealModeCall r = {};
        r.eax = ax;
        r.ebx = bx;
        r.ecx = cx;
        r.edx = dx;
        r.es = segment;
        r.edi = 0;
        PcRegs in = {}, out = {};
        // DPMI function 0300h simulates a real-mode interrupt, here 10h from BL. The registers
        // travel in r, so the answer is read from r and not from out.
        in.eax = 0x0300;
        in.ebx = 0x10;
        in.ptr = &r;
        pc_int386(0x31, &in, &out);
        return r;
    }
    // Low byte first: the bytes 0x02, 0x01 give 0x0102.
    uint16_t u16(int at) const { return (uint16_t)(block[at] | block[at + 1] << 8); }
    uint32_t u32(int at) const { return u16(at) | (uint32_t)u16(at + 2) << 16; }
};

TEST_F(Vbe, ControllerInformation) {
    struct Case {
        const char* vbe;
        bool ask_vbe2;
        uint16_t version;
        bool long_form;
    } cases[] = {{"2.0", true, 0x0200, true}, {"2.0", false, 0x0200, false}, {"1.2", true, 0x0102, false}};
    for (const Case& c : cases) {
        boot(c.vbe);
        // The filler shows which bytes the call wrote, and it rules out a leftover signature in
        // the case that asks without VBE2.
        memset(block, 0xEE, 1024);
        // A caller that writes VBE2 offers 512 bytes; otherwise the answer must stay within 256,
        // which is why byte 300 is examined below.
        if (c.ask_vbe2) memcpy(block, "VBE2", 4);
        ASSERT_EQ(call(0x4F00).eax & 0xFFFF, 0x004Fu);
        EXPECT_EQ(memcmp(block, "VESA", 4), 0);
        EXPECT_EQ(u16(4), c.version);
        EXPECT_EQ(u16(18), 64) << "4 MB in 64 KB units";
        // The mode list through its real-mode pointer.
        uint32_t far = u32(14);
        const std::vector<PcVbeModeSpec>& modes = pc_vbe_modes();
        // Two bytes per mode number and two for the 0xFFFF that ends the list. The far pointer has
        // its segment in the high word and its offset in the low word.
        const uint8_t* list = pc_real_ptr((uint16_t)(far >> 16), (uint16_t)far, 2 * (uint32_t)(modes.size() + 1));
        ASSERT_NE(list, nullptr);
        for (size_t i = 0; i < modes.size(); i++) EXPECT_EQ(list[2 * i] | list[2 * i + 1] << 8, modes[i].number);
        EXPECT_EQ(list[2 * modes.size()] | list[2 * modes.size() + 1] << 8, 0xFFFF);
        uint32_t oem = u32(6);
        const char* name = (const char*)pc_real_ptr((uint16_t)(oem >> 16), (uint16_t)oem, 8);
        ASSERT_NE(name, nullptr);
        EXPECT_STRNE(name, "");
        // A short request leaves the caller's second half alone.
        EXPECT_EQ(block[300] == 0xEE, !c.long_form) << c.vbe;
    }
    boot("none");
    memcpy(block, "VBE2", 4);
    EXPECT_EQ(call(0x4F00).eax & 0xFFFF, 0x4F00u);  // no extension: AX as it went
    EXPECT_EQ(memcmp(block, "VBE2", 4), 0);
}

TEST_F(Vbe, ModeInformationAtTheStandardOffsets) {
    for (const char* vbe : {"2.0", "2.0-banked", "1.2"}) {
        boot(vbe);
        bool two = std::string(vbe) == "2.0";  // only this board has the frame buffer
        for (const PcVbeModeSpec& m : pc_vbe_modes()) {
            ASSERT_EQ(call(0x4F01, 0, m.number).eax & 0xFFFF, 0x004Fu);
            uint16_t attributes = u16(0);
            bool eight = m.bpp == 8;
            // Bit 0 says that the mode can be set. Modes of other depths are still listed and
            // described, but with the bit clear; bit 7 stands for a linear frame buffer.
            EXPECT_EQ((attributes & 1) != 0, eight) << std::hex << m.number;
            EXPECT_EQ((attributes & 0x80) != 0, two);
            EXPECT_EQ(block[2] & 7, 7);                  // window A readable and writable
            EXPECT_EQ(u16(4), 64);                       // granularity
            EXPECT_EQ(u16(6), 64);                       // window size
            EXPECT_EQ(u16(8), 0xA000);
            EXPECT_EQ(u16(16), m.width * m.bpp / 8);     // bytes per scan line
            EXPECT_EQ(u16(18), m.width);
            EXPECT_EQ(u16(20), m.height);
            EXPECT_EQ(block[25], m.bpp);
            if (eight) {
                EXPECT_EQ(block[27], 4);  // packed pixel
                // The field counts the pages after the first, hence 1 for two.
                EXPECT_EQ(block[29], 1);  // two pages
            }
            EXPECT_EQ(u32(40), two ? PC_LFB_BASE : 0u);
        }
        EXPECT_EQ(call(0x4F01, 0, 0x1FF).eax & 0xFFFF, 0x014Fu);
    }
}

TEST_F(Vbe, SetModeAndTheLinearFrameBuffer) {
    memset(pc_video_memory(), 3, 1000);
    // 0xC101 is 0x8000 (keep memory) + 0x4000 (linear frame buffer) + mode 0x101. The later 0x4103
    // lacks the top bit, so that call wipes the bytes set to 3.
    ASSERT_EQ(call(0x4F02, 0xC101).eax & 0xFFFF, 0x004Fu);  // LFB, keep memory
    EXPECT_EQ(pc_video_memory()[999], 3);
    EXPECT_EQ(pc_vbe_state()->mode, 0x101);
    EXPECT_TRUE(pc_vbe_state()->lfb);
    ASSERT_EQ(call(0x4F02, 0x4103).eax & 0xFFFF, 0x004Fu);
    EXPECT_EQ(pc_video_memory()[999], 0);  // cleared
    EXPECT_EQ(call(0x4F03).ebx & 0xFFFF, 0x103u);
    // The frame buffer and video memory are one.
    uint8_t* lfb = pc_phys(PC_LFB_BASE, pc_video_memory_size());
    ASSERT_NE(lfb, nullptr);
    // Offset 480007 lies just past the first 800 x 600 page and far beyond a single 64 KB window,
    // so the write depends on linear addressing.
    lfb[800 * 600 + 7] = 42;
    EXPECT_EQ(pc_video_memory()[800 * 600 + 7], 42);
    EXPECT_EQ(call(0x4F02, 0x111).eax & 0xFFFF, 0x014Fu);  // not an 8-bit mode
    EXPECT_EQ(call(0x4F02, 0x222).eax & 0xFFFF, 0x014Fu);
    // The two refused calls must leave the earlier mode in force.
    EXPECT_EQ(pc_vbe_state()->mode, 0x103);
    boot("1.2");
    EXPECT_EQ(call(0x4F02, 0x4101).eax & 0xFFFF, 0x014Fu);  // no LFB on a 1.2 board
    EXPECT_EQ(call(0x4F02, 0x101).eax & 0xFFFF, 0x004Fu);
}

TEST_F(Vbe, WindowFollowsTheBank) {
    ASSERT_EQ(call(0x4F02, 0x105).eax & 0xFFFF, 0x004Fu);
    uint8_t* window = pc_phys(PC_VIDEO_WINDOW, PC_VIDEO_WINDOW_SIZE);
    for (uint16_t bank : {0, 5, 11, 1}) {
        // BH 0 sets the window and BH 1 reads it back, BL picks the window and DX counts granules.
        // Bank 5 puts window[17] at 5 * 65536 + 17 = 327697.
        ASSERT_EQ(call(0x4F05, 0x0000, 0, bank).eax & 0xFFFF, 0x004Fu);
        window[17] = (uint8_t)(bank + 100);
        EXPECT_EQ(pc_video_memory()[bank * 65536u + 17], bank + 100);
        EXPECT_EQ(call(0x4F05, 0x0100).edx & 0xFFFF, bank);
    }
    // 64 granules of 64 KB equal the whole 4 MB, so 63 is the last valid position.
    EXPECT_EQ(call(0x4F05, 0x0000, 0, 64).eax & 0xFFFF, 0x014Fu);  // past 4 MB
    EXPECT_EQ(call(0x4F05, 0x0001, 0, 1).eax & 0xFFFF, 0x014Fu);   // no window B
    EXPECT_EQ(pc_vbe_state()->window_offset, 65536u);
    // 4 KB granules.
    pc_vbe_card()->granularity_kb = 4;
    // DX counts granules, not windows: 48 * 4 KB = 192 KB, or three steps of 64 KB.
    ASSERT_EQ(call(0x4F05, 0x0000, 0, 48).eax & 0xFFFF, 0x004Fu);
    EXPECT_EQ(pc_vbe_state()->window_offset, 3u * 65536);
}

TEST_F(Vbe, DisplayStartAndThePicture) {
    ASSERT_EQ(call(0x4F02, 0x4101).eax & 0xFFFF, 0x004Fu);
    uint8_t* vram = pc_video_memory();
    vram[0] = 1;
    vram[640 * 480] = 2;
    PcPicture pic;
    ASSERT_TRUE(pc_picture_capture(&pic));
    EXPECT_EQ(pic.width, 640);
    EXPECT_EQ(pic.height, 480);
    EXPECT_EQ(pic.pixels[0], 1);
    ASSERT_EQ(call(0x4F07, 0x00, 0, 480).eax & 0xFFFF, 0x004Fu);
    ASSERT_TRUE(pc_picture_capture(&pic));
    EXPECT_EQ(pic.pixels[0], 2);
    PcRealModeCall r = call(0x4F07, 0x01);
    EXPECT_EQ(r.edx & 0xFFFF, 480u);
    EXPECT_EQ(r.ecx & 0xFFFF, 0u);
    EXPECT_EQ(call(0x4F07, 0x00, 0, 7000).eax & 0xFFFF, 0x014Fu);  // past 4 MB
    // At retrace: the call returns with the next retrace, within a frame.
    int64_t before = pc_host_ticks();
    ASSERT_EQ(call(0x4F07, 0x80, 0, 0).eax & 0xFFFF, 0x004Fu);
    EXPECT_GT(pc_host_ticks(), before);
    EXPECT_LE(pc_host_ticks() - before, PC_FRAME_TICKS + PC_RETRACE_TICKS);
    EXPECT_EQ(pc_vbe_state()->display_y, 0);
    // A BIOS mode ends the VESA picture.
    PcRegs in = {}, out = {};
    in.eax = 0x0013;
    pc_int386(0x10, &in, &out);
    EXPECT_EQ(pc_vbe_state()->mode, -1);
    ASSERT_TRUE(pc_picture_capture(&pic));
    EXPECT_EQ(pic.width, 320);
}

TEST_F(Vbe, CallsAreLogged) {
    // Emptied first, so that the size counts just the two calls below.
    pc_vbe_clear_log();
    call(0x4F05, 0x0000, 0, 3);
    call(0x4F07, 0x80, 1, 2);
    ASSERT_EQ(pc_vbe_log().size(), 2u);
    EXPECT_EQ(pc_vbe_log()[0].ax, 0x4F05);
    EXPECT_EQ(pc_vbe_log()[0].dx, 3);
    EXPECT_EQ(pc_vbe_log()[1].bx, 0x80);
    EXPECT_EQ(pc_vbe_log()[1].cx, 1);
}

}  // namespace
