// The board's rasterizer and pixel pipeline: triangles on sixteenths of a
// pixel with the top-left rule, colour and alpha iterated linearly on the
// screen, texture coordinates through s/w, t/w and 1/w (perspective
// correct), then texture, colour and alpha combine, chroma key, alpha test,
// depth, fog, blending and a 4 x 4 dither into RGB 565. Spans of the
// common states run through code specialised by state and several pixels
// a step (raster_span.h); the rest, and lines, one pixel at a time.
#include <immintrin.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "pc/board3d/board.h"

#define BOARD_API extern "C" __attribute__((visibility("default")))

// The pixel pipeline's steps are folded into the span loops.
#define INLINE inline __attribute__((always_inline))

namespace {

// Attributes carried across a primitive.
enum { A_R, A_G, A_B, A_A, A_OOW, A_SOW, A_TOW, A_OOZ, A_COUNT };

struct Plane {
    float v0, dx, dy;  // value at the reference point and its steps
};

// What the pipeline needs of the state, worked out once per primitive.
struct Prim {
    uint16_t* dst;
    const BoardRender* rs;
    bool use_texture;
    BoardTexture tex;
    int cr, cg, cb, ca;   // constant colour
    int kr, kg, kb;       // chroma key
    int fr, fg, fb;       // fog colour
    bool depth, depth_w;
    bool blend;
    Plane p[A_COUNT];     // the attributes over the screen
};

constexpr int BAYER[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

INLINE float clamp255(float v) { return v < 0.0f ? 0.0f : v > 255.0f ? 255.0f : v; }

struct Rgba {
    float r, g, b, a;
};

INLINE Rgba unpack_argb(uint32_t c) {
    return {float((c >> 16) & 255), float((c >> 8) & 255), float(c & 255), float(c >> 24)};
}

// A texel's four channels as floats, lanes blue, green, red, alpha: the
// filter works all four at once, each lane as the single channel would.
typedef float V4 __attribute__((vector_size(16)));
INLINE V4 unpack_v4(uint32_t c) {
    const __m128i z = _mm_setzero_si128();
    const __m128i x = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(c)), z), z);
    return V4(_mm_cvtepi32_ps(x));
}

// floor for |v| <= 2^23, where the conversion to int is exact.
INLINE int floor_int(float v) {
    const int i = int(v);
    return float(i) > v ? i - 1 : i;
}

INLINE int wrap(int v, int n, int clamp) {
    if (clamp == GR_TEXTURECLAMP_CLAMP) return v < 0 ? 0 : v >= n ? n - 1 : v;
    return v & (n - 1);
}

INLINE Rgba sample(const BoardTexture& t, float s, float tt, float lod) {
    int level = 0;
    bool bilinear = t.bilinear_mag;
    if (t.count > 1 && lod > 0.0f) {
        level = int(lod + 0.5f);
        if (level >= t.count) level = t.count - 1;
        bilinear = t.bilinear_min;
    } else if (lod > 0.0f) {
        bilinear = t.bilinear_min;
    }
    const int w = t.w[level], h = t.h[level];
    const float k = t.scale / float(1 << level);  // texels per s or t unit at this level
    float u = s * k, v = tt * k;
    const uint32_t* texels = t.levels[level];
    if (!std::isfinite(u) || !std::isfinite(v) || std::fabs(u) > 1.0e6f || std::fabs(v) > 1.0e6f) u = v = 0.0f;
    if (!bilinear) {
        const int x = wrap(floor_int(u), w, t.s_clamp), y = wrap(floor_int(v), h, t.t_clamp);
        return unpack_argb(texels[size_t(y) * size_t(w) + size_t(x)]);
    }
    u -= 0.5f;
    v -= 0.5f;
    const int iu = floor_int(u), iv = floor_int(v);
    const float du = u - float(iu), dv = v - float(iv);
    const int x0 = wrap(iu, w, t.s_clamp), x1 = wrap(iu + 1, w, t.s_clamp);
    const int y0 = wrap(iv, h, t.t_clamp), y1 = wrap(iv + 1, h, t.t_clamp);
    const V4 a = unpack_v4(texels[size_t(y0) * size_t(w) + size_t(x0)]);
    const V4 b = unpack_v4(texels[size_t(y0) * size_t(w) + size_t(x1)]);
    const V4 c = unpack_v4(texels[size_t(y1) * size_t(w) + size_t(x0)]);
    const V4 d = unpack_v4(texels[size_t(y1) * size_t(w) + size_t(x1)]);
    const V4 du4 = {du, du, du, du}, dv4 = {dv, dv, dv, dv};
    const V4 top = a + (b - a) * du4, bottom = c + (d - c) * du4;
    const V4 m = top + (bottom - top) * dv4;
    return {m[2], m[1], m[0], m[3]};
}

// The combine and blend steps of one pixel: the spans' own, one lane wide.
namespace lanes1 {
typedef float VF;
typedef int VI;  // a compare's truth: 0 false
INLINE VF splat(float v) { return v; }
INLINE VI splat_i(int v) { return v; }
INLINE VF clamp255_v(VF v) { return clamp255(v); }
INLINE VF min_v(VF a, VF b) { return a < b ? a : b; }
#define RASTER_SPAN_COMBINE_ONLY
#include "pc/board3d/raster_span.h"
#undef RASTER_SPAN_COMBINE_ONLY
}  // namespace lanes1
using lanes1::blend_factor_v;
using lanes1::combine_v;
using lanes1::factor_v;

INLINE bool compare(int func, int a, int b) { return lanes1::compare_v(func, a, b) != 0; }

bool prepare(Prim* p) {
    Board& b = g_board;
    p->dst = board_buffer(b.rs.render_buffer);
    if (!p->dst) return false;
    const BoardRender& rs = b.rs;
    p->rs = &rs;
    p->use_texture = rs.cc_other == GR_COMBINE_OTHER_TEXTURE || rs.ac_other == GR_COMBINE_OTHER_TEXTURE ||
                     rs.cc_factor == GR_COMBINE_FACTOR_TEXTURE_ALPHA ||
                     rs.cc_factor == GR_COMBINE_FACTOR_ONE_MINUS_TEXTURE_ALPHA ||
                     rs.ac_factor == GR_COMBINE_FACTOR_TEXTURE_ALPHA ||
                     rs.ac_factor == GR_COMBINE_FACTOR_ONE_MINUS_TEXTURE_ALPHA;
    if (p->use_texture && !board_texture_current(&p->tex)) p->tex.count = 0;
    int a;
    board_unpack(rs.constant, b.color_format, &p->cr, &p->cg, &p->cb, &p->ca);
    board_unpack(rs.chroma_value, b.color_format, &p->kr, &p->kg, &p->kb, &a);
    board_unpack(rs.fog_color, b.color_format, &p->fr, &p->fg, &p->fb, &a);
    p->depth = rs.depth_mode != GR_DEPTHBUFFER_DISABLE && b.has_aux;
    p->depth_w = rs.depth_mode == GR_DEPTHBUFFER_WBUFFER || rs.depth_mode == GR_DEPTHBUFFER_WBUFFER_COMPARE_TO_BIAS;
    p->blend = !(rs.blend_rgb_sf == GR_BLEND_ONE && rs.blend_rgb_df == GR_BLEND_ZERO);
    return true;
}

// The level of detail at a pixel: log2 of the texels per pixel, from the
// screen derivatives of s and t. Only needed when the level or the filter
// depends on it.
INLINE float texel_lod(const Prim& p, float s, float t, float oow) {
    if (p.tex.count <= 1 && p.tex.bilinear_min == p.tex.bilinear_mag) return 0.0f;
    const float dsx = (p.p[A_SOW].dx - s * p.p[A_OOW].dx) / oow, dtx = (p.p[A_TOW].dx - t * p.p[A_OOW].dx) / oow;
    const float dsy = (p.p[A_SOW].dy - s * p.p[A_OOW].dy) / oow, dty = (p.p[A_TOW].dy - t * p.p[A_OOW].dy) / oow;
    const float rho2 = std::fmax(dsx * dsx + dtx * dtx, dsy * dsy + dty * dty) * p.tex.scale * p.tex.scale;
    return rho2 > 1.0f && std::isfinite(rho2) ? 0.5f * std::log2(rho2) : 0.0f;
}

// One pixel: at[] holds the attributes at its centre.
void fragment(const Prim& p, int x, int y, const float* at) {
    const BoardRender& rs = *p.rs;
    Board& b = g_board;
    const size_t index = size_t(y) * BOARD_STRIDE + size_t(x);
    const float oow = at[A_OOW];
    const float w = oow > 0.0f ? 1.0f / oow : 65535.0f;

    Rgba tex{255.0f, 255.0f, 255.0f, 255.0f};
    if (p.use_texture) {
        if (p.tex.count > 0 && oow != 0.0f) {
            const float s = at[A_SOW] / oow, t = at[A_TOW] / oow;
            float lod = texel_lod(p, s, t, oow);
            lod += p.tex.lod_bias;
            if (rs.mipmap_mode == GR_MIPMAP_DISABLE && lod > 0.0f) lod = 1.0e-6f;  // largest level, minified filter
            tex = sample(p.tex, s, t, lod);
        }
        if (rs.tex_combine == GR_TEXTURECOMBINE_ZERO) tex = {0, 0, 0, 0};
        else if (rs.tex_combine == GR_TEXTURECOMBINE_ONE) tex = {255, 255, 255, 255};
    }
    const float ir = clamp255(at[A_R]), ig = clamp255(at[A_G]), ib = clamp255(at[A_B]), ia = clamp255(at[A_A]);

    // Alpha combine.
    const float a_local = rs.ac_local == GR_COMBINE_LOCAL_CONSTANT ? float(p.ca) : ia;
    const float a_other = rs.ac_other == GR_COMBINE_OTHER_TEXTURE    ? tex.a
                          : rs.ac_other == GR_COMBINE_OTHER_CONSTANT ? float(p.ca)
                                                                     : ia;
    const float af = factor_v(rs.ac_factor, a_local, a_local, a_other, tex.a);
    const float alpha = combine_v(rs.ac_function, af, a_local, a_local, a_other, rs.ac_invert);

    // Colour combine.
    const bool cl_const = rs.cc_local == GR_COMBINE_LOCAL_CONSTANT;
    const float lr = cl_const ? float(p.cr) : ir, lg = cl_const ? float(p.cg) : ig, lb = cl_const ? float(p.cb) : ib;
    float orr, og, ob, oa;
    if (rs.cc_other == GR_COMBINE_OTHER_TEXTURE) orr = tex.r, og = tex.g, ob = tex.b, oa = tex.a;
    else if (rs.cc_other == GR_COMBINE_OTHER_CONSTANT) orr = float(p.cr), og = float(p.cg), ob = float(p.cb), oa = float(p.ca);
    else orr = ir, og = ig, ob = ib, oa = ia;

    // The chroma key compares the combine's other colour.
    if (rs.chroma_mode == GR_CHROMAKEY_ENABLE && int(orr + 0.5f) == p.kr && int(og + 0.5f) == p.kg &&
        int(ob + 0.5f) == p.kb)
        return;

    const int fn = rs.cc_function, fc = rs.cc_factor, inv = rs.cc_invert;
    float r = combine_v(fn, factor_v(fc, lr, a_local, oa, tex.a), lr, a_local, orr, inv);
    float g = combine_v(fn, factor_v(fc, lg, a_local, oa, tex.a), lg, a_local, og, inv);
    float bl = combine_v(fn, factor_v(fc, lb, a_local, oa, tex.a), lb, a_local, ob, inv);

    if (!compare(rs.alpha_test, int(alpha), rs.alpha_ref)) return;

    if (p.depth) {
        int d = p.depth_w ? board_w_depth(w) : int(std::fmin(std::fmax(at[A_OOZ], 0.0f), 65535.0f));
        d += rs.depth_bias;
        d = d < 0 ? 0 : d > 0xFFFF ? 0xFFFF : d;
        if (!compare(rs.depth_func, d, b.depth[index])) return;
        if (rs.depth_mask) b.depth[index] = uint16_t(d);
    }

    if (rs.fog_mode != GR_FOG_DISABLE) {
        const float f = (rs.fog_mode == GR_FOG_WITH_TABLE ? board_fog_at(rs.fog_table, w) : ia) / 255.0f;
        r += (float(p.fr) - r) * f;
        g += (float(p.fg) - g) * f;
        bl += (float(p.fb) - bl) * f;
    }

    if (p.blend) {
        const uint16_t old = p.dst[index];
        const float dr = float(board_expand5(old >> 11)), dg = float(board_expand6((old >> 5) & 63)),
                    db = float(board_expand5(old & 31));  // the alpha of 565 is 255
        const auto mix = [&](float s, float d) {
            return clamp255(s * blend_factor_v(rs.blend_rgb_sf, s, alpha, d, true) +
                            d * blend_factor_v(rs.blend_rgb_df, s, alpha, d, false));
        };
        r = mix(r, dr);
        g = mix(g, dg);
        bl = mix(bl, db);
    }

    const int t = BAYER[y & 3][x & 3] * 16;
    const int r5 = (int(r) * 31 + t) / 255, g6 = (int(g) * 63 + t) / 255, b5 = (int(bl) * 31 + t) / 255;
    p.dst[index] = uint16_t(r5 << 11 | g6 << 5 | b5);
}

void vertex_attributes(const GrVertex* v, float* out) {
    out[A_R] = v->r;
    out[A_G] = v->g;
    out[A_B] = v->b;
    out[A_A] = v->a;
    out[A_OOW] = v->oow;
    out[A_SOW] = v->tmuvtx[0].sow;
    out[A_TOW] = v->tmuvtx[0].tow;
    out[A_OOZ] = v->ooz;
}

bool coord_ok(float v) { return std::isfinite(v) && std::fabs(v) <= BOARD_COORD_LIMIT; }

float screen_y(float y) { return g_board.origin == GR_ORIGIN_LOWER_LEFT ? float(g_board.height) - y : y; }

// A triangle set up for drawing: its state as it was when drawn, its
// edges and the rows and columns it may cover. Drawing is deferred to a
// batch so the rows can be shared among threads; each pixel still sees the
// triangles in the order they came.
struct Tri;
using SpanProc = void (*)(const Tri& t, int py, int lo, int hi);

// What a specialised span reads of its triangle besides the planes: the
// state's constant colours and the switches left to the pixel loop.
struct Fast {
    float tex_const;  // every channel of the texel when the state samples none
    int tex_w_shift;  // log2 of the texture's width
    V4 constant;      // r, g, b, a
    V4 fog;           // r, g, b, -
    float fog_entry[GR_FOG_TABLE_SIZE];  // the fog table's entries as floats
    bool cc_local_const, ac_local_const, ac_simple, chroma, alpha_test, blend_alpha;
    int cc_other;
    int cc_kind;  // CC_*
};

struct Tri {
    Prim p;
    BoardRender rs;
    int64_t X[3], Y[3], ex[3], ey[3], bias[3];
    int x0, x1, y0, y1;
    float ref_x, ref_y;
    int active[A_COUNT], na;
    SpanProc span;  // null: every pixel through fragment
    Fast fast;
};

enum { TEX_NONE, TEX_POINT, TEX_BILINEAR };
enum { DEPTH_NONE, DEPTH_W, DEPTH_Z };
enum { CC_LOCAL, CC_SCALE_BY_LOCAL, CC_ANY };

// Four pixels a step, in SSE2.
namespace lanes4 {
constexpr int NL = 4, ALL = 15;
typedef float VF __attribute__((vector_size(16)));
typedef int VI __attribute__((vector_size(16)));
INLINE VF splat(float v) { return VF(_mm_set1_ps(v)); }
INLINE VI splat_i(int v) { return VI(_mm_set1_epi32(v)); }
INLINE VI to_int(VF v) { return VI(_mm_cvttps_epi32(__m128(v))); }  // int(): truncation
INLINE VF to_float(VI v) { return VF(_mm_cvtepi32_ps(__m128i(v))); }
INLINE VF pick(VI mask, VF a, VF b) {
    const __m128 m = _mm_castsi128_ps(__m128i(mask));
    return VF(_mm_or_ps(_mm_and_ps(m, __m128(a)), _mm_andnot_ps(m, __m128(b))));
}
INLINE VI pick_i(VI mask, VI a, VI b) { return (mask & a) | (~mask & b); }
INLINE int lanes(VI mask) { return _mm_movemask_ps(_mm_castsi128_ps(__m128i(mask))); }
// The second operand where either is NaN or both are zeros: min(a, b) is
// a < b ? a : b and max(a, b) is a > b ? a : b, as the scalar forms.
INLINE VF min_v(VF a, VF b) { return VF(_mm_min_ps(__m128(a), __m128(b))); }
INLINE VF max_v(VF a, VF b) { return VF(_mm_max_ps(__m128(a), __m128(b))); }
// clamp255 lane by lane, NaN and -0 included.
INLINE VF clamp255_v(VF v) { return min_v(splat(255.0f), max_v(splat(0.0f), v)); }
INLINE VF abs_v(VF v) { return VF(_mm_andnot_ps(_mm_set1_ps(-0.0f), __m128(v))); }
INLINE VI load_u16(const uint16_t* p, int n) {
    if (n == NL) return VI(_mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128()));
    VI v = splat_i(0);
    for (int k = 0; k < n; ++k) v[k] = p[k];
    return v;
}
// Stores the lanes of mask, values 0..65535.
INLINE void store_u16(uint16_t* p, VI v, int mask) {
    if (mask == ALL) {
        const __m128i x = _mm_packs_epi32(_mm_sub_epi32(__m128i(v), _mm_set1_epi32(0x8000)), _mm_setzero_si128());
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_xor_si128(x, _mm_set1_epi16(short(0x8000))));
        return;
    }
    for (int k = 0; k < NL; ++k)
        if (mask >> k & 1) p[k] = uint16_t(v[k]);
}
// Lane k of the result is base[index[k]].
INLINE VI gather_i(const uint32_t* base, VI index) {
    VI v;
    for (int k = 0; k < NL; ++k) v[k] = int(base[index[k]]);
    return v;
}
INLINE VF gather_f(const float* base, VI index) {
    VF v;
    for (int k = 0; k < NL; ++k) v[k] = base[index[k]];
    return v;
}
#include "pc/board3d/raster_span.h"
}  // namespace lanes4

// Eight pixels a step, in AVX2, where the processor has it.
#pragma GCC push_options
#pragma GCC target("avx2")
namespace lanes8 {
constexpr int NL = 8, ALL = 255;
typedef float VF __attribute__((vector_size(32)));
typedef int VI __attribute__((vector_size(32)));
INLINE VF splat(float v) { return VF(_mm256_set1_ps(v)); }
INLINE VI splat_i(int v) { return VI(_mm256_set1_epi32(v)); }
INLINE VI to_int(VF v) { return VI(_mm256_cvttps_epi32(__m256(v))); }
INLINE VF to_float(VI v) { return VF(_mm256_cvtepi32_ps(__m256i(v))); }
INLINE VF pick(VI mask, VF a, VF b) { return VF(_mm256_blendv_ps(__m256(b), __m256(a), _mm256_castsi256_ps(__m256i(mask)))); }
INLINE VI pick_i(VI mask, VI a, VI b) { return (mask & a) | (~mask & b); }
INLINE int lanes(VI mask) { return _mm256_movemask_ps(_mm256_castsi256_ps(__m256i(mask))); }
INLINE VF min_v(VF a, VF b) { return VF(_mm256_min_ps(__m256(a), __m256(b))); }
INLINE VF max_v(VF a, VF b) { return VF(_mm256_max_ps(__m256(a), __m256(b))); }
INLINE VF clamp255_v(VF v) { return min_v(splat(255.0f), max_v(splat(0.0f), v)); }
INLINE VF abs_v(VF v) { return VF(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), __m256(v))); }
INLINE VI load_u16(const uint16_t* p, int n) {
    if (n == NL) return VI(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
    VI v = splat_i(0);
    for (int k = 0; k < n; ++k) v[k] = p[k];
    return v;
}
INLINE void store_u16(uint16_t* p, VI v, int mask) {
    if (mask == ALL) {
        const __m256i x = __m256i(v);
        const __m128i packed = _mm_packus_epi32(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), packed);
        return;
    }
    for (int k = 0; k < NL; ++k)
        if (mask >> k & 1) p[k] = uint16_t(v[k]);
}
INLINE VI gather_i(const uint32_t* base, VI index) {
    return VI(_mm256_i32gather_epi32(reinterpret_cast<const int*>(base), __m256i(index), 4));
}
INLINE VF gather_f(const float* base, VI index) { return VF(_mm256_i32gather_ps(base, __m256i(index), 4)); }
#include "pc/board3d/raster_span.h"
}  // namespace lanes8
#pragma GCC pop_options

// Eight lanes where the processor has AVX2. QZPC_BOARD_LANES=4 keeps the
// four-lane spans, so that both can be shown to draw the same pictures.
bool wide_spans() {
    static const bool wide = [] {
        const char* lanes = std::getenv("QZPC_BOARD_LANES");
        return !(lanes && std::strcmp(lanes, "4") == 0) && __builtin_cpu_supports("avx2");
    }();
    return wide;
}

// A plane whose values stay finite over any pixel of the set-up's range.
bool plane_tame(const Plane& pl) {
    constexpr float LIMIT = 1.0e25f;
    return std::fabs(pl.v0) < LIMIT && std::fabs(pl.dx) < LIMIT && std::fabs(pl.dy) < LIMIT;
}

// The specialised span for the triangle's state, or null where only the
// general fragment will do (a level of detail per pixel, or attributes that
// could leave the finite range).
SpanProc choose_span(Tri& t) {
    const Prim& p = t.p;
    const BoardRender& rs = t.rs;
    for (int i = 0; i < t.na; ++i)
        if (!plane_tame(p.p[t.active[i]])) return nullptr;
    Fast& f = t.fast;
    int tex = TEX_NONE;
    f.tex_const = 255.0f;
    if (p.use_texture) {
        if (rs.tex_combine == GR_TEXTURECOMBINE_ZERO) {
            f.tex_const = 0.0f;
        } else if (rs.tex_combine != GR_TEXTURECOMBINE_ONE && p.tex.count > 0) {
            if (p.tex.count > 1 || p.tex.bilinear_min != p.tex.bilinear_mag) return nullptr;
            const int w = p.tex.w[0], h = p.tex.h[0];
            if (w <= 0 || h <= 0 || (w & (w - 1)) || (h & (h - 1))) return nullptr;
            f.tex_w_shift = std::countr_zero(unsigned(w));
            tex = p.tex.bilinear_mag ? TEX_BILINEAR : TEX_POINT;
        }
    }
    f.constant = V4{float(p.cr), float(p.cg), float(p.cb), float(p.ca)};
    f.fog = V4{float(p.fr), float(p.fg), float(p.fb), 0.0f};
    if (rs.fog_mode == GR_FOG_WITH_TABLE)
        for (int i = 0; i < GR_FOG_TABLE_SIZE; ++i) f.fog_entry[i] = float(rs.fog_table[i]);
    f.cc_local_const = rs.cc_local == GR_COMBINE_LOCAL_CONSTANT;
    f.cc_other = rs.cc_other;
    f.ac_local_const = rs.ac_local == GR_COMBINE_LOCAL_CONSTANT;
    f.ac_simple = rs.ac_function == GR_COMBINE_FUNCTION_LOCAL;
    f.chroma = rs.chroma_mode == GR_CHROMAKEY_ENABLE;
    f.alpha_test = rs.alpha_test != GR_CMP_ALWAYS;
    f.blend_alpha = rs.blend_rgb_sf == GR_BLEND_SRC_ALPHA && rs.blend_rgb_df == GR_BLEND_ONE_MINUS_SRC_ALPHA;
    int& cc = f.cc_kind;
    cc = CC_ANY;
    if (!rs.cc_invert && rs.cc_function == GR_COMBINE_FUNCTION_LOCAL)
        cc = CC_LOCAL;
    else if (!rs.cc_invert && rs.cc_function == GR_COMBINE_FUNCTION_SCALE_OTHER &&
             rs.cc_factor == GR_COMBINE_FACTOR_LOCAL)
        cc = CC_SCALE_BY_LOCAL;
    const int depth = !p.depth ? DEPTH_NONE : p.depth_w ? DEPTH_W : DEPTH_Z;
    const bool fog = rs.fog_mode != GR_FOG_DISABLE;
    if (wide_spans()) {
        switch (tex) {
        case TEX_POINT: return lanes8::span_by_depth<TEX_POINT>(depth, fog, p.blend);
        case TEX_BILINEAR: return lanes8::span_by_depth<TEX_BILINEAR>(depth, fog, p.blend);
        default: return lanes8::span_by_depth<TEX_NONE>(depth, fog, p.blend);
        }
    }
    switch (tex) {
    case TEX_POINT: return lanes4::span_by_depth<TEX_POINT>(depth, fog, p.blend);
    case TEX_BILINEAR: return lanes4::span_by_depth<TEX_BILINEAR>(depth, fog, p.blend);
    default: return lanes4::span_by_depth<TEX_NONE>(depth, fog, p.blend);
    }
}

// The rows py of t with py % step == phase.
void draw_rows(const Tri& t, int phase, int step) {
    const Prim& p = t.p;
    int py = t.y0 + ((phase - t.y0) % step + step) % step;
    const int x0 = t.x0, x1 = t.x1, na = t.na;
    float attr[A_COUNT] = {}, row[A_COUNT] = {};
    for (; py <= t.y1; py += step) {
        const int64_t cy = int64_t(py) * 16 + 8, cx0 = int64_t(x0) * 16 + 8;
        int64_t e[3];
        for (int i = 0; i < 3; ++i) e[i] = t.ex[i] * (cy - t.Y[i]) - t.ey[i] * (cx0 - t.X[i]) + t.bias[i];
        // The span: each edge's value falls by ey * 16 a pixel, so each
        // bounds it on one side; the pixels inside all three are one run.
        int64_t lo = x0, hi = x1;
        for (int i = 0; i < 3; ++i) {
            const int64_t step = t.ey[i] * 16;
            if (step == 0) {
                if (e[i] < 0) hi = lo - 1;
            } else if (step < 0) {
                if (e[i] < 0) lo = std::max(lo, x0 + (-e[i] - step - 1) / -step);
            } else {
                hi = e[i] < 0 ? lo - 1 : std::min(hi, x0 + e[i] / step);
            }
        }
        if (lo > hi) continue;
        if (t.span) {
            t.span(t, py, int(lo), int(hi));
            continue;
        }
        const float fy = float(py) + 0.5f - t.ref_y;
        for (int i = 0; i < na; ++i) row[t.active[i]] = p.p[t.active[i]].v0 + p.p[t.active[i]].dy * fy;
        for (int px = int(lo); px <= int(hi); ++px) {
            const float fx = float(px) + 0.5f - t.ref_x;
            for (int i = 0; i < na; ++i) attr[t.active[i]] = row[t.active[i]] + p.p[t.active[i]].dx * fx;
            fragment(p, px, py, attr);
        }
    }
}

// The batch and the threads that draw it.
constexpr size_t BATCH_LIMIT = 4096;
constexpr unsigned MAX_THREADS = 8;

// Never freed, so a picture taken while the process ends still finds it.
std::vector<Tri>& g_batch = *new std::vector<Tri>;

struct Pool {
    std::mutex m;
    std::condition_variable wake, done;
    unsigned threads = 1;       // workers, the calling thread included
    uint64_t generation = 0;    // bumped for each job
    unsigned finished = 0;      // helper threads done with this job
    BoardRowJob job = nullptr;
    const void* context = nullptr;
};

Pool* g_pool;

void helper_main(Pool* pool, unsigned phase) {
    uint64_t seen = 0;
    for (;;) {
        BoardRowJob job;
        const void* context;
        {
            std::unique_lock<std::mutex> lock(pool->m);
            pool->wake.wait(lock, [&] { return pool->generation != seen; });
            seen = pool->generation;
            job = pool->job;
            context = pool->context;
        }
        job(context, phase, pool->threads);
        bool last;
        {
            std::lock_guard<std::mutex> lock(pool->m);
            last = ++pool->finished == pool->threads - 1;
        }
        if (last) pool->done.notify_one();
    }
}

// The cores this process may run on: a run pinned to one core gets one
// thread, not helpers time-sliced on it.
unsigned usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return unsigned(n);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

// A forked child has none of the parent's threads: it starts its own.
void forget_pool_in_child() { g_pool = nullptr; }

Pool* pool() {
    static bool hooked = false;
    if (!hooked) {
        hooked = true;
        pthread_atfork(nullptr, nullptr, forget_pool_in_child);
    }
    if (g_pool) return g_pool;
    // Never freed: the helpers wait on it for the life of the process.
    Pool* p = new Pool;
    p->threads = std::max(1u, std::min(usable_cores(), MAX_THREADS));
    for (unsigned i = 1; i < p->threads; ++i) {
        try {
            std::thread(helper_main, p, i).detach();
        } catch (...) {
            p->threads = i;
            break;
        }
    }
    g_pool = p;
    return p;
}

void draw_share(const void* context, unsigned phase, unsigned step) {
    const std::vector<Tri>& batch = *static_cast<const std::vector<Tri>*>(context);
    for (const Tri& t : batch) draw_rows(t, int(phase), int(step));
}

void draw_batch() {
    if (g_batch.empty()) return;
    board_parallel_rows(draw_share, &g_batch);
    g_batch.clear();
}

// A triangle of screen vertices (already within the coordinate limit).
void triangle(const GrVertex* va, const GrVertex* vb, const GrVertex* vc) {
    Board& b = g_board;
    const BoardRender& rs = b.rs;
    const GrVertex* v[3] = {va, vb, vc};
    int64_t X[3], Y[3];
    for (int i = 0; i < 3; ++i) {
        X[i] = std::llrint(double(v[i]->x) * 16.0);
        Y[i] = std::llrint(double(screen_y(v[i]->y)) * 16.0);
    }
    int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
    if (area == 0) return;
    if ((rs.cull == GR_CULL_NEGATIVE && area < 0) || (rs.cull == GR_CULL_POSITIVE && area > 0)) return;
    if (area < 0) {  // one winding for the edge tests
        std::swap(v[1], v[2]);
        std::swap(X[1], X[2]);
        std::swap(Y[1], Y[2]);
        area = -area;
    }
    int64_t minX = std::min({X[0], X[1], X[2]}), maxX = std::max({X[0], X[1], X[2]});
    int64_t minY = std::min({Y[0], Y[1], Y[2]}), maxY = std::max({Y[0], Y[1], Y[2]});
    // Pixel px's centre is px * 16 + 8.
    const auto first = [](int64_t lo) { return int((lo - 8 + 15 + (int64_t(1) << 40)) / 16 - (int64_t(1) << 36)); };
    const auto last = [](int64_t hi) { return int((hi - 8 + (int64_t(1) << 40)) / 16 - (int64_t(1) << 36)); };
    const int x0 = std::max(first(minX), rs.clip_minx), x1 = std::min(last(maxX), rs.clip_maxx - 1);
    const int y0 = std::max(first(minY), rs.clip_miny), y1 = std::min(last(maxY), rs.clip_maxy - 1);
    if (x0 > x1 || y0 > y1) return;

    Prim prim;
    if (!prepare(&prim)) return;  // may remake texels: before this triangle joins the batch
    if (g_batch.size() >= BATCH_LIMIT) draw_batch();
    if (g_batch.capacity() < BATCH_LIMIT) g_batch.reserve(BATCH_LIMIT);  // never moves: p.rs points inside
    g_batch.emplace_back();
    Tri& t = g_batch.back();
    Prim& p = t.p;
    p = prim;
    t.rs = rs;
    p.rs = &t.rs;

    // Attribute planes through the snapped vertices.
    float at[3][A_COUNT];
    for (int i = 0; i < 3; ++i) vertex_attributes(v[i], at[i]);
    const double x10 = double(X[1] - X[0]) / 16.0, y10 = double(Y[1] - Y[0]) / 16.0;
    const double x20 = double(X[2] - X[0]) / 16.0, y20 = double(Y[2] - Y[0]) / 16.0;
    const double det = x10 * y20 - x20 * y10;
    for (int k = 0; k < A_COUNT; ++k) {
        const double d1 = double(at[1][k]) - at[0][k], d2 = double(at[2][k]) - at[0][k];
        p.p[k].v0 = at[0][k];
        p.p[k].dx = float((d1 * y20 - d2 * y10) / det);
        p.p[k].dy = float((d2 * x10 - d1 * x20) / det);
    }
    t.ref_x = float(X[0]) / 16.0f;
    t.ref_y = float(Y[0]) / 16.0f;

    // Edge functions, inside when >= 0; edges that are neither top nor left
    // leave their own pixels out.
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        t.X[i] = X[i];
        t.Y[i] = Y[i];
        t.ex[i] = X[j] - X[i];
        t.ey[i] = Y[j] - Y[i];
        const bool top_left = (t.ey[i] == 0 && t.ex[i] > 0) || t.ey[i] < 0;
        t.bias[i] = top_left ? 0 : -1;
    }
    t.x0 = x0;
    t.x1 = x1;
    t.y0 = y0;
    t.y1 = y1;

    // Only the attributes this state reads are worked out per pixel.
    t.na = 0;
    for (int k = 0; k < A_COUNT; ++k) {
        if ((k == A_SOW || k == A_TOW) && !p.use_texture) continue;
        if (k == A_OOZ && (!p.depth || p.depth_w)) continue;
        t.active[t.na++] = k;
    }
    t.span = choose_span(t);
    if (g_board.lock_read || g_board.lock_direct_write) draw_batch();
}

// One clip-window edge of the polygon clipper: keeps the side where
// sign * (coord - limit) >= 0. Worked in double: the far corners of a
// clipped triangle may lie a long way off.
struct ClipVertex {
    double f[sizeof(GrVertex) / sizeof(float)];
};

int clip_polygon(const ClipVertex* in, int n, ClipVertex* out, int coord, double limit, double sign) {
    int m = 0;
    for (int i = 0; i < n; ++i) {
        const ClipVertex& a = in[i];
        const ClipVertex& c = in[(i + 1) % n];
        const double da = sign * (a.f[coord] - limit), dc = sign * (c.f[coord] - limit);
        if (da >= 0.0) out[m++] = a;
        if ((da >= 0.0) != (dc >= 0.0)) {
            const double t = da / (da - dc);
            ClipVertex& v = out[m++];
            for (size_t k = 0; k < sizeof v.f / sizeof v.f[0]; ++k) v.f[k] = a.f[k] + (c.f[k] - a.f[k]) * t;
            v.f[coord] = limit;
        }
    }
    return m;
}

}  // namespace

void board_flush() { draw_batch(); }

void board_parallel_rows(BoardRowJob job, const void* context) {
    Pool* p = pool();
    if (p->threads <= 1) {
        job(context, 0, 1);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(p->m);
        p->job = job;
        p->context = context;
        p->finished = 0;
        ++p->generation;
    }
    p->wake.notify_all();
    job(context, 0, p->threads);
    std::unique_lock<std::mutex> lock(p->m);
    p->done.wait(lock, [&] { return p->finished == p->threads - 1; });
}

BOARD_API void grDrawTriangle(const GrVertex* a, const GrVertex* b, const GrVertex* c) {
    if (!a || !b || !c || !g_board.open) return;
    for (const GrVertex* v : {a, b, c})
        if (!coord_ok(v->x) || !coord_ok(v->y)) return;  // beyond what the set-up takes: nothing drawn
    triangle(a, b, c);
}

BOARD_API void guDrawTriangleWithClip(const GrVertex* a, const GrVertex* b, const GrVertex* c) {
    Board& bd = g_board;
    if (!a || !b || !c || !bd.open) return;
    for (const GrVertex* v : {a, b, c})
        if (!std::isfinite(v->x) || !std::isfinite(v->y)) return;
    // Clip to the clip window in the caller's coordinates, then draw the fan.
    static_assert(sizeof(GrVertex) % sizeof(float) == 0 && offsetof(GrVertex, x) == 0 && offsetof(GrVertex, y) == 4);
    ClipVertex poly[2][9];
    const GrVertex* in[3] = {a, b, c};
    for (int i = 0; i < 3; ++i) {
        float f[sizeof(GrVertex) / sizeof(float)];
        std::memcpy(f, in[i], sizeof f);
        for (size_t k = 0; k < sizeof f / sizeof f[0]; ++k) poly[0][i].f[k] = f[k];
    }
    double miny = bd.rs.clip_miny, maxy = bd.rs.clip_maxy;
    if (bd.origin == GR_ORIGIN_LOWER_LEFT) {
        miny = bd.height - bd.rs.clip_maxy;
        maxy = bd.height - bd.rs.clip_miny;
    }
    int n = clip_polygon(poly[0], 3, poly[1], 0, bd.rs.clip_minx, 1.0);
    n = clip_polygon(poly[1], n, poly[0], 0, bd.rs.clip_maxx, -1.0);
    n = clip_polygon(poly[0], n, poly[1], 1, miny, 1.0);
    n = clip_polygon(poly[1], n, poly[0], 1, maxy, -1.0);
    GrVertex fan[9];
    for (int i = 0; i < n; ++i) {
        float f[sizeof(GrVertex) / sizeof(float)];
        for (size_t k = 0; k < sizeof f / sizeof f[0]; ++k) f[k] = float(poly[0][i].f[k]);
        std::memcpy(&fan[i], f, sizeof f);
    }
    for (int i = 1; i + 1 < n; ++i) triangle(&fan[0], &fan[i], &fan[i + 1]);
}

BOARD_API void grDrawLine(const GrVertex* a, const GrVertex* b) {
    Board& bd = g_board;
    if (!a || !b || !bd.open) return;
    for (const GrVertex* v : {a, b})
        if (!coord_ok(v->x) || !coord_ok(v->y)) return;
    board_flush();
    Prim p;
    if (!prepare(&p)) return;
    float at[2][A_COUNT];
    vertex_attributes(a, at[0]);
    vertex_attributes(b, at[1]);
    for (int k = 0; k < A_COUNT; ++k) p.p[k] = {at[0][k], 0.0f, 0.0f};
    const int x0 = int(std::floor(a->x)), y0 = int(std::floor(screen_y(a->y)));
    const int x1 = int(std::floor(b->x)), y1 = int(std::floor(screen_y(b->y)));
    const int dx = x1 - x0, dy = y1 - y0;
    const int steps = std::max(std::abs(dx), std::abs(dy));
    const BoardRender& rs = bd.rs;
    float attr[A_COUNT];
    for (int i = 0; i <= steps; ++i) {
        const float t = steps ? float(i) / float(steps) : 0.0f;
        // Bresenham's pixels: the minor axis rounds half away from the start.
        const int x = x0 + (steps ? int(std::floor(double(dx) * i / steps + 0.5)) : 0);
        const int y = y0 + (steps ? int(std::floor(double(dy) * i / steps + 0.5)) : 0);
        if (x < rs.clip_minx || x >= rs.clip_maxx || y < rs.clip_miny || y >= rs.clip_maxy) continue;
        for (int k = 0; k < A_COUNT; ++k) attr[k] = at[0][k] + (at[1][k] - at[0][k]) * t;
        fragment(p, x, y, attr);
    }
}
