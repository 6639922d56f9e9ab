// The lit textured methods through the polygon-list drawing: every method
// draws the picture of its family's routine, called directly with the raster
// mode of its name (W wraps, X skips texel 0) and the lookup the list hands
// it (the row of V0's shade, or the whole table).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "lit_fixture.h"

using namespace lit_fixture;

namespace {

// Runs each table entry twice over the same patterned backdrop, once as a one-polygon list whose
// material names the method and once by calling the expected raster routine directly, and requires
// identical pixels. The fixture supplies a texture, one shade table and room for a material per
// method, and both passes draw into the inherited page. The backdrop is put back between the
// passes, because blended results depend on what is already there.
struct LitList : Lit {
    int32_t tex_index = -1;
    KbxBlock* tex = nullptr;

    void SetUp() override {
        Lit::SetUp();
        qz_init_engine(16);
        qz_bind_vga_device();
        qz_alloc_textures(2);
        tex = kbx_new_block(256, 16);
        // Zeros recur through the texture, at i = 3, 14, 25 and so on, so a routine that skips
        // texel 0 leaves different pixels from one that draws it.
        for (int i = 0; i < 256 * 16; i++) kbx_block_pixels(tex)[i] = (uint8_t)(i % 11 == 3 ? 0 : i * 7 + 1);
        tex_index = qz_add_texture("t", tex);
        ASSERT_GE(tex_index, 0);
        ASSERT_EQ(qz_alloc_materials(QZ_RENDER_METHOD_COUNT + 2), 0);
        qz_alloc_shade_tables(2);
        uint8_t* data = static_cast<uint8_t*>(malloc(256 * 256));
        // The high byte of the index is the shade row and the low byte the texel: row 3, texel 10
        // gives 48 + 30 = 78.
        for (int i = 0; i < 256 * 256; i++) data[i] = (uint8_t)((i >> 8) * 16 + (i & 255) * 3);
        ASSERT_EQ(qz_add_shade_table("lit", QZ_SHADE_KIND_SHADING, 256, data), 0);
        // Row 200 adds 3200, which is 128 modulo 256, while row 3 adds 48, so an equal-shade
        // picture drawn through the base row by mistake would not match.
        qz_shade_tables[0].base_row = FIX(200);
        qz_sort_mode = QZ_SORT_FARTHEST;
        qz_fill_method_routines();
    }
    void TearDown() override {
        qz_free_shade_tables();
        qz_free_materials();
        qz_free_textures();
        qz_shutdown_engine();
        Lit::TearDown();
    }
    // Each call uses up one of the slots reserved in SetUp, and they are released only in
    // TearDown.
    int32_t material(int32_t method) {
        QzMaterial m{};
        qz_set_material_name(&m, ("m" + std::to_string(method)).c_str());
        m.method = method;
        m.texture = tex_index;
        m.shade_table = 0;
        return qz_add_material(&m);
    }
    std::vector<uint8_t> picture() const {
        return std::vector<uint8_t>(kbx_block_pixels(page), kbx_block_pixels(page) + w() * h());
    }
};

enum Lookup { ROW, TABLE };

struct Expect {
    int32_t method;
    // Goes with ROW throughout the table: one row can stand for the whole triangle only when its
    // three shades agree. Gouraud methods marked true are therefore expected to draw through a
    // flat routine.
    bool equal_shades;  // shades 3, 3, 3 (else 2, 6, 10)
    LitTriangle routine;
    int32_t mode;
    Lookup lookup;
};

constexpr int32_t W = QZ_RASTER_WRAP, X = QZ_RASTER_TRANSPARENT;

const Expect expectations[] = {
    {T_LCFLAT_TEXTURED, true, qz_raster_lflat_textured, 0, ROW},
    {T_LXFLAT_TEXTURED, true, qz_raster_lflat_textured, X, ROW},
    {T_CFLAT_TEXTURED, true, qz_raster_flat_textured, 0, ROW},
    {T_WCFLAT_TEXTURED, true, qz_raster_flat_textured, W, ROW},
    {T_XFLAT_TEXTURED, true, qz_raster_flat_textured, X, ROW},
    {T_XWFLAT_TEXTURED, true, qz_raster_flat_textured, W | X, ROW},
    {T_LGOURAUD_TEXTURED, true, qz_raster_lflat_textured, 0, ROW},
    {T_LXCGOURAUD_TEXTURED, false, qz_raster_lgouraud_textured, X, TABLE},
    {T_GOURAUD_TEXTURED8, true, qz_raster_flat_textured, 0, ROW},
    {T_WCGOURAUD_TEXTURED8, false, qz_raster_gouraud_textured, W, TABLE},
    {T_XGOURAUD_TEXTURED8, false, qz_raster_gouraud_textured, X, TABLE},
    {T_XWGOURAUD_TEXTURED8, false, qz_raster_gouraud_textured, W | X, TABLE},
    {T_LTRANSLUCENT_TEXTURED, false, qz_raster_ltranslucent, 0, TABLE},
    {T_LXTRANSLUCENT_TEXTURED, false, qz_raster_ltranslucent, X, TABLE},
    {T_TRANSLUCENT_TEXTURED, false, qz_raster_translucent, 0, TABLE},
    {T_XWTRANSLUCENT_TEXTURED, false, qz_raster_translucent, W | X, TABLE},
    {T_PCFLAT_TEXTURED, true, qz_raster_pflat_textured, 0, ROW},
    {T_PXWFLAT_TEXTURED, true, qz_raster_pflat_textured, W | X, ROW},
    {T_PWCGOURAUD_TEXTURED, true, qz_raster_pflat_textured, W, ROW},
    {T_PGOURAUD_TEXTURED, false, qz_raster_pgouraud_textured, 0, TABLE},
    {T_PXGOURAUD_TEXTURED, false, qz_raster_pgouraud_textured, X, TABLE},
    {T_PWTRANSLUCENT_TEXTURED, false, qz_raster_ptranslucent, W, TABLE},
    {T_LIGHTMAP_ADD, false, qz_raster_translucent, 0, TABLE},
    {T_LIGHTMAP_TIMES, false, qz_raster_translucent, 0, TABLE},
};

TEST_F(LitList, EachMethodDrawsItsFamilysPicture) {
    for (const Expect& e : expectations) {
        SCOPED_TRACE("method " + std::to_string(e.method));
        const int32_t m = material(e.method);
        ASSERT_GE(m, 0);
        const QzPolygon p =
            e.equal_shades ? right_triangle(FIX(3), FIX(3), FIX(3)) : right_triangle(FIX(2), FIX(6), FIX(10));
        // The backdrop varies from pixel to pixel, so a blend that reads the wrong target pixel is
        // likely to show.
        for (int y = 0; y < h(); y++)
            for (int x = 0; x < w(); x++) row(y)[x] = (uint8_t)(x * 5 + y);
        const std::vector<uint8_t> before = picture();
        qz_begin_frame();
        QzPolygon* slot = qz_next_polygon();
        ASSERT_NE(slot, nullptr);
        *slot = p;
        // Has to follow the copy of p, which would overwrite the material index.
        slot->material = m;
        qz_polygon_list.keys[qz_polygon_list.count++] = 100;
        qz_draw_polygon_list();
        const std::vector<uint8_t> got = picture();
        kbx_set_target(page);
        // Without this the direct call would draw over the list's result, and a translucent
        // routine would blend twice.
        memcpy(kbx_block_pixels(page), before.data(), before.size());
        qz_span.mode = e.mode;
        QzPolygon direct = p;
        const uint8_t* data = qz_shade_tables[0].data;
        // ROW passes the address of row 3, 768 bytes in, matching the FIX(3) shades above;
        // changing those shades means changing this offset too.
        e.routine(&direct, tex, e.lookup == ROW ? data + 3 * 256 : data);
        EXPECT_EQ(got, picture());
        // Two passes that both drew nothing would also be equal, so the picture must differ from
        // the backdrop.
        EXPECT_NE(got, before);
    }
}

}  // namespace
