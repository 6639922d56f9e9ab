// The reader's good fixture: an object of two linked segments with keys,
// two materials (one with mip materials, the second without a COLOR or
// TEXNUM chunk), a texture list of two PCX files and a shade-table list of
// one file, all written into a scratch folder.
#pragma once

#include <string>
#include <vector>

#include "engine/qz.h"
#include "tests/engine/asset_files.h"
#include "tests/engine/qzo_builder.h"

inline QzoFixture qzo_good_fixture()
{
    QzoFixture f;
    f.shade_tables = {"fog.tab"};
    f.textures = {"wide.pcx", "small.pcx"};
    f.object_name = "ship";

    QzoFixtureMaterial hull;
    hull.name = "hull";
    hull.method = 30;  // a shaded textured method
    hull.texnum = 0;
    hull.base_colour = 17;
    hull.shades = 32;
    hull.table = 0;
    hull.env_map = 1;
    hull.env_axis = 2;
    hull.mip_flag = 1;
    hull.mip[0] = 1;    // the file's second material
    hull.mip[1] = 0;
    hull.mip[2] = 1;
    hull.mip[3] = 700;  // not a material of this file: kept
    hull.shift[0] = 1;
    hull.shift[3] = 4;
    hull.colour[0] = 10.0f, hull.colour[1] = 20.0f, hull.colour[2] = 30.0f, hull.colour[3] = 40.0f;
    f.materials.push_back(hull);

    QzoFixtureMaterial wing;
    wing.name = "wing";
    wing.method = 8;
    wing.has_texnum = false;  // carries texture number 0 of the file
    wing.has_table = false;
    wing.has_colour = false;  // carries the hull's colour
    wing.shades = 16;
    f.materials.push_back(wing);

    QzoFixtureSegment body;
    body.name = "body";
    body.flags = int32_t(QZ_SEG_NEVER_CULL);
    body.vertices = {qzo_vertex(-2, 0, 0), qzo_vertex(2, 0, 0), qzo_vertex(0, 3, 1, 0, 1024, 0)};
    const float u0[3] = {0.0f, 0.5f, 1.0f}, v0[3] = {0.25f, 0.5f, 1.0f}, s0[3] = {0.0f, 0.5f, 1.0f};
    body.faces = {qzo_face(0, 1, 0, 1, 2, u0, v0, s0, 6), qzo_face(1, 1, 2, 1, 0, u0, v0, s0)};
    body.faces[1].face.reserved[0] = 0xAB;
    body.pivot[0] = 1.5f;
    body.matrix[12] = 5.0f;
    body.rotation_keys = {qzo_rotation_key(0), qzo_rotation_key(20)};
    body.position_keys = {qzo_position_key(0, 0, 0, 0), qzo_position_key(45, 1, 2, 3)};
    body.links[0] = 1;  // child: the fin

    QzoFixtureSegment fin;
    fin.name = "fin";
    fin.flags = int32_t(QZ_SEG_LINKED);
    fin.vertices = {qzo_vertex(0, 0, 0), qzo_vertex(0, 1, 0), qzo_vertex(0, 0, 4)};
    fin.faces = {qzo_face(1, 0, 0, 1, 2, u0, v0, s0)};
    fin.extra_keys = {qzo_position_key(60, 0, 0, 0)};  // the extra track counts too
    fin.links[2] = 0;
    f.segments.push_back(body);
    f.segments.push_back(fin);
    return f;
}

// Writes the fixture's texture and shade-table files into the folder:
// wide.pcx 64 x 32, small.pcx 16 x 8, fog.tab of 4 rows.
inline void qzo_write_fixture_assets(const AssetDir& dir)
{
    KbxPalette pal{};
    for (int i = 0; i < 256; i++)
        pal.rgb[3 * i] = uint8_t(i & 63);
    KbxBlock* wide = kbx_new_block(64, 32);
    KbxBlock* small = kbx_new_block(16, 8);
    kbx_save_pcx(dir.path("wide.pcx").c_str(), wide, &pal);
    kbx_save_pcx(dir.path("small.pcx").c_str(), small, &pal);
    kbx_free_block(wide);
    kbx_free_block(small);
    std::vector<uint8_t> tab(8 + 4 * 256, 3);
    qzo_put_i32(&tab[0], 0);
    qzo_put_i32(&tab[4], 4);
    dir.write("fog.tab", tab);
}

// A grid of w x h quads (two faces each) in one segment.
inline QzoFixture qzo_grid_fixture(int w, int h)
{
    QzoFixture f;
    f.textures = {"grid.pcx"};
    QzoFixtureMaterial m;
    m.name = "grid";
    m.shades = 8;
    f.materials.push_back(m);
    QzoFixtureSegment s;
    s.name = "grid";
    for (int y = 0; y <= h; y++)
        for (int x = 0; x <= w; x++)
            s.vertices.push_back(qzo_vertex(float(x), float(y), float((x * y) % 3)));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int a = y * (w + 1) + x, b = a + 1, c = a + w + 1, d = c + 1;
            const float u[3] = {float(x) / float(w), float(x + 1) / float(w), float(x) / float(w)};
            const float v[3] = {float(y) / float(h), float(y) / float(h), float(y + 1) / float(h)};
            const float sh[3] = {0.25f, 0.5f, 0.75f};
            s.faces.push_back(qzo_face(0, 0, a, b, c, u, v, sh));
            s.faces.push_back(qzo_face(0, 0, b, d, c, u, v, sh));
        }
    f.segments.push_back(s);
    return f;
}
