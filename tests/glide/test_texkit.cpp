// The texture kit: sizes of a Gu3dfInfo by format, and ARGB 8888 images
// converted into board formats with their mip levels.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pc/board3d/glide.h"
#include "pc/texkit/texus.h"

namespace {

// Checks two calls that have to run in order. txInit3dfInfo rounds the sides, fills the header and
// mem_required, and returns the bytes needed for the mip levels, or 0 when it refuses. The caller
// then provides a buffer of that size through info.data, and txConvert resamples ARGB 8888 pixels
// into it, largest level first. The sizing tests call the first function directly, while most
// conversion tests go through Converted, which does both steps and keeps the buffer for
// inspection.
TEST(TexKit, GrowRoundsSidesAndKeepsTheAspectWithinEightToOne) {
    // Sides are capped at 256 and then at 8:1. For 16 x 256 the ratio is 16:1, so the long side is
    // halved to 128 and the memory is 16 * 128 * 2 = 4096 bytes. Memory sums the levels: 64 x 64
    // with three levels of one byte per texel is 4096 + 1024 + 256.
    const struct {
        int w, h, levels;
        GrTextureFormat_t format;
        int out_w, out_h;
        GrLOD_t large, small;
        GrAspectRatio_t aspect;
        FxU32 memory;
    } cases[] = {
        {100, 40, 1, GR_TEXFMT_RGB_565, 128, 64, GR_LOD_128, GR_LOD_128, GR_ASPECT_2x1, 128 * 64 * 2},
        {64, 64, 1, GR_TEXFMT_ARGB_1555, 64, 64, GR_LOD_64, GR_LOD_64, GR_ASPECT_1x1, 64 * 64 * 2},
        {64, 64, 3, GR_TEXFMT_RGB_332, 64, 64, GR_LOD_64, GR_LOD_16, GR_ASPECT_1x1, 4096 + 1024 + 256},
        {300, 20, 1, GR_TEXFMT_INTENSITY_8, 256, 32, GR_LOD_256, GR_LOD_256, GR_ASPECT_8x1, 256 * 32},
        {16, 256, 1, GR_TEXFMT_RGB_565, 16, 128, GR_LOD_128, GR_LOD_128, GR_ASPECT_1x8, 16 * 128 * 2},
        {1, 1, 1, GR_TEXFMT_ARGB_4444, 1, 1, GR_LOD_1, GR_LOD_1, GR_ASPECT_1x1, 2},
        {3, 5, 1, GR_TEXFMT_ALPHA_8, 4, 8, GR_LOD_8, GR_LOD_8, GR_ASPECT_1x2, 32},
        // Levels stop where the shorter side would fall below one texel.
        {64, 8, 9, GR_TEXFMT_RGB_565, 64, 8, GR_LOD_64, GR_LOD_8, GR_ASPECT_8x1, 2 * (512 + 128 + 32 + 8)},
        {8, 8, 0, GR_TEXFMT_YIQ_422, 8, 8, GR_LOD_8, GR_LOD_8, GR_ASPECT_1x1, 64},  // at least one level
    };
    for (const auto& c : cases) {
        Gu3dfInfo info{};
        // The sides are passed by pointer and overwritten with the rounded size, so each case
        // works on copies.
        int w = c.w, h = c.h;
        const FxU32 mem = txInit3dfInfo(&info, c.format, &w, &h, c.levels, TX_AUTORESIZE_GROW);
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " levels " << c.levels);
        EXPECT_EQ(w, c.out_w);
        EXPECT_EQ(h, c.out_h);
        EXPECT_EQ(info.header.width, FxU32(c.out_w));
        EXPECT_EQ(info.header.height, FxU32(c.out_h));
        EXPECT_EQ(info.header.large_lod, c.large);
        EXPECT_EQ(info.header.small_lod, c.small);
        EXPECT_EQ(info.header.aspect_ratio, c.aspect);
        EXPECT_EQ(info.header.format, c.format);
        EXPECT_EQ(mem, c.memory);
        EXPECT_EQ(info.mem_required, c.memory);
    }
}

TEST(TexKit, SizesItCannotMakeGiveNoMemory) {
    Gu3dfInfo info{};
    int w = 100, h = 40;
    EXPECT_EQ(txInit3dfInfo(&info, GR_TEXFMT_RGB_565, &w, &h, 1, 0), 0u);  // not a power of two, no grow
    w = 0;
    EXPECT_EQ(txInit3dfInfo(&info, GR_TEXFMT_RGB_565, &w, &h, 1, TX_AUTORESIZE_GROW), 0u);
    // Both sides are valid again here, which leaves the format as the only reason to refuse.
    w = h = 8;
    EXPECT_EQ(txInit3dfInfo(&info, GR_TEXFMT_ARGB_8888, &w, &h, 1, TX_AUTORESIZE_GROW), 0u);  // no board format
    EXPECT_EQ(txInit3dfInfo(nullptr, GR_TEXFMT_RGB_565, &w, &h, 1, TX_AUTORESIZE_GROW), 0u);
    // A height of 1 allows at most 8 columns under the 8:1 limit, so even 2^30 comes down to 8
    // texels of two bytes.
    w = 1 << 30, h = 1;
    EXPECT_EQ(txInit3dfInfo(&info, GR_TEXFMT_RGB_565, &w, &h, 1, TX_AUTORESIZE_GROW), 8u * 2);  // 8 x 1
}

// Owns the texel buffer that info.data points into, so a copied object would still point into the
// first one's vector.
struct Converted {
    Gu3dfInfo info{};
    std::vector<uint8_t> data;
    // Sizing works on nw and nh because txConvert needs the source's own w and h to resample from;
    // image must hold w * h pixels. Returns false if either step refuses.
    bool make(GrTextureFormat_t format, int w, int h, int levels, const std::vector<uint32_t>& image) {
        int nw = w, nh = h;
        const FxU32 mem = txInit3dfInfo(&info, format, &nw, &nh, levels, TX_AUTORESIZE_GROW);
        if (!mem) return false;
        // The filler is not zero, so a texel the conversion skipped cannot pass for an expected 0.
        data.assign(mem, 0xCD);
        info.data = data.data();
        return txConvert(&info, GR_TEXFMT_ARGB_8888, w, h, image.data(), 0, nullptr);
    }
    // Reads the i-th two-byte texel in host byte order; memcpy avoids an unaligned or wrongly
    // typed access to the byte buffer.
    uint16_t texel16(size_t i) const {
        uint16_t v;
        std::memcpy(&v, data.data() + i * 2, 2);
        return v;
    }
};

TEST(TexKit, ConversionWritesTheFormatsTexels) {
    // Red, green, blue, transparent black.
    const std::vector<uint32_t> image = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0x00000000u};
    // The intensities are 255 times the weights 0.299, 0.587 and 0.114, rounded: 76, 150 and 29,
    // or 4C, 96 and 1D in hex. Black has alpha 0, so its texel is 0 in each format.
    const struct {
        GrTextureFormat_t format;
        unsigned texels[4];
    } cases[] = {
        {GR_TEXFMT_RGB_565, {0xF800, 0x07E0, 0x001F, 0x0000}},
        {GR_TEXFMT_ARGB_1555, {0xFC00, 0x83E0, 0x801F, 0x0000}},
        {GR_TEXFMT_ARGB_4444, {0xFF00, 0xF0F0, 0xF00F, 0x0000}},
        {GR_TEXFMT_RGB_332, {0xE0, 0x1C, 0x03, 0x00}},
        {GR_TEXFMT_ARGB_8332, {0xFFE0, 0xFF1C, 0xFF03, 0x0000}},
        {GR_TEXFMT_ALPHA_8, {0xFF, 0xFF, 0xFF, 0x00}},
        {GR_TEXFMT_INTENSITY_8, {76, 150, 29, 0}},
        {GR_TEXFMT_ALPHA_INTENSITY_88, {0xFF4C, 0xFF96, 0xFF1D, 0x0000}},
    };
    for (const auto& c : cases) {
        Converted t;
        ASSERT_TRUE(t.make(c.format, 2, 2, 1, image)) << c.format;
        // Relies on the order of the format constants: those from GR_TEXFMT_ARGB_8332 up take two
        // bytes, apart from the two named exceptions, and GR_TEXFMT_RGB_332 has to lie below it.
        const bool wide = c.format >= GR_TEXFMT_ARGB_8332 && c.format != GR_TEXFMT_ALPHA_8 &&
                          c.format != GR_TEXFMT_INTENSITY_8;
        for (size_t i = 0; i < 4; ++i) {
            const unsigned got = wide ? t.texel16(i) : t.data[i];
            EXPECT_EQ(got, c.texels[i]) << "format " << c.format << " texel " << i;
        }
        EXPECT_EQ(t.data.size(), wide ? 8u : 4u);
    }
}

TEST(TexKit, ImagesAreResampledAndLevelsAveraged) {
    // 3 x 1 grows to 4 x 1; the 2 x 2 image's second level is its average.
    Converted grown;
    ASSERT_TRUE(grown.make(GR_TEXFMT_RGB_565, 3, 1, 1, {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu}));
    EXPECT_EQ(grown.info.header.width, 4u);
    EXPECT_EQ(grown.texel16(0), 0xF800);
    EXPECT_EQ(grown.texel16(3), 0x001F);

    Converted mip;
    // Level 0 fills bytes 0 to 3 and the single texel of level 1 is byte 4: (255 + 0 + 0 + 255) /
    // 4 = 127.5.
    const std::vector<uint32_t> image = {0xFFFFFFFFu, 0xFF000000u, 0xFF000000u, 0xFFFFFFFFu};
    ASSERT_TRUE(mip.make(GR_TEXFMT_INTENSITY_8, 2, 2, 2, image));
    ASSERT_EQ(mip.data.size(), 5u);
    EXPECT_EQ(mip.data[0], 255);
    EXPECT_EQ(mip.data[1], 0);
    EXPECT_EQ(mip.data[4], 128);  // 127.5 rounded

    // A large image shrinks by averaging: 512 x 2 of alternating columns is grey.
    std::vector<uint32_t> stripes(512 * 2);
    // Each of the 16 output columns covers 32 source columns, half black and half white. Picking
    // single pixels instead of averaging would give 0 or 255.
    for (size_t i = 0; i < stripes.size(); ++i) stripes[i] = (i & 1) ? 0xFFFFFFFFu : 0xFF000000u;
    Converted shrunk;
    ASSERT_TRUE(shrunk.make(GR_TEXFMT_INTENSITY_8, 512, 2, 1, stripes));
    EXPECT_EQ(shrunk.info.header.width, 16u);  // 256 wide at most, 8:1 at most
    EXPECT_EQ(shrunk.info.header.height, 2u);
    for (uint8_t v : shrunk.data) EXPECT_EQ(v, 128);
}

TEST(TexKit, NarrowChannelFormatsCarryTheirTable) {
    const std::vector<uint32_t> image = {0xFF000000u, 0xFFFFFFFFu, 0xFF808080u, 0xFFFFFFFFu};
    Converted t;
    ASSERT_TRUE(t.make(GR_TEXFMT_YIQ_422, 2, 2, 1, image));
    const GuNccTable& n = t.info.table.nccTable;
    // Greys: Y spans black to white, I and Q stay at 0.
    EXPECT_EQ(n.yRGB[0], 0);
    EXPECT_EQ(n.yRGB[15], 255);
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(n.iRGB[i][c], 0);
    // The high four bits of a texel index yRGB, so black has to pick entry 0 and white entry 15.
    EXPECT_EQ(t.data[0] >> 4, 0);
    EXPECT_EQ(t.data[1] >> 4, 15);
    const int mid = n.yRGB[t.data[2] >> 4];
    // Sixteen even steps from 0 to 255 lie 17 apart; the neighbours of 128 are 119 and 136, both
    // within 9.
    EXPECT_NEAR(mid, 128, 9);
}

TEST(TexKit, ConversionRefusesWhatItCannotWrite) {
    Gu3dfInfo info{};
    int w = 4, h = 4;
    ASSERT_EQ(txInit3dfInfo(&info, GR_TEXFMT_RGB_565, &w, &h, 1, TX_AUTORESIZE_GROW), 32u);
    const std::vector<uint32_t> image(16, 0xFFFFFFFFu);
    EXPECT_FALSE(txConvert(&info, GR_TEXFMT_ARGB_8888, 4, 4, image.data(), 0, nullptr));  // no buffer
    std::vector<uint8_t> data(32);
    info.data = data.data();
    EXPECT_FALSE(txConvert(&info, GR_TEXFMT_RGB_565, 4, 4, image.data(), 0, nullptr));  // not ARGB 8888
    EXPECT_FALSE(txConvert(&info, GR_TEXFMT_ARGB_8888, 0, 4, image.data(), 0, nullptr));
    // mem_required acts as the buffer's capacity: 4 x 4 texels of two bytes need 32, so a claim of
    // 16 must be refused before anything is written past it.
    info.mem_required = 16;  // smaller than the header's levels
    EXPECT_FALSE(txConvert(&info, GR_TEXFMT_ARGB_8888, 4, 4, image.data(), 0, nullptr));
    info.mem_required = 32;
    // The same info converts once its size is restored, so the refusals above came from the one
    // thing changed each time.
    EXPECT_TRUE(txConvert(&info, GR_TEXFMT_ARGB_8888, 4, 4, image.data(), 0, nullptr));
}

}  // namespace
