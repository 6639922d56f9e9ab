// A small drawing target, textures and polygons made in code for the tests
// of the triangle walking, the affine textured family and the coverage
// spans.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/qz.h"
#include "engine/soft/qzsoft.h"
#include "pc/pc.h"
#include "toolkit/kbx.h"

namespace affine_fixture {

constexpr uint8_t BACKGROUND = 0xEE;

// A w x h block made the drawing target, its whole area the clip window
// (toolkit and span edges alike), filled with BACKGROUND.
struct Target : ::testing::Test {
    KbxBlock* page = nullptr;
    std::vector<KbxBlock*> textures;
    // Engine state the tests change, put back by TearDown.
    QzViewport saved_viewport{};
    QzSpanState saved_span{};
    QzClipEdges saved_edges{};

    void make_target(int w, int h) {
        if (page) kbx_free_block(page);
        page = kbx_new_block((int16_t)w, (int16_t)h);
        ASSERT_NE(page, nullptr);
        kbx_set_target(page);
        qz_set_clip_rect(0, 0, w - 1, h - 1);
        memset(kbx_block_pixels(page), BACKGROUND, (size_t)w * h);
    }
    void SetUp() override {
        saved_viewport = qz_current_viewport;
        saved_span = qz_span;
        saved_edges = qz_clip_edges;
        pc_reset();
        qz_front_to_back = 0;
        qz_span = {};
        qz_span_pixel_count = qz_span_span_count = 0;
        make_target(32, 24);
    }
    void TearDown() override {
        kbx_set_target_screen();
        if (page) kbx_free_block(page);
        for (KbxBlock* t : textures) kbx_free_block(t);
        qz_front_to_back = 0;
        qz_current_viewport = saved_viewport;
        qz_span = saved_span;
        qz_clip_edges = saved_edges;
    }

    int w() const { return page->width; }
    int h() const { return page->height; }
    uint8_t at(int x, int y) const { return kbx_block_pixels(page)[y * page->width + x]; }
    uint8_t* row(int y) { return kbx_block_pixels(page) + y * page->width; }
    void clear(uint8_t c = BACKGROUND) { memset(kbx_block_pixels(page), c, (size_t)w() * h()); }

    // A texture whose texel (x, y) is f(x, y).
    template <class F>
    KbxBlock* texture(int tw, int th, F f) {
        KbxBlock* b = kbx_new_block((int16_t)tw, (int16_t)th);
        EXPECT_NE(b, nullptr);
        for (int y = 0; y < th; y++)
            for (int x = 0; x < tw; x++) kbx_block_pixels(b)[y * tw + x] = (uint8_t)f(x, y);
        textures.push_back(b);
        return b;
    }
    KbxBlock* solid(uint8_t c) {
        return texture(4, 4, [c](int, int) { return c; });
    }
};

struct P {
    int32_t x, y;
    int32_t u = 0, v = 0;  // 16.16
};

inline QzPolygon polygon(P a, P b, P c) {
    QzPolygon p{};
    const P in[3] = {a, b, c};
    for (int i = 0; i < 3; i++) {
        p.v[i].x = in[i].x;
        p.v[i].y = in[i].y;
        p.v[i].u = in[i].u;
        p.v[i].v = in[i].v;
        p.v[i].ooz = 1.0f;
    }
    return p;
}

constexpr int32_t FIX(int32_t n) { return n * 65536; }

}  // namespace affine_fixture
