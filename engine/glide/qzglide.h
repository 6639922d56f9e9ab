// The 3Dfx display device: probe, binding, display mode and pages, its 2D
// drawing, textures, per-render-method board state and lighting, face
// drawing with the board's depth buffer, clipping and fog.
#pragma once

#include <cstdint>

#include "pc/board3d/glide.h"
#include "pc/texkit/texus.h"

struct KbxBlock;
struct KbxFont;
struct KbxPalette;
struct QzFace;
struct QzVertex;
struct QzViewVertex;

// ---------------------------------------------------------------------------
// Device, binding, mode and pages
// ---------------------------------------------------------------------------

// Loads the board library without ending the program: false when the
// loader cannot start or the library cannot be loaded.
bool qz_glide_library_present();

// 4 (QZ_DEVICE_3DFX) when a board answers, 0 when none does. Starts the
// board library and fills the video-mode list with its one mode.
int32_t qz_glide_probe();
// Fills 26 main entries and the three fog entries of qz_device and sets the
// board's coordinate and light-scale flags.
void qz_bind_glide_device();
// set_mode: 1 mode set, -1 no resolution of that size, -2 no refresh
// constant for that rate, 0 the board's window did not open.
int32_t qz_glide_open(int32_t width, int32_t height, int32_t refresh);
void qz_glide_lock_frame_buffer();
void qz_glide_unlock_frame_buffer();
void qz_glide_set_render_buffer(int32_t page);
// Swaps and lets at most five swaps queue; the new flip flag.
int32_t qz_glide_show_page(int32_t interval);
// The exit procedure: shuts the board down and restores text mode 3.
void qz_glide_close();

// ---------------------------------------------------------------------------
// 2D drawing. Colours are RGBA words (red in the top byte, alpha low).
// ---------------------------------------------------------------------------
void qz_glide_set_clip_window(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void qz_glide_set_colour(uint32_t colour);
void qz_glide_fill_rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void qz_glide_draw_rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void qz_glide_draw_line(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void qz_glide_draw_vline(int32_t x, int32_t y1, int32_t y2);
void qz_glide_draw_hline(int32_t x1, int32_t x2, int32_t y);
void qz_glide_draw_text(int32_t x, int32_t y, const KbxFont* font, const char* text);
int32_t qz_glide_draw_char(int32_t code, int32_t x, int32_t y, const KbxFont* font);
// (r << 26) + (g << 18) + (b << 10) + 255 of 6-bit components.
uint32_t qz_glide_make_colour(int32_t red, int32_t green, int32_t blue);
void qz_glide_pack_rgba(uint32_t* out, uint8_t red, uint8_t green, uint8_t blue);
// A new array of cols x rows RGB 565 pixels (malloc, the caller frees it),
// or null.
uint16_t* qz_glide_grab_area(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void qz_glide_put_area(int32_t x, int32_t y, int32_t cols, int32_t rows, const uint16_t* pixels);
// Draws an 8-bit block through a palette into the locked frame buffer;
// mode 0 opaque, other modes skip pixels whose colour word is 0.
void qz_glide_put_block(int32_t x, int32_t y, const KbxBlock* block, const KbxPalette* palette, int32_t mode);
void qz_glide_clear_screen();
void qz_glide_draw_texture(int32_t x, int32_t y, int32_t texture, int32_t mode);
void qz_glide_draw_texture_scaled(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t texture, int32_t mode);
void qz_glide_expand_row(uint32_t* destination, const uint8_t* source, int32_t count);
void qz_glide_expand_row_transparent(uint32_t* destination, const uint8_t* source, int32_t count);

// The block palette of the last put_block and the table the rows read.
extern uint32_t qz_glide_block_colours[256];
extern const uint32_t* qz_glide_block_lookup;

// ---------------------------------------------------------------------------
// Textures
// ---------------------------------------------------------------------------

// Number of mip levels the texture kit builds (the binding sets 1).
extern int32_t qz_glide_mip_levels;
// One board mip-map handle per texture-table entry, GR_NULL_MIPMAP_HANDLE
// for an entry without a board texture.
extern GrMipMapId_t* qz_glide_texture_address;
// The engine palette as 0x00RRGGBB, for the palette formats.
extern GuTexPalette qz_glide_palette;

int32_t qz_glide_add_texture(const char* name, KbxBlock* block);
void qz_glide_alloc_textures(int32_t count);
void qz_glide_free_textures();
int32_t qz_glide_load_texture(const char* file_name);
void qz_glide_download_texture(KbxBlock* block, int32_t index);
// Sizes and resamples a block for a palette format; the board memory size.
// info->data holds the resized texels until the next fit, download or
// free_textures; the toolkit's target and clip window stay the caller's.
FxU32 qz_glide_fit_texture(KbxBlock* block, GrTexInfo* info, int32_t index);
int32_t qz_glide_load_3df(const char* file_name);
// The block as 32-bit ARGB texels of the engine palette (malloc, the caller
// frees it; null for an empty block): black has alpha 0; with fringe, the
// index-0 neighbours of every inner non-zero pixel take its colour.
uint32_t* qz_glide_argb_image(const KbxBlock* block, bool fringe);
// One 0xFFRRGGBB texel of 6-bit components.
void qz_glide_pack_argb(uint32_t* out, uint8_t red, uint8_t green, uint8_t blue);
// The aspect scales (scale u, scale v) of a board aspect ratio; 1, 1 for
// any other value.
void qz_glide_aspect_scales(GrAspectRatio_t aspect, float* scale_u, float* scale_v);

// ---------------------------------------------------------------------------
// Render-method state and lighting
// ---------------------------------------------------------------------------

// Per-corner u, v and shade of the current face (floats on this device).
struct QzGlideCorners {
    float u[3];
    float v[3];
    float shade[3];
};
extern QzGlideCorners qz_glide_corners;
// The current material's index (the vertex light cache holds it).
extern int16_t qz_glide_material_index;
// Set by the textured state procedures: s and t are to be divided by depth.
extern uint8_t qz_glide_textured;
// The current light sum, red, green, blue.
extern float qz_glide_colour[3];
// Start of every light sum: [0] to red, [1] to blue, [2] to green.
extern float qz_glide_ambient[3];

using QzMethodStateProc = void (*)();
// One state procedure per render method; null for NULL_TYPE.
struct QzMethodState {
    QzMethodStateProc procs[71];
};
extern const QzMethodState qz_method_state;
// The procedure of a method, null for 0 and outside 0..70.
QzMethodStateProc qz_glide_method_state(int32_t method);

void qz_glide_state_flat_colour();
void qz_glide_state_flat_lit();
void qz_glide_state_gouraud_colour();
void qz_glide_state_gouraud_lit();
void qz_glide_state_textured();
void qz_glide_state_textured_transparent();
void qz_glide_state_cflat_textured();
void qz_glide_state_cflat_textured_transparent();
void qz_glide_state_flat_textured();
void qz_glide_state_flat_textured_transparent();
void qz_glide_state_cgouraud_textured();
void qz_glide_state_cgouraud_textured_transparent();
void qz_glide_state_gouraud_textured();
void qz_glide_state_gouraud_textured_transparent();
void qz_glide_state_translucent();
void qz_glide_state_translucent_transparent();
void qz_glide_state_lightmap();

// For procedures that change combine or texture state outside a material:
// the next face sends its material's whole state again.
void qz_glide_forget_material();

void qz_glide_light_face(const QzFace* face);
void qz_glide_light_vertex(const QzVertex* vertex, const QzViewVertex* view);

// ---------------------------------------------------------------------------
// Faces, clipping and fog
// ---------------------------------------------------------------------------
void qz_glide_draw_faces(QzFace* faces, QzVertex* vertices, QzViewVertex* view_vertices, int32_t count);
void qz_glide_flush_nothing();
void qz_glide_clip_triangle(QzViewVertex* t1, QzViewVertex* t2, QzViewVertex* t3, int32_t plane);
void qz_glide_clip_edge(int32_t plane, const QzViewVertex* inside, const QzViewVertex* outside, QzViewVertex* out);
void qz_glide_project_vertex(QzViewVertex* out, const QzViewVertex* in);
void qz_glide_set_fog_mode(uint8_t on);
void qz_glide_set_fog_colour(uint32_t colour);
void qz_glide_set_fog_range(float start, float end);

constexpr int QZ_GLIDE_FOG_ENTRIES = GR_FOG_TABLE_SIZE;
extern GrFog_t qz_glide_fog_table[QZ_GLIDE_FOG_ENTRIES];
