// QZO chunk traversal and record codecs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/qzo.h"
#include "toolkit/kreader.h"
#include "tests/engine/qzo_builder.h"

namespace {

// One walked header, recorded with the step result it gave, so a test can tell a chunk that was
// handled from the overrun that stopped the list.
struct Seen {
    uint16_t tag;
    QzChunkStep step;
};

// Walks the chunks of [start, end) of a buffer through a reader with the
// traversal rule and records what it sees. Bounded by a step count so a
// loop shows as a failure.
std::vector<Seen> walk(const std::vector<uint8_t>& bytes, int64_t start, int64_t end)
{
    std::vector<Seen> seen;
    KbxReader* r = kbx_reader_from_memory(bytes.data(), bytes.size());
    // The end is clamped to the data, so a parent that claims more bytes than the buffer holds is
    // walked only as far as the bytes go.
    QzChunkCursor c{start, end < int64_t(bytes.size()) ? end : int64_t(bytes.size())};
    for (int guard = 0; guard < 1000; guard++) {
        QzChunkHeader h;
        QzChunkStep s = qz_read_chunk_header(r, &c, &h);
        // END is not recorded, but an OVERRUN is, and the loop goes on after it. The expected
        // lists hold a single OVERRUN as their last entry, so the cursor must report END on the
        // following call.
        if (s == QZO_CHUNK_END)
            break;
        seen.push_back({h.tag, s});
    }
    kbx_close_reader(r);
    return seen;
}

struct WalkCase {
    const char* what;
    std::vector<uint8_t> payload;  // the parent's sub-chunks
    // Added to the end offset handed to walk(), which clamps it again.
    int64_t parent_extra;          // bytes the parent claims beyond the payload
    std::vector<Seen> expect;
};

std::vector<uint8_t> chunks(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The length goes into the header as given and is independent of the payload, which is how the bad
// cases are made. It counts the 6-byte header, so a consistent chunk has length = payload + 6, as
// in (10, 4) or (7, 1).
std::vector<uint8_t> chunk(uint16_t tag, int32_t length, size_t payload)
{
    QzoBuilder b;
    b.header(tag, length);
    b.bytes.resize(b.bytes.size() + payload, 0xEE);
    return b.bytes;
}

TEST(QzoChunkWalk, FollowsTheTraversalRule)
{
    // An unknown chunk with sub-chunks inside it: skipped whole.
    QzoBuilder unknown;
    // If the walk went into this chunk instead of stepping over it, the inner version tag would
    // show up as an extra entry.
    unknown.open(0x7777).chunk_i32(QZOCHUNK_VERSION, 1).close();

    // Offsets count from the 4 leading bytes. In the overrun case the second chunk starts at 14
    // and claims to end at 64, while the parent ends at 34, so the valid third chunk is never
    // reached. With 0x7FFFFFFF, 14 + length wraps negative in 32 bits and would look as if it
    // fitted, so the sum needs 64 bits. Lengths 0 and 5 are shorter than the header itself.
    const WalkCase cases[] = {
        {"empty parent", {}, 0, {}},
        {"two chunks, the last ends exactly at the parent's end",
         chunks({chunk(0x0000, 10, 4), chunk(0x0100, 7, 1)}), 0,
         {{0x0000, QZO_CHUNK_HANDLE}, {0x0100, QZO_CHUNK_HANDLE}}},
        {"unknown tag skipped with its sub-chunks", chunks({unknown.bytes, chunk(0x0101, 10, 4)}), 0,
         {{0x7777, QZO_CHUNK_HANDLE}, {0x0101, QZO_CHUNK_HANDLE}}},
        {"a chunk overrunning its parent ends the list",
         chunks({chunk(0x0000, 10, 4), chunk(0x0100, 50, 4), chunk(0x0101, 10, 4)}), 0,
         {{0x0000, QZO_CHUNK_HANDLE}, {0x0100, QZO_CHUNK_OVERRUN}}},
        {"length 0 ends the list instead of looping", chunks({chunk(0x0100, 0, 4), chunk(0x0101, 10, 4)}), 0,
         {{0x0100, QZO_CHUNK_OVERRUN}}},
        {"length 5 ends the list", chunks({chunk(0x0100, 5, 4), chunk(0x0101, 10, 4)}), 0,
         {{0x0100, QZO_CHUNK_OVERRUN}}},
        {"negative length ends the list", chunks({chunk(0x0000, 10, 4), chunk(0x0100, -12, 4)}), 0,
         {{0x0000, QZO_CHUNK_HANDLE}, {0x0100, QZO_CHUNK_OVERRUN}}},
        {"length that overflows start + length in 32 bits", chunks({chunk(0x0000, 10, 4), chunk(0x0100, 0x7FFFFFFF, 4)}),
         0, {{0x0000, QZO_CHUNK_HANDLE}, {0x0100, QZO_CHUNK_OVERRUN}}},
        {"a partial header at the end is not read", chunks({chunk(0x0000, 10, 4), {0x01, 0x00, 0x07}}), 0,
         {{0x0000, QZO_CHUNK_HANDLE}}},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.what);
        // With start at 0, a length mistaken for an absolute end offset would give the same
        // result; here a first chunk of length 10 must end at 14.
        std::vector<uint8_t> bytes(4, 0);  // an offset, so start is not 0
        bytes.insert(bytes.end(), c.payload.begin(), c.payload.end());
        std::vector<Seen> got = walk(bytes, 4, int64_t(bytes.size()) + c.parent_extra);
        // Fatal on mismatch, because the loop below indexes both lists by got.size().
        ASSERT_EQ(got.size(), c.expect.size());
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].tag, c.expect[i].tag);
            EXPECT_EQ(got[i].step, c.expect[i].step);
        }
    }
}

TEST(QzoChunkWalk, HeaderAndChildrenCursor)
{
    QzChunkCursor c{100, 200};
    QzChunkHeader h;
    // The step takes the tag and length directly, so the rule is checked without a reader: 100 +
    // 40 = 140 fits within 200.
    ASSERT_EQ(qz_chunk_step(&c, QZOCHUNK_SEGMENTS, 40, &h), QZO_CHUNK_HANDLE);
    EXPECT_EQ(h.start, 100);
    EXPECT_EQ(h.end, 140);
    EXPECT_EQ(h.length, 40);
    EXPECT_EQ(h.tag, QZOCHUNK_SEGMENTS);
    // The parent cursor is already past the chunk when the step returns, so the next header is
    // found however much of the body a caller reads.
    EXPECT_EQ(c.pos, 140);
    // Children begin after the 6-byte header and the 4 bytes of the chunk's own data, 100 + 6 + 4
    // = 110, and are bounded by the chunk's end, not the parent's 200.
    QzChunkCursor kids = qz_chunk_children(&h, 4);
    EXPECT_EQ(kids.pos, 110);
    EXPECT_EQ(kids.end, 140);
}

TEST(QzoCodecs, LittleEndianValues)
{
    uint8_t p[4];
    // -2 is 0xFFFFFFFE, so the low byte 0xFE must come first.
    qzo_put_i32(p, -2);
    EXPECT_EQ(p[0], 0xFE);
    EXPECT_EQ(p[3], 0xFF);
    EXPECT_EQ(qzo_get_i32(p), -2);
    qzo_put_u16(p, 0x0303);
    EXPECT_EQ(qzo_get_u16(p), 0x0303);
    qzo_put_f32(p, 1.0f);
    EXPECT_EQ(qzo_get_u32(p), 0x3F800000u);
    EXPECT_EQ(qzo_get_f32(p), 1.0f);
    qzo_put_i16(p, -1024);
    EXPECT_EQ(qzo_get_i16(p), -1024);
}

TEST(QzoCodecs, RecordsRoundTripWithOpaqueBytes)
{
    // Vertex.
    uint8_t vb[QZO_VERTEX_RECORD_SIZE];
    // The step is odd, so no byte value repeats within 256 bytes and a swapped or dropped field
    // shows in the memcmp.
    for (int i = 0; i < QZO_VERTEX_RECORD_SIZE; i++)
        vb[i] = uint8_t(i * 7 + 1);
    QzVertex v{};
    qzo_decode_vertex(vb, &v);
    EXPECT_EQ(v.normal[0], qzo_get_i16(vb + 12));
    uint8_t vb2[QZO_VERTEX_RECORD_SIZE];
    qzo_encode_vertex(vb2, &v);
    EXPECT_EQ(0, std::memcmp(vb, vb2, sizeof vb));

    // Face: reserved bytes and NaN patterns kept as words.
    uint8_t fb[QZO_FACE_RECORD_SIZE];
    for (int i = 0; i < QZO_FACE_RECORD_SIZE; i++)
        fb[i] = uint8_t(0xFF - i * 3);
    QzFace f{};
    // The corner indices travel beside the face, not in it, so encoding needs the same array back.
    int32_t corner[3];
    qzo_decode_face(fb, &f, corner);
    EXPECT_EQ(f.front_material, qzo_get_u16(fb));
    EXPECT_EQ(corner[2], qzo_get_i32(fb + 12));
    // Compared as a 32-bit word, since a float comparison would fail for a NaN even when the bits
    // match.
    EXPECT_EQ(f.u[1], qzo_get_i32(fb + 20));
    EXPECT_EQ(f.flags, fb[58]);
    EXPECT_EQ(f.reserved[1], fb[60]);
    uint8_t fb2[QZO_FACE_RECORD_SIZE];
    qzo_encode_face(fb2, &f, corner);
    EXPECT_EQ(0, std::memcmp(fb, fb2, sizeof fb));

    // Keys: floats at odd offsets, uninterpreted bytes carried.
    uint8_t rb[QZO_ROTATION_KEY_SIZE];
    for (int i = 0; i < QZO_ROTATION_KEY_SIZE; i++)
        rb[i] = uint8_t(i * 13 + 5);
    // Known values go over the pattern after it is filled; the bytes between them keep the pattern
    // and are checked only by the final memcmp.
    qzo_put_i32(rb, 77);
    qzo_put_f32(rb + 6, 0.25f);
    qzo_put_f32(rb + 26, -0.5f);
    qzo_put_f32(rb + 106, 2.0f);
    QzKeyframe k;
    qzo_decode_rotation_key(rb, &k);
    EXPECT_EQ(int32_t(k.frame), 77);
    EXPECT_EQ(float(k.tension), 0.25f);
    EXPECT_EQ(float(k.value[0]), -0.5f);
    EXPECT_EQ(float(k.accumulated[0]), 2.0f);
    uint8_t rb2[QZO_ROTATION_KEY_SIZE];
    qzo_encode_rotation_key(rb2, &k);
    EXPECT_EQ(0, std::memcmp(rb, rb2, sizeof rb));

    uint8_t pb[QZO_POSITION_KEY_SIZE];
    for (int i = 0; i < QZO_POSITION_KEY_SIZE; i++)
        pb[i] = uint8_t(i * 11 + 3);
    qzo_put_f32(pb + 34, 7.5f);
    QzKeyframe pk;
    qzo_decode_position_key(pb, &pk);
    EXPECT_EQ(float(pk.value[2]), 7.5f);
    // The position key yields zero here, unlike the rotation key, which reads this field from its
    // record.
    EXPECT_EQ(float(pk.accumulated[0]), 0.0f);
    uint8_t pb2[QZO_POSITION_KEY_SIZE];
    qzo_encode_position_key(pb2, &pk);
    EXPECT_EQ(0, std::memcmp(pb, pb2, sizeof pb));
}

TEST(QzoStrings, AreBoundedToEightyBytes)
{
    auto reader = [](const std::vector<uint8_t>& b) { return kbx_reader_from_memory(b.data(), b.size()); };
    std::string s79(79, 'a'), s80(80, 'b');

    std::vector<uint8_t> b79(s79.begin(), s79.end());
    b79.push_back(0);
    KbxReader* r = reader(b79);
    EXPECT_EQ(std::string(qz_read_string(r)), s79);
    // 79 characters plus the terminator, which is consumed too.
    EXPECT_EQ(kbx_reader_tell(r), 80);
    kbx_close_reader(r);

    // 80 characters lose their terminator; the next string read is empty.
    std::vector<uint8_t> two(s80.begin(), s80.end());
    // The first read stops at offset 80 with the zero still unread; the second takes that zero as
    // an empty string, and the third is back in step at "x".
    two.push_back(0);
    two.push_back('x');
    two.push_back(0);
    r = reader(two);
    EXPECT_EQ(std::string(qz_read_string(r)), s80);
    EXPECT_EQ(std::string(qz_read_string(r)), "");
    EXPECT_EQ(std::string(qz_read_string(r)), "x");
    kbx_close_reader(r);

    // No terminator before the chunk's end, or before the end of the data:
    // bounded and terminated.
    std::vector<uint8_t> cut = {'a', 'b', 'c', 'd', 'e'};
    r = reader(cut);
    // The second argument is an end position, not a count: repeating 3 at offset 3 gives an empty
    // string, where a count would give "de".
    EXPECT_EQ(std::string(qz_read_string(r, 3)), "abc");
    EXPECT_EQ(kbx_reader_tell(r), 3);
    EXPECT_EQ(std::string(qz_read_string(r, 3)), "");
    EXPECT_EQ(std::string(qz_read_string(r)), "de");
    EXPECT_EQ(std::string(qz_read_string(r)), "");
    kbx_close_reader(r);
}

TEST(QzoBuilderSizes, MatchTheWriterSums)
{
    // A material adds name length + 1 + 105; a segment adds its names and
    // records + 172; an empty object has a 6-byte material list.
    QzoFixture f;
    f.object_name = "obj";
    QzoFixtureMaterial m;
    m.name = "stone";
    f.materials.push_back(m);
    QzoFixtureSegment s;
    s.name = "seg";
    s.vertices = {qzo_vertex(0, 0, 0), qzo_vertex(1, 0, 0), qzo_vertex(0, 1, 0)};
    float uv[3] = {0, 1, 0};
    s.faces = {qzo_face(0, 0, 0, 1, 2, uv, uv, uv)};
    f.segments.push_back(s);
    std::vector<uint8_t> file = qzo_build(f);
    // 6 + (5 + 1 + 105) = 117 for "stone".
    int64_t materials = 6 + (5 + 1 + QZO_MATERIAL_FIXED_SIZE);
    // 10 + (4 + 54 + 61 + 172) = 301 for three vertices and one face.
    int64_t segments = 10 + (3 + 1 + 18 * 3 + 61 + QZO_SEGMENT_FIXED_SIZE);
    int64_t expect = 6 + 10 + 8 + 8 + materials + (6 + 3 + 1) + 10 + segments;
    EXPECT_EQ(int64_t(file.size()), expect);
    // The length field follows the 2-byte tag, and the outermost chunk spans the whole file, its
    // own header included.
    EXPECT_EQ(qzo_get_i32(&file[2]), int32_t(file.size()));
}

}  // namespace
