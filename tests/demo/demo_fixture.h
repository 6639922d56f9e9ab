// A small landscape made in code for the demo's in-process tests: maps of
// 4 x 4 cells, tile size 256, height scale 8, grid radius 2, the demo's
// material layout and a camera the demo routines steer.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "demo/flyover.h"
#include "pc/pc.h"

namespace demo_test {

// Faces the device would draw; the tests count the calls.
inline int g_draw_calls;
inline int g_draw_faces;
// Stands in for the device's face drawing and only adds up calls and counts, so the pointers it
// gets are not looked at.
inline void count_faces(QzFace*, QzVertex*, QzViewVertex*, int32_t count) {
    g_draw_calls++;
    g_draw_faces += count;
}

// A derived fixture must run this SetUp before its own and this TearDown after its own, because
// both work on l, the camera and the engine's global tables.
class DemoFixture : public ::testing::Test {
protected:
    static constexpr int kW = 4, kH = 4;

    void SetUp() override {
        pc_reset();
        qz_init_engine(500);
        qz_device = QzDeviceProcs{};
        qz_device.draw_faces = count_faces;
        // The counters are globals shared by the tests of one program, so they start again at zero
        // here.
        g_draw_calls = g_draw_faces = 0;
        qz_display.kind = QZ_DEVICE_VGA;
        qz_alloc_materials(FLYOVER_MATERIALS);
        qz_alloc_textures(8);
        flyover_build_wave_tables();

        l = landscape_create(2, LANDSCAPE_ONE_LEVEL | LANDSCAPE_SHADE_MAPS, 256, 8, FLYOVER_MATERIAL_BASE);
        ASSERT_NE(l, nullptr);
        // These fields must agree with the blocks made below: a height map of another size reads
        // as 0. The world is 4 * 256 = 1024 units each way.
        l->width = kW;
        l->height = kH;
        l->world_width = float(kW * 256);
        l->world_height = float(kH * 256);
        l->height_maps[0] = kbx_new_block(kW, kH);
        l->shade_maps[0] = kbx_new_block(kW, kH);
        l->tile_maps[0] = static_cast<int16_t*>(std::calloc(kW * kH, sizeof(int16_t)));
        // Tile 0 means no ground, so the cells get tile 2 and height queries answer from the
        // height map.
        for (int i = 0; i < kW * kH; i++) l->tile_maps[0][i] = 2;
        flyover_landscape = l;

        flyover_camera = qz_new_camera();
        qz_set_camera_defaults(flyover_camera);
        qz_set_current_camera(flyover_camera);
    }

    void TearDown() override {
        for (int i = 0; i < LANDSCAPE_LEVELS; i++) {
            if (l->instances[i]) qz_free_instance(l->instances[i]);
            qz_free_object(l->objects[i]);
            kbx_free_block(l->height_maps[i]);
            kbx_free_block(l->shade_maps[i]);
            std::free(l->tile_maps[i]);
        }
        // The landscape goes last, since the loop above reads its pointers.
        std::free(l);
        qz_free_camera(flyover_camera);
        flyover_camera = nullptr;
        flyover_landscape = nullptr;
        qz_free_textures();
        qz_free_materials();
        qz_shutdown_engine();
    }

    // The hand-made maps make way for those a test loads.
    void clear_maps() {
        // The pointers are cleared after freeing because TearDown frees the same slots again.
        for (int i = 0; i < LANDSCAPE_LEVELS; i++) {
            kbx_free_block(l->height_maps[i]);
            kbx_free_block(l->shade_maps[i]);
            std::free(l->tile_maps[i]);
            l->height_maps[i] = l->shade_maps[i] = nullptr;
            l->tile_maps[i] = nullptr;
        }
        l->width = l->height = 0;
    }

    // The three accessors address level 0 with a fixed row length of kW and do not wrap, so they
    // suit only the 4 x 4 maps made in SetUp, not maps a test loads.
    uint8_t& height(int c, int r) { return kbx_block_pixels(l->height_maps[0])[c + r * kW]; }
    uint8_t& shade(int c, int r) { return kbx_block_pixels(l->shade_maps[0])[c + r * kW]; }
    int16_t& tile(int c, int r) { return l->tile_maps[0][c + r * kW]; }
    QzSegment& mesh() { return l->objects[0]->segments[0]; }
    float ground(float x, float z) { return landscape_height_at(l, x, z, l->height_maps[0], l->tile_maps[0]); }

    Landscape* l = nullptr;
};

}  // namespace demo_test
