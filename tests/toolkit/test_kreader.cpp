// The bounded reader: getters, windows, seeking and nesting.
#include "files_fixture.h"

TEST(KbxReader, FieldsInBothByteOrders)
{
    // The five fields take 2 + 2 + 4 + 2 + 4 = 14 of the 15 bytes, which leaves 0x9A alone to cut
    // the last 16-bit read short.
    const uint8_t bytes[] = {0x34, 0x12, 0xFE, 0xFF, 0x78, 0x56, 0x34, 0x12, 0x12, 0x34, 0x12, 0x34, 0x56, 0x78, 0x9A};
    KbxReader* r = kbx_reader_from_memory(bytes, sizeof bytes);
    EXPECT_EQ(kbx_read_u16le(r), 0x1234);
    EXPECT_EQ(kbx_read_i16le(r), -2);
    EXPECT_EQ(kbx_read_u32le(r), 0x12345678u);
    EXPECT_EQ(kbx_read_u16be(r), 0x1234);
    EXPECT_EQ(kbx_read_u32be(r), 0x12345678u);
    EXPECT_FALSE(kbx_reader_eof(r));
    EXPECT_EQ(kbx_reader_left(r), 1);
    // A field cut by the end reads as zero and sets the end flag.
    EXPECT_EQ(kbx_read_u16le(r), 0);
    EXPECT_TRUE(kbx_reader_eof(r));
    EXPECT_EQ(kbx_reader_getc(r), -1);
    kbx_close_reader(r);
}

TEST(KbxReader, SeekAndSkipStayInsideTheWindow)
{
    const uint8_t bytes[] = {1, 2, 3, 4, 5};
    KbxReader* r = kbx_reader_from_memory(bytes, sizeof bytes);
    EXPECT_TRUE(kbx_reader_seek(r, 3));
    EXPECT_EQ(kbx_reader_getc(r), 4);
    EXPECT_TRUE(kbx_reader_skip(r, 1));
    EXPECT_EQ(kbx_reader_left(r), 0);
    // Standing exactly at the end does not set the flag; it takes a move or read past the end.
    EXPECT_FALSE(kbx_reader_eof(r));
    EXPECT_FALSE(kbx_reader_skip(r, 1));
    EXPECT_TRUE(kbx_reader_eof(r));
    EXPECT_EQ(kbx_reader_tell(r), 5);
    EXPECT_FALSE(kbx_reader_seek(r, -1));
    // From position 5 this sum would overflow a signed 64-bit integer, so a bound check that adds
    // first cannot refuse it.
    EXPECT_FALSE(kbx_reader_skip(r, INT64_MAX));
    EXPECT_EQ(kbx_reader_tell(r), 5);
    kbx_close_reader(r);
}

class KbxFileReader : public FilesTest {};

TEST_F(KbxFileReader, MemberWindowEndsAtItsEnd)
{
    std::vector<uint8_t> bytes(10000);
    // Steps of 7 pass through 256 different values before they repeat, so a window that starts a
    // few bytes off gives different data.
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = uint8_t(i * 7);
    write_bytes("big.bin", bytes);
    FILE* f = pc_fopen("big.bin", "rb");
    ASSERT_NE(f, nullptr);
    KbxReader* r = kbx_reader_from_file(f, 100, 5000);
    EXPECT_EQ(kbx_reader_size(r), 5000);
    std::vector<uint8_t> got(6000);
    // The file has another 4900 bytes behind the window, so it is the window that stops this read.
    EXPECT_EQ(kbx_reader_read(r, got.data(), got.size()), 5000u);
    EXPECT_TRUE(kbx_reader_eof(r));
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 5000, bytes.begin() + 100));
    // Seeks back across buffer refills.
    EXPECT_TRUE(kbx_reader_seek(r, 4999));
    EXPECT_EQ(kbx_reader_getc(r), bytes[5099]);
    EXPECT_TRUE(kbx_reader_seek(r, 1));
    EXPECT_EQ(kbx_reader_getc(r), bytes[101]);
    kbx_close_reader(r);
}

TEST_F(KbxFileReader, ShortFileSetsTheEndFlag)
{
    write_bytes("short.bin", {1, 2, 3});
    // The window claims 100 bytes from offset 1, but the file has just 2 there, so the file's end
    // decides the count.
    KbxReader* r = kbx_reader_from_file(pc_fopen("short.bin", "rb"), 1, 100);
    uint8_t buf[8];
    EXPECT_EQ(kbx_reader_read(r, buf, 8), 2u);
    EXPECT_TRUE(kbx_reader_eof(r));
    kbx_close_reader(r);
}

TEST_F(KbxFileReader, NestedReadersKeepTheirOwnPositions)
{
    write_bytes("a.bin", {10, 11, 12, 13});
    write_bytes("b.bin", {20, 21, 22, 23});
    KbxReader* a = kbx_open_resource("a.bin");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(kbx_reader_getc(a), 10);
    KbxReader* b = kbx_open_resource("a.bin");
    EXPECT_EQ(kbx_reader_getc(b), 10);
    EXPECT_EQ(kbx_reader_getc(b), 11);
    KbxReader* c = kbx_open_resource("B.BIN");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(kbx_reader_getc(c), 20);
    kbx_close_reader(c);
    kbx_close_reader(b);
    // Reader a had taken one byte before b and c came and went. The 11 shows that b, open on the
    // same file, did not move it.
    EXPECT_EQ(kbx_reader_getc(a), 11);
    kbx_close_reader(a);
    EXPECT_EQ(kbx_open_resource("missing.bin"), nullptr);
}
