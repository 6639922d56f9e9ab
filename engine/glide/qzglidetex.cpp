// Textures on the 3D board: every texture-table entry is mirrored in board
// texture memory, converted into the board format the texture-format
// setting chooses. Palette formats are sized here; the others go through
// the texture kit from a 32-bit ARGB copy. .3DF files use the board's reader.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/glide/qzglide.h"
#include "engine/qz.h"
#include "toolkit/kbx.h"

// Gives entries of qz_textures a board handle at the same index of qz_glide_texture_address, or
// the null handle where no board texture could be made. A bitmap enters the engine's table first,
// then takes the palette road or the kit road, as qz_texture_format selects; both end in allocate
// and send_texels, which makes the state code send the next material afresh. A .3DF file skips the
// conversion and takes the first unnamed entry. qz_glide_alloc_textures must run first, since
// downloads do nothing without the handle array, and freeing the table also resets the board's
// texture memory.
int32_t qz_glide_mip_levels = 1;
GrMipMapId_t* qz_glide_texture_address = nullptr;
GuTexPalette qz_glide_palette = {};

namespace {

// The resized copy of the palette road, from the fit until its download has
// sent it to the board (the board keeps texels of its own).
KbxBlock* pending_fitted = nullptr;

// The texels that qz_glide_fit_texture hands out in info->data belong to this block, so it may go
// only once they have been downloaded.
void free_pending_fitted() {
    kbx_free_block(pending_fitted);
    pending_fitted = nullptr;
}

struct FormatRoad {
    GrTextureFormat_t format;
    bool palette;  // sized here, else by the texture kit
    bool fringe;   // transparent texels take their neighbour's colour
};

// Indexed by qz_texture_format, so the order of the rows is fixed. Rows 11 and 12 take the palette
// road. The bound 12 is repeated in qz_glide_download_texture and must follow the size of this
// table.
const FormatRoad format_roads[13] = {
    {GR_TEXFMT_RGB_565, false, false},          {GR_TEXFMT_ARGB_1555, false, true},
    {GR_TEXFMT_RGB_332, false, false},          {GR_TEXFMT_ARGB_8332, false, true},
    {GR_TEXFMT_ARGB_4444, false, true},         {GR_TEXFMT_YIQ_422, false, false},
    {GR_TEXFMT_AYIQ_8422, false, true},         {GR_TEXFMT_INTENSITY_8, false, false},
    {GR_TEXFMT_ALPHA_8, false, false},          {GR_TEXFMT_ALPHA_INTENSITY_44, false, false},
    {GR_TEXFMT_ALPHA_INTENSITY_88, false, false}, {GR_TEXFMT_P_8, true, false},
    {GR_TEXFMT_AP_88, true, false},
};

void set_scales(int32_t index, GrAspectRatio_t aspect) {
    qz_glide_aspect_scales(aspect, &qz_textures[index].scale_u, &qz_textures[index].scale_v);
}

// Side and level of detail of a block side rounded up to a power of two
// (2 .. 256).
int32_t fitted_side(int32_t n, GrLOD_t* lod) {
    // Searched from the largest step down, first match wins: 100 is above 64 and gives 128, while
    // 64 is not and falls to the next row, which gives 64. Sides above 256 shrink to 256.
    static const struct {
        int32_t above, side;
        GrLOD_t lod;
    } steps[] = {{128, 256, GR_LOD_256}, {64, 128, GR_LOD_128}, {32, 64, GR_LOD_64}, {16, 32, GR_LOD_32},
                 {8, 16, GR_LOD_16},     {4, 8, GR_LOD_8},      {2, 4, GR_LOD_4}};
    for (const auto& s : steps)
        if (n > s.above) {
            *lod = s.lod;
            return s.side;
        }
    *lod = GR_LOD_2;
    return 2;
}

// Both sides must be above zero, since each may be a divisor. 256 x 32 gives 8x1; 256 x 16 has a
// ratio of 16, which the board lacks, and gives -1.
GrAspectRatio_t aspect_of(int32_t w, int32_t h) {
    if (w > h) {
        switch (w / h) {
        case 2: return w % h == 0 ? GR_ASPECT_2x1 : -1;
        case 4: return w % h == 0 ? GR_ASPECT_4x1 : -1;
        case 8: return w % h == 0 ? GR_ASPECT_8x1 : -1;
        default: return -1;
        }
    }
    if (h % w != 0) return -1;
    switch (h / w) {
    case 1: return GR_ASPECT_1x1;
    case 2: return GR_ASPECT_1x2;
    case 4: return GR_ASPECT_1x4;
    case 8: return GR_ASPECT_1x8;
    default: return -1;
    }
}

// Holds the settings shared by all board textures: first texture unit, wrapping in both
// directions, bilinear filtering and no detail bias. A null handle means that the memory could not
// be had.
GrMipMapId_t allocate(int32_t width, int32_t height, GrTextureFormat_t format, GrMipMapMode_t mode,
                      GrLOD_t small_lod, GrLOD_t large_lod, GrAspectRatio_t aspect) {
    return guTexAllocateMemory(GR_TMU0, GR_MIPMAPLEVELMASK_BOTH, width, height, format, mode, small_lod, large_lod,
                               aspect, GR_TEXTURECLAMP_WRAP, GR_TEXTURECLAMP_WRAP, GR_TEXTUREFILTER_BILINEAR,
                               GR_TEXTUREFILTER_BILINEAR, 0.0f, FXFALSE);
}

// Sends the texels and makes the texture the board's source; faces then
// send their own material's texture again.
void send_texels(GrMipMapId_t handle, const void* data, const GuNccTable* table) {
    guTexDownloadMipMap(handle, data, table);
    guTexSource(handle);
    qz_glide_forget_material();
}

bool download_palette_road(KbxBlock* block, int32_t index, GrTextureFormat_t format) {
    for (int i = 0; i < 256; i++) {
        const uint8_t* c = &qz_palette.rgb[3 * i];
        // Palette components are 6-bit, so each is shifted two places further than its byte
        // position: red 63 becomes 63 << 18 = 0xFC0000, or 252 in the red byte.
        qz_glide_palette.data[i] = uint32_t(c[0]) << 18 | uint32_t(c[1]) << 10 | uint32_t(c[2]) << 2;
    }
    // Sent with each palette texture, so a changed qz_palette reaches the board at the next
    // download.
    grTexDownloadTable(GR_TMU0, GR_TEXTABLE_PALETTE, &qz_glide_palette);

    GrTexInfo info{};
    // Set before the fit, which ends by asking Glide how much memory a texture of this format
    // needs.
    info.format = format;
    qz_glide_fit_texture(block, &info, index);
    info.format = format;
    // No texels (the resized block could not be made) or no board aspect
    // (sides more than 8:1): no board texture.
    if (!info.data || info.aspectRatio < 0) {
        free_pending_fitted();
        return false;
    }
    QzTexture& t = qz_textures[index];
    uint16_t* texels = nullptr;
    if (format == GR_TEXFMT_AP_88) {
        // Two bytes a texel: the index, and alpha 0 for index 0, else 255.
        int64_t n = int64_t(t.width) * t.height;
        texels = static_cast<uint16_t*>(std::malloc(size_t(n) * sizeof(uint16_t)));
        if (!texels) {
            free_pending_fitted();
            return false;
        }
        const uint8_t* src = static_cast<const uint8_t*>(info.data);
        // Index 5 becomes 0xFF05 and index 0 becomes 0x0000.
        for (int64_t i = 0; i < n; i++) texels[i] = uint16_t((src[i] ? 0xFF00u : 0u) | src[i]);
        info.data = texels;
    }
    GrMipMapId_t handle =
        allocate(t.width, t.height, format, GR_MIPMAP_NEAREST, info.smallLod, info.largeLod, info.aspectRatio);
    // On failure the entry keeps the null handle that qz_glide_download_texture stored first.
    if (handle != GR_NULL_MIPMAP_HANDLE) {
        qz_glide_texture_address[index] = handle;
        set_scales(index, info.aspectRatio);
        // GuTexTable is a union, so the address of its nccTable passes the palette just stored in
        // it.
        GuTexTable table;
        table.palette = qz_glide_palette;
        send_texels(handle, info.data, &table.nccTable);
    }
    std::free(texels);
    free_pending_fitted();
    return handle != GR_NULL_MIPMAP_HANDLE;
}

bool download_kit_road(KbxBlock* block, int32_t index, const FormatRoad& road) {
    int32_t sw = block->width, sh = block->height;
    if (sw <= 0 || sh <= 0) return false;
    int nw = sw, nh = sh;
    Gu3dfInfo record{};
    // nw and nh go in as the block's sides and come back grown to sides the board accepts. The
    // result is the byte size of all levels, 0 on failure.
    FxU32 size = txInit3dfInfo(&record, road.format, &nw, &nh, qz_glide_mip_levels, TX_AUTORESIZE_GROW);
    if (size == 0) return false;
    qz_textures[index].width = nw;
    qz_textures[index].height = nh;
    // This image keeps the block's own size; txConvert resizes it to the sides in the record.
    uint32_t* argb = qz_glide_argb_image(block, road.fringe);
    record.data = std::malloc(size);
    GrMipMapId_t handle = GR_NULL_MIPMAP_HANDLE;
    // Both allocations are tested together, so success and failure alike reach the two frees
    // below, where a null pointer is harmless.
    if (argb && record.data && txConvert(&record, GR_TEXFMT_ARGB_8888, sw, sh, argb, 0, nullptr)) {
        const Gu3dfHeader& h = record.header;
        handle = allocate(int(h.width), int(h.height), h.format, GR_MIPMAP_NEAREST, h.small_lod, h.large_lod,
                          h.aspect_ratio);
        if (handle != GR_NULL_MIPMAP_HANDLE) {
            qz_glide_texture_address[index] = handle;
            set_scales(index, h.aspect_ratio);
            send_texels(handle, record.data, &record.table.nccTable);
        }
    }
    std::free(argb);
    std::free(record.data);
    return handle != GR_NULL_MIPMAP_HANDLE;
}

void log_no_board_texture(int32_t index) {
    const char* name = qz_textures[index].name;
    qz_log_message(name ? name : "(unnamed texture)", "No board texture");
}

// Does not return, so load_3df_named can go on after a check without handling the failure. The
// format must hold exactly one %s.
[[noreturn]] void fatal_3df(const char* format, const char* name) {
    std::fprintf(stderr, format, name);
    grGlideShutdown();
    kbx_exit(-1);
}

}  // namespace

// Glide coordinates span 256 along the longer side, so the shorter side is scaled down: at 4x1, v
// is multiplied by 0.25 and runs to 64. An unknown aspect, such as -1, gives 1 and 1.
void qz_glide_aspect_scales(GrAspectRatio_t aspect, float* scale_u, float* scale_v) {
    float u = 1.0f, v = 1.0f;
    switch (aspect) {
    case GR_ASPECT_8x1: v = 0.125f; break;
    case GR_ASPECT_4x1: v = 0.25f; break;
    case GR_ASPECT_2x1: v = 0.5f; break;
    case GR_ASPECT_1x2: u = 0.5f; break;
    case GR_ASPECT_1x4: u = 0.25f; break;
    case GR_ASPECT_1x8: u = 0.125f; break;
    default: break;
    }
    *scale_u = u;
    *scale_v = v;
}

// Turns 6-bit components into bytes with full alpha: (63, 32, 0) gives 0xFFFC8000. A component
// above 63 wraps, so 64 gives 0.
void qz_glide_pack_argb(uint32_t* out, uint8_t red, uint8_t green, uint8_t blue) {
    *out = 0xFF000000u | uint32_t(uint8_t(red * 4)) << 16 | uint32_t(uint8_t(green * 4)) << 8 |
           uint32_t(uint8_t(blue * 4));
}

// The caller owns the result and releases it with std::free. An empty block or lack of memory
// gives null.
uint32_t* qz_glide_argb_image(const KbxBlock* block, bool fringe) {
    int32_t sw = block->width, sh = block->height;
    if (sw <= 0 || sh <= 0) return nullptr;
    uint32_t palette[256];
    for (int i = 0; i < 256; i++) {
        const uint8_t* c = &qz_palette.rgb[3 * i];
        qz_glide_pack_argb(&palette[i], c[0], c[1], c[2]);
        // This goes by colour, so a black entry at any index loses its alpha, not just index 0.
        if (c[0] + c[1] + c[2] == 0) palette[i] &= 0x00FFFFFFu;  // black is transparent
    }
    size_t n = size_t(sw) * size_t(sh);
    auto* argb = static_cast<uint32_t*>(std::malloc(n * sizeof(uint32_t)));
    if (!argb) return nullptr;
    const uint8_t* px = kbx_block_pixels(block);
    for (size_t i = 0; i < n; i++) argb[i] = palette[px[i]];
    if (!fringe) return argb;
    // Filtering blends transparent texels into their neighbours: give them
    // the neighbour's colour, keeping their alpha.
    for (int32_t y = 1; y <= sh - 2; y++)
        for (int32_t x = 1; x <= sw - 2; x++) {
            // Texels of index 0 receive colour and do not give it. The sources stay one texel
            // inside the edge, so the neighbour loops need no bounds test.
            if (px[size_t(y) * sw + x] == 0) continue;
            uint32_t rgb = argb[size_t(y) * sw + x] & 0x00FFFFFFu;
            for (int32_t dy = -1; dy <= 1; dy++)
                for (int32_t dx = -1; dx <= 1; dx++) {
                    size_t at = size_t(y + dy) * sw + size_t(x + dx);
                    // With several coloured neighbours the last one scanned wins. Sources are not
                    // written to, so a filled texel does not spread its colour further.
                    if (px[at] == 0) argb[at] = (argb[at] & 0xFF000000u) | rgb;
                }
        }
    return argb;
}

FxU32 qz_glide_fit_texture(KbxBlock* block, GrTexInfo* info, int32_t index) {
    GrLOD_t lod_w = GR_LOD_2, lod_h = GR_LOD_1;
    int32_t nw = fitted_side(block->width, &lod_w);
    // A height of 1 stays 1 with GR_LOD_1, a size fitted_side cannot return.
    int32_t nh = block->height == 1 ? 1 : fitted_side(block->height, &lod_h);
    // The longer side sets the level of detail: 100 x 30 is fitted to 128 x 32, with GR_LOD_128
    // and aspect 4x1. Equal small and large levels make it a single-level texture.
    GrLOD_t lod = nw >= nh ? lod_w : lod_h;
    info->smallLod = lod;
    info->largeLod = lod;
    info->aspectRatio = aspect_of(nw, nh);
    // Ends the life of the texels from the previous fit, so an older info->data must no longer be
    // used.
    free_pending_fitted();
    KbxBlock* fitted = kbx_new_block(int16_t(nw), int16_t(nh));
    if (!fitted) return 0;
    pending_fitted = fitted;
    // The resample draws into the copy; the caller's target and clip window
    // come back as they were.
    KbxTargetState kept;
    kbx_save_target(&kept);
    kbx_set_target(fitted);
    kbx_set_clip_window(0, 0, int16_t(nw - 1), int16_t(nh - 1));
    kbx_resize_block_linear(0, 0, int16_t(nw - 1), int16_t(nh - 1), block, 0);
    kbx_restore_target(&kept);
    info->data = kbx_block_pixels(fitted);
    // An index outside the table is allowed and just leaves the entries alone.
    if (index >= 0 && index < qz_texture_count) {
        qz_textures[index].width = nw;
        qz_textures[index].height = nh;
    }
    return grTexTextureMemRequired(GR_MIPMAPLEVELMASK_EVEN, info);
}

void qz_glide_download_texture(KbxBlock* block, int32_t index) {
    if (!block || index < 0 || index >= qz_texture_count || !qz_glide_texture_address) return;
    // Cleared first, so a failure on either road leaves no stale handle behind.
    qz_glide_texture_address[index] = GR_NULL_MIPMAP_HANDLE;
    // A format code outside the table makes no board texture.
    bool made = false;
    if (qz_texture_format >= 0 && qz_texture_format <= 12) {
        const FormatRoad& road = format_roads[qz_texture_format];
        made = road.palette ? download_palette_road(block, index, road.format) : download_kit_road(block, index, road);
    }
    if (!made) log_no_board_texture(index);
}

int32_t qz_glide_add_texture(const char* name, KbxBlock* block) {
    int32_t index = qz_add_texture(name, block);
    // A failed download does not change the result: the entry stays registered without a board
    // texture.
    if (index >= 0 && block) qz_glide_download_texture(block, index);
    return index;
}

void qz_glide_alloc_textures(int32_t count) {
    // Goes through the device table, so the old table is freed by the routine of the device in
    // use.
    if (qz_textures) qz_device.free_textures();
    if (count <= 0) return;
    qz_alloc_textures(count);
    if (!qz_textures) return;
    qz_glide_texture_address = static_cast<GrMipMapId_t*>(std::malloc(size_t(count) * sizeof(GrMipMapId_t)));
    if (!qz_glide_texture_address) {
        // No table without its handles.
        qz_free_textures();
        return;
    }
    // malloc leaves the array unset, and a stray value would be taken for a handle when faces
    // choose their source.
    for (int32_t i = 0; i < count; i++) qz_glide_texture_address[i] = GR_NULL_MIPMAP_HANDLE;
}

void qz_glide_free_textures() {
    qz_free_textures();
    free_pending_fitted();
    std::free(qz_glide_texture_address);
    qz_glide_texture_address = nullptr;
    // Drops all board textures at once, which is why the handle array goes with them.
    guTexMemReset();
}

namespace {

// Reads the file at path into the first free entry, registered under name.
int32_t load_3df_named(const char* file_name, const char* name) {
    int32_t index = -1;
    for (int32_t i = 0; i < qz_texture_count; i++)
        if (!qz_textures[i].name) {
            index = i;
            break;
        }
    if (index < 0 || !qz_glide_texture_address) return QZ_TEXTURE_TABLE_FULL;
    // Copied before the entry is touched, so running out of memory leaves the entry free.
    char* copy = qz_copy_name(name);
    if (!copy) return QZ_OUT_OF_MEMORY;
    QzTexture& t = qz_textures[index];
    t.name = copy;
    t.block = nullptr;
    GrMipMapId_t handle = GR_NULL_MIPMAP_HANDLE;
    Gu3dfInfo info{};
    // A file whose header cannot be read still takes the entry, with a null handle, and its index
    // is returned. Once the header has been read, any later failure ends the program.
    bool readable = gu3dfGetInfo(file_name, &info);
    if (readable) {
        // One spare byte, so a zero size is still an allocation.
        info.data = std::malloc(size_t(info.mem_required) + 1);
        if (!info.data) fatal_3df("Couldn't allocate memory for %s.\n", file_name);
        if (!gu3dfLoad(file_name, &info)) fatal_3df("Couldn't load texture file %s.\n", file_name);
        const Gu3dfHeader& h = info.header;
        handle = allocate(int(h.width), int(h.height), h.format, GR_MIPMAP_NEAREST_DITHER, h.small_lod, h.large_lod,
                          h.aspect_ratio);
        if (handle == GR_NULL_MIPMAP_HANDLE) fatal_3df("Couldn't allocate mmid for texture file %s.\n", file_name);
        // The board's current source is not changed here, so the recorded material stays valid.
        guTexDownloadMipMap(handle, info.data, &info.table.nccTable);
        std::free(info.data);
    }
    qz_glide_texture_address[index] = handle;
    t.width = 255;
    t.height = 255;
    // An unreadable header has no aspect: scales 1, 1.
    qz_glide_aspect_scales(readable ? info.header.aspect_ratio : -1, &t.scale_u, &t.scale_v);
    if (!readable) log_no_board_texture(index);
    return index;
}

}  // namespace

// Makes no check for duplicates: loading the same file twice fills two entries.
int32_t qz_glide_load_3df(const char* file_name) { return load_3df_named(file_name, file_name); }

int32_t qz_glide_load_texture(const char* file_name) {
    if (!file_name) return QZ_TEXTURE_LOAD_ERROR;
    if (qz_find_texture(file_name) >= 0) return QZ_TEXTURE_ALREADY_LOADED;
    if (qz_image_file_kind(file_name) != QZ_IMAGE_3DF) return qz_load_texture(file_name);
    // No separator is added, so qz_texture_path must end with one.
    std::string path = std::string(qz_texture_path ? qz_texture_path : "") + file_name;
    qz_log_message(path.c_str(), "Loading 3DF");
    // Registered under the caller's name, so a second load finds it.
    return load_3df_named(path.c_str(), file_name);
}
