// The VGA and VESA display devices: probes, bindings, set mode, pages, the
// 2D adapters, the fog procedures, the text settings and shutdown.
#pragma once

#include <cstdint>

#include "engine/qzdevice.h"
#include "engine/qzdevstate.h"

struct KbxFont;

// Probes: fill the video-mode list and the device kind.
int32_t qz_probe_vga();   // 1
int32_t qz_probe_vesa();  // 2, or -4 without a VBE
// Bindings: fill entries 0 to 24, 26 and the fog entries of qz_device.
void qz_bind_vga_device();
void qz_bind_vesa_device();
// Shutdown procedures for the exit list: back to text mode 3.
void qz_close_vga_device();
void qz_close_vesa_device();

// Device procedures shared by both devices.
int32_t qz_set_display_mode(int32_t width, int32_t height, int32_t refresh);
void qz_lock_nothing();
void qz_set_clip_rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void qz_set_draw_colour(uint32_t colour);
uint32_t qz_find_palette_colour(int32_t red, int32_t green, int32_t blue);
void qz_set_fog(uint8_t on);
void qz_do_nothing(uint32_t ignored);
void qz_set_fog_range(float start, float end);

// Pages.
void qz_select_vga_page(int32_t page);
void qz_select_vesa_page(int32_t page);
void qz_show_vga_page(int32_t retraces);
void qz_show_vesa_page(int32_t retraces);

// 2D adapters.
void qz_vga_fill_rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void qz_vga_draw_rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void qz_vga_draw_line(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void qz_vga_draw_vline(int32_t x, int32_t y1, int32_t y2);
void qz_vga_draw_hline(int32_t x1, int32_t x2, int32_t y);
void qz_vga_draw_text(int32_t x, int32_t y, const KbxFont* font, const char* text);
KbxBlock* qz_vga_grab_block(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void qz_vga_put_block(int32_t x, int32_t y, int32_t unused1, int32_t unused2, KbxBlock* block);
void qz_vga_put_block_mode(int32_t x, int32_t y, KbxBlock* block, int32_t unused, int32_t mode);
void qz_vga_clear_screen();
void qz_vga_draw_texture(int32_t x, int32_t y, int32_t texture, int32_t mode);
void qz_vga_draw_texture_scaled(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t texture, int32_t mode);

void qz_vesa_fill_rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void qz_vesa_draw_rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void qz_vesa_draw_line(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void qz_vesa_draw_vline(int32_t x, int32_t y1, int32_t y2);
void qz_vesa_draw_hline(int32_t x1, int32_t x2, int32_t y);
void qz_vesa_draw_text(int32_t x, int32_t y, const KbxFont* font, const char* text);
KbxBlock* qz_vesa_grab_block(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void qz_vesa_put_block(int32_t x, int32_t y, int32_t unused1, int32_t unused2, KbxBlock* block);
void qz_vesa_put_block_mode(int32_t x, int32_t y, KbxBlock* block, int32_t unused, int32_t mode);
void qz_vesa_clear_screen();
void qz_vesa_draw_texture(int32_t x, int32_t y, int32_t texture, int32_t mode);
void qz_vesa_draw_texture_scaled(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t texture, int32_t mode);
