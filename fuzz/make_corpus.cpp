// Writes the seed corpus of the fuzz targets with the toolkit's savers (and
// a few hand-made files for what no saver writes: ILBM, 1/4/24-bit BMP,
// version-3 sprite files, libraries). Run it in fuzz/corpus/.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files_libwriter.h"
#include "toolkit/kbx.h"

namespace {

// Builds small deterministic images, maps and raw byte files and writes them into one subdirectory
// per format below the working directory. pattern and palette make the input for the toolkit's
// savers; the put helpers append integers to a byte vector that file then writes in one piece. A
// Dir object changes the working directory for one scope, so the names handed to the savers stay
// bare. A block returned by pattern belongs to its caller and goes back through kbx_free_block.
KbxBlock* pattern(int w, int h, int kind)
{
    KbxBlock* b = kbx_new_block(int16_t(w), int16_t(h));
    uint8_t* p = kbx_block_pixels(b);
    for (int i = 0; i < w * h; i++) {
        int x = i % w, y = i / w;
        switch (kind) {
        // Neighbours in a row differ by 7 modulo 256, so no two adjacent pixels are equal.
        case 0: p[i] = uint8_t((x * 7 + y * 13) & 0xFF); break;  // few runs
        // Five equal pixels at a time: row 0 of the 17-wide picture is 0 five times, 1 five times,
        // 2 five times, then 3 twice.
        case 1: p[i] = uint8_t(x / 5 + y); break;                 // runs
        // Values 0xC0 to 0xC3 have both top bits set, which PCX reads as a run count, so a literal
        // pixel of this kind must itself be stored as a run.
        default: p[i] = uint8_t(0xC0 + (x + y) % 4); break;      // count-like bytes
        }
    }
    return b;
}

// The mask keeps each component in 0..63. With seed 1, entry 0 is 11 and entry 11 is (55 + 11) &
// 63 = 2.
KbxPalette palette(int seed)
{
    KbxPalette pal;
    for (int i = 0; i < 768; i++)
        pal.rgb[i] = uint8_t((i * 5 + seed * 11) & 63);
    return pal;
}

// Replaces any earlier file of that name. If it can't be opened, nothing is written and the run
// goes on.
void file(const char* name, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(name, "wb");
    if (!f)
        return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

void put16(std::vector<uint8_t>& v, int x) { v.push_back(uint8_t(x)), v.push_back(uint8_t(x >> 8)); }
// Low half first, so the four bytes come out little-endian, as BMP needs: 0x12345678 becomes 78 56
// 34 12.
void put32(std::vector<uint8_t>& v, uint32_t x) { put16(v, int(x & 0xFFFF)), put16(v, int(x >> 16)); }
void put16be(std::vector<uint8_t>& v, int x) { v.push_back(uint8_t(x >> 8)), v.push_back(uint8_t(x)); }
// High half first, the big-endian order of IFF chunk lengths.
void put32be(std::vector<uint8_t>& v, uint32_t x) { put16be(v, int(x >> 16)), put16be(v, int(x & 0xFFFF)); }

// Scoped change of directory. The object needs a name, since an unnamed temporary would switch
// back at once; without the switch back, the next relative directory would be made inside this
// one.
struct Dir {
    std::filesystem::path old;
    explicit Dir(const char* d) : old(std::filesystem::current_path())
    {
        // Must come before the change of directory, which throws if the target doesn't exist. A
        // directory left from an earlier run is fine.
        std::filesystem::create_directories(d);
        std::filesystem::current_path(d);
    }
    ~Dir() { std::filesystem::current_path(old); }
};

// Width, height and pattern kind. The odd widths 1, 3 and 17 exercise row padding.
const int sizes[][3] = {{1, 1, 0}, {3, 2, 0}, {17, 5, 1}, {64, 3, 2}, {40, 30, 1}};

void pictures()
{
    int n = 0;
    for (const auto& s : sizes) {
        KbxBlock* b = pattern(s[0], s[1], s[2]);
        // Takes n before the increment below, so palette seed and file number agree.
        KbxPalette pal = palette(n);
        std::string base = "seed" + std::to_string(n++);
        { Dir d("pcx"); kbx_save_pcx((base + ".pcx").c_str(), b, &pal); }
        { Dir d("blk"); kbx_save_blk((base + ".blk").c_str(), b); }
        { Dir d("pak"); kbx_save_pak((base + ".pak").c_str(), b); }
        { Dir d("iff"); kbx_save_iff((base + ".lbm").c_str(), b, &pal); }
        { Dir d("bmp"); kbx_save_bmp((base + ".bmp").c_str(), b, &pal); }
        kbx_free_block(b);
    }
}

// Variant 0 is plain, variant 1 has packed rows and variant 2 carries a mask plane. All are 10 x 2
// pixels with three colour planes.
void ilbm()
{
    Dir d("iff");
    for (int variant = 0; variant < 3; variant++) {
        std::vector<uint8_t> f;
        // The four zeros after FORM hold the place of the length, which is known only at the end.
        f.insert(f.end(), {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'I', 'L', 'B', 'M', 'B', 'M', 'H', 'D'});
        put32be(f, 20);
        put16be(f, 10);
        put16be(f, 2);
        put32be(f, 0);
        // Plane count, masking and compression lead these 12 bytes; with the 8 before them they
        // make up the announced 20.
        f.insert(f.end(), {3, uint8_t(variant == 2), uint8_t(variant == 1), 0, 0, 0, 1, 1, 0, 10, 0, 2});
        f.insert(f.end(), {'C', 'M', 'A', 'P', 0, 0, 0, 24});
        for (int i = 0; i < 24; i++)
            f.push_back(uint8_t(i * 10));
        int planes = variant == 2 ? 4 : 3;
        std::vector<uint8_t> body;
        for (int y = 0; y < 2; y++)
            for (int p = 0; p < planes; p++) {
                // A ByteRun1 control byte of 1 means that two literal bytes follow, exactly one
                // plane row of 10 pixels.
                if (variant == 1)
                    body.push_back(1);
                body.push_back(uint8_t(0x55 << (p & 1)));
                body.push_back(uint8_t(0xC0 >> p));
            }
        f.insert(f.end(), {'B', 'O', 'D', 'Y'});
        // 12, 18 or 16 bytes by variant. All are even, so the chunk needs no pad byte.
        put32be(f, uint32_t(body.size()));
        f.insert(f.end(), body.begin(), body.end());
        // The length leaves out the FORM tag and itself: variant 0 is 92 bytes long and stores 84.
        uint32_t form = uint32_t(f.size() - 8);
        f[4] = uint8_t(form >> 24), f[5] = uint8_t(form >> 16), f[6] = uint8_t(form >> 8), f[7] = uint8_t(form);
        file(("ilbm" + std::to_string(variant) + ".ilbm").c_str(), f);
    }
}

void bmp_depths()
{
    Dir d("bmp");
    for (int bits : {1, 4, 24}) {
        int w = 5, h = 3;
        int entries = bits == 4 ? 16 : 0;
        // Rows are padded to four bytes: 5 pixels take 1, 3 or 15 bytes and are stored as 4, 4 or
        // 16.
        int row = bits == 1 ? 4 : bits == 4 ? 4 : 16;
        std::vector<uint8_t> f = {'B', 'M'};
        put32(f, uint32_t(54 + 4 * entries + row * h));
        put32(f, 0);
        put32(f, uint32_t(54 + 4 * entries));
        put32(f, 40);
        put32(f, uint32_t(w));
        // A negative height marks rows stored top to bottom, so the 24-bit file covers that order.
        put32(f, uint32_t(bits == 24 ? -h : h));
        put16(f, 1);
        put16(f, bits);
        // 30 bytes are written so far; the zeros complete the header, with compression 0 for
        // uncompressed pixels.
        f.resize(54, 0);
        for (int i = 0; i < entries; i++)
            f.insert(f.end(), {uint8_t(i * 16), uint8_t(i * 8), uint8_t(i * 4), 0});
        for (int i = 0; i < row * h; i++)
            f.push_back(uint8_t(i * 37));
        file(("depth" + std::to_string(bits) + ".bmp").c_str(), f);
    }
}

void sprites()
{
    Dir d("spr");
    KbxSpriteSet set[36] = {};
    // Fills every third slot and leaves the others null, so the saved sets contain gaps.
    for (int i = 0; i < 36; i += 3)
        set[i] = pattern(1 + i % 7, 1 + i % 4, i % 3);
    KbxPalette pal = palette(3);
    kbx_save_sprites(&pal, "set.spr", set, 0, 35);
    // Starts at slot 4, which is empty.
    kbx_save_sprites(&pal, "range.spr", set, 4, 12);
    kbx_free_sprites(set, 0, 35);
    std::vector<uint8_t> f;
    put16(f, 3);
    const char* sig = " Sprite File ";
    // 13 characters, without the terminating zero.
    f.insert(f.end(), sig, sig + 13);
    f.resize(f.size() + 768, 7);
    put16(f, 3);
    for (int n = 1; n <= 3; n++) {
        // Slot 2 stores only a zero flag; the other two follow their flag with width n, height 2
        // and 2 * n pixels.
        put16(f, n != 2);
        if (n != 2) {
            put16(f, n);
            put16(f, 2);
            f.insert(f.end(), size_t(2 * n), uint8_t(n));
        }
    }
    file("version3.spr", f);
}

void maps()
{
    Dir d("kmp");
    const int dims[][2] = {{3, 2}, {8, 8}, {0, 4}};
    int n = 0;
    for (const auto& s : dims) {
        // One spare element gives the 0 x 4 map a buffer with an element in it.
        std::vector<int16_t> tiles(size_t(s[0] * s[1]) + 1);
        // Every fifth tile is 300, too large for a byte; the others lie in 1..19.
        for (size_t i = 0; i < tiles.size(); i++)
            tiles[i] = int16_t(i % 5 == 4 ? 300 : int(i % 7) * 3 + 1);
        int16_t types[256];
        for (int i = 0; i < 256; i++)
            types[i] = int16_t(i & 3);
        KbxMapObject objects[3] = {{1, 2, 3, 0}, {3, 10, 1, 2}, {2, -4, 5, 6}};
        // The saver gets a slot number and no dimensions, so they are set in the shared table
        // before the call.
        kbx_tile_maps[0].map_width = int16_t(s[0]);
        kbx_tile_maps[0].map_height = int16_t(s[1]);
        kbx_save_map(0, ("map" + std::to_string(n) + ".kmp").c_str(), tiles.data(), types, objects, n);
        n++;
    }
}

void libraries()
{
    Dir d("lib");
    std::vector<TestLibraryMember> members = {
        {"first.pcx", {1, 2, 3, 4, 5}}, {"Second.Dat", {}}, {"fourteen.chars", {9, 9}}};
    file("plain.lib", test_make_library(12345, "", members));
    file("password.lib", test_make_library(-7, "SECRET", members));
    // Added after the first two libraries are written, so only corrupt.lib contains it.
    members.push_back({"bad", {1}, 15});
    file("corrupt.lib", test_make_library(99, "OPEN", members));
}

}  // namespace

int program_main(int, char**)
{
    pictures();
    ilbm();
    bmp_depths();
    sprites();
    maps();
    libraries();
    std::printf("corpus written\n");
    return 0;
}
