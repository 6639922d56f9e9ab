// IFF and BMP pictures.
#include "files_fixture.h"

namespace {

// Checks the ByteRun1 row code and the IFF and BMP loaders and savers against bytes worked out by
// hand. The row tests go through a scratch stream or a memory reader. The picture tests build a
// file in memory with IffBuilder or bmp_file, write it to disk, load it and compare pixels and
// palette, while the round trips let the saver make the file. A loader hands back a block that the
// test frees, or null for a file it refuses. Palette bytes are 8 bits in the files and 6 bits in
// memory, so expected values are a quarter of the stored ones.
std::vector<uint8_t> pack(const std::vector<uint8_t>& row)
{
    FILE* f = std::tmpfile();
    int n = kbx_pack_byterun1(row.data(), int(row.size()), f);
    std::vector<uint8_t> out = read_back(f);
    EXPECT_EQ(size_t(n), out.size());
    return out;
}

TEST(KbxByteRun1, PackTable)
{
    // A count byte n above 128 means 257 - n copies. 0x81 gives 128, the longest run, and 0xD5
    // gives 44, so 128 + 128 + 44 = 300.
    EXPECT_EQ(pack(std::vector<uint8_t>(300, 7)), (std::vector<uint8_t>{0x81, 7, 0x81, 7, 0xD5, 7}));
    // A count byte n below 128 means n + 1 literal bytes follow, so 2 stands for three of them.
    EXPECT_EQ(pack({1, 2, 3}), (std::vector<uint8_t>{2, 1, 2, 3}));
    // The literal group alone takes 3 bytes. The closing 128 stands for no pixels and makes the
    // length even.
    EXPECT_EQ(pack({1, 2}), (std::vector<uint8_t>{1, 1, 2, 128}));
    // Even a pair becomes a run of its own (0xFF is 257 - 255 = 2 copies), which splits the
    // literals around it into two groups of one.
    EXPECT_EQ(pack({1, 2, 2, 3}), (std::vector<uint8_t>{0, 1, 0xFF, 2, 0, 3}));
    // 130 distinct bytes: a literal group is flushed at 127.
    std::vector<uint8_t> row;
    // Steps of 3 modulo 256 do not repeat within 130 values, so there is no run to break up the
    // literals.
    for (int i = 0; i < 130; i++)
        row.push_back(uint8_t(i * 3));
    std::vector<uint8_t> code = pack(row);
    // Count byte and 127 literals, then count byte and the last 3. That is 132 bytes, already
    // even, so no 128 follows.
    ASSERT_EQ(code.size(), 1u + 127u + 1u + 3u);
    EXPECT_EQ(code[0], 126);
    EXPECT_EQ(code[128], 2);
}

TEST(KbxByteRun1, UnpackStopsAtTheRowEnd)
{
    // A run of 5 into a row of 3 is cut; a literal group crossing the end
    // is read whole, so the next row starts in step.
    const uint8_t code[] = {0xFC, 9, 3, 1, 2, 3, 4, 128, 0x00, 5};
    // The code in order: 0xFC is a run of 257 - 252 = 5 nines, 3 starts a group of four literals,
    // 128 is skipped, and 0x00 is a single literal 5.
    KbxReader* r = kbx_reader_from_memory(code, sizeof code);
    // The fourth byte is a guard: the row is 3 long, so 0xEE must survive each call.
    uint8_t row[4] = {0, 0, 0, 0xEE};
    EXPECT_EQ(kbx_unpack_byterun1(r, row, 3), 3);
    EXPECT_EQ(row[2], 9);
    EXPECT_EQ(row[3], 0xEE);
    // This call only sees 1 as its first pixel if the run before was consumed in full. The literal
    // 4 is read and dropped here, or the next call would take it for a count byte.
    EXPECT_EQ(kbx_unpack_byterun1(r, row, 3), 3);
    EXPECT_EQ(row[0], 1);
    EXPECT_EQ(row[3], 0xEE);
    // The return value is the number of pixels delivered: past the 128 there is just one literal
    // left for a row of 3.
    EXPECT_EQ(kbx_unpack_byterun1(r, row, 3), 1);  // the input ends
    kbx_close_reader(r);
}

class Iff : public FilesTest {};

TEST_F(Iff, PbmRoundTripAndLengths)
{
    // An odd width of 7 makes the saver deal with rows that are not a whole number of 16-bit
    // words.
    KbxBlock* b = test_block(7, 5, 77, 5);
    KbxPalette pal = test_palette(7);
    ASSERT_EQ(kbx_save_iff("t.lbm", b, &pal), 0);
    std::vector<uint8_t> f = read_bytes("t.lbm");
    ASSERT_GT(f.size(), 60u);
    // The length in the form header leaves out the 8 bytes of the id and the length itself.
    EXPECT_EQ(kbx_get_u32be(&f[4]) + 8, f.size());
    EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 12), "PBM ");
    // The form header takes 12 bytes, BMHD 8 + 20 and the full palette 8 + 768, which puts BODY at
    // offset 816.
    size_t body = 12 + 8 + 20 + 8 + 768;
    EXPECT_EQ(std::string(f.begin() + long(body), f.begin() + long(body) + 4), "BODY");
    // BODY is the last chunk and its length reaches exactly to the end of the file.
    EXPECT_EQ(kbx_get_u32be(&f[body + 4]), f.size() - body - 8);
    KbxPalette got = {};
    KbxBlock* back = kbx_load_iff("t.lbm", &got);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->width, 7);
    EXPECT_EQ(back->height, 5);
    EXPECT_EQ(pixels_of(back), pixels_of(b));
    EXPECT_TRUE(same_palette(got, pal));
    kbx_free_block(back);
    kbx_free_block(b);
}

// Builds an IFF file chunk by chunk in f. The form length stays 0, also in the files that must
// load, so these tests depend on a loader that does not insist on it.
struct IffBuilder {
    std::vector<uint8_t> f;
    explicit IffBuilder(const char* type, const char* outer = "FORM")
    {
        put_id(f, outer);
        put32be(f, 0);
        put_id(f, type);
    }
    // Appends one chunk. A length of -1 means the true data size; other values are written as they
    // are, so a header can claim more than is there. The parameter is 64 bits wide so that
    // 0xFFFFFFFF stays distinct from -1. Odd data gets a pad byte that the length does not count.
    void chunk(const char* id, const std::vector<uint8_t>& data, int64_t length = -1)
    {
        put_id(f, id);
        put32be(f, uint32_t(length >= 0 ? length : int64_t(data.size())));
        f.insert(f.end(), data.begin(), data.end());
        if (data.size() & 1)
            f.push_back(0);
    }
    // Writes the 20-byte picture header, 2 + 2 + 4 + 1 + 1 + 1 + 9. Masking goes into the file
    // ahead of compression, the reverse of the parameter order.
    void bmhd(int w, int h, int planes, int compression, int masking = 0)
    {
        std::vector<uint8_t> d;
        put16be(d, uint16_t(w));
        put16be(d, uint16_t(h));
        put32be(d, 0);
        d.push_back(uint8_t(planes));
        d.push_back(uint8_t(masking));
        d.push_back(uint8_t(compression));
        d.insert(d.end(), 9, 0);
        chunk("BMHD", d);
    }
};

// Width 10 in 3 planes: pixel i has colour i % 8.
std::vector<uint8_t> ilbm_rows(int height, bool mask)
{
    // Rows are interleaved: the plane rows of one line stand together, lowest bit first, with the
    // mask row behind them.
    std::vector<uint8_t> rows;
    for (int y = 0; y < height; y++)
        for (int p = 0; p < 3 + (mask ? 1 : 0); p++) {
            // Ten pixels need 10 bits, rounded up to a 16-bit word with the leftmost pixel in the
            // top bit. Plane 0 has pixels 1, 3, 5, 7 and 9 set, giving 0x5540; plane 1 gives
            // 0x3300 and plane 2 gives 0x0F00.
            uint16_t bits = 0;
            for (int i = 0; i < 10; i++)
                if (p < 3 && ((i % 8) >> p) & 1)
                    bits |= uint16_t(0x8000 >> i);
            // The mask row is all ones, so a loader that took it for a fourth colour plane would
            // add 8 to each pixel and fail the comparison.
            if (p == 3)
                bits = 0xFFFF;
            put16be(rows, bits);
        }
    return rows;
}

std::vector<uint8_t> expected_ilbm(int height)
{
    // Ten pixels per line: the 6 filler bits of each word must not show up as pixels.
    std::vector<uint8_t> px;
    for (int y = 0; y < height; y++)
        for (int i = 0; i < 10; i++)
            px.push_back(uint8_t(i % 8));
    return px;
}

TEST_F(Iff, IlbmPlanesRawPackedAndMasked)
{
    // Variant 0 is raw, 1 is packed and 2 is raw with a mask plane.
    for (int variant = 0; variant < 3; variant++) {
        SCOPED_TRACE(variant);
        bool packed = variant == 1, mask = variant == 2;
        IffBuilder b("ILBM");
        b.bmhd(10, 2, 3, packed ? 1 : 0, mask ? 1 : 0);
        std::vector<uint8_t> rows = ilbm_rows(2, mask);
        if (packed) {
            // Each 2-byte plane row as a literal group of 2.
            std::vector<uint8_t> code;
            // Each plane row is packed on its own, so no group crosses from one plane into the
            // next. The count byte 1 means two literals.
            for (size_t i = 0; i < rows.size(); i += 2)
                code.insert(code.end(), {1, rows[i], rows[i + 1]});
            rows = code;
        }
        b.chunk("BODY", rows);
        write_bytes("t.ilbm", b.f);
        KbxPalette pal = {};
        KbxBlock* got = kbx_load_iff("t.ilbm", &pal);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->width, 10);
        EXPECT_EQ(pixels_of(got), expected_ilbm(2));
        kbx_free_block(got);
    }
}

TEST_F(Iff, ShortCmapChangesOnlyItsEntries)
{
    IffBuilder b("PBM ");
    std::vector<uint8_t> cmap;
    // 48 bytes are 16 entries. Byte i is 4i + 3, which loads as i because the low two bits are
    // dropped: byte 47 is 191, and 191 / 4 is 47.
    for (int i = 0; i < 48; i++)
        cmap.push_back(uint8_t(4 * i + 3));
    b.chunk("CMAP", cmap);
    b.chunk("ANNO", {1, 2, 3});  // odd: padded, skipped
    b.bmhd(2, 1, 8, 0);
    b.chunk("BODY", {5, 6});
    write_bytes("t.lbm", b.f);
    KbxPalette pal;
    // The palette starts at 40 throughout, so entries from 16 on show whether the loader left them
    // alone.
    std::memset(pal.rgb, 40, sizeof pal.rgb);
    KbxBlock* got = kbx_load_iff("t.lbm", &pal);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(pixels_of(got), (std::vector<uint8_t>{5, 6}));
    EXPECT_EQ(pal.rgb[0], 0);
    EXPECT_EQ(pal.rgb[47], 47);
    EXPECT_EQ(pal.rgb[48], 40);
    EXPECT_EQ(pal.rgb[767], 40);
    kbx_free_block(got);
}

TEST_F(Iff, ChunksAfterAWholeBodyAreNotRead)
{
    IffBuilder b("PBM ");
    // 4 x 2 at one byte per pixel needs 8 bytes, exactly what BODY holds. The ANNO behind it must
    // neither disturb the pixels nor make the load fail.
    b.bmhd(4, 2, 8, 0);
    b.chunk("BODY", {1, 2, 3, 4, 5, 6, 7, 8});
    b.chunk("ANNO", std::vector<uint8_t>(12, 'x'));
    write_bytes("t.iff", b.f);
    KbxPalette p;
    KbxBlock* got = kbx_load_iff("t.iff", &p);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(pixels_of(got), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    kbx_free_block(got);
}

TEST_F(Iff, HostileFilesGiveNull)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
    };
    std::vector<Case> cases;
    {
        // The pixels come before the size is known, so there is no picture to put them in.
        IffBuilder b("PBM ");
        b.chunk("BODY", {1, 2});
        b.bmhd(2, 1, 8, 0);
        cases.push_back({"BODY before BMHD", b.f});
    }
    {
        // A width of 8 takes 2 bytes per plane row, and 9 planes make 18. The data fits the
        // header, which leaves the plane count as the reason for refusal.
        IffBuilder b("ILBM");
        b.bmhd(8, 1, 9, 0);
        b.chunk("BODY", std::vector<uint8_t>(18, 1));
        cases.push_back({"9 planes", b.f});
    }
    {
        IffBuilder b("ILBM");
        b.bmhd(8, 1, 0, 0);
        b.chunk("BODY", std::vector<uint8_t>(2, 1));
        cases.push_back({"0 planes", b.f});
    }
    {
        // The header claims the 16 bytes the picture needs, but the file ends after 5 and a pad
        // byte.
        IffBuilder b("PBM ");
        b.bmhd(4, 4, 8, 0);
        b.chunk("BODY", {1, 2, 3, 4, 5}, 16);
        cases.push_back({"truncated BODY", b.f});
    }
    {
        // 0xFD is a run of 4, one whole row. The second row finds no input.
        IffBuilder b("PBM ");
        b.bmhd(4, 2, 8, 1);
        b.chunk("BODY", {0xFD, 1});
        cases.push_back({"packed BODY ends early", b.f});
    }
    // A body shorter than the picture with a chunk behind it: the chunk's
    // header and data are not pixels.
    {
        IffBuilder b("PBM ");
        b.bmhd(4, 4, 8, 0);
        b.chunk("BODY", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
        b.chunk("ANNO", std::vector<uint8_t>(20, 'x'));
        cases.push_back({"BODY of 12 bytes for 16 pixels, ANNO behind", b.f});
    }
    {
        IffBuilder b("PBM ");
        b.bmhd(4, 4, 8, 1);
        b.chunk("BODY", {0xFD, 1, 0xFD, 2});  // two rows of four
        b.chunk("ANNO", {0xFD, 3, 0xFD, 4, 0xFD, 5, 0xFD, 6});
        cases.push_back({"packed BODY of two rows for four, ANNO behind", b.f});
    }
    {
        // 16 pixels in one plane are 2 bytes per row, so two rows need 4 and BODY has 2.
        IffBuilder b("ILBM");
        b.bmhd(16, 2, 1, 0);
        b.chunk("BODY", {0xFF, 0x00});  // one plane row of two
        b.chunk("ANNO", {0x0F, 0xF0});
        cases.push_back({"ILBM BODY of one row for two, ANNO behind", b.f});
    }
    {
        // The claimed length covers the BODY chunk behind it too, so a loader that skips by the
        // header ends up past the end of the file.
        IffBuilder b("PBM ");
        b.bmhd(2, 1, 8, 0);
        b.chunk("JUNK", {1}, 0x7FFFFFF0);
        b.chunk("BODY", {1, 2});
        cases.push_back({"chunk length past the end", b.f});
    }
    {
        // Read as a signed 32-bit number this length is -1, and as an odd length it wraps to 0
        // when the pad byte is added in 32 bits.
        IffBuilder b("PBM ");
        b.bmhd(2, 1, 8, 0);
        b.chunk("JUNK", {1}, 0xFFFFFFFF);
        b.chunk("BODY", {1, 2});
        cases.push_back({"length -1", b.f});
    }
    {
        // 40000 does not fit a signed 16-bit width; there it would be -25536.
        IffBuilder b("PBM ");
        b.bmhd(40000, 1, 8, 0);
        b.chunk("BODY", {1, 2});
        cases.push_back({"width 40000", b.f});
    }
    {
        // Only 4 of the 20 header bytes are there, enough for the size but not for planes or
        // compression.
        IffBuilder b("PBM ");
        b.chunk("BMHD", {0, 2, 0, 1});
        cases.push_back({"short BMHD", b.f});
    }
    {
        IffBuilder b("PBM ");
        b.chunk("CMAP", std::vector<uint8_t>(30, 1), 300);
        cases.push_back({"short CMAP", b.f});
    }
    {
        IffBuilder b("ILBM", "LIST");
        b.chunk("FORM", {1, 2, 3, 4});
        cases.push_back({"LIST without a picture of its own", b.f});
    }
    cases.push_back({"not IFF", {'R', 'I', 'F', 'F', 0, 0, 0, 4, 'W', 'A', 'V', 'E'}});
    cases.push_back({"form type ANIM", IffBuilder("ANIM").f});
    cases.push_back({"no BODY", IffBuilder("PBM ").f});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_bytes("bad.iff", c.file);
        KbxPalette p;
        EXPECT_EQ(kbx_load_iff("bad.iff", &p), nullptr);
    }
}

class Bmp : public FilesTest {};

// A BMP file made by hand: bits per pixel, width, height (negative: top
// down), the palette entries and the stored rows as given (already padded),
// and the info header's colour count (0: the whole table of 1 << bits).
std::vector<uint8_t> bmp_file(int bits, int w, int h, int entries, const std::vector<uint8_t>& rows, int compression = 0,
                              uint32_t colours_used = 0)
{
    // The fields are appended in file order, so the data offset lands at byte 10, width at 18,
    // height at 22 and the depth at 28. The file size field at byte 2 stays 0.
    std::vector<uint8_t> f = {'B', 'M'};
    put32(f, 0);
    put32(f, 0);
    put32(f, uint32_t(54 + 4 * entries));
    put32(f, 40);
    // A negative width or height goes in as its two's complement bits, which lets callers ask for
    // top-down rows or a size that must be refused.
    put32(f, uint32_t(w));
    put32(f, uint32_t(h));
    put16(f, 1);
    put16(f, uint16_t(bits));
    put32(f, uint32_t(compression));
    // Fills the rest of the 40-byte info header with zeros up to byte 54. This has to come before
    // the colour count is patched in at byte 46.
    f.resize(54, 0);
    kbx_put_u32le(&f[46], colours_used);
    // Stored as blue, green, red and a zero. The products are cut to 8 bits: red of entry 22 is
    // 264, stored as 8.
    for (int i = 0; i < entries; i++)
        f.insert(f.end(), {uint8_t(4 * i), uint8_t(8 * i), uint8_t(12 * i), 0});
    f.insert(f.end(), rows.begin(), rows.end());
    return f;
}

// Writes the file and loads it over a palette of 50s.
KbxBlock* load_bmp_bytes(const std::vector<uint8_t>& file, KbxPalette* pal)
{
    write_bytes("t.bmp", file);
    std::memset(pal->rgb, 50, sizeof pal->rgb);
    return kbx_load_bmp("t.bmp", pal);
}

TEST_F(Bmp, DepthsPaddingAndRowOrder)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        int w, h;
        std::vector<uint8_t> pixels;
    };
    // In the 1-bit case 0xA8 is 10101 and 0x50 is 01010, stored bottom row first, so 01010 comes
    // out on top. Filler is nonzero (0xFF, the nibble F, nines) to show up if it leaks into the
    // pixels. The 24-bit pixel is blue 200, green 100, red 50; weighted as 0.114, 0.587 and 0.299
    // that is 96.45, hence 96, while a plain mean would be 116.
    const Case cases[] = {
        // Rows stored bottom row first, padded to 4 bytes.
        {"1 bit, width 5", bmp_file(1, 5, 2, 0, {0xA8, 0, 0, 0, 0x50, 0xFF, 0xFF, 0xFF}), 5, 2,
         {0, 1, 0, 1, 0, 1, 0, 1, 0, 1}},
        {"4 bits, width 7", bmp_file(4, 7, 2, 16, {0x12, 0x34, 0x56, 0x7F, 0xFE, 0xDC, 0xBA, 0x9F}), 7, 2,
         {15, 14, 13, 12, 11, 10, 9, 1, 2, 3, 4, 5, 6, 7}},
        {"8 bits, width 5", bmp_file(8, 5, 2, 256, {1, 2, 3, 4, 5, 9, 9, 9, 6, 7, 8, 9, 10, 9, 9, 9}), 5, 2,
         {6, 7, 8, 9, 10, 1, 2, 3, 4, 5}},
        {"8 bits, top down", bmp_file(8, 5, -2, 256, {1, 2, 3, 4, 5, 9, 9, 9, 6, 7, 8, 9, 10, 9, 9, 9}), 5, 2,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"24 bits, grey", bmp_file(24, 1, 1, 0, {200, 100, 50, 0}), 1, 1, {96}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KbxPalette pal;
        KbxBlock* b = load_bmp_bytes(c.file, &pal);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->width, c.w);
        EXPECT_EQ(b->height, c.h);
        EXPECT_EQ(pixels_of(b), c.pixels);
        kbx_free_block(b);
    }
    // The 1-bit palette keeps its black and white presets.
    write_bytes("t.bmp", cases[0].file);
    KbxPalette pal;
    std::memset(pal.rgb, 50, sizeof pal.rgb);
    kbx_free_block(kbx_load_bmp("t.bmp", &pal));
    // Two entries are written, and the seventh byte still has its 50. This file has no colour
    // table at all, so black and white cannot come from it.
    EXPECT_EQ(std::vector<uint8_t>(pal.rgb, pal.rgb + 7), (std::vector<uint8_t>{0, 0, 0, 63, 63, 63, 50}));
    // 4 bits: 16 entries, red = byte 2 / 4; the others untouched.
    write_bytes("t.bmp", cases[1].file);
    kbx_free_block(kbx_load_bmp("t.bmp", &pal));
    // Entry 15 is stored as red 180 and blue 60, which load as 45 and 15. The palette is not
    // refilled between these loads, so the 50 in entry 16 is left from the fill before the 1-bit
    // file.
    EXPECT_EQ(pal.rgb[3 * 15], 45);
    EXPECT_EQ(pal.rgb[3 * 15 + 2], 15);
    EXPECT_EQ(pal.rgb[3 * 16], 50);
    // 24 bits: a grey ramp.
    write_bytes("t.bmp", cases[4].file);
    kbx_free_block(kbx_load_bmp("t.bmp", &pal));
    EXPECT_EQ(pal.rgb[3 * 255 + 1], 63);
}

// Writers of pictures with few colours store only the colours used: the
// table is as long as the info header's count says, the pixels start at the
// data offset, and the palette entries the table lacks are 0.
TEST_F(Bmp, ShortColourTablesByTheColourCount)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        std::vector<uint8_t> pixels;
        int colours;  // entries read from the table
    };
    // 8 bits, width 4 (no padding), two rows.
    const std::vector<uint8_t> rows8 = {0, 1, 1, 0, 1, 0, 0, 1};
    // 4 bits, width 4: two bytes of pixels, padded to 4.
    const std::vector<uint8_t> rows4 = {0x01, 0x20, 0, 0, 0x21, 0x00, 0, 0};
    // Large enough to hold a whole table of 256 after the short one.
    std::vector<uint8_t> big(64 * 16, 9);
    // The rows are stored bottom first, so the expected pixels start with the second stored row.
    // In the large case 1024 bytes of pixels follow a 40-byte table: a loader that took 256
    // entries regardless would not hit the end of the file, but would swallow pixels as colours.
    const Case cases[] = {
        {"8 bits, 2 colours", bmp_file(8, 4, 2, 2, rows8, 0, 2), {1, 0, 0, 1, 0, 1, 1, 0}, 2},
        {"4 bits, 3 colours", bmp_file(4, 4, 2, 3, rows4, 0, 3), {2, 1, 0, 0, 0, 1, 2, 0}, 3},
        {"8 bits, 10 colours, large", bmp_file(8, 64, 16, 10, big, 0, 10), big, 10},
        {"8 bits, a count above 256 means 256", bmp_file(8, 4, 2, 256, rows8, 0, 300), {1, 0, 0, 1, 0, 1, 1, 0},
         256},
        {"4 bits, a count above 16 means 16", bmp_file(4, 4, 2, 16, rows4, 0, 17), {2, 1, 0, 0, 0, 1, 2, 0}, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KbxPalette pal;
        KbxBlock* b = load_bmp_bytes(c.file, &pal);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(pixels_of(b), c.pixels);
        kbx_free_block(b);
        // Entry i of bmp_file's table is blue 4i, green 8i, red 12i.
        for (int i = 0; i < c.colours; i++) {
            // The cast repeats the 8-bit wrap of bmp_file, so entry 22 is expected as 8 / 4 = 2.
            EXPECT_EQ(pal.rgb[3 * i], uint8_t(12 * i) / 4) << i;
            EXPECT_EQ(pal.rgb[3 * i + 1], uint8_t(8 * i) / 4) << i;
            EXPECT_EQ(pal.rgb[3 * i + 2], uint8_t(4 * i) / 4) << i;
        }
        // Byte 28 is the depth, which gives the size a whole table would have. load_bmp_bytes
        // filled the palette with 50, so a 0 beyond the count was written by the loader.
        const int table = c.file[28] == 8 ? 256 : 16;
        for (int i = c.colours; i < table; i++)
            EXPECT_EQ(pal.rgb[3 * i] | pal.rgb[3 * i + 1] | pal.rgb[3 * i + 2], 0) << "entry " << i;
    }
    // The pixels start where the header says, also past a gap behind the table.
    std::vector<uint8_t> gap = bmp_file(8, 4, 2, 2, {}, 0, 2);
    gap.insert(gap.end(), 6, 0xEE);
    gap.insert(gap.end(), rows8.begin(), rows8.end());
    // The header takes 54 bytes, two entries take 8 and the gap 6, so the pixels start at 68.
    // Reading on straight from the table would deliver 0xEE.
    kbx_put_u32le(&gap[10], 54 + 8 + 6);
    write_bytes("t.bmp", gap);
    KbxPalette pal;
    KbxBlock* b = kbx_load_bmp("t.bmp", &pal);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(pixels_of(b), (std::vector<uint8_t>{1, 0, 0, 1, 0, 1, 1, 0}));
    kbx_free_block(b);
}

TEST_F(Bmp, HostileFilesGiveNull)
{
    // Eight bytes are a complete body for 2 x 2 at 8 bits, each row padded from 2 to 4, so the
    // cases that use it at that size fail for the named reason and not for lack of data.
    std::vector<uint8_t> rows(8, 1);
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
    };
    std::vector<Case> cases = {
        {"compression 1", bmp_file(8, 2, 2, 256, rows, 1)},
        {"16 bits", bmp_file(16, 2, 2, 0, rows)},
        {"32 bits", bmp_file(32, 2, 2, 0, rows)},
        {"width 0", bmp_file(8, 0, 2, 256, rows)},
        {"width -3", bmp_file(8, -3, 2, 256, rows)},
        {"height 0", bmp_file(8, 2, 0, 256, rows)},
        {"width 40000", bmp_file(8, 40000, 1, 256, rows)},
        {"height INT32_MIN", bmp_file(8, 2, INT32_MIN, 256, rows)},
        {"rows cut", bmp_file(8, 5, 2, 256, {1, 2, 3})},
        {"palette cut", bmp_file(8, 5, 2, 10, {})},
        {"header cut", {'B', 'M', 0, 0}},
        {"not BM", bmp_file(8, 2, 2, 256, rows)},
    };
    // Spoils the signature of the last case, "not BM", which therefore has to stay last in the
    // list.
    cases.back().file[1] = 'A';
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_bytes("bad.bmp", c.file);
        KbxPalette p;
        EXPECT_EQ(kbx_load_bmp("bad.bmp", &p), nullptr);
    }
}

TEST_F(Bmp, SaveWrites8BitFilesThatLoadBack)
{
    KbxBlock* b = test_block(3, 2, 5);
    KbxPalette pal = test_palette(5);
    ASSERT_EQ(kbx_save_bmp("t.bmp", b, &pal), 0);
    std::vector<uint8_t> f = read_bytes("t.bmp");
    // 54 bytes of headers, 256 entries of 4 bytes and two rows of 3 pixels padded to 4: 54 + 1024
    // + 8 = 1086. The data offset checked below is the first two parts, 1078.
    ASSERT_EQ(f.size(), 1086u);
    EXPECT_EQ(kbx_get_u32le(&f[2]), 1086u);
    EXPECT_EQ(kbx_get_u32le(&f[10]), 1078u);
    EXPECT_EQ(kbx_get_u32le(&f[34]), 6u);
    EXPECT_EQ(f[54], uint8_t(pal.rgb[2] << 2));  // blue first
    EXPECT_EQ(f[1078 + 3], 0);                     // padding
    KbxPalette got;
    KbxBlock* back = kbx_load_bmp("t.bmp", &got);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(pixels_of(back), pixels_of(b));
    // The saver shifts the 6-bit values up by 2 and the loader drops those bits again, so the
    // palette comes back exactly.
    EXPECT_TRUE(same_palette(got, pal));
    kbx_free_block(back);
    kbx_free_block(b);
}

}  // namespace
