// The board back end's per-method state table, light sums and vertex values.
#include <gtest/gtest.h>

#include "tests/glide/glide_fixture.h"

using namespace glide_fixture;

namespace {

// Each row pairs one procedure with the methods that must map to it. The loops compare the table
// entry by entry and tally every method in seen, so a method left out of the rows fails just as a
// wrong procedure does. A new render method therefore needs a place in a row here.
TEST(GlideMethodState, EveryMethodHasItsProcedure)
{
    struct Row {
        QzMethodStateProc proc;
        std::initializer_list<int32_t> methods;
    };
    const Row rows[] = {
        {qz_glide_state_flat_colour, {T_WIREFRAME, T_CFLAT}},
        {qz_glide_state_flat_lit, {T_FLAT, T_SOURCETRANSFORM}},
        {qz_glide_state_gouraud_colour, {T_CGOURAUD, T_PCGOURAUD}},
        {qz_glide_state_gouraud_lit, {T_GOURAUD, T_PGOURAUD}},
        {qz_glide_state_textured, {T_LTEXTURED, T_TEXTURED, T_WTEXTURED, T_PTEXTURED, T_PWTEXTURED}},
        {qz_glide_state_textured_transparent,
         {T_LXTEXTURED, T_XTEXTURED, T_XWTEXTURED, T_PXTEXTURED, T_PXWTEXTURED}},
        {qz_glide_state_cflat_textured,
         {T_LCFLAT_TEXTURED, T_CFLAT_TEXTURED, T_WCFLAT_TEXTURED, T_PCFLAT_TEXTURED, T_PWCFLAT_TEXTURED}},
        {qz_glide_state_cflat_textured_transparent,
         {T_LXCFLAT_TEXTURED, T_XCFLAT_TEXTURED, T_XWCFLAT_TEXTURED, T_PXCFLAT_TEXTURED, T_PXWCFLAT_TEXTURED}},
        {qz_glide_state_flat_textured,
         {T_FLAT_TEXTURED, T_WFLAT_TEXTURED, T_LFLAT_TEXTURED, T_PFLAT_TEXTURED, T_PWFLAT_TEXTURED}},
        {qz_glide_state_flat_textured_transparent,
         {T_XFLAT_TEXTURED, T_XWFLAT_TEXTURED, T_LXFLAT_TEXTURED, T_PXFLAT_TEXTURED, T_PXWFLAT_TEXTURED}},
        {qz_glide_state_cgouraud_textured,
         {T_LCGOURAUD_TEXTURED, T_CGOURAUD_TEXTURED8, T_WCGOURAUD_TEXTURED8, T_PCGOURAUD_TEXTURED,
          T_PWCGOURAUD_TEXTURED}},
        {qz_glide_state_cgouraud_textured_transparent,
         {T_LXCGOURAUD_TEXTURED, T_XCGOURAUD_TEXTURED8, T_XWCGOURAUD_TEXTURED8, T_PXCGOURAUD_TEXTURED,
          T_PXWCGOURAUD_TEXTURED}},
        {qz_glide_state_gouraud_textured,
         {T_LGOURAUD_TEXTURED, T_GOURAUD_TEXTURED8, T_WGOURAUD_TEXTURED8, T_PGOURAUD_TEXTURED,
          T_PWGOURAUD_TEXTURED}},
        {qz_glide_state_gouraud_textured_transparent,
         {T_LXGOURAUD_TEXTURED, T_XGOURAUD_TEXTURED8, T_XWGOURAUD_TEXTURED8, T_PXGOURAUD_TEXTURED,
          T_PXWGOURAUD_TEXTURED}},
        {qz_glide_state_translucent,
         {T_LTRANSLUCENT_TEXTURED, T_TRANSLUCENT_TEXTURED, T_WTRANSLUCENT_TEXTURED, T_PTRANSLUCENT_TEXTURED,
          T_PWTRANSLUCENT_TEXTURED}},
        {qz_glide_state_translucent_transparent,
         {T_LXTRANSLUCENT_TEXTURED, T_XTRANSLUCENT_TEXTURED, T_XWTRANSLUCENT_TEXTURED, T_PXTRANSLUCENT_TEXTURED,
          T_PXWTRANSLUCENT_TEXTURED}},
        {qz_glide_state_lightmap, {T_LIGHTMAP_ADD, T_LIGHTMAP_TIMES}},
    };
    // Indexed by method number. A method listed in two rows would reach 2 and one in no row would
    // stay 0; both fail the check for exactly 1.
    int seen[QZ_RENDER_METHOD_COUNT] = {};
    for (const Row& r : rows)
        for (int32_t m : r.methods) {
            SCOPED_TRACE(qz_render_method_name(m));
            EXPECT_EQ(qz_method_state.procs[m], r.proc);
            seen[m]++;
        }
    // Every method but NULL_TYPE appears exactly once.
    for (int32_t m = 1; m < QZ_RENDER_METHOD_COUNT; m++) EXPECT_EQ(seen[m], 1) << qz_render_method_name(m);
    // The counting loop starts at 1 and passes over this slot, so its null entry is checked
    // separately.
    EXPECT_EQ(qz_method_state.procs[NULL_TYPE], nullptr);
    // -1 and the method count lie just outside the table on either side. The accessor has to
    // return null for them instead of indexing the array.
    EXPECT_EQ(qz_glide_method_state(-1), nullptr);
    EXPECT_EQ(qz_glide_method_state(QZ_RENDER_METHOD_COUNT), nullptr);
}

using GlideLight = BoardState;

TEST_F(GlideLight, AmbientStartsTheSumInItsOwnOrder)
{
    make_materials(1);
    Triangle t;
    make_current(t, 0);
    // First float to red, second to blue, third to green.
    qz_glide_ambient[0] = 10.0f;
    // Three different values make the swap visible: 20 must arrive in component 2 and 30 in
    // component 1. They also lie between the clamp limits of 1 and 255, so they come through
    // unchanged.
    qz_glide_ambient[1] = 20.0f;
    qz_glide_ambient[2] = 30.0f;
    qz_glide_light_face(&t.face);
    EXPECT_FLOAT_EQ(qz_glide_colour[0], 10.0f);
    EXPECT_FLOAT_EQ(qz_glide_colour[1], 30.0f);
    EXPECT_FLOAT_EQ(qz_glide_colour[2], 20.0f);
}

TEST_F(GlideLight, DirectionalLightBySideAndClamps)
{
    make_materials(1);
    set_colour(&qz_materials[0], 100.0f, 50.0f, 20.0f);
    Triangle t;
    make_current(t, 0);
    // Normals and directions are fixed point with 1024 as one, and the intensity of 1/1024 brings
    // a full dot product of 1024 back to 1. Green is then 50 x 1 x 0.5 = 25 and blue 20 x 1 x 0.25
    // = 5.
    QzLight& l = add_light(QZ_LIGHT_DIRECTIONAL, 1.0f / 1024.0f, 1.0f, 0.5f, 0.25f);
    l.direction[2] = 1024;
    struct Case {
        int16_t nz;
        uint8_t flags;
        float r, g, b;
    } cases[] = {
        // d = 1024 x 1024 >> 10 = 1024, v = d x intensity = 1: material x light colour.
        {1024, QZ_FACE_FRONT, 100.0f, 25.0f, 5.0f},
        // Behind a one-sided face: nothing, and the sum clamps up to 1.
        {-1024, QZ_FACE_FRONT, 1.0f, 1.0f, 1.0f},
        // Behind a two-sided face: as if in front.
        {-1024, QZ_FACE_FRONT | QZ_FACE_BACK, 100.0f, 25.0f, 5.0f},
        // Half way round: d = 512.
        {512, QZ_FACE_FRONT, 50.0f, 12.5f, 2.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nz);
        t.face.normal[2] = c.nz;
        t.face.flags = c.flags;
        // Each call starts the sum afresh. If it carried over, the second case would still hold
        // the 100 of the first instead of falling to the lower clamp.
        qz_glide_light_face(&t.face);
        EXPECT_FLOAT_EQ(qz_glide_colour[0], c.r);
        EXPECT_FLOAT_EQ(qz_glide_colour[1], c.g);
        EXPECT_FLOAT_EQ(qz_glide_colour[2], c.b);
    }
    // Strong light saturates at 255; a disabled light adds nothing.
    t.face.normal[2] = 1024;
    // Now v = 1024 x 1, so red would be 100 x 1024 = 102400 before the upper clamp.
    l.intensity = 1.0f;
    qz_glide_light_face(&t.face);
    EXPECT_FLOAT_EQ(qz_glide_colour[0], 255.0f);
    // The reference points at the light the sum reads, so the change takes effect on the next
    // call. With nothing added, the result is the lower clamp of 1, not 0.
    l.enabled = 0;
    qz_glide_light_face(&t.face);
    EXPECT_FLOAT_EQ(qz_glide_colour[0], 1.0f);
}

TEST_F(GlideLight, PointLightByDistanceToTheVertex)
{
    make_materials(1);
    set_colour(&qz_materials[0], 2.0f, 2.0f, 2.0f);
    Triangle t;
    make_current(t, 0);
    QzLight& l = add_light(QZ_LIGHT_POINT, 99.0f, 1.0f, 1.0f, 1.0f);  // intensity plays no part
    // A point light gives v = (range - distance) x falloff, with no contribution once the distance
    // reaches the range.
    l.range = 10.0f;
    l.falloff = 3.0f;
    // The vertex at view (3, 4, 0): distance 5, v = (10 - 5) x 3 = 15.
    t.view[1].view_x = 3.0f;
    t.view[1].view_y = 4.0f;
    t.view[1].z = 0.0f;
    qz_glide_light_vertex(&t.model[1], &t.view[1]);
    // Material 2 x light colour 1 x v 15 = 30.
    EXPECT_FLOAT_EQ(qz_glide_colour[0], 30.0f);
    // At the range exactly the light adds nothing.
    l.range = 5.0f;
    qz_glide_light_vertex(&t.model[1], &t.view[1]);
    EXPECT_FLOAT_EQ(qz_glide_colour[0], 1.0f);
    // The face sum measures from the face's first corner.
    l.range = 10.0f;
    // Corner 1 is still at distance 5 and would give 30 again with the range back at 10. A result
    // of 1 therefore shows that corner 0 was the one measured.
    t.view[0].view_x = 6.0f;
    t.view[0].view_y = 8.0f;  // distance 10: nothing
    qz_glide_light_face(&t.face);
    EXPECT_FLOAT_EQ(qz_glide_colour[0], 1.0f);
}

using GlideVertexValues = BoardState;

TEST_F(GlideVertexValues, FlatColourAndGouraudColourFromCornerShades)
{
    make_materials(1);
    set_colour(&qz_materials[0], 200.0f, 100.0f, 50.0f, 128.0f);
    Triangle t;
    t.set_uv_shade(0, 0, 0, 0.5f);
    t.set_uv_shade(1, 0, 0, 1.0f);
    t.set_uv_shade(2, 0, 0, 0.25f);
    make_current(t, 0);
    qz_glide_last_material = &qz_materials[0];  // state already sent
    // The flat procedure takes corner 0's shade for the whole face: 200 x 0.5 = 100 red at each
    // corner, whatever shades corners 1 and 2 have. Alpha is the material's own 128, not scaled by
    // the shade.
    qz_glide_state_flat_colour();
    for (int k = 0; k < 3; k++) {
        EXPECT_FLOAT_EQ(t.view[k].r, 100.0f);
        EXPECT_FLOAT_EQ(t.view[k].g, 50.0f);
        EXPECT_FLOAT_EQ(t.view[k].b, 25.0f);
        EXPECT_FLOAT_EQ(t.view[k].a, 128.0f);
    }
    EXPECT_EQ(qz_glide_textured, 0);
    // Here each corner uses its own shade: red is 200 x 1.0 = 200 at corner 1, and green is 100 x
    // 0.25 = 25 at corner 2.
    qz_glide_state_gouraud_colour();
    EXPECT_FLOAT_EQ(t.view[0].r, 100.0f);
    EXPECT_FLOAT_EQ(t.view[1].r, 200.0f);
    EXPECT_FLOAT_EQ(t.view[2].g, 25.0f);
}

TEST_F(GlideVertexValues, FlatLitAddsTheShadeOnTopOfTheLowerClamp)
{
    make_materials(1);
    set_colour(&qz_materials[0], 100.0f, 100.0f, 100.0f);
    Triangle t;
    make_current(t, 0);
    qz_glide_last_material = &qz_materials[0];
    // No lights, zero ambient: 1.0 in every component.
    qz_glide_state_flat_lit();
    EXPECT_FLOAT_EQ(t.view[2].r, 1.0f);
    // A positive corner-0 shade adds material colour x shade: 1 + 50.
    t.set_uv_shade(0, 0, 0, 0.5f);
    make_current(t, 0);
    qz_glide_state_flat_lit();
    // The order matters: the light sum is clamped up to 1 first and the shade's 50 is added
    // afterwards, giving 51. Clamping after the addition would give 50. Corner 0's shade again
    // serves all three corners.
    for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(t.view[k].g, 51.0f);
    // The one-sided flag follows the face's back flag.
    EXPECT_EQ(qz_one_sided, 1);
    // The flag is worked out again on each call, even though the material stays the same, because
    // two faces of one material can differ in their back flag.
    t.face.flags |= QZ_FACE_BACK;
    qz_glide_state_flat_lit();
    EXPECT_EQ(qz_one_sided, 0);
}

// A view vertex's light field holds the index of the material it was last lit for. Faces that
// share a vertex and a material can then reuse its colour, and a different index forces the sum to
// be done again.
TEST_F(GlideVertexValues, GouraudVertexColourIsCachedPerMaterial)
{
    make_materials(2);
    set_colour(&qz_materials[1], 100.0f, 100.0f, 100.0f);
    qz_materials[1].method = T_GOURAUD;
    Triangle t;
    make_current(t, 1);
    qz_glide_last_material = &qz_materials[1];
    // Corner 0 lit already for material 1 this frame: its colour stays.
    t.view[0].light = 1;
    // Lighting would give 1 here, as it does at corner 1, so a surviving 77 proves that the corner
    // was skipped.
    t.view[0].r = 77.0f;
    qz_glide_state_gouraud_lit();
    EXPECT_FLOAT_EQ(t.view[0].r, 77.0f);
    EXPECT_FLOAT_EQ(t.view[1].r, 1.0f);
    EXPECT_EQ(t.view[1].light, 1);
    EXPECT_EQ(t.view[2].light, 1);
    // Lit for another material: lit again.
    t.view[0].light = 0;
    // Index 0 belongs to a real material, so it is the mismatch with material 1 that causes the
    // relighting, not a special unlit mark.
    qz_glide_state_gouraud_lit();
    EXPECT_FLOAT_EQ(t.view[0].r, 1.0f);
    EXPECT_EQ(t.view[0].light, 1);
}

TEST_F(GlideVertexValues, OpaqueGouraudTexturedRelightsShadedCorners)
{
    make_materials(2);
    set_colour(&qz_materials[1], 100.0f, 100.0f, 100.0f);
    Triangle t;
    t.set_uv_shade(0, 5.0f, 6.0f, 0.5f);  // positive shade: relit for every face
    t.set_uv_shade(1, 7.0f, 8.0f, 0.0f);
    make_current(t, 1);
    qz_glide_last_material = &qz_materials[1];
    qz_glide_state_gouraud_textured();
    // Corner 0 has a positive shade, so -1 is stored in place of the material index. That matches
    // no material, and the next face using the vertex lights it again. Corner 1 has no shade and
    // is cached as usual.
    EXPECT_EQ(t.view[0].light, -1);
    EXPECT_EQ(t.view[1].light, 1);
    // The lower clamp of 1 plus 100 x 0.5 from the shade.
    EXPECT_FLOAT_EQ(t.view[0].r, 51.0f);
    EXPECT_EQ(qz_glide_textured, 1);
    // At this stage s and t are the face's plain texture coordinates, not yet divided by depth.
    EXPECT_FLOAT_EQ(t.view[0].sow, 5.0f);
    EXPECT_FLOAT_EQ(t.view[1].tow, 8.0f);
    // The transparent procedure always stores the index.
    t.view[0].light = QZ_LIGHT_UNLIT;
    qz_glide_state_gouraud_textured_transparent();
    EXPECT_EQ(t.view[0].light, 1);
}

TEST_F(GlideVertexValues, EnvironmentMapCoordinatesFromViewNormals)
{
    make_materials(1);
    QzMaterial& m = qz_materials[0];
    m.env_map = 1;
    Triangle t;
    // The expected coordinates are centred on 128. Axis 0 gives s = 128 + (-2) = 126 and axis 1
    // gives t = 128 - (-2) = 130; the 256 values are 128 + 128. Rounding -9 / 8 toward zero would
    // give -1, and so 127 and 129.
    t.model[0].view_normal[0] = 1024;  // >> 3 = 128
    t.model[0].view_normal[1] = -1024; // >> 3 = -128
    t.model[0].view_normal[2] = -9;    // arithmetic shift: -2
    make_current(t, 0);
    qz_glide_last_material = &m;
    struct Case {
        uint8_t axis;
        float s, t;
    } cases[] = {{0, 126.0f, 256.0f}, {1, 256.0f, 130.0f}, {2, 256.0f, 256.0f}};
    for (const Case& c : cases) {
        m.env_axis = c.axis;
        // The axis is read on every call, although the material counts as already sent.
        qz_glide_state_textured();
        EXPECT_FLOAT_EQ(t.view[0].sow, c.s) << int(c.axis);
        EXPECT_FLOAT_EQ(t.view[0].tow, c.t) << int(c.axis);
    }
    // Another axis writes no s and t.
    t.view[0].sow = -5.0f;
    // None of the three mapped cases yields -5, so finding it afterwards shows that s was left
    // alone.
    m.env_axis = 3;
    qz_glide_state_textured();
    EXPECT_FLOAT_EQ(t.view[0].sow, -5.0f);
}

}  // namespace
