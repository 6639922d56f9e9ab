// GUI helpers.
#include "engine/qzgui.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "engine/qzdevice.h"
#include "engine/qzdevstate.h"
#include "engine/qzresult.h"
#include "pc/pc.h"
#include "toolkit/kblock.h"
#include "toolkit/kdraw.h"
#include "toolkit/kexit.h"
#include "toolkit/kretrace.h"
#include "toolkit/ksetmode.h"
#include "toolkit/ktext.h"
#include "toolkit/kticker.h"
#include "toolkit/mouse.h"

// Draws a software mouse cursor, boxes, buttons and text through qz_device, and builds a message
// box and a line editor with blocking input loops on them. The cursor keeps the pixels it covers
// in qz_cursor_saved, and a move puts these back before it saves and draws at the new place. Waits
// count qz_gui_ticks, raised by the timer callback or, without the timer, once per retrace. The
// remaining code records the start and user directories, switches between them, and ends the
// program with a message in text mode.
const KbxFont* qz_gui_font = nullptr;
// Indexed by QzGuiColour; gui_colour passes the entry on to the device. qz_init_gui puts 0 to 5
// back.
int32_t qz_gui_colours[6] = {0, 1, 2, 3, 4, 5};
KbxPalette qz_gui_palette;
// The entries are null until qz_init_gui fills them, so the cursor_ helpers test each one before
// the call.
QzCursorProcs qz_cursor_procs = {};

KbxBlock* qz_cursor_image = nullptr;
int32_t qz_cursor_width = 0;
int32_t qz_cursor_height = 0;
// Where the cursor was last drawn, not where the mouse is now. Saved backgrounds must go back at
// this point, so it changes only after they have been restored.
int32_t qz_cursor_x = 0;
int32_t qz_cursor_y = 0;
// A null entry means that no cursor is drawn on that page. The single-page routines use entry 0
// alone.
KbxBlock* qz_cursor_saved[2] = {nullptr, nullptr};
uint8_t qz_cursor_shown = 0;

// Volatile because the timer callback changes it while wait_ticks loops on it.
volatile int32_t qz_gui_ticks = 0;

int32_t qz_start_drive = 0;
int32_t qz_user_drive = 0;
char qz_start_directory[QZ_PATH_MAX];
char qz_user_directory[QZ_PATH_MAX];

namespace {

// The virtual PC has one drive, C:, and every DOS name resolves on it.
constexpr int32_t QZ_ONLY_DRIVE = 3;

// Longer text is cut to 255 characters and a terminator.
constexpr int QZ_GUI_TEXT_BUFFER = 256;

// Set while the GUI timer counts ticks; without it the waits count retraces.
bool gui_timer_running = false;

void gui_colour(QzGuiColour c) { qz_device.set_colour(uint32_t(qz_gui_colours[c])); }

// ---------------------------------------------------------------------------
// The software cursor.
// ---------------------------------------------------------------------------

// Saves the area under the cursor at (x, y) of the current target and draws
// the image over it, colour 0 transparent.
KbxBlock* save_and_draw(int32_t x, int32_t y, int32_t width, int32_t height)
{
    // The background is taken before the image is drawn, or it would contain the cursor itself.
    // Corners are inclusive: x = 100 with width 16 ends at 115.
    KbxBlock* saved = kbx_get_block(int16_t(x), int16_t(y), int16_t(x + width - 1), int16_t(y + height - 1));
    kbx_put_block(int16_t(x), int16_t(y), qz_cursor_image, 1);
    return saved;
}

void restore(KbxBlock** saved, int32_t x, int32_t y)
{
    kbx_put_block(int16_t(x), int16_t(y), *saved, 0);
    // The block is freed and the pointer cleared, which marks the page as having no cursor.
    kbx_free_block(*saved);
    *saved = nullptr;
}

// Only the lowest bit of flip picks the page, so the other page is 1 minus this.
int visible_page() { return qz_display.flip & 1; }
bool two_pages() { return qz_display.pages > 1; }

bool mouse_moved() { return kbx_mouse.x != qz_cursor_x || kbx_mouse.y != qz_cursor_y; }

void cursor_show() { if (qz_cursor_procs.show) qz_cursor_procs.show(); }
void cursor_hide() { if (qz_cursor_procs.hide) qz_cursor_procs.hide(); }
void cursor_move() { if (qz_cursor_procs.move) qz_cursor_procs.move(); }

// ---------------------------------------------------------------------------
// Text.
// ---------------------------------------------------------------------------

int text_width(const char* s) { return kbx_get_text_width(s, qz_gui_font); }
int text_height(const char* s) { return kbx_get_text_height(s, qz_gui_font); }

// Width of the first n characters of s.
int prefix_width(const char* s, size_t n)
{
    char buffer[QZ_GUI_TEXT_BUFFER];
    // The prefix is copied because text_width needs a terminated string. The caller must make sure
    // that s really has n characters.
    if (n >= sizeof buffer)
        n = sizeof buffer - 1;
    std::memcpy(buffer, s, n);
    buffer[n] = 0;
    return text_width(buffer);
}

// ---------------------------------------------------------------------------
// The line editor.
// ---------------------------------------------------------------------------

constexpr int QZ_KEY_EXTENDED = 256;

// The rectangle is inclusive. The text is the caller's buffer, changed in place and not owned
// here, and 0 <= cursor <= length holds throughout.
struct LineEdit {
    int32_t x1, y1, x2, y2;
    char* text;
    int32_t cursor;
    int32_t length;
};

void fill_cursor_block(const LineEdit& e, QzGuiColour colour)
{
    // With characters 8 pixels wide, x1 = 10 and the cursor at 2, the block runs from 26 to 33.
    int32_t left = e.x1 + prefix_width(e.text, size_t(e.cursor));
    // At the end of the text there is no character: the block is one space
    // wide, as over a character.
    int32_t right = e.cursor < e.length ? e.x1 + prefix_width(e.text, size_t(e.cursor) + 1) - 1
                                        : left + text_width(" ") - 1;
    // A character of no width still gets a block one pixel wide.
    if (right < left)
        right = left;
    gui_colour(colour);
    qz_device.fill_rect(left, e.y1, right, e.y2);
}

// The toolkit's and the engine's copies both: the board's text procedure
// reads the engine's.
void draw_field_text(const LineEdit& e)
{
    qz_set_text_foreground(qz_gui_colours[QZ_GUI_TEXT]);
    // The text goes in as an argument and not as the format, so a percent sign typed by the user
    // prints as itself.
    qz_print_text(e.x1, e.y1 + 1, "%s", e.text);
}

void draw_line_edit(const LineEdit& e)
{
    // The text is drawn last so that the character under the cursor stays visible on its block.
    qz_device.set_clip_window(e.x1, e.y1, e.x2, e.y2);
    gui_colour(QZ_GUI_HIGHLIGHT);
    qz_device.fill_rect(e.x1, e.y1, e.x2, e.y2);
    fill_cursor_block(e, QZ_GUI_CURSOR);
    draw_field_text(e);
}

int read_key()
{
    // An extended key arrives as 0 followed by a second code. Left, code 75, becomes 331, which
    // cannot be mistaken for a character.
    int c = pc_getch();
    if (c == 0)
        return QZ_KEY_EXTENDED + pc_getch();
    return c;
}

// ---------------------------------------------------------------------------
// Drives and directories.
// ---------------------------------------------------------------------------

int32_t current_drive() { return QZ_ONLY_DRIVE; }

// Copies n characters of s whole, or leaves out empty when they do not fit:
// a cut path names another directory.
void copy_whole(char* out, size_t size, const char* s, size_t n)
{
    if (n >= size)
        n = 0;
    std::memcpy(out, s, n);
    out[n] = 0;
}

void current_directory(char* out, size_t size)
{
    std::error_code ec;
    // The error_code form reports a failed lookup without throwing. The result is then empty,
    // which change_directory later takes as no change.
    std::string cwd = std::filesystem::current_path(ec).string();
    if (ec)
        cwd.clear();
    copy_whole(out, size, cwd.c_str(), cwd.size());
}

// False when the directory cannot be entered; an empty one is no change.
bool change_directory(const char* directory)
{
    if (!directory[0])
        return true;
    char host[PC_PATH_MAX];
    if (!pc_dos_path(directory, host, sizeof host))
        return false;
    std::error_code ec;
    std::filesystem::current_path(host, ec);
    return !ec;
}

void switch_path(int32_t drive, const char* directory, const char* message, const char* failure)
{
    (void)drive;  // the one drive is always current
    // A failed switch is reported but not fatal. The log line below asks for the directory again,
    // so it shows where the program really is.
    if (!change_directory(directory))
        qz_log_message(failure, directory);
    if (qz_log_flags & QZ_LOG_PATHS) {
        char cwd[QZ_PATH_MAX];
        current_directory(cwd, sizeof cwd);
        qz_log_message(message, cwd);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Start-up and shut-down.
// ---------------------------------------------------------------------------

void qz_init_gui()
{
    kbx_set_vga_mode();
    qz_device.set_mode(640, 480, 60);
    // The clip window is inclusive, so this is the whole 640 by 480 screen.
    qz_device.set_clip_window(0, 0, 639, 479);

    kbx_init_mouse();
    kbx_add_exit_procedure(kbx_reset_mouse);

    // The GUI code reaches the cursor through this table, so other routines can be put in its
    // place. The image must load before reset runs, because reset works out the mouse limits from
    // the image's size.
    qz_cursor_procs.reset = qz_reset_gui_mouse;
    qz_cursor_procs.move = qz_move_cursor;
    qz_cursor_procs.show = qz_show_cursor;
    qz_cursor_procs.hide = qz_hide_cursor;
    qz_cursor_procs.load_image = qz_load_cursor_image;
    qz_cursor_procs.load_image("mcurs1.blk");
    qz_cursor_procs.reset();

    // The components run from 0 to 63, the 6-bit range of the VGA palette.
    static const uint8_t colours[6][3] = {{0, 0, 0}, {25, 25, 25}, {38, 38, 38},
                                          {51, 51, 51}, {63, 63, 63}, {63, 0, 0}};
    for (int i = 0; i < 6; i++)
        kbx_set_palette_entry(uint8_t(i), colours[i][0], colours[i][1], colours[i][2], &qz_gui_palette);
    kbx_set_palette(0, 5, &qz_gui_palette);

    for (int i = 0; i < 6; i++)
        qz_gui_colours[i] = i;
}

void qz_shutdown_gui()
{
    kbx_reset_mouse();
    // Mode 3 is the standard 80 by 25 colour text mode.
    kbx_set_video_mode(3);
}

void qz_reset_gui_mouse()
{
    // The limits hold the whole image on the screen: at width 640 a 16-pixel cursor stops at x =
    // 622 and covers columns up to 637.
    kbx_set_mouse_limits(0, 0, int16_t(qz_display.width - 2 - qz_cursor_width),
                         int16_t(qz_display.height - 2 - qz_cursor_height));
    kbx_set_mouse_position(kbx_mouse.x, kbx_mouse.y);
}

void qz_load_cursor_image(const char* file_name)
{
    // The new image is loaded before the old one is freed. The mouse limits depend on the image
    // size, so call qz_reset_gui_mouse afterwards, as qz_init_gui does.
    KbxBlock* image = kbx_load_blk(file_name);
    if (!image)
        qz_fatal_error("Mouse Cursor Image not found!");
    kbx_free_block(qz_cursor_image);
    qz_cursor_image = image;
    qz_cursor_width = kbx_get_block_width(image);
    qz_cursor_height = kbx_get_block_height(image);
}

// ---------------------------------------------------------------------------
// The two-page cursor. select_page(1) is the page not on show, whose saved
// background is entry 1 - flip; select_page(0) the visible one.
// ---------------------------------------------------------------------------

void qz_show_cursor()
{
    // Show and hide do not nest: after two shows a single hide removes the cursor.
    if (qz_cursor_shown || !qz_cursor_image)
        return;
    qz_cursor_x = kbx_mouse.x;
    qz_cursor_y = kbx_mouse.y;
    qz_cursor_shown = 1;
    int visible = visible_page(), other = 1 - visible;
    // The page not on show is handled first, so when both are drawn the visible page is left
    // selected.
    if (two_pages() && !qz_cursor_saved[other]) {
        qz_device.select_page(1);
        qz_cursor_saved[other] = save_and_draw(qz_cursor_x, qz_cursor_y, qz_cursor_width, qz_cursor_height);
    }
    if (!qz_cursor_saved[visible]) {
        qz_device.select_page(0);
        qz_cursor_saved[visible] = save_and_draw(qz_cursor_x, qz_cursor_y, qz_cursor_width, qz_cursor_height);
    }
}

void qz_hide_cursor()
{
    if (!qz_cursor_shown)
        return;
    // The flag is cleared even if no background was saved. The restores below rely on qz_cursor_x
    // and qz_cursor_y still holding the drawn position.
    qz_cursor_shown = 0;
    int visible = visible_page(), other = 1 - visible;
    if (two_pages() && qz_cursor_saved[other]) {
        qz_device.select_page(1);
        restore(&qz_cursor_saved[other], qz_cursor_x, qz_cursor_y);
    }
    if (qz_cursor_saved[visible]) {
        qz_device.select_page(0);
        restore(&qz_cursor_saved[visible], qz_cursor_x, qz_cursor_y);
    }
}

void qz_move_cursor()
{
    if (!mouse_moved())
        return;
    // The position is read once, so both pages and the recorded position agree even if the mouse
    // moves meanwhile.
    int32_t x = kbx_mouse.x, y = kbx_mouse.y;
    int visible = visible_page(), other = 1 - visible;
    // A page without a saved background has no cursor drawn on it: it stays
    // as it is.
    if (two_pages() && qz_cursor_saved[other]) {
        qz_device.select_page(1);
        // The old background goes back before the new one is saved. When the two places overlap,
        // the other order would save part of the old cursor as background.
        restore(&qz_cursor_saved[other], qz_cursor_x, qz_cursor_y);
        if (qz_cursor_image)
            qz_cursor_saved[other] = save_and_draw(x, y, qz_cursor_width, qz_cursor_height);
    }
    if (qz_cursor_saved[visible]) {
        qz_device.select_page(0);
        restore(&qz_cursor_saved[visible], qz_cursor_x, qz_cursor_y);
        if (qz_cursor_image)
            qz_cursor_saved[visible] = save_and_draw(x, y, qz_cursor_width, qz_cursor_height);
    }
    qz_cursor_x = x;
    qz_cursor_y = y;
}

// ---------------------------------------------------------------------------
// The single-page cursor: one saved background, drawn on the current target.
// ---------------------------------------------------------------------------

void qz_move_cursor_single()
{
    // No page is selected here, so the caller's current target must be the one on which the cursor
    // was drawn.
    if (!mouse_moved())
        return;
    if (qz_cursor_saved[0])
        restore(&qz_cursor_saved[0], qz_cursor_x, qz_cursor_y);
    // The new position is recorded even while the cursor is hidden.
    qz_cursor_x = kbx_mouse.x;
    qz_cursor_y = kbx_mouse.y;
    // A hidden cursor is not drawn by a move.
    if (qz_cursor_image && qz_cursor_shown)
        qz_cursor_saved[0] = save_and_draw(qz_cursor_x, qz_cursor_y, qz_cursor_width, qz_cursor_height);
}

void qz_show_cursor_single()
{
    if (qz_cursor_shown || !qz_cursor_image)
        return;
    qz_cursor_x = kbx_mouse.x;
    qz_cursor_y = kbx_mouse.y;
    qz_cursor_shown = 1;
    // A background that is still saved means the image is already on the target; saving again
    // would lose the block and capture the cursor.
    if (!qz_cursor_saved[0])
        qz_cursor_saved[0] = save_and_draw(qz_cursor_x, qz_cursor_y, kbx_get_block_width(qz_cursor_image),
                                           kbx_get_block_height(qz_cursor_image));
}

void qz_hide_cursor_single()
{
    if (!qz_cursor_shown)
        return;
    qz_cursor_shown = 0;
    if (qz_cursor_saved[0]) {
        qz_device.select_page(0);
        restore(&qz_cursor_saved[0], qz_cursor_x, qz_cursor_y);
    }
}

// ---------------------------------------------------------------------------
// Mouse, boxes, buttons and text.
// ---------------------------------------------------------------------------

void qz_get_mouse_position(int16_t* x, int16_t* y)
{
    // Either pointer may be null when the caller wants one coordinate only.
    if (x)
        *x = kbx_mouse.x;
    if (y)
        *y = kbx_mouse.y;
}

int32_t qz_mouse_in_rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    int32_t x = kbx_mouse.x, y = kbx_mouse.y;
    // This is true only while some button is held, so it tests for a press and not for hovering.
    // All four edges count as inside.
    return kbx_mouse.buttons != 0 && x1 <= x && x <= x2 && y1 <= y && y <= y2 ? 1 : 0;
}

void qz_draw_raised_box(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    // The corners may come in either order. They are sorted first because the outline is placed
    // one pixel beyond each side.
    if (x1 > x2) {
        int32_t t = x1;
        x1 = x2;
        x2 = t;
    }
    if (y1 > y2) {
        int32_t t = y1;
        y1 = y2;
        y2 = t;
    }
    gui_colour(QZ_GUI_OUTLINE);
    // The outline lies outside the given rectangle, so code that saves the area under a box must
    // take one extra pixel on each side, as qz_message_box does.
    qz_device.draw_rect(x1 - 1, y1 - 1, x2 + 1, y2 + 1);
    gui_colour(QZ_GUI_FACE);
    qz_device.fill_rect(x1, y1, x2, y2);
    gui_colour(QZ_GUI_SHADOW);
    qz_device.draw_vline(x2, y1, y2);
    qz_device.draw_hline(x1, x2, y2);
    // Highlight comes after shadow, so the top right and bottom left corner pixels end up
    // highlighted.
    gui_colour(QZ_GUI_HIGHLIGHT);
    qz_device.draw_hline(x1, x2, y1);
    qz_device.draw_vline(x1, y1, y2);
}

void qz_draw_button(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const char* label)
{
    qz_draw_raised_box(x1, y1, x2, y2);
    if (!label)
        return;
    // The spare space is halved: a box from 10 to 70 with a label 24 pixels wide starts the text
    // at 10 + (60 - 24) / 2 = 28.
    qz_print_text(x1 + (x2 - x1 - text_width(label)) / 2, y1 + (y2 - y1 - text_height(label)) / 2, "%s", label);
}

void qz_print_text(int32_t x, int32_t y, const char* format, ...)
{
    char buffer[QZ_GUI_TEXT_BUFFER];
    va_list args;
    va_start(args, format);
    // vsnprintf never writes past the buffer and always terminates it, so long output is just cut.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    qz_device.draw_text(x, y, qz_gui_font, buffer);
}

int32_t qz_message_box(const char* line1, const char* line2, const char* line3, const char* left,
                       const char* right)
{
    // The cursor must be off the page before the area is grabbed, or its image would come back
    // with the saved pixels.
    cursor_hide();
    const char* lines[3] = {line1, line2, line3};
    int32_t width = 100;
    for (const char* line : lines)
        if (line && text_width(line) > width)
            width = text_width(line);
    int32_t half = (width + 20) / 2;
    int32_t x1 = 320 - half, x2 = 320 + half;

    qz_device.select_page(0);
    KbxBlock* under = qz_device.grab_block(x1 - 1, 149, x2 + 1, 251);

    qz_draw_raised_box(x1, 150, x2, 250);
    qz_draw_button(x1 + 10, 215, x1 + 70, 235, left);
    qz_draw_button(x2 - 70, 215, x2 - 10, 235, right);
    // The mouse is confined to the box until a button is chosen.
    kbx_set_mouse_limits(int16_t(x1), 150, int16_t(x2), 250);
    for (int i = 0; i < 3; i++)
        if (lines[i])
            qz_print_text(x1 + (x2 - x1 - text_width(lines[i])) / 2, 160 + 10 * i, "%s", lines[i]);

    cursor_show();
    // Without this wait, the click that opened the box could also press one of its buttons.
    kbx_wait_mouse_release();
    int32_t result;
    // The loop ends only with a click on a button; the result is 0 for the left one and 1 for the
    // right. The keyboard is not read.
    for (;;) {
        cursor_move();
        if (kbx_mouse.buttons) {
            if (qz_mouse_in_rect(x1 + 10, 215, x1 + 70, 235)) {
                result = 0;
                break;
            }
            if (qz_mouse_in_rect(x2 - 70, 215, x2 - 10, 235)) {
                result = 1;
                break;
            }
        }
        // One poll a frame: the mouse can only have changed at the retrace.
        kbx_wait_retrace();
    }

    kbx_set_mouse_limits(0, 0, int16_t(637 - qz_cursor_width), int16_t(477 - qz_cursor_height));
    cursor_hide();
    qz_device.select_page(0);
    // The grabbed area includes the outline: for a box from 210 to 430 it is 223 pixels wide and
    // 103 high. The block is owned here and freed once it is back on the page.
    if (under) {
        // The 3D board's entry takes the area's size (the software devices
        // read it from the block).
        qz_device.put_block(x1 - 1, 149, x2 - x1 + 3, 251 - 149 + 1, under);
        kbx_free_block(under);
    }
    cursor_show();
    return result;
}

void qz_edit_text_line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, char* text, const char* allowed,
                       int32_t maximum)
{
    // The buffer must hold maximum + 1 bytes, because the text can grow to maximum characters plus
    // its terminator.
    if (!text)
        return;
    // Drawing the field narrows the clip window to it, so the caller's window is kept here and put
    // back at the end.
    KbxClipRect saved_clip = kbx_clip;
    qz_device.select_page(qz_display.flip);
    // The copy lets Esc bring back the text. If it cannot be allocated, the text stays unedited.
    char* original = static_cast<char*>(std::malloc(std::strlen(text) + 1));
    if (!original)
        return;
    std::strcpy(original, text);
    // Editing starts at the first character in overwrite mode, so typing replaces the existing
    // text until Insert is pressed.
    LineEdit e{x1, y1, x2, y2, text, 0, int32_t(std::strlen(text))};
    bool insert = false;
    qz_set_text_mode(0);
    draw_line_edit(e);

    for (bool editing = true; editing;) {
        // The cursor blinks with five ticks for each colour. A key cuts the waits short but stays
        // in the queue for read_key, and the block is left in the cursor colour.
        while (!pc_kbhit()) {
            fill_cursor_block(e, QZ_GUI_HIGHLIGHT);
            qz_wait_ticks_or_key(5);
            fill_cursor_block(e, QZ_GUI_CURSOR);
            qz_wait_ticks_or_key(5);
        }
        int key = read_key();
        switch (key) {
        case QZ_KEY_EXTENDED + 75:  // Left
            if (e.cursor > 0)
                e.cursor--;
            break;
        case QZ_KEY_EXTENDED + 77:  // Right
            if (e.cursor < e.length)
                e.cursor++;
            break;
        case QZ_KEY_EXTENDED + 71:  // Home
            e.cursor = 0;
            break;
        case QZ_KEY_EXTENDED + 79:  // End
            e.cursor = e.length;
            break;
        case QZ_KEY_EXTENDED + 82:  // Insert
            insert = !insert;
            break;
        case QZ_KEY_EXTENDED + 83:  // Delete
            if (e.cursor < e.length) {
                // The moved bytes include the terminator: in "abcd" with the cursor at 1, the
                // three bytes "cd" and 0 move down, which gives "acd".
                std::memmove(text + e.cursor, text + e.cursor + 1, size_t(e.length - e.cursor));
                e.length--;
            }
            break;
        case 8:  // Backspace
            if (e.cursor > 0) {
                // One byte more than for Delete, since the move starts at the cursor itself:
                // "abcd" with the cursor at 2 becomes "acd" with the cursor at 1.
                std::memmove(text + e.cursor - 1, text + e.cursor, size_t(e.length - e.cursor + 1));
                e.cursor--;
                e.length--;
            }
            break;
        case 27:  // Esc: the text as it was
            std::strcpy(text, original);
            e.length = int32_t(std::strlen(text));
            editing = false;
            break;
        case 13:
            editing = false;
            break;
        default:
            // Only printable ASCII gets through, so extended keys without a case above are
            // ignored. A null or empty allowed string permits all of it.
            if (key < 32 || key > 126)
                break;
            if (allowed && allowed[0] && !std::strchr(allowed, key))
                break;
            if (insert) {
                if (e.length < maximum) {
                    // The tail and its terminator move up to open a gap: typing b at 1 in "ac"
                    // moves the c and the 0, which gives "abc".
                    std::memmove(text + e.cursor + 1, text + e.cursor, size_t(e.length - e.cursor + 1));
                    text[e.cursor++] = char(key);
                    e.length++;
                }
            } else if (e.length <= maximum && e.cursor < maximum) {
                // Overwriting at the end appends. The new terminator is written first, because the
                // character then replaces the old one.
                if (e.cursor == e.length) {
                    e.length++;
                    text[e.length] = 0;
                }
                text[e.cursor++] = char(key);
            }
            break;
        }
        text[e.length] = 0;
        if (editing)
            draw_line_edit(e);
    }

    // The field is redrawn without the cursor block, for Enter and Esc alike, while the clip
    // window still covers it.
    gui_colour(QZ_GUI_HIGHLIGHT);
    qz_device.fill_rect(x1, y1, x2, y2);
    draw_field_text(e);
    // Both the toolkit's clip rectangle and the device's are put back, since the device call alone
    // was used to narrow them.
    kbx_clip = saved_clip;
    qz_device.set_clip_window(saved_clip.left, saved_clip.top, saved_clip.right, saved_clip.bottom);
    // Keys typed ahead are dropped so that they do not reach the caller; read_key takes both codes
    // of an extended key.
    while (pc_kbhit())
        read_key();
    std::free(original);
}

// ---------------------------------------------------------------------------
// The GUI timer.
// ---------------------------------------------------------------------------

void qz_start_gui_timer()
{
    kbx_install_timer();
    kbx_start_timer(qz_count_gui_tick, KBX_FRAME_TICKS_70HZ);
    // The flag is set only once the timer is running, and qz_stop_gui_timer clears it before
    // stopping, so a wait never depends on a timer that is not counting.
    gui_timer_running = true;
}

void qz_count_gui_tick() { qz_gui_ticks = qz_gui_ticks + 1; }

void qz_stop_gui_timer()
{
    gui_timer_running = false;
    kbx_stop_timer();
    kbx_remove_timer();
}

namespace {

// Without the GUI timer nothing counts the ticks: each retrace is one, so no
// wait can hang.
void wait_ticks(int32_t n, bool until_key)
{
    // A wait of zero or less returns at once and leaves the counter alone.
    if (n <= 0)
        return;
    // The counter is shared and restarts here, so other code cannot measure time with it across a
    // wait.
    qz_gui_ticks = 0;
    while (qz_gui_ticks < n && !(until_key && pc_kbhit())) {
        // Ticks and keys are checked once per retrace, so a wait can last up to one retrace longer
        // than asked.
        kbx_wait_retrace();
        if (!gui_timer_running)
            qz_gui_ticks = qz_gui_ticks + 1;
    }
}

}  // namespace

void qz_wait_ticks(int32_t n) { wait_ticks(n, false); }

void qz_wait_ticks_or_key(int32_t n) { wait_ticks(n, true); }

// ---------------------------------------------------------------------------
// Directories.
// ---------------------------------------------------------------------------

void qz_record_paths(const char* program_path)
{
    const char* path = program_path ? program_path : "";
    // C:\GAMES\PLAY.EXE gives drive 67 - 64 = 3 and directory \GAMES. The casts are needed because
    // isalpha and toupper are undefined for negative char values.
    bool has_drive = std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
    qz_start_drive = has_drive ? std::toupper(static_cast<unsigned char>(path[0])) - 64 : current_drive();
    const char* rest = has_drive ? path + 2 : path;
    const char* last = nullptr;
    for (const char* p = rest; *p; p++)
        if (*p == '\\' || *p == '/')
            last = p;
    // A program path with no separator gives an empty directory, and switching to that changes
    // nothing.
    copy_whole(qz_start_directory, sizeof qz_start_directory, rest, last ? size_t(last - rest) : 0);
    qz_refresh_user_path();
    if (qz_log_flags & QZ_LOG_PATHS) {
        qz_log_message("Start Path", qz_start_directory);
        qz_log_message("User Path", qz_user_directory);
    }
}

void qz_refresh_user_path()
{
    // This is a snapshot: after the program changes directory it must be called again, or
    // qz_switch_to_user_path returns to the older place.
    qz_user_drive = current_drive();
    current_directory(qz_user_directory, sizeof qz_user_directory);
}

void qz_switch_to_start_path()
{
    switch_path(qz_start_drive, qz_start_directory, "Start Switched path", "Start path not entered");
}

void qz_switch_to_user_path()
{
    switch_path(qz_user_drive, qz_user_directory, "User Switched path", "User path not entered");
}

void qz_fatal_error(const char* message)
{
    // Text mode comes first so that the message is printed on a readable screen, and the flush
    // gets it out before the exit. A null message prints nothing.
    kbx_set_video_mode(3);
    std::printf("%s", message ? message : "");
    std::fflush(stdout);
    kbx_exit(1);
}
