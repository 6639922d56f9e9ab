// The QZO object reader.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/qz.h"
#include "tests/engine/asset_files.h"
#include "tests/engine/log_guard.h"
#include "tests/engine/qzo_builder.h"
#include "tests/engine/qzo_bytes.h"
#include "tests/engine/qzo_fixture.h"
#include "tests/engine/texture_binding.h"
#include "tests/toolkit/files_libwriter.h"

namespace {

// Gives each test fresh engine tables with a few entries already taken, a texture device and a
// directory holding the fixture's assets. A test builds a QZO file in memory, passes it through
// load() and then checks both the returned object and the global tables. Because of the taken
// entries, file material 0 lands at index 2 and file texture 0 and file shade table 0 at index 1,
// so a file number used as an index without mapping shows up.
class ObjectReader : public ::testing::Test {
protected:
    AssetDir dir;
    LogGuard log_guard;
    void SetUp() override
    {
        pc_reset();
        // The device has to be bound before the tables are made, since the texture table is
        // allocated through qz_device. The taken entries further down need all three tables in
        // place.
        bind_test_texture_device();
        qz_alloc_materials(64);
        qz_device.alloc_textures(16);
        qz_alloc_shade_tables(32);
        qzo_write_fixture_assets(dir);
        qz_set_texture_path((dir.root + "/").c_str());
        qz_set_shade_table_path((dir.root + "/").c_str());
        // Entries already in the tables, so that file numbers and table
        // indices differ.
        QzMaterial m{};
        std::strcpy(m.name, "taken0");
        qz_add_material(&m);
        std::strcpy(m.name, "taken1");
        qz_add_material(&m);
        qz_add_texture("taken.pcx", nullptr);
        // The fixture keeps no hold on this block after handing it over; the shade table entry
        // refers to it until TearDown frees the tables.
        uint8_t* data = static_cast<uint8_t*>(std::calloc(256, 1));
        qz_add_shade_table("taken.tab", 0, 1, data);
    }
    void TearDown() override
    {
        // Textures are freed through the device that allocated them. The two search paths and the
        // library are global settings, so they are cleared too; otherwise the next test could look
        // in this test's directory.
        qz_device.free_textures();
        qz_free_shade_tables();
        qz_free_materials();
        qz_set_texture_path(nullptr);
        qz_set_shade_table_path(nullptr);
        kbx_set_library(nullptr);
    }
    std::string write(const std::vector<uint8_t>& bytes, const std::string& name = "obj.qzo")
    {
        return dir.write(name, bytes);
    }
    QzObject* load(const std::vector<uint8_t>& bytes, uint32_t flags = 0)
    {
        // The default name is the same for every call, so a second load overwrites the first file
        // on disk. The result is null when the reader refuses the file; otherwise the caller frees
        // it with qz_free_object.
        return qz_load_object(write(bytes).c_str(), flags);
    }
};

// Turns a number into 16.16 fixed point by multiplying by 65536 and cutting the rest: 8 becomes
// 524288.
int32_t as16(double x) { return int32_t(x * 65536.0); }

TEST_F(ObjectReader, LoadsTheFixtureOnAVgaBinding)
{
    QzObject* o = load(qzo_build(qzo_good_fixture()));
    ASSERT_NE(o, nullptr);
    EXPECT_STREQ(o->name, "ship");
    ASSERT_EQ(o->segment_count, 2);
    EXPECT_EQ(o->highest_frame, 60);  // the extra track's key

    // Tables: textures after "taken.pcx", the shade table after "taken.tab".
    EXPECT_EQ(qz_find_texture("wide.pcx"), 1);
    EXPECT_EQ(qz_find_texture("small.pcx"), 2);
    EXPECT_EQ(qz_textures[1].width, 64);
    EXPECT_EQ(qz_find_shade_table("fog.tab"), 1);
    EXPECT_EQ(qz_shade_tables[1].rows, 4);
    ASSERT_EQ(qz_find_material("hull"), 2);
    ASSERT_EQ(qz_find_material("wing"), 3);

    const QzMaterial& hull = qz_materials[2];
    EXPECT_EQ(hull.method, 30);
    EXPECT_EQ(hull.texture, 1);
    EXPECT_EQ(hull.base_colour, 17);
    EXPECT_EQ(hull.shades, 32);
    EXPECT_EQ(hull.shade_table, 1);
    EXPECT_EQ(hull.env_map, 1);
    EXPECT_EQ(hull.env_axis, 2);
    EXPECT_EQ(hull.mip_flag, 1);
    // File numbers of this file's materials are mapped; others are kept.
    EXPECT_EQ(hull.mip_materials[0], 3);
    EXPECT_EQ(hull.mip_materials[1], 2);
    EXPECT_EQ(hull.mip_materials[2], 3);
    EXPECT_EQ(hull.mip_materials[3], 700);
    EXPECT_EQ(hull.mip_shifts[0], 1);
    EXPECT_EQ(hull.mip_shifts[3], 4);
    EXPECT_EQ(hull.colour[2], 30.0f);
    EXPECT_EQ(hull.alpha, 40.0f);

    // The wing carries what it does not set, as file numbers mapped once.
    const QzMaterial& wing = qz_materials[3];
    // The hull's file texture 0 becomes index 1. The wing has to inherit the file number 0, not
    // the finished index: taking over 1 and mapping that again would give 2, the small texture.
    EXPECT_EQ(wing.texture, 1);
    EXPECT_EQ(wing.shade_table, 1);
    EXPECT_EQ(wing.colour[0], 10.0f);
    EXPECT_EQ(wing.alpha, 40.0f);
    EXPECT_EQ(wing.shades, 16);

    const QzSegment& body = o->segments[0];
    const QzSegment& fin = o->segments[1];
    EXPECT_STREQ(body.name, "body");
    EXPECT_STREQ(fin.name, "fin");
    EXPECT_EQ(body.index, 0);
    EXPECT_EQ(fin.index, 1);
    EXPECT_EQ(body.flags, QZ_SEG_NEVER_CULL);
    EXPECT_EQ(fin.flags, QZ_SEG_LINKED);
    ASSERT_EQ(body.vertex_count, 3);
    EXPECT_EQ(body.vertices[2].y, 3.0f);
    EXPECT_EQ(body.vertices[2].normal[1], 1024);
    // Vertex i and view vertex i belong together, and the pointer has to lead into this segment's
    // own array.
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(body.vertices[i].view, &body.view_vertices[i]);
    ASSERT_EQ(body.face_count, 2);
    const QzFace& f0 = body.faces[0];
    // The file stores corner numbers; in memory they are pointers into the segment's vertex array.
    // That array must therefore stay where it is for as long as the faces exist.
    EXPECT_EQ(f0.corners[0], &body.vertices[0]);
    EXPECT_EQ(f0.corners[2], &body.vertices[2]);
    EXPECT_EQ(body.faces[1].corners[0], &body.vertices[2]);
    EXPECT_EQ(f0.front_material, 2);
    EXPECT_EQ(f0.back_material, 3);
    EXPECT_EQ(f0.flags, 6);
    EXPECT_EQ(body.faces[1].reserved[0], 0xAB);
    // 16.16 texels of the 64 x 32 texture and 16.16 shades of 32 levels.
    EXPECT_EQ(f0.u[1], 2097152);  // 0.5 x 64
    EXPECT_EQ(f0.u[2], as16(64));
    EXPECT_EQ(f0.v[0], as16(8));  // 0.25 x 32
    // The front material sets the scale. This face has the hull in front and the wing behind, so a
    // stored shade of 0.5 gives 0.5 x 32 = 16 and not 0.5 x 16 = 8.
    EXPECT_EQ(f0.shade[1], as16(16));
    // The wing's face: its texture is the same, its shades 16.
    EXPECT_EQ(body.faces[1].shade[2], as16(16));

    EXPECT_EQ(body.pivot[0], 1.5f);
    EXPECT_EQ(body.local.m[12], 5.0f);
    EXPECT_EQ(body.local.m[0], 1.0f);
    ASSERT_EQ(body.rotation_key_count, 2);
    // The casts on key fields make a copy first. EXPECT_EQ takes its arguments by reference, and
    // the fields of a key follow each other without padding, so they need not be aligned.
    EXPECT_EQ(int32_t(body.rotation_keys[1].frame), 20);
    ASSERT_EQ(body.position_key_count, 2);
    EXPECT_EQ(float(body.position_keys[1].value[2]), 3.0f);
    EXPECT_EQ(fin.extra_key_count, 1);
    EXPECT_EQ(body.child, &o->segments[1]);
    EXPECT_EQ(body.next, nullptr);
    EXPECT_EQ(fin.extra, &o->segments[0]);

    // Bounds.
    EXPECT_EQ(body.bounds.min_x, -2.0f);
    EXPECT_EQ(body.bounds.max_y, 3.0f);
    EXPECT_EQ(o->bounds.max_z, 4.0f);
    qz_free_object(o);
}

// The file written byte by byte: every field lands where the layout puts it.
TEST_F(ObjectReader, ReadsEveryFieldFromItsPlaceInTheBytes)
{
    QzObject* o = load(qzo_bytes::small_object());
    ASSERT_NE(o, nullptr);
    EXPECT_STREQ(o->name, "obj");
    ASSERT_EQ(o->segment_count, 2);
    EXPECT_EQ(o->highest_frame, 60);  // the extra key of "b"

    // Lists and the material, after the entries already in the tables.
    EXPECT_EQ(qz_find_shade_table("fog.tab"), 1);
    EXPECT_EQ(qz_find_texture("small.pcx"), 1);
    ASSERT_EQ(qz_find_material("m"), 2);
    const QzMaterial& m = qz_materials[2];
    // The names go into the failure message, so that a field read from the wrong place can be told
    // from its neighbours.
    const struct {
        const char* field;
        int32_t got, want;
    } fields[] = {
        {"method", m.method, 30},      {"texture", m.texture, 1},     {"base colour", m.base_colour, 17},
        {"shades", m.shades, 32},      {"table", m.shade_table, 1},   {"environment map", m.env_map, 1},
        {"axis", m.env_axis, 2},       {"mip flag", m.mip_flag, 1},
    };
    for (const auto& f : fields)
        EXPECT_EQ(f.got, f.want) << f.field;
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(m.mip_materials[i], 2) << i;  // file material 0 is table entry 2
        EXPECT_EQ(m.mip_shifts[i], i + 1) << i;
    }
    EXPECT_EQ(m.colour[0], 10.0f);
    EXPECT_EQ(m.colour[1], 20.0f);
    EXPECT_EQ(m.colour[2], 30.0f);
    EXPECT_EQ(m.alpha, 40.0f);

    const QzSegment& a = o->segments[0];
    const QzSegment& b = o->segments[1];
    EXPECT_STREQ(a.name, "a");
    EXPECT_STREQ(b.name, "b");
    EXPECT_EQ(a.flags, 0u);
    EXPECT_EQ(b.flags, QZ_SEG_LINKED);
    ASSERT_EQ(a.vertex_count, 3);
    const float xyz[3][3] = {{-2.0f, 0.0f, 0.5f}, {2.0f, -1.0f, 0.0f}, {0.0f, 3.0f, 1.0f}};
    const int16_t normals[3][3] = {{0, 0, 1024}, {0, 1024, 0}, {-1024, 0, 0}};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(a.vertices[i].x, xyz[i][0]) << i;
        EXPECT_EQ(a.vertices[i].y, xyz[i][1]) << i;
        EXPECT_EQ(a.vertices[i].z, xyz[i][2]) << i;
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(a.vertices[i].normal[k], normals[i][k]) << i << " " << k;
    }
    ASSERT_EQ(a.face_count, 1);
    const QzFace& f = a.faces[0];
    EXPECT_EQ(f.front_material, 2);
    EXPECT_EQ(f.back_material, 2);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(f.corners[i], &a.vertices[i]) << i;
    // 16.16 texels of the 16 x 8 texture and shades of 32 levels.
    const int32_t u[3] = {0, 8 << 16, 16 << 16}, v[3] = {2 << 16, 4 << 16, 8 << 16};
    const int32_t shade[3] = {0, 16 << 16, 32 << 16};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(f.u[i], u[i]) << i;
        EXPECT_EQ(f.v[i], v[i]) << i;
        EXPECT_EQ(f.shade[i], shade[i]) << i;
    }
    EXPECT_EQ(f.normal[0], 0);
    EXPECT_EQ(f.normal[1], -1024);
    EXPECT_EQ(f.normal[2], 0);
    EXPECT_EQ(f.flags, 6);
    EXPECT_EQ(f.reserved[0], qzo_bytes::FACE_RESERVED[0]);
    EXPECT_EQ(f.reserved[1], qzo_bytes::FACE_RESERVED[1]);

    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(a.pivot[i], qzo_bytes::PIVOT[i]) << i;
        EXPECT_EQ(a.local.m[12 + i], qzo_bytes::OFFSET[i]) << i;  // the fourth row
    }
    EXPECT_EQ(a.local.m[0], 1.0f);
    EXPECT_EQ(a.local.m[1], 0.0f);
    EXPECT_EQ(a.local.m[15], 1.0f);

    // Keys: head, loose bytes and values at their offsets.
    ASSERT_EQ(a.rotation_key_count, 2);
    const QzKeyframe& r1 = a.rotation_keys[1];
    EXPECT_EQ(int32_t(r1.frame), 20);
    EXPECT_EQ(int(r1.flags), 0x80);
    EXPECT_EQ(int(r1.reserved0), 0x60);
    EXPECT_EQ(float(r1.tension), 0.25f);
    EXPECT_EQ(float(r1.continuity), -0.5f);
    EXPECT_EQ(float(r1.bias), 0.75f);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(int(r1.reserved1[i]), 0x60 + i) << i;
    EXPECT_EQ(float(r1.value[1]), 0.70710677f);
    EXPECT_EQ(float(r1.value[3]), 0.70710677f);
    EXPECT_EQ(int(r1.reserved2[0]), 0x68);
    EXPECT_EQ(int(r1.reserved2[63]), 0x68 + 63);
    EXPECT_EQ(int32_t(a.rotation_keys[0].frame), 0);
    EXPECT_EQ(int(a.rotation_keys[0].reserved0), 0x10);
    ASSERT_EQ(a.position_key_count, 1);
    const QzKeyframe& p = a.position_keys[0];
    EXPECT_EQ(int32_t(p.frame), 45);
    EXPECT_EQ(int(p.reserved0), 0x30);
    EXPECT_EQ(int(p.reserved1[7]), 0x37);
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(float(p.value[k]), float(k + 1)) << k;  // 1, 2, 3
    // Its 64 loose bytes sit at offsets 38..101, in memory as in the file.
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&p);
    for (int i = 0; i < 64; i++)
        EXPECT_EQ(int(raw[38 + i]), 0x38 + i) << i;
    EXPECT_EQ(a.extra_key_count, 0);
    ASSERT_EQ(b.extra_key_count, 1);
    EXPECT_EQ(int32_t(b.extra_keys[0].frame), 60);
    EXPECT_EQ(int(b.extra_keys[0].reserved0), 0x50);
    EXPECT_EQ(b.face_count, 0);
    EXPECT_EQ(b.vertices[2].z, 4.0f);

    // Links: child, next sibling, extra.
    EXPECT_EQ(a.child, &o->segments[1]);
    EXPECT_EQ(a.next, nullptr);
    EXPECT_EQ(a.extra, nullptr);
    EXPECT_EQ(b.child, nullptr);
    EXPECT_EQ(b.extra, &o->segments[0]);
    qz_free_object(o);
}

// Material numbers run on across material lists, and each list maps the mip
// materials of its own materials once, at its end.
TEST_F(ObjectReader, TwoMaterialListsMapEveryMipOnce)
{
    // File materials 0, 1 in the first list, 2, 3 in the second; they land
    // at table entries 2, 3, 4, 5 after the two taken ones.
    auto material = [](const char* name, uint16_t mip0, uint16_t mip1) {
        // The first two mip numbers differ from material to material and cross between the lists,
        // so a number mapped with the wrong base or at the wrong time gives a wrong index below.
        QzoFixtureMaterial m;
        m.name = name;
        m.mip_flag = 1;
        m.mip[0] = mip0;
        m.mip[1] = mip1;
        m.mip[2] = 700;  // no material of the file: kept
        return m;
    };
    QzoBuilder b;
    b.open(QZOCHUNK_SIGNATURE);
    b.open(QZOCHUNK_MATERIALLIST);
    qzo_build_material(b, material("a", 1, 0));
    qzo_build_material(b, material("a2", 0, 1));
    b.close();
    b.open(QZOCHUNK_MATERIALLIST);
    qzo_build_material(b, material("b", 0, 3));
    qzo_build_material(b, material("c", 2, 1));
    b.close();
    b.chunk_str(QZOCHUNK_OBJECTNAME, "two lists");
    b.close();
    QzObject* o = load(b.bytes);
    ASSERT_NE(o, nullptr);
    // File number n becomes index n + 2. Material "a" names 1 and 0 and gets 3 and 2. If the end
    // of the second list mapped the first list again, those would be read as file numbers 3 and 2
    // and turn into 5 and 4.
    struct Expect {
        const char* name;
        int32_t index;
        uint16_t mip[3];
    } expected[] = {
        {"a", 2, {3, 2, 700}},
        {"a2", 3, {2, 3, 700}},
        {"b", 4, {2, 5, 700}},
        {"c", 5, {4, 3, 700}},
    };
    for (const Expect& e : expected) {
        ASSERT_EQ(qz_find_material(e.name), e.index) << e.name;
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(qz_materials[e.index].mip_materials[i], e.mip[i]) << e.name << " mip " << i;
    }
    qz_free_object(o);
}

TEST_F(ObjectReader, LoadsTheFixtureOnABoardBinding)
{
    bind_test_texture_device(true);  // scales 0.5 and 0.25, float coordinates
    QzObject* o = load(qzo_build(qzo_good_fixture()));
    ASSERT_NE(o, nullptr);
    const QzFace& f0 = o->segments[0].faces[0];
    // On this binding a coordinate is a float whose bits are kept in the integer field. It is
    // scaled by 255 times the texture's scale: u is 0.5 x 127.5 = 63.75 and v is 0.25 x 63.75 =
    // 15.9375.
    EXPECT_EQ(qz_bits_float(f0.u[1]), 0.5f * (255.0f * 0.5f));
    EXPECT_EQ(qz_bits_float(f0.v[0]), 0.25f * (255.0f * 0.25f));
    EXPECT_EQ(qz_bits_float(f0.shade[1]), 0.5f);  // kept
    qz_free_object(o);
    // The flag is global, so it is put back to 0 here to keep float coordinates from reaching
    // tests that run later.
    qz_glide_coords = 0;
}

TEST_F(ObjectReader, SecondLoadReusesEveryName)
{
    QzObject* a = load(qzo_build(qzo_good_fixture()));
    QzObject* b = load(qzo_build(qzo_good_fixture()));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->segments[0].faces[0].front_material, 2);
    EXPECT_EQ(b->segments[0].faces[0].back_material, 3);
    // Unused material entries have an empty name, so looking up "" finds the first free slot.
    // Index 4 means two taken entries plus hull and wing, with nothing added by the second load.
    EXPECT_EQ(qz_find_material(""), 4);  // nothing more registered
    EXPECT_EQ(qz_textures[3].name, nullptr);
    EXPECT_EQ(qz_shade_tables[2].name, nullptr);
    EXPECT_EQ(b->segments[0].faces[0].u[1], 2097152);
    qz_free_object(a);
    qz_free_object(b);
}

TEST_F(ObjectReader, FlagsSkipTheListsAndKeepRawMaterials)
{
    QzoFixture f = qzo_good_fixture();
    f.segments[0].faces[0].face.front_material = 1;
    // Without the material list there is no map, so the numbers in the file are used as table
    // indices. 1 stays 1, while 9000 lies outside the 64 entries and has to become 0, or later
    // lookups would read past the table.
    f.segments[0].faces[0].face.back_material = 9000;  // past the table
    QzObject* o = load(qzo_build(f), QZ_LOAD_NO_MATERIALS | QZ_LOAD_NO_SHADE_TABLES | QZ_LOAD_NO_TEXTURES);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(qz_find_texture("wide.pcx"), QZ_TEXTURE_NOT_FOUND);
    EXPECT_EQ(qz_find_shade_table("fog.tab"), QZ_SHADE_TABLE_NOT_FOUND);
    EXPECT_EQ(qz_find_material("hull"), QZ_MATERIAL_NOT_FOUND);
    const QzFace& f0 = o->segments[0].faces[0];
    EXPECT_EQ(f0.front_material, 1);
    EXPECT_EQ(f0.back_material, 0);
    // Material 1 ("taken1") has texture 0, which has no image and no size
    // ("taken.pcx", 0 x 0): its name makes the factor 0.
    EXPECT_EQ(f0.u[2], 0);
    qz_free_object(o);
}

TEST_F(ObjectReader, FaceMaterialsPastTheMapAndFullTables)
{
    QzoFixture f = qzo_good_fixture();
    f.segments[0].faces[0].face.front_material = 512;
    f.segments[0].faces[0].face.back_material = 1;
    // Allocating again drops the entries from SetUp, so two names are added afresh. They fill
    // indices 0 and 1, the hull takes 2, and the wing finds the table full.
    qz_alloc_materials(3);  // room for the hull only
    QzMaterial m{};
    std::strcpy(m.name, "a");
    qz_add_material(&m);
    std::strcpy(m.name, "b");
    qz_add_material(&m);
    QzObject* o = load(qzo_build(f));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(qz_find_material("hull"), 2);
    EXPECT_EQ(qz_find_material("wing"), QZ_MATERIAL_NOT_FOUND);
    EXPECT_EQ(o->segments[0].faces[0].front_material, 0);  // 512: outside the map
    EXPECT_EQ(o->segments[0].faces[0].back_material, 0);   // the wing: table full
    // Face 1 has the wing in front. Its number is inside the map, but the material never got a
    // slot, so the map gives 0.
    EXPECT_EQ(o->segments[0].faces[1].front_material, 0);
    // The hull's mip material 1 is the wing, which maps to 0.
    EXPECT_EQ(qz_materials[2].mip_materials[0], 0);
    qz_free_object(o);
}

TEST_F(ObjectReader, FailedListEntriesAreLoggedAndMapToZero)
{
    QzoFixture f = qzo_good_fixture();
    f.textures = {"absent.pcx", "small.pcx"};
    f.shade_tables = {"absent.tab"};
    std::string log = dir.path("engine.log");
    qz_open_log(log.c_str(), QZ_LOG_LOAD_FAILURES);
    QzObject* o = load(qzo_build(f));
    ASSERT_NE(o, nullptr);
    // A list entry that fails to load maps to index 0 and does not stop the load. Index 0 is an
    // ordinary entry, taken by SetUp here, so code using the material cannot tell a failed entry
    // from a real reference to entry 0.
    EXPECT_EQ(qz_materials[qz_find_material("hull")].texture, 0);
    EXPECT_EQ(qz_materials[qz_find_material("hull")].shade_table, 0);
    std::string text = dir.read("engine.log");
    EXPECT_NE(text.find("Error loading the texture (absent.pcx)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Error loading the shadetable (absent.tab)\n"), std::string::npos) << text;
    qz_free_object(o);
    qz_open_log(log.c_str(), 0);
}

TEST_F(ObjectReader, NotAQzoFileLeavesTheTablesAlone)
{
    std::vector<uint8_t> bytes = qzo_build(qzo_good_fixture());
    // Byte 0 is part of the signature's tag. The file has to be refused on that alone, before a
    // list is read, so that no texture or material of it is left in the global tables.
    bytes[0] = 0x04;
    EXPECT_EQ(load(bytes), nullptr);
    EXPECT_EQ(qz_find_texture("wide.pcx"), QZ_TEXTURE_NOT_FOUND);
    EXPECT_EQ(qz_find_material("hull"), QZ_MATERIAL_NOT_FOUND);
    EXPECT_EQ(qz_load_object(dir.path("none.qzo").c_str(), 0), nullptr);
    EXPECT_EQ(qz_load_object(nullptr, 0), nullptr);
}

TEST_F(ObjectReader, AnUnnamedMaterialIsNotRegistered)
{
    QzoFixture f = qzo_good_fixture();
    // The hull still counts as file material 0, so the wing stays file material 1 although it gets
    // the first free index. Faces that name the hull fall back to 0.
    f.materials[0].has_name = false;
    QzObject* o = load(qzo_build(f));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->segments[0].faces[0].front_material, 0);
    EXPECT_EQ(qz_find_material("wing"), 2);  // the first free slot, not 3
    qz_free_object(o);
}

TEST_F(ObjectReader, LongMaterialNamesAreCut)
{
    QzoFixture f = qzo_good_fixture();
    f.materials[0].name = std::string(40, 'm');
    QzObject* o = load(qzo_build(f));
    ASSERT_NE(o, nullptr);
    // A name of 40 letters is cut to its first 18. Two names that agree in those 18 letters
    // therefore cannot be told apart in the table.
    EXPECT_EQ(qz_find_material(std::string(18, 'm').c_str()), 2);
    qz_free_object(o);
}

TEST_F(ObjectReader, OddButReadableFiles)
{
    // Each of these loads; the row says what the reader makes of it.
    struct Case {
        // Each row changes the good fixture through edit and looks at the loaded object through
        // check. The lambdas capture nothing, which is what lets them be plain function pointers.
        const char* what;
        void (*edit)(QzoFixture&);
        void (*check)(const QzObject*);
    } cases[] = {
        {"a billboard with fewer than 5 vertices loses the flag",
         [](QzoFixture& f) { f.segments[0].flags = int32_t(QZ_SEG_BILLBOARD); },
         [](const QzObject* o) { EXPECT_EQ(o->segments[0].flags & QZ_SEG_BILLBOARD, 0u); }},
        {"link indices outside the object are none",
         [](QzoFixture& f) { f.segments[0].links[0] = 2, f.segments[0].links[1] = -7, f.segments[1].links[2] = 99; },
         [](const QzObject* o) {
             // The object has two segments, so 0 and 1 are the valid links. The row tries 2, the
             // first number past the end, a negative one, and one far outside.
             EXPECT_EQ(o->segments[0].child, nullptr);
             EXPECT_EQ(o->segments[0].next, nullptr);
             EXPECT_EQ(o->segments[1].extra, nullptr);
         }},
        {"more names than the count: the extra names and their chunks are ignored",
         [](QzoFixture& f) {
             // The third segment is a copy of the fin with its own name and chunks, while the
             // count still says 2. Those chunks must not be taken as a second set for the fin, nor
             // written past the two allocated segments.
             f.segments.push_back(f.segments[1]);
             f.segments[2].name = "third";
             f.segment_count = 2;
         },
         [](const QzObject* o) {
             EXPECT_EQ(o->segment_count, 2);
             EXPECT_STREQ(o->segments[1].name, "fin");
         }},
        {"fewer names than the count: the rest stay empty",
         [](QzoFixture& f) { f.segment_count = 4; },
         [](const QzObject* o) {
             // All four segments exist and carry their index, but the unnamed ones have a null
             // name, so code that prints names has to allow for it. The empty segments leave the
             // object's bounds as they were.
             EXPECT_EQ(o->segment_count, 4);
             EXPECT_EQ(o->segments[3].name, nullptr);
             EXPECT_EQ(o->segments[3].index, 3);
             EXPECT_EQ(o->bounds.max_z, 4.0f);
         }},
        {"a NaN u saturates",
         [](QzoFixture& f) { f.segments[0].faces[0].face.u[0] = int32_t(0x7FC00000); },
         [](const QzObject* o) { EXPECT_EQ(o->segments[0].faces[0].u[0], INT32_MIN); }},
        {"a huge u saturates",
         [](QzoFixture& f) { f.segments[0].faces[0].face.u[0] = qz_float_bits(1e30f); },
         [](const QzObject* o) { EXPECT_EQ(o->segments[0].faces[0].u[0], INT32_MIN); }},
        {"a texture number outside the list gives texture 0",
         [](QzoFixture& f) { f.materials[0].texnum = 100000; },
         [](const QzObject*) { EXPECT_EQ(qz_materials[qz_find_material("hull")].texture, 0); }},
        {"a texture number inside the map but beyond the list gives 0",
         [](QzoFixture& f) { f.materials[0].texnum = 200; },
         [](const QzObject*) { EXPECT_EQ(qz_materials[qz_find_material("hull")].texture, 0); }},
        {"a table number of 32 or more gives table 0",
         [](QzoFixture& f) { f.materials[0].table = 40; },
         [](const QzObject*) { EXPECT_EQ(qz_materials[qz_find_material("hull")].shade_table, 0); }},
        {"no material list: face materials stay, bounded by the table",
         [](QzoFixture& f) {
             f.has_material_list = false;
             f.segments[0].faces[0].face.front_material = 63;
             f.segments[0].faces[0].face.back_material = 64;
         },
         [](const QzObject* o) {
             // The table has 64 entries, so 63 is the last valid index and stays, while 64 is the
             // first one outside and becomes 0.
             EXPECT_EQ(o->segments[0].faces[0].front_material, 63);
             EXPECT_EQ(o->segments[0].faces[0].back_material, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh table for each row keeps an earlier row's hull and wing from being found by name
        // in place of the edited ones. Textures and shade tables stay loaded from row to row.
        qz_alloc_materials(64);
        QzoFixture f = qzo_good_fixture();
        c.edit(f);
        QzObject* o = load(qzo_build(f));
        ASSERT_NE(o, nullptr);
        c.check(o);
        qz_free_object(o);
    }
}

// Malformed files: each row must give null, without a crash, a hang or a
// leak (the sanitizer build checks the last two).
std::vector<uint8_t> with_segment_chunk(uint16_t tag, const QzoBuilder& payload, bool before_name = false)
{
    QzoBuilder b;
    b.open(QZOCHUNK_SIGNATURE);
    b.open(QZOCHUNK_SEGMENTS).i32(1);
    if (!before_name)
        b.chunk_str(QZOCHUNK_SEGMENTNAME, "s");
    // The chunk is closed around the payload, so its length is true and the payload alone decides
    // whether the file is sound.
    b.open(tag).raw(payload.bytes.data(), payload.bytes.size()).close();
    b.close().close();
    return b.bytes;
}

TEST_F(ObjectReader, MalformedFilesGiveNull)
{
    auto edit = [](void (*e)(QzoFixture&)) {
        QzoFixture f = qzo_good_fixture();
        e(f);
        return qzo_build(f);
    };
    QzoBuilder vert;  // one vertex record
    // The count is followed by one record of 18 zero bytes, so count and length agree. This is the
    // sound payload loaded after the table.
    vert.i32(1).raw(std::vector<uint8_t>(18, 0).data(), 18);
    std::vector<uint8_t> faces_first;
    {
        QzoBuilder b;
        // A face names its corners by vertex number and the reader turns them into pointers, so
        // faces cannot be read while the segment has no vertices.
        b.open(QZOCHUNK_SIGNATURE).open(QZOCHUNK_SEGMENTS).i32(1).chunk_str(QZOCHUNK_SEGMENTNAME, "s");
        b.open(QZOCHUNK_FACES).i32(1).raw(std::vector<uint8_t>(61, 0).data(), 61).close();
        b.close().close();
        faces_first = b.bytes;
    }
    std::vector<uint8_t> vertices_after_faces;
    {
        QzoFixture f = qzo_good_fixture();
        QzoBuilder b;
        b.open(QZOCHUNK_SIGNATURE).open(QZOCHUNK_SEGMENTS).i32(1);
        // Writes a complete segment, faces included, before the extra vertex chunk. Replacing the
        // vertices at that point would leave the corner pointers of the finished faces aimed at
        // freed memory, so the file is refused.
        qzo_build_segment(b, f.segments[0]);
        b.open(QZOCHUNK_VERTICES).i32(0).close();
        b.close().close();
        vertices_after_faces = b.bytes;
    }
    // The overflow rows use counts whose size in bytes wraps around in 32 bits. 0x0E38E38F x 18 is
    // 2^32 + 14, which wraps to 14, and 0x04325C54 x 61 is 2^32 + 4, which wraps to 4. A reader
    // comparing the wrapped size would take a huge count for a few bytes, so the count itself has
    // to be held against the space left.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"signature longer than the file",
         [] {
             auto b = qzo_build(qzo_good_fixture());
             // The signature's length covers the whole file, so removing one byte makes it claim
             // one more than there is.
             b.pop_back();
             return b;
         }()},
        {"signature length 0", QzoBuilder().header(QZOCHUNK_SIGNATURE, 0).i32(0).bytes},
        {"signature length -1", QzoBuilder().header(QZOCHUNK_SIGNATURE, -1).i32(0).bytes},
        {"empty file", {}},
        {"half a header", {0x03, 0x03, 0x10}},
        {"vertex count negative", with_segment_chunk(QZOCHUNK_VERTICES, QzoBuilder().i32(-1))},
        {"vertex count beyond the chunk", with_segment_chunk(QZOCHUNK_VERTICES, QzoBuilder().i32(2).i32(0))},
        {"vertex count x 18 overflows 32 bits", with_segment_chunk(QZOCHUNK_VERTICES, QzoBuilder().i32(0x0E38E38F))},
        {"face count huge", with_segment_chunk(QZOCHUNK_FACES, QzoBuilder().i32(0x7FFFFFFF))},
        {"face count x 61 overflows", with_segment_chunk(QZOCHUNK_FACES, QzoBuilder().i32(0x04325C54))},
        {"key count huge", with_segment_chunk(QZOCHUNK_ROTATIONKEYS, QzoBuilder().i32(0x7FFFFFFF))},
        {"key count negative", with_segment_chunk(QZOCHUNK_POSITIONKEYS, QzoBuilder().i32(-5))},
        {"extra key count x 102 overflows", with_segment_chunk(QZOCHUNK_EXTRAKEYS, QzoBuilder().i32(0x0282828D))},
        {"count missing", with_segment_chunk(QZOCHUNK_VERTICES, QzoBuilder())},
        {"pivot too short", with_segment_chunk(QZOCHUNK_SEGMENTPIVOT, QzoBuilder().f32(1))},
        {"matrix too short", with_segment_chunk(QZOCHUNK_SEGMENTMATRIX, QzoBuilder().f32(1).f32(2))},
        {"links too short", with_segment_chunk(QZOCHUNK_SEGMENTLINKS, QzoBuilder().i32(0))},
        {"faces before vertices", faces_first},
        {"vertices again after faces", vertices_after_faces},
        {"segment count negative", QzoBuilder().open(QZOCHUNK_SIGNATURE).open(QZOCHUNK_SEGMENTS).i32(-3).close().close().bytes},
        {"segment count beyond what the chunk holds",
         QzoBuilder().open(QZOCHUNK_SIGNATURE).open(QZOCHUNK_SEGMENTS).i32(0x10000000).close().close().bytes},
        {"corner index past the vertices", edit([](QzoFixture& f) { f.segments[0].faces[0].corner[1] = 3; })},
        {"corner index negative", edit([](QzoFixture& f) { f.segments[1].faces[0].corner[2] = -1; })},
        {"a self-link", edit([](QzoFixture& f) { f.segments[1].links[0] = 1; })},
        {"a sibling cycle", edit([](QzoFixture& f) { f.segments[0].links[1] = 1, f.segments[1].links[1] = 0; })},
        {"a child cycle", edit([](QzoFixture& f) { f.segments[1].links[0] = 0; })},
        {"material colour too short",
         QzoBuilder().open(QZOCHUNK_SIGNATURE).open(QZOCHUNK_MATERIALLIST).open(QZOCHUNK_MATERIAL_COLOR).f32(1).close().close().close().bytes},
        {"list count missing", QzoBuilder().open(QZOCHUNK_SIGNATURE).open(QZOCHUNK_TEXTURELIST).close().close().bytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(load(c.bytes), nullptr);
    }
    // The frame of those rows loads when its chunk is sound.
    QzObject* o = load(with_segment_chunk(QZOCHUNK_VERTICES, vert));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->segments[0].vertex_count, 1);
    qz_free_object(o);
}

TEST_F(ObjectReader, ChunkFaultsThatEndAListStillLoad)
{
    // Lengths below a header and negative lengths end their parent's list
    // (the traversal never loops); the object read so far is kept.
    for (int32_t length : {0, 1, 5, -6, INT32_MIN}) {
        SCOPED_TRACE(length);
        QzoBuilder b;
        // A header takes 6 bytes, so 5 is the largest length that is too short. Stepping on by 0
        // would read the same chunk for ever and by -6 would go backwards. The signature is closed
        // properly around the bad chunk, so the fault stays inside it.
        b.open(QZOCHUNK_SIGNATURE).chunk_str(QZOCHUNK_OBJECTNAME, "x").header(0x4444, length).i32(0).close();
        QzObject* o = load(b.bytes);
        ASSERT_NE(o, nullptr);
        EXPECT_STREQ(o->name, "x");
        EXPECT_EQ(o->segment_count, 0);
        qz_free_object(o);
    }
    // Chunks before the first segment name are ignored.
    QzoBuilder b;
    b.open(QZOCHUNK_SIGNATURE).open(QZOCHUNK_SEGMENTS).i32(1);
    // The flags 0x100 come before a segment has been named, so they belong to none. The zero
    // checked below shows that they were not kept for the segment named afterwards.
    b.chunk_i32(QZOCHUNK_SEGMENTFLAGS, 0x100).open(QZOCHUNK_VERTICES).i32(0).close();
    b.chunk_str(QZOCHUNK_SEGMENTNAME, "late").close().close();
    QzObject* o = load(b.bytes);
    ASSERT_NE(o, nullptr);
    EXPECT_STREQ(o->segments[0].name, "late");
    EXPECT_EQ(o->segments[0].flags, 0u);
    qz_free_object(o);
}

TEST_F(ObjectReader, RepeatedChunksReplaceTheEarlierOnes)
{
    // The writer never repeats a chunk; a file that does keeps the last
    // one, and what the earlier one made is freed (the sanitizer build
    // checks that nothing leaks).
    auto vertices = [](QzoBuilder& b, int n) {
        b.open(QZOCHUNK_VERTICES).i32(n);
        for (int i = 0; i < n; i++) {
            uint8_t p[QZO_VERTEX_RECORD_SIZE];
            // y holds the count of the chunk, so a vertex shows which chunk it came from: 3 for
            // the first, 4 for the one that replaces it.
            QzVertex v = qzo_vertex(float(i), float(n), 0);
            qzo_encode_vertex(p, &v);
            b.raw(p, sizeof p);
        }
        b.close();
    };
    auto faces = [](QzoBuilder& b, int n) {
        const float z[3] = {0, 0, 0};
        b.open(QZOCHUNK_FACES).i32(n);
        for (int i = 0; i < n; i++) {
            // Every face uses corners 0, 1 and 2, which exist in both vertex chunks, so the faces
            // are valid whichever one is kept.
            QzoFixtureFace f = qzo_face(0, 0, 0, 1, 2, z, z, z);
            uint8_t p[QZO_FACE_RECORD_SIZE];
            qzo_encode_face(p, &f.face, f.corner);
            b.raw(p, sizeof p);
        }
        b.close();
    };
    auto keys = [](QzoBuilder& b, int n) {
        std::vector<QzKeyframe> k;
        for (int i = 0; i < n; i++)
            k.push_back(qzo_position_key(i * 10, 0, 0, 0));
        qzo_build_keys(b, QZOCHUNK_POSITIONKEYS, k, false);
    };

    QzoBuilder b;
    b.open(QZOCHUNK_SIGNATURE);
    b.chunk_str(QZOCHUNK_OBJECTNAME, "first").chunk_str(QZOCHUNK_OBJECTNAME, "second");
    // A whole segments chunk that a second one replaces.
    b.open(QZOCHUNK_SEGMENTS).i32(1).chunk_str(QZOCHUNK_SEGMENTNAME, "old");
    // This first segment gets vertices, faces and keys so that replacing the whole chunk has
    // something of each kind to free.
    vertices(b, 3);
    faces(b, 1);
    keys(b, 2);
    b.close();
    // Within one segment: faces and keys twice, vertices twice before faces.
    b.open(QZOCHUNK_SEGMENTS).i32(1).chunk_str(QZOCHUNK_SEGMENTNAME, "new");
    vertices(b, 3);
    // Vertices may be repeated here because no face points at them yet. After the faces the same
    // chunk would make the file unreadable.
    vertices(b, 4);
    faces(b, 1);
    faces(b, 2);
    keys(b, 3);
    keys(b, 1);
    // Two chunks without keys check that an empty list can be replaced as well and leaves a count
    // of 0.
    b.open(QZOCHUNK_ROTATIONKEYS).i32(0).close();
    b.open(QZOCHUNK_ROTATIONKEYS).i32(0).close();
    b.close().close();

    QzObject* o = load(b.bytes);
    ASSERT_NE(o, nullptr);
    EXPECT_STREQ(o->name, "second");
    ASSERT_EQ(o->segment_count, 1);
    const QzSegment& s = o->segments[0];
    EXPECT_STREQ(s.name, "new");
    ASSERT_EQ(s.vertex_count, 4);
    EXPECT_EQ(s.vertices[0].y, 4.0f);
    EXPECT_EQ(s.vertices[3].view, &s.view_vertices[3]);
    ASSERT_EQ(s.face_count, 2);
    // The corners have to point into the four vertices that were kept. Pointers into the first
    // array of three would fall outside this range.
    for (int f = 0; f < 2; f++)
        for (QzVertex* c : s.faces[f].corners)
            EXPECT_TRUE(c >= s.vertices && c < s.vertices + s.vertex_count);
    EXPECT_EQ(s.position_key_count, 1);
    EXPECT_EQ(s.rotation_key_count, 0);
    qz_free_object(o);
}

TEST_F(ObjectReader, ListsLongerThanTheMaps)
{
    // The maps from file numbers to indices hold 32 shade tables, 256 textures and 512 materials.
    // The lists of 40, 300 and 600 entries run past each of them.
    QzoFixture f;
    for (int i = 0; i < 40; i++)
        f.shade_tables.push_back("t" + std::to_string(i) + ".tab");
    for (int i = 0; i < 300; i++)
        f.textures.push_back("x" + std::to_string(i) + ".pcx");
    for (int i = 0; i < 600; i++) {
        QzoFixtureMaterial m;
        m.name = "m" + std::to_string(i);
        // Texture 299 and table 39 are in the lists but beyond the maps, so both have to become 0
        // without a read past the end of a map.
        m.texnum = 299;
        m.table = 39;
        f.materials.push_back(m);
    }
    QzoFixtureSegment s;
    s.name = "s";
    s.vertices = {qzo_vertex(0, 0, 0), qzo_vertex(1, 0, 0), qzo_vertex(0, 1, 0)};
    const float z[3] = {0, 0, 0};
    // 511 is the last material the map holds and 599 one beyond it, so one side of the face is
    // mapped and the other falls back to 0.
    s.faces = {qzo_face(511, 599, 0, 1, 2, z, z, z)};
    f.segments.push_back(s);
    // Room for 1024 materials makes the map the limit and not the table. The new table is empty,
    // so file numbers and indices are the same and file material 511 sits at index 511.
    qz_alloc_materials(1024);
    std::string log = dir.path("engine.log");
    qz_open_log(log.c_str(), QZ_LOG_LOAD_FAILURES);
    QzObject* o = load(qzo_build(f));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(qz_find_material("m511"), 511);
    EXPECT_EQ(qz_find_material("m512"), QZ_MATERIAL_NOT_FOUND);  // beyond the map
    EXPECT_EQ(o->segments[0].faces[0].front_material, 511);
    EXPECT_EQ(o->segments[0].faces[0].back_material, 0);
    EXPECT_EQ(qz_materials[0].texture, 0);
    EXPECT_EQ(qz_materials[0].shade_table, 0);
    // Names past the maps are not loaded (so not logged either).
    std::string text = dir.read("engine.log");
    // None of these files exist, so each name the reader tries leaves a line in the log. The last
    // one tried is x255, the last place in a map of 256, and likewise t31 for the 32 shade tables.
    EXPECT_NE(text.find("(x255.pcx)"), std::string::npos);
    EXPECT_EQ(text.find("(x256.pcx)"), std::string::npos);
    EXPECT_NE(text.find("(t31.tab)"), std::string::npos);
    EXPECT_EQ(text.find("(t32.tab)"), std::string::npos);
    qz_free_object(o);
    qz_open_log(log.c_str(), 0);
}

// Every truncation of the good file, and seeded byte mutations of it: no
// crash, no hang and no leak under the sanitizers, and a defined result.
TEST_F(ObjectReader, TruncationAndMutationSweep)
{
    std::vector<uint8_t> good = qzo_build(qzo_good_fixture());
    std::string path = dir.path("sweep.qzo");
    for (size_t n = 0; n < good.size(); n++) {
        dir.write("sweep.qzo", std::vector<uint8_t>(good.begin(), good.begin() + long(n)));
        QzObject* o = qz_load_object(path.c_str(), 0);
        EXPECT_EQ(o, nullptr) << n;  // the signature then claims more than the file
        // The object is null here when all goes well. The call accepts that, and it frees the
        // object if the expectation above has failed.
        qz_free_object(o);
    }
    // The seed is fixed and the sequence of mt19937 is set by the C++ standard, so a failing round
    // gives the same bytes on every run.
    std::mt19937 rng(12345);
    int loaded = 0;
    for (int i = 0; i < 3000; i++) {
        std::vector<uint8_t> b = good;
        // One to three bytes are changed per round. A new byte may equal the old one, or two
        // changes may hit the same place, so a few files can come out less changed than that.
        int flips = 1 + int(rng() % 3);
        for (int k = 0; k < flips; k++) {
            // Mostly in the first part of the file, where the headers sit.
            size_t at = (rng() % 2) ? rng() % 200 : rng() % b.size();
            b[at] = uint8_t(rng());
        }
        dir.write("sweep.qzo", b);
        QzObject* o = qz_load_object(path.c_str(), 0);
        if (o) {
            loaded++;
            // Whatever loaded is consistent: corners inside their segment.
            for (int32_t s = 0; s < o->segment_count; s++) {
                const QzSegment& g = o->segments[s];
                for (int32_t f = 0; f < g.face_count; f++)
                    for (int c = 0; c < 3; c++) {
                        // Turns the corner pointer back into a vertex number. A pointer into
                        // another segment's array or a stale one would give a number outside the
                        // segment.
                        int32_t vi = qz_vertex_index(g.vertices, g.faces[f].corners[c]);
                        ASSERT_TRUE(vi >= 0 && vi < g.vertex_count);
                    }
                for (int32_t f = 0; f < g.face_count; f++)
                    ASSERT_LT(g.faces[f].front_material, qz_material_count);
            }
        }
        qz_free_object(o);
    }
    // The checks above run just for files that load. If the reader refused every mutated file they
    // would pass without testing anything, so at least one load is required.
    EXPECT_GT(loaded, 0);
}

TEST_F(ObjectReader, ReadsFromALibraryWithMemberTextures)
{
    // The object, its textures and its shade table are members of one
    // library; nested loads each read through a reader of their own.
    std::vector<uint8_t> obj = qzo_build(qzo_good_fixture());
    std::vector<TestLibraryMember> members = {
        {"wide.pcx", dir.read_bytes("wide.pcx")},
        {"SHIP.QZO", obj},
        {"small.pcx", dir.read_bytes("small.pcx")},
        {"fog.tab", dir.read_bytes("fog.tab")},
    };
    std::string lib = dir.write("assets.lib", test_make_library(77, "", members));
    // With both paths cleared, textures and shade tables are asked for by their bare names, which
    // are the names of the library's members.
    qz_set_texture_path(nullptr);
    qz_set_shade_table_path(nullptr);
    kbx_set_library(lib.c_str());
    // The member is stored as SHIP.QZO and asked for in lower case, so the lookup in the library
    // does not depend on case.
    QzObject* o = qz_load_object("ship.qzo", 0);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->segment_count, 2);
    EXPECT_EQ(qz_find_texture("wide.pcx"), 1);
    EXPECT_EQ(o->segments[0].faces[0].u[1], 2097152);
    // Shade tables of a library are registered under the upper-case name,
    // and a second load finds them under that name.
    EXPECT_EQ(qz_find_shade_table("FOG.TAB"), 1);
    QzObject* again = qz_load_object("ship.qzo", 0);
    ASSERT_NE(again, nullptr);
    // Index 0 was taken by SetUp and fog.tab has 1, so an empty index 2 shows that the second load
    // reused the entry. Searching under the lower-case name from the file would have missed it and
    // added a copy.
    EXPECT_EQ(qz_shade_tables[2].name, nullptr);
    EXPECT_EQ(qz_materials[qz_find_material("hull")].shade_table, 1);
    // A member the library does not hold fails the load.
    EXPECT_EQ(qz_load_object("other.qzo", 0), nullptr);
    qz_free_object(o);
    qz_free_object(again);
    kbx_set_library(nullptr);
}

void report_mode_at_exit()
{
    // Runs while the program is ending and writes the video mode in force at that moment. It goes
    // to stderr, because that is the stream a death test compares with its pattern.
    std::fprintf(stderr, "[mode %d]", kbx_get_video_mode());
    std::fflush(stderr);
}

TEST_F(ObjectReader, AWrongLibraryPasswordEndsTheProgram)
{
    std::vector<TestLibraryMember> members = {{"SHIP.QZO", qzo_build(qzo_good_fixture())}};
    std::string lib = dir.write("locked.lib", test_make_library(5, "OPEN", members));
    // The statement runs in a child process, so the exit, the video mode and the library do not
    // touch the other tests. dup2 sends stdout to stderr, the one stream that is captured. The VGA
    // mode is set first so that mode 3 in the output proves the text mode was restored before the
    // exit procedure ran. The anchored pattern also fixes the order, message first, and allows no
    // other output.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            kbx_add_exit_procedure(report_mode_at_exit);
            kbx_set_vga_mode();
            kbx_set_library(lib.c_str());
            kbx_set_library_password("shut");
            qz_load_object("ship.qzo", 0);
        },
        ::testing::ExitedWithCode(1), "^Incorrect password\\[mode 3\\]$");
}

}  // namespace
