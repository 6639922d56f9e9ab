// The Glide procedures as the back end calls them: the module "glide2x" is
// loaded at the first call of any, and each procedure finds its entry by
// its exported name at its own first call. A module or entry that cannot be
// had ends the program (text mode 3, the message, exit code 1).
#include "pc/board3d/glide.h"

#include "pc/pc.h"
#include "toolkit/kbx.h"

namespace {

// Each Glide procedure is defined here as a small forwarder that looks up its real entry once and
// then calls straight through it. A first call goes from the forwarder to qz_glide_bind, which has
// load_module fetch the library if needed and then asks it for the entry by name. The module
// handle is shared by all forwarders, while each keeps its own entry pointer.
// qz_glide_library_present uses the same loading step without ending the program, so it can be
// asked before any Glide call is made.
PcModule* g_glide_module;

// 0 loaded, 1 the loader cannot start, 2 the module cannot be loaded.
int load_module() {
    // Once loaded, the handle is kept and later calls return here at once. After a failure it is
    // still null, so the next call tries again.
    if (g_glide_module) return 0;
    // The loader has to be running before a module can be requested, and its failure has its own
    // code so that the message can tell the two apart.
    if (!pc_module_loader_start()) return 1;
    g_glide_module = pc_module_load("glide2x");
    return g_glide_module ? 0 : 2;
}

// Returns a usable entry or does not return at all, so the forwarders call the result without
// testing it.
PcModuleProc qz_glide_bind(const char* name) {
    switch (load_module()) {
    // No break is needed after either message, because the fatal call ends the program.
    case 1: kbx_fatal_in_text_mode("%s", "Fatal error: unable to initialize DLL loader.");
    case 2: kbx_fatal_in_text_mode("%s", "Fatal error: unable to load DLL.");
    default: break;
    }
    PcModuleProc proc = pc_module_entry(g_glide_module, name);
    // A library that loads but lacks one procedure is noticed only when that procedure is first
    // called, not at start-up.
    if (!proc) kbx_fatal_in_text_mode("%s", "Fatal error: unable to find entry point in DLL.");
    return proc;
}

}  // namespace

// A true answer leaves the module loaded, so the first Glide call afterwards only has to look up
// its entry. It says nothing about whether the single entries exist or a board is fitted.
bool qz_glide_library_present() { return load_module() == 0; }

// The pointer's type is taken from the declaration in glide.h, so a definition here must agree
// with it. The static pointer starts as null and belongs to one forwarder: grBufferSwap(1) looks
// up "grBufferSwap" on its first call, and later calls cost one test and an indirect call. The
// return also serves void procedures, since C++ lets a void function return a void expression.
#define QZ_GLIDE_PROC(ret, name, params, args)                                       \
    extern "C" ret name params {                                                     \
        static decltype(&name) proc;                                                 \
        if (!proc) proc = reinterpret_cast<decltype(&name)>(qz_glide_bind(#name));   \
        return proc args;                                                            \
    }

// In each entry the last list repeats the parameter names in their declared order; two arguments
// of the same type swapped there would still compile. A new procedure needs its declaration in
// glide.h and one entry here.
QZ_GLIDE_PROC(void, grGlideInit, (void), ())
QZ_GLIDE_PROC(FxBool, grSstQueryHardware, (GrHwConfiguration * hw), (hw))
QZ_GLIDE_PROC(void, grSstSelect, (int which), (which))
QZ_GLIDE_PROC(FxBool, grSstWinOpen,
              (FxU32 hwnd, GrScreenResolution_t res, GrScreenRefresh_t ref, GrColorFormat_t cf,
               GrOriginLocation_t org, int ncolor, int naux),
              (hwnd, res, ref, cf, org, ncolor, naux))
QZ_GLIDE_PROC(void, grGlideShutdown, (void), ())

QZ_GLIDE_PROC(void, grRenderBuffer, (GrBuffer_t buffer), (buffer))
QZ_GLIDE_PROC(void, grBufferSwap, (int interval), (interval))
QZ_GLIDE_PROC(int, grBufferNumPending, (void), ())
QZ_GLIDE_PROC(void, grBufferClear, (GrColor_t color, GrAlpha_t alpha, FxU16 depth), (color, alpha, depth))
QZ_GLIDE_PROC(void, grClipWindow, (FxU32 minx, FxU32 miny, FxU32 maxx, FxU32 maxy), (minx, miny, maxx, maxy))

QZ_GLIDE_PROC(FxBool, grLfbLock,
              (GrLock_t type, GrBuffer_t buffer, GrLfbWriteMode_t mode, GrOriginLocation_t org, FxBool pipeline,
               GrLfbInfo_t* info),
              (type, buffer, mode, org, pipeline, info))
QZ_GLIDE_PROC(FxBool, grLfbUnlock, (GrLock_t type, GrBuffer_t buffer), (type, buffer))
QZ_GLIDE_PROC(void, grLfbWriteColorFormat, (GrColorFormat_t cf), (cf))
QZ_GLIDE_PROC(FxBool, grLfbReadRegion,
              (GrBuffer_t src, FxU32 x, FxU32 y, FxU32 w, FxU32 h, FxU32 stride, void* dst),
              (src, x, y, w, h, stride, dst))
QZ_GLIDE_PROC(FxBool, grLfbWriteRegion,
              (GrBuffer_t dst, FxU32 x, FxU32 y, GrLfbSrcFmt_t fmt, FxU32 w, FxU32 h, FxI32 stride, void* src),
              (dst, x, y, fmt, w, h, stride, src))
QZ_GLIDE_PROC(void, grGlideGetState, (GrState * state), (state))
QZ_GLIDE_PROC(void, grGlideSetState, (const GrState* state), (state))
QZ_GLIDE_PROC(void, grDisableAllEffects, (void), ())

QZ_GLIDE_PROC(void, grDepthBufferMode, (GrDepthBufferMode_t mode), (mode))
QZ_GLIDE_PROC(void, grDepthBufferFunction, (GrCmpFnc_t fnc), (fnc))
QZ_GLIDE_PROC(void, grDepthMask, (FxBool mask), (mask))
QZ_GLIDE_PROC(void, grCullMode, (GrCullMode_t mode), (mode))
QZ_GLIDE_PROC(void, grDepthBiasLevel, (FxI16 level), (level))

QZ_GLIDE_PROC(void, guColorCombineFunction, (GrColorCombineFnc_t fnc), (fnc))
QZ_GLIDE_PROC(void, grConstantColorValue, (GrColor_t value), (value))
QZ_GLIDE_PROC(void, grAlphaBlendFunction,
              (GrAlphaBlendFnc_t rgb_sf, GrAlphaBlendFnc_t rgb_df, GrAlphaBlendFnc_t a_sf, GrAlphaBlendFnc_t a_df),
              (rgb_sf, rgb_df, a_sf, a_df))
QZ_GLIDE_PROC(void, grAlphaTestFunction, (GrCmpFnc_t fnc), (fnc))
QZ_GLIDE_PROC(void, grAlphaTestReferenceValue, (GrAlpha_t value), (value))
QZ_GLIDE_PROC(void, grAlphaCombine,
              (GrCombineFunction_t fnc, GrCombineFactor_t factor, GrCombineLocal_t local, GrCombineOther_t other,
               FxBool invert),
              (fnc, factor, local, other, invert))
QZ_GLIDE_PROC(void, guAlphaSource, (GrAlphaSource_t mode), (mode))
QZ_GLIDE_PROC(void, grChromakeyMode, (GrChromakeyMode_t mode), (mode))
QZ_GLIDE_PROC(void, grChromakeyValue, (GrColor_t value), (value))

QZ_GLIDE_PROC(void, grTexMipMapMode, (GrChipID_t tmu, GrMipMapMode_t mode, FxBool blend), (tmu, mode, blend))
QZ_GLIDE_PROC(void, grTexCombineFunction, (GrChipID_t tmu, GrTextureCombineFnc_t fnc), (tmu, fnc))
QZ_GLIDE_PROC(void, guTexSource, (GrMipMapId_t mmid), (mmid))
QZ_GLIDE_PROC(void, grTexDownloadTable, (GrChipID_t tmu, GrTexTable_t type, void* data), (tmu, type, data))
QZ_GLIDE_PROC(FxU32, grTexTextureMemRequired, (FxU32 even_odd, GrTexInfo* info), (even_odd, info))
QZ_GLIDE_PROC(GrMipMapId_t, guTexAllocateMemory,
              (GrChipID_t tmu, FxU8 mask, int w, int h, GrTextureFormat_t fmt, GrMipMapMode_t mm, GrLOD_t small,
               GrLOD_t large, GrAspectRatio_t aspect, GrTextureClampMode_t sc, GrTextureClampMode_t tc,
               GrTextureFilterMode_t minf, GrTextureFilterMode_t magf, float bias, FxBool tri),
              (tmu, mask, w, h, fmt, mm, small, large, aspect, sc, tc, minf, magf, bias, tri))
QZ_GLIDE_PROC(void, guTexDownloadMipMap, (GrMipMapId_t mmid, const void* src, const GuNccTable* ncc),
              (mmid, src, ncc))
QZ_GLIDE_PROC(void, guTexMemReset, (void), ())
QZ_GLIDE_PROC(FxBool, gu3dfGetInfo, (const char* name, Gu3dfInfo* info), (name, info))
QZ_GLIDE_PROC(FxBool, gu3dfLoad, (const char* name, Gu3dfInfo* info), (name, info))

QZ_GLIDE_PROC(void, grDrawTriangle, (const GrVertex* a, const GrVertex* b, const GrVertex* c), (a, b, c))
QZ_GLIDE_PROC(void, grDrawLine, (const GrVertex* a, const GrVertex* b), (a, b))
QZ_GLIDE_PROC(void, guDrawTriangleWithClip, (const GrVertex* a, const GrVertex* b, const GrVertex* c), (a, b, c))

QZ_GLIDE_PROC(void, grFogMode, (GrFogMode_t mode), (mode))
QZ_GLIDE_PROC(void, grFogColorValue, (GrColor_t color), (color))
QZ_GLIDE_PROC(void, guFogGenerateLinear, (GrFog_t table[GR_FOG_TABLE_SIZE], float near_z, float far_z),
              (table, near_z, far_z))
QZ_GLIDE_PROC(void, grFogTable, (const GrFog_t table[GR_FOG_TABLE_SIZE]), (table))
