// chunklist: its whole output for small files made in code, compared byte
// for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/asset_files.h"
#include "tests/engine/qzo_builder.h"
#include "tests/toolkit/run_program.h"

namespace {

// Runs the chunklist program on small QZO files and compares its exit code and whole output with
// text written out here. QzoBuilder makes the bytes, an AssetDir holds the file, run_program
// starts the tool, and listing() wraps the expected body in the lines printed around it. The cases
// run from a well-formed file through files where the listing ends early to a start without a
// usable file. Chunk lengths are part of the text, so changing a built file means changing its
// listing too.
const char* const kTitle = "Dump QZO\nVersion 2.3\n";

// The path is printed as it was passed on the command line, so the expected text needs the same
// string the test hands to run_program. The closing line is there for runs that stop with an error
// as well.
std::string listing(const std::string& path, const std::string& body)
{
    return std::string(kTitle) + "Attempting to Load QZO file (" + path + ")\n" + body + "Closed QZO file (" + path +
           ")\n";
}

// A file with one chunk of each kind the listing decodes, a colour and a
// pivot chunk it only names, and a tag nobody knows.
std::vector<uint8_t> small_file()
{
    // Each length in kSmallListing counts the chunk's six header bytes, two for the tag and four
    // for the length. The texture list, for example, is 6 + 2 for the count + 6 for "a.pcx" with
    // its ending zero = 14.
    QzoBuilder b;
    b.open(QZOCHUNK_SIGNATURE);
    b.open(QZOCHUNK_VERSION).f32(1.0f).close();
    b.open(QZOCHUNK_SHADETABLELIST).i16(0).close();
    b.open(QZOCHUNK_TEXTURELIST).i16(1).str("a.pcx").close();
    b.open(QZOCHUNK_MATERIALLIST);
    b.chunk_str(QZOCHUNK_MATERIAL_NAME, "m");
    b.chunk_i32(QZOCHUNK_MATERIAL_METHOD, 8);
    // The values after the header make 6 + 1 + 8 + 4 = 19 bytes. The 0xFFFF is listed as -1, so
    // these materials are read as signed.
    b.open(QZOCHUNK_MATERIAL_MIPMAP).u8(1).u16(1).u16(0xFFFF).u16(0).u16(0).u8(2).u8(0).u8(0).u8(3).close();
    b.open(QZOCHUNK_MATERIAL_COLOR).f32(1).f32(2).f32(3).f32(4).close();
    b.open(QZOCHUNK_MATERIAL_END).close();
    b.close();
    b.chunk_str(QZOCHUNK_OBJECTNAME, "obj");
    b.chunk_i32(QZOCHUNK_OBJECTFLAGS, 0);
    b.open(QZOCHUNK_SEGMENTS).i32(1);
    b.chunk_str(QZOCHUNK_SEGMENTNAME, "s");
    b.chunk_i32(QZOCHUNK_SEGMENTFLAGS, 32);
    b.open(QZOCHUNK_VERTICES).i32(1);
    for (int i = 0; i < 18; i++)
        b.u8(0);
    b.close();
    // One face record is 61 bytes, of which the first 16 are given values: two 16-bit materials
    // and three 32-bit vertex numbers. The loop fills the other 45, giving a chunk of 6 + 4 + 61 =
    // 71. Here 0xFFFF is listed as 65535, unlike the mipmap materials.
    b.open(QZOCHUNK_FACES).i32(1).u16(0).u16(0xFFFF).i32(0).i32(0).i32(0);
    for (int i = 0; i < 61 - 16; i++)
        b.u8(0);
    b.close();
    b.open(QZOCHUNK_SEGMENTPIVOT).f32(0).f32(0).f32(0).close();
    b.close();
    b.open(0x1234).u16(7).close();
    b.close();
    return b.bytes;
}

// Tags are printed in hexadecimal, padded to four places, and lengths in decimal. The end of a
// material repeats the name read from its name chunk.
const char* const kSmallListing =
    "\nChunk found! Tag: 303   Length:282\nTag Type: QZOCHUNK_SIGNATURE\n"
    "\nChunk found! Tag:   0   Length:10\nTag Type: QZOCHUNK_VERSION\nVersion Number: 1.000000\n"
    "\nChunk found! Tag:2000   Length:8\nTag Type: QZOCHUNK_SHADETABLELIST\n"
    "There are 0 tables used by this object\n"
    "\nChunk found! Tag:2010   Length:14\nTag Type: QZOCHUNK_TEXTURELIST\n"
    "There are 1 textures used by this object\nTexture 0: a.pcx\n"
    "\nChunk found! Tag:2100   Length:71\nTag Type: QZOCHUNK_MATERIALLIST\n"
    "\nChunk found! Tag:2101   Length:8\nTag Type: QZOCHUNK_MATERIAL_NAME\nMaterial Name: m\n"
    "\nChunk found! Tag:2102   Length:10\nTag Type: QZOCHUNK_MATERIAL_METHOD\nRender Method: 8\n"
    "\nChunk found! Tag:2108   Length:19\nTag Type: QZOCHUNK_MATERIAL_MIPMAP\nMipMap: 1\n"
    "Mip Material 1: 1\nMip Material 2: -1\nMip Material 3: 0\nMip Material 4: 0\n"
    "Mip Map Shift 1: 2\nMip Map Shift 2: 0\nMip Map Shift 3: 0\nMip Map Shift 4: 3\n"
    "\nChunk found! Tag:2109   Length:22\nTag Type: UNKNOWN\n"
    "\nChunk found! Tag:2199   Length:6\nTag Type: QZOCHUNK_MATERIAL_END\nEnd of material m\n\n"
    "\nChunk found! Tag: 100   Length:10\nTag Type: QZOCHUNK_OBJECTNAME\nObject Name: obj\n"
    "\nChunk found! Tag: 101   Length:10\nTag Type: QZOCHUNK_OBJECTFLAGS\nObject Flags: 0\n"
    "\nChunk found! Tag:1000   Length:145\nTag Type: QZOCHUNK_SEGMENTS\nNumber of segments: 1\n"
    "\nChunk found! Tag:1010   Length:8\nTag Type: QZOCHUNK_SEGMENTNAME\nSegment Name: s\n"
    "\nChunk found! Tag:1020   Length:10\nTag Type: QZOCHUNK_SEGMENTFLAGS\nObject Flags: 32\n"
    "\nChunk found! Tag:1030   Length:28\nTag Type: QZOCHUNK_VERTICES\nNumber of vertices: 1\n"
    "\nChunk found! Tag:1040   Length:71\nTag Type: QZOCHUNK_FACES\nNumber of faces: 1\n"
    "Front Material: 0\nBack Material: 65535\nVert 1: 0\nVert 2: 0\nVert 3: 0\n"
    "\nChunk found! Tag:1f00   Length:18\nTag Type: UNKNOWN\n"
    "\nChunk found! Tag:1234   Length:8\nTag Type: UNKNOWN\n";

TEST(Chunklist, ListsASmallFileByteForByte)
{
    AssetDir dir;
    std::vector<uint8_t> bytes = small_file();
    ASSERT_EQ(bytes.size(), 282u);  // the lengths of the expected text
    std::string path = dir.write("small.qzo", bytes);
    ProgramRun run = run_program("chunklist", {path});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, listing(path, kSmallListing));
}

TEST(Chunklist, StopsWhereTheFileOrItsParentSaysSo)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string body;
        int code = 0;  // 1 when a chunk does not fit: the listing stops with the reason
    };
    std::vector<Case> cases;
    {
        QzoBuilder b;  // not a QZO file: its one header, nothing more
        b.open(QZOCHUNK_VERSION).f32(1.0f).close();
        b.open(QZOCHUNK_OBJECTNAME).str("never").close();
        // The exit code stays 0. The version chunk's tag is named but its number isn't printed,
        // and the object name after it isn't reached.
        cases.push_back({"first tag not the signature", b.bytes,
                         "\nChunk found! Tag:   0   Length:10\nTag Type: QZOCHUNK_VERSION\n"});
    }
    {
        QzoBuilder b;  // a chunk overrunning the signature: named, not decoded, the listing stops
        b.open(QZOCHUNK_SIGNATURE);
        // header() writes the length it is given, so the child at offset 6 claims to reach 6 + 40
        // = 46 while the signature ends at 6 + 6 + 4 = 16. The flags chunk after the signature
        // must not be listed.
        b.header(QZOCHUNK_OBJECTNAME, 40).str("abc");
        b.close();
        b.open(QZOCHUNK_OBJECTFLAGS).i32(9).close();
        cases.push_back({"overrun", b.bytes,
                         "\nChunk found! Tag: 303   Length:16\nTag Type: QZOCHUNK_SIGNATURE\n"
                         "\nChunk found! Tag: 100   Length:40\nTag Type: QZOCHUNK_OBJECTNAME\n"
                         "Chunk at offset 6 runs past the end of its parent (offset 16)\n",
                         1});
    }
    {
        QzoBuilder b;  // a length under a header's six bytes inside a segment list
        b.open(QZOCHUNK_SIGNATURE);
        b.open(QZOCHUNK_SEGMENTS).i32(1);
        // Three bytes can't cover the header itself, and stepping on by that length would land
        // inside it. The offset 16 in the message is 6 for the signature's header plus 6 + 4 for
        // the segment list's header and count.
        b.header(QZOCHUNK_SEGMENTNAME, 3).str("ab");
        b.close();
        b.chunk_str(QZOCHUNK_OBJECTNAME, "never");
        b.close();
        cases.push_back({"short length", b.bytes,
                         "\nChunk found! Tag: 303   Length:37\nTag Type: QZOCHUNK_SIGNATURE\n"
                         "\nChunk found! Tag:1000   Length:19\nTag Type: QZOCHUNK_SEGMENTS\nNumber of segments: 1\n"
                         "\nChunk found! Tag:1010   Length:3\nTag Type: QZOCHUNK_SEGMENTNAME\n"
                         "Chunk at offset 16 is shorter than its header (length 3)\n",
                         1});
    }
    {
        QzoBuilder b;  // more faces counted than the chunk holds: those that are there
        b.open(QZOCHUNK_SIGNATURE);
        b.open(QZOCHUNK_SEGMENTS).i32(1);
        // The count says 1000 but only one 61-byte record follows. The listing prints that one and
        // ends normally, with exit code 0.
        b.open(QZOCHUNK_FACES).i32(1000).u16(3).u16(4).i32(5).i32(6).i32(7);
        for (int i = 0; i < 61 - 16; i++)
            b.u8(0);
        b.close();
        b.close();
        b.close();
        cases.push_back({"short face list", b.bytes,
                         "\nChunk found! Tag: 303   Length:87\nTag Type: QZOCHUNK_SIGNATURE\n"
                         "\nChunk found! Tag:1000   Length:81\nTag Type: QZOCHUNK_SEGMENTS\nNumber of segments: 1\n"
                         "\nChunk found! Tag:1040   Length:71\nTag Type: QZOCHUNK_FACES\nNumber of faces: 1000\n"
                         "Front Material: 3\nBack Material: 4\nVert 1: 5\nVert 2: 6\nVert 3: 7\n"});
    }
    {
        QzoBuilder b;  // a signature longer than the file: the file ends inside it
        // The claimed 1000 bytes exceed the 16 in the file, 6 for this header and 10 for the flags
        // chunk. The signature is named before the error, and the complete flags chunk behind it
        // isn't listed.
        b.header(QZOCHUNK_SIGNATURE, 1000);
        b.open(QZOCHUNK_OBJECTFLAGS).i32(9).close();
        cases.push_back({"truncated", b.bytes,
                         "\nChunk found! Tag: 303   Length:1000\nTag Type: QZOCHUNK_SIGNATURE\n"
                         "The file ends inside the chunk at offset 0 (file length 16)\n",
                         1});
    }
    {
        // Three bytes: not even a whole header.
        cases.push_back({"shorter than a header", {0x03, 0x03, 0x10},
                         "The file ends inside the chunk at offset 0 (file length 3)\n", 1});
    }
    AssetDir dir;
    for (const Case& c : cases) {
        std::string path = dir.write("case.qzo", c.bytes);
        ProgramRun run = run_program("chunklist", {path});
        EXPECT_EQ(run.code, c.code) << c.what;
        EXPECT_EQ(run.out, listing(path, c.body)) << c.what;
    }
}

TEST(Chunklist, UsageAndMissingFile)
{
    ProgramRun usage = run_program("chunklist", {});
    EXPECT_EQ(usage.code, 1);
    // Without a file name nothing is loaded: the usage text follows the title directly, without
    // the loading and closing lines that listing() adds.
    EXPECT_EQ(usage.out, std::string(kTitle) + "\nUsage: chunklist filename.qzo\n");

    AssetDir dir;
    std::string path = dir.path("missing.qzo");
    ProgramRun missing = run_program("chunklist", {path});
    EXPECT_EQ(missing.code, 1);
    // The closing line is printed even though the open failed, so this equals listing() with the
    // "Could not open" line as its body.
    EXPECT_EQ(missing.out, std::string(kTitle) + "Attempting to Load QZO file (" + path + ")\nCould not open " + path +
                               "\nClosed QZO file (" + path + ")\n");
}

}  // namespace
