// Faces drawn on the board: the unclipped road, rejection, wireframe lines,
// state sent once per material, the clipped road and fog, checked on the
// pixels of the board's render buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "pc/video.h"
#include "tests/glide/board_fixture.h"

using namespace glide_fixture;

namespace {

constexpr uint32_t BLUE_WORD = 0x0000FFFFu;  // RGBA
const uint16_t RED = Board::rgb565(255, 0, 0);
const uint16_t GREEN = Board::rgb565(0, 255, 0);
const uint16_t BLUE = Board::rgb565(0, 0, 255);
const uint16_t BLACK = 0;

struct GlideFaces : Board {
    void SetUp() override {
        Board::SetUp();
        make_materials(4);
        set_colour(&qz_materials[0], 255.0f, 0.0f, 0.0f);
        set_colour(&qz_materials[1], 0.0f, 255.0f, 0.0f);
        set_colour(&qz_materials[2], 255.0f, 0.0f, 0.0f);
        qz_materials[2].method = T_WIREFRAME;
        qz_materials[3].method = NULL_TYPE;
    }
    // A right triangle with its right angle at (x, y), legs of 100 pixels,
    // front-facing (cross product positive), at depth 10, full shade.
    static void right_triangle(Triangle& t, float x, float y, uint16_t material) {
        t.place(0, x, y, 10.0f);
        t.place(1, x + 100.0f, y, 10.0f);
        t.place(2, x, y + 100.0f, 10.0f);
        for (int k = 0; k < 3; k++) t.set_uv_shade(k, 0.0f, 0.0f, 1.0f);
        t.face.front_material = material;
        t.face.back_material = material;
    }
    static void draw(Triangle& t) { qz_device.draw_faces(&t.face, t.model, t.view, 1); }
};

TEST_F(GlideFaces, UnclippedFaceIsDrawnAtOnceAndCounted)
{
    Triangle t;
    right_triangle(t, 100.0f, 100.0f, 0);
    draw(t);
    EXPECT_EQ(qz_polygon_list.count, 1);
    auto px = read_back();
    EXPECT_EQ(at(px, 120, 120), RED);
    EXPECT_EQ(at(px, 101, 195), RED);
    EXPECT_EQ(at(px, 190, 190), BLACK);  // beyond the long edge
    EXPECT_EQ(at(px, 99, 150), BLACK);
    // The polygon-list operation does nothing on this device.
    qz_device.draw_polygon_list();
    EXPECT_EQ(read_back(), px);
}

TEST_F(GlideFaces, SideDecidesMaterialOrSkip)
{
    Triangle t;
    right_triangle(t, 100.0f, 100.0f, 0);
    t.face.back_material = 1;
    std::swap(t.view[1], t.view[2]);  // now seen from behind
    draw(t);                           // front flag only: skipped
    EXPECT_EQ(qz_polygon_list.count, 0);
    EXPECT_EQ(count(read_back(), RED) + count(read_back(), GREEN), 0);
    t.face.flags = QZ_FACE_FRONT | QZ_FACE_BACK;
    draw(t);
    EXPECT_EQ(qz_polygon_list.count, 1);
    EXPECT_EQ(at(read_back(), 120, 120), GREEN);  // the back material
    // A method-0 material skips the face.
    t.face.back_material = 3;
    draw(t);
    EXPECT_EQ(qz_polygon_list.count, 1);
}

TEST_F(GlideFaces, FaceOutsideOnePlaneDrawsNothing)
{
    Triangle t;
    right_triangle(t, 100.0f, 100.0f, 0);
    t.view[0].clip = int16_t(QZ_CLIP_LEFT | QZ_CLIP_TOP);
    t.view[1].clip = int16_t(QZ_CLIP_LEFT);
    t.view[2].clip = int16_t(QZ_CLIP_LEFT | QZ_CLIP_FAR);
    draw(t);
    EXPECT_EQ(qz_polygon_list.count, 0);
    EXPECT_EQ(count(read_back(), BLACK), 640 * 480);
}

TEST_F(GlideFaces, WireframeDrawsOneLineFromCornerZeroToOne)
{
    Triangle t;
    right_triangle(t, 100.0f, 100.0f, 2);
    draw(t);
    auto px = read_back();
    EXPECT_EQ(at(px, 150, 100), RED);
    EXPECT_EQ(at(px, 100, 150), BLACK);  // edge 0-2 is not drawn
    EXPECT_EQ(at(px, 150, 150), BLACK);  // nor edge 1-2
    EXPECT_EQ(qz_polygon_list.count, 1);
}

TEST_F(GlideFaces, StateIsSentOnlyWhenTheMaterialChanges)
{
    Triangle a, b, c, d, e;
    right_triangle(a, 0.0f, 0.0f, 0);
    draw(a);  // material 0's state: iterated colour
    // Board state changed behind the device's back (a constant blue
    // combine) shows whether a face sends its state again.
    grConstantColorValue(BLUE_WORD);
    guColorCombineFunction(GR_COLORCOMBINE_CCRGB);
    right_triangle(b, 110.0f, 0.0f, 0);
    draw(b);  // same material: no state sent, so drawn in the constant
    right_triangle(c, 220.0f, 0.0f, 1);
    draw(c);  // another material sends its state
    right_triangle(d, 330.0f, 0.0f, 0);
    draw(d);  // and material 0 again
    guColorCombineFunction(GR_COLORCOMBINE_CCRGB);
    qz_begin_frame();  // the first face of a frame sends its state
    right_triangle(e, 0.0f, 110.0f, 0);
    draw(e);
    auto px = read_back();
    EXPECT_EQ(at(px, 20, 20), RED);
    EXPECT_EQ(at(px, 130, 20), BLUE);
    EXPECT_EQ(at(px, 240, 20), GREEN);
    EXPECT_EQ(at(px, 350, 20), RED);
    EXPECT_EQ(at(px, 20, 130), RED);
}

// The 2D procedures that change combine or texture state outside a
// material make the next face send its own, even of the same material.
TEST_F(GlideFaces, FaceAfterALineOrABlitKeepsItsOwnColours)
{
    qz_palette = KbxPalette{};
    kbx_set_palette_entry(5, 0, 0, 63, &qz_palette);
    qz_set_texture_format(11);
    KbxBlock* blue = kbx_new_block(8, 8);
    std::memset(kbx_block_pixels(blue), 5, 64);
    ASSERT_EQ(qz_device.add_texture("blue", blue), 0);
    qz_materials[3].method = T_TEXTURED;  // the blue texture
    qz_materials[3].texture = 0;
    const auto is_green = [](uint16_t p) { return p == GREEN; };
    // Texels are dithered: 252 blue is 240 or 248.
    const auto is_blue = [](uint16_t p) { return (p & 0xFFE0) == 0 && (p & 31) >= 29; };
    struct Case {
        const char* what;
        void (*between)();
        uint16_t material;
        bool (*own_colour)(uint16_t);
    } cases[] = {
        {"line",
         [] {
             qz_device.set_colour(0xFF0000FFu);  // a red line
             qz_device.draw_line(600, 470, 610, 470);
         },
         1, is_green},
        {"blit", [] { qz_device.draw_texture(600, 400, 0, 0); }, 1, is_green},
        {"scaled blit", [] { qz_device.draw_texture_scaled(600, 400, 609, 409, 0, 1); }, 1, is_green},
        // Another texture's download makes it the board's source.
        {"texture added", [] { qz_device.add_texture("black", kbx_new_block(8, 8)); }, 3, is_blue},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        clear(0x000000FFu);
        qz_begin_frame();
        Triangle a, b;
        right_triangle(a, 0.0f, 0.0f, k.material);
        draw(a);  // state sent
        k.between();
        right_triangle(b, 110.0f, 0.0f, k.material);
        draw(b);  // the same material: its own colours again, wholly
        auto px = read_back();
        int inside = 0, own = 0;
        for (int y = 0; y < 100; y++)
            for (int x = 110; x < 210; x++)
                if ((x - 110) + y < 99) {
                    inside++;
                    own += k.own_colour(at(px, x, y));
                }
        EXPECT_EQ(own, inside);
    }
}

// A triangle with corner 0 in front of the near plane (z 0.5 < 1): the
// clipped polygon is (480, 240), (320, 120), about (320, 171.4) and
// (411.4, 240).
struct GlideClippedFaces : GlideFaces {
    static void near_crossing(Triangle& t, uint16_t front, uint16_t back, bool from_behind) {
        t.view[0] = QzViewVertex{};
        t.view[0].view_x = 0.0f;
        t.view[0].view_y = 0.0f;
        t.view[0].z = 0.5f;
        t.view[0].clip = int16_t(QZ_CLIP_NEAR);
        t.place(1, 480.0f, 240.0f, 4.0f, 2.0f, 0.0f);
        t.place(2, 320.0f, 120.0f, 4.0f, 0.0f, 2.0f);
        if (from_behind) std::swap(t.view[1], t.view[2]);
        for (int k = 0; k < 3; k++) t.set_uv_shade(k, 0.0f, 0.0f, 1.0f);
        t.face.front_material = front;
        t.face.back_material = back;
        t.face.flags = QZ_FACE_FRONT | QZ_FACE_BACK;
    }
};

TEST_F(GlideClippedFaces, CrossingTheNearPlaneDrawsTheInsidePartUncounted)
{
    Triangle t;
    near_crossing(t, 0, 0, false);
    draw(t);
    EXPECT_EQ(qz_polygon_list.count, 0);
    auto px = read_back();
    EXPECT_EQ(at(px, 400, 205), RED);
    EXPECT_EQ(at(px, 470, 237), RED);
    EXPECT_EQ(at(px, 330, 200), BLACK);  // cut away by the near plane
    EXPECT_EQ(at(px, 340, 235), BLACK);
    // The shared view vertices keep their s and t.
    EXPECT_EQ(t.view[1].sow, 0.0f);
}

TEST_F(GlideClippedFaces, TwoSidedFaceFromBehindKeepsItsFrontMaterialsColours)
{
    Triangle t;
    near_crossing(t, 0, 1, true);
    draw(t);
    auto px = read_back();
    EXPECT_EQ(at(px, 400, 205), RED);
    EXPECT_EQ(count(px, GREEN), 0);
}

TEST_F(GlideClippedFaces, WireframeDrawsOneLinePerPiece)
{
    Triangle t;
    near_crossing(t, 2, 2, false);
    draw(t);
    auto px = read_back();
    // Two pieces, each a line from its first to its second vertex; nothing
    // inside the polygon is filled.
    EXPECT_GT(count(px, RED), 50);
    EXPECT_LT(count(px, RED), 600);
    EXPECT_EQ(at(px, 400, 205), BLACK);
}

TEST_F(GlideFaces, TableFogAndTheSwitch)
{
    qz_device.set_fog_colour(BLUE_WORD);
    qz_device.set_fog_range(0.0f, 1.0f);  // fully fogged from z = 1 on
    EXPECT_EQ(qz_fog_start, 0.0f);
    EXPECT_EQ(qz_fog_end, 1.0f);
    EXPECT_EQ(qz_fog_scale, 1.0f);
    qz_device.set_fog(1);
    Triangle a, b;
    right_triangle(a, 0.0f, 0.0f, 0);
    draw(a);
    qz_device.set_fog(2);  // any value but 1: board fog off, the switch keeps 2
    EXPECT_EQ(qz_fog_on, 2);
    right_triangle(b, 110.0f, 0.0f, 0);
    draw(b);
    auto px = read_back();
    EXPECT_EQ(at(px, 20, 20), BLUE);
    EXPECT_EQ(at(px, 130, 20), RED);
}

TEST_F(GlideFaces, EmptyFogRangeStoresNoInfinity)
{
    qz_device.set_fog_range(500.0f, 500.0f);
    EXPECT_EQ(qz_fog_start, 500.0f);
    EXPECT_EQ(qz_fog_end, 500.0f);
    EXPECT_EQ(qz_fog_scale, 0.0f);
    qz_device.set_fog_range(100.0f, 300.0f);
    EXPECT_EQ(qz_fog_scale, 1.0f / 200.0f);
}

TEST_F(GlideFaces, ShownPageIsTheHeadlessPicture)
{
    Triangle t;
    right_triangle(t, 100.0f, 100.0f, 0);
    draw(t);
    int flip = qz_glide_show_page(1);
    EXPECT_EQ(flip, 1);
    EXPECT_EQ(qz_glide_show_page(1), 0);  // two swaps: the flag as it was
    qz_glide_show_page(1);                // the drawn buffer in front again
    PcPicture pic;
    ASSERT_TRUE(pc_picture_capture(&pic));
    ASSERT_EQ(pic.width, 640);
    ASSERT_EQ(pic.height, 480);
    ASSERT_FALSE(pic.indexed);
    const uint8_t* p = &pic.pixels[(size_t(120) * 640 + 120) * 3];
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[2], 0);
    const uint8_t* q = &pic.pixels[(size_t(190) * 640 + 190) * 3];
    EXPECT_EQ(q[0] + q[1] + q[2], 0);
}

}  // namespace

namespace {

// A texture whose left half is black (alpha 0 in ARGB 1555) and right half
// red; faces sample only the black half.
struct GlideTexturedFaces : GlideFaces {
    void SetUp() override {
        GlideFaces::SetUp();
        qz_palette = KbxPalette{};
        kbx_set_palette_entry(5, 63, 0, 0, &qz_palette);
        qz_set_texture_format(1);  // GR_TEXFMT_ARGB_1555
        KbxBlock* b = kbx_new_block(8, 8);
        for (int y = 0; y < 8; y++)
            for (int x = 4; x < 8; x++) kbx_block_pixels(b)[y * 8 + x] = 5;
        ASSERT_EQ(qz_device.add_texture("half", b), 0);
        for (int m = 0; m < 4; m++) qz_materials[m].texture = 0;
        qz_materials[0].method = T_XTEXTURED;
        qz_materials[1].method = T_TEXTURED;
        qz_materials[2].method = T_XWFLAT_TEXTURED;
        set_colour(&qz_materials[2], 255.0f, 255.0f, 255.0f);
        clear(BLUE_WORD);
    }
    static void black_texels(Triangle& t) {
        for (int k = 0; k < 3; k++) t.set_uv_shade(k, 48.0f, 48.0f, 1.0f);
    }
};

TEST_F(GlideTexturedFaces, OpaqueTexturedAfterTransparentDrawsWithoutAlphaTest)
{
    Triangle a, b, c;
    right_triangle(a, 0.0f, 0.0f, 0);
    black_texels(a);
    draw(a);  // transparent: alpha-0 texels are not drawn
    right_triangle(b, 110.0f, 0.0f, 1);
    black_texels(b);
    draw(b);  // opaque: drawn black
    right_triangle(c, 220.0f, 0.0f, 2);
    black_texels(c);
    draw(c);  // wrapped flat textured transparent: alpha tested too
    auto px = read_back();
    EXPECT_EQ(at(px, 20, 20), BLUE);
    EXPECT_EQ(at(px, 130, 20), BLACK);
    EXPECT_EQ(at(px, 240, 20), BLUE);
    // s and t were divided by depth in place for the board.
    EXPECT_FLOAT_EQ(c.view[0].sow, 48.0f / 10.0f);
}

}  // namespace

namespace {

// The smoke before the missiles: an untextured face drawn after a
// transparent textured one (alpha test on texture alpha) or a lightmap one
// (depth bias -1) is tested and biased as an untextured face.
TEST_F(GlideTexturedFaces, UntexturedFaceAfterATransparentOrBiasedOneKeepsItsPixels)
{
    qz_materials[3].method = T_CGOURAUD;
    set_colour(&qz_materials[3], 0.0f, 255.0f, 0.0f);
    qz_materials[1].method = T_LIGHTMAP_ADD;
    qz_materials[2].method = T_CFLAT;  // white
    const auto covered = [](const std::vector<uint16_t>& px, uint16_t colour) {
        int inside = 0, n = 0;
        for (int y = 0; y < 100; y++)
            for (int x = 110; x < 210; x++)
                if ((x - 110) + y < 99) {
                    inside++;
                    n += at(px, x, y) == colour;
                }
        return std::make_pair(n, inside);
    };
    Triangle smoke, missile, light, other;
    right_triangle(smoke, 0.0f, 0.0f, 0);
    black_texels(smoke);
    draw(smoke);  // alpha test on the texture's alpha, which is 0 here
    right_triangle(missile, 110.0f, 0.0f, 3);
    draw(missile);
    auto [green, inside] = covered(read_back(), GREEN);
    EXPECT_EQ(green, inside) << "every pixel of the untextured face";
    // A lightmap face sets depth bias -1; the next untextured face at the
    // same depth as the green one fails the less-than test unbiased.
    right_triangle(light, 300.0f, 0.0f, 1);
    black_texels(light);
    draw(light);
    right_triangle(other, 110.0f, 0.0f, 2);
    draw(other);
    EXPECT_EQ(covered(read_back(), GREEN).first, inside) << "no bias left for the untextured face";
}

}  // namespace
