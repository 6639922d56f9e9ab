// Every render method drawn once on the board through the real device table,
// one face per cell of a 9 x 8 grid, compared with the golden digests in
// board_methods.golden (one per method's cell). A change of the board's
// pixels or of a method's state shows as the methods whose cells changed.
//
// Regenerate (after reviewing the picture):
//   QZ_UPDATE_GOLDENS=1 build/plain/bin/test_glide --gtest_filter='BoardMethods.*'
// and QZ_GOLDEN_PICTURES=<folder> writes board_methods.png there to look at.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pc/video.h"
#include "tests/glide/board_fixture.h"
#include "tests/common/goldens.h"

using namespace glide_fixture;

namespace {

constexpr int COLUMNS = 9, CELL_W = 71, CELL_H = 60;
const char* const GOLDEN = QZ_TEST_SOURCE_DIR "/glide/board_methods.golden";

uint64_t digest(const std::vector<uint16_t>& px, int x0, int y0, int w, int h) {
    uint64_t d = 1469598103934665603ull;  // FNV-1a over the cell's 565 pixels
    for (int y = y0; y < y0 + h; y++)
        for (int x = x0; x < x0 + w; x++) {
            const uint16_t p = px[size_t(y) * 640 + size_t(x)];
            d = (d ^ (p & 255)) * 1099511628211ull;
            d = (d ^ (p >> 8)) * 1099511628211ull;
        }
    return d;
}

void write_picture(const std::vector<uint16_t>& px, const std::string& path) {
    PcPicture pic;
    pic.width = 640;
    pic.height = 480;
    pic.pixels.resize(640 * 480 * 3);
    for (size_t i = 0; i < px.size(); i++) {
        const unsigned c = px[i];
        pic.pixels[i * 3] = uint8_t((c >> 11) << 3 | (c >> 13));
        pic.pixels[i * 3 + 1] = uint8_t(((c >> 5) & 63) << 2 | ((c >> 9) & 3));
        pic.pixels[i * 3 + 2] = uint8_t((c & 31) << 3 | ((c >> 2) & 7));
    }
    EXPECT_TRUE(pc_png_write(path.c_str(), pic)) << path;
}

struct BoardMethods : Board {
    void SetUp() override {
        Board::SetUp();
        // A 16 x 16 texture: four coloured quadrants, with a black (index
        // 0, transparent in ARGB 1555) diagonal band.
        qz_palette = KbxPalette{};
        kbx_set_palette_entry(1, 63, 10, 10, &qz_palette);
        kbx_set_palette_entry(2, 10, 63, 10, &qz_palette);
        kbx_set_palette_entry(3, 63, 63, 0, &qz_palette);
        kbx_set_palette_entry(4, 20, 20, 63, &qz_palette);
        qz_set_texture_format(1);
        KbxBlock* t = kbx_new_block(16, 16);
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++)
                kbx_block_pixels(t)[y * 16 + x] =
                    uint8_t(std::abs(x - y) < 3 ? 0 : 1 + (x >= 8) + 2 * (y >= 8));
        ASSERT_EQ(qz_device.add_texture("quads", t), 0);
        ASSERT_EQ(qz_alloc_materials(QZ_RENDER_METHOD_COUNT), 0);
        for (int m = 0; m < QZ_RENDER_METHOD_COUNT; m++) {
            QzMaterial mat{};
            std::snprintf(mat.name, sizeof mat.name, "m%d", m);
            mat.method = m;
            mat.texture = 0;
            set_colour(&mat, 220.0f, 160.0f, 90.0f, 128.0f);
            mat.env_map = m == T_WTEXTURED ? 1 : 0;  // one environment-mapped face
            mat.env_axis = 2;
            ASSERT_EQ(qz_add_material(&mat), m);
        }
        // A point light at the view origin and a directional one from the
        // upper left; a little ambient.
        QzLight& p = add_light(QZ_LIGHT_POINT, 1.0f, 1.0f, 1.0f, 1.0f);
        p.range = 40.0f;
        p.falloff = 1.0f / 40.0f;
        QzLight& d = add_light(QZ_LIGHT_DIRECTIONAL, 0.5f / 1024.0f * 1024.0f, 0.6f, 0.6f, 0.8f);
        d.direction[0] = 600;
        d.direction[1] = -600;
        d.direction[2] = -580;
        qz_glide_ambient[0] = 20.0f;
        qz_glide_ambient[1] = 10.0f;
        qz_glide_ambient[2] = 15.0f;
        clear(0x606060FFu);
    }
    void TearDown() override {
        qz_glide_ambient[0] = qz_glide_ambient[1] = qz_glide_ambient[2] = 0.0f;
        Board::TearDown();
    }
};

TEST_F(BoardMethods, EveryMethodDrawnOnceMatchesItsGolden)
{
    std::vector<Triangle> faces(QZ_RENDER_METHOD_COUNT);
    for (int m = 0; m < QZ_RENDER_METHOD_COUNT; m++) {
        Triangle& t = faces[size_t(m)];
        const float cx = float((m % COLUMNS) * CELL_W), cy = float((m / COLUMNS) * CELL_H);
        // Depths 8, 16, 24: perspective shows; view x and y for the point light.
        t.place(0, cx + 4.0f, cy + 4.0f, 8.0f, -2.0f, 2.0f);
        t.place(1, cx + 66.0f, cy + 10.0f, 16.0f, 10.0f, 1.0f);
        t.place(2, cx + 14.0f, cy + 56.0f, 24.0f, -3.0f, -12.0f);
        t.set_uv_shade(0, 0.0f, 0.0f, 0.25f);
        t.set_uv_shade(1, 255.0f, 16.0f, 0.0f);
        t.set_uv_shade(2, 32.0f, 255.0f, 0.8f);
        const int16_t normals[3][3] = {{0, 0, -1024}, {400, -300, -900}, {-500, 500, -700}};
        for (int k = 0; k < 3; k++)
            for (int i = 0; i < 3; i++) {
                t.model[k].normal[i] = normals[k][i];
                t.model[k].view_normal[i] = normals[k][i];
            }
        t.face.normal[0] = 200;
        t.face.normal[1] = -300;
        t.face.normal[2] = -950;
        t.face.front_material = uint16_t(m);
        t.face.back_material = uint16_t(m);
        qz_device.draw_faces(&t.face, t.model, t.view, 1);
    }
    const std::vector<uint16_t> px = read_back();
    if (const char* dir = std::getenv("QZ_GOLDEN_PICTURES")) write_picture(px, std::string(dir) + "/board_methods.png");

    std::map<std::string, std::string> now;
    for (int m = 0; m < QZ_RENDER_METHOD_COUNT; m++) {
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx",
                      (unsigned long long)digest(px, (m % COLUMNS) * CELL_W, (m / COLUMNS) * CELL_H, CELL_W, CELL_H));
        now[qz_render_method_name(m)] = hex;
    }
    // Every method but NULL_TYPE draws something in its cell.
    const uint16_t background = rgb565(0x60, 0x60, 0x60);
    for (int m = 0; m < QZ_RENDER_METHOD_COUNT; m++) {
        int drawn = 0;
        for (int y = 0; y < CELL_H; y++)
            for (int x = 0; x < CELL_W; x++)
                drawn += at(px, (m % COLUMNS) * CELL_W + x, (m / COLUMNS) * CELL_H + y) != background;
        if (m == NULL_TYPE) EXPECT_EQ(drawn, 0) << "NULL_TYPE draws nothing";
        else EXPECT_GT(drawn, 0) << qz_render_method_name(m);
    }

    if (golden_update_requested()) {
        std::ostringstream out;
        out << "# Digests of each render method's cell in BoardMethods (test_board_methods.cpp).\n";
        for (int m = 0; m < QZ_RENDER_METHOD_COUNT; m++)
            out << qz_render_method_name(m) << ' ' << now[qz_render_method_name(m)] << '\n';
        ASSERT_TRUE(write_golden_file(GOLDEN, out.str())) << GOLDEN;
        GTEST_SKIP() << "goldens written to " << GOLDEN;
    }
    const std::map<std::string, std::string> golden = read_golden_file(GOLDEN);
    ASSERT_EQ(golden.size(), size_t(QZ_RENDER_METHOD_COUNT)) << "no goldens in " << GOLDEN;
    for (const auto& [name, value] : now) {
        auto it = golden.find(name);
        ASSERT_NE(it, golden.end()) << name;
        EXPECT_EQ(value, it->second) << name << ": its cell changed";
    }
}

}  // namespace
