// The board's texture kit (Texus), linked with a program: sizing a texture
// for a board format and converting a 32-bit ARGB image into it.
#pragma once

#include "pc/board3d/glide.h"

constexpr FxU32 TX_AUTORESIZE_GROW = 0x1000;  // round sides up to powers of two, within 256 and 8:1

// Sizes a texture of format for width x height (both rounded in place with
// TX_AUTORESIZE_GROW) with mip_levels levels: fills info's header and
// mem_required and returns the memory size (0 for a format or size it
// cannot make).
FxU32 txInit3dfInfo(Gu3dfInfo* info, GrTextureFormat_t format, int* width, int* height, int mip_levels,
                    FxU32 flags);
// Converts a src_width x src_height image of src_format (GR_TEXFMT_ARGB_8888)
// into info's header format and levels, written to info->data (which holds
// info->mem_required bytes); the YIQ formats also get their table in
// info->table. FXFALSE when it cannot.
FxBool txConvert(Gu3dfInfo* info, GrTextureFormat_t src_format, int src_width, int src_height,
                 const void* src_image, FxU32 flags, const void* palette);
