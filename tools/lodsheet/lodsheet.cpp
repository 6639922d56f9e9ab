// lodsheet.
#include "tools/lodsheet/lodsheet.h"

#include <cstdio>
#include <cstring>

#include "engine/qz.h"

namespace {

// One line typed at the console, up to Enter (or the end of the input).
void lodsheet_read_line(char* line, size_t size)
{
    // n stays below size, which leaves room for the NUL: an 80-byte line keeps 79 characters.
    // Further ones are read and dropped until the line ends.
    size_t n = 0;
    for (;;) {
        int c = pc_getch();
        // Escape ends the line as Enter does and keeps what was typed.
        if (c == '\r' || c == '\n' || c == 0x1B)
            break;
        if (c == 0) {
            pc_getch();  // an extended key: its scan code
            continue;
        }
        if (c == 8) {
            if (n > 0)
                n--;
            continue;
        }
        if (n + 1 < size)
            line[n++] = char(c);
    }
    line[n] = 0;
}

[[noreturn]] void lodsheet_usage()
{
    std::printf("Usage: \nLODSHEET filename.spr\n");
    kbx_exit(1);
}

}  // namespace

// Averages through the palette's colours, because the mean of palette indices would mean nothing
// as a colour.
uint8_t lodsheet_average_colour(const uint8_t* first, int stride, int size, const KbxPalette* palette)
{
    uint32_t sum[3] = {0, 0, 0};
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            const uint8_t* rgb = &palette->rgb[3 * first[y * stride + x]];
            for (int c = 0; c < 3; c++)
                sum[c] += rgb[c];
        }
    // An empty square gives scale 0, avoiding a division by zero. Four pixels with red summing to
    // 43 give 43 x 0.25 = 10.75 before the conversion to an integer.
    float scale = size > 0 ? 1.0f / float(size * size) : 0.0f;
    uint8_t mean[3];
    for (int c = 0; c < 3; c++)
        mean[c] = uint8_t(qz_trunc_i32(float(sum[c]) * scale));
    return qz_nearest_colour(mean[0], mean[1], mean[2], palette);
}

// The caller owns the block returned and frees it; the source is unchanged.
KbxBlock* lodsheet_shrink_block(const KbxBlock* block, int shift, int mode, const KbxPalette* palette)
{
    if (!block || shift < 0 || shift > 15 || block->width < 0 || block->height < 0)
        return nullptr;
    // Columns and rows that do not fill a whole square are dropped: a width of 35 with shift 2
    // gives 8, and the last three columns are not used.
    int16_t w = int16_t(block->width >> shift), h = int16_t(block->height >> shift);
    KbxBlock* out = kbx_new_block(w, h);
    if (!out)
        return nullptr;
    const uint8_t* src = kbx_block_pixels(block);
    uint8_t* dst = kbx_block_pixels(out);
    int stride = block->width, size = 1 << shift;
    if (mode != 0 && mode != 1)
        return out;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // For shift 1, stride 64, x = 3 and y = 2, the square starts at 4 x 64 + 6 = 262.
            const uint8_t* square = src + size_t(y << shift) * size_t(stride) + size_t(x << shift);
            dst[y * w + x] = mode == 0 ? *square : lodsheet_average_colour(square, stride, size, palette);
        }
    return out;
}

int lodsheet_main(int argc, char** argv)
{
    qz_record_paths(argc > 0 ? argv[0] : nullptr);
    std::printf("LODSHEET Utility    version 2.3\n");
    if (argc < 2)
        lodsheet_usage();
    const char* file = argv[1];
    std::printf("\nHow many sprites are there between each mip map set?\n");
    std::fflush(stdout);
    char line[80];
    lodsheet_read_line(line, sizeof line);
    // %i also takes octal and hexadecimal, so 010 means 8. A spacing of 0 is accepted: no
    // reductions are made and the file is written back.
    int n;
    // Reductions k x n + i must stay sprite numbers.
    if (std::sscanf(line, "%i", &n) != 1 || n < 0 || n > LODSHEET_MAX_SPACING)
        lodsheet_usage();

    static KbxSpriteSet set[LODSHEET_SPRITES];
    KbxPalette palette{};
    kbx_set_vga_mode();
    if (kbx_load_sprites(&palette, file, set, 0, LODSHEET_SPRITES - 1) != 0) {
        // Missing or not a whole sprite file: nothing to reduce, and nothing
        // is written in its place.
        kbx_free_sprites(set, 0, LODSHEET_SPRITES - 1);
        // Back to text mode before printing, as at the end of the program.
        kbx_set_video_mode(3);
        std::printf("An error has occurred when loading the %s file.\n", file);
        return 1;
    }
    for (int i = 0; i < n; i++)
        for (int k = 1; k <= 4; k++) {
            // A reference, so the new block lands in the set. With n = 100, sprite 5 goes to 105,
            // 205, 305 and 405. Since k starts at 1, no original is overwritten, and each
            // reduction is made from the original, not from the one before. An empty original
            // leaves its four slots empty.
            KbxBlock*& copy = set[k * n + i];
            kbx_free_block(copy);
            copy = lodsheet_shrink_block(set[i], k, 1, &palette);
        }
    // Every sprite goes back, the reductions and whatever lay beyond them
    // (the saver writes up to the highest one present).
    int saved = kbx_save_sprites(&palette, file, set, 0, LODSHEET_SPRITES - 1);
    kbx_free_sprites(set, 0, LODSHEET_SPRITES - 1);
    kbx_set_video_mode(3);
    if (saved != 0) {
        std::printf("An error has occurred when saving the %s file.\n", file);
        return 1;
    }
    std::printf("Sprites saved to %s\n", file);
    return 0;
}
