// Whatever a triangle's corners, texture coordinates, depths and the clip
// window hold, the base rasterizers write only inside the target and read
// only inside the texture (the sanitizer build checks every access); the
// target is a block inside a larger buffer whose margins must stay intact.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "affine_fixture.h"

using namespace affine_fixture;

namespace {

// A 24 x 16 block target whose pixels sit in the middle of a guarded area.
struct Bounds : Target {
    static constexpr int TW = 24, TH = 16, MARGIN = 512;
    std::vector<uint8_t> area;
    KbxBlock* inner = nullptr;
    KbxBlock* tex = nullptr;
    uint8_t table[256 * 256];

    void SetUp() override {
        Target::SetUp();
        area.assign(MARGIN + 4 + TW * TH + MARGIN, 0x5A);
        inner = reinterpret_cast<KbxBlock*>(area.data() + MARGIN);
        inner->width = TW;
        inner->height = TH;
        memset(kbx_block_pixels(inner), 0, TW * TH);
        kbx_set_target(inner);
        tex = texture(16, 8, [](int x, int y) { return x + y + 1; });
        for (int i = 0; i < 256 * 256; i++) table[i] = (uint8_t)(i + 1);
    }
    void TearDown() override {
        kbx_set_target(page);
        Target::TearDown();
    }
    void expect_margins_intact() {
        for (int i = 0; i < MARGIN; i++) {
            ASSERT_EQ(area[i], 0x5A) << "before the block, byte " << i;
            ASSERT_EQ(area[area.size() - 1 - i], 0x5A) << "after the block, byte " << i;
        }
    }
};

TEST_F(Bounds, WildTrianglesStayInsideTargetAndTexture) {
    // Corners far outside the 16-bit range go only to the clipped routines;
    // the plain ones are given the polygons of clip bits 0, which lie near
    // the window, so they meet only the 16-bit range here.
    const int32_t coords[] = {INT32_MIN, -1000000, -40000, -33000, -5, 0, 7, 23, 24, 40, 33000, 1000000, INT32_MAX};
    const int32_t near_coords[] = {-32768, -3000, -33, -5, 0, 7, 23, 24, 40, 3000, 32767};
    const int32_t texels[] = {INT32_MIN, -FIX(300), -1, 0, FIX(3) + 7, FIX(15), FIX(400), INT32_MAX};
    const float depths[] = {1.0f, 0.001f, 0.0f, -1.0f, 1e-30f, 1e30f, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity()};
    const int32_t windows[][4] = {{0, 0, 23, 15}, {-50, -50, 500, 500}, {5, 3, 10, 12}, {20, 10, 2, 1}};
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (const auto& wdw : windows) {
        qz_set_clip_rect(wdw[0], wdw[1], wdw[2], wdw[3]);
        for (int trial = 0; trial < 400; trial++) {
            QzPolygon p{};
            const bool far = next(2) == 0;
            for (auto& v : p.v) {
                v.x = far ? coords[next(std::size(coords))] : near_coords[next(std::size(near_coords))];
                v.y = far ? coords[next(std::size(coords))] : near_coords[next(std::size(near_coords))];
                if (next(3) == 0) v.x = (int32_t)next(40) - 8;
                if (next(3) == 0) v.y = (int32_t)next(30) - 7;
                v.u = texels[next(std::size(texels))];
                v.v = texels[next(std::size(texels))];
                v.ooz = depths[next(std::size(depths))];
                v.shade = (int32_t)(next(1u << 24) << 8);
            }
            qz_span.mode = (int32_t)next(4);
            qz_front_to_back = 0;
            qz_raster_wireframe_clipped(&p, 3);
            qz_raster_flat_clipped(&p, (uint8_t)next(16));
            qz_raster_flat_scissored(&p);
            qz_raster_gouraud_clipped(&p);
            qz_raster_ltextured_clipped(&p, tex);
            qz_raster_ptextured_clipped(&p, tex);
            qz_raster_source_transform_clipped(&p, table);
            if (far) continue;
            qz_raster_wireframe(&p, 3);
            qz_raster_flat(&p);
            qz_raster_gouraud(&p);
            qz_raster_ltextured(&p, tex);
            qz_raster_ptextured(&p, tex);
            qz_raster_source_transform(&p, table);
        }
        expect_margins_intact();
    }
}

TEST_F(Bounds, WideRowsAndOddPerspectiveSteps) {
    // Rows wider than the table and than the target.
    qz_set_clip_rect(0, 0, 23, 15);
    QzPolygon p = polygon({-5000, 0, 0, 0}, {5000, 2, FIX(15), FIX(7)}, {0, 15, 0, FIX(7)});
    for (auto& v : p.v) v.ooz = 0.5f;
    qz_raster_ltextured(&p, tex);
    qz_raster_ltextured_clipped(&p, tex);
    for (int32_t shift : {-3, 0, 1, 31, 64}) {
        qz_perspective_shift = shift;
        qz_raster_ptextured(&p, tex);
        qz_raster_ptextured_clipped(&p, tex);
    }
    qz_set_perspective_step(4);
    expect_margins_intact();
    // A triangle wholly inside is still drawn with the texture's texels.
    QzPolygon q = polygon({2, 2, 0, 0}, {20, 2, FIX(15), 0}, {2, 12, 0, FIX(7)});
    for (auto& v : q.v) v.ooz = 1.0f;
    qz_raster_ltextured(&q, tex);
    EXPECT_EQ(kbx_block_pixels(inner)[2 * TW + 2], 1);
}

TEST_F(Bounds, PlainWalkStepsPastRowsFarAboveTheTarget) {
    // A top corner two billion rows up: the rows above the target are passed
    // in one step, and the rows inside are those of the same edges walked
    // row by row (the long edge is vertical, so its column stays put).
    qz_set_clip_rect(0, 0, TW - 1, TH - 1);
    QzPolygon p = polygon({4, -2000000000, 0, 0}, {4, 12, 0, FIX(7)}, {20, 10, FIX(15), FIX(7)});
    for (auto& v : p.v) v.ooz = 1.0f;
    kbx_set_colour(9);
    qz_raster_flat(&p);
    qz_raster_gouraud(&p);
    qz_raster_ltextured(&p, tex);
    expect_margins_intact();
    const uint8_t* px = kbx_block_pixels(inner);
    EXPECT_NE(px[0 * TW + 4], 0) << "row 0 at the vertical edge is inside";
    EXPECT_NE(px[9 * TW + 4], 0) << "row 9 at the vertical edge is inside";
    EXPECT_EQ(px[0 * TW + 3], 0) << "left of the vertical edge stays empty";
}

}  // namespace
