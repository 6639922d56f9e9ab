// imgtiler.
#include "tools/imgtiler/imgtiler.h"

#include <cstdio>
#include <cstdlib>

#include "engine/qz.h"

// Loads the picture, widens its pixels into tile numbers and saves them as a map.
int imgtiler_main(int argc, char** argv)
{
    qz_record_paths(argc > 0 ? argv[0] : nullptr);
    std::printf("IMGTILER Utility    version 2.2\n");
    if (argc < 3) {
        std::printf("Usage: \nIMGTILER filename.pcx filename.kmp\n");
        return 1;
    }
    KbxPalette palette;
    KbxBlock* picture = kbx_load_pcx(argv[1], &palette);
    if (!picture) {
        std::printf("An error has occurred when loading the %s file.\n", argv[1]);
        return 1;
    }
    int16_t w = kbx_get_block_width(picture), h = kbx_get_block_height(picture);
    size_t cells = size_t(w) * size_t(h);
    // An empty picture still asks for one byte, since malloc(0) may return null and would be
    // reported as lack of memory.
    auto* tiles = static_cast<int16_t*>(std::malloc(cells ? cells * sizeof(int16_t) : 1));
    if (!tiles) {
        kbx_free_block(picture);
        std::printf("Not enough memory for the %s tile map.\n", argv[2]);
        return 1;
    }
    const uint8_t* pixels = kbx_block_pixels(picture);
    // Bytes are unsigned, so index 255 becomes tile 255, not -1.
    for (size_t i = 0; i < cells; i++)
        tiles[i] = int16_t(pixels[i]);
    kbx_free_block(picture);

    // kbx_save_map is given no size; the map's width and height are set in slot 0, the number
    // passed to it, before the call.
    kbx_tile_maps[0].map_width = w;
    kbx_tile_maps[0].map_height = h;
    // All tile types are zero, and the map gets one zeroed object.
    static const int16_t types[KBX_MAP_TILE_TYPES] = {};
    const KbxMapObject object{};
    int failed = kbx_save_map(0, argv[2], tiles, types, &object, 1);
    std::free(tiles);
    if (failed) {
        std::printf("An error has occurred when saving the %s file.\n", argv[2]);
        return 1;
    }
    std::printf("%s saved\n", argv[2]);
    return 0;
}
