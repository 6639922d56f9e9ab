// The 3D board library's programming interface (Glide 2.x): its types,
// constants and records, and the 49 procedures module "glide2x" exports.
//
// Records are the board's own layouts; GrVertex is the 60-byte vertex a
// program's vertex records mirror. A program binds the procedures by name
// at run time; the board library defines them.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Basic types
// ---------------------------------------------------------------------------
typedef uint8_t FxU8;
typedef int8_t FxI8;
typedef uint16_t FxU16;
typedef int16_t FxI16;
typedef uint32_t FxU32;
typedef int32_t FxI32;
// A full int, so it takes four bytes in a record. Test it for nonzero: a comparison with FXTRUE
// misses every other true value.
typedef int FxBool;
typedef float FxFloat;

constexpr FxBool FXFALSE = 0;
constexpr FxBool FXTRUE = 1;

typedef FxU32 GrColor_t;   // a colour word in the format chosen at grSstWinOpen
typedef FxU8 GrAlpha_t;
// Unsigned, with all ones for no texture (GR_NULL_MIPMAP_HANDLE), so tests such as id < 0 or !id
// do not find the null handle.
typedef FxU32 GrMipMapId_t;
typedef FxU8 GrFog_t;
// This and the aliases below are all the same int type. The compiler accepts a buffer where a
// write mode belongs, so argument order has to be checked by eye.
typedef FxI32 GrChipID_t;
typedef FxI32 GrScreenResolution_t;
typedef FxI32 GrScreenRefresh_t;
typedef FxI32 GrColorFormat_t;
typedef FxI32 GrOriginLocation_t;
typedef FxI32 GrBuffer_t;
typedef FxI32 GrLock_t;
typedef FxI32 GrLfbWriteMode_t;
typedef FxI32 GrLfbSrcFmt_t;
typedef FxI32 GrDepthBufferMode_t;
typedef FxI32 GrCmpFnc_t;
typedef FxI32 GrCullMode_t;
typedef FxI32 GrColorCombineFnc_t;
typedef FxI32 GrAlphaBlendFnc_t;
typedef FxI32 GrCombineFunction_t;
typedef FxI32 GrCombineFactor_t;
typedef FxI32 GrCombineLocal_t;
typedef FxI32 GrCombineOther_t;
typedef FxI32 GrAlphaSource_t;
typedef FxI32 GrChromakeyMode_t;
typedef FxI32 GrMipMapMode_t;
typedef FxI32 GrTextureCombineFnc_t;
typedef FxI32 GrTexTable_t;
typedef FxI32 GrTextureFormat_t;
typedef FxI32 GrLOD_t;
typedef FxI32 GrAspectRatio_t;
typedef FxI32 GrTextureClampMode_t;
typedef FxI32 GrTextureFilterMode_t;
typedef FxI32 GrFogMode_t;
typedef FxI32 GrSstType;

// ---------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------
constexpr GrScreenResolution_t GR_RESOLUTION_320x200 = 0, GR_RESOLUTION_320x240 = 1, GR_RESOLUTION_400x256 = 2,
                               GR_RESOLUTION_512x384 = 3, GR_RESOLUTION_640x200 = 4, GR_RESOLUTION_640x350 = 5,
                               GR_RESOLUTION_640x400 = 6, GR_RESOLUTION_640x480 = 7, GR_RESOLUTION_800x600 = 8,
                               GR_RESOLUTION_960x720 = 9, GR_RESOLUTION_856x480 = 10;
// The codes are not in order of rate: 85 Hz is 7, after 100 Hz at 6. Compare them for equality
// only.
constexpr GrScreenRefresh_t GR_REFRESH_60Hz = 0, GR_REFRESH_70Hz = 1, GR_REFRESH_72Hz = 2, GR_REFRESH_75Hz = 3,
                            GR_REFRESH_80Hz = 4, GR_REFRESH_90Hz = 5, GR_REFRESH_100Hz = 6, GR_REFRESH_85Hz = 7,
                            GR_REFRESH_120Hz = 8;

// The letters run from the high byte to the low one. Red with alpha 0x80 is 0x80FF0000 in ARGB,
// 0x800000FF in ABGR, 0xFF000080 in RGBA and 0x0000FF80 in BGRA.
constexpr GrColorFormat_t GR_COLORFORMAT_ARGB = 0, GR_COLORFORMAT_ABGR = 1, GR_COLORFORMAT_RGBA = 2,
                          GR_COLORFORMAT_BGRA = 3;
constexpr GrOriginLocation_t GR_ORIGIN_UPPER_LEFT = 0, GR_ORIGIN_LOWER_LEFT = 1;

constexpr GrBuffer_t GR_BUFFER_FRONTBUFFER = 0, GR_BUFFER_BACKBUFFER = 1, GR_BUFFER_AUXBUFFER = 2,
                     GR_BUFFER_DEPTHBUFFER = 3, GR_BUFFER_ALPHABUFFER = 4, GR_BUFFER_TRIPLEBUFFER = 5;

// Two independent settings joined in one word: bit 0 is the direction, bit 4 the waiting.
// READ_ONLY and IDLE are both 0, so they can't be found with an and; test for WRITE_ONLY or NOIDLE
// being absent. 0x11 is a write lock that does not wait.
constexpr GrLock_t GR_LFB_READ_ONLY = 0x00, GR_LFB_WRITE_ONLY = 0x01, GR_LFB_IDLE = 0x00, GR_LFB_NOIDLE = 0x10;
constexpr GrLfbWriteMode_t GR_LFBWRITEMODE_565 = 0x0, GR_LFBWRITEMODE_555 = 0x1, GR_LFBWRITEMODE_1555 = 0x2,
                           GR_LFBWRITEMODE_888 = 0x4, GR_LFBWRITEMODE_8888 = 0x5, GR_LFBWRITEMODE_ANY = 0xFF;
constexpr GrLfbSrcFmt_t GR_LFB_SRC_FMT_565 = 0x00, GR_LFB_SRC_FMT_555 = 0x01, GR_LFB_SRC_FMT_1555 = 0x02,
                        GR_LFB_SRC_FMT_888 = 0x04, GR_LFB_SRC_FMT_8888 = 0x05;

// In the w modes a smaller stored depth is nearer. board_w_depth gives 0 for w = 1, 0x1800 for w =
// 3 (exponent 1, fraction one half) and 0xFFFF from 65535 on.
constexpr GrDepthBufferMode_t GR_DEPTHBUFFER_DISABLE = 0, GR_DEPTHBUFFER_ZBUFFER = 1, GR_DEPTHBUFFER_WBUFFER = 2,
                              GR_DEPTHBUFFER_ZBUFFER_COMPARE_TO_BIAS = 3, GR_DEPTHBUFFER_WBUFFER_COMPARE_TO_BIAS = 4;
// Each code is a set of accepted outcomes: 1 less, 2 equal, 4 greater. LEQUAL is 1 + 2 = 3,
// NOTEQUAL is 1 + 4 = 5, ALWAYS is all three. The alpha test uses the same codes.
constexpr GrCmpFnc_t GR_CMP_NEVER = 0, GR_CMP_LESS = 1, GR_CMP_EQUAL = 2, GR_CMP_LEQUAL = 3, GR_CMP_GREATER = 4,
                     GR_CMP_NOTEQUAL = 5, GR_CMP_GEQUAL = 6, GR_CMP_ALWAYS = 7;
constexpr GrCullMode_t GR_CULL_DISABLE = 0, GR_CULL_NEGATIVE = 1, GR_CULL_POSITIVE = 2;

// Presets for guColorCombineFunction. BoardRender has no field for the preset, only the cc_
// function, factor, local, other and invert, so those are what a saved state brings back.
constexpr GrColorCombineFnc_t GR_COLORCOMBINE_ZERO = 0x0, GR_COLORCOMBINE_CCRGB = 0x1, GR_COLORCOMBINE_ITRGB = 0x2,
                              GR_COLORCOMBINE_ITRGB_DELTA0 = 0x3, GR_COLORCOMBINE_DECAL_TEXTURE = 0x4,
                              GR_COLORCOMBINE_TEXTURE_TIMES_CCRGB = 0x5, GR_COLORCOMBINE_TEXTURE_TIMES_ITRGB = 0x6,
                              GR_COLORCOMBINE_TEXTURE_TIMES_ITRGB_DELTA0 = 0x7,
                              GR_COLORCOMBINE_TEXTURE_TIMES_ITRGB_ADD_ALPHA = 0x8,
                              GR_COLORCOMBINE_TEXTURE_TIMES_ALPHA = 0x9,
                              GR_COLORCOMBINE_TEXTURE_TIMES_ALPHA_ADD_ITRGB = 0xA,
                              GR_COLORCOMBINE_TEXTURE_ADD_ITRGB = 0xB, GR_COLORCOMBINE_TEXTURE_SUB_ITRGB = 0xC,
                              GR_COLORCOMBINE_CCRGB_BLEND_ITRGB_ON_TEXALPHA = 0xD, GR_COLORCOMBINE_DIFF_SPEC_A = 0xE,
                              GR_COLORCOMBINE_DIFF_SPEC_B = 0xF, GR_COLORCOMBINE_ONE = 0x10;

// SRC_COLOR and DST_COLOR share a code, as do their ONE_MINUS forms: the position decides. As a
// source factor 0x2 means the destination's colour, as a destination factor the source's. Code
// that interprets a factor must know which side it is on.
constexpr GrAlphaBlendFnc_t GR_BLEND_ZERO = 0x0, GR_BLEND_SRC_ALPHA = 0x1, GR_BLEND_SRC_COLOR = 0x2,
                            GR_BLEND_DST_COLOR = 0x2, GR_BLEND_DST_ALPHA = 0x3, GR_BLEND_ONE = 0x4,
                            GR_BLEND_ONE_MINUS_SRC_ALPHA = 0x5, GR_BLEND_ONE_MINUS_SRC_COLOR = 0x6,
                            GR_BLEND_ONE_MINUS_DST_COLOR = 0x6, GR_BLEND_ONE_MINUS_DST_ALPHA = 0x7,
                            GR_BLEND_ALPHA_SATURATE = 0xF;

// Several names share a value, so a switch can hold only one of each pair as a case. BLEND
// computes factor * (other - local) + local: with factor 0.25, other 200 and local 100 it gives
// 125. The last code is 0x10, not 0xA, so a table indexed by function needs 17 places.
constexpr GrCombineFunction_t GR_COMBINE_FUNCTION_ZERO = 0x0, GR_COMBINE_FUNCTION_NONE = 0x0,
                              GR_COMBINE_FUNCTION_LOCAL = 0x1, GR_COMBINE_FUNCTION_LOCAL_ALPHA = 0x2,
                              GR_COMBINE_FUNCTION_SCALE_OTHER = 0x3, GR_COMBINE_FUNCTION_BLEND_OTHER = 0x3,
                              GR_COMBINE_FUNCTION_SCALE_OTHER_ADD_LOCAL = 0x4,
                              GR_COMBINE_FUNCTION_SCALE_OTHER_ADD_LOCAL_ALPHA = 0x5,
                              GR_COMBINE_FUNCTION_SCALE_OTHER_MINUS_LOCAL = 0x6,
                              GR_COMBINE_FUNCTION_SCALE_OTHER_MINUS_LOCAL_ADD_LOCAL = 0x7,
                              GR_COMBINE_FUNCTION_BLEND = 0x7,
                              GR_COMBINE_FUNCTION_SCALE_OTHER_MINUS_LOCAL_ADD_LOCAL_ALPHA = 0x8,
                              GR_COMBINE_FUNCTION_SCALE_MINUS_LOCAL_ADD_LOCAL = 0x9,
                              GR_COMBINE_FUNCTION_BLEND_LOCAL = 0x9,
                              GR_COMBINE_FUNCTION_SCALE_MINUS_LOCAL_ADD_LOCAL_ALPHA = 0x10;
// Bit 3 means one minus the factor in the low bits: LOCAL 0x1 becomes ONE_MINUS_LOCAL 0x9,
// TEXTURE_ALPHA 0x4 becomes 0xC, and ZERO becomes ONE.
constexpr GrCombineFactor_t GR_COMBINE_FACTOR_ZERO = 0x0, GR_COMBINE_FACTOR_NONE = 0x0,
                            GR_COMBINE_FACTOR_LOCAL = 0x1, GR_COMBINE_FACTOR_OTHER_ALPHA = 0x2,
                            GR_COMBINE_FACTOR_LOCAL_ALPHA = 0x3, GR_COMBINE_FACTOR_TEXTURE_ALPHA = 0x4,
                            GR_COMBINE_FACTOR_ONE = 0x8, GR_COMBINE_FACTOR_ONE_MINUS_LOCAL = 0x9,
                            GR_COMBINE_FACTOR_ONE_MINUS_OTHER_ALPHA = 0xA,
                            GR_COMBINE_FACTOR_ONE_MINUS_LOCAL_ALPHA = 0xB,
                            GR_COMBINE_FACTOR_ONE_MINUS_TEXTURE_ALPHA = 0xC;
constexpr GrCombineLocal_t GR_COMBINE_LOCAL_ITERATED = 0x0, GR_COMBINE_LOCAL_CONSTANT = 0x1,
                           GR_COMBINE_LOCAL_DEPTH = 0x2;
// Not the numbering of the local codes: 0x1 is the texture here but the constant colour there.
constexpr GrCombineOther_t GR_COMBINE_OTHER_ITERATED = 0x0, GR_COMBINE_OTHER_TEXTURE = 0x1,
                           GR_COMBINE_OTHER_CONSTANT = 0x2;
constexpr GrAlphaSource_t GR_ALPHASOURCE_CC_ALPHA = 0x0, GR_ALPHASOURCE_ITERATED_ALPHA = 0x1,
                          GR_ALPHASOURCE_TEXTURE_ALPHA = 0x2,
                          GR_ALPHASOURCE_TEXTURE_ALPHA_TIMES_ITERATED_ALPHA = 0x3;
constexpr GrChromakeyMode_t GR_CHROMAKEY_DISABLE = 0x0, GR_CHROMAKEY_ENABLE = 0x1;

// GrVertex has GLIDE_NUM_TMU (2) texture records, so GR_TMU2 must not be used as an index into
// tmuvtx.
constexpr GrChipID_t GR_TMU0 = 0x0, GR_TMU1 = 0x1, GR_TMU2 = 0x2;
constexpr GrMipMapMode_t GR_MIPMAP_DISABLE = 0x0, GR_MIPMAP_NEAREST = 0x1, GR_MIPMAP_NEAREST_DITHER = 0x2;
constexpr GrTextureCombineFnc_t GR_TEXTURECOMBINE_ZERO = 0x0, GR_TEXTURECOMBINE_DECAL = 0x1,
                                GR_TEXTURECOMBINE_OTHER = 0x2, GR_TEXTURECOMBINE_ADD = 0x3,
                                GR_TEXTURECOMBINE_MULTIPLY = 0x4, GR_TEXTURECOMBINE_SUBTRACT = 0x5,
                                GR_TEXTURECOMBINE_ONE = 0xA;
// Tells grTexDownloadTable what its untyped pointer leads to: a GuNccTable for the two NCC codes,
// a GuTexPalette of 1024 bytes for the palette. The two differ in size, so code and pointer must
// agree.
constexpr GrTexTable_t GR_TEXTABLE_NCC0 = 0x0, GR_TEXTABLE_NCC1 = 0x1, GR_TEXTABLE_PALETTE = 0x2;
constexpr FxU32 GR_MIPMAPLEVELMASK_EVEN = 0x1, GR_MIPMAPLEVELMASK_ODD = 0x2, GR_MIPMAPLEVELMASK_BOTH = 0x3;

// Formats below 0x8 have one byte per texel, those from 0x8 to 0xE two. A 256x256 level takes
// 65536 bytes in P_8 and 131072 in RGB_565.
constexpr GrTextureFormat_t GR_TEXFMT_RGB_332 = 0x0, GR_TEXFMT_YIQ_422 = 0x1, GR_TEXFMT_ALPHA_8 = 0x2,
                            GR_TEXFMT_INTENSITY_8 = 0x3, GR_TEXFMT_ALPHA_INTENSITY_44 = 0x4, GR_TEXFMT_P_8 = 0x5,
                            GR_TEXFMT_ARGB_8332 = 0x8, GR_TEXFMT_AYIQ_8422 = 0x9, GR_TEXFMT_RGB_565 = 0xA,
                            GR_TEXFMT_ARGB_1555 = 0xB, GR_TEXFMT_ARGB_4444 = 0xC,
                            GR_TEXFMT_ALPHA_INTENSITY_88 = 0xD, GR_TEXFMT_AP_88 = 0xE;
// The texture kit's source format: 32-bit texels 0xAARRGGBB (bytes B, G, R, A).
constexpr GrTextureFormat_t GR_TEXFMT_ARGB_8888 = 0x10;

// The longer side is 256 >> code, so a larger code is a smaller level. A texture from GR_LOD_64
// (2) down to GR_LOD_1 (8) has 8 - 2 + 1 = 7 levels; the full range has nine, the length of
// BoardTexture's arrays.
constexpr GrLOD_t GR_LOD_256 = 0x0, GR_LOD_128 = 0x1, GR_LOD_64 = 0x2, GR_LOD_32 = 0x3, GR_LOD_16 = 0x4,
                  GR_LOD_8 = 0x5, GR_LOD_4 = 0x6, GR_LOD_2 = 0x7, GR_LOD_1 = 0x8;
// Width to height. The LOD gives the longer side and the shorter is that shifted right by the
// code's distance from 1x1 (3), at least 1: 2x1 at GR_LOD_64 is 64x32, 1x4 is 16x64.
constexpr GrAspectRatio_t GR_ASPECT_8x1 = 0x0, GR_ASPECT_4x1 = 0x1, GR_ASPECT_2x1 = 0x2, GR_ASPECT_1x1 = 0x3,
                          GR_ASPECT_1x2 = 0x4, GR_ASPECT_1x4 = 0x5, GR_ASPECT_1x8 = 0x6;
constexpr GrTextureClampMode_t GR_TEXTURECLAMP_WRAP = 0x0, GR_TEXTURECLAMP_CLAMP = 0x1;
constexpr GrTextureFilterMode_t GR_TEXTUREFILTER_POINT_SAMPLED = 0x0, GR_TEXTUREFILTER_BILINEAR = 0x1;
constexpr GrMipMapId_t GR_NULL_MIPMAP_HANDLE = 0xFFFFFFFFu;

constexpr GrFogMode_t GR_FOG_DISABLE = 0x0, GR_FOG_WITH_ITERATED_ALPHA = 0x1, GR_FOG_WITH_TABLE = 0x2;
// Four entries for each doubling of w: by the formula of board_fog_index_w entry 0 stands at w =
// 1, entry 4 at 2 and entry 63 at 52428.8. Beyond either end board_fog_at holds the end value.
constexpr int GR_FOG_TABLE_SIZE = 64;

constexpr GrSstType GR_SSTTYPE_VOODOO = 0, GR_SSTTYPE_SST96 = 1, GR_SSTTYPE_AT3D = 2, GR_SSTTYPE_Voodoo2 = 3;
// Part of the vertex layout: 36 bytes before the texture records plus 2 * 12 makes the 60 that
// programs pass. Another count would break their records.
constexpr int GLIDE_NUM_TMU = 2;
constexpr int GR_MAX_NUM_SST = 4;

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------
struct GrTmuVertex {
    // s / w, t / w and 1 / w vary linearly across the screen, while s and t do not; they are
    // recovered per pixel by division. With s = 128 and w = 4, sow is 32 and 1 / w is 0.25, and 32
    // / 0.25 is 128 again.
    float sow, tow, oow;  // s / w, t / w, 1 / w of one texture unit
};

// x, y on the screen; r, g, b, a 0..255; oow = 1 / w. The board reads x, y,
// r, g, b, a, oow and the first unit's sow and tow; z and ooz are carried.
struct GrVertex {
    float x, y, z;
    float r, g, b;
    // Lies between b and a, so r, g, b, a can't be read as four floats in a row: the fourth would
    // be ooz.
    float ooz;
    float a;
    float oow;
    GrTmuVertex tmuvtx[GLIDE_NUM_TMU];
};
static_assert(sizeof(GrVertex) == 60);
// The size check alone would pass if two floats changed places, so the offsets are pinned as well.
static_assert(offsetof(GrVertex, r) == 12 && offsetof(GrVertex, ooz) == 24 && offsetof(GrVertex, a) == 28 &&
              offsetof(GrVertex, oow) == 32 && offsetof(GrVertex, tmuvtx) == 36);

// A frame-buffer lock: size is set by the caller (20, the record's size on the
// board's own 32-bit machine); the board fills the rest.
struct GrLfbInfo_t {
    int size;
    // Leads to the colour buffer itself for a read or 16-bit write lock, and to a staging copy for
    // a 32-bit write lock. Use it only until the matching grLfbUnlock.
    void* lfbPtr;
    // Step rows by this, not by the screen width: a 16-bit buffer row is BOARD_STRIDE pixels, 1024
    // * 2 = 2048 bytes, even when 640 are shown.
    FxU32 strideInBytes;
    GrLfbWriteMode_t writeMode;
    GrOriginLocation_t origin;
};
// Kept as a number because sizeof(GrLfbInfo_t) grows to 32 where pointers take eight bytes, and
// would not match what a 32-bit program sets.
constexpr int GR_LFBINFO_SIZE = 20;

struct GrTexInfo {
    GrLOD_t smallLod;
    GrLOD_t largeLod;
    GrAspectRatio_t aspectRatio;
    GrTextureFormat_t format;
    void* data;
};

// The narrow-channel compression table of the YIQ formats: 16 Y values and
// 4 I and 4 Q vectors (red, green, blue offsets).
struct GuNccTable {
    FxU8 yRGB[16];
    FxI16 iRGB[4][3];
    FxI16 qRGB[4][3];
    FxU32 packed_data[12];
};

// 256 palette entries 0x00RRGGBB.
struct GuTexPalette {
    FxU32 data[256];
};

// Carries no tag: the texture format tells which member holds data, the palette for P_8 and AP_88,
// the NCC table for the YIQ formats.
union GuTexTable {
    GuNccTable nccTable;
    GuTexPalette palette;
};

struct Gu3dfHeader {
    FxU32 width, height;
    int small_lod, large_lod;
    GrAspectRatio_t aspect_ratio;
    GrTextureFormat_t format;
};

// Filled in two steps: gu3dfGetInfo reads the header and sets mem_required, the caller points data
// at that many bytes, then gu3dfLoad reads the texels into it.
struct Gu3dfInfo {
    Gu3dfHeader header;
    GuTexTable table;
    void* data;
    FxU32 mem_required;
};

// The board description of grSstQueryHardware.
struct GrVoodooConfig_t {
    int fbRam;      // MB
    int fbiRev;
    int nTexelfx;
    FxBool sliDetect;
    int tmuRev[GLIDE_NUM_TMU];
    int tmuRam[GLIDE_NUM_TMU];  // MB
};
struct GrSstConfig_t {
    GrSstType type;
    GrVoodooConfig_t sstBoard;
};
struct GrHwConfiguration {
    int num_sst;
    GrSstConfig_t SSTs[GR_MAX_NUM_SST];
};

// Saved rendering state (grGlideGetState / grGlideSetState); its contents
// are the board's own.
struct GrState {
    // 512 bytes, room enough for BoardRender, which a static_assert in board.h checks. Programs
    // allocate this record, so its size must stay even when BoardRender grows.
    FxU32 pad[128];
};

// ---------------------------------------------------------------------------
// The 49 procedures of module "glide2x"
// ---------------------------------------------------------------------------
extern "C" {

// start, stop
void grGlideInit(void);
FxBool grSstQueryHardware(GrHwConfiguration* hwconfig);  // 0: no board
void grSstSelect(int which_sst);
FxBool grSstWinOpen(FxU32 hwnd, GrScreenResolution_t resolution, GrScreenRefresh_t refresh,
                    GrColorFormat_t color_format, GrOriginLocation_t origin, int num_color_buffers,
                    int num_aux_buffers);  // 0: failure
void grGlideShutdown(void);

// buffers
void grRenderBuffer(GrBuffer_t buffer);
void grBufferSwap(int swap_interval);
int grBufferNumPending(void);
// Sets colour and depth together. With a w-buffer, a depth of 0xFFFF is the farthest.
void grBufferClear(GrColor_t color, GrAlpha_t alpha, FxU16 depth);  // inside the clip window
void grClipWindow(FxU32 minx, FxU32 miny, FxU32 maxx, FxU32 maxy);  // maxima exclusive

// frame buffer
FxBool grLfbLock(GrLock_t type, GrBuffer_t buffer, GrLfbWriteMode_t write_mode, GrOriginLocation_t origin,
                 FxBool pixel_pipeline, GrLfbInfo_t* info);
// Pixels of a 32-bit write lock reach the colour buffer here, and only those that differ from what
// the lock found.
FxBool grLfbUnlock(GrLock_t type, GrBuffer_t buffer);
void grLfbWriteColorFormat(GrColorFormat_t color_format);
FxBool grLfbReadRegion(GrBuffer_t src_buffer, FxU32 src_x, FxU32 src_y, FxU32 src_width, FxU32 src_height,
                       FxU32 dst_stride, void* dst_data);
FxBool grLfbWriteRegion(GrBuffer_t dst_buffer, FxU32 dst_x, FxU32 dst_y, GrLfbSrcFmt_t src_format,
                        FxU32 src_width, FxU32 src_height, FxI32 src_stride, void* src_data);
void grGlideGetState(GrState* state);
// Restores settings, not memory: the state holds the source texture's id but no texels, palette or
// NCC tables, so a table downloaded since the save stays in force.
void grGlideSetState(const GrState* state);
void grDisableAllEffects(void);

// depth
void grDepthBufferMode(GrDepthBufferMode_t mode);
void grDepthBufferFunction(GrCmpFnc_t function);
void grDepthMask(FxBool mask);
void grCullMode(GrCullMode_t mode);
void grDepthBiasLevel(FxI16 level);

// colour, alpha
void guColorCombineFunction(GrColorCombineFnc_t function);
void grConstantColorValue(GrColor_t value);
void grAlphaBlendFunction(GrAlphaBlendFnc_t rgb_sf, GrAlphaBlendFnc_t rgb_df, GrAlphaBlendFnc_t alpha_sf,
                          GrAlphaBlendFnc_t alpha_df);
void grAlphaTestFunction(GrCmpFnc_t function);
void grAlphaTestReferenceValue(GrAlpha_t value);
void grAlphaCombine(GrCombineFunction_t function, GrCombineFactor_t factor, GrCombineLocal_t local,
                    GrCombineOther_t other, FxBool invert);
void guAlphaSource(GrAlphaSource_t mode);
void grChromakeyMode(GrChromakeyMode_t mode);
void grChromakeyValue(GrColor_t value);

// textures
void grTexMipMapMode(GrChipID_t tmu, GrMipMapMode_t mode, FxBool lod_blend);
void grTexCombineFunction(GrChipID_t tmu, GrTextureCombineFnc_t function);
void guTexSource(GrMipMapId_t mmid);
// Formats that use a table are decoded before drawing, so a download makes those texels stale and
// they are made again at the next draw. Triangles still waiting must be drawn first, with the old
// table.
void grTexDownloadTable(GrChipID_t tmu, GrTexTable_t type, void* data);
FxU32 grTexTextureMemRequired(FxU32 even_odd, GrTexInfo* info);
GrMipMapId_t guTexAllocateMemory(GrChipID_t tmu, FxU8 even_odd_mask, int width, int height,
                                 GrTextureFormat_t format, GrMipMapMode_t mipmap_mode, GrLOD_t small_lod,
                                 GrLOD_t large_lod, GrAspectRatio_t aspect, GrTextureClampMode_t s_clamp,
                                 GrTextureClampMode_t t_clamp, GrTextureFilterMode_t min_filter,
                                 GrTextureFilterMode_t mag_filter, float lod_bias,
                                 FxBool trilinear);  // GR_NULL_MIPMAP_HANDLE: memory exhausted
void guTexDownloadMipMap(GrMipMapId_t mmid, const void* src, const GuNccTable* ncc_table);
// Releases all textures at once; no procedure here frees a single one. Ids handed out before must
// not be used afterwards.
void guTexMemReset(void);
FxBool gu3dfGetInfo(const char* filename, Gu3dfInfo* info);  // 0: failure
FxBool gu3dfLoad(const char* filename, Gu3dfInfo* info);     // 0: failure

// drawing
void grDrawTriangle(const GrVertex* a, const GrVertex* b, const GrVertex* c);
void grDrawLine(const GrVertex* a, const GrVertex* b);
void guDrawTriangleWithClip(const GrVertex* a, const GrVertex* b, const GrVertex* c);  // to the clip window

// fog
void grFogMode(GrFogMode_t mode);
void grFogColorValue(GrColor_t color);
// Only fills the caller's table; grFogTable puts it to use. Fog rises from 0 at near_z to 255 at
// far_z: with 10 and 110, entry 20 (w = 32) gets about 0.22 * 255 = 56.
void guFogGenerateLinear(GrFog_t table[GR_FOG_TABLE_SIZE], float near_z, float far_z);
void grFogTable(const GrFog_t table[GR_FOG_TABLE_SIZE]);

}  // extern "C"
