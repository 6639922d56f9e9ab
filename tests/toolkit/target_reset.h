// The drawing target as a freshly started program has it: no screen, the
// mode-13h clip window, the visible screen linear and not yet known.
#pragma once

#include "toolkit/kbx.h"

inline void reset_drawing_target()
{
    kbx_screen = {};
    kbx_clip = {0, 0, 319, 199};
    kbx_visible_pixels = nullptr;
    kbx_visible_kind = KBX_TARGET_LINEAR;
}
