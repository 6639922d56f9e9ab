// The board opened as the demo opens it: probe, binding, 640 x 480 at 60 Hz,
// the back buffer selected, a material table and a texture table.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "pc/host.h"
#include "tests/glide/glide_fixture.h"

namespace glide_fixture {

// A fresh machine with a Voodoo board in it.
inline void boot_with_board() {
    PcSettings settings;
    settings.board = "voodoo";
    std::string error;
    // A failed ASSERT only returns from the function it stands in, which must be void, so this
    // helper reports through gtest and returns no status.
    ASSERT_TRUE(pc_boot(settings, &error)) << error;
}

// SetUp builds from the machine up to the camera, and TearDown clears the camera pointer first and
// shuts Glide down last. The alloc and clear calls go through qz_device, so they have to follow
// the binding.
struct Board : ::testing::Test {
    QzCamera* camera = nullptr;
    void SetUp() override {
        boot_with_board();
        qz_init_engine(64);
        qz_init_light_list(&qz_active_lights, 8);
        ASSERT_EQ(qz_glide_probe(), QZ_DEVICE_3DFX);
        qz_bind_glide_device();
        ASSERT_EQ(qz_device.set_mode(640, 480, 60), 1);
        qz_device.select_page(1);
        qz_device.alloc_textures(16);
        camera = qz_new_camera();
        qz_set_camera_defaults(camera);
        camera->near_z = 1.0f;
        camera->far_z = 1000.0f;
        qz_current_camera = camera;
        QzViewport& vp = qz_current_viewport;
        vp.centre_x = 320.0f;
        vp.centre_y = 240.0f;
        vp.half_width = 320.0f;
        vp.half_height = 240.0f;
        qz_glide_ambient[0] = qz_glide_ambient[1] = qz_glide_ambient[2] = 0.0f;
        qz_begin_frame();
        clear(0x000000FFu);
    }
    void TearDown() override {
        // The global pointer is dropped before the camera is freed, so it never refers to freed
        // memory.
        qz_current_camera = nullptr;
        qz_free_camera(camera);
        qz_device.free_textures();
        qz_free_materials();
        qz_free_light_list(&qz_active_lights);
        qz_shutdown_engine();
        grGlideShutdown();
    }
    static void clear(uint32_t rgba) {
        qz_device.set_colour(rgba);
        qz_device.clear_screen();
    }
    // The render buffer read back as RGB 565.
    static std::vector<uint16_t> read_back() {
        std::vector<uint16_t> px(640 * 480);
        // The stride counts bytes: 640 pixels of two bytes make 1280.
        EXPECT_TRUE(grLfbReadRegion(GR_BUFFER_BACKBUFFER, 0, 0, 640, 480, 640 * 2, px.data()));
        return px;
    }
    static uint16_t at(const std::vector<uint16_t>& px, int x, int y) { return px[size_t(y) * 640 + x]; }
    static constexpr uint16_t rgb565(int r, int g, int b) {
        // Low bits are cut, not rounded: (255, 0, 0) becomes 31 << 11 = 0xF800, and 7 in red gives
        // 0.
        return uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
    }
    static int count(const std::vector<uint16_t>& px, uint16_t colour) {
        int n = 0;
        for (uint16_t p : px) n += p == colour;
        return n;
    }
};

}  // namespace glide_fixture
