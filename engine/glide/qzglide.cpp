// The 3Dfx display device: probe, binding into the device table, display
// mode, render buffer, frame-buffer lock, buffer swap and shutdown.
#include "engine/glide/qzglide.h"

#include <cfenv>
#include <cstring>

#include "engine/qz.h"
#include "toolkit/kbx.h"

namespace {

void set_name(char* field, size_t size, const char* text) {
    std::strncpy(field, text, size - 1);
    field[size - 1] = '\0';
}

GrBuffer_t page_buffer(int32_t page) { return page == 0 ? GR_BUFFER_FRONTBUFFER : GR_BUFFER_BACKBUFFER; }

// Locks nest: a procedure that locks by itself (text) inside the caller's
// lock keeps the caller's pointer, and only the outermost unlock gives the
// buffer back, so no write of the outer lock is lost.
int32_t g_lock_depth = 0;
int32_t g_locked_page = -1;  // the page the outermost lock took, -1 none

// The board's resolution and refresh constants; -1 when there is none.
GrScreenResolution_t resolution_of(int32_t width, int32_t height) {
    static const struct {
        int32_t w, h;
        GrScreenResolution_t res;
    } sizes[] = {
        {320, 200, GR_RESOLUTION_320x200}, {320, 240, GR_RESOLUTION_320x240}, {400, 256, GR_RESOLUTION_400x256},
        {512, 384, GR_RESOLUTION_512x384}, {640, 200, GR_RESOLUTION_640x200}, {640, 350, GR_RESOLUTION_640x350},
        {640, 400, GR_RESOLUTION_640x400}, {640, 480, GR_RESOLUTION_640x480}, {800, 600, GR_RESOLUTION_800x600},
        {960, 720, GR_RESOLUTION_960x720}, {856, 480, GR_RESOLUTION_856x480},
    };
    for (const auto& s : sizes)
        if (s.w == width && s.h == height) return s.res;
    return -1;
}

GrScreenRefresh_t refresh_of(int32_t rate) {
    static const struct {
        int32_t hz;
        GrScreenRefresh_t refresh;
    } rates[] = {
        {60, GR_REFRESH_60Hz}, {70, GR_REFRESH_70Hz}, {72, GR_REFRESH_72Hz},   {75, GR_REFRESH_75Hz},
        {80, GR_REFRESH_80Hz}, {90, GR_REFRESH_90Hz}, {100, GR_REFRESH_100Hz}, {85, GR_REFRESH_85Hz},
        {120, GR_REFRESH_120Hz},
    };
    for (const auto& r : rates)
        if (r.hz == rate) return r.refresh;
    return -1;
}

// The table's signatures are the software devices'; these adapters carry the
// board's own arguments through them.
void show_page_entry(int32_t interval) { qz_glide_show_page(interval); }
KbxBlock* grab_area_entry(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return reinterpret_cast<KbxBlock*>(qz_glide_grab_area(x1, y1, x2, y2));
}
void put_area_entry(int32_t x, int32_t y, int32_t cols, int32_t rows, KbxBlock* area) {
    qz_glide_put_area(x, y, cols, rows, reinterpret_cast<const uint16_t*>(area));
}
// The table's fourth argument is a 32-bit integer and cannot carry a palette
// pointer: blocks drawn through the table take the engine palette.
void put_block_entry(int32_t x, int32_t y, KbxBlock* block, int32_t, int32_t mode) {
    qz_glide_put_block(x, y, block, &qz_palette, mode);
}

}  // namespace

int32_t qz_glide_probe() {
    qz_clear_video_modes();
    // No board library is no board; once it is loaded, a missing entry
    // stays fatal.
    if (!qz_glide_library_present()) return 0;
    grGlideInit();
    GrHwConfiguration hw{};
    if (!grSstQueryHardware(&hw)) return 0;
    set_name(qz_display.family, sizeof qz_display.family, "Voodoo");
    switch (hw.SSTs[0].type) {
    case GR_SSTTYPE_VOODOO: set_name(qz_display.name, sizeof qz_display.name, "VOODOO"); break;
    case GR_SSTTYPE_SST96: set_name(qz_display.name, sizeof qz_display.name, "SST96"); break;
    case GR_SSTTYPE_AT3D: set_name(qz_display.name, sizeof qz_display.name, "AT3D"); break;
    default: break;
    }
    qz_display.kind = QZ_DEVICE_3DFX;
    qz_add_video_mode(7, 640, 480, 16, 1, 1, 2);
    return QZ_DEVICE_3DFX;
}

void qz_bind_glide_device() {
    // Floats are single-precision sums on this machine already (the 1/16-pixel
    // snap relies on it); only the default rounding is restored.
    std::fesetenv(FE_DFL_ENV);

    QzDeviceProcs& d = qz_device;
    d.set_mode = qz_glide_open;
    d.lock_frame_buffer = qz_glide_lock_frame_buffer;
    d.unlock_frame_buffer = qz_glide_unlock_frame_buffer;
    d.draw_polygon_list = qz_glide_flush_nothing;
    d.set_clip_window = qz_glide_set_clip_window;
    d.set_colour = qz_glide_set_colour;
    d.fill_rect = qz_glide_fill_rect;
    d.draw_rect = qz_glide_draw_rect;
    d.draw_line = qz_glide_draw_line;
    d.draw_vline = qz_glide_draw_vline;
    d.draw_hline = qz_glide_draw_hline;
    d.draw_text = qz_glide_draw_text;
    d.find_colour = qz_glide_make_colour;
    d.grab_block = grab_area_entry;
    d.put_block = put_area_entry;
    d.put_block_mode = put_block_entry;
    d.clear_screen = qz_glide_clear_screen;
    d.select_page = qz_glide_set_render_buffer;
    d.show_page = show_page_entry;
    d.add_texture = qz_glide_add_texture;
    d.alloc_textures = qz_glide_alloc_textures;
    d.free_textures = qz_glide_free_textures;
    d.load_texture = qz_glide_load_texture;
    d.draw_texture = qz_glide_draw_texture;
    d.draw_texture_scaled = qz_glide_draw_texture_scaled;
    d.draw_faces = qz_glide_draw_faces;
    d.set_fog = qz_glide_set_fog_mode;
    d.set_fog_colour = qz_glide_set_fog_colour;
    d.set_fog_range = qz_glide_set_fog_range;

    qz_glide_coords = 1;
    qz_glide_light_scale = 1;
    qz_glide_mip_levels = 1;
}

int32_t qz_glide_open(int32_t width, int32_t height, int32_t rate) {
    grSstSelect(0);
    GrScreenResolution_t res = resolution_of(width, height);
    if (res < 0) return -1;
    GrScreenRefresh_t refresh = refresh_of(rate);
    if (refresh < 0) return -2;
    if (!grSstWinOpen(0, res, refresh, GR_COLORFORMAT_RGBA, GR_ORIGIN_UPPER_LEFT, 2, 1)) return 0;
    // A new window holds no lock.
    g_lock_depth = 0;
    g_locked_page = -1;

    // A lock only to learn the back buffer's stride.
    GrLfbInfo_t info{};
    info.size = GR_LFBINFO_SIZE;
    if (grLfbLock(GR_LFB_WRITE_ONLY, GR_BUFFER_BACKBUFFER, GR_LFBWRITEMODE_8888, GR_ORIGIN_UPPER_LEFT, FXTRUE,
                  &info)) {
        qz_display.pitch = int32_t(info.strideInBytes);
        grLfbUnlock(GR_LFB_WRITE_ONLY, GR_BUFFER_BACKBUFFER);
    }
    grLfbWriteColorFormat(GR_COLORFORMAT_RGBA);

    qz_display.refresh = refresh;
    qz_display.width = width;
    qz_display.height = height;
    qz_display.bits = 16;
    qz_display.pages = 2;
    kbx_screen.width = int16_t(width);
    kbx_screen.height = int16_t(height);

    qz_device.set_clip_window(0, 0, width - 1, height - 1);
    qz_display.render_page = 0;
    qz_display.flip = 0;

    grTexMipMapMode(GR_TMU0, GR_MIPMAP_NEAREST_DITHER, FXFALSE);
    grDepthBufferMode(GR_DEPTHBUFFER_WBUFFER);
    grDepthBufferFunction(GR_CMP_LESS);
    grDepthMask(FXTRUE);
    grCullMode(GR_CULL_DISABLE);
    return 1;
}

void qz_glide_lock_frame_buffer() {
    if (g_lock_depth++ > 0) return;
    int32_t page = qz_display.render_page;
    // No buffer is locked for other pages, and a failed lock leaves no
    // pointer: the 2D writers then draw nothing.
    qz_display.frame_buffer = nullptr;
    g_locked_page = -1;
    if (page != 0 && page != 1) return;
    GrLfbInfo_t info{};
    info.size = GR_LFBINFO_SIZE;
    if (!grLfbLock(GR_LFB_WRITE_ONLY, page_buffer(page), GR_LFBWRITEMODE_8888, GR_ORIGIN_UPPER_LEFT, FXFALSE,
                   &info))
        return;
    g_locked_page = page;
    qz_display.frame_buffer = info.lfbPtr;
    qz_display.pitch = int32_t(info.strideInBytes / 4);
}

void qz_glide_unlock_frame_buffer() {
    // An unlock without a lock gives nothing back.
    if (g_lock_depth == 0 || --g_lock_depth > 0) return;
    if (g_locked_page >= 0) grLfbUnlock(GR_LFB_WRITE_ONLY, page_buffer(g_locked_page));
    g_locked_page = -1;
    qz_display.frame_buffer = nullptr;
}

void qz_glide_set_render_buffer(int32_t page) {
    if (page == 0 || page == 1) grRenderBuffer(page_buffer(page));
    qz_display.render_page = page;
}

int32_t qz_glide_show_page(int32_t interval) {
    grBufferSwap(interval);
    while (grBufferNumPending() > 5) {
    }
    qz_display.flip = qz_display.flip == 0 ? 1 : 0;
    return qz_display.flip;
}

void qz_glide_close() {
    grGlideShutdown();
    kbx_set_video_mode(3);
}
