// Board texture layouts shared by the texture kit and the board: texel
// sizes, level sizes and the memory of a level range. A texture's levels
// lie one after the other, largest first; the longer side of level lod is
// 256 >> lod, the shorter side that divided by the aspect, at least 1.
#pragma once

#include "pc/board3d/glide.h"

// Bytes per texel, 0 for a format the board does not know.
inline int tex_texel_bytes(GrTextureFormat_t format) {
    switch (format) {
    case GR_TEXFMT_RGB_332:
    case GR_TEXFMT_YIQ_422:
    case GR_TEXFMT_ALPHA_8:
    case GR_TEXFMT_INTENSITY_8:
    case GR_TEXFMT_ALPHA_INTENSITY_44:
    case GR_TEXFMT_P_8: return 1;
    case GR_TEXFMT_ARGB_8332:
    case GR_TEXFMT_AYIQ_8422:
    case GR_TEXFMT_RGB_565:
    case GR_TEXFMT_ARGB_1555:
    case GR_TEXFMT_ARGB_4444:
    case GR_TEXFMT_ALPHA_INTENSITY_88:
    case GR_TEXFMT_AP_88: return 2;
    default: return 0;
    }
}

inline bool tex_lod_valid(GrLOD_t lod) { return lod >= GR_LOD_256 && lod <= GR_LOD_1; }
inline bool tex_aspect_valid(GrAspectRatio_t aspect) { return aspect >= GR_ASPECT_8x1 && aspect <= GR_ASPECT_1x8; }

// Width and height of level lod for an aspect (both valid).
inline void tex_level_size(GrLOD_t lod, GrAspectRatio_t aspect, int* w, int* h) {
    const int longer = 256 >> lod;
    const int shift = aspect < GR_ASPECT_1x1 ? GR_ASPECT_1x1 - aspect : aspect - GR_ASPECT_1x1;
    int shorter = longer >> shift;
    if (shorter < 1) shorter = 1;
    if (aspect <= GR_ASPECT_1x1) {
        *w = longer;
        *h = shorter;
    } else {
        *w = shorter;
        *h = longer;
    }
}

// Bytes of the levels large..small (even_odd: GR_MIPMAPLEVELMASK_* picks
// the levels of even or odd lod numbers, or both); 0 for bad arguments.
inline FxU32 tex_memory(GrLOD_t small, GrLOD_t large, GrAspectRatio_t aspect, GrTextureFormat_t format,
                        FxU32 even_odd = GR_MIPMAPLEVELMASK_BOTH) {
    const int bytes = tex_texel_bytes(format);
    if (!bytes || !tex_lod_valid(small) || !tex_lod_valid(large) || small < large || !tex_aspect_valid(aspect))
        return 0;
    FxU32 total = 0;
    for (GrLOD_t lod = large; lod <= small; ++lod) {
        const FxU32 bit = (lod & 1) ? GR_MIPMAPLEVELMASK_ODD : GR_MIPMAPLEVELMASK_EVEN;
        if (!(even_odd & bit)) continue;
        int w, h;
        tex_level_size(lod, aspect, &w, &h);
        total += FxU32(w) * FxU32(h) * FxU32(bytes);
    }
    return total;
}

// The level of detail whose longer side is n (a power of two 1..256), or -1.
inline GrLOD_t tex_lod_of(int n) {
    for (GrLOD_t lod = GR_LOD_256; lod <= GR_LOD_1; ++lod)
        if ((256 >> lod) == n) return lod;
    return -1;
}

// The aspect of w x h (powers of two), or -1 beyond 8:1.
inline GrAspectRatio_t tex_aspect_of(int w, int h) {
    if (w >= h) {
        const int r = w / h;
        return r == 1 ? GR_ASPECT_1x1 : r == 2 ? GR_ASPECT_2x1 : r == 4 ? GR_ASPECT_4x1 : r == 8 ? GR_ASPECT_8x1 : -1;
    }
    const int r = h / w;
    return r == 2 ? GR_ASPECT_1x2 : r == 4 ? GR_ASPECT_1x4 : r == 8 ? GR_ASPECT_1x8 : -1;
}

// YIQ colour space of the narrow-channel formats (0..255 components).
inline void tex_rgb_to_yiq(float r, float g, float b, float* y, float* i, float* q) {
    *y = 0.299f * r + 0.587f * g + 0.114f * b;
    *i = 0.596f * r - 0.275f * g - 0.321f * b;
    *q = 0.212f * r - 0.523f * g + 0.311f * b;
}
// The red, green, blue contributions of one unit of I and of Q.
constexpr float TEX_I_RGB[3] = {0.956f, -0.272f, -1.105f};
constexpr float TEX_Q_RGB[3] = {0.621f, -0.647f, 1.702f};
