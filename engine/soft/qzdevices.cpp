// The VGA and VESA display devices.
#include "engine/soft/qzdevices.h"

#include <cstdio>

#include "engine/qzface.h"
#include "engine/qzglobals.h"
#include "engine/qzshade.h"
#include "engine/qztexture.h"
#include "engine/soft/qzdraw.h"
#include "engine/soft/qzspan.h"
#include "toolkit/kbx.h"

namespace {

// The VGA road's off-screen page, owned by the device.
KbxBlock* vga_page = nullptr;

// Frees the VGA road's page, first moving drawing off it.
void free_vga_page() {
    // Nothing to do before the first VGA mode set or after the page has already been freed.
    if (!vga_page) return;
    // The target is compared by pixel address, so drawing that already goes elsewhere is left
    // alone.
    if (kbx_screen.pixels == kbx_block_pixels(vga_page)) kbx_set_target_screen();
    // Cleared only when it names this page; a VESA virtual screen stored here is not touched.
    if (qz_display.screen == vga_page) qz_display.screen = nullptr;
    kbx_free_block(vga_page);
    vga_page = nullptr;
}

// A name longer than the field is cut short and still terminated.
void set_name(const char* name) { snprintf(qz_display.name, sizeof qz_display.name, "%s", name); }

// The image block of a texture-table entry, or null.
const KbxBlock* texture_block(int32_t texture) {
    // The failure codes of qz_load_texture and qz_add_texture are negative, so a caller that
    // passes one on as a texture number draws nothing.
    if (!qz_textures || texture < 0 || texture >= qz_texture_count) return nullptr;
    return qz_textures[texture].block;
}

// VESA adapters marked "by page" draw with the linear body on the off-screen
// page and with the dispatching body on the visible screen.
inline bool on_page() { return qz_display.render_page != 0; }

// Fills the entries both adapters share. The bind functions call it first and then add their own
// drawing and page procedures, so a new shared entry belongs here and an adapter's own in both of
// them.
void bind_common() {
    QzDeviceProcs& d = qz_device;
    d.set_mode = qz_set_display_mode;
    d.lock_frame_buffer = qz_lock_nothing;
    d.unlock_frame_buffer = qz_lock_nothing;
    d.draw_polygon_list = qz_draw_polygon_list;
    d.set_clip_window = qz_set_clip_rect;
    d.set_colour = qz_set_draw_colour;
    d.find_colour = qz_find_palette_colour;
    d.add_texture = qz_add_texture;
    d.alloc_textures = qz_alloc_textures;
    d.free_textures = qz_free_textures;
    d.load_texture = qz_load_texture;
    d.draw_faces = qz_add_faces;
    d.set_fog = qz_set_fog;
    // The software devices accept a fog colour and ignore it.
    d.set_fog_colour = qz_do_nothing;
    d.set_fog_range = qz_set_fog_range;
    // Reset on every bind, so values left by another device do not carry over.
    qz_glide_coords = 0;
    qz_glide_light_scale = 0;
}

// Set mode, VGA road: mode 13h and an off-screen block copied to the screen.
int32_t set_vga_mode(int32_t width, int32_t height) {
    // The result tells the failures apart: -1 for a size this road does not have, 0 when the page
    // cannot be allocated, 1 when the mode is set.
    if (width != 320 || height != 200) return -1;
    // Allocated before the mode switch, so running out of memory leaves the old mode and the old
    // page in place.
    KbxBlock* block = kbx_new_block((int16_t)width, (int16_t)height);
    if (!block) return 0;
    kbx_set_vga_mode();
    // A second mode set replaces the page the first one made.
    free_vga_page();
    vga_page = block;
    qz_display.refresh = 60;
    qz_display.width = width;
    qz_display.height = height;
    qz_display.pitch = width;
    qz_display.pages = 1;
    qz_display.bits = 8;
    set_name("VGA");
    qz_display.flip = 0;
    // Has to match the target set below: 1 stands for the off-screen page, as in
    // qz_select_vga_page.
    qz_display.render_page = 1;
    // Has to come after free_vga_page, which nulls this field when it still names the old page.
    qz_display.screen = block;
    kbx_set_target(block);
    return 1;
}

// Returns -1 when no usable mode has this size, 0 when the switch fails and 1 on success. The mode
// table must have been read by qz_probe_vesa before.
int32_t set_vesa_mode(int32_t width, int32_t height) {
    const KbxVesaMode* found = nullptr;
    // The table ends at a mode of -1 or at its full length, whichever comes first. The first match
    // is taken.
    for (int i = 0; i < KBX_VESA_MAX_MODES && kbx_vesa_modes[i].mode != -1; i++) {
        const KbxVesaMode& m = kbx_vesa_modes[i];
        if (m.usable && m.width == width && m.height == height) {
            found = &m;
            break;
        }
    }
    if (!found) return -1;
    const int32_t pages = found->pages;
    if (!kbx_set_vesa_mode(width, height, 8, found->lfb)) return 0;
    kbx_set_display_start(0, 0, 1);
    kbx_set_active_page(1);
    // Borrowed from the toolkit, not owned by the device; free_vga_page leaves it alone because it
    // is not vga_page.
    qz_display.screen = kbx_vesa.virtual_screen;
    qz_display.width = width;
    qz_display.refresh = 60;
    qz_display.height = height;
    qz_display.bits = 8;
    qz_display.pitch = width;
    qz_display.pages = pages;
    set_name("VESA");
    // Must agree with the active page set above, since on_page reads this field to choose the
    // drawing functions.
    qz_display.render_page = 1;
    qz_display.flip = 0;
    return 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Probes and bindings
// ---------------------------------------------------------------------------

int32_t qz_probe_vga() {
    // Each probe starts the mode list afresh, so only the modes of the last probe remain in it.
    qz_clear_video_modes();
    // 19 is mode 13h in decimal.
    qz_add_video_mode(19, 320, 200, 8, 1, 1, 1);
    // qz_set_display_mode branches on this kind, so a probe has to run before a mode is set.
    qz_display.kind = QZ_DEVICE_VGA;
    return 1;
}

int32_t qz_probe_vesa() {
    qz_clear_video_modes();
    // On failure the mode list is already empty, while the display kind keeps its earlier value.
    if (kbx_detect_vesa() <= 0) return -4;
    kbx_read_vesa_modes();
    for (int i = 0; i < KBX_VESA_MAX_MODES && kbx_vesa_modes[i].mode != -1; i++) {
        const KbxVesaMode& m = kbx_vesa_modes[i];
        // Only 8-bit modes are listed, since these devices draw palette indices of one byte.
        if (m.usable && m.bpp == 8) qz_add_video_mode(m.mode, m.width, m.height, 8, m.lfb, 1, m.pages);
    }
    qz_display.kind = QZ_DEVICE_VESA;
    return 2;
}

// These procedures draw on the current target without asking which page it is, so
// qz_select_vga_page alone decides where the output goes.
void qz_bind_vga_device() {
    bind_common();
    QzDeviceProcs& d = qz_device;
    d.fill_rect = qz_vga_fill_rect;
    d.draw_rect = qz_vga_draw_rect;
    d.draw_line = qz_vga_draw_line;
    d.draw_vline = qz_vga_draw_vline;
    d.draw_hline = qz_vga_draw_hline;
    d.draw_text = qz_vga_draw_text;
    d.grab_block = qz_vga_grab_block;
    d.put_block = qz_vga_put_block;
    d.put_block_mode = qz_vga_put_block_mode;
    d.clear_screen = qz_vga_clear_screen;
    d.select_page = qz_select_vga_page;
    d.show_page = qz_show_vga_page;
    d.draw_texture = qz_vga_draw_texture;
    d.draw_texture_scaled = qz_vga_draw_texture_scaled;
}

// Most of these drawing procedures ask on_page at each call, so they follow qz_select_vesa_page
// without a new bind.
void qz_bind_vesa_device() {
    bind_common();
    QzDeviceProcs& d = qz_device;
    d.fill_rect = qz_vesa_fill_rect;
    d.draw_rect = qz_vesa_draw_rect;
    d.draw_line = qz_vesa_draw_line;
    d.draw_vline = qz_vesa_draw_vline;
    d.draw_hline = qz_vesa_draw_hline;
    d.draw_text = qz_vesa_draw_text;
    d.grab_block = qz_vesa_grab_block;
    d.put_block = qz_vesa_put_block;
    d.put_block_mode = qz_vesa_put_block_mode;
    d.clear_screen = qz_vesa_clear_screen;
    d.select_page = qz_select_vesa_page;
    d.show_page = qz_show_vesa_page;
    d.draw_texture = qz_vesa_draw_texture;
    d.draw_texture_scaled = qz_vesa_draw_texture_scaled;
}

void qz_close_vga_device() {
    // Freed while the graphics mode is still set, which also moves the drawing target back to the
    // screen. Mode 3 is the standard colour text mode.
    free_vga_page();
    kbx_set_video_mode(3);
}

void qz_close_vesa_device() {
    // A 320 x 200 mode on a VBE 1.x board went the VGA road and made a page.
    free_vga_page();
    if (kbx_vesa.vbe_class == 1) {
        // The display must not keep a pointer to the virtual screen that the next call frees.
        if (qz_display.screen == kbx_vesa.virtual_screen) qz_display.screen = nullptr;
        kbx_free_virtual_screen();
    }
    kbx_set_video_mode(3);
}

// ---------------------------------------------------------------------------
// Device procedures
// ---------------------------------------------------------------------------

int32_t qz_set_display_mode(int32_t width, int32_t height, int32_t refresh) {
    (void)refresh;
    // The requested refresh rate is ignored; both roads record 60.
    const int32_t kind = qz_display.kind;
    // A VBE 1.x board takes the VGA road for 320 x 200 only; 640 x 480 on the same board goes to
    // set_vesa_mode.
    if (kind == QZ_DEVICE_VGA || (kind == QZ_DEVICE_VESA && kbx_vesa.vbe_class == 1 && width == 320 && height == 200))
        return set_vga_mode(width, height);
    if (kind == QZ_DEVICE_VESA) return set_vesa_mode(width, height);
    // Any other kind reports 0, the same value as a failed mode switch.
    return 0;
}

void qz_lock_nothing() {}

// Two clip states have to move together: the toolkit's 16-bit rectangle for 2D drawing and the
// span state for polygons. qz_open_viewport reaches this through the device table.
void qz_set_clip_rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    kbx_clip = {(int16_t)x1, (int16_t)y1, (int16_t)x2, (int16_t)y2};
    qz_span_set_clip(x1, y1, x2, y2);
}

// The toolkit and the engine each keep a current colour, and both get the low byte: 300 becomes 44
// in each.
void qz_set_draw_colour(uint32_t colour) {
    kbx_screen.colour = (uint8_t)colour;
    qz_draw_colour = colour & 255;
}

uint32_t qz_find_palette_colour(int32_t red, int32_t green, int32_t blue) {
    // Components wrap rather than saturate: 256 is searched as 0. The index found holds only for
    // the palette as it is now.
    return qz_nearest_colour((uint8_t)(red & 255), (uint8_t)(green & 255), (uint8_t)(blue & 255), &qz_palette) & 255u;
}

void qz_set_fog(uint8_t on) { qz_fog_on = on; }

void qz_do_nothing(uint32_t) {}

// The scale is the reciprocal of the range, so fogging a vertex needs no division: 100 to 300
// gives 0.005.
void qz_set_fog_range(float start, float end) {
    qz_fog_start = start;
    qz_fog_end = end;
    // With no range the fog never reads the scale (every z lies beyond the
    // end or before the start); keep it finite.
    qz_fog_scale = end != start ? 1.0f / (end - start) : 0.0f;
}

// ---------------------------------------------------------------------------
// Pages
// ---------------------------------------------------------------------------

void qz_select_vga_page(int32_t page) {
    // Page 1 before any page exists, and numbers other than 0 and 1, leave the drawing target as
    // it was.
    if (page == 0)
        kbx_set_target_screen();
    else if (page == 1 && qz_display.screen)
        kbx_set_target(qz_display.screen);
    qz_display.render_page = page;
}

void qz_select_vesa_page(int32_t page) {
    // The toolkit's active page and render_page are set together; if they differed, on_page would
    // pick the wrong drawing function.
    kbx_set_active_page(page);
    qz_display.render_page = page;
}

void qz_show_vga_page(int32_t retraces) {
    // All waits come before the copy, so the copy starts right after a retrace; 0 copies at once.
    for (int32_t i = 0; i < retraces; i++) kbx_wait_retrace();
    // The source is the display's page, not the current target, so the page is shown even while
    // drawing is directed at the screen.
    const KbxBlock* block = qz_display.screen;
    if (!block) return;
    kbx_copy_rect_linear(0, 0, (int16_t)(qz_display.width - 1), (int16_t)(qz_display.height - 1), block, 0, 0,
                         nullptr);
    pc_frame_shown();
}

void qz_show_vesa_page(int32_t retraces) {
    kbx_show_page(retraces);
    // Alternates between 0 and 1 with each page shown, starting from the 0 stored by the mode set.
    qz_display.flip ^= 1;
}

// ---------------------------------------------------------------------------
// VGA adapters: the linear bodies on the current target.
// ---------------------------------------------------------------------------

void qz_vga_fill_rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    // As in the other drawing procedures, coordinates are cut to 16 bits, not clamped: 40000 would
    // arrive as -25536. Callers have to stay within that range.
    kbx_draw_bar_linear((int16_t)x1, (int16_t)y1, (int16_t)x2, (int16_t)y2);
}
void qz_vga_draw_rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    kbx_draw_rectangle_linear((int16_t)x1, (int16_t)y1, (int16_t)x2, (int16_t)y2);
}
void qz_vga_draw_line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    kbx_draw_line_linear((int16_t)x1, (int16_t)y1, (int16_t)x2, (int16_t)y2);
}
void qz_vga_draw_vline(int32_t x, int32_t y1, int32_t y2) {
    // A vertical line is a general line with equal x at both ends.
    kbx_draw_line_linear((int16_t)x, (int16_t)y1, (int16_t)x, (int16_t)y2);
}
void qz_vga_draw_hline(int32_t x1, int32_t x2, int32_t y) {
    kbx_draw_line_linear((int16_t)x1, (int16_t)y, (int16_t)x2, (int16_t)y);
}
void qz_vga_draw_text(int32_t x, int32_t y, const KbxFont* font, const char* text) {
    kbx_draw_text_linear((int16_t)x, (int16_t)y, font, text);
}
KbxBlock* qz_vga_grab_block(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return kbx_get_block_linear((int16_t)x1, (int16_t)y1, (int16_t)x2, (int16_t)y2);
}
// The two unnamed arguments are ignored: the whole block is drawn, with mode 0. A null block draws
// nothing.
void qz_vga_put_block(int32_t x, int32_t y, int32_t, int32_t, KbxBlock* block) {
    if (block) kbx_put_block_linear((int16_t)x, (int16_t)y, block, 0);
}
void qz_vga_put_block_mode(int32_t x, int32_t y, KbxBlock* block, int32_t, int32_t mode) {
    if (block) kbx_put_block_linear((int16_t)x, (int16_t)y, block, mode);
}
// Clears to the current drawing colour, so the result depends on the last qz_set_draw_colour.
void qz_vga_clear_screen() { kbx_clear_target(kbx_screen.colour); }
void qz_vga_draw_texture(int32_t x, int32_t y, int32_t texture, int32_t mode) {
    if (const KbxBlock* b = texture_block(texture)) kbx_put_block_linear((int16_t)x, (int16_t)y, b, mode);
}
// The destination is given by its two corners, not by a corner and a size.
void qz_vga_draw_texture_scaled(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t texture, int32_t mode) {
    if (const KbxBlock* b = texture_block(texture))
        kbx_resize_block_linear((int16_t)x1, (int16_t)y1, (int16_t)x2, (int16_t)y2, b, mode);
}

// ---------------------------------------------------------------------------
// VESA adapters
// ---------------------------------------------------------------------------

void qz_vesa_fill_rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    // The linear function writes to the off-screen page, the other one to the visible screen. The
    // choice rests on render_page, so the page must be changed through qz_select_vesa_page.
    if (on_page())
        kbx_draw_bar_linear((int16_t)x1, (int16_t)y1, (int16_t)x2, (int16_t)y2);
    else
        kbx_draw_bar((int16_t)x1, (int16_t)y1, (int16_t)x2, (int16_t)y2);
}
void qz_vesa_draw_rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (on_page())
        kbx_draw_rectangle_linear((int16_t)x1, (int16_t)y1, (int16_t)x2, (int16_t)y2);
    else
        kbx_draw_rectangle((int16_t)x1, (int16_t)y1, (int16_t)x2, (int16_t)y2);
}
void qz_vesa_draw_line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (on_page())
        kbx_draw_line_linear((int16_t)x1, (int16_t)y1, (int16_t)x2, (int16_t)y2);
    else
        kbx_draw_line((int16_t)x1, (int16_t)y1, (int16_t)x2, (int16_t)y2);
}
// Goes through the general line, which makes the page choice.
void qz_vesa_draw_vline(int32_t x, int32_t y1, int32_t y2) { qz_vesa_draw_line(x, y1, x, y2); }
void qz_vesa_draw_hline(int32_t x1, int32_t x2, int32_t y) {
    // Rows outside the clip rectangle are dropped before either function is called; top and bottom
    // themselves still draw. The x range is passed on untested.
    if (y < kbx_clip.top || y > kbx_clip.bottom) return;
    if (on_page())
        kbx_draw_line_linear((int16_t)x1, (int16_t)y, (int16_t)x2, (int16_t)y);
    else
        kbx_draw_hline((int16_t)x1, (int16_t)x2, (int16_t)y);
}
void qz_vesa_draw_text(int32_t x, int32_t y, const KbxFont* font, const char* text) {
    // One toolkit call serves both page and screen here, as it does for grabbing and putting
    // blocks, so there is no on_page test.
    kbx_draw_text((int16_t)x, (int16_t)y, font, text);
}
KbxBlock* qz_vesa_grab_block(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return kbx_get_block((int16_t)x1, (int16_t)y1, (int16_t)x2, (int16_t)y2);
}
void qz_vesa_put_block(int32_t x, int32_t y, int32_t, int32_t, KbxBlock* block) {
    if (block) kbx_put_block((int16_t)x, (int16_t)y, block, 0);
}
void qz_vesa_put_block_mode(int32_t x, int32_t y, KbxBlock* block, int32_t, int32_t mode) {
    if (block) kbx_put_block((int16_t)x, (int16_t)y, block, mode);
}
void qz_vesa_clear_screen() {
    // On the page the current target is cleared, otherwise the visible screen, both in the current
    // drawing colour.
    if (on_page())
        kbx_clear_target(kbx_screen.colour);
    else
        kbx_clear_screen(kbx_screen.colour);
}
void qz_vesa_draw_texture(int32_t x, int32_t y, int32_t texture, int32_t mode) {
    if (const KbxBlock* b = texture_block(texture)) kbx_put_block((int16_t)x, (int16_t)y, b, mode);
}
void qz_vesa_draw_texture_scaled(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t texture, int32_t mode) {
    const KbxBlock* b = texture_block(texture);
    // Returning here covers both branches below, so an invalid number or an entry without an image
    // draws nothing on either page.
    if (!b) return;
    if (on_page())
        kbx_resize_block_linear((int16_t)x1, (int16_t)y1, (int16_t)x2, (int16_t)y2, b, mode);
    else
        kbx_resize_block((int16_t)x1, (int16_t)y1, (int16_t)x2, (int16_t)y2, b, mode);
}
