// Shade and translucency tables, shaded polygons and the geometry families
// of the lit textured rasterizers, for their tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "affine_fixture.h"

namespace lit_fixture {

using namespace affine_fixture;

using LitTriangle = void (*)(QzPolygon*, const KbxBlock*, const uint8_t*);

// One geometry family of a lit kind: its plain and clipped triangles.
struct Family {
    const char* name;
    LitTriangle plain, clipped;
};

struct Lit : Target {
    // 256 rows of 256 entries: a shade table or a translucency table.
    std::vector<uint8_t> table = std::vector<uint8_t>(65536);

    template <class F>
    void fill_table(F f) {
        for (int r = 0; r < 256; r++)
            for (int t = 0; t < 256; t++) table[r * 256 + t] = (uint8_t)f(r, t);
    }
    const uint8_t* shade_row(int r) const { return table.data() + r * 256; }

    // A coverage buffer with one free range over every line of the target.
    void fresh_coverage() {
        qz_current_viewport = {};
        qz_current_viewport.width = (float)w();
        qz_current_viewport.height = (float)h();
        qz_clear_coverage();
        for (int y = 0; y < h(); y++) qz_add_coverage_range(0, 0, w() - 1, y);
    }
};

// The triangle (0, 0), (8, 0), (0, 8) with u, v = x, y texels, 1/z = 1 and
// the shades given: its top vertex is (8, 0), the lowest (0, 8); row y
// (0 .. 7) starts at column 0 with u = 0, v = y and runs to x = 8 - y, with
// du/dx = 1.0 and dv/dx = 0.
inline QzPolygon right_triangle(int32_t s00 = 0, int32_t s80 = 0, int32_t s08 = 0) {
    QzPolygon p = polygon({0, 0, 0, 0}, {8, 0, FIX(8), 0}, {0, 8, 0, FIX(8)});
    p.v[0].shade = s00;
    p.v[1].shade = s80;
    p.v[2].shade = s08;
    return p;
}

// A 16 x 16 texture whose texel (x, y) is 16 y + x + 1 (never 0).
inline int numbered(int x, int y) { return 16 * y + x + 1; }

}  // namespace lit_fixture
