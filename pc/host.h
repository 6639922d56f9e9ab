// The host's view of the virtual PC, for the start-up, the front ends and the
// tests. The layers above pc/ never include it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/pc.h"
#include "pc/video.h"

// ---------------------------------------------------------------------------
// Settings (QZPC_* in the environment).
// ---------------------------------------------------------------------------
enum PcDisplay { PC_DISPLAY_AUTO, PC_DISPLAY_HEADLESS, PC_DISPLAY_WINDOW };
enum PcShotMode { PC_SHOTS_LAST, PC_SHOTS_ALL, PC_SHOTS_LIST };

struct PcSettings {
    PcDisplay display = PC_DISPLAY_HEADLESS;
    std::string input;              // input script file ("" = none)
    std::string shots;              // folder for PNG snapshots ("" = none)
    PcShotMode shot_mode = PC_SHOTS_LAST;
    std::vector<uint32_t> shot_frames;  // PC_SHOTS_LIST
    double time_limit = 0;          // virtual seconds, 0 = none
    std::string vbe = "2.0";        // "2.0", "2.0-banked" (no frame buffer), "1.2" or "none"
    std::string board = "none";     // "voodoo", "sst96", "at3d" or "none"
    uint32_t board_memory = 4;      // the board's texture memory in MiB (1..64)
    uint32_t video_memory = 4u << 20;
    uint32_t dos_memory = 0x90000;      // conventional memory for DOS blocks
    uint32_t free_memory = 16u << 20;   // DPMI 0500h's largest free block
    bool console_stdin = false;     // console keys from standard input (without a script)
};

// Reads the QZPC_* variables over the defaults a program starts with
// (display auto, console from standard input). False with a message on error.
bool pc_settings_from_env(PcSettings* settings, std::string* error);
// True when this build has the live window (SDL2 was found when it was
// configured); without it QZPC_DISPLAY=window is a bad setting.
bool pc_window_built();
// Parses a QZPC_SHOT_FRAMES value.
bool pc_parse_shot_frames(const char* text, PcShotMode* mode, std::vector<uint32_t>* frames);

// A fresh machine with these settings (pc_reset() boots the defaults above).
// False with a message when the input script cannot be read or parsed.
bool pc_boot(const PcSettings& settings, std::string* error);
const PcSettings& pc_settings();

// The machine's teardown: device teardown, the window, the last snapshot.
// pc_exit runs it after the exit hooks; it runs once per boot.
void pc_teardown();

// ---------------------------------------------------------------------------
// Time.
// ---------------------------------------------------------------------------
int64_t pc_host_ticks();            // virtual time in PIT ticks
double pc_host_seconds();
void pc_host_advance(int64_t ticks);  // a wait of that long (events and interrupts run)

// ---------------------------------------------------------------------------
// Memory and DPMI bookkeeping.
// ---------------------------------------------------------------------------
struct PcCall {
    uint8_t intno;
    PcRegs in, out;                 // ptr fields as given
};
// Every pc_int386 call since boot, in order (DPMI 0300h also logs its
// structure's EAX..EDI as a call of the real-mode interrupt).
const std::vector<PcCall>& pc_host_calls();
void pc_host_clear_calls();
uint32_t pc_host_dos_free_paragraphs();   // largest free DOS block
int pc_host_lock_count();                 // DPMI 0600h calls granted
// From now until the next boot DPMI 0600h refuses every lock (carry set).
void pc_host_refuse_locks(bool refuse);

// ---------------------------------------------------------------------------
// Modules (the DLL loader).
// ---------------------------------------------------------------------------
// The folder modules are loaded from: "" (the default) is the program's own.
// A folder that cannot be read leaves the loader unable to start.
void pc_host_module_folder(const char* folder);

// ---------------------------------------------------------------------------
// Input and console.
// ---------------------------------------------------------------------------
// Marks the console input as ended (as at the end of standard input).
void pc_host_console_end();

// ---------------------------------------------------------------------------
// Input scripts: one event a line, "TIME EVENT"; TIME in virtual seconds or
// "@N" for shown frame N. Events:
//   type TEXT                 TEXT up to the line's end; \r or \n Enter,
//                             \e Esc, \t Tab, \b Backspace, \\ backslash,
//                             \xHH any byte
//   key NAME down|up|tap      NAME: A-Z, 0-9, F1-F12, ESC, ENTER, SPACE, TAB,
//                             BACKSPACE, UP, DOWN, LEFT, RIGHT, HOME, END,
//                             PGUP, PGDN, INSERT, DELETE, LSHIFT, RSHIFT,
//                             CTRL, ALT, MINUS, EQUALS, COMMA, PERIOD, SLASH;
//                             tap = down, up PC_KEY_TAP_TICKS later
//   mouse move DX DY          relative motion in mickeys
//   mouse left|right|middle down|up
// Blank lines and lines starting with '#' are ignored.
// ---------------------------------------------------------------------------
constexpr int64_t PC_KEY_TAP_TICKS = PC_PIT_HZ / 10;  // 0.1 s

enum PcEventKind { PC_EVENT_TYPE, PC_EVENT_KEY, PC_EVENT_MOUSE_MOVE, PC_EVENT_MOUSE_BUTTON };
struct PcScriptEvent {
    bool at_frame = false;          // time is a frame number
    int64_t ticks = 0;              // virtual time (when !at_frame)
    uint32_t frame = 0;
    PcEventKind kind = PC_EVENT_TYPE;
    std::string text;               // type: the bytes, escapes resolved
    uint8_t scan = 0;               // key
    bool extended = false;
    bool down = false;              // key, mouse button
    int dx = 0, dy = 0;             // mouse move
    int button = 0;                 // 0 left, 1 right, 2 middle
    int line = 0;
};
// Parses a whole script. A tap becomes a down and an up event. On error
// returns false with "line N: ..." in error.
bool pc_script_parse(const std::string& text, std::vector<PcScriptEvent>* events,
                     std::string* error);
// Looks up a key name (case-insensitive).
bool pc_key_by_name(const char* name, uint8_t* scan, bool* extended);
