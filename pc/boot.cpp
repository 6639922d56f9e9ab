// Booting the machine: settings, the order of resets, devices and the window.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pc/core.h"

namespace {

// Holds the registered devices, the optional window front end and the settings in force, and
// brings the machine to a fresh state from them. Settings come from QZPC_ environment variables or
// straight from a caller; pc_boot applies them by closing an old window, perhaps opening a new
// one, resetting the modules and then the devices, and starting input last. The window calls check
// g_window_open, which only pc_boot sets, and pc_teardown ends a boot once however often it is
// called.
constexpr int MAX_DEVICES = 32;
const PcDevice* g_devices[MAX_DEVICES];  // constant-initialised: devices add themselves before main
int g_device_count;
const PcWindowFrontEnd* g_window;
bool g_window_open;
// Starts true so that a teardown before the first boot does nothing.
bool g_torn_down = true;
PcSettings g_settings;

bool parse_seconds(const char* text, double* out) {
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // The whole text must be a number: "90" passes, "5s" leaves text at end, and "1e400" sets
    // errno. Writing !(v >= 0) instead of v < 0 also refuses NaN.
    if (errno || end == text || *end || !(v >= 0) || v > 1.0e9) return false;
    *out = v;
    return true;
}

}  // namespace

void pc_device_add(const PcDevice* device) {
    if (g_device_count < MAX_DEVICES) g_devices[g_device_count++] = device;
}

void pc_window_register(const PcWindowFrontEnd* window) { g_window = window; }
bool pc_window_built() { return g_window != nullptr; }
bool pc_window_active() { return g_window_open; }

void pc_window_poll_now() {
    // g_window needs no test of its own, because g_window_open becomes true only through a call to
    // g_window->open.
    if (g_window_open && g_window->poll) g_window->poll();
}

void pc_window_present(uint32_t frame) {
    if (g_window_open && g_window->present) g_window->present(frame);
}

void pc_devices_bios_mode(uint8_t mode) {
    for (int i = 0; i < g_device_count; ++i)
        if (g_devices[i]->bios_mode) g_devices[i]->bios_mode(mode);
}

// Returns false on malformed text; mode is then unchanged, but frames may hold the part already
// read. Order and duplicates are kept, so "3,10-12" gives 3, 10, 11, 12.
bool pc_parse_shot_frames(const char* text, PcShotMode* mode, std::vector<uint32_t>* frames) {
    frames->clear();
    if (!text || !*text || std::strcmp(text, "last") == 0) {
        *mode = PC_SHOTS_LAST;
        return true;
    }
    if (std::strcmp(text, "all") == 0) {
        *mode = PC_SHOTS_ALL;
        return true;
    }
    // A comma list of frame numbers; "a-b" stands for a..b.
    const char* p = text;
    while (*p) {
        char* end = nullptr;
        // strtoul would accept leading blanks and a sign, so the first character has to be a digit
        // here and after the dash.
        if (*p < '0' || *p > '9') return false;
        const unsigned long a = std::strtoul(p, &end, 10);
        unsigned long b = a;
        p = end;
        if (*p == '-') {
            ++p;
            if (*p < '0' || *p > '9') return false;
            b = std::strtoul(p, &end, 10);
            p = end;
        }
        // b < a is tested before b - a, since the unsigned difference would wrap. The last test
        // caps one range at 100001 frames.
        if (a > 0xFFFFFFFFul || b > 0xFFFFFFFFul || b < a || b - a > 100000) return false;
        for (unsigned long f = a; f <= b; ++f) frames->push_back(uint32_t(f));
        if (*p == ',') {
            // Steps over the comma and refuses a list that ends in one, such as "5,".
            if (!*++p) return false;
        } else if (*p) {
            return false;
        }
    }
    *mode = PC_SHOTS_LIST;
    return !frames->empty();
}

// Starts from the defaults and returns false at the first bad value, with s filled only up to that
// point. An empty variable counts as unset where the value has to be checked.
bool pc_settings_from_env(PcSettings* s, std::string* error) {
    *s = PcSettings{};
    s->display = PC_DISPLAY_AUTO;
    s->console_stdin = true;
    if (const char* v = std::getenv("QZPC_DISPLAY"); v && *v) {
        if (std::strcmp(v, "window") == 0) s->display = PC_DISPLAY_WINDOW;
        else if (std::strcmp(v, "headless") == 0) s->display = PC_DISPLAY_HEADLESS;
        else return *error = std::string("QZPC_DISPLAY must be window or headless, not ") + v, false;
        // Asks for a registered front end, so the window must register before this runs; pc_boot
        // itself would quietly go on headless.
        if (s->display == PC_DISPLAY_WINDOW && !g_window)
            return *error = "QZPC_DISPLAY=window: this build has no window (SDL2 was not found when it was configured)",
                   false;
    }
    if (const char* v = std::getenv("QZPC_INPUT")) s->input = v;
    if (const char* v = std::getenv("QZPC_SHOTS")) s->shots = v;
    if (const char* v = std::getenv("QZPC_SHOT_FRAMES"); v && *v) {
        if (!pc_parse_shot_frames(v, &s->shot_mode, &s->shot_frames))
            return *error = std::string("QZPC_SHOT_FRAMES must be last, all or a list of frame numbers, not ") + v,
                   false;
    }
    if (const char* v = std::getenv("QZPC_TIME_LIMIT"); v && *v) {
        if (!parse_seconds(v, &s->time_limit))
            return *error = std::string("QZPC_TIME_LIMIT must be a number of seconds, not ") + v, false;
    }
    if (const char* v = std::getenv("QZPC_VBE"); v && *v) {
        // strcmp gives 0 on a match, so the chain is true only when the value equals none of the
        // names.
        if (std::strcmp(v, "2.0") && std::strcmp(v, "2.0-banked") && std::strcmp(v, "1.2") && std::strcmp(v, "none"))
            return *error = std::string("QZPC_VBE must be 2.0, 2.0-banked, 1.2 or none, not ") + v, false;
        s->vbe = v;
    }
    if (const char* v = std::getenv("QZPC_BOARD"); v && *v) {
        if (std::strcmp(v, "voodoo") && std::strcmp(v, "sst96") && std::strcmp(v, "at3d") && std::strcmp(v, "none"))
            return *error = std::string("QZPC_BOARD must be voodoo, sst96, at3d or none, not ") + v, false;
        s->board = v;
    }
    if (const char* v = std::getenv("QZPC_BOARD_MEMORY"); v && *v) {
        char* end = nullptr;
        const long mib = std::strtol(v, &end, 10);
        // Text without digits gives 0 and an overflow gives the largest long, so the range test
        // catches both; *end catches "16M".
        if (*end || mib < 1 || mib > 64)
            return *error = std::string("QZPC_BOARD_MEMORY must be a whole number of MiB from 1 to 64, not ") + v,
                   false;
        s->board_memory = uint32_t(mib);
    }
    return true;
}

const PcSettings& pc_settings() { return g_settings; }

bool pc_boot(const PcSettings& settings, std::string* error) {
    // A second boot must close the first window before g_window_open is cleared, or nothing would
    // close it.
    if (g_window_open && g_window->close) g_window->close();
    g_window_open = false;
    g_settings = settings;
    bool want_window = settings.display == PC_DISPLAY_WINDOW;
    if (settings.display == PC_DISPLAY_AUTO)
        want_window = g_window && (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"));
    // When open fails the boot carries on headless, in virtual time.
    if (want_window && g_window && g_window->open) g_window_open = g_window->open();

    pc_exit_reset();
    // Needs the window's outcome, which selects real or virtual time. It also empties the event
    // queue, so it must precede every step that schedules an event.
    pc_clock_reset(g_window_open, settings.time_limit);
    if (!pc_memory_reset(settings.video_memory)) return *error = "cannot make the machine's memory", false;
    pc_irq_reset();
    pc_ports_reset();
    pc_int_reset();
    pc_bios_reset();
    pc_dpmi_reset(settings.free_memory, settings.dos_memory);
    // Standard input feeds the console only when neither a script nor a window does.
    pc_console_reset(settings.console_stdin && settings.input.empty() && !g_window_open);
    pc_input_reset();
    pc_frames_reset(settings);
    // Devices register in whatever order static initialisation ran; sorting by name makes the
    // order of resets, mode hooks and teardowns repeatable.
    std::sort(g_devices, g_devices + g_device_count,
              [](const PcDevice* a, const PcDevice* b) { return std::strcmp(a->name, b->name) < 0; });
    for (int i = 0; i < g_device_count; ++i)
        if (g_devices[i]->reset) g_devices[i]->reset();
    // Cleared before input starts, so a boot that fails on its script can still be torn down.
    g_torn_down = false;
    if (!pc_input_start(settings.input, error)) return false;
    pc_frames_start();
    return true;
}

void pc_reset() {
    std::string error;
    if (!pc_boot(PcSettings{}, &error)) {
        std::fprintf(stderr, "QZPC: %s\n", error.c_str());
        std::abort();
    }
}

void pc_teardown() {
    if (g_torn_down) return;
    // Set before the hooks run, so a hook that leads back here returns at once.
    g_torn_down = true;
    for (int i = 0; i < g_device_count; ++i)
        if (g_devices[i]->teardown) g_devices[i]->teardown();
    pc_frames_teardown();
    if (g_window_open && g_window->close) g_window->close();
    g_window_open = false;
}
