// Small cases of the rasterizers' settled behaviour: rows held to the clip
// window, the lit wrap loops on a height that is not a power of two, the
// front-to-back coverage of the offset-table spans and rows wider than any
// VBE mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lit_fixture.h"

using namespace lit_fixture;

namespace {

struct Decisions : Lit {};

// A 32 x 24 target with the window (0, 0)-(15, 11): a triangle whose
// vertices lie 1.5 pixels (rounded to 1 and 2) past its right column and
// bottom row still has clip bits 0 (the projection lets it through) and
// takes the plain routine, which writes nothing outside the window and,
// inside, what it writes with a window as large as the target.
TEST_F(Decisions, PlainRoutinesStayInsideTheClipWindow) {
    struct Case {
        const char* name;
        void (*draw)(QzPolygon*, const uint8_t*);
    };
    const Case cases[] = {
        {"flat", [](QzPolygon* p, const uint8_t*) { qz_raster_flat(p); }},
        {"wireframe", [](QzPolygon* p, const uint8_t*) { qz_raster_wireframe(p, 3); }},
        {"source transform", [](QzPolygon* p, const uint8_t* t) { qz_raster_source_transform(p, t); }},
    };
    fill_table([](int, int t) { return (t + 1) & 255; });
    const QzPolygon triangles[] = {
        polygon({2, 1}, {17, 3}, {6, 13}),
        polygon({14, 0}, {16, 12}, {3, 13}),
        polygon({0, 11}, {17, 5}, {15, 12}),
    };
    for (const Case& c : cases)
        for (const QzPolygon& t : triangles) {
            QzPolygon p = t;
            p.v[0].shade = 77;
            qz_set_clip_rect(0, 0, 31, 23);
            clear();
            c.draw(&p, table.data());
            const std::vector<uint8_t> wide(kbx_block_pixels(page), kbx_block_pixels(page) + w() * h());
            qz_set_clip_rect(0, 0, 15, 11);
            clear();
            c.draw(&p, table.data());
            int changed_outside = 0;
            for (int y = 0; y < h(); y++)
                for (int x = 0; x < w(); x++) {
                    if (x <= 15 && y <= 11)
                        ASSERT_EQ(at(x, y), wide[y * w() + x]) << c.name << " at " << x << "," << y;
                    else
                        changed_outside += at(x, y) != BACKGROUND;
                }
            EXPECT_EQ(changed_outside, 0) << c.name;
        }
}

// On a 256 x 48 texture (a height that is not a power of two) the wrapping
// loops replace the offset by its masked value: v stepping from row 40 by
// one row a pixel reaches row 48, which the mask (48 x 256 - 1 = 0x2FFF)
// turns into row 32, and goes on from there, so it never reaches row 64
// (which the mask would turn into row 0). Every lit wrapping loop shows the
// texels of the unshaded one (the Gouraud-shaded loops one step earlier,
// since they fetch before they step; the perspective one over two runs,
// each starting at its exact coordinates).
TEST_F(Decisions, LitWrapLoopsFollowTheMaskedOffsetOnAnyHeight) {
    make_target(64, 8);
    fill_table([](int r, int t) { return r == 9 ? t : 255 - t; });  // row 9: the identity
    std::vector<uint8_t> copy(65536);
    for (int d = 0; d < 256; d++)
        for (int t = 0; t < 256; t++) copy[d * 256 + t] = (uint8_t)t;
    qz_span_set_texture(texture(256, 48, [](int x, int y) { return 1 + (y * 5 + x) % 250; }));
    const int32_t u = FIX(3), v = FIX(40), dudx = FIX(1), dvdx = FIX(1), xr = FIX(39);
    // Rows of pixels 0 .. 39 in the unshaded loop (step first).
    std::vector<int> rows;
    for (int k = 0, vb = 40; k < 40; k++) {
        vb = (((vb + 1) << 8) & 0x2FFF) >> 8;
        rows.push_back(vb);
    }
    EXPECT_EQ(rows[6], 47);
    EXPECT_EQ(rows[7], 32);  // row 48 masked
    EXPECT_EQ(rows[22], 47);
    EXPECT_EQ(rows[23], 32);  // again, where the running row would be 64
    qz_span_textured_wrap(row(0), 0, xr, u, v, dudx, dvdx);
    for (int k = 0; k < 40; k++) ASSERT_EQ(at(k, 0), 1 + (rows[k] * 5 + 4 + k) % 250) << k;

    qz_span.lookup = shade_row(9);
    qz_span_flat_textured_wrap(row(1), 0, xr, u, v, dudx, dvdx);
    qz_span.lookup = copy.data();
    qz_span_translucent_wrap(row(2), 0, xr, u, v, dudx, dvdx);
    qz_span.lookup = table.data();
    qz_span_gouraud_textured_wrap(row(3), 0, xr, u + dudx, v + dvdx, FIX(9), dudx, dvdx, 0);
    // 32 pixels from u = 4, v = 41 (the second run starts at v = 57, which
    // the mask turns into row 41 as the running form has it).
    qz_span_pgouraud_textured_wrap(row(4), 0, FIX(31), 1.0f, 4.0f, 41.0f, 1.0f, 36.0f, 73.0f, FIX(9), 0);
    for (int k = 0; k < 40; k++) {
        ASSERT_EQ(at(k, 1), at(k, 0)) << "flat-shaded " << k;
        ASSERT_EQ(at(k, 2), at(k, 0)) << "translucent " << k;
        ASSERT_EQ(at(k, 3), at(k, 0)) << "Gouraud-shaded " << k;
        if (k < 32) {
            ASSERT_EQ(at(k, 4), at(k, 0)) << "perspective Gouraud-shaded " << k;
        }
    }
}

// Front to back, an offset-table triangle near the viewer over a solid far
// one: the near triangle's rows start where its own spans start ((xl + 1)
// >> 16), so its left column shows its own texels, as back to front.
TEST_F(Decisions, OffsetTableCoverageIsTheDrawnColumns) {
    make_target(32, 16);
    qz_current_viewport = {};
    qz_current_viewport.width = 32.0f;
    qz_current_viewport.height = 16.0f;
    qz_set_clip_rect(0, 0, 31, 15);
    KbxBlock* near_texture = texture(16, 16, [](int, int) { return 40; });
    KbxBlock* far_texture = texture(16, 16, [](int, int) { return 90; });
    // The near triangle's left edge runs from (3, 0) to (10, 14): its
    // fractions fall between 1536/65536 and 65535/65536 on most rows.
    QzPolygon near_p = polygon({3, 0, 0, 0}, {28, 0, FIX(15), 0}, {10, 14, 0, FIX(15)});
    // The far one covers the upper left, under the near one's left edge.
    QzPolygon far_p = polygon({0, 0, 0, 0}, {31, 0, FIX(15), 0}, {0, 15, 0, FIX(15)});

    clear();
    qz_span.mode = 0;
    qz_raster_textured(&far_p, far_texture);
    qz_raster_ltextured(&near_p, near_texture);
    const std::vector<uint8_t> back_to_front(kbx_block_pixels(page), kbx_block_pixels(page) + w() * h());

    fresh_coverage();
    clear();
    qz_front_to_back = 1;
    qz_raster_ltextured(&near_p, near_texture);
    qz_raster_textured(&far_p, far_texture);
    qz_front_to_back = 0;
    int differ = 0;
    for (int i = 0; i < w() * h(); i++) differ += back_to_front[i] != kbx_block_pixels(page)[i];
    EXPECT_EQ(differ, 0);
    int near_pixels = 0;
    for (uint8_t c : back_to_front) near_pixels += c == 40;
    EXPECT_GT(near_pixels, 100);
}

// A row of 2,500 pixels on a 3,000-pixel block target is drawn to its end
// by the offset-table families: entry 2,400 is (2,400 / 16) columns on.
TEST_F(Decisions, OffsetTableCoversRowsWiderThanAnyMode) {
    make_target(3000, 3);
    fill_table([](int, int t) { return t; });
    KbxBlock* t = texture(256, 2, [](int x, int) { return 1 + x % 250; });
    // du/dx = 1/16: the long edge from (0, 0) to (2500, 2) and u from 0 to
    // 2500 / 16 texels along the top.
    QzPolygon p = polygon({0, 0, 0, 0}, {2500, 0, FIX(2500) / 16, 0}, {0, 2, 0, 0});
    for (int kind = 0; kind < 3; kind++) {
        clear();
        if (kind == 0) qz_raster_ltextured(&p, t);
        if (kind == 1) qz_raster_lflat_textured(&p, t, shade_row(0));
        if (kind == 2) qz_raster_lflat_textured_clipped(&p, t, shade_row(0));
        EXPECT_EQ(at(2400, 0), 1 + 2400 / 16) << kind;
        EXPECT_EQ(at(2499, 0), 1 + 2499 / 16) << kind;
    }
}

}  // namespace
