// Writes the seed corpus of the engine asset fuzz targets: QZO objects made
// with the test-side builder and shade-table files saved by the engine. Run
// it in fuzz/corpus/.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/qz.h"
#include "tests/engine/qzo_builder.h"
#include "tests/engine/qzo_fixture.h"

namespace {

// Writes QZO objects and shade tables as seed files into two subdirectories, qzo and shade. The
// objects are variations of a fixture turned into bytes by qzo_build and written by file, which
// skips a name it can't open. The shade tables are made by the engine, saved and freed one after
// another, except for one written byte by byte.
void file(const std::string& name, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(name.c_str(), "wb");
    if (!f)
        return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

}  // namespace

int program_main(int, char**)
{
    std::filesystem::create_directories("qzo");
    std::filesystem::create_directories("shade");

    std::vector<uint8_t> good = qzo_build(qzo_good_fixture());
    file("qzo/fixture.qzo", good);
    std::vector<uint8_t> odd = good;  // one byte behind the signature: board coordinates
    odd.push_back(0);
    file("qzo/fixture_board.qzo", odd);
    file("qzo/grid.qzo", qzo_build(qzo_grid_fixture(4, 3)));
    QzoFixture bare;
    file("qzo/empty.qzo", qzo_build(bare));
    // Each variation starts from a fresh good fixture, so the changes don't add up.
    QzoFixture no_list = qzo_good_fixture();
    no_list.has_material_list = false;
    file("qzo/no_materials.qzo", qzo_build(no_list));
    QzoFixture billboard = qzo_good_fixture();
    billboard.segments[0].flags = int32_t(QZ_SEG_BILLBOARD);
    billboard.segment_count = 3;
    file("qzo/billboard.qzo", qzo_build(billboard));

    KbxPalette pal{};
    // Red takes the low six bits of the index and green the top two in steps of 16; blue stays 0.
    // Entry 200 is red 8, green 48. All values fit 0..63.
    for (int i = 0; i < 256; i++)
        pal.rgb[3 * i] = uint8_t(i & 63), pal.rgb[3 * i + 1] = uint8_t((i >> 6) * 16);
    QzShadeTable* fade = qz_make_fade_table(32, &pal, 5, 0, 0, 9, 16, 0);
    qz_save_shade_table("shade/fade32.tab", fade);
    qz_free_shade_table(fade);
    QzShadeTable* one = qz_make_brightness_table(1, &pal, 1.0f, 1.0f);
    qz_save_shade_table("shade/one_row.tab", one);
    qz_free_shade_table(one);
    QzShadeTable* lit = qz_make_highlight_table(4, &pal, 2.0f, 0.5f);
    qz_save_shade_table("shade/highlight4.tab", lit);
    qz_free_shade_table(lit);
    // Eleven literal bytes that bypass the engine's saver.
    file("shade/short_body.tab", {0, 0, 0, 0, 2, 0, 0, 0, 1, 2, 3});
    std::printf("engine corpus written\n");
    return 0;
}
