// The material table, its accessors, the mip settings and the render-method
// names and feature flags.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/qz.h"

namespace {

// Exercises the global material table through a fixture that allocates four slots for each test
// and frees them afterwards. A slot counts as free when its name is empty, and this one rule links
// the calls: looking up an empty name finds the first free slot, adding copies a record into it,
// and deleting makes it free again. Accessors work on a record passed by pointer, while the mip
// distances and mip switches are global. The render-method tests need no table, and the last test
// allocates its own.
class CoreMaterials : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(qz_alloc_materials(4), 0); }
    void TearDown() override { qz_free_materials(); }

    static QzMaterial named(const char* name)
    {
        QzMaterial m = {};
        // Copying one byte less than the field leaves the final zero of the cleared record in
        // place, so the name stays terminated whatever its length.
        std::strncpy(m.name, name, sizeof m.name - 1);
        m.method = T_GOURAUD;
        return m;
    }
};

TEST_F(CoreMaterials, NewTableDefaults)
{
    ASSERT_EQ(qz_material_count, 4);
    const QzMaterial& m = qz_materials[2];
    EXPECT_EQ(m.name[0], '\0');
    // The mip entries start as the material's own index, here 2, so a level that nobody sets
    // refers back to the material itself.
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(m.mip_materials[k], 2) << k;
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(m.colour[i], 255.0f);
    EXPECT_EQ(m.alpha, 0.0f);
    EXPECT_EQ(m.method, NULL_TYPE);
    EXPECT_EQ(m.mip_flag, 0);
    EXPECT_EQ(m.mip_shifts[3], 0);
}

TEST_F(CoreMaterials, AddFindDeleteAndFull)
{
    EXPECT_EQ(qz_find_material(""), 0);  // the first free slot
    const QzMaterial a = named("rock"), b = named("grass"), c = named("water");
    EXPECT_EQ(qz_add_material(&a), 0);
    EXPECT_EQ(qz_add_material(&b), 1);
    EXPECT_EQ(qz_find_material(""), 2);
    EXPECT_EQ(qz_find_material("grass"), 1);
    EXPECT_EQ(qz_find_material("Grass"), QZ_MATERIAL_NOT_FOUND);  // case matters
    // Deleting frees slot 0 and leaves the others where they are. Indexes held elsewhere, such as
    // those in faces, therefore keep their meaning, and a second delete finds no such name.
    EXPECT_EQ(qz_delete_material("rock"), QZ_MATERIAL_DELETED);
    EXPECT_EQ(qz_delete_material("rock"), QZ_MATERIAL_NOT_FOUND);
    EXPECT_EQ(qz_find_material(""), 0);
    EXPECT_EQ(qz_add_material(&c), 0);  // reuses the freed slot
    EXPECT_EQ(qz_materials[0].method, T_GOURAUD);
    EXPECT_EQ(qz_add_material(&a), 2);
    // The name grass is already in slot 1. Adding does not look for an existing name, so the
    // duplicate takes slot 3 and fills the table.
    EXPECT_EQ(qz_add_material(&b), 3);
    EXPECT_EQ(qz_add_material(&c), QZ_MATERIAL_TABLE_FULL);
    EXPECT_EQ(qz_find_material(""), QZ_MATERIAL_NOT_FOUND);

    // Lookups and adds must cope with the null table left by this call. TearDown then frees once
    // more, so freeing an empty table has to be harmless as well.
    qz_free_materials();
    EXPECT_EQ(qz_materials, nullptr);
    EXPECT_EQ(qz_material_count, 0);
    EXPECT_EQ(qz_find_material(""), QZ_MATERIAL_NOT_FOUND);
    EXPECT_EQ(qz_add_material(&a), QZ_MATERIAL_TABLE_FULL);
}

TEST_F(CoreMaterials, NamesAreBoundedTo18Characters)
{
    QzMaterial& m = qz_materials[1];
    // The texture and method are set before the long name and checked after it, to show that the
    // copy does not run into other members of the record.
    m.texture = 12;
    m.method = T_PTEXTURED;
    qz_set_material_name(&m, "a_name_far_longer_than_eighteen");
    EXPECT_STREQ(m.name, "a_name_far_longer_");
    EXPECT_EQ(m.texture, 12);
    EXPECT_EQ(m.method, T_PTEXTURED);
    // The call without a size needs room for 18 characters and the terminator, hence 19 bytes.
    char buf[19];
    qz_get_material_name(&m, buf);
    EXPECT_STREQ(buf, "a_name_far_longer_");
    // With a size given, the terminator counts towards it: 5 bytes hold four characters and the
    // zero.
    char small[5];
    qz_get_material_name(&m, small, sizeof small);
    EXPECT_STREQ(small, "a_na");
    // Found under its long name, as it would be stored.
    EXPECT_EQ(qz_find_material("a_name_far_longer_than_eighteen"), 1);

    // A record whose name fills its field without a terminator.
    QzMaterial raw = {};
    std::memset(raw.name, 'z', sizeof raw.name);
    // Slot 0 is still free because the test named only slot 1. The add has to terminate the stored
    // name itself; otherwise the length taken below would run past the field.
    const int32_t i = qz_add_material(&raw);
    ASSERT_EQ(i, 0);
    EXPECT_EQ(std::strlen(qz_materials[i].name), 18u);
}

TEST_F(CoreMaterials, AccessorsAndMipLevelRange)
{
    QzMaterial& m = qz_materials[0];
    qz_set_material_method(&m, T_FLAT);
    qz_set_material_texture(&m, 7);
    qz_set_material_base_colour(&m, 200);
    qz_set_material_shades(&m, 32);
    qz_set_material_shade_table(&m, 3);
    qz_set_material_env_map(&m, 1);
    qz_set_material_env_axis(&m, 2);
    qz_set_material_mip_flag(&m, 1);
    EXPECT_EQ(qz_get_material_method(&m), T_FLAT);
    EXPECT_EQ(qz_get_material_texture(&m), 7);
    EXPECT_EQ(qz_get_material_base_colour(&m), 200);
    EXPECT_EQ(qz_get_material_shades(&m), 32);
    EXPECT_EQ(qz_get_material_shade_table(&m), 3);
    EXPECT_EQ(qz_get_material_env_map(&m), 1);
    EXPECT_EQ(qz_get_material_env_axis(&m), 2);
    EXPECT_EQ(qz_get_material_mip_flag(&m), 1);

    // Levels run from 1 to 4. The calls for 0 and 5 must be ignored, and since the values are read
    // back after all the writes, a level 5 value stored over level 4 would be noticed.
    for (int k = 0; k <= 5; k++) {
        qz_set_material_mip_material(&m, k, (uint16_t)(100 + k));
        qz_set_material_mip_shift(&m, k, (uint8_t)k);
        qz_set_mip_distance(k, 10.0f * k);
    }
    const bool valid[6] = {false, true, true, true, true, false};
    for (int k = 0; k <= 5; k++) {
        SCOPED_TRACE(k);
        EXPECT_EQ(qz_get_material_mip_material(&m, k), valid[k] ? 100 + k : 0);
        EXPECT_EQ(qz_get_material_mip_shift(&m, k), valid[k] ? k : 0);
        EXPECT_EQ(qz_get_mip_distance(k), valid[k] ? 10.0f * k : 0.0f);
    }
    // Level k is kept at index k - 1, so index 0 holds the 101 given for level 1 and index 3 holds
    // the shift given for level 4.
    EXPECT_EQ(m.mip_materials[0], 101);
    EXPECT_EQ(m.mip_shifts[3], 4);

    float r, g, b;
    qz_set_material_colour(&m, 1, 2, 3);
    qz_get_material_colour(&m, &r, &g, &b);
    EXPECT_EQ(g, 2.0f);
    // The stored alpha is a float and the getter returns an integer: 64.7 is cut to 64, and 300
    // keeps its low 8 bits, 300 - 256 = 44.
    m.alpha = 64.7f;
    EXPECT_EQ(qz_get_material_alpha(&m), 64);
    m.alpha = 300.0f;  // low 8 bits
    EXPECT_EQ(qz_get_material_alpha(&m), 44);
    qz_set_material_alpha(&m, 200);
    EXPECT_EQ(m.alpha, 200.0f);

    // The two switches get opposite values, so a getter that read the wrong one would fail.
    qz_set_mip_mapping(1);
    qz_set_mip_mapping_accel(0);
    EXPECT_EQ(qz_get_mip_mapping(), 1);
    EXPECT_EQ(qz_get_mip_mapping_accel(), 0);
}

TEST_F(CoreMaterials, SegmentMaterialKeepsBackMaterials)
{
    QzFace faces[3] = {};
    for (int i = 0; i < 3; i++) {
        faces[i].front_material = 1;
        faces[i].back_material = (uint16_t)(10 + i);
    }
    QzSegment segs[2] = {};
    // Both segments point into the same array: faces 0 and 1 belong to the first, face 2 to the
    // second. A loop that ran past face_count would change face 2 and be caught below.
    segs[0].faces = faces;
    segs[0].face_count = 2;
    segs[1].faces = faces + 2;
    segs[1].face_count = 1;
    qz_set_segment_material(&segs[0], 5);
    EXPECT_EQ(faces[0].front_material, 5);
    EXPECT_EQ(faces[1].front_material, 5);
    EXPECT_EQ(faces[2].front_material, 1);
    QzObject o = {};
    o.segments = segs;
    o.segment_count = 2;
    // The object call must reach the faces of both segments, including those that the segment call
    // has already changed.
    qz_set_object_material(&o, 9);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(faces[i].front_material, 9);
        EXPECT_EQ(faces[i].back_material, 10 + i);
    }
}

TEST(CoreRenderMethods, NameTableNumbering)
{
    const char* names[] = {
        "NULL_TYPE", "T_WIREFRAME", "T_CFLAT", "T_FLAT", "T_CGOURAUD", "T_GOURAUD", "T_LTEXTURED",
        "T_LXTEXTURED", "T_TEXTURED", "T_WTEXTURED", "T_XTEXTURED", "T_XWTEXTURED", "T_LCFLAT_TEXTURED",
        "T_LXCFLAT_TEXTURED", "T_CFLAT_TEXTURED", "T_WCFLAT_TEXTURED", "T_XCFLAT_TEXTURED",
        "T_XWCFLAT_TEXTURED", "T_FLAT_TEXTURED", "T_WFLAT_TEXTURED", "T_XFLAT_TEXTURED",
        "T_XWFLAT_TEXTURED", "T_LFLAT_TEXTURED", "T_LXFLAT_TEXTURED", "T_LCGOURAUD_TEXTURED",
        "T_LXCGOURAUD_TEXTURED", "T_CGOURAUD_TEXTURED8", "T_WCGOURAUD_TEXTURED8", "T_XCGOURAUD_TEXTURED8",
        "T_XWCGOURAUD_TEXTURED8", "T_LGOURAUD_TEXTURED", "T_LXGOURAUD_TEXTURED", "T_GOURAUD_TEXTURED8",
        "T_WGOURAUD_TEXTURED8", "T_XGOURAUD_TEXTURED8", "T_XWGOURAUD_TEXTURED8", "T_LTRANSLUCENT_TEXTURED",
        "T_LXTRANSLUCENT_TEXTURED", "T_TRANSLUCENT_TEXTURED", "T_WTRANSLUCENT_TEXTURED",
        "T_XTRANSLUCENT_TEXTURED", "T_XWTRANSLUCENT_TEXTURED", "T_PCGOURAUD", "T_PGOURAUD", "T_PTEXTURED",
        "T_PWTEXTURED", "T_PXTEXTURED", "T_PXWTEXTURED", "T_PCFLAT_TEXTURED", "T_PWCFLAT_TEXTURED",
        "T_PXCFLAT_TEXTURED", "T_PXWCFLAT_TEXTURED", "T_PFLAT_TEXTURED", "T_PWFLAT_TEXTURED",
        "T_PXFLAT_TEXTURED", "T_PXWFLAT_TEXTURED", "T_PCGOURAUD_TEXTURED", "T_PWCGOURAUD_TEXTURED",
        "T_PXCGOURAUD_TEXTURED", "T_PXWCGOURAUD_TEXTURED", "T_PGOURAUD_TEXTURED", "T_PWGOURAUD_TEXTURED",
        "T_PXGOURAUD_TEXTURED", "T_PXWGOURAUD_TEXTURED", "T_PTRANSLUCENT_TEXTURED",
        "T_PWTRANSLUCENT_TEXTURED", "T_PXTRANSLUCENT_TEXTURED", "T_PXWTRANSLUCENT_TEXTURED",
        "T_SOURCETRANSFORM", "T_LIGHTMAP_ADD", "T_LIGHTMAP_TIMES",
    };
    // The length is checked first because the loop below indexes the array up to 70.
    ASSERT_EQ(sizeof names / sizeof names[0], 71u);
    ASSERT_EQ(QZ_RENDER_METHOD_COUNT, 71);
    for (int i = 0; i < 71; i++)
        EXPECT_STREQ(qz_render_method_name(i), names[i]) << i;
    // The loop compares text by number and says nothing about the constants. These checks tie
    // several of them to their positions in the list.
    EXPECT_EQ(T_CGOURAUD_TEXTURED8, 26);
    EXPECT_EQ(T_PCGOURAUD, 42);
    EXPECT_EQ(T_SOURCETRANSFORM, 68);
    EXPECT_EQ(T_LIGHTMAP_TIMES, 70);
    EXPECT_STREQ(qz_render_method_name(-1), "UNKNOWN");
    EXPECT_STREQ(qz_render_method_name(71), "UNKNOWN");
}

TEST(CoreRenderMethods, FeatureFlagsFromTheNames)
{
    // The letters after T_ stand for flags, so T_PXWFLAT_TEXTURED gives P, X, W, T and LIT. FLAT
    // and GOURAUD are lit, but CFLAT and CGOURAUD are not. The LIGHTMAP names start with L and
    // still have no flags, so a plain search for letters would not do.
    const uint16_t T = QZ_RM_TEXTURED, W = QZ_RM_WRAP, X = QZ_RM_TRANSPARENT, L = QZ_RM_LINEAR,
                   P = QZ_RM_PERSPECTIVE, TR = QZ_RM_TRANSLUCENT, LIT = QZ_RM_LIT, G = QZ_RM_GOURAUD;
    struct {
        int32_t method;
        uint16_t flags;
    } cases[] = {
        {NULL_TYPE, 0},
        {T_WIREFRAME, QZ_RM_WIREFRAME},
        {T_CFLAT, 0},
        {T_FLAT, LIT},
        {T_CGOURAUD, G},
        {T_GOURAUD, G | LIT},
        {T_LXTEXTURED, L | X | T},
        {T_XWTEXTURED, X | W | T},
        {T_LXCFLAT_TEXTURED, L | X | T},
        {T_WFLAT_TEXTURED, W | T | LIT},
        {T_XWCGOURAUD_TEXTURED8, X | W | T | G},
        {T_LGOURAUD_TEXTURED, L | T | G | LIT},
        {T_LTRANSLUCENT_TEXTURED, L | TR | T},
        {T_PCGOURAUD, P | G},
        {T_PXWFLAT_TEXTURED, P | X | W | T | LIT},
        {T_PXWTRANSLUCENT_TEXTURED, P | X | W | TR | T},
        {T_SOURCETRANSFORM, 0},
        {T_LIGHTMAP_ADD, 0},
        {T_LIGHTMAP_TIMES, 0},
        {71, 0},
        {-1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qz_render_method_flags(c.method), c.flags) << qz_render_method_name(c.method);
}

TEST(CoreMaterialTable, ReallocatingFreesThePreviousTable)
{
    ASSERT_EQ(qz_alloc_materials(8), 0);
    QzMaterial m = {};
    std::strcpy(m.name, "old");
    qz_add_material(&m);
    // Allocates again without freeing first. The new table must start empty with indexes of its
    // own, so the old name is gone and the mip entry of slot 1 is 1.
    ASSERT_EQ(qz_alloc_materials(2), 0);  // the leak check of the sanitizer build sees the first table
    EXPECT_EQ(qz_material_count, 2);
    EXPECT_EQ(qz_find_material("old"), QZ_MATERIAL_NOT_FOUND);
    EXPECT_EQ(qz_materials[1].mip_materials[0], 1);
    qz_free_materials();
}

}  // namespace
