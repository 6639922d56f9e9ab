// A fresh virtual PC for the display-device tests, with the toolkit's
// screen, the device table and the display record emptied.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/qz.h"
#include "engine/soft/qzsoft.h"
#include "pc/host.h"
#include "toolkit/kbx.h"
#include "toolkit/kscreen.h"

// The device state the tests change, back at its start-up values.
inline void reset_device_state() {
    kbx_reset_vesa_state();
    kbx_screen = {};
    kbx_clip = {0, 0, 319, 199};
    kbx_visible_pixels = nullptr;
    kbx_visible_kind = KBX_TARGET_LINEAR;
    qz_device = QzDeviceProcs{};
    qz_display = {};
    qz_clear_video_modes();
}

// Boots a machine whose card has the given QZPC_VBE value.
inline void boot_device_machine(const char* vbe) {
    PcSettings settings;
    settings.vbe = vbe;
    std::string error;
    ASSERT_TRUE(pc_boot(settings, &error)) << error;
    reset_device_state();
}
