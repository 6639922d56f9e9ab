// Drawing the polygon list: draw order, the routine chosen by render method
// and shades, the lookup each routine gets, fog and the raster mode bits.
// The method table's slots are replaced by recorders.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "affine_fixture.h"

using namespace affine_fixture;

namespace {

// The three routine pairs a method has in the table; within a pair, index 0 is the plain routine
// and index 1 the clipping one.
enum Slot { UNSHADED, FLAT, GOURAUD };

// What one routine call was given. The texture and the lookup are kept as addresses and compared
// as such, so they mean something just as long as the fixture's tables exist. The mode is copied,
// because qz_span.mode is shared and changes with the next polygon.
struct Call {
    int32_t material;
    Slot slot;
    int clipped;
    const KbxBlock* texture;
    const uint8_t* lookup;
    uint8_t flags;
    int32_t mode;
};

// Outside the fixture because the recorders are plain functions without access to it. SetUp
// empties it; a test that draws more than once clears it between draws, or the earlier calls would
// be counted again.
std::vector<Call> calls;

// Slot and clipping are template arguments, so the six table positions hold six different
// functions. Which one was called tells what the drawing code chose, without the routine being
// told its own position.
template <Slot S, int Clipped>
void record(QzPolygon* p, const KbxBlock* texture, const uint8_t* lookup, uint8_t flags) {
    calls.push_back({p->material, S, Clipped, texture, lookup, flags, qz_span.mode});
}

struct List : Target {
    KbxBlock* tex = nullptr;
    int32_t tex_index = -1;
    std::vector<uint8_t*> tables;

    void SetUp() override {
        Target::SetUp();
        calls.clear();
        qz_init_engine(32);
        qz_bind_vga_device();
        qz_alloc_textures(4);
        tex = kbx_new_block(8, 8);
        tex_index = qz_add_texture("t", tex);
        ASSERT_GE(tex_index, 0);
        // Room for one material per render method and two more, as material() makes one for each
        // method a test asks for.
        ASSERT_EQ(qz_alloc_materials(QZ_RENDER_METHOD_COUNT + 2), 0);
        qz_alloc_shade_tables(4);
        // Table 0: base row 4.0; table 1 (the fog table): base row 9.0.
        for (int t = 0; t < 2; t++) {
            // 256 rows of 256 bytes, so row r starts at data + r * 256. The memory is handed to
            // qz_add_shade_table, and the test does not free it afterwards.
            uint8_t* data = static_cast<uint8_t*>(malloc(256 * 256));
            memset(data, t, 256 * 256);
            const std::string name = "table" + std::to_string(t);
            ASSERT_EQ(qz_add_shade_table(name.c_str(), QZ_SHADE_KIND_SHADING, 256, data), t);
            // The base rows differ so that a test can tell which table was consulted: shade 4.0
            // counts as unshaded with table 0 and shade 9.0 with table 1.
            qz_shade_tables[t].base_row = t == 0 ? FIX(4) : FIX(9);
        }
        qz_fog_shade_table = 1;
        // Has to come before the loop, since this call writes the real routines into the slots and
        // would wipe out the recorders.
        qz_fill_method_routines();
        for (QzMethodRoutines& r : qz_method_routines) {
            r.unshaded[0] = record<UNSHADED, 0>;
            r.unshaded[1] = record<UNSHADED, 1>;
            r.flat[0] = record<FLAT, 0>;
            r.flat[1] = record<FLAT, 1>;
            r.gouraud[0] = record<GOURAUD, 0>;
            r.gouraud[1] = record<GOURAUD, 1>;
        }
    }
    void TearDown() override {
        // Puts the real routines back. The table is global and outlives the fixture, so later
        // tests would otherwise record calls instead of drawing.
        qz_fill_method_routines();
        qz_free_shade_tables();
        qz_free_materials();
        qz_free_textures();
        qz_shutdown_engine();
        Target::TearDown();
    }
    const uint8_t* data(int t) const { return qz_shade_tables[t].data; }

    // A material of the method (named after it) using the texture and table 0.
    int32_t material(int32_t method) {
        // The name doubles as the key of a cache: a second request for the same method finds the
        // first material and returns its index, which keeps indices comparable and the material
        // table from filling up.
        const std::string name = "m" + std::to_string(method);
        int32_t found = qz_find_material(name.c_str());
        if (found >= 0) return found;
        QzMaterial m{};
        qz_set_material_name(&m, name.c_str());
        m.method = method;
        m.texture = tex_index;
        m.shade_table = 0;
        return qz_add_material(&m);
    }
    // Lists one small unclipped triangle under the key. Shades are 16.16 values. The polygon is
    // returned because drawing may change its flags in place, and the fog test reads them
    // afterwards.
    QzPolygon* add(int32_t material, int32_t key, int32_t s0 = 0, int32_t s1 = 0, int32_t s2 = 0, uint8_t flags = 0) {
        QzPolygon* p = qz_next_polygon();
        EXPECT_NE(p, nullptr);
        *p = polygon({1, 1}, {5, 1}, {1, 5});
        p->v[0].shade = s0;
        p->v[1].shade = s1;
        p->v[2].shade = s2;
        p->material = material;
        p->flags = flags;
        qz_polygon_list.keys[qz_polygon_list.count++] = key;
        return p;
    }
    std::vector<int32_t> drawn_materials() const {
        std::vector<int32_t> out;
        for (const Call& c : calls) out.push_back(c.material);
        return out;
    }
};

TEST_F(List, EmptyListDrawsNothing) {
    qz_draw_polygon_list();
    EXPECT_TRUE(calls.empty());
}

TEST_F(List, FarthestFirstAndNearestFirst) {
    const int32_t a = material(T_TEXTURED), b = material(T_WTEXTURED), c = material(T_XTEXTURED);
    add(a, 10);
    add(b, 30);
    add(c, 20);
    qz_draw_polygon_list();
    // A larger key is farther away: 30, 20, 10 gives b, c, a. The second draw uses the same list
    // again without adding anything, so drawing must leave its entries there.
    EXPECT_EQ(drawn_materials(), (std::vector<int32_t>{b, c, a}));
    calls.clear();
    qz_front_to_back = 1;
    qz_draw_polygon_list();
    EXPECT_EQ(drawn_materials(), (std::vector<int32_t>{a, c, b}));
}

TEST_F(List, FarDistanceChoosesTheKeySort) {
    const int32_t a = material(T_TEXTURED), b = material(T_WTEXTURED);
    // 70000 sorts above 5 on all four bytes; on the low two (4464) too, but
    // 65541 (low bytes 5) only ties with 5 there.
    const int32_t c = material(T_XTEXTURED);
    add(a, 5);
    add(b, 70000);
    add(c, 65541);
    QzCamera camera{};
    qz_current_camera = &camera;
    // 65536 is the smallest far distance in this test that needs the whole key: 70000, 65541, 5.
    // One less, and the low 16 bits decide: 70000 - 65536 = 4464 and 65541 - 65536 = 5, which ties
    // with the key of a.
    camera.far_z = 65536.0f;
    qz_draw_polygon_list();
    EXPECT_EQ(drawn_materials(), (std::vector<int32_t>{b, c, a}));
    calls.clear();
    camera.far_z = 65535.0f;
    qz_draw_polygon_list();
    // 16-bit keys: 4464 first, then 5 and 5 in submission order.
    EXPECT_EQ(drawn_materials(), (std::vector<int32_t>{b, a, c}));
    // The camera is a local variable, so the global pointer is cleared before it goes out of
    // scope.
    qz_current_camera = nullptr;
}

TEST_F(List, SortModeZeroDrawsInSubmissionOrder) {
    const int32_t a = material(T_TEXTURED), b = material(T_WTEXTURED);
    // Sorting by distance would put key 100 first and give b, a; the expected a, b can come from
    // the unsorted list alone.
    add(a, 1);
    add(b, 100);
    qz_sort_mode = 0;
    qz_draw_polygon_list();
    EXPECT_EQ(drawn_materials(), (std::vector<int32_t>{a, b}));
}

TEST_F(List, ShadeChoices) {
    struct Case {
        const char* name;
        int32_t method;
        int32_t s0, s1, s2;
        Slot slot;
        int row;  // shade row handed over; -1: the table's data; -2: none
    };
    // A shade equal to the base row 4.0 needs no table. Otherwise the whole part picks the row:
    // 7.0 plus a small fraction gives 7, and 258 gives 258 - 256 = 2. Flat methods look at the
    // first corner alone, as the 2, 9, 9 case shows. Gouraud methods with three equal shades fall
    // back to the flat routine, and with unequal ones get the whole table.
    const Case cases[] = {
        {"flat textured at the base row", T_FLAT_TEXTURED, FIX(4), 0, 0, UNSHADED, -2},
        {"flat textured shaded", T_FLAT_TEXTURED, FIX(7) + 5, 0, 0, FLAT, 7},
        {"flat textured row wraps at 256", T_FLAT_TEXTURED, FIX(258), 0, 0, FLAT, 2},
        {"lit flat offset-table", T_LXFLAT_TEXTURED, FIX(2), FIX(9), FIX(9), FLAT, 2},
        {"perspective flat at the base row", T_PWCFLAT_TEXTURED, FIX(4), 1, 2, UNSHADED, -2},
        {"Gouraud 2, 2, 3", T_GOURAUD_TEXTURED8, FIX(2), FIX(2), FIX(3), GOURAUD, -1},
        {"Gouraud 2, 2, 2", T_GOURAUD_TEXTURED8, FIX(2), FIX(2), FIX(2), FLAT, 2},
        {"Gouraud at the base row", T_XWCGOURAUD_TEXTURED8, FIX(4), FIX(4), FIX(4), UNSHADED, -2},
        {"offset-table Gouraud", T_LGOURAUD_TEXTURED, FIX(1), FIX(4), FIX(4), GOURAUD, -1},
        {"perspective Gouraud", T_PXGOURAUD_TEXTURED, FIX(6), FIX(6), FIX(6), FLAT, 6},
        {"translucent", T_TRANSLUCENT_TEXTURED, FIX(4), 0, 0, UNSHADED, -1},
        {"lightmap add", T_LIGHTMAP_ADD, 0, 0, 0, UNSHADED, -1},
        {"lightmap times", T_LIGHTMAP_TIMES, 0, 0, 0, UNSHADED, -1},
        {"textured", T_PXWTEXTURED, FIX(9), 1, 2, UNSHADED, -2},
        {"flat", T_FLAT, 3, 4, 5, UNSHADED, -2},
    };
    for (const Case& c : cases) {
        calls.clear();
        // The list is emptied by hand, since drawing does not do it; otherwise the earlier cases
        // would be drawn again and the single-call check would fail.
        qz_polygon_list.count = 0;
        add(material(c.method), 1, c.s0, c.s1, c.s2);
        qz_draw_polygon_list();
        ASSERT_EQ(calls.size(), 1u) << c.name;
        const Call& k = calls[0];
        EXPECT_EQ(k.slot, c.slot) << c.name;
        EXPECT_EQ(k.clipped, 0) << c.name;
        // Turns the row code into an address: none, the start of table 0, or the start of a row.
        // Row 7, for instance, lies at 7 * 256 = 1792 bytes.
        const uint8_t* want = c.row == -2 ? nullptr : c.row == -1 ? data(0) : data(0) + c.row * 256;
        EXPECT_EQ(k.lookup, want) << c.name;
        // Relies on the order of the method numbers: those up to T_GOURAUD take no texture. A
        // method inserted before it changes what this check expects.
        const bool untextured = c.method <= T_GOURAUD;
        EXPECT_EQ(k.texture, untextured ? nullptr : tex) << c.name;
    }
}

TEST_F(List, SourceTransformGetsTheTableAndNoTexture) {
    add(material(T_SOURCETRANSFORM), 1);
    qz_draw_polygon_list();
    ASSERT_EQ(calls.size(), 1u);
    // The material does name a texture, so a null pointer here shows that the method itself goes
    // without one.
    EXPECT_EQ(calls[0].texture, nullptr);
    EXPECT_EQ(calls[0].lookup, data(0));
}

TEST_F(List, FogUsesTheFogTableAndLeavesTheLowFlagBits) {
    // Base row 9 in the fog table: a shade of 9.0 is unshaded there.
    QzPolygon* p = add(material(T_FLAT_TEXTURED), 1, FIX(9), 0, 0, QZ_POLY_FOG);
    qz_draw_polygon_list();
    ASSERT_EQ(calls.size(), 1u);
    // With table 0, whose base row is 4, a shade of 9.0 would have gone to the flat routine; the
    // unshaded one proves that the fog table was used. The fog bit is then taken out of the flags,
    // so it does not select clipping.
    EXPECT_EQ(calls[0].slot, UNSHADED);
    EXPECT_EQ(p->flags, 0);
    EXPECT_EQ(calls[0].clipped, 0);

    calls.clear();
    qz_polygon_list.count = 0;
    // 0xC4 has bits 0x80, 0x40 and 0x04 set. The low one survives the draw, so the polygon ends
    // with 0x04, which is not zero and therefore selects the clipping routine.
    p = add(material(T_GOURAUD_TEXTURED8), 1, FIX(3), FIX(4), FIX(5), QZ_POLY_FOG | 0xC4);
    qz_draw_polygon_list();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].slot, GOURAUD);
    EXPECT_EQ(calls[0].lookup, data(1));
    EXPECT_EQ(p->flags, 0x04);
    EXPECT_EQ(calls[0].clipped, 1);
    EXPECT_EQ(calls[0].flags, 0x04);
}

TEST_F(List, FlagByteChoosesTheClippingVariant) {
    // The keys 2 and 1 fix the order of the two calls, so calls[0] is the polygon without flags
    // and calls[1] the one with 0x05. The flag value is also passed on to the routine.
    add(material(T_TEXTURED), 2, 0, 0, 0, 0);
    add(material(T_WIREFRAME), 1, 0, 0, 0, 0x05);
    qz_draw_polygon_list();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].clipped, 0);
    EXPECT_EQ(calls[1].clipped, 1);
    EXPECT_EQ(calls[1].flags, 0x05);
}

TEST_F(List, RasterModeBitsByMethod) {
    struct Case {
        int32_t method;
        int32_t mode;
    };
    // Two independent bits: 1 for wrapping and 2 for transparency, so a method with both gets 3
    // and one with neither gets 0.
    const Case cases[] = {{T_LTEXTURED, 0},           {T_LXTEXTURED, 2},         {T_TEXTURED, 0},
                          {T_WTEXTURED, 1},           {T_XTEXTURED, 2},          {T_XWTEXTURED, 3},
                          {T_LXCFLAT_TEXTURED, 2},    {T_XWFLAT_TEXTURED, 3},    {T_LXGOURAUD_TEXTURED, 2},
                          {T_WCGOURAUD_TEXTURED8, 1}, {T_LXTRANSLUCENT_TEXTURED, 2}, {T_XWTRANSLUCENT_TEXTURED, 3},
                          {T_PXWTEXTURED, 3},         {T_PWFLAT_TEXTURED, 1},    {T_PXWGOURAUD_TEXTURED, 3},
                          {T_PWTRANSLUCENT_TEXTURED, 1}, {T_LIGHTMAP_TIMES, 0}};
    for (const Case& c : cases) {
        calls.clear();
        qz_polygon_list.count = 0;
        // A value that none of the cases expects, so that a 0 in the record proves the mode was
        // written and not just left over.
        qz_span.mode = 99;
        add(material(c.method), 1, FIX(1), FIX(2), FIX(3));
        qz_draw_polygon_list();
        ASSERT_EQ(calls.size(), 1u) << qz_render_method_name(c.method);
        EXPECT_EQ(calls[0].mode, c.mode) << qz_render_method_name(c.method);
    }
    // Untextured methods leave the bits alone.
    calls.clear();
    qz_polygon_list.count = 0;
    qz_span.mode = 99;
    add(material(T_GOURAUD), 1);
    qz_draw_polygon_list();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].mode, 99);
}

TEST_F(List, MethodsWithoutASoftwareRoutineDrawNothing) {
    // Besides three named methods, two bare numbers are tried. With -1 a lookup without a range
    // check would read in front of the method table. Adding 1 in the name below keeps the five
    // names distinct.
    for (int32_t method : {(int32_t)NULL_TYPE, (int32_t)T_PCGOURAUD, (int32_t)T_PGOURAUD, 71, -1}) {
        QzMaterial m{};
        const std::string name = "x" + std::to_string(method + 1);
        qz_set_material_name(&m, name.c_str());
        m.method = method;
        m.texture = tex_index;
        add(qz_add_material(&m), 1);
    }
    qz_draw_polygon_list();
    EXPECT_TRUE(calls.empty());
}

TEST_F(List, MissingMaterialTextureOrTableDrawsNothing) {
    // An index past the last material added, so the drawing code has to check it before reading
    // the entry.
    add(qz_material_count + 3, 1);  // no such material
    QzMaterial m{};
    qz_set_material_name(&m, "notex");
    m.method = T_TEXTURED;
    m.texture = 3;  // an empty texture entry
    add(qz_add_material(&m), 1);
    qz_set_material_name(&m, "notable");
    m.method = T_FLAT_TEXTURED;
    // The same struct is used again, so the texture is set back to a good one. That leaves the
    // shade table as the single thing missing in this third polygon.
    m.texture = tex_index;
    m.shade_table = 3;  // an empty shade-table entry
    add(qz_add_material(&m), 1);
    qz_draw_polygon_list();
    EXPECT_TRUE(calls.empty());
}

// Methods 42 and 43 leave the page as it was, also with the families' own
// routines in the table.
TEST_F(Target, PerspectiveGouraudMethodsLeaveThePage) {
    // Built on Target instead of List, so no recorders are installed and the real routines would
    // write to the page if they were reached.
    qz_init_engine(8);
    qz_bind_vga_device();
    qz_fill_method_routines();
    ASSERT_EQ(qz_alloc_materials(4), 0);
    for (int32_t method : {(int32_t)T_PCGOURAUD, (int32_t)T_PGOURAUD}) {
        QzMaterial m{};
        qz_set_material_name(&m, method == T_PCGOURAUD ? "pc" : "p");
        m.method = method;
        QzPolygon* p = qz_next_polygon();
        *p = polygon({1, 1}, {20, 3}, {4, 18});
        p->material = qz_add_material(&m);
        qz_polygon_list.keys[qz_polygon_list.count++] = 5;
    }
    qz_draw_polygon_list();
    // The whole page is compared, so a stray pixel outside the triangles fails the test as well.
    for (int y = 0; y < h(); y++)
        for (int x = 0; x < w(); x++) ASSERT_EQ(at(x, y), BACKGROUND);
    qz_free_materials();
    qz_shutdown_engine();
}

}  // namespace
