// BLK and PAK files.
#include "files_fixture.h"
#include "pc/host.h"

namespace {

// Files are written through the toolkit or byte by byte, then read back either as raw bytes, to
// pin the format, or through the loaders, to compare sizes and pixels. Both formats start with
// width and height as 16-bit little-endian values. BLK follows with raw pixels, while PAK follows
// with count and value pairs closed by the pair 0, 1. Rejected input must give a null block. The
// memory test reboots the simulated PC with a chosen free-memory figure and resets it afterwards.
class BlkPak : public FilesTest {};

TEST_F(BlkPak, BlkRoundTripIsTheBlockBytes)
{
    KbxBlock* b = test_block(5, 3, 9);
    ASSERT_EQ(kbx_save_blk("t.blk", b), 0);
    std::vector<uint8_t> file = read_bytes("t.blk");
    ASSERT_EQ(file.size(), 4u + 15u);
    // The file is compared with memory from the block's own address, so the header in the file
    // must have the same layout as the one in memory: 4 size bytes, then 5 x 3 pixels.
    EXPECT_TRUE(std::equal(file.begin(), file.end(), reinterpret_cast<const uint8_t*>(b)));
    KbxBlock* back = kbx_load_blk("t.blk");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->width, 5);
    EXPECT_EQ(back->height, 3);
    EXPECT_EQ(pixels_of(back), pixels_of(b));
    kbx_free_block(back);
    kbx_free_block(b);
}

TEST_F(BlkPak, BlkHostileFilesGiveNull)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
    };
    // FE FF is -2. With both sizes negative the product is +4, which matches the four pixel bytes
    // present, so a check of the product alone would accept the file; each size needs its own
    // check.
    const Case cases[] = {
        {"negative width", {0xFE, 0xFF, 2, 0, 1, 2, 3, 4}},
        {"both negative", {0xFE, 0xFF, 0xFE, 0xFF, 1, 2, 3, 4}},
        {"truncated pixels", {3, 0, 3, 0, 1, 2, 3, 4, 5}},
        {"cut header", {3, 0, 3}},
        {"huge and empty", {0xFF, 0x7F, 0xFF, 0x7F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_bytes("bad.blk", c.file);
        EXPECT_EQ(kbx_load_blk("bad.blk"), nullptr);
    }
    EXPECT_EQ(kbx_load_blk("none.blk"), nullptr);
}

// The loader asks DPMI for the largest free block before it allocates.
TEST_F(BlkPak, BlkRefusedWhenFreeMemoryIsShort)
{
    PcSettings settings;
    settings.free_memory = 1000;
    std::string error;
    ASSERT_TRUE(pc_boot(settings, &error)) << error;
    KbxBlock* small = test_block(30, 33, 1);  // 990 + 5 bytes: fits
    KbxBlock* big = test_block(30, 34, 1);    // 1020 + 5: does not
    ASSERT_EQ(kbx_save_blk("small.blk", small), 0);
    ASSERT_EQ(kbx_save_blk("big.blk", big), 0);
    // Cleared after the saves, so that a 0500h request found below can only come from the load.
    pc_host_clear_calls();
    EXPECT_EQ(kbx_load_blk("big.blk"), nullptr);
    bool asked = false;
    for (const PcCall& c : pc_host_calls())
        asked = asked || (c.intno == 0x31 && (c.in.eax & 0xFFFF) == 0x0500);
    EXPECT_TRUE(asked);
    KbxBlock* back = kbx_load_blk("small.blk");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(pixels_of(back), pixels_of(small));
    kbx_free_block(back);
    // At the edge: width x height + 5 = 995 bytes needs a free block of 995.
    for (uint32_t free_bytes : {995u, 994u}) {
        settings.free_memory = free_bytes;
        ASSERT_TRUE(pc_boot(settings, &error)) << error;
        ASSERT_EQ(kbx_get_free_memory(), free_bytes);
        back = kbx_load_blk("small.blk");
        EXPECT_EQ(back != nullptr, free_bytes == 995u) << free_bytes;
        // On the 994 pass back is null, so kbx_free_block has to accept null.
        kbx_free_block(back);
    }
    pc_reset();
    kbx_free_block(small);
    kbx_free_block(big);
}

// Encodes one row as a block of height 1 and returns only its groups. For {8} the file is 1, 0, 1,
// 0, 1, 8, 0, 1 and the result is {1, 8}.
std::vector<uint8_t> pak_code(const std::vector<uint8_t>& row)
{
    KbxBlock* b = block_of(int(row.size()), 1, row);
    kbx_save_pak("row.pak", b);
    kbx_free_block(b);
    std::vector<uint8_t> f = read_bytes("row.pak");
    // Without the sizes and the end pair.
    return std::vector<uint8_t>(f.begin() + 4, f.end() - 2);
}

// Neighbours differ by 7 modulo 256, so the row holds no runs and must be stored as literals.
std::vector<uint8_t> distinct(int n)
{
    std::vector<uint8_t> v;
    for (int i = 0; i < n; i++)
        v.push_back(uint8_t(i * 7));
    return v;
}

TEST_F(BlkPak, PakEncoderTable)
{
    EXPECT_EQ(pak_code({4, 4, 4, 1, 2, 3, 3}), (std::vector<uint8_t>{3, 4, 0, 2, 1, 2, 2, 3}));
    // A single pixel is written as a run of one, because a literal of length one would start with
    // 0, 1, the end pair.
    EXPECT_EQ(pak_code({8}), (std::vector<uint8_t>{1, 8}));
    std::vector<uint8_t> row = distinct(300);
    for (size_t i = 1; i < row.size(); i++)
        ASSERT_NE(row[i], row[i - 1]);
    std::vector<uint8_t> code = pak_code(row);
    // A count is one byte, so 300 literals split into 255 and 45, each behind a 0 and its count.
    // The second header therefore starts at 2 + 255 = 257.
    ASSERT_EQ(code.size(), 2u + 255u + 2u + 45u);
    EXPECT_EQ(code[0], 0);
    EXPECT_EQ(code[1], 255);
    EXPECT_EQ(code[257], 0);
    EXPECT_EQ(code[258], 45);
    EXPECT_TRUE(std::equal(row.begin(), row.begin() + 255, code.begin() + 2));
    EXPECT_EQ(pak_code(std::vector<uint8_t>(256, 6)), (std::vector<uint8_t>{255, 6, 1, 6}));
    EXPECT_EQ(pak_code(std::vector<uint8_t>(255, 6)), (std::vector<uint8_t>{255, 6}));
    EXPECT_EQ(pak_code({1, 2, 2, 3}), (std::vector<uint8_t>{1, 1, 2, 2, 1, 3}));
    // No group crosses a row end.
    KbxBlock* b = block_of(2, 2, {5, 5, 5, 5});
    kbx_save_pak("rows.pak", b);
    kbx_free_block(b);
    EXPECT_EQ(read_bytes("rows.pak"), (std::vector<uint8_t>{2, 0, 2, 0, 2, 5, 2, 5, 0, 1}));
}

TEST_F(BlkPak, PakRoundTripOfWideRows)
{
    // Wider than the 1600-pixel work row of old; runs, literals and both.
    for (int w : {1, 2, 1601, 2000}) {
        SCOPED_TRACE(w);
        KbxBlock* b = test_block(w, 3, uint32_t(w), 4);
        // Gives the first row at least 600 equal pixels, more than one run can count. At widths 1
        // and 2 the loop does nothing.
        for (int i = 100; i < 700 && i < w; i++)
            kbx_block_pixels(b)[i] = 9;
        ASSERT_EQ(kbx_save_pak("w.pak", b), 0);
        KbxBlock* back = kbx_load_pak("w.pak");
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->width, w);
        EXPECT_EQ(pixels_of(back), pixels_of(b));
        kbx_free_block(back);
        kbx_free_block(b);
    }
}

TEST_F(BlkPak, PakDecoderBounds)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        bool loads;
        std::vector<uint8_t> pixels;
    };
    // Output beyond the block is clipped and pixels never reached stay 0, but a stream that stops
    // before the end pair is refused. A run of 200 in a block of two pixels writes two.
    const Case cases[] = {
        {"end first: pixels 0", {2, 0, 1, 0, 0, 1}, true, {0, 0}},
        {"no-op pairs", {2, 0, 1, 0, 0, 0, 2, 7, 0, 0, 0, 1}, true, {7, 7}},
        {"run past the end is cut", {2, 0, 1, 0, 200, 3, 0, 1}, true, {3, 3}},
        {"literal past the end is cut", {2, 0, 1, 0, 0, 3, 1, 2, 3, 0, 1}, true, {1, 2}},
        {"no end pair", {2, 0, 1, 0, 2, 3}, false, {}},
        {"empty stream", {2, 0, 1, 0}, false, {}},
        {"literal cut by the end", {2, 0, 1, 0, 0, 5, 1}, false, {}},
        {"negative height", {2, 0, 0xFF, 0xFF, 0, 1}, false, {}},
        {"huge, tiny file", {0xFF, 0x7F, 0xFF, 0x7F, 0, 1}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_bytes("t.pak", c.file);
        KbxBlock* b = kbx_load_pak("t.pak");
        EXPECT_EQ(b != nullptr, c.loads);
        if (b) {
            EXPECT_EQ(pixels_of(b), c.pixels);
        }
        kbx_free_block(b);
    }
}

}  // namespace
