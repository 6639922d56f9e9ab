// The virtual 3D board: its memory, its rendering state and the parts of
// the module that share them. Only the board's own files include this.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "pc/board3d/glide.h"
#include "pc/module.h"

#pragma GCC visibility push(hidden)

constexpr int BOARD_STRIDE = 1024;                    // pixels per buffer row
constexpr uint32_t BOARD_FRAME_MEMORY = 4u << 20;     // colour and depth buffers
constexpr uint32_t BOARD_TEXTURE_MEMORY = 4u << 20;   // one texture unit, unless the machine says
constexpr uint32_t BOARD_TEXTURE_MEMORY_MAX = 64u << 20;
constexpr float BOARD_COORD_LIMIT = 32768.0f;         // screen coordinates the set-up takes

// The rendering state grGlideGetState saves and grGlideSetState restores.
struct BoardRender {
    int depth_mode, depth_func, depth_mask, cull, depth_bias;
    int cc_function, cc_factor, cc_local, cc_other, cc_invert;
    int ac_function, ac_factor, ac_local, ac_other, ac_invert;
    GrColor_t constant;
    int blend_rgb_sf, blend_rgb_df, blend_a_sf, blend_a_df;
    int alpha_test, alpha_ref;
    int chroma_mode;
    GrColor_t chroma_value;
    int tex_combine, mipmap_mode, lod_blend;
    GrMipMapId_t source;
    int fog_mode;
    GrColor_t fog_color;
    GrFog_t fog_table[GR_FOG_TABLE_SIZE];
    int render_buffer;
    int clip_minx, clip_miny, clip_maxx, clip_maxy;  // maxima exclusive, within the screen
};
static_assert(sizeof(BoardRender) <= sizeof(GrState));

// A texture in board memory: levels large..small one after the other.
struct BoardMip {
    uint32_t start, size;
    GrTextureFormat_t format;
    GrLOD_t small, large;
    GrAspectRatio_t aspect;
    int s_clamp, t_clamp, min_filter, mag_filter;
    float lod_bias;
    bool loaded;                 // texels downloaded
    bool has_ncc;
    GuNccTable ncc;
    // Texels as 0xAARRGGBB, all levels, made when first drawn after a
    // download or a table change.
    std::vector<uint32_t> argb;
    uint32_t argb_generation;    // 0: not made
};

struct Board {
    const PcModuleHost* host;
    bool inited, open;
    int type;
    int width, height;
    GrColorFormat_t color_format, lfb_format;
    GrOriginLocation_t origin;
    int num_color;
    bool has_aux;
    std::vector<uint16_t> color[3];
    std::vector<uint16_t> depth;
    int front;
    BoardRender rs;
    FxU32 palette[256];
    GuNccTable ncc[2];
    uint32_t table_generation;   // bumped by every table download
    std::vector<uint8_t> tmem;
    uint32_t tmem_used;
    std::vector<BoardMip> mips;
    // The write lock of a 32-bit frame-buffer mode: the pixels the program
    // writes, and as the lock found them; at unlock the ones that differ
    // are what the program wrote.
    bool lfb_locked;
    int lfb_buffer;
    std::vector<uint32_t> lfb_stage;
    std::vector<uint32_t> lfb_found;
    // A read lock or a 16-bit write lock hands the program the buffer
    // itself: while one is held, triangles are drawn as they come.
    bool lock_read, lock_direct_write;
};

extern Board g_board;

// Draws the triangles still waiting in the batch. Called before anything
// reads or writes the buffers, or changes what waiting triangles read.
void board_flush();

// Work shared among the board's threads: each call takes the rows y with
// y % step == phase, and the calls together take every row.
using BoardRowJob = void (*)(const void* context, unsigned phase, unsigned step);
void board_parallel_rows(BoardRowJob job, const void* context);

// The texture memory of the machine's board setting, in bytes.
uint32_t board_texture_memory();

// The colour buffer a GR_BUFFER_* names, or null.
uint16_t* board_buffer(int buffer);
// A colour word of the board's format as bytes.
void board_unpack(GrColor_t c, GrColorFormat_t format, int* r, int* g, int* b, int* a);
GrColor_t board_pack(int r, int g, int b, int a, GrColorFormat_t format);
inline uint16_t board_565(int r, int g, int b) { return uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)); }
inline int board_expand5(unsigned v) { return int((v << 3) | (v >> 2)); }
inline int board_expand6(unsigned v) { return int((v << 2) | (v >> 4)); }

// The exponent field of a float's bits (127 for [1, 2)) and its 23 fraction bits.
inline int board_float_exponent(float v) { return int(std::bit_cast<uint32_t>(v) >> 23 & 255); }
inline uint32_t board_float_fraction(float v) { return std::bit_cast<uint32_t>(v) & 0x7FFFFFu; }

// The 16-bit depth of a w (distance) in the w-buffer's floating form:
// 4 exponent bits and 12 fraction bits, 0xFFFF the farthest. Taken from the
// float's own exponent and top fraction bits.
inline uint16_t board_w_depth(float w) {
    if (!(w >= 1.0f)) return 0;  // nearer than 1, or not a number
    if (w >= 65535.0f) return 0xFFFF;
    return uint16_t((board_float_exponent(w) - 127) << 12 | int(board_float_fraction(w) >> 11));
}

// The w of each fog table entry: entry 4k + j is 2^(k+3) / (8 - j).
float board_fog_index_w(int i);
extern const float* board_fog_w;

// The fog table's value at a w: the entry below and the fraction to the next.
inline float board_fog_at(const GrFog_t* table, float w) {
    const float* W = board_fog_w;
    if (!(w > W[0])) return table[0];
    if (w >= W[GR_FOG_TABLE_SIZE - 1]) return table[GR_FOG_TABLE_SIZE - 1];
    // Entries 4k..4k+3 lie in [2^k, 2^(k+1)) and entry 4k+4 is 2^(k+1): the
    // exponent of w names the group, a few compares the entry W(lo) <= w < W(lo+1).
    int lo = (board_float_exponent(w) - 127) * 4;
    while (W[lo + 1] <= w) ++lo;
    const int hi = lo + 1;
    const float f = (w - W[lo]) / (W[hi] - W[lo]);
    return float(table[lo]) + (float(table[hi]) - float(table[lo])) * f;
}

// Textures (texture.cpp): the drawable form of the current source, or null.
struct BoardTexture {
    const uint32_t* levels[9];
    int w[9], h[9];
    int count;                   // levels
    float scale;                 // texels of the largest level per s or t unit
    int s_clamp, t_clamp;
    bool bilinear_min, bilinear_mag;
    float lod_bias;
};
bool board_texture_current(BoardTexture* out);
void board_textures_reset();

#pragma GCC visibility pop
