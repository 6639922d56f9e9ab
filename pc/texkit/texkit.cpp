// The board's texture kit: sizing a texture for a board format and
// converting a 32-bit ARGB image into that format with its mip levels.
#include <cmath>
#include <cstring>
#include <vector>

#include "pc/texkit/texformat.h"
#include "pc/texkit/texus.h"

namespace {

// Sizes a texture for the board, then fills its memory with encoded mip levels. txInit3dfInfo
// settles the size, level range and byte count in the info; the caller then supplies info->data,
// and txConvert works from that header. The image is resampled to the largest level, and further
// levels are averaged from the one before. Texels stay unrounded floats of 0..255 until encode
// packs them, so rounding errors do not add up from level to level.
struct Argb {
    float a, r, g, b;
};

// Gives 8 for 5 and 1 for 1. The limit of 1 << 20 stops the shift before it can overflow; the
// caller cuts sides down to 256 anyway.
int round_up_pow2(int n) {
    int p = 1;
    while (p < n && p < (1 << 20)) p <<= 1;
    return p;
}

// n & (n - 1) clears the lowest set bit, which leaves 0 just for a power of two; 0 itself needs
// the first test.
bool is_pow2(int n) { return n > 0 && (n & (n - 1)) == 0; }

// The source resampled to w x h: an area average when shrinking, the
// nearest source texel when growing.
std::vector<Argb> resample(const uint32_t* src, int sw, int sh, int w, int h) {
    std::vector<Argb> out(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        // Target row y covers source rows y0 up to but not including y1. Shrinking 5 rows to 2
        // gives 0..1 and 2..4, so no row is lost or counted twice. Growing 2 to 4 gives empty
        // spans, which are widened to one row: 0, 0, 1, 1. As y0 stays below sh, the widened span
        // stays inside the image.
        int y0 = int(int64_t(y) * sh / h), y1 = int(int64_t(y + 1) * sh / h);
        if (y1 <= y0) y1 = y0 + 1;
        for (int x = 0; x < w; ++x) {
            int x0 = int(int64_t(x) * sw / w), x1 = int(int64_t(x + 1) * sw / w);
            if (x1 <= x0) x1 = x0 + 1;
            float a = 0, r = 0, g = 0, b = 0;
            for (int yy = y0; yy < y1; ++yy)
                for (int xx = x0; xx < x1; ++xx) {
                    const uint32_t t = src[size_t(yy) * size_t(sw) + size_t(xx)];
                    a += float(t >> 24);
                    r += float((t >> 16) & 255);
                    g += float((t >> 8) & 255);
                    b += float(t & 255);
                }
            const float n = float((x1 - x0) * (y1 - y0));
            out[size_t(y) * size_t(w) + size_t(x)] = {a / n, r / n, g / n, b / n};
        }
    }
    return out;
}

// The next smaller level: 2 x 2 averages (a side of 1 stays 1).
std::vector<Argb> halve(const std::vector<Argb>& in, int w, int h, int nw, int nh) {
    std::vector<Argb> out(size_t(nw) * size_t(nh));
    // 2 for a side that halves and 1 for a side that stays, so 8 x 1 to 4 x 1 averages pairs and
    // not squares.
    const int fx = w / nw, fy = h / nh;
    for (int y = 0; y < nh; ++y)
        for (int x = 0; x < nw; ++x) {
            Argb s{0, 0, 0, 0};
            for (int dy = 0; dy < fy; ++dy)
                for (int dx = 0; dx < fx; ++dx) {
                    const Argb& t = in[size_t(y * fy + dy) * size_t(w) + size_t(x * fx + dx)];
                    s.a += t.a;
                    s.r += t.r;
                    s.g += t.g;
                    s.b += t.b;
                }
            const float n = float(fx * fy);
            out[size_t(y) * size_t(nw) + size_t(x)] = {s.a / n, s.r / n, s.g / n, s.b / n};
        }
    return out;
}

// v (0..255) in bits bits, rounded to nearest.
inline unsigned q(float v, int bits) {
    // For 5 bits max is 31, and 128 becomes 128 * 31 / 255 = 15.56, rounded to 16. The clamp below
    // keeps a result inside its field, as encode shifts and joins the fields without masking.
    const int max = (1 << bits) - 1;
    int n = int(std::lrintf(v * float(max) / 255.0f));
    return unsigned(n < 0 ? 0 : n > max ? max : n);
}
// The weights add up to 1, so a grey keeps its own level.
inline unsigned intensity(const Argb& t) { return q(0.299f * t.r + 0.587f * t.g + 0.114f * t.b, 8); }

// A narrow-channel table for the texels: 16 Y steps and 4 I and Q steps
// spread over the ranges the texels use.
struct Ncc {
    // The steps as ncc_index searches them; the table for the board is filled alongside in
    // make_ncc.
    float y[16], i[4], qv[4];
};

Ncc make_ncc(const std::vector<Argb>& texels, GuNccTable* table) {
    float ymin = 255, ymax = 0, imin = 1e9f, imax = -1e9f, qmin = 1e9f, qmax = -1e9f;
    for (const Argb& t : texels) {
        float y, i, qq;
        tex_rgb_to_yiq(t.r, t.g, t.b, &y, &i, &qq);
        ymin = std::fmin(ymin, y), ymax = std::fmax(ymax, y);
        imin = std::fmin(imin, i), imax = std::fmax(imax, i);
        qmin = std::fmin(qmin, qq), qmax = std::fmax(qmax, qq);
    }
    // Without texels the ranges would still hold their starting limits.
    if (texels.empty()) ymin = ymax = imin = imax = qmin = qmax = 0;
    Ncc n{};
    std::memset(table, 0, sizeof *table);
    for (int k = 0; k < 16; ++k) {
        n.y[k] = std::rint(ymin + (ymax - ymin) * float(k) / 15.0f);
        table->yRGB[k] = FxU8(q(n.y[k], 8));
        // Takes the stored byte back, so the search compares with exactly the Y that the table
        // holds.
        n.y[k] = table->yRGB[k];
    }
    for (int k = 0; k < 4; ++k) {
        // The four steps include both ends of the range: -30..60 gives -30, 0, 30 and 60.
        const float iv = imin + (imax - imin) * float(k) / 3.0f;
        const float qv = qmin + (qmax - qmin) * float(k) / 3.0f;
        for (int c = 0; c < 3; ++c) {
            const auto clamp9 = [](float v) {
                const int r = int(std::lrintf(v));
                return FxI16(r < -256 ? -256 : r > 255 ? 255 : r);
            };
            table->iRGB[k][c] = clamp9(iv * TEX_I_RGB[c]);
            table->qRGB[k][c] = clamp9(qv * TEX_Q_RGB[c]);
        }
        n.i[k] = iv;
        n.qv[k] = qv;
    }
    return n;
}

unsigned ncc_index(const Ncc& n, const Argb& t) {
    float y, i, qq;
    tex_rgb_to_yiq(t.r, t.g, t.b, &y, &i, &qq);
    const auto nearest = [](const float* v, int count, float x) {
        int best = 0;
        for (int k = 1; k < count; ++k)
            if (std::fabs(v[k] - x) < std::fabs(v[best] - x)) best = k;
        return unsigned(best);
    };
    return nearest(n.y, 16, y) << 4 | nearest(n.i, 4, i) << 2 | nearest(n.qv, 4, qq);
}

// Reads 256 entries, so the palette must have that many. An entry's top byte is ignored, and of
// equally near colours the first wins.
unsigned nearest_palette(const uint32_t* pal, const Argb& t) {
    unsigned best = 0;
    float best_d = 1e30f;
    for (unsigned k = 0; k < 256; ++k) {
        const float dr = float((pal[k] >> 16) & 255) - t.r, dg = float((pal[k] >> 8) & 255) - t.g,
                    db = float(pal[k] & 255) - t.b;
        const float d = dr * dr + dg * dg + db * db;
        if (d < best_d) best_d = d, best = k;
    }
    return best;
}

// Returns the texel in the low 8 or 16 bits, matching the size tex_texel_bytes gives. Palette
// formats use index 0 when pal is null.
unsigned encode(GrTextureFormat_t format, const Argb& t, const Ncc& ncc, const uint32_t* pal) {
    switch (format) {
    case GR_TEXFMT_RGB_332: return q(t.r, 3) << 5 | q(t.g, 3) << 2 | q(t.b, 2);
    case GR_TEXFMT_YIQ_422: return ncc_index(ncc, t);
    case GR_TEXFMT_ALPHA_8: return q(t.a, 8);
    case GR_TEXFMT_INTENSITY_8: return intensity(t);
    // Adding 127 rounds the 8-bit intensity to the nearest of 15 steps: 128 gives (1920 + 127) /
    // 255 = 8.
    case GR_TEXFMT_ALPHA_INTENSITY_44: return q(t.a, 4) << 4 | (intensity(t) * 15 + 127) / 255;
    case GR_TEXFMT_P_8: return pal ? nearest_palette(pal, t) : 0;
    case GR_TEXFMT_ARGB_8332: return q(t.a, 8) << 8 | q(t.r, 3) << 5 | q(t.g, 3) << 2 | q(t.b, 2);
    case GR_TEXFMT_AYIQ_8422: return q(t.a, 8) << 8 | ncc_index(ncc, t);
    case GR_TEXFMT_RGB_565: return q(t.r, 5) << 11 | q(t.g, 6) << 5 | q(t.b, 5);
    case GR_TEXFMT_ARGB_1555: return (t.a >= 128.0f ? 0x8000u : 0u) | q(t.r, 5) << 10 | q(t.g, 5) << 5 | q(t.b, 5);
    case GR_TEXFMT_ARGB_4444: return q(t.a, 4) << 12 | q(t.r, 4) << 8 | q(t.g, 4) << 4 | q(t.b, 4);
    case GR_TEXFMT_ALPHA_INTENSITY_88: return q(t.a, 8) << 8 | intensity(t);
    case GR_TEXFMT_AP_88: return q(t.a, 8) << 8 | (pal ? nearest_palette(pal, t) : 0);
    default: return 0;
    }
}

}  // namespace

FxU32 txInit3dfInfo(Gu3dfInfo* info, GrTextureFormat_t format, int* width, int* height, int mip_levels,
                    FxU32 flags) {
    // Failing returns leave the info and the caller's sizes as they were.
    if (!info || !width || !height || !tex_texel_bytes(format) || *width < 1 || *height < 1) return 0;
    int w = *width, h = *height;
    if (flags & TX_AUTORESIZE_GROW) {
        // Rounding up comes first, then the limits of 256 and 8:1, so a side can end up smaller
        // than asked: 100 x 5 becomes 128 x 8, which is 16:1, and then 64 x 8.
        w = round_up_pow2(w);
        h = round_up_pow2(h);
        while (w > 256) w >>= 1;
        while (h > 256) h >>= 1;
        while (w > 8 * h) w >>= 1;
        while (h > 8 * w) h >>= 1;
    } else if (!is_pow2(w) || !is_pow2(h) || w > 256 || h > 256 || w > 8 * h || h > 8 * w) {
        return 0;
    }
    // Both paths above leave powers of two within 8:1, so neither lookup can give -1.
    const GrAspectRatio_t aspect = tex_aspect_of(w, h);
    const GrLOD_t large = tex_lod_of(w > h ? w : h);
    const int shift = aspect < GR_ASPECT_1x1 ? GR_ASPECT_1x1 - aspect : aspect - GR_ASPECT_1x1;
    if (mip_levels < 1) mip_levels = 1;
    // The count includes the largest level: 64 x 64 starts at lod 2, and 3 levels end at lod 4, 16
    // x 16.
    GrLOD_t small = mip_levels > 9 ? GR_LOD_1 : large + mip_levels - 1;
    // Ends the chain where the shorter side reaches 1. For 256 x 32 the shift is 3, so the last
    // level is lod 5, 8 x 1.
    if (small > GR_LOD_1 - shift) small = GR_LOD_1 - shift;
    if (small < large) small = large;
    info->header.width = FxU32(w);
    info->header.height = FxU32(h);
    info->header.large_lod = large;
    info->header.small_lod = small;
    info->header.aspect_ratio = aspect;
    info->header.format = format;
    info->mem_required = tex_memory(small, large, aspect, format);
    *width = w;
    *height = h;
    // info->data must have room for this many bytes before txConvert is called.
    return info->mem_required;
}

FxBool txConvert(Gu3dfInfo* info, GrTextureFormat_t src_format, int src_width, int src_height,
                 const void* src_image, FxU32 flags, const void* palette) {
    if (!info || !info->data || !src_image || src_format != GR_TEXFMT_ARGB_8888 || src_width < 1 ||
        src_height < 1)
        return FXFALSE;
    const Gu3dfHeader& hd = info->header;
    const int bytes = tex_texel_bytes(hd.format);
    // Computed again from the header, so a header changed since the sizing cannot ask for more
    // than mem_required; 0 means its values are not valid.
    const FxU32 need = tex_memory(hd.small_lod, hd.large_lod, hd.aspect_ratio, hd.format);
    if (!need || need > info->mem_required) return FXFALSE;
    int w, h;
    tex_level_size(hd.large_lod, hd.aspect_ratio, &w, &h);
    const uint32_t* pal = static_cast<const uint32_t*>(palette);

    std::vector<Argb> level = resample(static_cast<const uint32_t*>(src_image), src_width, src_height, w, h);
    Ncc ncc{};
    if (hd.format == GR_TEXFMT_YIQ_422 || hd.format == GR_TEXFMT_AYIQ_8422) ncc = make_ncc(level, &info->table.nccTable);
    uint8_t* out = static_cast<uint8_t*>(info->data);
    for (GrLOD_t lod = hd.large_lod; lod <= hd.small_lod; ++lod) {
        if (lod != hd.large_lod) {
            int nw, nh;
            tex_level_size(lod, hd.aspect_ratio, &nw, &nh);
            // Needs w and h of the level before, so they are updated afterwards. Levels must be
            // made in order, as each is the source of the next.
            level = halve(level, w, h, nw, nh);
            w = nw;
            h = nh;
        }
        for (const Argb& t : level) {
            const unsigned v = encode(hd.format, t, ncc, pal);
            if (bytes == 1) {
                *out++ = uint8_t(v);
            } else {
                const uint16_t v16 = uint16_t(v);
                // Copies the two bytes in the host's byte order and puts no alignment demand on
                // info->data.
                std::memcpy(out, &v16, 2);
                out += 2;
            }
        }
    }
    return FXTRUE;
}
