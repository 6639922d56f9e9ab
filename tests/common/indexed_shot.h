// The indexed picture on the display, captured as the tests compare it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pc/video.h"

namespace indexed_shot {

struct Picture {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
};

inline Picture shot() {
    PcPicture p;
    Picture out;
    EXPECT_TRUE(pc_picture_capture(&p));
    EXPECT_TRUE(p.indexed);
    out.w = p.width;
    out.h = p.height;
    out.px = p.pixels;
    return out;
}

}  // namespace indexed_shot
