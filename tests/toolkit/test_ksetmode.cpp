// BIOS video modes, palette records and the DAC, the current colour.
#include <gtest/gtest.h>

#include <cstring>

#include "pc/host.h"
#include "pc/machine.h"
#include "pc/video.h"
#include "toolkit/kbx.h"
#include "tests/toolkit/target_reset.h"
#include "tests/toolkit/host_calls.h"

namespace {

class Bios : public ::testing::Test {
protected:
    void SetUp() override
    {
        pc_reset();
        reset_drawing_target();
    }
};

TEST(PaletteEntry, ValuesAbove63BecomeFullIntensity)
{
    struct Case {
        uint8_t in, stored;
    };
    const Case cases[] = {{0, 0}, {10, 10}, {63, 63}, {64, 63}, {128, 63}, {255, 63}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.in));
        KbxPalette pal = {};
        kbx_set_palette_entry(200, c.in, 10, c.in, &pal);
        EXPECT_EQ(pal.rgb[600], c.stored);
        EXPECT_EQ(pal.rgb[601], 10);
        EXPECT_EQ(pal.rgb[602], c.stored);
        EXPECT_EQ(pal.rgb[599], 0);  // neighbours untouched
        EXPECT_EQ(pal.rgb[603], 0);
    }
    KbxPalette pal = {};
    kbx_set_palette_entry(255, 1, 2, 3, &pal);  // the last entry ends the buffer
    EXPECT_EQ(pal.rgb[765], 1);
    EXPECT_EQ(pal.rgb[767], 3);
}

TEST_F(Bios, VgaModeFillsTheScreenRecordButLeavesTheClipWindow)
{
    kbx_clip = {10, 20, 30, 40};
    kbx_set_vga_mode();
    EXPECT_EQ(kbx_get_video_mode(), 0x13);
    EXPECT_EQ(kbx_screen.pixels, pc_phys(PC_VIDEO_WINDOW, 64000));
    EXPECT_EQ(kbx_screen.width, 320);
    EXPECT_EQ(kbx_screen.height, 200);
    EXPECT_EQ(kbx_screen.visible_width, 320);
    EXPECT_EQ(kbx_screen.visible_height, 200);
    EXPECT_EQ(kbx_screen.mode, 19);
    EXPECT_EQ(kbx_screen.kind, KBX_TARGET_LINEAR);
    EXPECT_EQ(kbx_clip.left, 10);
    EXPECT_EQ(kbx_clip.bottom, 40);
}

TEST_F(Bios, VgaModeAfterALargerModePullsTheClipWindowOntoTheScreen)
{
    kbx_clip = {100, 100, 639, 479};  // as a 640 x 480 mode left it
    kbx_set_vga_mode();
    EXPECT_EQ(kbx_clip.left, 100);
    EXPECT_EQ(kbx_clip.top, 100);
    EXPECT_EQ(kbx_clip.right, 319);
    EXPECT_EQ(kbx_clip.bottom, 199);
}

TEST_F(Bios, VideoModeChangesOnlyTheModeField)
{
    kbx_set_vga_mode();
    KbxScreen before = kbx_screen;
    kbx_set_video_mode(3);
    EXPECT_EQ(kbx_get_video_mode(), 3);
    EXPECT_EQ(kbx_screen.mode, 3);
    EXPECT_EQ(kbx_screen.pixels, before.pixels);
    EXPECT_EQ(kbx_screen.width, 320);
    EXPECT_EQ(kbx_screen.height, 200);
    EXPECT_EQ(kbx_screen.visible_width, 320);
    EXPECT_EQ(kbx_screen.kind, before.kind);
}

TEST_F(Bios, ModeNumbersAbove255MakeNoBiosCall)
{
    kbx_set_video_mode(3);
    // 0x113 would be function 01h (cursor shape) with AL = 13h.
    for (int mode : {0x113, 0x4F02, 256, -1}) {
        SCOPED_TRACE(mode);
        kbx_set_video_mode(mode);
        EXPECT_EQ(kbx_get_video_mode(), 3);
        EXPECT_EQ(kbx_screen.mode, 3);
    }
}

// The INT 10h calls made since the log was cleared.
std::vector<PcRegs> int10_calls() { return calls_to(0x10); }

TEST_F(Bios, ModeCallsPassAxAsGiven)
{
    struct Case {
        int mode;
        bool called;
    };
    const Case cases[] = {{3, true}, {0x13, true}, {0, true}, {255, true}, {256, false}, {0x113, false}, {-1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        pc_host_clear_calls();
        kbx_set_video_mode(c.mode);
        std::vector<PcRegs> calls = int10_calls();
        ASSERT_EQ(calls.size(), c.called ? 1u : 0u);
        if (c.called) {
            EXPECT_EQ(calls[0].eax & 0xFFFF, uint32_t(c.mode));  // AH = 00h, AL = mode
        }
    }
    pc_host_clear_calls();
    kbx_set_vga_mode();
    ASSERT_EQ(int10_calls().size(), 1u);
    EXPECT_EQ(int10_calls()[0].eax & 0xFFFF, 0x0013u);
    pc_host_clear_calls();
    kbx_get_video_mode();
    kbx_detect_vga();
    ASSERT_EQ(int10_calls().size(), 2u);
    EXPECT_EQ(int10_calls()[0].eax & 0xFFFF, 0x0F00u);
    EXPECT_EQ(int10_calls()[1].eax & 0xFFFF, 0x1A00u);
}

TEST_F(Bios, TheVirtualCardIsAVga) { EXPECT_EQ(kbx_detect_vga(), 1); }

uint8_t fake_display_code;
void fake_video_bios(PcRealModeCall* r, void*)
{
    if ((r->eax & 0xFFFF) == 0x1A00) {
        r->eax = (r->eax & ~0xFFu) | 0x1A;
        r->ebx = (r->ebx & ~0xFFFFu) | fake_display_code;
    }
}

TEST_F(Bios, DetectVgaAcceptsVgaAndMcgaColourDisplaysOnly)
{
    struct Case {
        uint8_t code;
        int vga;
    };
    // 8: VGA, colour analog; 12: MCGA, colour analog; 7: VGA, monochrome analog.
    const Case cases[] = {{8, 1}, {12, 1}, {7, 0}, {11, 0}, {0, 0}, {0xFF, 0}};
    pc_service_attach(0x10, fake_video_bios);
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.code));
        fake_display_code = c.code;
        EXPECT_EQ(kbx_detect_vga(), c.vga);
    }
}

TEST_F(Bios, CurrentColour)
{
    kbx_set_colour(0xC3);
    EXPECT_EQ(kbx_screen.colour, 0xC3);
}

KbxPalette ramp(int seed)
{
    KbxPalette pal;
    for (int i = 0; i < 768; i++)
        pal.rgb[i] = uint8_t((i * 7 + seed) & 63);
    return pal;
}

TEST_F(Bios, DacRangesWriteAndReadOnlyTheirOwnEntries)
{
    const KbxPalette base = ramp(0);
    const KbxPalette other = ramp(5);
    struct Case {
        int first, last;
    };
    const Case cases[] = {{16, 16}, {0, 255}, {255, 255}, {0, 0}, {100, 140}, {17, 16}, {255, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << ".." << c.last);
        kbx_set_palette(0, 255, &base);
        kbx_set_palette(uint8_t(c.first), uint8_t(c.last), &other);
        KbxPalette dac;
        std::memset(&dac, 0xEE, sizeof dac);
        kbx_read_palette(0, 255, &dac);
        for (int n = 0; n < 256; n++) {
            const KbxPalette& want = (n >= c.first && n <= c.last) ? other : base;
            ASSERT_EQ(std::memcmp(dac.rgb + 3 * n, want.rgb + 3 * n, 3), 0) << "entry " << n;
        }
        // A partial read fills only its own entries of the buffer.
        KbxPalette part;
        std::memset(&part, 0xEE, sizeof part);
        kbx_read_palette(uint8_t(c.first), uint8_t(c.last), &part);
        for (int n = 0; n < 256; n++) {
            bool inside = n >= c.first && n <= c.last;
            if (inside) {
                ASSERT_EQ(std::memcmp(part.rgb + 3 * n, other.rgb + 3 * n, 3), 0) << "entry " << n;
            } else {
                ASSERT_EQ(part.rgb[3 * n], 0xEE) << "entry " << n;
            }
        }
    }
}

// The port sequence, seen through where the DAC's write position is left:
// one index write to 0x3C8, then three data bytes per entry and no more (a
// range with first > last writes the index only). The triple written after
// the call lands, in step, on the entry after the range.
TEST_F(Bios, PaletteWritesAreOneIndexThenThreeBytesPerEntry)
{
    const KbxPalette pal = ramp(3);
    struct Case {
        int first, last, next;  // next: the entry the following triple reaches
    };
    const Case cases[] = {{16, 16, 17}, {0, 255, 0}, {100, 140, 141}, {17, 16, 17}, {200, 3, 200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << ".." << c.last);
        pc_outp(0x3C8, 50);
        pc_outp(0x3C9, 1);  // a half-written entry the index write must discard
        kbx_set_palette(uint8_t(c.first), uint8_t(c.last), &pal);
        for (uint8_t v : {61, 62, 60})
            pc_outp(0x3C9, v);
        const uint8_t* e = pc_dac() + 3 * c.next;
        EXPECT_EQ(e[0], 61);
        EXPECT_EQ(e[1], 62);
        EXPECT_EQ(e[2], 60);
    }
}

// Virtual time of the last retrace wait's return.
int64_t wait_retrace_at()
{
    kbx_wait_retrace();
    return pc_host_ticks();
}

// A few port reads of slack: the return comes right after the read that
// saw the retrace begin.
constexpr int64_t SLACK = 16;

TEST_F(Bios, RetraceWaitReturnsAtTheStartOfTheNextRetrace)
{
    kbx_set_vga_mode();
    // Returns as the retrace begins, so t0 lies inside it.
    int64_t t0 = wait_retrace_at();
    // Called again during that retrace: not at once, but at the next start.
    int64_t t1 = wait_retrace_at();
    EXPECT_GE(t1 - t0, PC_FRAME_TICKS - SLACK);
    EXPECT_LE(t1 - t0, PC_FRAME_TICKS + SLACK);
    // Late in a retrace, and then from the middle of a frame.
    pc_host_advance(PC_RETRACE_TICKS - 40);
    int64_t t2 = wait_retrace_at();
    EXPECT_NEAR(double(t2 - t0), double(2 * PC_FRAME_TICKS), double(SLACK));
    pc_host_advance(PC_FRAME_TICKS / 2);
    int64_t t3 = wait_retrace_at();
    EXPECT_NEAR(double(t3 - t0), double(3 * PC_FRAME_TICKS), double(SLACK));
    // Just before the next retrace starts.
    pc_host_advance(PC_FRAME_TICKS - 200);
    int64_t t4 = wait_retrace_at();
    EXPECT_NEAR(double(t4 - t0), double(4 * PC_FRAME_TICKS), double(SLACK));
}

}  // namespace
