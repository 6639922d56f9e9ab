// A minimal device binding for the asset tests: the texture entries (19 to
// 22) of the device table, as the software devices fill them, and the 3D
// board coordinate flag. A board-style variant stores texture scales the way
// the board device does, so the reader's float conversion can be checked.
#pragma once

#include "engine/qz.h"

inline int32_t test_board_add_texture(const char* name, KbxBlock* block)
{
    int32_t i = qz_add_texture(name, block);
    if (i >= 0) {
        qz_textures[i].scale_u = 0.5f;
        qz_textures[i].scale_v = 0.25f;
    }
    return i;
}

inline void bind_test_texture_device(bool board = false)
{
    qz_device.add_texture = board ? test_board_add_texture : qz_add_texture;
    qz_device.alloc_textures = qz_alloc_textures;
    qz_device.free_textures = qz_free_textures;
    qz_device.load_texture = qz_load_texture;
    qz_glide_coords = board ? 1 : 0;
}
