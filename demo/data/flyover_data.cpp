// flyover_data FOLDER: writes a complete data set for flyover into FOLDER
// (which must exist): the height field with hills and lakes, its shade
// image, the tile map (drawn as a picture and converted by imgtiler), the
// tile textures (reduced by lodsheet with a spacing of 256), the three
// sprite images, the fog and translucency tables and the three objects.
// Everything comes from fixed formulas, so every run writes the same bytes.
// imgtiler and lodsheet are run as programs, from the folder of this one.
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "demo/flyover.h"
#include "engine/soft/qzdevices.h"
#include "tools/qzowriter/qzsave.h"

namespace {

constexpr int kMapSize = 256;
constexpr int kTileSize = 32;
constexpr uint8_t kGreen = 0, kSand = 64, kBlue = 128, kGrey = 192;  // ramps of 64 shades
constexpr uint8_t kSkyIndex = 191;

std::string g_folder;

std::string path(const char* name) { return g_folder + "/" + name; }

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "flyover_data: cannot write %s\n", what);
    std::exit(1);
}

// A small deterministic hash for texture and terrain noise.
uint32_t hash(uint32_t a, uint32_t b, uint32_t c) {
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

// Four ramps of 64 shades (greens, sand, blues, greys); 191 is the sky.
void make_palette(KbxPalette* p) {
    for (int j = 0; j < 64; j++) {
        kbx_set_palette_entry(uint8_t(kGreen + j), uint8_t(j * 20 / 63), uint8_t(j), uint8_t(j * 12 / 63), p);
        kbx_set_palette_entry(uint8_t(kSand + j), uint8_t(j), uint8_t(j * 52 / 63), uint8_t(j * 30 / 63), p);
        kbx_set_palette_entry(uint8_t(kBlue + j), uint8_t(j * 12 / 63), uint8_t(j * 40 / 63), uint8_t(j), p);
        kbx_set_palette_entry(uint8_t(kGrey + j), uint8_t(j), uint8_t(j), uint8_t(j), p);
    }
    kbx_set_palette_entry(kSkyIndex, 0, 31, 63, p);
}

// The land, in height steps, before the lakes are cut: rolling hills.
float terrain(int x, int z) {
    const float tau = 6.2831853f;
    float h = 110.0f;
    h += 55.0f * std::sin(float(x) * tau / 64.0f) * std::cos(float(z) * tau / 80.0f);
    h += 35.0f * std::sin(float(x + z) * tau / 128.0f);
    h += 20.0f * std::cos(float(x * 3 - z * 2) * tau / 256.0f);
    h += float(hash(uint32_t(x), uint32_t(z), 7) % 9) - 4.0f;
    return h;
}

// Distance between two map coordinates on the wrapping map.
float wrapped_distance(int a, int b) {
    int d = std::abs(a - b) % kMapSize;
    return float(d > kMapSize / 2 ? kMapSize - d : d);
}

// A shallow grassy valley around the start (cell 0, 0) and ahead of it
// toward -z, so that "Sprite 1" at (0, 600, -2500) stands in the sky the
// first frame looks at.
float with_start_valley(int x, int z, float h) {
    constexpr int kCentreRow = kMapSize - 5;  // five cells ahead of the start
    constexpr float kRadius = 18.0f, kFloor = 85.0f;
    const float d = std::hypot(wrapped_distance(x, 0), wrapped_distance(z, kCentreRow)) / kRadius;
    if (d >= 1.0f) return h;
    const float t = d * d * (3.0f - 2.0f * d);  // smoothstep: the floor blends into the hills
    return kFloor + (h - kFloor) * t;
}

// Below this (in terrain steps) lies water; land is lowered so that its
// shores slope down to the lake floor.
constexpr float kWaterLine = 60.0f;
constexpr float kShoreDrop = kWaterLine - 3.0f;

// The height of a cell: land above the water line; a water cell carries
// the height the water shading draws it at where that is not below 0, so
// that the height query meets the lake at its drawn surface.
uint8_t cell_height(int x, int z, float t) {
    if (t >= kWaterLine) {
        const float v = t - kShoreDrop;
        return uint8_t(v > 255.0f ? 255 : int(v));
    }
    int16_t height = 0, shade = 0;
    flyover_apply_water(FLYOVER_WATER_TILE, &height, &shade, x, z);
    return uint8_t(height < 0 ? 0 : height);
}

int16_t cell_tile(int x, int z, float t) {
    const int variant = int(hash(uint32_t(x / 4), uint32_t(z / 4), 11) % 4);
    if (t < kWaterLine) return FLYOVER_WATER_TILE;
    if (t < 75.0f) return int16_t(3 + 3 * variant);
    if (t < 160.0f) return int16_t(2 + 3 * variant);
    return int16_t(4 + 3 * variant);
}

// Runs a program of this build (beside flyover_data) headless, with the
// console keys of `typed`, if any; false unless it ends with code 0.
bool run_tool(const char* tool, const std::vector<std::string>& args, const char* typed) {
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return false;
    self[n] = 0;
    std::string program = self;
    program = program.substr(0, program.rfind('/') + 1) + tool;
    std::string script;
    if (typed) {
        script = path("answer.in");
        FILE* f = std::fopen(script.c_str(), "w");
        if (!f) return false;
        std::fprintf(f, "0 type %s\n", typed);
        std::fclose(f);
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (FILE* quiet = std::freopen("/dev/null", "w", stdout)) (void)quiet;
        setenv("QZPC_DISPLAY", "headless", 1);
        // The tool's run is not the user's: no snapshots, its own input.
        unsetenv("QZPC_SHOTS");
        unsetenv("QZPC_SHOT_FRAMES");
        unsetenv("QZPC_WINDOW_CAPTURE");
        if (typed)
            setenv("QZPC_INPUT", script.c_str(), 1);
        else
            unsetenv("QZPC_INPUT");
        std::vector<char*> argv{program.data()};
        std::vector<std::string> copies = args;
        for (std::string& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    const bool ran = pid > 0 && waitpid(pid, &status, 0) == pid;
    if (typed) std::remove(script.c_str());
    return ran && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void write_maps(const KbxPalette* pal) {
    KbxBlock* heights = kbx_new_block(kMapSize, kMapSize);
    KbxBlock* shades = kbx_new_block(kMapSize, kMapSize);
    // The tile map drawn as a picture, one pixel per cell.
    KbxBlock* tiles = kbx_new_block(kMapSize, kMapSize);
    if (!heights || !shades || !tiles) fail("the maps (no memory)");
    uint8_t* h = kbx_block_pixels(heights);
    for (int z = 0; z < kMapSize; z++)
        for (int x = 0; x < kMapSize; x++) {
            const float t = with_start_valley(x, z, terrain(x, z));
            h[x + z * kMapSize] = cell_height(x, z, t);
            kbx_block_pixels(tiles)[x + z * kMapSize] = uint8_t(cell_tile(x, z, t));
        }
    for (int z = 0; z < kMapSize; z++)
        for (int x = 0; x < kMapSize; x++) {
            const int here = h[x + z * kMapSize];
            // Light from the west and north: slopes facing it are brighter.
            const int dx = h[(x + kMapSize - 1) % kMapSize + z * kMapSize] - here;
            const int dz = h[x + ((z + kMapSize - 1) % kMapSize) * kMapSize] - here;
            int s = 14 - (dx + dz) / 2;
            kbx_block_pixels(shades)[x + z * kMapSize] = uint8_t(s < 4 ? 4 : s > 24 ? 24 : s);
        }
    if (kbx_save_pcx(path("hf1.pcx").c_str(), heights, pal) != 0) fail("hf1.pcx");
    if (kbx_save_pcx(path("shading.pcx").c_str(), shades, pal) != 0) fail("shading.pcx");
    if (kbx_save_pcx(path("track1.pcx").c_str(), tiles, pal) != 0) fail("track1.pcx");
    if (!run_tool("imgtiler", {path("track1.pcx"), path("track1.kmp")}, nullptr)) fail("track1.kmp (imgtiler)");
    kbx_free_block(heights);
    kbx_free_block(shades);
    kbx_free_block(tiles);
}

// Tile k: 1 is water; the others cycle through grass, sand and rock, each
// with its own grain.
KbxBlock* make_tile(int k) {
    KbxBlock* b = kbx_new_block(kTileSize, kTileSize);
    if (!b) fail("landtile.spr (no memory)");
    uint8_t* p = kbx_block_pixels(b);
    const int kind = k == FLYOVER_WATER_TILE ? 3 : (k - 2) % 3;
    for (int y = 0; y < kTileSize; y++)
        for (int x = 0; x < kTileSize; x++) {
            const int n = int(hash(uint32_t(x), uint32_t(y), uint32_t(k)) % 12);
            int c;
            switch (kind) {
            case 0: c = kGreen + 26 + n + (k % 5); break;
            case 1: c = kSand + 38 + n; break;
            case 2: c = kGrey + 22 + n + ((x + y) % 9 == 0 ? -10 : 0); break;
            default: c = kBlue + 30 + int(6.0f * std::sin(float(x + y) * 0.4f)) + n / 3; break;
            }
            p[x + y * kTileSize] = uint8_t(c);
        }
    return b;
}

// The full-size tiles 1..255; lodsheet adds their reductions 256 sprite
// numbers apart, as the demo's materials expect.
void write_tiles(const KbxPalette* pal) {
    static KbxSpriteSet set[FLYOVER_TILE_SPRITES];
    for (int k = 1; k <= 255; k++) set[k] = make_tile(k);
    if (kbx_save_sprites(pal, path("landtile.spr").c_str(), set, 0, 255) != 0) fail("landtile.spr");
    kbx_free_sprites(set, 0, 255);
    if (!run_tool("lodsheet", {path("landtile.spr")}, "256\\r")) fail("landtile.spr (lodsheet)");
}

// A round image on colour 0 (transparent), ramp colours by distance.
KbxBlock* make_disc(int size, uint8_t ramp, int bright, int fall, uint32_t seed) {
    KbxBlock* b = kbx_new_block(int16_t(size), int16_t(size));
    if (!b) fail("the sprites (no memory)");
    uint8_t* p = kbx_block_pixels(b);
    const float r = float(size) / 2.0f;
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            const float d = std::hypot(float(x) + 0.5f - r, float(y) + 0.5f - r) / r;
            if (d >= 1.0f) continue;
            int c = bright - int(d * float(fall)) + int(hash(uint32_t(x), uint32_t(y), seed) % 4);
            c = c < 1 ? 1 : c > 63 ? 63 : c;
            p[x + y * size] = uint8_t(ramp + c);
        }
    return b;
}

KbxBlock* make_noise(int size, uint8_t ramp, int low, int spread, uint32_t seed) {
    KbxBlock* b = kbx_new_block(int16_t(size), int16_t(size));
    if (!b) fail("the textures (no memory)");
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++)
            kbx_block_pixels(b)[x + y * size] = uint8_t(ramp + low + int(hash(uint32_t(x), uint32_t(y), seed) % uint32_t(spread)));
    return b;
}

void save_picture(const char* name, KbxBlock* b, const KbxPalette* pal) {
    if (kbx_save_pcx(path(name).c_str(), b, pal) != 0) fail(name);
}

void write_tables(const KbxPalette* pal) {
    // Black at row 0, the colours themselves at row 32, the sky at row 63:
    // lit shades use the lower half, fog the upper.
    QzShadeTable* fog = qz_make_fade_table(64, pal, 0, 0, 0, 0, 31, 63);
    QzShadeTable* trans = qz_make_translucency_table(pal, 0.5f, 0.5f);
    if (!fog || !trans) fail("the shade tables (no memory)");
    if (qz_save_shade_table(path("fog.dat").c_str(), fog) != 1) fail("fog.dat");
    if (qz_save_shade_table(path("trans.tab").c_str(), trans) != 1) fail("trans.tab");
    qz_free_shade_table(trans);
    // Registered under its file name, so objects name it as their table.
    if (qz_add_shade_table("fog.dat", fog->kind, fog->rows, fog->data) < 0) fail("fog.dat (table full)");
    fog->data = nullptr;
    qz_free_shade_table(fog);
}

struct Mesh {
    std::vector<float> points;     // x, y, z per vertex
    std::vector<int> corners;      // three vertex indices per face
    std::vector<float> uv;         // u, v (texels) per face corner
};

// One-segment object of the mesh, every face with the material, drawn from
// both sides, corner shades at `shade` levels.
QzObject* build_object(const char* name, const Mesh& mesh, int32_t material, int32_t shade) {
    QzObject* o = qz_alloc_object();
    QzSegment* s = static_cast<QzSegment*>(std::calloc(1, sizeof(QzSegment)));
    const size_t nv = mesh.points.size() / 3, nf = mesh.corners.size() / 3;
    QzVertex* v = static_cast<QzVertex*>(std::calloc(nv, sizeof(QzVertex)));
    QzViewVertex* vv = static_cast<QzViewVertex*>(std::calloc(nv, sizeof(QzViewVertex)));
    QzFace* f = static_cast<QzFace*>(std::calloc(nf, sizeof(QzFace)));
    if (!o || !s || !v || !vv || !f) fail(name);
    o->name = qz_copy_name(name);
    o->segments = s;
    o->segment_count = 1;
    s->name = qz_copy_name(name);
    s->vertices = v;
    s->view_vertices = vv;
    s->vertex_count = int32_t(nv);
    s->faces = f;
    s->face_count = int32_t(nf);
    qz_identity_matrix(&s->local);
    qz_identity_matrix(&s->world);
    qz_identity_matrix(&s->parent_rotation);
    for (size_t i = 0; i < nv; i++) {
        v[i].x = mesh.points[3 * i];
        v[i].y = mesh.points[3 * i + 1];
        v[i].z = mesh.points[3 * i + 2];
        v[i].view = &vv[i];
    }
    for (size_t i = 0; i < nf; i++) {
        f[i].front_material = f[i].back_material = uint16_t(material);
        f[i].flags = QZ_FACE_FRONT | QZ_FACE_BACK;
        for (int c = 0; c < 3; c++) {
            f[i].corners[c] = &v[mesh.corners[3 * i + c]];
            f[i].u[c] = int32_t(mesh.uv[6 * i + 2 * c] * 65536.0f);
            f[i].v[c] = int32_t(mesh.uv[6 * i + 2 * c + 1] * 65536.0f);
            f[i].shade[c] = shade << 16;
        }
    }
    qz_compute_object_face_normals(o);
    qz_compute_object_vertex_normals(o);
    qz_compute_segment_bounds(s);
    qz_compute_object_bounds(o);
    return o;
}

void add_face(Mesh& m, int a, int b, int c, float tw, float th) {
    m.corners.insert(m.corners.end(), {a, b, c});
    m.uv.insert(m.uv.end(), {1.0f, 1.0f, tw - 2.0f, 1.0f, tw / 2.0f, th - 2.0f});
}

int32_t material(const char* name, int32_t method, int32_t texture, uint8_t base, int32_t shades) {
    QzMaterial m{};
    qz_set_material_name(&m, name);
    qz_set_material_method(&m, method);
    qz_set_material_texture(&m, texture);
    qz_set_material_base_colour(&m, base);
    qz_set_material_shades(&m, shades);
    qz_set_material_shade_table(&m, 0);
    qz_set_material_colour(&m, 255.0f, 255.0f, 255.0f);
    m.alpha = 255.0f;
    for (int k = 1; k <= 4; k++) qz_set_material_mip_material(&m, k, 0);
    const int32_t index = qz_add_material(&m);
    if (index < 0) fail("the materials (table full)");
    return index;
}

void save_object(const char* name, QzObject* o) {
    if (qz_save_object(path(name).c_str(), o, 0) != 1) fail(name);
    qz_free_object(o);
}

void write_objects(const KbxPalette* pal) {
    KbxBlock* shrapnel = make_noise(16, kGrey, 14, 20, 3);
    KbxBlock* clouds = make_noise(64, kBlue, 44, 14, 5);
    save_picture("shrapnel.pcx", shrapnel, pal);
    save_picture("clouds.pcx", clouds, pal);
    const int32_t shrapnel_texture = qz_add_texture("shrapnel.pcx", shrapnel);
    const int32_t clouds_texture = qz_add_texture("clouds.pcx", clouds);
    if (shrapnel_texture < 0 || clouds_texture < 0) fail("the textures (table full)");

    // Missile: a four-sided spike with its nose at -z, the way an unturned
    // camera looks (the missile is turned by the camera's angles); grey
    // shades lit by its own light.
    Mesh missile;
    missile.points = {0, 0, -40, -6, -6, 30, 6, -6, 30, 6, 6, 30, -6, 6, 30};
    for (int i = 0; i < 4; i++) add_face(missile, 0, 1 + (i + 1) % 4, 1 + i, 1, 1);
    add_face(missile, 1, 3, 2, 1, 1);
    add_face(missile, 1, 4, 3, 1, 1);
    save_object("missile.qzo", build_object("missile", missile, material("missile", T_GOURAUD, -1, kGrey, 31), 16));

    // Shrapnel: a small textured tetrahedron.
    Mesh piece;
    piece.points = {0, 14, 0, -12, -8, -8, 12, -8, -8, 0, -8, 12};
    add_face(piece, 0, 1, 2, 16, 16);
    add_face(piece, 0, 2, 3, 16, 16);
    add_face(piece, 0, 3, 1, 16, 16);
    add_face(piece, 1, 3, 2, 16, 16);
    save_object("shrapnel.qzo",
                build_object("shrapnel", piece, material("shrapnel", T_GOURAUD_TEXTURED8, shrapnel_texture, 0, 31), 16));

    // Sky: a shallow dome of 8 x 8 cells, 80,000 units across, that bends
    // down toward its rim; the texture repeats once per cell.
    Mesh sky;
    constexpr int kCells = 8;
    constexpr float kHalf = 40000.0f;
    for (int z = 0; z <= kCells; z++)
        for (int x = 0; x <= kCells; x++) {
            const float px = -kHalf + 2.0f * kHalf * float(x) / kCells;
            const float pz = -kHalf + 2.0f * kHalf * float(z) / kCells;
            const float d = (px * px + pz * pz) / (kHalf * kHalf);
            sky.points.insert(sky.points.end(), {px, -2500.0f * d, pz});
        }
    for (int z = 0; z < kCells; z++)
        for (int x = 0; x < kCells; x++) {
            const int a = z * (kCells + 1) + x, b = a + 1, c = a + kCells + 1, d = c + 1;
            sky.corners.insert(sky.corners.end(), {a, c, b, b, c, d});
            sky.uv.insert(sky.uv.end(), {1, 1, 1, 62, 62, 1, 62, 1, 1, 62, 62, 62});
        }
    save_object("sky.qzo",
                build_object("sky", sky, material("sky", T_CGOURAUD_TEXTURED8, clouds_texture, 0, 31), 32));
}

}  // namespace

int program_main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: flyover_data FOLDER\n");
        return 2;
    }
    g_folder = argv[1];
    KbxPalette pal{};
    make_palette(&pal);
    qz_palette = pal;
    // The water cells' heights come from the demo's own water shading.
    flyover_build_wave_tables();

    // The object writer names textures, materials and shade tables from
    // the engine's tables, with the VGA device's coordinate forms.
    qz_bind_vga_device();
    qz_alloc_materials(16);
    qz_device.alloc_textures(16);
    qz_alloc_shade_tables(4);

    write_maps(&pal);
    write_tiles(&pal);
    KbxBlock* sun = make_disc(64, kSand, 63, 20, 1);
    KbxBlock* smoke = make_disc(32, kGrey, 50, 30, 2);
    save_picture("sprite.pcx", sun, &pal);
    save_picture("smoke.pcx", smoke, &pal);
    kbx_free_block(sun);
    kbx_free_block(smoke);
    write_tables(&pal);
    write_objects(&pal);

    qz_device.free_textures();
    qz_free_shade_tables();
    qz_free_materials();
    std::printf("flyover data written to %s\n", g_folder.c_str());
    return 0;
}
