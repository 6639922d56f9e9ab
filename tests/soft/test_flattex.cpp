// Flat-shaded textured rasterizers (affine, offset-table and perspective):
// which texel each pixel shows, written through one shade row.
#include <gtest/gtest.h>

#include <set>

#include "lit_fixture.h"

using namespace lit_fixture;

namespace {

const Family flat_families[] = {
    {"affine", qz_raster_flat_textured, qz_raster_flat_textured_clipped},
    {"offset table", qz_raster_lflat_textured, qz_raster_lflat_textured_clipped},
    {"perspective", qz_raster_pflat_textured, qz_raster_pflat_textured_clipped},
};

struct FlatTextured : Lit {
    void SetUp() override {
        Lit::SetUp();
        // Row r maps texel t to 7 t + r (mod 256): no row is the identity.
        fill_table([](int r, int t) { return (7 * t + r) & 255; });
    }
};

// Row y of the right triangle covers columns 0 .. 8 - y; the affine and
// offset-table stepped loops show texel (k, y) at column k, the wrapping
// loops one step further on. The perspective span steps its 9 - y pixels
// over the 8 - y texels between its ends, so column k > 0 shows texel
// k - 1 (k (8 - y) / (9 - y) is at least 1 / 9 from a whole number).
TEST_F(FlatTextured, RightTriangleShowsEachTexelThroughTheRow) {
    KbxBlock* small = texture(16, 16, numbered);
    KbxBlock* wide = texture(256, 8, [](int x, int y) { return (5 * x + 7 * y) % 255 + 1; });
    struct Case {
        const Family* family;
        int32_t mode;
    } cases[] = {{&flat_families[0], 0}, {&flat_families[0], QZ_RASTER_WRAP}, {&flat_families[1], 0},
                 {&flat_families[2], 0}};
    const uint8_t* row3 = shade_row(3);
    for (const Case& c : cases) {
        for (bool clipped : {false, true}) {
            SCOPED_TRACE(std::string(c.family->name) + (c.mode ? " wrap" : "") + (clipped ? " clipped" : ""));
            clear();
            qz_span.mode = c.mode;
            QzPolygon p = right_triangle();
            const bool wrap = c.mode & QZ_RASTER_WRAP;
            KbxBlock* t = wrap ? wide : small;
            (clipped ? c.family->clipped : c.family->plain)(&p, t, row3);
            for (int y = 0; y < h(); y++)
                for (int x = 0; x < w(); x++) {
                    int want = BACKGROUND;
                    if (y < 8 && x <= 8 - y) {
                        const bool perspective = c.family == &flat_families[2];
                        const int tx = wrap ? x + 1 : perspective ? (x > 0 ? x - 1 : 0) : x;
                        want = row3[kbx_block_pixels(t)[y * t->width + tx]];
                    }
                    ASSERT_EQ(at(x, y), want) << "pixel " << x << ", " << y;
                }
        }
    }
}

// With an identity row every member draws exactly its unshaded counterpart
// (the offset-table pair compared on a triangle whose ends are whole
// columns, where the two left-end rules agree).
TEST_F(FlatTextured, IdentityRowDrawsTheUnshadedCounterpart) {
    fill_table([](int, int t) { return t; });
    KbxBlock* t16 = texture(16, 16, [](int x, int y) { return (x + y) % 5 == 0 ? 0 : numbered(x, y); });
    KbxBlock* t256 = texture(256, 16, [](int x, int y) { return (x * 3 + y) % 7 == 0 ? 0 : (x + 2 * y) % 255 + 1; });
    QzPolygon generic = polygon({2, 1, FIX(1), FIX(2)}, {20, 4, FIX(14), FIX(3)}, {5, 18, FIX(3) + 30000, FIX(15)});
    QzPolygon square = right_triangle();
    struct Case {
        const char* name;
        LitTriangle shaded;
        void (*unshaded)(QzPolygon*, const KbxBlock*);
        QzPolygon* polygon;
        std::vector<int32_t> modes;
    } cases[] = {
        {"affine", qz_raster_flat_textured, qz_raster_textured, &generic, {0, 1, 2, 3}},
        {"affine clipped", qz_raster_flat_textured_clipped, qz_raster_textured_clipped, &generic, {0, 1, 2, 3}},
        {"perspective", qz_raster_pflat_textured, qz_raster_ptextured, &generic, {0, 1, 2, 3}},
        {"perspective clipped", qz_raster_pflat_textured_clipped, qz_raster_ptextured_clipped, &generic, {0, 1, 2, 3}},
        {"offset table", qz_raster_lflat_textured, qz_raster_ltextured, &square, {0, 2}},
        {"offset table clipped", qz_raster_lflat_textured_clipped, qz_raster_ltextured_clipped, &square, {0, 2}},
    };
    for (const Case& c : cases)
        for (int32_t mode : c.modes) {
            SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(mode));
            KbxBlock* t = (mode & QZ_RASTER_WRAP) ? t256 : t16;
            qz_span.mode = mode;
            clear();
            c.unshaded(c.polygon, t);
            const std::vector<uint8_t> want(kbx_block_pixels(page), kbx_block_pixels(page) + w() * h());
            clear();
            c.shaded(c.polygon, t, shade_row(0));
            const std::vector<uint8_t> got(kbx_block_pixels(page), kbx_block_pixels(page) + w() * h());
            EXPECT_EQ(got, want);
            EXPECT_NE(got, std::vector<uint8_t>(w() * h(), BACKGROUND));
        }
}

// Texel 0 is never written; every other texel goes through the row, also
// where the row's entry is 0. Spans of 1 to 20 pixels from an even and an
// odd column cover the alignment pixel, the passes and every tail.
TEST_F(FlatTextured, TransparentSpansTestTheTexelNotTheEntry) {
    fill_table([](int, int t) { return t == 4 ? 0 : (t + 100) & 255; });
    const uint8_t* row = shade_row(9);
    auto texel = [](int x) { return x % 3 == 0 ? 0 : x; };
    KbxBlock* line = texture(256, 1, [&](int x, int) { return texel(x); });
    qz_span_set_texture(line);
    qz_span.lookup = row;
    qz_span.mode = QZ_RASTER_TRANSPARENT;
    qz_fill_texel_offsets(FIX(1), 0, 256, 32);
    struct Kind {
        const char* name;
        int shift;  // texel column of pixel k is k + shift
        void (*draw)(uint8_t* row, int first, int n);
    } kinds[] = {
        {"stepped", 0,
         [](uint8_t* r, int first, int n) {
             qz_span_flat_textured_transparent(r, FIX(first), FIX(first + n - 1), 0, 0, FIX(1), 0);
         }},
        {"wrapping", 1,
         [](uint8_t* r, int first, int n) {
             qz_span_flat_textured_wrap_transparent(r, FIX(first), FIX(first + n - 1), 0, 0, FIX(1), 0);
         }},
        {"offset table", 0,
         [](uint8_t* r, int first, int n) { qz_span_lflat_textured(r, FIX(first), FIX(first + n - 1), 0, 0); }},
    };
    for (const Kind& k : kinds)
        for (int first : {4, 5})
            for (int n = 1; n <= 20; n++) {
                SCOPED_TRACE(std::string(k.name) + " from " + std::to_string(first) + ", " + std::to_string(n));
                clear();
                k.draw(this->row(2), first, n);
                for (int x = 0; x < w(); x++) {
                    int want = BACKGROUND;
                    if (x >= first && x < first + n) {
                        const int t = texel(x - first + k.shift);
                        if (t) want = row[t];
                    }
                    ASSERT_EQ(at(x, 2), want) << "column " << x;
                }
            }
}

// The offset-table spans round their left end with 64000 like the affine
// spans, and pixel i of a span takes entry i wherever the span starts.
TEST_F(FlatTextured, OffsetTableSpanEnds) {
    KbxBlock* t = texture(16, 16, numbered);
    qz_span_set_texture(t);
    qz_span.lookup = shade_row(0);
    fill_table([](int, int x) { return x; });
    qz_fill_texel_offsets(FIX(1) / 2, 0, 16, 40);  // 0, 0, 1, 1, 2, 2, ...
    for (int32_t fraction : {1535, 1536}) {
        clear();
        qz_span_lflat_textured(row(0), FIX(10) + fraction, FIX(14), 0, 0);
        const int first = fraction == 1535 ? 10 : 11;
        EXPECT_EQ(at(first - 1, 0), BACKGROUND) << fraction;
        EXPECT_EQ(at(first, 0), numbered(0, 0)) << fraction;
    }
    for (int start : {6, 7}) {
        clear();
        qz_span_lflat_textured(row(1), FIX(start), FIX(start + 12), FIX(2), FIX(3));
        for (int i = 0; i < 13; i++) EXPECT_EQ(at(start + i, 1), numbered(2 + i / 2, 3)) << start << " pixel " << i;
        EXPECT_EQ(at(start + 13, 1), BACKGROUND);
    }
}

// Each span with pixels adds its count and one span; an empty one nothing.
TEST_F(FlatTextured, SpansCountTheirPixels) {
    qz_span_set_texture(texture(16, 16, numbered));
    qz_span.lookup = shade_row(1);
    qz_fill_texel_offsets(FIX(1), 0, 16, 20);
    qz_span_flat_textured(row(0), FIX(2), FIX(8), 0, 0, FIX(1), 0);
    qz_span_flat_textured_wrap_clipped(row(1), FIX(3), FIX(5), 0, 0, FIX(1), 0);
    qz_span_lflat_textured(row(2), FIX(0), FIX(12), 0, 0);
    qz_span_flat_textured(row(3), FIX(5), FIX(4), 0, 0, FIX(1), 0);  // empty
    qz_span_lflat_textured_clipped(row(3), FIX(5), FIX(4), 0, 0, 0, 0);
    qz_span_pflat_textured(row(4), FIX(1), FIX(4), 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(qz_span_pixel_count, 7 + 3 + 13 + 4);
    EXPECT_EQ(qz_span_span_count, 4);
}

// In front-to-back mode the affine and perspective rows draw texel 0 too
// (through the row); the offset-table rows stay transparent.
TEST_F(FlatTextured, FrontToBackRows) {
    KbxBlock* t = texture(16, 16, [](int x, int) { return x % 2 ? 0 : 9; });
    fill_table([](int, int x) { return x + 50; });
    for (const Family& f : flat_families) {
        SCOPED_TRACE(f.name);
        clear();
        fresh_coverage();
        qz_front_to_back = 1;
        qz_span.mode = QZ_RASTER_TRANSPARENT;
        QzPolygon p = right_triangle();
        f.plain(&p, t, shade_row(2));
        qz_front_to_back = 0;
        const bool keeps_transparency = f.plain == qz_raster_lflat_textured;
        int zero_texels = 0, untouched = 0;
        for (int x = 0; x <= 8; x++) {
            zero_texels += at(x, 0) == 50;
            untouched += at(x, 0) == BACKGROUND;
            EXPECT_TRUE(at(x, 0) == 59 || at(x, 0) == 50 || at(x, 0) == BACKGROUND) << x;
        }
        EXPECT_EQ(zero_texels > 0, !keeps_transparency);
        EXPECT_EQ(untouched > 0, keeps_transparency);
        EXPECT_EQ(qz_span_coverage.covered[0], 9);
    }
}

// A window (2, 1)-(5, 4) over the right triangle: rows 1 to 4 only, and a
// row's rounded start 64000/65536 is cut at column 2 by one whole pixel,
// so the affine and offset-table rows show texel x - 1 at column x; the
// perspective rows step (8 - y) / (9 - y) texel per pixel, so column x
// shows floor((x - 1) (8 - y) / (9 - y)) = x - 2.
TEST_F(FlatTextured, ClippedTriangleAdvancesWholePixels) {
    KbxBlock* t = texture(16, 16, numbered);
    const uint8_t* row5 = shade_row(5);
    for (const Family& f : flat_families) {
        SCOPED_TRACE(f.name);
        qz_span.mode = 0;
        clear();
        QzPolygon p = right_triangle();
        qz_set_clip_rect(2, 1, 5, 4);
        f.clipped(&p, t, row5);
        qz_set_clip_rect(0, 0, w() - 1, h() - 1);
        for (int y = 0; y < h(); y++)
            for (int x = 0; x < w(); x++) {
                const bool inside = x >= 2 && x <= 5 && y >= 1 && y <= 4 && x <= 8 - y;
                const int tx = f.plain == qz_raster_pflat_textured ? x - 2 : x - 1;
                ASSERT_EQ(at(x, y), inside ? row5[numbered(tx, y)] : BACKGROUND) << x << ", " << y;
            }
    }
}

// Coordinates that run past the texture (a stepped row 100 texels long over
// a 4 x 4 block, a wrapping row over a block narrower than 256) only ever
// show texels of the block.
TEST_F(FlatTextured, TexelsOutsideTheBlockAreNeverRead) {
    KbxBlock* t = texture(4, 4, [](int x, int y) { return 1 + x + 4 * y; });
    fill_table([](int, int x) { return x; });
    QzPolygon p = polygon({0, 0, 0, 0}, {30, 0, FIX(100), FIX(-50)}, {0, 20, FIX(-20), FIX(90)});
    for (const Family& f : flat_families)
        for (int32_t mode : {0, 1, 2, 3}) {
            if (f.plain == qz_raster_lflat_textured && (mode & QZ_RASTER_WRAP)) continue;
            SCOPED_TRACE(std::string(f.name) + " mode " + std::to_string(mode));
            clear();
            qz_span.mode = mode;
            f.plain(&p, t, shade_row(0));
            std::set<int> seen;
            for (int i = 0; i < w() * h(); i++) seen.insert(kbx_block_pixels(page)[i]);
            for (int v : seen) EXPECT_TRUE(v == BACKGROUND || (v >= 1 && v <= 16)) << v;
            EXPECT_GT(seen.size(), 1u);
        }
}

}  // namespace
