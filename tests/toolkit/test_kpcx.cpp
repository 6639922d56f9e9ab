// PCX pictures: the row code, round trips and hostile files.
#include "files_fixture.h"

namespace {

// Codes a row through a scratch stream; `behind` is the byte after the row.
std::vector<uint8_t> encode(std::vector<uint8_t> row, uint8_t behind)
{
    // The length is taken before the spare byte is added, so that byte is visible to the encoder
    // but is not part of the row.
    int n = int(row.size());
    row.push_back(behind);
    FILE* f = std::tmpfile();
    kbx_encode_pcx_row(row.data(), f, n);
    return read_back(f);
}

std::vector<uint8_t> repeat(int n, uint8_t v) { return std::vector<uint8_t>(size_t(n), v); }

TEST(KbxPcxRow, EncoderTable)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> row;
        uint8_t behind;
        std::vector<uint8_t> code;
    };
    // A byte from 0xC1 up holds a count in its low 6 bits, 63 at most. The encoder compares each
    // pixel with the next one, so a run's last pixel, which differs from its successor, is coded
    // alone: 63 + 36 + 1 = 100. When the byte behind the row is also 9, the last pixel joins the
    // run, 63 + 37. Single values from 0xC0 up need a count of 1 in front, or they would read as
    // counts; 0xBF does not.
    const Case cases[] = {
        {"5 5 5 7", {5, 5, 5, 7}, 0, {0xC2, 5, 5, 7}},
        {"single C8", {0xC8}, 0, {0xC1, 0xC8}},
        {"single BF", {0xBF}, 0, {0xBF}},
        {"100 x 9, then not 9", repeat(100, 9), 1, {0xFF, 9, 0xE4, 9, 9}},
        {"100 x 9, then 9", repeat(100, 9), 9, {0xFF, 9, 0xE5, 9}},
        {"64 x 3", repeat(64, 3), 0, {0xFF, 3, 3}},
        {"3 x D0", repeat(3, 0xD0), 0, {0xC2, 0xD0, 0xC1, 0xD0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(encode(c.row, c.behind), c.code);
    }
}

// Decodes one row of the given length. The buffer has the slack the decoder needs behind the row
// and is filled with 0xEE, so the caller can see how far the writes went. The result is 0 for a
// full row and -1 when the input ends first.
std::vector<uint8_t> decode(const std::vector<uint8_t>& code, int length, int* result)
{
    KbxReader* r = kbx_reader_from_memory(code.data(), code.size());
    std::vector<uint8_t> row(size_t(length) + KBX_PCX_ROW_SLACK, 0xEE);
    *result = kbx_decode_pcx_row(row.data(), r, length);
    kbx_close_reader(r);
    return row;
}

TEST(KbxPcxRow, DecoderStopsAtTheRowAndAtTheEnd)
{
    int result;
    std::vector<uint8_t> row = decode({0xC2, 5, 5, 7}, 4, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(std::vector<uint8_t>(row.begin(), row.begin() + 5), (std::vector<uint8_t>{5, 5, 5, 7, 0xEE}));
    // A run overshooting by 62 stays inside the slack.
    row = decode({0xFF, 1}, 1, &result);
    EXPECT_EQ(result, 0);
    // 0xFF is a count of 63 for a row of 1, so the bytes 0 to 62 are written and 63 is the first
    // one left alone.
    EXPECT_EQ(row[62], 1);
    EXPECT_EQ(row[63], 0xEE);
    // A count byte whose value byte is missing. The next case ends between codes, after 2 of 4
    // pixels.
    decode({0xC5}, 4, &result);
    EXPECT_EQ(result, -1);
    decode({1, 2}, 4, &result);
    EXPECT_EQ(result, -1);
}

class Pcx : public FilesTest {};

TEST_F(Pcx, RoundTripKeepsPixelsAndPalette)
{
    // Covers odd widths, a single pixel, a width just above the longest run of 63, and 320, which
    // needs both bytes of the line length.
    const int sizes[][2] = {{3, 2}, {1, 1}, {64, 9}, {255, 3}, {320, 200}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(s[0]);
        KbxBlock* b = test_block(s[0], s[1], uint32_t(s[0] * 31 + s[1]), s[0] == 64 ? 3 : 256);
        // The last pixel equal to the spare byte (0) codes it into the run.
        kbx_block_pixels(b)[s[0] * s[1] - 1] = 0;
        KbxPalette pal = test_palette(uint32_t(s[1]));
        // 63 is the highest palette value, which fixes the first stored palette byte at 63 x 4 =
        // 252.
        pal.rgb[0] = 63;
        ASSERT_EQ(kbx_save_pcx("t.pcx", b, &pal), 0);
        std::vector<uint8_t> file = read_bytes("t.pcx");
        // The header is 128 bytes, and the marker 12 with its 768 palette bytes takes the last
        // 769. The rows lie in between, so the file has to be longer than the two together.
        ASSERT_GT(file.size(), 128u + 769u);
        EXPECT_EQ(file[64], 0x13);
        EXPECT_EQ(file[66] | (file[67] << 8), s[0]);  // bytes per line = width, odd too
        EXPECT_EQ(file[file.size() - 769], 12);
        EXPECT_EQ(file[file.size() - 768], 252);  // 63 x 4
        KbxPalette got = {};
        KbxBlock* back = kbx_load_pcx("t.pcx", &got);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->width, s[0]);
        EXPECT_EQ(back->height, s[1]);
        EXPECT_EQ(pixels_of(back), pixels_of(b));
        EXPECT_TRUE(same_palette(got, pal));
        kbx_free_block(back);
        kbx_free_block(b);
    }
}

// Makes a 128-byte header without rows. The corners are inclusive, so the width is xmax - xmin +
// 1: 10 to 13 is 4 pixels. The fields are 16 bits, low byte first, and those not set here stay 0.
std::vector<uint8_t> pcx_header(int xmin, int ymin, int xmax, int ymax, int line)
{
    std::vector<uint8_t> h(128, 0);
    h[0] = 10;
    h[1] = 5;
    h[2] = 1;
    h[3] = 8;
    kbx_put_u16le(&h[4], uint16_t(xmin));
    kbx_put_u16le(&h[6], uint16_t(ymin));
    kbx_put_u16le(&h[8], uint16_t(xmax));
    kbx_put_u16le(&h[10], uint16_t(ymax));
    kbx_put_u16le(&h[66], uint16_t(line));
    return h;
}

// Appends the marker and 768 palette bytes that count up and start again at 0 after 255. Call it
// after the rows, since the palette closes the file.
void add_palette(std::vector<uint8_t>& f)
{
    f.push_back(12);
    for (int i = 0; i < 768; i++)
        f.push_back(uint8_t(i));
}

TEST_F(Pcx, LinesLongerOrShorterThanTheWidth)
{
    // 2 x 2 picture, 7 bytes per line: the extra bytes are dropped.
    std::vector<uint8_t> f = pcx_header(0, 0, 1, 1, 7);
    // The values run from 0 to 16, below the range of count bytes, so each one stands for itself
    // in the row code.
    for (int row = 0; row < 2; row++)
        for (int i = 0; i < 7; i++)
            f.push_back(uint8_t(10 * row + i));
    add_palette(f);
    write_bytes("a.pcx", f);
    KbxPalette pal;
    KbxBlock* b = kbx_load_pcx("a.pcx", &pal);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(pixels_of(b), (std::vector<uint8_t>{0, 1, 10, 11}));
    EXPECT_EQ(pal.rgb[5], 1);  // 5 >> 2
    kbx_free_block(b);
    // 4 x 2 with 2 bytes per line: the rest of each row stays 0.
    f = pcx_header(10, 20, 13, 21, 2);
    // Two bytes per line for a width of 4: the second line must start at 3 and not fill up the
    // first row.
    f.insert(f.end(), {1, 2, 3, 4});
    add_palette(f);
    write_bytes("b.pcx", f);
    b = kbx_load_pcx("b.pcx", &pal);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(pixels_of(b), (std::vector<uint8_t>{1, 2, 0, 0, 3, 4, 0, 0}));
    kbx_free_block(b);
}

// Each file is refused (null) without reading or writing out of bounds.
TEST_F(Pcx, HostileFilesGiveNull)
{
    KbxBlock* b = test_block(9, 4, 1);
    KbxPalette pal = test_palette(1);
    ASSERT_EQ(kbx_save_pcx("good.pcx", b, &pal), 0);
    kbx_free_block(b);
    // A good file to start from, so the cases copied from it differ in one byte or are cut short.
    std::vector<uint8_t> good = read_bytes("good.pcx");

    struct Case {
        const char* what;
        std::vector<uint8_t> file;
    };
    std::vector<Case> cases;
    std::vector<uint8_t> f = good;
    f[0] = 11;
    cases.push_back({"manufacturer not 10", f});
    f = good;
    f[3] = 4;
    cases.push_back({"4 bits per pixel", f});
    cases.push_back({"xmax below xmin", pcx_header(5, 0, 4, 0, 1)});
    cases.push_back({"header only", pcx_header(0, 0, 9, 9, 10)});
    cases.push_back({"truncated rows", std::vector<uint8_t>(good.begin(), good.begin() + 140)});
    cases.push_back({"truncated palette", std::vector<uint8_t>(good.begin(), good.end() - 100)});
    cases.push_back({"short header", std::vector<uint8_t>(good.begin(), good.begin() + 100)});
    // 65535 - 0 + 1 is 65536, which would be 0 in 16 bits.
    f = pcx_header(0, 0, 65535, 0, 65535);
    f.insert(f.end(), 100, 0xFF);
    cases.push_back({"width 65536", f});
    // 32767 x 32767 is more than a billion pixels, claimed by a file of 1128 bytes.
    f = pcx_header(0, 0, 32766, 32766, 32767);
    f.insert(f.end(), 1000, 0xFF);
    cases.push_back({"huge picture, tiny file", f});
    // With 0 bytes per line the rows use up no input, so running out of data cannot stop a picture
    // of 32513 x 25396.
    f = pcx_header(0, 0, 32512, 25395, 0);
    f.insert(f.end(), 786, 0);  // read as the marker and the palette
    cases.push_back({"huge picture of empty lines", f});
    // Here each of the 32767 rows has its byte and the palette is in place, so nothing is missing.
    // About 33 KB still ask for over a billion pixels, and the file must be refused for that.
    f = pcx_header(0, 0, 32766, 32766, 1);
    f.insert(f.end(), 32767, 0x01);
    add_palette(f);
    cases.push_back({"huge picture of 1-byte lines", f});
    // This case must be pushed last: f is used again after the loop, with a palette added, as the
    // file that has to load.
    f = pcx_header(0, 0, 0, 0, 1);
    f.push_back(0xFF);  // runs past the last row by 62
    f.push_back(7);
    cases.push_back({"overshoot, no palette", f});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_bytes("bad.pcx", c.file);
        KbxPalette p;
        EXPECT_EQ(kbx_load_pcx("bad.pcx", &p), nullptr);
    }
    // The overshooting run is fine once the palette is there.
    add_palette(f);
    write_bytes("over.pcx", f);
    b = kbx_load_pcx("over.pcx", &pal);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(pixels_of(b), std::vector<uint8_t>{7});
    kbx_free_block(b);
    EXPECT_EQ(kbx_load_pcx("nofile.pcx", &pal), nullptr);
}

TEST_F(Pcx, SaverReportsFailures)
{
    KbxBlock* b = test_block(4, 4, 2);
    KbxPalette pal = test_palette(2);
    // A directory of that name keeps the saver from opening its output file.
    std::filesystem::create_directory("dir.pcx");
    EXPECT_EQ(kbx_save_pcx("dir.pcx", b, &pal), 1);
    EXPECT_EQ(kbx_save_pcx("x.pcx", nullptr, &pal), 1);
    // A full disk shows at the close.
    if (FILE* full = std::fopen("/dev/full", "wb")) {
        // On Linux, writes to this device fail as on a full disk. One byte stays in the stream's
        // buffer, so the error does not appear until the buffer is flushed. Where the device does
        // not exist, this check is skipped.
        std::fwrite("x", 1, 1, full);
        EXPECT_EQ(kbx_finish_file(full), 1);
    }
    kbx_free_block(b);
}

}  // namespace
