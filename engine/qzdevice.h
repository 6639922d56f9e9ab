// Engine start-up and shut-down, the display-device table, the video-mode
// list and the display information.
#pragma once

#include <cstdint>

#include "toolkit/ktarget.h"

struct KbxFont;
struct QzFace;
struct QzVertex;
struct QzViewVertex;

// Allocates the polygon list for n polygons and sets the engine defaults.
// A failed allocation is fatal (message and exit code 1).
void qz_init_engine(int32_t n);
// Frees the polygon list; a second call does nothing.
void qz_shutdown_engine();

// Prints "QZ ERROR: You tried to call a virtual procedure that hasn't been
// <12 blanks>initialized.\n" on stdout and exits with code 1 (exit list run).
[[noreturn]] void qz_report_unset_procedure();

// Entry signatures. Coordinates are pixels of the render page; a colour is
// a palette index (software devices) or an RGBA word (3D board).
using QzSetModeProc = int32_t (*)(int32_t width, int32_t height, int32_t refresh);
using QzVoidProc = void (*)();
using QzRectProc = void (*)(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
using QzColourProc = void (*)(uint32_t colour);
using QzVLineProc = void (*)(int32_t x, int32_t y1, int32_t y2);
using QzHLineProc = void (*)(int32_t x1, int32_t x2, int32_t y);
using QzTextProc = void (*)(int32_t x, int32_t y, const KbxFont* font, const char* text);
using QzFindColourProc = uint32_t (*)(int32_t red, int32_t green, int32_t blue);
using QzGrabBlockProc = KbxBlock* (*)(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
using QzPutBlockProc = void (*)(int32_t x, int32_t y, int32_t unused1, int32_t unused2, KbxBlock* block);
using QzPutBlockModeProc = void (*)(int32_t x, int32_t y, KbxBlock* block, int32_t unused, int32_t mode);
using QzPageProc = void (*)(int32_t page);
using QzShowPageProc = void (*)(int32_t retraces);
using QzAddTextureProc = int32_t (*)(const char* name, KbxBlock* block);
using QzAllocTexturesProc = void (*)(int32_t count);
using QzLoadTextureProc = int32_t (*)(const char* file_name);
using QzDrawTextureProc = void (*)(int32_t x, int32_t y, int32_t texture, int32_t mode);
using QzDrawTextureScaledProc = void (*)(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t texture,
                                         int32_t mode);
using QzDrawFacesProc = void (*)(QzFace* faces, QzVertex* vertices, QzViewVertex* view_vertices,
                                 int32_t face_count);
using QzSetFogProc = void (*)(uint8_t on);
using QzSetFogRangeProc = void (*)(float start, float end);

// The default of every entry: one typed stub per signature, each ending the
// program through qz_report_unset_procedure whatever it is passed.
template <typename F>
struct QzUnsetProc;
template <typename R, typename... A>
struct QzUnsetProc<R (*)(A...)> {
    [[noreturn]] static R call(A...) { qz_report_unset_procedure(); }
};
template <typename F>
inline constexpr F qz_unset_proc = &QzUnsetProc<F>::call;

// The display-device table: 27 main entries (numbered as the comments say)
// and three fog entries. A binding fills all but entry 25.
struct QzDeviceProcs {
    QzSetModeProc set_mode = qz_unset_proc<QzSetModeProc>;                              // 0
    QzVoidProc lock_frame_buffer = qz_unset_proc<QzVoidProc>;                           // 1
    QzVoidProc unlock_frame_buffer = qz_unset_proc<QzVoidProc>;                         // 2
    QzVoidProc draw_polygon_list = qz_unset_proc<QzVoidProc>;                           // 3
    QzRectProc set_clip_window = qz_unset_proc<QzRectProc>;                             // 4
    QzColourProc set_colour = qz_unset_proc<QzColourProc>;                              // 5
    QzRectProc fill_rect = qz_unset_proc<QzRectProc>;                                   // 6
    QzRectProc draw_rect = qz_unset_proc<QzRectProc>;                                   // 7
    QzRectProc draw_line = qz_unset_proc<QzRectProc>;                                   // 8
    QzVLineProc draw_vline = qz_unset_proc<QzVLineProc>;                                // 9
    QzHLineProc draw_hline = qz_unset_proc<QzHLineProc>;                                // 10
    QzTextProc draw_text = qz_unset_proc<QzTextProc>;                                   // 11
    QzFindColourProc find_colour = qz_unset_proc<QzFindColourProc>;                     // 12
    QzGrabBlockProc grab_block = qz_unset_proc<QzGrabBlockProc>;                        // 13
    QzPutBlockProc put_block = qz_unset_proc<QzPutBlockProc>;                           // 14
    QzPutBlockModeProc put_block_mode = qz_unset_proc<QzPutBlockModeProc>;              // 15
    QzVoidProc clear_screen = qz_unset_proc<QzVoidProc>;                                // 16
    QzPageProc select_page = qz_unset_proc<QzPageProc>;                                 // 17
    QzShowPageProc show_page = qz_unset_proc<QzShowPageProc>;                           // 18
    QzAddTextureProc add_texture = qz_unset_proc<QzAddTextureProc>;                     // 19
    QzAllocTexturesProc alloc_textures = qz_unset_proc<QzAllocTexturesProc>;            // 20
    QzVoidProc free_textures = qz_unset_proc<QzVoidProc>;                               // 21
    QzLoadTextureProc load_texture = qz_unset_proc<QzLoadTextureProc>;                  // 22
    QzDrawTextureProc draw_texture = qz_unset_proc<QzDrawTextureProc>;                  // 23
    QzDrawTextureScaledProc draw_texture_scaled = qz_unset_proc<QzDrawTextureScaledProc>;  // 24
    QzVoidProc reserved = qz_unset_proc<QzVoidProc>;                                    // 25
    QzDrawFacesProc draw_faces = qz_unset_proc<QzDrawFacesProc>;                        // 26
    // Fog entries: the same report-and-exit default until a binding fills them.
    QzSetFogProc set_fog = qz_unset_proc<QzSetFogProc>;
    QzColourProc set_fog_colour = qz_unset_proc<QzColourProc>;
    QzSetFogRangeProc set_fog_range = qz_unset_proc<QzSetFogRangeProc>;
};

extern QzDeviceProcs qz_device;

// Device kinds.
constexpr int32_t QZ_DEVICE_AUTO = 0;
constexpr int32_t QZ_DEVICE_VGA = 1;
constexpr int32_t QZ_DEVICE_VESA = 2;
constexpr int32_t QZ_DEVICE_3DFX = 4;

struct QzVideoMode {
    int32_t mode;     // -1 ends the list
    int32_t width;
    int32_t height;
    int32_t bits;
    int32_t linear;   // linear frame buffer available
    int32_t usable;
    int32_t pages;
};

constexpr int32_t QZ_VIDEO_MODE_SLOTS = 256;  // 255 modes and the end marker
extern QzVideoMode qz_video_modes[QZ_VIDEO_MODE_SLOTS];

// Appends a mode and the end marker behind it; nothing when 255 are held.
void qz_add_video_mode(int32_t mode, int32_t width, int32_t height, uint8_t bits, uint8_t linear,
                       uint8_t usable, uint8_t pages);
// Empties the list (every probe does this first).
void qz_clear_video_modes();
// Modes before the end marker.
int32_t qz_count_video_modes();

struct QzDisplayInfo {
    void* frame_buffer;   // the 3D board's locked frame buffer
    int32_t flip;         // which of two video pages is on show
    KbxBlock* screen;     // the off-screen page
    int32_t render_page;  // 0 visible screen, 1 off-screen page
    int32_t kind;         // QZ_DEVICE_*
    char family[20];
    char name[44];
    int32_t width;
    int32_t height;
    int32_t pitch;
    int32_t pages;
    int32_t bits;
    int32_t refresh;
};

extern QzDisplayInfo qz_display;
