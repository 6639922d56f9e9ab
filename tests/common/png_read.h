// Reads back the PNG snapshots the machine writes, for tests to compare
// against what was drawn.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct PngPicture {
    bool ok = false;
    uint32_t width = 0, height = 0;
    int color_type = -1, bit_depth = 0;  // as stored in the file
    std::vector<png_color> palette;
    std::vector<uint8_t> pixels;  // rows back to back: indices or RGB as stored, or RGB when asked
    bool has_phys = false;
    uint32_t ppu_x = 0, ppu_y = 0;
};

// The libpng part of png_read. Everything that owns memory lives in the
// caller, so a libpng error jumping back here leaks nothing.
inline bool png_read_body(png_structp png, png_infop info, FILE* f, bool as_rgb, PngPicture* r,
                          std::vector<png_bytep>* rows)
{
    if (setjmp(png_jmpbuf(png)) != 0)
        return false;
    png_init_io(png, f);
    png_read_info(png, info);
    r->color_type = png_get_color_type(png, info);
    r->bit_depth = png_get_bit_depth(png, info);
    png_colorp plte = nullptr;
    int n = 0;
    if (png_get_PLTE(png, info, &plte, &n))
        r->palette.assign(plte, plte + n);
    int unit = 0;
    png_uint_32 px = 0, py = 0;
    if (png_get_pHYs(png, info, &px, &py, &unit)) {
        r->has_phys = true;
        r->ppu_x = px;
        r->ppu_y = py;
    }
    if (as_rgb) {
        png_set_palette_to_rgb(png);
        png_set_strip_alpha(png);
        png_read_update_info(png, info);
    }
    r->width = png_get_image_width(png, info);
    r->height = png_get_image_height(png, info);
    const size_t row = png_get_rowbytes(png, info);
    r->pixels.resize(row * r->height);
    rows->resize(r->height);
    for (uint32_t y = 0; y < r->height; ++y)
        (*rows)[y] = r->pixels.data() + y * row;
    png_read_image(png, rows->data());
    png_read_end(png, nullptr);
    return true;
}

// With as_rgb, an indexed picture comes back as RGB triples and any alpha
// is dropped; otherwise the pixels are as the file stores them.
inline PngPicture png_read(const std::string& path, bool as_rgb = false)
{
    PngPicture r;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return r;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows;
    r.ok = png_read_body(png, info, f, as_rgb, &r, &rows);
    if (!r.ok)
        r = PngPicture{};
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return r;
}

// An 8-bit indexed picture, one byte a pixel; false for anything else.
inline bool png_read_indexed(const std::string& path, PngPicture* pic)
{
    *pic = png_read(path);
    return pic->ok && pic->color_type == PNG_COLOR_TYPE_PALETTE && pic->bit_depth == 8;
}
