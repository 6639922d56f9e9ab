// The landscape: grid meshes, wrapped map reads, the height query, the
// update with its fills, the drawing by rows, map loading and the shade
// builders; also the water hook the fills call.
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "tests/demo/demo_fixture.h"

namespace {

using demo_test::DemoFixture;

class Landscape_ : public DemoFixture {};

// A grid of radius n has (2n + 1) squared vertices and two faces for each of its (2n) squared
// cells. Radius 16 gives 33 * 33 = 1089 vertices and 2 * 32 * 32 = 2048 faces.
TEST_F(Landscape_, GridMeshHasTheCountsAndCornerOrderOfItsRadius) {
    struct Case {
        int32_t n, vertices, faces;
    };
    for (const Case c : {Case{16, 1089, 2048}, Case{20, 1681, 3200}, Case{2, 25, 32}}) {
        QzObject* o = landscape_build_grid_object(l, c.n, LANDSCAPE_WINDING_1);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->segments[0].vertex_count, c.vertices) << c.n;
        EXPECT_EQ(o->segments[0].face_count, c.faces) << c.n;
        EXPECT_TRUE(o->segments[0].flags & QZ_SEG_NEVER_CULL);
        qz_free_object(o);
    }
    // Radius 2: vertex (c, r) at index (r + 2) * 5 + c + 2, at (c T, 0, r T).
    QzSegment& s = mesh();
    // The grid is centred on its own origin, so its first vertex lies 2 * 256 = 512 units to the
    // negative side on both axes, and vertex 24, the last, lies as far to the positive side.
    EXPECT_EQ(s.vertices[0].x, -512.0f);
    EXPECT_EQ(s.vertices[0].z, -512.0f);
    EXPECT_EQ(s.vertices[24].x, 512.0f);
    EXPECT_EQ(s.vertices[24].z, 512.0f);
    // A vertex and its view vertex share one index, which the drawing tests rely on when they walk
    // the view vertices directly.
    EXPECT_EQ(s.vertices[7].view, &s.view_vertices[7]);
    // Cell (-2, -2): corners (0,0) = 0, (1,0) = 1, (0,1) = 5, (1,1) = 6.
    auto index = [&](const QzFace& f, int i) { return int(f.corners[i] - s.vertices); };
    // Both faces contain corners 0 and 6, so the cell is split from (0,0) to (1,1). Face 0 is the
    // half where fx < fz and face 1 the other half. The height query uses the same split; were
    // they to differ, queried and drawn ground would part inside a cell.
    EXPECT_EQ(index(s.faces[0], 0), 5);
    EXPECT_EQ(index(s.faces[0], 1), 6);
    EXPECT_EQ(index(s.faces[0], 2), 0);
    EXPECT_EQ(index(s.faces[1], 0), 6);
    EXPECT_EQ(index(s.faces[1], 1), 1);
    EXPECT_EQ(index(s.faces[1], 2), 0);
    EXPECT_EQ(s.faces[0].flags, QZ_FACE_FRONT);
    EXPECT_EQ(s.faces[0].front_material, FLYOVER_MATERIAL_BASE);
    // Winding 2 for the second level.
    QzObject* o = landscape_build_grid_object(l, 2, LANDSCAPE_WINDING_2);
    QzSegment& s2 = o->segments[0];
    // Winding 2 keeps the same diagonal but has corners 1 and 2 of a face exchanged, which turns
    // the triangle the other way round: corner (0,0) moves from place 2 to place 1 in face 0.
    EXPECT_EQ(s2.faces[0].corners[1] - s2.vertices, 0);
    EXPECT_EQ(s2.faces[0].corners[2] - s2.vertices, 6);
    EXPECT_EQ(s2.faces[1].corners[2] - s2.vertices, 1);
    qz_free_object(o);
}

TEST_F(Landscape_, MapReadsWrapBothWays) {
    for (int r = 0; r < kH; r++)
        for (int c = 0; c < kW; c++) {
            // Each cell's value spells its row and column, so a wrong read shows which cell was
            // reached. The tile numbers are offset by 100 to tell the two maps apart, and stay
            // below 256 because larger ones read as tile 0.
            height(c, r) = uint8_t(10 * r + c);
            tile(c, r) = int16_t(100 + 10 * r + c);
        }
    struct Case {
        int32_t column, row, expect_c, expect_r;
    };
    // Wrapping must give a result in 0..3 for negative input too, where the plain C++ remainder
    // would be negative: column -9 becomes -9 + 12 = 3, and row 2 * 4 + 1 = 9 becomes 1.
    for (const Case k : {Case{-1, 0, 3, 0}, Case{kW + 3, 1, 3, 1}, Case{2, -1, 2, 3}, Case{-9, 2 * kH + 1, 3, 1},
                         Case{1, 2, 1, 2}}) {
        EXPECT_EQ(landscape_read_height_cell(l, k.column, k.row, l->height_maps[0]), 10 * k.expect_r + k.expect_c)
            << k.column << "," << k.row;
        EXPECT_EQ(landscape_read_tile_cell(l, k.column, k.row, l->tile_maps[0]), 100 + 10 * k.expect_r + k.expect_c);
    }
    // A missing map, or one of another size than the landscape's, reads 0.
    EXPECT_EQ(landscape_read_tile_cell(l, 1, 1, nullptr), 0);
    KbxBlock* small = kbx_new_block(2, 2);
    // The stored 9 makes the 0 below prove that the size was checked, since an unchecked read of
    // cell (0, 0) would return 9.
    kbx_block_pixels(small)[0] = 9;
    EXPECT_EQ(landscape_read_height_cell(l, 0, 0, small), 0);
    kbx_free_block(small);
}

// A query picks the triangle by comparing fx with fz, then interpolates along two of its edges.
// With corner heights 80, 160, 240 and 320, the point (64, 128) gives 80 + 80 * 0.25 + 160 * 0.5 =
// 180, and (128, 64) gives 80 + 80 * 0.5 + 160 * 0.25 = 160.
TEST_F(Landscape_, HeightQueryInterpolatesOnTheCellsDiagonal) {
    // Cell (0, 0) corners: 10, 20 east, 30 south, 40 south-east: x 8 each.
    height(0, 0) = 10;
    height(1, 0) = 20;
    height(0, 1) = 30;
    height(1, 1) = 40;
    struct Case {
        float x, z, expect;
        const char* why;
    };
    const Case cases[] = {
        {0, 0, 80, "corner (0,0)"},
        {64, 128, 80 + 80 * 0.25f + 160 * 0.5f, "fx < fz: h00 + (h11 - h01) fx/T + (h01 - h00) fz/T"},
        {128, 64, 80 + 80 * 0.5f + 160 * 0.25f, "fx > fz: h00 + (h10 - h00) fx/T + (h11 - h10) fz/T"},
        {100, 100, 80 + 80 * (100 / 256.0f) + 160 * (100 / 256.0f), "on the diagonal: the second formula"},
        {64 - 1024, 128 + 2048, 80 + 80 * 0.25f + 160 * 0.5f, "wrapped by whole worlds"},
        {63.6f, 127.5f, 80 + 80 * 0.25f + 160 * 0.5f, "position rounded to whole units (127.5 to even 128)"},
    };
    // On the diagonal both formulas give the same height, so there is no step between the halves.
    // The wrapped case uses a world of 1024 units: 64 - 1024 and 128 + 2048 come back to 64 and
    // 128.
    for (const Case& c : cases) EXPECT_FLOAT_EQ(ground(c.x, c.z), c.expect) << c.why;
    // Tile number 0: no ground, whatever the heights say.
    tile(0, 0) = 0;
    // The corner heights are still set, so the 0 can come only from the tile number of the queried
    // cell.
    EXPECT_EQ(ground(64, 128), 0.0f);
    // The water hook is not applied: a water cell reports its map height.
    tile(0, 0) = FLYOVER_WATER_TILE;
    EXPECT_FLOAT_EQ(ground(0, 0), 80.0f);
    // Nonsense positions give the ground of nothing rather than a hang.
    EXPECT_EQ(ground(NAN, 0), 0.0f);
    EXPECT_EQ(ground(INFINITY, 0), 0.0f);
}

// The update rounds the camera position to whole units, wraps it into the world and derives both
// the map cell and the grid's shift from it. For (300, 600) the cell is (1, 2), and the shift is
// minus that cell's corner, (-256, -512).
TEST_F(Landscape_, UpdateFindsTheCameraCellAndGridOffset) {
    struct Case {
        float x, z;
        int32_t cell_x, cell_z;
        float offset_x, offset_z;
        const char* why;
    };
    const Case cases[] = {
        {300, 600, 1, 2, -256, -512, "inside the world"},
        {-1, 0, 3, 0, -768, 0, "x = -1 wraps to 1023"},
        {1024, 1024, 0, 0, -1024, -1024, "x = W T stays W T and lies in cell 0"},
        {1024 + 300, -2048 + 10, 1, 0, -256, 0, "several worlds away"},
        {255.5f, 0, 1, 0, -256, 0, "rounded to nearest: 255.5 to even 256"},
    };
    for (const Case& c : cases) {
        qz_set_camera_position(flyover_camera, c.x, 100, c.z);
        landscape_update(l);
        EXPECT_EQ(l->camera_cell_x, c.cell_x) << c.why;
        EXPECT_EQ(l->camera_cell_z, c.cell_z) << c.why;
        // The shift follows the wrapped position and not the wrapped cell number. At x = 1024 the
        // position stays 1024, so the shift is -1024, although cell 4 is stored as cell 0;
        // deriving the shift from the stored cell would give 0 there.
        EXPECT_EQ(l->grid_offset_x, c.offset_x) << c.why;
        EXPECT_EQ(l->grid_offset_z, c.offset_z) << c.why;
    }
}

// The update compares the camera's cell with the one last filled and leaves the mesh alone when
// they are equal. Code that changes a map while the camera stays in its cell must therefore force
// a rebuild, or the change does not reach the mesh.
TEST_F(Landscape_, MeshesAreRefilledOnlyWhenTheCameraChangesCell) {
    // Mesh vertex (0, 0) shows map cell (camera cell - 2) wrapped.
    qz_set_camera_position(flyover_camera, 2 * 256 + 10, 100, 2 * 256 + 10);
    landscape_update(l);
    // The vertex normal does not hold a direction here: element 0 carries the map height and
    // element 1 the tile number.
    EXPECT_EQ(mesh().vertices[0].normal[0], 0);
    height(0, 0) = 7;
    // The new position (712, 602) still divides down to cell (2, 2), so the height of 7 just
    // written must not appear yet.
    qz_set_camera_position(flyover_camera, 2 * 256 + 200, 100, 2 * 256 + 90);
    landscape_update(l);
    EXPECT_EQ(mesh().vertices[0].normal[0], 0) << "same cell: nothing refilled";
    landscape_force_rebuild(l);
    // The rebuild is only requested: the last cell gets a value that matches no camera cell, and
    // the next update does the filling.
    EXPECT_EQ(l->last_cell_x, LANDSCAPE_NOT_FILLED);
    landscape_update(l);
    EXPECT_EQ(mesh().vertices[0].normal[0], 7) << "forced";
    // Map heights are multiplied by the height scale of 8, so 7 becomes 56.
    EXPECT_EQ(mesh().vertices[0].y, 56.0f);
    height(1, 0) = 9;
    // Here x = 769 lies in cell 3, and vertex 0 therefore moves on to map column 3 - 2 = 1.
    qz_set_camera_position(flyover_camera, 3 * 256 + 1, 100, 2 * 256 + 90);
    landscape_update(l);
    EXPECT_EQ(l->last_cell_x, 3);
    EXPECT_EQ(mesh().vertices[0].normal[0], 9) << "next cell east: vertex 0 shows map column 1";
}

// The fill covers the mesh cell by cell, taking the material from the tile number, texture
// coordinates from the size of the material's texture and shades from the shade map. Two materials
// are prepared so that both a real texture and a missing one are met.
TEST_F(Landscape_, FillWritesMaterialsTextureCoordinatesAndShades) {
    // Tile 2 names material 258 with a 64 x 64 texture; tile 0 material 256.
    const int32_t texture = qz_add_texture("tile1", kbx_new_block(64, 64));
    ASSERT_GE(texture, 0);
    qz_set_material_texture(&qz_materials[FLYOVER_MATERIAL_BASE + 2], texture);
    tile(0, 0) = 0;
    qz_set_material_texture(&qz_materials[FLYOVER_MATERIAL_BASE], QZ_TEXTURE_LOAD_ERROR);
    shade(0, 0) = 3;
    shade(1, 0) = 4;
    shade(0, 1) = 5;
    shade(1, 1) = 6;
    // Levels are numbered from 1 while the map arrays start at 0, so level 1 uses the maps set
    // above. With the camera cell at (2, 2) and radius 2, mesh cell (0, 0) is map cell (0, 0).
    landscape_fill_level(l, 1, 2, 2);
    QzSegment& s = mesh();
    // Cell (0,0) of the mesh is map cell (0, 0): tile 0.
    EXPECT_EQ(s.faces[0].front_material, FLYOVER_MATERIAL_BASE);
    const QzFace& f = s.faces[2];  // mesh cell 1: map cell (1, 0), tile 2
    EXPECT_EQ(f.front_material, FLYOVER_MATERIAL_BASE + 2);
    // The far edge mirrors the near one: 64 - 1.5 = 62.5 texels. In 16.16 this is 62.5 * 65536 + 1
    // = 4096001, and the near edge is 1.5 * 65536 - 1 = 98303.
    const int32_t lo = 98303, hi = 4096001;  // 1.5 - 1/65536 and 62.5 + 1/65536
    // The corners follow the mesh order (0,1), (1,1), (0,0), so v grows with the map row and u
    // with the column. Changing the corner order of the mesh without changing the fill would twist
    // the texture.
    EXPECT_EQ(f.u[0], lo);
    EXPECT_EQ(f.v[0], hi);
    EXPECT_EQ(f.u[1], hi);
    EXPECT_EQ(f.v[1], hi);
    EXPECT_EQ(f.u[2], lo);
    EXPECT_EQ(f.v[2], lo);
    // Face 3 is the other half of the same cell, and its corner 1 is (1,0): right edge, top row.
    EXPECT_EQ(s.faces[3].u[1], hi);
    EXPECT_EQ(s.faces[3].v[1], lo);
    // Corner shades from the shade map in 16.16: (0,1) (1,1) (0,0) of map
    // cell (1, 0) are map cells (1,1), (2,1), (1,0).
    EXPECT_EQ(s.faces[2].shade[2], 4 << 16);
    EXPECT_EQ(s.faces[2].shade[0], 6 << 16);
    EXPECT_EQ(s.faces[0].shade[0], 5 << 16);
    EXPECT_EQ(s.faces[0].shade[1], 6 << 16);
    EXPECT_EQ(s.faces[0].shade[2], 3 << 16);
    // A tile whose material names no texture gets texel 0, not garbage.
    EXPECT_EQ(s.faces[0].u[1], 0);

    // The board's fill: floats 0 and 255, shades divided by the divisor.
    l->shade_factor = 1.0f / 32.0f;
    // This fill keeps the bits of floats in the same integer fields, so they must be read through
    // qz_bits_float; read as 16.16 numbers they would be meaningless. The shade 6 becomes 6 / 32 =
    // 0.1875.
    landscape_fill_level_3dfx(l, 1, 2, 2);
    EXPECT_EQ(qz_bits_float(s.faces[2].u[0]), 0.0f);
    EXPECT_EQ(qz_bits_float(s.faces[2].v[0]), 255.0f);
    EXPECT_EQ(qz_bits_float(s.faces[2].shade[0]), 6.0f / 32.0f);
}

// A tile number outside 0..255 is tile 0 in the fill and in the height
// query alike: the ground the camera and the missiles meet is the ground
// that is drawn, and no number reaches another tile's reductions.
TEST_F(Landscape_, TileNumbersOutsideTheTableAreNoGroundDrawnAndQueried) {
    struct Case {
        int16_t tile;
        const char* why;
    } cases[] = {
        {2000, "past the material table"},
        {300, "inside the table, where tile 44's first mip material lies"},
        {256, "the first number past the tiles"},
        {-300, "negative"},
        {0, "tile 0 itself"},
    };
    // With height 100 everywhere, real ground answers 100 * 8 = 800, so a 0 below can only come
    // from the tile number.
    for (int c = 0; c < kW; c++)
        for (int r = 0; r < kH; r++) height(c, r) = 100;
    for (const Case& k : cases) {
        // Only this cell changes; its neighbours keep tile 2 from the fixture and serve as the
        // control after the loop.
        tile(1, 0) = k.tile;
        landscape_force_rebuild(l);
        landscape_fill_level(l, 1, 2, 2);
        // Mesh cell 1 of the first row is map cell (1, 0).
        EXPECT_EQ(mesh().faces[2].front_material, FLYOVER_MATERIAL_BASE) << k.why;
        // Both triangles of the cell are checked, since each carries a material number of its own.
        EXPECT_EQ(mesh().faces[3].front_material, FLYOVER_MATERIAL_BASE) << k.why;
        // The vertex holds the number after the range check, not the raw one from the map, so
        // later readers of the mesh see tile 0 as well.
        EXPECT_EQ(mesh().vertices[1].normal[1], 0) << k.why << ": the vertex keeps tile 0";
        EXPECT_EQ(landscape_read_tile_cell(l, 1, 0, l->tile_maps[0]), 0) << k.why;
        // The point (356, 50) lies in map cell (1, 0), the one whose tile was replaced.
        EXPECT_EQ(ground(256 + 100, 50), 0.0f) << k.why << ": no ground drawn, none met";
    }
    // The neighbour with a real tile keeps its ground.
    EXPECT_EQ(mesh().faces[4].front_material, FLYOVER_MATERIAL_BASE + 2);
    EXPECT_EQ(ground(512 + 100, 50), 800.0f);
    // 255 is the last number accepted, the counterpart of the refused 256 above.
    tile(1, 0) = 255;
    EXPECT_EQ(ground(256 + 100, 50), 800.0f) << "tile 255 is ground";
}

// For a water tile the hook replaces the height and shade it is given, using a sine of the map
// cell. In the second case s is about 2.16, which lifts the height by 2 from -3 to -1 and the
// shade by 4 from 22 to 26.
TEST_F(Landscape_, WaterCellsRippleInHeightAndShade) {
    struct Case {
        int32_t column, row;
        int16_t height, shade;
        const char* why;
    };
    const Case cases[] = {
        {0, 0, -3, 22, "i = 0, j = 128: s = 6 sin(3.1415), about 0.0006"},
        {1, 1, -1, 26, "i = 40, j = 148: s about 2.16"},
        {32, 0, -3, 22, "column 32 wraps the column index to 0"},
    };
    for (const Case& c : cases) {
        // The value 99 is none of the expected results, so it would show an output that was left
        // unwritten.
        int16_t h = 99, s = 99;
        flyover_apply_water(FLYOVER_WATER_TILE, &h, &s, c.column, c.row);
        EXPECT_EQ(h, c.height) << c.why;
        EXPECT_EQ(s, c.shade) << c.why;
    }
    int16_t h = 99, s = 98;
    // Tile 2 is not water, and both values must come back as they went in.
    flyover_apply_water(2, &h, &s, 0, 0);
    EXPECT_EQ(h, 99);
    EXPECT_EQ(s, 98);
    // Through the fill: mesh vertex 0 on map cell (0, 0) of water.
    tile(0, 0) = FLYOVER_WATER_TILE;
    height(0, 0) = 200;
    landscape_fill_level(l, 1, 2, 2);
    // The map height of 200 gives way to the ripple, so the mesh height becomes -3 * 8 = -24. The
    // tile number is kept beside it, and the ripple's shade of 22 replaces the one from the shade
    // map.
    EXPECT_EQ(mesh().vertices[0].normal[0], -3);
    EXPECT_EQ(mesh().vertices[0].normal[1], FLYOVER_WATER_TILE);
    EXPECT_EQ(mesh().vertices[0].y, -24.0f);
    EXPECT_EQ(mesh().faces[0].shade[2], 22 << 16);
}

// Drawing transforms and projects the mesh vertices, then passes the faces to the device row by
// row. Radius 2 gives 4 rows of 4 cells with two faces each, so 4 calls of 8 faces.
TEST_F(Landscape_, DrawingHandsOverOneRowOfCellsAtATime) {
    qz_current_viewport.centre_x = 160.4f;
    qz_current_viewport.centre_y = 100.4f;
    qz_current_viewport.half_width = 160.1f;
    qz_current_viewport.half_height = 100.1f;
    qz_set_camera_position(flyover_camera, 512, 100, 512);
    // The camera stands at the middle of the grid and looks along +z, which leaves some vertices
    // behind it and others in view.
    qz_set_camera_target(flyover_camera, 512, 100, 2000);
    qz_set_camera_flags(flyover_camera, QZ_CAMERA_TARGET);
    qz_set_current_camera(flyover_camera);
    // The draw works on what the update filled, so the update has to come first.
    landscape_update(l);
    // The marker is written between update and draw; a vertex that still holds it afterwards was
    // not projected.
    for (int i = 0; i < mesh().vertex_count; i++) mesh().view_vertices[i].x = 12345.0f;
    landscape_draw(l);
    EXPECT_EQ(demo_test::g_draw_calls, 4) << "2n calls";
    EXPECT_EQ(demo_test::g_draw_faces, 4 * 8) << "of 4n faces each";
    EXPECT_TRUE(mesh().flags & QZ_SEG_VISIBLE);
    int behind = 0, projected = 0;
    for (int i = 0; i < mesh().vertex_count; i++) {
        const QzViewVertex& v = mesh().view_vertices[i];
        EXPECT_EQ(v.light, QZ_LIGHT_UNLIT);
        if (v.clip == QZ_CLIP_NEAR) {
            behind++;
            // For such a vertex x and y are left over from an earlier draw, so code that reads
            // them must look at the clip flags first.
            EXPECT_EQ(v.x, 12345.0f) << "a vertex behind the camera keeps its last screen position";
        } else if (v.clip == 0) {
            projected++;
            // The division by depth comes before the scaling by the half size. Screen y grows
            // downwards while view y grows upwards, hence the minus sign in the next check.
            EXPECT_FLOAT_EQ(v.x, qz_current_viewport.centre_x + v.view_x / v.z * qz_current_viewport.half_width);
            EXPECT_FLOAT_EQ(v.y, qz_current_viewport.centre_y - v.view_y / v.z * qz_current_viewport.half_height);
        }
    }
    // Both counts must be above zero, or the checks inside the loop could pass without having run.
    EXPECT_GT(behind, 0);
    EXPECT_GT(projected, 0);
}

TEST_F(Landscape_, OnTheBoardTheUpdateFillsFloatsAndSnapsToASixteenthPixel) {
    // The display kind selects the fill and the snapping, so it has to be set before the update.
    qz_display.kind = QZ_DEVICE_3DFX;
    qz_current_viewport.centre_x = 320.3f;
    qz_current_viewport.centre_y = 240.3f;
    qz_current_viewport.half_width = 320.1f;
    qz_current_viewport.half_height = 240.1f;
    shade(1, 1) = 16;
    l->shade_factor = 1.0f / 32.0f;
    // Position (549, 523) lies in cell (2, 2), so mesh cell (0, 0) is map cell (0, 0) and its
    // corner (1,1) takes the shade 16 set above: 16 / 32 = 0.5.
    qz_set_camera_position(flyover_camera, 512 + 37, 100, 512 + 11);
    qz_set_camera_target(flyover_camera, 530, 90, 2000);
    qz_set_camera_flags(flyover_camera, QZ_CAMERA_TARGET);
    qz_set_current_camera(flyover_camera);
    landscape_update(l);
    EXPECT_EQ(qz_bits_float(mesh().faces[2].v[0]), 255.0f) << "the board's fill";
    EXPECT_EQ(qz_bits_float(mesh().faces[0].shade[1]), 0.5f);
    landscape_draw(l);
    int projected = 0;
    for (int i = 0; i < mesh().vertex_count; i++) {
        const QzViewVertex& v = mesh().view_vertices[i];
        if (v.clip != 0) continue;
        projected++;
        // A multiple of a sixteenth becomes a whole number when multiplied by 16, so it must equal
        // its own floor.
        EXPECT_EQ(v.x * 16.0f, std::floor(v.x * 16.0f)) << v.x;
        EXPECT_EQ(v.y * 16.0f, std::floor(v.y * 16.0f)) << v.y;
        // Rounding to the nearest sixteenth moves a coordinate by at most half a step, 1/32.
        // Cutting off instead could move it by almost 1/16 and fail here.
        EXPECT_NEAR(v.x, qz_current_viewport.centre_x + v.view_x / v.z * qz_current_viewport.half_width, 1.0f / 32);
    }
    EXPECT_GT(projected, 0);
}

// The builder walks the cells row by row with one running count that starts from the given base
// and stops rising at 31. It carries on from the end of one row into the next.
TEST_F(Landscape_, SlopeShadesCountUpAlongTheRowsOfAFlatImage) {
    landscape_make_slope_shades(l, 27);
    // From base 27 the first cell gets 28, and the limit of 31 is reached at the fourth.
    const uint8_t expect[kW * kH] = {28, 29, 30, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31};
    for (int i = 0; i < kW * kH; i++) EXPECT_EQ(kbx_block_pixels(l->shade_maps[0])[i], expect[i]) << i;
    // A cell lower than the one above it (rows wrap) starts the count anew.
    height(2, 0) = 5;
    height(2, 1) = 0;
    // From base 0 the first row counts 1, 2, 3, 4 and the second goes on with 5 and 6. Cell (2, 1)
    // is lower than the 5 above it, so it drops back to the base, 0, and (3, 1) counts on to 1.
    // Cell (2, 0) is higher than its upper neighbour and does not interrupt the count.
    landscape_make_slope_shades(l, 0);
    EXPECT_EQ(shade(1, 0), 2);
    EXPECT_EQ(shade(2, 0), 3);
    EXPECT_EQ(shade(2, 1), 0);
    EXPECT_EQ(shade(3, 1), 1);
}

TEST_F(Landscape_, ShadowShadesLightTheOpenGround) {
    // A ray that just touches the ground must not count as blocked, or a flat map would be dark
    // throughout.
    landscape_make_shadow_shades(l);
    // Flat ground at 0: the ray reaches 0 only at its last cell, never below.
    for (int i = 0; i < kW * kH; i++) EXPECT_EQ(kbx_block_pixels(l->shade_maps[0])[i], 32) << i;
}

// Gives each test its own temporary folder and writes small picture and map files into it, so the
// loader runs on real files and tests do not see each other's.
class LandscapeFiles : public DemoFixture {
protected:
    void SetUp() override {
        DemoFixture::SetUp();
        // The name must be a writable array, because mkdtemp puts the final name in place of the X
        // characters.
        char tmpl[] = "/tmp/qz-land-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::system(("rm -rf '" + dir + "'").c_str());
        DemoFixture::TearDown();
    }
    std::string file(const char* name) { return dir + "/" + name; }
    // Only pixel 0 carries the chosen value, which is enough to recognise the file after loading.
    void write_pcx(const char* name, int w, int h, uint8_t first) {
        KbxBlock* b = kbx_new_block(int16_t(w), int16_t(h));
        kbx_block_pixels(b)[0] = first;
        KbxPalette pal{};
        ASSERT_EQ(kbx_save_pcx(file(name).c_str(), b, &pal), 0);
        kbx_free_block(b);
    }
    void write_map(const char* name, int w, int h, int16_t value) {
        std::vector<int16_t> tiles(size_t(w * h), value);
        int16_t types[KBX_MAP_TILE_TYPES] = {};
        // kbx_save_map gets no size as an argument and takes it from slot 0 of the toolkit's
        // table, so the slot is set before the call. It keeps that size afterwards.
        kbx_tile_maps[0].map_width = int16_t(w);
        kbx_tile_maps[0].map_height = int16_t(h);
        ASSERT_EQ(kbx_save_map(0, file(name).c_str(), tiles.data(), types, nullptr, 0), 0);
    }
    std::string dir;
};

TEST_F(LandscapeFiles, LevelMapsComeFromTheirFiles) {
    write_pcx("h.pcx", 8, 6, 77);
    write_pcx("s.pcx", 8, 6, 12);
    write_map("m.kmp", 8, 6, 5);
    // The fixture's 4 x 4 maps go first, so the sizes checked below can only come from the files.
    clear_maps();
    ASSERT_EQ(landscape_load_level(l, 1, file("h.pcx").c_str(), file("m.kmp").c_str(), file("s.pcx").c_str(), 32), 0);
    EXPECT_EQ(l->width, 8);
    EXPECT_EQ(l->height, 6);
    // The level takes its size from the height picture: 8 * 256 = 2048 and 6 * 256 = 1536 units.
    EXPECT_EQ(l->world_width, 2048.0f);
    EXPECT_EQ(l->world_height, 1536.0f);
    EXPECT_EQ(l->shade_factor, 1.0f / 32.0f);
    // Cell (8, 6) is one past the end both ways and wraps to (0, 0), where the 77 was stored.
    EXPECT_EQ(landscape_read_height_cell(l, 8, 6, l->height_maps[0]), 77);
    EXPECT_EQ(landscape_read_tile_cell(l, 3, 4, l->tile_maps[0]), 5);
    EXPECT_EQ(kbx_block_pixels(l->shade_maps[0])[0], 12);
}

// Each map that cannot be used is reported by its kind (the demo names the
// file), left out, and the rest of the level still loads.
TEST_F(LandscapeFiles, MissingOrMismatchedMapsAreReportedAndLeftOut) {
    write_pcx("h.pcx", 8, 6, 77);
    write_pcx("s.pcx", 8, 6, 12);
    // The 4 x 4 files are valid in themselves and carry the same values as the good ones, so only
    // their size can cause them to be refused.
    write_pcx("s44.pcx", 4, 4, 12);
    write_map("m.kmp", 8, 6, 5);
    write_map("m44.kmp", 4, 4, 5);
    {
        std::ofstream(file("junk.pcx")) << "not a picture";
        // A map cut short inside its tiles: magic, 8 x 6, two tiles.
        std::ofstream cut(file("cut.kmp"), std::ios::binary);
        // The numbers are 16-bit with the low byte first. A map of 8 x 6 needs 48 tiles, so the
        // reader runs out of data after the second.
        const unsigned char bytes[] = {0x0F, 0x23, 8, 0, 6, 0, 5, 0, 5, 0};
        cut.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
    }
    struct Case {
        const char *heights, *map, *shades;
        int32_t result;
        bool tiles, shades_loaded;
        const char* why;
    } cases[] = {
        {"h.pcx", "m.kmp", "s.pcx", LANDSCAPE_LOADED, true, true, "all three fit"},
        {"none.pcx", "m.kmp", "s.pcx", LANDSCAPE_BAD_HEIGHTS, false, false, "no height file"},
        {"junk.pcx", "m.kmp", "s.pcx", LANDSCAPE_BAD_HEIGHTS, false, false, "a height file that is no picture"},
        {"h.pcx", "none.kmp", "s.pcx", LANDSCAPE_BAD_MAP, false, true, "no map file"},
        {"h.pcx", "cut.kmp", "s.pcx", LANDSCAPE_BAD_MAP, false, true, "a damaged map"},
        {"h.pcx", "m44.kmp", "s.pcx", LANDSCAPE_MAP_SIZE, false, true, "a map of another size"},
        {"h.pcx", "m.kmp", "none.pcx", LANDSCAPE_BAD_SHADES, true, false, "no shade file"},
        {"h.pcx", "m.kmp", "junk.pcx", LANDSCAPE_BAD_SHADES, true, false, "a shade file that is no picture"},
        {"h.pcx", "m.kmp", "s44.pcx", LANDSCAPE_SHADE_SIZE, true, false, "a shade image of another size"},
        {"h.pcx", "m44.kmp", "s44.pcx", LANDSCAPE_MAP_SIZE, false, false, "the first problem is reported"},
    };
    for (const Case& c : cases) {
        // Without this, a map left by the previous case could pass for one loaded in this case.
        clear_maps();
        EXPECT_EQ(landscape_load_level(l, 1, file(c.heights).c_str(), file(c.map).c_str(), file(c.shades).c_str(), 32),
                  c.result)
            << c.why;
        // Without a height picture there is no level size to hold the other maps against, so the
        // remaining checks are passed over and the two flags in these rows are not read.
        if (c.result == LANDSCAPE_BAD_HEIGHTS) {
            EXPECT_EQ(l->height_maps[0], nullptr) << c.why;
            continue;
        }
        EXPECT_EQ(l->tile_maps[0] != nullptr, c.tiles) << c.why;
        // A shade image left out gives way to an empty one (the landscape
        // has shade maps).
        ASSERT_NE(l->shade_maps[0], nullptr) << c.why;
        // The replacement has the level's width of 8, also where the refused picture was 4 wide;
        // otherwise later shade reads would meet a map of the wrong size.
        EXPECT_EQ(l->shade_maps[0]->width, 8) << c.why;
        // The refused 4 x 4 picture has 12 in this pixel too, so a 0 proves that nothing of it was
        // taken over.
        EXPECT_EQ(kbx_block_pixels(l->shade_maps[0])[0], c.shades_loaded ? 12 : 0) << c.why;
    }
    // No map file: every tile number is 0.
    clear_maps();
    // A null name means that no map is wanted and counts as success, unlike a name whose file is
    // missing. A tile map is still allocated, so readers need no special case for it.
    EXPECT_EQ(landscape_load_level(l, 1, file("h.pcx").c_str(), nullptr, nullptr, 32), LANDSCAPE_LOADED);
    ASSERT_NE(l->tile_maps[0], nullptr);
    EXPECT_EQ(landscape_read_tile_cell(l, 7, 5, l->tile_maps[0]), 0);
}

}  // namespace
