// A fresh machine for display-device tests: the toolkit's screen and VESA
// state and the engine's device table and display information as at start.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/qz.h"
#include "pc/host.h"
#include "toolkit/kbx.h"
#include "toolkit/kscreen.h"

inline void boot_for_devices(const PcSettings& settings) {
    std::string error;
    ASSERT_TRUE(pc_boot(settings, &error)) << error;
    kbx_reset_vesa_state();
    kbx_screen = {};
    kbx_clip = {0, 0, 319, 199};
    kbx_visible_pixels = nullptr;
    kbx_visible_kind = KBX_TARGET_LINEAR;
    qz_device = QzDeviceProcs{};
    qz_display = {};
    qz_clear_video_modes();
}
