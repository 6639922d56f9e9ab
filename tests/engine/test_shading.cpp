// Shading handlers by method, texture coordinates and fog.
#include <cmath>

#include "tests/engine/frame_fixture.h"

namespace {

using namespace frame_fixture;

struct Shading : Pipeline {
    QzFace face{};
    QzVertex model[3]{};
    QzViewVertex view[3]{};
    QzPolygon poly{};
    QzMaterial material{};
    void SetUp() override {
        Pipeline::SetUp();
        for (int i = 0; i < 3; i++) {
            model[i].view = &view[i];
            view[i].z = 10.0f;
            view[i].light = QZ_LIGHT_UNLIT;
            face.corners[i] = &model[i];
        }
        face.flags = QZ_FACE_FRONT;
        qz_fog_on = 0;
    }
    void run(int32_t method, int32_t mip_shift = 0) {
        material.method = method;
        QzShadeContext& c = qz_shade_context;
        c.face = &face;
        c.material = &material;
        for (int i = 0; i < 3; i++) {
            c.model[i] = &model[i];
            c.view[i] = &view[i];
            c.poly[i] = &poly.v[i];
        }
        c.polygon = &poly;
        c.mip_shift = mip_shift;
        QzShadeHandler h = qz_shade_handler(method);
        ASSERT_NE(h, nullptr) << method;
        h();
    }
    // A directional light straight along +z at full intensity.
    void light_along_z(float intensity) {
        qz_active_lights.count = 1;
        QzLight& l = qz_active_lights.items[0];
        l.type = QZ_LIGHT_DIRECTIONAL;
        l.enabled = 1;
        l.intensity = intensity;
        l.direction[0] = l.direction[1] = 0;
        l.direction[2] = 1024;
    }
};

TEST_F(Shading, HandlerTableCoversEveryDrawnMethod) {
    EXPECT_EQ(qz_shade_handler(0), nullptr);
    EXPECT_EQ(qz_shade_handler(-1), nullptr);
    EXPECT_EQ(qz_shade_handler(71), nullptr);
    const struct {
        int32_t method;
        QzShadeHandler h;
    } cases[] = {{1, qz_shade_constant},
                 {3, qz_shade_lit_flat},
                 {68, qz_shade_lit_flat},
                 {42, qz_shade_vertex_colours},
                 {43, qz_shade_lit_gouraud},
                 {11, qz_shade_textured},
                 {47, qz_shade_textured},
                 {17, qz_shade_flat_textured},
                 {51, qz_shade_flat_textured},
                 {23, qz_shade_lit_flat_textured},
                 {29, qz_shade_gouraud_textured},
                 {59, qz_shade_gouraud_textured},
                 {35, qz_shade_lit_gouraud_textured},
                 {63, qz_shade_lit_gouraud_textured},
                 {38, qz_shade_translucent},
                 {67, qz_shade_translucent},
                 // Drawn as method 38 is, so shaded as it is.
                 {69, qz_shade_translucent},
                 {70, qz_shade_translucent}};
    for (const auto& c : cases) EXPECT_EQ(qz_shade_handler(c.method), c.h) << c.method;
    for (int32_t m = 1; m <= 70; m++) EXPECT_NE(qz_shade_handler(m), nullptr) << m;
}

TEST_F(Shading, ShadesPerMethod) {
    material.base_colour = 7;
    material.shades = 16;
    face.shade[0] = 3 << 16;
    face.shade[1] = 5 << 16;
    face.shade[2] = 9 << 16;

    run(T_CFLAT);
    EXPECT_EQ(poly.v[2].shade, 7);

    // No light: the floor of 1.0 comes before the base colour.
    run(T_GOURAUD);
    EXPECT_EQ(poly.v[0].shade, 65536 + 7 * 65536);

    run(T_CGOURAUD);
    EXPECT_EQ(poly.v[1].shade, 5 << 16);

    run(T_CFLAT_TEXTURED);
    EXPECT_EQ(poly.v[2].shade, 3 << 16);

    run(T_GOURAUD_TEXTURED8);
    EXPECT_EQ(poly.v[2].shade, 9 << 16);
}

TEST_F(Shading, LitGouraudTexturedClampsToTheShades) {
    material.shades = 32;
    face.shade[0] = face.shade[1] = face.shade[2] = 65536;
    face.normal[2] = 1024;
    for (int i = 0; i < 3; i++) model[i].normal[2] = 1024;
    light_along_z(1023.0f / 1024.0f);
    run(T_LGOURAUD_TEXTURED);
    // 65536 + 1023 x 32 x 64 = 2,160,640, clamped to 32.0.
    EXPECT_EQ(view[0].light, 1023);
    EXPECT_EQ(poly.v[0].shade, 2097152);
    EXPECT_EQ(qz_one_sided, 1);  // the back side is not drawn
}

TEST_F(Shading, LitFlatShiftsArithmetically) {
    material.base_colour = 100;
    material.shades = 16;
    face.normal[2] = -1024;  // the light shines on its back
    face.flags = QZ_FACE_FRONT | QZ_FACE_BACK;  // two-sided: the mirrored amount
    light_along_z(1023.0f / 1024.0f);
    run(T_FLAT);
    EXPECT_EQ(qz_one_sided, 0);
    EXPECT_EQ(poly.v[0].shade, 100 + ((1023 * 16) >> 10));
    // A negative sum shifts toward minus infinity.
    qz_ambient_level = -1023;
    qz_active_lights.count = 0;
    run(T_FLAT);
    EXPECT_EQ(poly.v[1].shade, 100 - 16);
    qz_ambient_level = 0;
}

TEST_F(Shading, VertexLightIsComputedOncePerFrame) {
    material.shades = 8;
    for (int i = 0; i < 3; i++) model[i].normal[2] = 1024;
    light_along_z(0.5f);
    run(T_GOURAUD);
    EXPECT_EQ(view[1].light, 512);
    // A cached value is used as it is, whatever the lights say now.
    view[1].light = 900;
    run(T_GOURAUD);
    EXPECT_EQ(poly.v[1].shade, 900 * 8 * 64);
}

TEST_F(Shading, TextureCoordinates) {
    face.u[0] = 3 << 16;
    face.v[0] = 10 << 16;
    run(T_TEXTURED);
    EXPECT_EQ(poly.v[0].u, 3 << 16);
    EXPECT_EQ(poly.v[0].v, 10 << 16);
    // Mip shift 2: 3.0 becomes 0.75, raised to 1.0; 10.0 becomes 2.5.
    run(T_TEXTURED, 2);
    EXPECT_EQ(poly.v[0].u, 65536);
    EXPECT_EQ(poly.v[0].v, 163840);
    // Environment map kind 2 with view normal (0, 1024, 0).
    material.env_map = 1;
    material.env_axis = 2;
    model[0].view_normal[1] = 1024;
    run(T_TEXTURED, 2);
    EXPECT_EQ(poly.v[0].u, 128 << 16);
    EXPECT_EQ(poly.v[0].v, 256 << 16);
    material.env_axis = 0;  // u from z, v from y
    run(T_TEXTURED);
    EXPECT_EQ(poly.v[0].u, 128 << 16);
    EXPECT_EQ(poly.v[0].v, 256 << 16);
    material.env_axis = 3;  // other kinds leave u and v
    poly.v[0].u = 42;
    run(T_TEXTURED);
    EXPECT_EQ(poly.v[0].u, 42);
}

TEST_F(Shading, FogAtAndBeyondItsRange) {
    qz_fog_on = 1;
    qz_fog_start = 100.0f;
    qz_fog_end = 200.0f;
    qz_fog_scale = 1.0f / 100.0f;
    qz_fog_shade_level = 63 << 16;
    for (int i = 0; i < 3; i++) face.shade[i] = 10 << 16;
    view[0].z = 50.0f;                           // before the start: untouched
    view[1].z = 200.0f;                          // exactly at the end: interpolated
    view[2].z = std::nextafter(200.0f, 300.0f);  // beyond: the fog level
    poly.flags = 0;
    run(T_CGOURAUD_TEXTURED8);
    EXPECT_EQ(poly.v[0].shade, 10 << 16);
    const double delta = (200.0 - 100.0) * (double)((63 << 16) - (10 << 16)) * (double)(1.0f / 100.0f);
    EXPECT_EQ(poly.v[1].shade, (10 << 16) + (int32_t)std::lrint((float)delta));
    EXPECT_EQ(poly.v[2].shade, 63 << 16);
    EXPECT_EQ(poly.flags, QZ_POLY_FOG);

    // Nothing in range: the flag stays clear.
    for (QzViewVertex& v : view) v.z = 20.0f;
    poly.flags = 0;
    run(T_CGOURAUD_TEXTURED8);
    EXPECT_EQ(poly.flags, 0);
    // Flat methods are never fogged.
    for (QzViewVertex& v : view) v.z = 500.0f;
    run(T_CFLAT_TEXTURED);
    EXPECT_EQ(poly.flags, 0);
    EXPECT_EQ(poly.v[0].shade, 10 << 16);
    qz_fog_on = 0;
}

TEST_F(Shading, RenderMethodFlagMasks) {
    EXPECT_EQ(qz_check_render_method_flags(0), 0);
    const int32_t textured = qz_render_method_flags(T_TEXTURED);
    ASSERT_NE(textured, 0);
    EXPECT_EQ(qz_check_render_method_flags(textured), textured);
    EXPECT_EQ(qz_check_render_method_flags(0x1FF), 0);  // no method has every feature
}

}  // namespace
