// The QZO object writer: a loaded object written back gives the file it
// came from; the used-only numbering; the inverse face conversions; list
// capacities; and objalign in a child process.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/qz.h"
#include "tests/engine/asset_files.h"
#include "tests/engine/qzo_builder.h"
#include "tests/engine/qzo_bytes.h"
#include "tests/engine/qzo_fixture.h"
#include "tests/engine/texture_binding.h"
#include "tests/toolkit/run_program.h"
#include "tools/qzowriter/qzsave.h"

namespace {

// The reader's fixture with every chunk the writer emits, so that writing
// what was read gives the same bytes: each material has all its chunks and
// its mip materials name materials of the file.
QzoFixture complete_fixture()
{
    // Starts from the reader's good fixture and changes just what would keep a rewritten file from
    // matching: a mip entry is pointed at material 0, and the optional chunks of the second
    // material are switched on with values for them.
    QzoFixture f = qzo_good_fixture();
    f.materials[0].mip[3] = 0;
    QzoFixtureMaterial& wing = f.materials[1];
    // The has_ flags decide whether the fixture carries these chunks. Without them the input would
    // be shorter than the writer's output and a byte comparison would fail.
    wing.has_texnum = wing.has_table = wing.has_colour = true;
    wing.texnum = 1;
    wing.colour[0] = 1.0f, wing.colour[1] = 2.0f, wing.colour[2] = 3.0f, wing.colour[3] = 4.0f;
    return f;
}

// Gives each test a reset engine, the fixture's asset files and one set of empty tables. TearDown
// frees one set, so a test that wants other tables calls free_tables() and then fresh_tables(),
// leaving exactly one set to free at the end.
class Writer : public ::testing::Test {
protected:
    AssetDir dir;
    void SetUp() override
    {
        pc_reset();
        qzo_write_fixture_assets(dir);
        fresh_tables();
    }
    void TearDown() override { free_tables(); }

    // The device is bound first because the texture table is allocated through qz_device. The
    // board flag picks the device that stores float coordinates; shade_tables sets the room for
    // shade tables, which the list capacity test raises above the default 32.
    void fresh_tables(bool board = false, int32_t shade_tables = 32)
    {
        bind_test_texture_device(board);
        qz_alloc_materials(64);
        qz_device.alloc_textures(16);
        qz_alloc_shade_tables(shade_tables);
        qz_set_texture_path((dir.root + "/").c_str());
        qz_set_shade_table_path((dir.root + "/").c_str());
    }
    // Textures are released through the device that is bound now, so this has to run before
    // fresh_tables() binds another one.
    void free_tables()
    {
        qz_device.free_textures();
        qz_free_shade_tables();
        qz_free_materials();
        qz_set_texture_path(nullptr);
        qz_set_shade_table_path(nullptr);
    }
    // Goes through a real file, so the reader is tested from disk. The result is null when loading
    // fails, which callers assert against, and a loaded object is the caller's to free.
    QzObject* load(const std::vector<uint8_t>& bytes, const std::string& name = "in.qzo")
    {
        return qz_load_object(dir.write(name, bytes).c_str(), 0);
    }
    // Writes to out.qzo, replacing the file of an earlier save; tests that load the result
    // afterwards rely on that name. With keep_all 1 the tables are written whole, with 0 just what
    // the object needs. The check is an EXPECT because ASSERT macros return without a value and
    // cannot be used in a function that returns one.
    std::vector<uint8_t> save(const QzObject* o, int32_t keep_all)
    {
        EXPECT_EQ(qz_save_object(dir.path("out.qzo").c_str(), o, keep_all), 1);
        return dir.read_bytes("out.qzo");
    }
};

// The signature chunk wraps the whole file: a two-byte tag, then its length at bytes 2 to 5. A
// correct file therefore holds its own size there. Anything shorter than a header gives -1, which
// matches no size, instead of reading past the end.
int32_t signature_length(const std::vector<uint8_t>& b) { return b.size() >= 6 ? qzo_get_i32(&b[2]) : -1; }

TEST_F(Writer, WritingALoadedObjectGivesItsFileBack)
{
    std::vector<uint8_t> original = qzo_build(complete_fixture());
    QzObject* o = load(original);
    ASSERT_NE(o, nullptr);
    // keep_all is 1 so that entries no face refers to stay in the file; the used-only numbering
    // could drop or reorder them.
    std::vector<uint8_t> written = save(o, 1);
    EXPECT_EQ(signature_length(written), int32_t(written.size()));
    EXPECT_EQ(written, original);  // every chunk, field, key byte and reserved byte
    qz_free_object(o);
}

// The file written byte by byte in the test, read and written again: the
// writer puts every chunk, length, field and loose byte where the layout
// says, independently of any codec the reader shares with it.
TEST_F(Writer, WritesTheByteLayoutOfEveryChunk)
{
    // These bytes are laid out by hand and not by the fixture builder, so a mistake shared by the
    // builder and the writer would show here.
    const std::vector<uint8_t> original = qzo_bytes::small_object();
    ASSERT_EQ(signature_length(original), int32_t(original.size()));
    QzObject* o = load(original);
    ASSERT_NE(o, nullptr);
    const std::vector<uint8_t> written = save(o, 1);
    // Equal sizes are required before the loop indexes both vectors. The loop then stops at the
    // first differing byte and prints its offset, which can be looked up in the layout.
    ASSERT_EQ(written.size(), original.size());
    for (size_t i = 0; i < original.size(); i++)
        ASSERT_EQ(written[i], original[i]) << "first difference at byte " << i;
    qz_free_object(o);
}

TEST_F(Writer, ReadingTheWrittenFileGivesTheSameObject)
{
    // Object a stays loaded while b is read, so both can be compared field by field and both refer
    // to the same table indices.
    QzObject* a = load(qzo_build(complete_fixture()));
    ASSERT_NE(a, nullptr);
    save(a, 1);
    // Into the same tables: every name is found again at its index.
    QzObject* b = qz_load_object(dir.path("out.qzo").c_str(), 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(qz_find_material("hull"), 0);
    EXPECT_EQ(qz_find_material("wing"), 1);
    EXPECT_EQ(qz_find_material(""), 2);  // nothing registered twice
    EXPECT_STREQ(a->name, b->name);
    // The counts are asserted, not just expected, here and below: the loops index both objects
    // with one bound and would run off the shorter array if they differed.
    ASSERT_EQ(a->segment_count, b->segment_count);
    EXPECT_EQ(a->highest_frame, b->highest_frame);
    for (int32_t i = 0; i < a->segment_count; i++) {
        const QzSegment &sa = a->segments[i], &sb = b->segments[i];
        EXPECT_STREQ(sa.name, sb.name);
        EXPECT_EQ(sa.flags, sb.flags);
        ASSERT_EQ(sa.vertex_count, sb.vertex_count);
        for (int32_t v = 0; v < sa.vertex_count; v++) {
            EXPECT_EQ(sa.vertices[v].x, sb.vertices[v].x);
            EXPECT_EQ(sa.vertices[v].y, sb.vertices[v].y);
            EXPECT_EQ(sa.vertices[v].z, sb.vertices[v].z);
            // Normals are compared as raw bytes, which is stricter than float equality: 0.0 and
            // -0.0 would count as different.
            EXPECT_EQ(0, std::memcmp(sa.vertices[v].normal, sb.vertices[v].normal, sizeof sa.vertices[v].normal));
        }
        ASSERT_EQ(sa.face_count, sb.face_count);
        for (int32_t k = 0; k < sa.face_count; k++) {
            const QzFace &fa = sa.faces[k], &fb = sb.faces[k];
            EXPECT_EQ(fa.front_material, fb.front_material);
            EXPECT_EQ(fa.back_material, fb.back_material);
            for (int c = 0; c < 3; c++) {
                // Corners refer to the vertex array of their own object, so they are turned into
                // vertex indices before they can be compared.
                EXPECT_EQ(qz_vertex_index(sa.vertices, fa.corners[c]), qz_vertex_index(sb.vertices, fb.corners[c]));
                EXPECT_EQ(fa.u[c], fb.u[c]);
                EXPECT_EQ(fa.v[c], fb.v[c]);
                EXPECT_EQ(fa.shade[c], fb.shade[c]);
            }
            EXPECT_EQ(0, std::memcmp(fa.normal, fb.normal, sizeof fa.normal));
            EXPECT_EQ(fa.flags, fb.flags);
            EXPECT_EQ(0, std::memcmp(fa.reserved, fb.reserved, sizeof fa.reserved));
        }
        EXPECT_EQ(0, std::memcmp(sa.pivot, sb.pivot, sizeof sa.pivot));
        EXPECT_EQ(0, std::memcmp(sa.local.m, sb.local.m, sizeof sa.local.m));
        ASSERT_EQ(sa.rotation_key_count, sb.rotation_key_count);
        ASSERT_EQ(sa.position_key_count, sb.position_key_count);
        ASSERT_EQ(sa.extra_key_count, sb.extra_key_count);
        // An empty list is equal without looking at its pointers, which may be null; memcmp must
        // not be given null even for zero bytes. One count is enough because the pairs were
        // asserted equal just above.
        auto same_keys = [](const QzKeyframe* a, const QzKeyframe* b, int32_t n) {
            return n == 0 || std::memcmp(a, b, sizeof(QzKeyframe) * size_t(n)) == 0;
        };
        EXPECT_TRUE(same_keys(sa.rotation_keys, sb.rotation_keys, sa.rotation_key_count));
        EXPECT_TRUE(same_keys(sa.position_keys, sb.position_keys, sa.position_key_count));
        EXPECT_TRUE(same_keys(sa.extra_keys, sb.extra_keys, sa.extra_key_count));
        // The hierarchy links point into each object's own segments, so the linked indices are
        // compared. A missing link counts as -1, which keeps it apart from a link to segment 0.
        for (QzSegment* QzSegment::*link : {&QzSegment::child, &QzSegment::next, &QzSegment::extra}) {
            const QzSegment* la = sa.*link;
            const QzSegment* lb = sb.*link;
            EXPECT_EQ(la ? la->index : -1, lb ? lb->index : -1);
        }
    }
    qz_free_object(a);
    qz_free_object(b);
}

TEST_F(Writer, UsedOnlyNumbersWhatTheFacesNeed)
{
    QzoFixture f;
    f.shade_tables = {"fog.tab"};
    f.textures = {"wide.pcx", "small.pcx"};
    // Each name tells how the material is reached: by a front, by a back, through a mip list, or
    // not at all. Their order here gives the numbers 0 to 5 used below.
    const char* names[] = {"front", "backonly", "nomip", "mipper", "lod", "unused"};
    for (const char* n : names) {
        QzoFixtureMaterial m;
        m.name = n;
        m.shades = 8;
        f.materials.push_back(m);
    }
    // Makes the first material need small.pcx, the second texture of the file, so that the order
    // by need differs from the order in the source file.
    f.materials[0].texnum = 1;
    f.materials[2].mip[0] = 5;  // flag clear: "unused" is not wanted
    // With the flag set, the mip entries count as used. All of them name material 4, "lod", which
    // no face mentions, so it can reach the output just through this material.
    f.materials[3].mip_flag = 1;
    for (uint16_t& m : f.materials[3].mip)
        m = 4;
    QzoFixtureSegment s;
    s.name = "s";
    s.vertices = {qzo_vertex(0, 0, 0), qzo_vertex(1, 0, 0), qzo_vertex(0, 1, 0)};
    const float z[3] = {0, 0, 0};
    // The first two numbers are the front and back materials. Face 0 has 0 in front and 1 behind,
    // so "backonly" is reached by a back side alone; the other faces use 2 and 3 on both sides.
    s.faces = {qzo_face(0, 1, 0, 1, 2, z, z, z), qzo_face(2, 2, 0, 1, 2, z, z, z), qzo_face(3, 3, 0, 1, 2, z, z, z)};
    f.segments.push_back(s);

    // Entries already in the tables, which an object's save leaves out.
    QzMaterial taken{};
    // Occupying the first entries moves the object's own materials up: "front" is number 0 in its
    // file but sits at a later table index. A writer that copied table indices instead of
    // renumbering them would fail the checks below.
    std::strcpy(taken.name, "taken");
    qz_add_material(&taken);
    qz_add_texture("taken.pcx", nullptr);
    qz_add_shade_table("taken.tab", 0, 1, static_cast<uint8_t*>(std::calloc(256, 1)));

    QzObject* o = load(qzo_build(f));
    ASSERT_NE(o, nullptr);
    std::vector<uint8_t> written = save(o, 0);
    EXPECT_EQ(signature_length(written), int32_t(written.size()));
    qz_free_object(o);

    // Reloading into empty tables makes each table index equal to the number in the written file,
    // which is what the following checks read.
    free_tables();
    fresh_tables();
    QzObject* back = qz_load_object(dir.path("out.qzo").c_str(), 0);
    ASSERT_NE(back, nullptr);
    const char* expected[] = {"front", "backonly", "nomip", "mipper", "lod"};
    for (int i = 0; i < 5; i++)
        EXPECT_STREQ(qz_materials[i].name, expected[i]) << i;
    EXPECT_EQ(qz_materials[5].name[0], 0);  // "unused" and "taken" stayed out
    // Textures in the order the numbered materials need them.
    EXPECT_EQ(qz_find_texture("small.pcx"), 0);
    EXPECT_EQ(qz_find_texture("wide.pcx"), 1);
    EXPECT_EQ(qz_find_texture("taken.pcx"), QZ_TEXTURE_NOT_FOUND);
    EXPECT_EQ(qz_find_shade_table("fog.tab"), 0);
    // "front" is numbered first and needs small.pcx, which becomes texture 0; "backonly" comes
    // next with wide.pcx, which becomes 1. In the source file the two were the other way round.
    EXPECT_EQ(qz_materials[0].texture, 0);
    EXPECT_EQ(qz_materials[1].texture, 1);
    for (uint16_t m : qz_materials[3].mip_materials)
        EXPECT_EQ(m, 4);
    EXPECT_EQ(qz_materials[2].mip_materials[0], 0);  // an unnumbered material is file number 0
    EXPECT_EQ(back->segments[0].faces[0].back_material, 1);
    qz_free_object(back);
}

// Offsets of the face records of every segment, walked by the chunk rule.
std::vector<size_t> face_records(const std::vector<uint8_t>& file)
{
    std::vector<size_t> out;
    // Steps through sibling chunks and calls visit for each. The cursor is taken by value, so
    // nested walks do not disturb the outer one. A six-byte header must fit before the end, tested
    // before the tag and length are read, and the walk ends as soon as the step does not report a
    // chunk to handle.
    auto walk = [&](QzChunkCursor c, auto&& visit) {
        QzChunkHeader h;
        while (c.pos + 6 <= c.end &&
               qz_chunk_step(&c, qzo_get_u16(&file[size_t(c.pos)]), qzo_get_i32(&file[size_t(c.pos) + 2]), &h) ==
                   QZO_CHUNK_HANDLE)
            visit(h);
    };
    walk(QzChunkCursor{0, int64_t(file.size())}, [&](const QzChunkHeader& sig) {
        walk(qz_chunk_children(&sig, 0), [&](const QzChunkHeader& top) {
            if (top.tag != QZOCHUNK_SEGMENTS)
                return;
            // The segments chunk starts with a four-byte count before its children, so the walk
            // skips 4 bytes; the signature chunk has none and skips 0. The chunks of every segment
            // are siblings here, so the records come out in file order.
            walk(qz_chunk_children(&top, 4), [&](const QzChunkHeader& h) {
                if (h.tag != QZOCHUNK_FACES)
                    return;
                // The count follows the six-byte header and the records follow the count. Record
                // 2, for example, begins at start + 10 + 2 * QZO_FACE_RECORD_SIZE.
                int32_t count = qzo_get_i32(&file[size_t(h.start) + 6]);
                for (int32_t k = 0; k < count; k++)
                    out.push_back(size_t(h.start) + 10 + size_t(k) * QZO_FACE_RECORD_SIZE);
            });
        });
    });
    return out;
}

TEST_F(Writer, BoardCoordinatesGoBackToTheFileFloats)
{
    free_tables();
    fresh_tables(true);  // float coordinates, texture scales 0.5 and 0.25
    std::vector<uint8_t> original = qzo_build(complete_fixture());
    QzObject* o = load(original);
    ASSERT_NE(o, nullptr);
    // Loaded as u x 255 x scale: 0.5 of the first face's second corner.
    EXPECT_FLOAT_EQ(qz_bits_float(o->segments[0].faces[0].u[1]), 0.5f * 255.0f * 0.5f);
    std::vector<uint8_t> written = save(o, 1);
    qz_free_object(o);
    // Equal sizes let the record offsets found in the original serve for the written file too.
    ASSERT_EQ(written.size(), original.size());
    std::vector<size_t> records = face_records(original);
    ASSERT_EQ(records.size(), 3u);
    for (size_t rec : records) {
        // u and v back within float rounding; the shade as it was.
        for (size_t field = 16; field < 40; field += 4)
            EXPECT_FLOAT_EQ(qzo_get_f32(&written[rec + field]), qzo_get_f32(&original[rec + field])) << field;
        EXPECT_EQ(0, std::memcmp(&written[rec + 40], &original[rec + 40], 12));
    }
}

TEST_F(Writer, EmptyObjectAndFailures)
{
    QzObject* o = qz_alloc_object();
    // The tables are empty as well as the object, so this is the smallest file the writer makes:
    // 65 bytes by the sum below.
    std::vector<uint8_t> written = save(o, 0);
    // Version, two empty lists, an empty material list, a one-NUL name, flags
    // and a segments chunk of 10.
    EXPECT_EQ(written.size(), size_t(6 + 10 + 8 + 8 + 6 + 7 + 10 + 10));
    EXPECT_EQ(signature_length(written), int32_t(written.size()));
    ASSERT_GE(written.size(), 10u);
    // The segments chunk comes last, so it is the final 10 bytes: tag, length 10 and a segment
    // count of 0.
    const uint8_t* tail = &written[written.size() - 10];
    EXPECT_EQ(qzo_get_u16(tail), QZOCHUNK_SEGMENTS);
    EXPECT_EQ(qzo_get_i32(tail + 2), 10);
    EXPECT_EQ(qzo_get_i32(tail + 6), 0);
    // A path whose directory does not exist makes the save return 0, the failure value, where
    // success is 1.
    EXPECT_EQ(qz_save_object(dir.path("no/such/dir/out.qzo").c_str(), o, 1), 0);
    qz_free_object(o);
}

TEST_F(Writer, ListsHoldNoMoreThanTheirRoom)
{
    free_tables();
    // Room for 40 tables, two more than a written list can hold.
    fresh_tables(false, 40);
    for (int i = 0; i < 40; i++) {
        std::string name = "t" + std::to_string(i) + ".tab";
        // The returned index is asserted because the material below refers to table 39 by number.
        ASSERT_EQ(qz_add_shade_table(name.c_str(), 0, 1, static_cast<uint8_t*>(std::calloc(256, 1))), i);
    }
    QzMaterial m{};
    std::strcpy(m.name, "last");
    // The written list covers tables 0 to 37, so 39 has no number in the file.
    m.shade_table = 39;  // beyond the list's 38: file number 0
    qz_add_material(&m);
    QzObject* o = qz_alloc_object();
    std::vector<uint8_t> written = save(o, 1);
    EXPECT_EQ(signature_length(written), int32_t(written.size()));
    ASSERT_GT(written.size(), 24u);
    // The list begins at byte 16, after the six-byte signature header and the ten-byte version
    // chunk. Its own header takes another six, which puts the count at byte 22.
    EXPECT_EQ(qzo_get_u16(&written[16]), QZOCHUNK_SHADETABLELIST);
    EXPECT_EQ(qzo_get_i16(&written[22]), 38);
    // The material's table byte follows its shades chunk.
    std::string bytes(written.begin(), written.end());
    // Looks for a chunk header: tag 0x2106 in little-endian order, then length 7, six header bytes
    // and one of data. The length 6 is passed to the string because the pattern contains NUL bytes
    // and would otherwise be cut at the first one. The data byte is then at + 6.
    size_t at = bytes.find(std::string("\x06\x21\x07\x00\x00\x00", 6));
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(written[at + 6], 0);
    qz_free_object(o);
}

// ---------------------------------------------------------------------------
// objalign.
// ---------------------------------------------------------------------------

const char* const kObjalignTitle = "OBJALIGN Utility    version 2.3\n";

TEST(Objalign, UsageAndLoadErrors)
{
    // One argument is too few: the program prints its title and usage and exits with 1.
    ProgramRun usage = run_program("objalign", {"only.qzo"});
    EXPECT_EQ(usage.code, 1);
    EXPECT_EQ(usage.out, std::string(kObjalignTitle) + "\nUsage: \nOBJALIGN file1.QZO file2.QZO\n\n");

    AssetDir dir;
    QzoBuilder b;
    // A version chunk standing alone, with no signature chunk around it, is not accepted as an
    // object file.
    b.open(QZOCHUNK_VERSION).f32(1.0f).close();
    std::string in = dir.write("bad.qzo", b.bytes);
    std::string out = dir.path("out.qzo");
    ProgramRun bad = run_program("objalign", {in, out});
    EXPECT_EQ(bad.code, 1);
    EXPECT_EQ(bad.out, std::string(kObjalignTitle) + "An error has occurred when loading the file.\n\n");
    // The failed load must end the program before it creates the output file.
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(Objalign, CentresTheObjectAndWritesEverythingItLoaded)
{
    AssetDir dir;
    qzo_write_fixture_assets(dir);
    QzoFixture f = complete_fixture();
    // The program runs in a child process, which does not share the search paths or tables of this
    // one. Putting the directory into the names lets the child, and the loads further down, find
    // the files without a path being set.
    for (std::string& t : f.textures)
        t = dir.path(t);
    for (std::string& s : f.shade_tables)
        s = dir.path(s);
    std::string in = dir.write("ship.qzo", qzo_build(f));
    std::string once = dir.path("once.qzo"), twice = dir.path("twice.qzo");
    ProgramRun run = run_program("objalign", {in, once});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, kObjalignTitle);
    // Runs the program on its own output, so any centring or rewriting that is not stable shows up
    // as a byte difference.
    ProgramRun again = run_program("objalign", {once, twice});
    EXPECT_EQ(again.code, 0);
    // Centred already: the same file again.
    EXPECT_EQ(dir.read_bytes("once.qzo"), dir.read_bytes("twice.qzo"));
    // An output that cannot be created is reported, with failure.
    std::string nowhere = dir.path("no/such/dir/out.qzo");
    ProgramRun unwritable = run_program("objalign", {in, nowhere});
    EXPECT_EQ(unwritable.code, 1);
    EXPECT_EQ(unwritable.out, std::string(kObjalignTitle) + "An error has occurred when saving the " + nowhere +
                                  " file.\n");

    // This test does not use the Writer fixture, so it sets up the device and tables itself and
    // frees them at the end.
    pc_reset();
    bind_test_texture_device();
    qz_alloc_materials(64);
    qz_device.alloc_textures(16);
    qz_alloc_shade_tables(32);
    QzObject* original = qz_load_object(in.c_str(), 0);
    QzObject* centred = qz_load_object(once.c_str(), 0);
    ASSERT_NE(original, nullptr);
    ASSERT_NE(centred, nullptr);
    // objalign's output is the original centred here by the same rule.
    float cx, cy, cz;
    // Moves the object's vertices in place and returns the centre it found. Original must be
    // centred before the vertices are compared, since its file holds the uncentred positions.
    qz_center_object(original, &cx, &cy, &cz);
    float ox, oy, oz;
    // Centring the program's output must find exactly 0 on each axis, so this call leaves its
    // vertices where they are.
    qz_center_object(centred, &ox, &oy, &oz);
    EXPECT_EQ(ox, 0.0f);
    EXPECT_EQ(oy, 0.0f);
    EXPECT_EQ(oz, 0.0f);
    // Guards the test itself: with a fixture already centred, a program that moved nothing would
    // pass the comparison.
    EXPECT_NE(cx, 0.0f);  // the fixture was off centre
    for (int32_t i = 0; i < original->segment_count; i++)
        for (int32_t v = 0; v < original->segments[i].vertex_count; v++) {
            EXPECT_EQ(original->segments[i].vertices[v].x, centred->segments[i].vertices[v].x);
            EXPECT_EQ(original->segments[i].vertices[v].y, centred->segments[i].vertices[v].y);
            EXPECT_EQ(original->segments[i].vertices[v].z, centred->segments[i].vertices[v].z);
        }
    // Every material, texture and shade table, in table order.
    EXPECT_EQ(qz_find_material("hull"), 0);
    EXPECT_EQ(qz_find_material("wing"), 1);
    EXPECT_EQ(qz_find_texture(dir.path("wide.pcx").c_str()), 0);
    EXPECT_EQ(qz_find_texture(dir.path("small.pcx").c_str()), 1);
    qz_free_object(original);
    qz_free_object(centred);
    // The textures go back through the device that allocated them, after both objects have been
    // freed.
    qz_device.free_textures();
    qz_free_shade_tables();
    qz_free_materials();
}

}  // namespace
