// GUI helpers: a 640 x 480 start-up with a six-colour palette, a software
// mouse cursor with save-under on one or both video pages, raised boxes and
// buttons, a modal two-button message box, a one-line text editor, printf
// text, the 70 Hz GUI timer and its waits, the start and user directories,
// and the fatal-error exit. Everything draws through the device table, so
// it works on whichever device is bound.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/pc.h"
#include "toolkit/ksetcol.h"
#include "toolkit/ktarget.h"

struct KbxFont;

// Font of every GUI text; null selects the ROM 8x8 font. Set by programs.
extern const KbxFont* qz_gui_font;

// The GUI colours (palette indices), set by qz_init_gui.
enum QzGuiColour {
    QZ_GUI_OUTLINE = 0,
    QZ_GUI_TEXT = 1,
    QZ_GUI_SHADOW = 2,
    QZ_GUI_FACE = 3,
    QZ_GUI_HIGHLIGHT = 4,  // also the text-field background
    QZ_GUI_CURSOR = 5,
};
extern int32_t qz_gui_colours[6];
extern KbxPalette qz_gui_palette;

// The installed cursor procedures.
struct QzCursorProcs {
    void (*reset)();
    void (*move)();
    void (*show)();
    void (*hide)();
    void (*load_image)(const char* file_name);
};
extern QzCursorProcs qz_cursor_procs;

// Cursor state.
extern KbxBlock* qz_cursor_image;
extern int32_t qz_cursor_width;
extern int32_t qz_cursor_height;
extern int32_t qz_cursor_x;  // where the cursor was last drawn
extern int32_t qz_cursor_y;
extern KbxBlock* qz_cursor_saved[2];  // the area under the cursor, per video page
extern uint8_t qz_cursor_shown;

// Incremented 70 times a second while the GUI timer runs.
extern volatile int32_t qz_gui_ticks;

// Drives (1 = A) and directories recorded by qz_record_paths. The
// directories are host paths, kept whole up to the host's path limit; one
// that does not fit is left empty rather than cut.
constexpr size_t QZ_PATH_MAX = PC_PATH_MAX;
extern int32_t qz_start_drive;
extern int32_t qz_user_drive;
extern char qz_start_directory[QZ_PATH_MAX];
extern char qz_user_directory[QZ_PATH_MAX];

void qz_init_gui();
void qz_shutdown_gui();

void qz_reset_gui_mouse();
// A missing file is fatal: "Mouse Cursor Image not found!".
void qz_load_cursor_image(const char* file_name);
void qz_move_cursor();
void qz_show_cursor();
void qz_hide_cursor();
void qz_move_cursor_single();
void qz_show_cursor_single();
void qz_hide_cursor_single();

void qz_get_mouse_position(int16_t* x, int16_t* y);
// 1 when a button is down and the mouse lies in the rectangle (edges
// included), else 0.
int32_t qz_mouse_in_rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

void qz_draw_raised_box(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void qz_draw_button(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const char* label);
// A modal box of up to three lines (any may be null) and two buttons: 0 for
// the left button, 1 for the right.
int32_t qz_message_box(const char* line1, const char* line2, const char* line3, const char* left,
                       const char* right);
// Edits text in place until Enter (keep) or Esc (restore). The buffer must
// hold the longer of its text and maximum characters, plus the terminator.
// A null or empty allowed set accepts every printable character.
void qz_edit_text_line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, char* text, const char* allowed,
                       int32_t maximum);
// printf into a 256-byte buffer (longer texts are cut at 255 characters),
// drawn with the device's draw_text in the GUI font.
void qz_print_text(int32_t x, int32_t y, const char* format, ...) __attribute__((format(printf, 3, 4)));

void qz_start_gui_timer();
void qz_count_gui_tick();
void qz_stop_gui_timer();
// Waits until n GUI ticks have passed; without the GUI timer each retrace
// counts as a tick.
void qz_wait_ticks(int32_t n);
// The same, but returns as soon as a key waits (it is left unread).
void qz_wait_ticks_or_key(int32_t n);

void qz_record_paths(const char* program_path);
void qz_refresh_user_path();
void qz_switch_to_start_path();
void qz_switch_to_user_path();

// Text mode 3, the message as it is (no line feed added), exit code 1.
[[noreturn]] void qz_fatal_error(const char* message);
