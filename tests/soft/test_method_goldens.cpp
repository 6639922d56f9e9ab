// Every render method 0..70 drawn through the real method table on the VGA
// device and on the VESA device (linear frame buffer and banked window):
// one fixed scene a method, taken from the display after show_page, its
// digest compared with the reviewed golden in method_goldens.txt, and the
// VESA pictures compared with the VGA one; a mesh of short spans; and the
// scene drawn front to back, through every family's covered spans.
//
// Rewrite the goldens (after a change that is meant to move pixels, and
// only after looking at the pictures):
//   QZ_UPDATE_GOLDENS=1 bin/test_soft --gtest_filter='MethodGoldens.*'
// Pictures for review, one PNG per device kind and method:
//   QZ_GOLDEN_PICTURES=/some/dir bin/test_soft --gtest_filter='MethodGoldens.*'
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/qz.h"
#include "engine/soft/qzsoft.h"
#include "pc/host.h"
#include "pc/video.h"
#include "toolkit/kbx.h"
#include "toolkit/kscreen.h"

#include "tests/common/device_boot.h"
#include "tests/common/goldens.h"

namespace {

constexpr int W = 320, H = 200;  // the scene: the whole VGA screen
constexpr int32_t NEUTRAL_ROW = 16;
constexpr uint8_t CLEAR = 3;

const char* golden_path() { return QZ_TEST_SOURCE_DIR "/soft/method_goldens.txt"; }

std::string digest(const std::vector<uint8_t>& px) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a, 64 bits
    for (uint8_t b : px) h = (h ^ b) * 1099511628211ull;
    char text[17];
    snprintf(text, sizeof text, "%016llx", (unsigned long long)h);
    return text;
}

struct DeviceKind {
    const char* name;
    const char* vbe;
    bool vesa;
    int mode_w, mode_h;
};

const DeviceKind kinds[] = {
    {"vga", "2.0", false, 320, 200},
    {"vesa-linear", "2.0", true, 640, 400},
    {"vesa-banked", "1.2", true, 640, 400},
};

// Texture A, 256 x 64: a checker of two ramps with texel-0 grid lines
// (transparent methods show the backdrop there). Texture B, 256 x 48 (a
// height that is not a power of two): diagonal bands, zeros every 13th
// column.
uint8_t texel_a(int x, int y) {
    if (x % 16 == 0 || y % 16 == 0) return 0;
    return ((x / 8 + y / 8) & 1) ? (uint8_t)(0x80 | ((x ^ y) & 0x7F)) : (uint8_t)(((x + 2 * y) & 0x7F) | 1);
}
uint8_t texel_b(int x, int y) {
    if (x % 13 == 0) return 0;
    return (uint8_t)(((x >> 3) * 9 + (y >> 2) * 37) | 1);
}

// A shade table of 256 rows whose row 16 is the identity, and a
// translucency table mixing target and texel.
std::vector<uint8_t> shading_rows() {
    std::vector<uint8_t> t(65536);
    for (int r = 0; r < 256; r++)
        for (int c = 0; c < 256; c++) t[r * 256 + c] = (uint8_t)(r == NEUTRAL_ROW ? c : (c + r * 11) & 255);
    return t;
}
std::vector<uint8_t> translucency_rows() {
    std::vector<uint8_t> t(65536);
    for (int d = 0; d < 256; d++)
        for (int c = 0; c < 256; c++) t[d * 256 + c] = (uint8_t)((d + c) / 2 ^ 0x10);
    return t;
}

struct V {
    int32_t x, y;
    float u, v;     // texels
    float z;        // 1/z = 1 / z
    int32_t row;    // shade row (16.16 integer part)
    uint8_t colour; // low byte of the shade: the untextured methods' colour
};

struct Tri {
    V a, b, c;
    uint8_t flags;   // clip bits: non-zero takes the clipping routine
    int texture;     // 0: texture A, 1: texture B
};

// The scene, farthest first. Clip bits 0 for the triangles inside the
// window, and for the one whose vertices lie a pixel past its right and
// bottom edges (the projection puts visible vertices up to 1.5 pixels
// outside); bits set for those crossing the edges.
const Tri scene[] = {
    // A large textured face, Gouraud shades 10, 20, 30 (V0 shaded).
    {{20, 14, 0, 0, 1.0f, 10, 40}, {170, 30, 250, 10, 2.0f, 20, 40}, {60, 150, 30, 60, 3.0f, 30, 40}, 0, 0},
    // Coordinates far past the texture: wrapping in u and v (texture B).
    {{150, 60, 0, 0, 1.0f, 16, 90}, {300, 80, 600, 20, 1.5f, 16, 90}, {200, 190, 100, 170, 1.2f, 16, 90}, 0, 1},
    // Crossing the left and top edges; equal shades 40.
    {{-30, -20, 10, 5, 1.0f, 40, 120}, {90, 10, 200, 30, 1.0f, 40, 120}, {10, 90, 20, 40, 2.0f, 40, 120}, 0x05, 0},
    // Crossing the right and bottom edges; the neutral shade.
    {{250, 120, 5, 5, 2.0f, NEUTRAL_ROW, 160}, {350, 150, 240, 40, 1.0f, NEUTRAL_ROW, 160},
     {270, 230, 60, 60, 1.5f, NEUTRAL_ROW, 160}, 0x0A, 0},
    // Vertices just past the right and bottom edges with clip bits 0.
    {{230, 20, 0, 0, 1.0f, 50, 200}, {320, 40, 200, 10, 1.0f, 60, 200}, {300, 200, 50, 45, 1.0f, 70, 200}, 0, 1},
    // A sliver.
    {{100, 160, 0, 10, 1.0f, 5, 230}, {240, 166, 250, 12, 1.0f, 9, 230}, {101, 170, 2, 40, 1.0f, 7, 230}, 0, 0},
};

// The golden lines of the tests other than the scene's start with these.
const char* const line_prefixes[] = {"mesh ", "front "};

// Rewrites one test's lines of the golden file (those starting with prefix,
// or with prefix null the scene's with the comments), keeping the others.
bool rewrite_goldens(const char* prefix, const std::string& text) {
    std::ifstream in(golden_path());
    std::string line, kept;
    while (std::getline(in, line)) {
        const char* own = nullptr;
        for (const char* p : line_prefixes)
            if (line.rfind(p, 0) == 0) own = p;
        const bool ours = prefix ? own && strcmp(own, prefix) == 0 : !own;
        if (!ours) kept += line + "\n";
    }
    in.close();
    return write_golden_file(golden_path(), prefix ? kept + text : text + kept);
}

struct MethodGoldens : ::testing::Test {
    std::map<std::string, std::string> goldens;  // "kind method" -> digest
    bool update = false;
    const char* pictures = nullptr;

    void SetUp() override {
        update = golden_update_requested();
        pictures = getenv("QZ_GOLDEN_PICTURES");
        goldens = read_golden_file(golden_path());
    }
    void TearDown() override { close(); }
    // Puts back what open() changed; safe to run twice.
    void close() {
        qz_free_materials();
        qz_free_textures();
        qz_free_shade_tables();
        qz_shutdown_engine();
        qz_set_clip_rect(0, 0, 319, 199);
        boot_for_devices(PcSettings{});
    }

    // Boots the kind's machine and device, with the scene's textures, tables
    // and two materials per method (texture A, texture B).
    void open(const DeviceKind& k) {
        PcSettings settings;
        settings.vbe = k.vbe;
        boot_for_devices(settings);
        if (HasFatalFailure()) return;
        qz_init_engine(400);  // the mesh's 320 triangles
        if (k.vesa) {
            ASSERT_EQ(qz_probe_vesa(), 2);
            qz_bind_vesa_device();
        } else {
            ASSERT_EQ(qz_probe_vga(), 1);
            qz_bind_vga_device();
        }
        ASSERT_EQ(qz_device.set_mode(k.mode_w, k.mode_h, 60), 1) << k.name;
        KbxPalette palette{};
        for (int i = 0; i < 256; i++)
            kbx_set_palette_entry((uint8_t)i, (uint8_t)(((i >> 5) & 7) * 9), (uint8_t)(((i >> 2) & 7) * 9),
                                  (uint8_t)((i & 3) * 21), &palette);
        kbx_set_palette(0, 255, &palette);

        qz_device.alloc_textures(4);
        const int32_t ta = qz_device.add_texture("texa", make_texture(256, 64, texel_a));
        const int32_t tb = qz_device.add_texture("texb", make_texture(256, 48, texel_b));
        ASSERT_EQ(ta, 0);
        ASSERT_EQ(tb, 1);
        qz_alloc_shade_tables(4);
        add_table("shading", QZ_SHADE_KIND_SHADING, shading_rows());
        add_table("mixing", QZ_SHADE_KIND_TRANSLUCENCY, translucency_rows());
        qz_shade_tables[0].base_row = NEUTRAL_ROW << 16;
        ASSERT_EQ(qz_alloc_materials(2 * QZ_RENDER_METHOD_COUNT), 0);
        for (int32_t m = 0; m < QZ_RENDER_METHOD_COUNT; m++)
            for (int t = 0; t < 2; t++) {
                QzMaterial mat{};
                const std::string name = "m" + std::to_string(m) + (t ? "b" : "a");
                qz_set_material_name(&mat, name.c_str());
                mat.method = m;
                mat.texture = t;
                const bool mixing = (m >= T_LTRANSLUCENT_TEXTURED && m <= T_XWTRANSLUCENT_TEXTURED) ||
                                    (m >= T_PTRANSLUCENT_TEXTURED && m <= T_PXWTRANSLUCENT_TEXTURED) ||
                                    m >= T_SOURCETRANSFORM;
                mat.shade_table = mixing ? 1 : 0;
                ASSERT_EQ(qz_add_material(&mat), 2 * m + t);
            }
    }
    KbxBlock* make_texture(int w, int h, uint8_t (*f)(int, int)) {
        KbxBlock* b = kbx_new_block((int16_t)w, (int16_t)h);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) kbx_block_pixels(b)[y * w + x] = f(x, y);
        return b;
    }
    void add_table(const char* name, int32_t kind, const std::vector<uint8_t>& rows) {
        uint8_t* data = static_cast<uint8_t*>(malloc(rows.size()));
        memcpy(data, rows.data(), rows.size());
        ASSERT_GE(qz_add_shade_table(name, kind, 256, data), 0);
    }

    // One frame of the scene in method m; the W x H picture the display
    // shows, and whether the rest of a larger screen kept the clear colour.
    // Front to back: the list nearest first over the coverage, the backdrop
    // left where nothing covers it.
    std::vector<uint8_t> frame(int32_t m, bool* outside_clear, const std::vector<Tri>& tris = {std::begin(scene), std::end(scene)},
                               const char* picture_kind = nullptr, bool front_to_back = false) {
        qz_begin_frame();
        qz_device.select_page(1);
        qz_device.set_clip_window(0, 0, W - 1, H - 1);
        qz_device.set_colour(CLEAR);
        qz_device.clear_screen();
        // A backdrop of bars for the methods that read the target.
        for (int i = 0; i < 8; i++) {
            qz_device.set_colour((uint8_t)(30 + i * 28));
            qz_device.fill_rect((int16_t)(i * 40), 0, (int16_t)(i * 40 + 39), H - 1);
        }
        int32_t key = 1000;
        for (const Tri& t : tris) {
            QzPolygon* p = qz_next_polygon();
            EXPECT_NE(p, nullptr);
            if (!p) break;
            *p = {};
            const V* in[3] = {&t.a, &t.b, &t.c};
            for (int i = 0; i < 3; i++) {
                QzPolygonVertex& o = p->v[i];
                o.x = in[i]->x;
                o.y = in[i]->y;
                o.u = (int32_t)(in[i]->u * 65536.0f);
                o.v = (int32_t)(in[i]->v * 65536.0f);
                o.ooz = 1.0f / in[i]->z;
                o.shade = (in[i]->row << 16) | in[i]->colour;
            }
            p->material = 2 * m + t.texture;
            p->flags = t.flags;
            qz_polygon_list.keys[qz_polygon_list.count++] = key;
            key -= 10;
        }
        const uint8_t saved_order = qz_front_to_back;
        const auto saved_viewport = qz_current_viewport;
        qz_front_to_back = front_to_back ? 1 : 0;
        if (front_to_back) {
            // Coverage counts the viewport's lines and columns.
            qz_current_viewport.width = (float)W;
            qz_current_viewport.height = (float)H;
            qz_reset_coverage();
        }
        qz_device.draw_polygon_list();
        qz_front_to_back = saved_order;
        qz_current_viewport = saved_viewport;
        qz_device.show_page(0);
        PcPicture shot;
        EXPECT_TRUE(pc_picture_capture(&shot));
        std::vector<uint8_t> px((size_t)W * H);
        *outside_clear = true;
        for (int y = 0; y < shot.height; y++)
            for (int x = 0; x < shot.width; x++) {
                const uint8_t c = shot.pixels[(size_t)y * shot.width + x];
                if (x < W && y < H)
                    px[(size_t)y * W + x] = c;
                else if (c != CLEAR)
                    *outside_clear = false;
            }
        if (pictures) {
            PcPicture crop = shot;
            crop.width = W;
            crop.height = H;
            crop.pixels = px;
            crop.aspect_x = crop.aspect_y = 1;
            char path[512];
            snprintf(path, sizeof path, "%s/%s-%02d.png", pictures, picture_kind ? picture_kind : kind_name, (int)m);
            EXPECT_TRUE(pc_png_write(path, crop)) << path;
        }
        return px;
    }
    const char* kind_name = "";

    // Every method's picture of tris on device kind k held to its golden
    // line "<prefix><method> <digest>" (rewritten when asked); the pictures
    // are named by the prefix's word.
    void every_method_against(const char* prefix, const DeviceKind& k, const std::vector<Tri>& tris,
                              bool front_to_back) {
        kind_name = k.name;
        open(k);
        if (HasFatalFailure()) return;
        const std::string word(prefix, strlen(prefix) - 1);
        std::ostringstream out;
        for (int32_t m = 0; m < QZ_RENDER_METHOD_COUNT; m++) {
            bool outside_clear = true;
            const std::string d = digest(frame(m, &outside_clear, tris, word.c_str(), front_to_back));
            out << prefix << m << " " << d << "\n";
            EXPECT_TRUE(outside_clear) << "method " << m << " drew outside the clip window";
            if (!update) {
                const auto g = goldens.find(prefix + std::to_string(m));
                ASSERT_NE(g, goldens.end()) << "no golden line " << prefix << m;
                EXPECT_EQ(d, g->second) << "method " << m;
            }
        }
        close();
        if (update) {
            ASSERT_TRUE(rewrite_goldens(prefix, out.str())) << golden_path();
        }
    }
};

TEST_F(MethodGoldens, EveryMethodOnEveryDeviceMatchesItsGolden) {
    std::map<int32_t, std::vector<uint8_t>> vga;
    std::ostringstream out;
    out << "# Digest (FNV-1a 64) of the " << W << "x" << H
        << " scene of tests/soft/test_method_goldens.cpp per device kind and render method.\n"
        << "# Rewrite: QZ_UPDATE_GOLDENS=1 bin/test_soft --gtest_filter='MethodGoldens.*'\n";
    for (const DeviceKind& k : kinds) {
        SCOPED_TRACE(k.name);
        kind_name = k.name;
        open(k);
        if (HasFatalFailure()) return;
        for (int32_t m = 0; m < QZ_RENDER_METHOD_COUNT; m++) {
            bool outside_clear = true;
            const std::vector<uint8_t> px = frame(m, &outside_clear);
            const std::string d = digest(px);
            out << k.name << " " << m << " " << d << "\n";
            EXPECT_TRUE(outside_clear) << "method " << m << " drew outside the clip window";
            if (!k.vesa)
                vga[m] = px;
            else
                EXPECT_TRUE(px == vga[m]) << "method " << m << ": the VESA picture differs from the VGA one";
            if (!update) {
                const auto g = goldens.find(std::string(k.name) + " " + std::to_string(m));
                ASSERT_NE(g, goldens.end()) << "no golden for method " << m;
                EXPECT_EQ(d, g->second) << "method " << m;
            }
        }
        close();
    }
    // The methods that draw nothing leave the backdrop; every other one
    // changes it (a method table slot left empty would not).
    for (int32_t m = 1; m < QZ_RENDER_METHOD_COUNT; m++) {
        if (m == T_PCGOURAUD || m == T_PGOURAUD)
            EXPECT_EQ(vga[m], vga[0]) << "method " << m << " drew";
        else
            EXPECT_NE(vga[m], vga[0]) << "method " << m << " drew nothing";
    }
    if (update) {
        ASSERT_TRUE(rewrite_goldens(nullptr, out.str())) << golden_path();
    }
}

// A mesh of many small triangles: a jittered 16 x 10 grid of cells over the
// window and past its edges (those crossing an edge carry their clip bits),
// texture coordinates running far past both textures, 1/z and shades
// changing across it. Its spans are short, as a landscape's are, so it
// holds the spans' set-up and the rows' ends to their pictures.
std::vector<Tri> mesh() {
    constexpr int COLS = 16, ROWS = 10;
    uint32_t seed = 12345;
    auto jitter = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (int32_t)((seed >> 16) % 13) - 6;
    };
    V grid[ROWS + 1][COLS + 1];
    for (int r = 0; r <= ROWS; r++)
        for (int c = 0; c <= COLS; c++) {
            const bool edge = r == 0 || c == 0 || r == ROWS || c == COLS;
            grid[r][c] = {-10 + c * 21 + (edge ? 0 : jitter()), -8 + r * 21 + (edge ? 0 : jitter()), c * 37.5f,
                          r * 29.25f, 1.0f + r * 0.35f + c * 0.05f, 8 + (c * 5 + r * 3) % 40,
                          (uint8_t)(c * 16 + r * 8)};
        }
    auto bits = [](const V& v) {
        return (v.x < 0 ? 1 : 0) | (v.x > W - 1 ? 2 : 0) | (v.y < 0 ? 4 : 0) | (v.y > H - 1 ? 8 : 0);
    };
    std::vector<Tri> out;
    for (int r = 0; r < ROWS; r++)
        for (int c = 0; c < COLS; c++) {
            const V &a = grid[r][c], &b = grid[r][c + 1], &d = grid[r + 1][c], &e = grid[r + 1][c + 1];
            const int texture = (r + c) & 1;
            for (const Tri& t : {Tri{a, d, e, 0, texture}, Tri{a, e, b, 0, texture}}) {
                Tri k = t;
                k.flags = (uint8_t)(bits(k.a) | bits(k.b) | bits(k.c));
                out.push_back(k);
            }
        }
    return out;
}

TEST_F(MethodGoldens, EveryMethodDrawsTheMeshAsItsGolden) {
    // The mesh on the VESA device with a linear frame buffer; the scene test
    // above holds the devices to one another.
    every_method_against("mesh ", kinds[1], mesh(), false);
}

TEST_F(MethodGoldens, EveryMethodDrawsTheSceneFrontToBackAsItsGolden) {
    // Every family's covered spans: the scene nearest first on the VGA
    // device, each triangle drawn only where no nearer one has been.
    every_method_against("front ", kinds[0], {std::begin(scene), std::end(scene)}, true);
}

}  // namespace
