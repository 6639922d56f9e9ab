// The input-script language: "TIME EVENT" lines.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "pc/core.h"

namespace {

// Turns a script's text into a list of timed input events. pc_script_parse cuts the text into
// lines, drops blank ones and comments and passes the rest to parse_line, which appends one or two
// events or gives a reason for refusing. One refused line empties the list, so a caller gets the
// whole script or nothing. Events stand in the order of their lines and are not sorted by time.
// Key names are looked up through pc_key_by_name, and nothing is remembered between calls.
struct KeyName {
    const char* name;
    uint8_t scan;
    bool extended;
};

// The names must be in upper case, since the lookup folds just the script's spelling. Aliases such
// as ESC and ESCAPE are separate rows with the same scan code.
const KeyName k_keys[] = {
    {"ESC", 0x01, false},       {"ESCAPE", 0x01, false},   {"1", 0x02, false},      {"2", 0x03, false},
    {"3", 0x04, false},         {"4", 0x05, false},        {"5", 0x06, false},      {"6", 0x07, false},
    {"7", 0x08, false},         {"8", 0x09, false},        {"9", 0x0A, false},      {"0", 0x0B, false},
    {"MINUS", 0x0C, false},     {"EQUALS", 0x0D, false},   {"BACKSPACE", 0x0E, false}, {"TAB", 0x0F, false},
    {"Q", 0x10, false},         {"W", 0x11, false},        {"E", 0x12, false},      {"R", 0x13, false},
    {"T", 0x14, false},         {"Y", 0x15, false},        {"U", 0x16, false},      {"I", 0x17, false},
    {"O", 0x18, false},         {"P", 0x19, false},        {"ENTER", 0x1C, false},  {"RETURN", 0x1C, false},
    {"CTRL", 0x1D, false},      {"A", 0x1E, false},        {"S", 0x1F, false},      {"D", 0x20, false},
    {"F", 0x21, false},         {"G", 0x22, false},        {"H", 0x23, false},      {"J", 0x24, false},
    {"K", 0x25, false},         {"L", 0x26, false},        {"LSHIFT", 0x2A, false}, {"SHIFT", 0x2A, false},
    {"Z", 0x2C, false},         {"X", 0x2D, false},        {"C", 0x2E, false},      {"V", 0x2F, false},
    {"B", 0x30, false},         {"N", 0x31, false},        {"M", 0x32, false},      {"COMMA", 0x33, false},
    {"PERIOD", 0x34, false},    {"SLASH", 0x35, false},    {"RSHIFT", 0x36, false}, {"ALT", 0x38, false},
    {"SPACE", 0x39, false},     {"F1", 0x3B, false},       {"F2", 0x3C, false},     {"F3", 0x3D, false},
    {"F4", 0x3E, false},        {"F5", 0x3F, false},       {"F6", 0x40, false},     {"F7", 0x41, false},
    {"F8", 0x42, false},        {"F9", 0x43, false},       {"F10", 0x44, false},    {"F11", 0x57, false},
    {"F12", 0x58, false},       {"HOME", 0x47, true},      {"UP", 0x48, true},      {"PGUP", 0x49, true},
    {"LEFT", 0x4B, true},       {"RIGHT", 0x4D, true},     {"END", 0x4F, true},     {"DOWN", 0x50, true},
    {"PGDN", 0x51, true},       {"INSERT", 0x52, true},    {"DELETE", 0x53, true},
};

// Folds a but not b, so b has to be upper case already: "Esc" matches "ESC", but no text would
// match a table entry "Esc". Just a to z are folded, independent of the locale.
bool same_ignoring_case(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        if (x >= 'a' && x <= 'z') x = char(x - 'a' + 'A');
        if (x != b[i]) return false;
    }
    return true;
}

// Takes a whole decimal number in lo..hi and leaves *out alone on failure. The empty string is
// refused first, because strtol would read it as a 0 with nothing left over.
bool parse_int(const std::string& s, long lo, long hi, long* out) {
    if (s.empty()) return false;
    // strtol sets errno on overflow but does not clear it, so an older error would otherwise
    // refuse a good number.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    // *end is the first character not used, so "12x" fails on its x.
    if (errno || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Writes the text with its escapes replaced to *out. The failing returns use the comma operator:
// the reason is stored in *why, then false is returned.
bool unescape(const std::string& in, std::string* out, std::string* why) {
    out->clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '\\') {
            *out += in[i];
            continue;
        }
        // Steps from the backslash to the character that selects the escape; the check keeps a
        // lone backslash at the end from reading past the text.
        if (++i == in.size()) return *why = "'\\' at the end of the text", false;
        switch (in[i]) {
        // Both escapes give a carriage return, the character of the Enter key, and not a line
        // feed.
        case 'r':
        case 'n': *out += '\r'; break;
        case 'e': *out += '\x1B'; break;
        case 't': *out += '\t'; break;
        case 'b': *out += '\b'; break;
        case '\\': *out += '\\'; break;
        case 'x': {
            // A digit beyond the end counts as -1, like a bad one. "\x41" gives h = 4 and l = 1,
            // so 4 * 16 + 1 = 65, an "A".
            const int h = i + 1 < in.size() ? hex_digit(in[i + 1]) : -1;
            const int l = i + 2 < in.size() ? hex_digit(in[i + 2]) : -1;
            if (h < 0 || l < 0) return *why = "'\\x' needs two hex digits", false;
            *out += char(h * 16 + l);
            i += 2;
            break;
        }
        default: return *why = std::string("unknown escape '\\") + in[i] + "'", false;
        }
    }
    return true;
}

// One line (without its end). Appends its events; false with the reason.
bool parse_line(const std::string& line, int number, std::vector<PcScriptEvent>* events, std::string* why) {
    std::istringstream words(line);
    std::string when, what;
    words >> when >> what;
    PcScriptEvent e;
    e.line = number;
    if (when[0] == '@') {
        // parse_int lets a sign through, so "@+5" has to be refused by the separate search for
        // signs.
        long frame;
        if (!parse_int(when.substr(1), 0, 0x7FFFFFFF, &frame) || when.find_first_of("+-", 1) != std::string::npos)
            return *why = "bad frame number '" + when + "'", false;
        e.at_frame = true;
        e.frame = uint32_t(frame);
    } else {
        errno = 0;
        char* end = nullptr;
        // strtod also reads "inf" and "nan", hence the isfinite test. The sign is tested on the
        // text because "-0" gives a value that is not below 0.
        const double t = std::strtod(when.c_str(), &end);
        if (errno || *end || !std::isfinite(t) || t < 0 || t > 1.0e9 || when[0] == '+' || when[0] == '-')
            return *why = "bad time '" + when + "'", false;
        e.ticks = pc_ticks_from_seconds(t);
    }
    if (what.empty()) return *why = "missing event", false;
    // The text is cut from the line itself, as splitting into words would lose its blanks. In "1.5
    // type  hi" the word type starts at 4, so at is 8 and the text starts at 9: " hi" with its
    // second blank. Blanks at the line's end are already gone and must be written as \x20.
    if (what == "type") {
        // The text is the rest of the line after one blank.
        const size_t at = line.find_first_not_of(" \t", line.find_first_of(" \t")) + 4;
        if (at >= line.size() || (line[at] != ' ' && line[at] != '\t') || at + 1 >= line.size())
            return *why = "type needs a text", false;
        e.kind = PC_EVENT_TYPE;
        if (!unescape(line.substr(at + 1), &e.text, why)) return false;
        events->push_back(e);
        return true;
    }
    std::vector<std::string> args;
    for (std::string w; words >> w;) args.push_back(w);
    if (what == "key") {
        if (args.size() != 2) return *why = "key needs a name and down, up or tap", false;
        if (!pc_key_by_name(args[0].c_str(), &e.scan, &e.extended)) return *why = "unknown key '" + args[0] + "'", false;
        e.kind = PC_EVENT_KEY;
        if (args[1] == "down" || args[1] == "up") {
            e.down = args[1] == "down";
            events->push_back(e);
        } else if (args[1] == "tap") {
            // A tap becomes two events from the same e: "@10 key A tap" gives a press at frame 10
            // and a release at frame 17. The release can therefore stand in the list before a
            // later line's earlier event.
            e.down = true;
            events->push_back(e);
            e.down = false;
            if (e.at_frame) e.frame += 7;  // about 0.1 s of frames
            else e.ticks += PC_KEY_TAP_TICKS;
            events->push_back(e);
        } else {
            return *why = "key action must be down, up or tap, not '" + args[1] + "'", false;
        }
        return true;
    }
    if (what == "mouse") {
        if (args.empty()) return *why = "mouse needs move or a button", false;
        if (args[0] == "move") {
            long dx, dy;
            if (args.size() != 3 || !parse_int(args[1], -32768, 32767, &dx) || !parse_int(args[2], -32768, 32767, &dy))
                return *why = "mouse move needs two whole numbers", false;
            e.kind = PC_EVENT_MOUSE_MOVE;
            e.dx = int(dx);
            e.dy = int(dy);
            events->push_back(e);
            return true;
        }
        // The position in this array is the button number stored in the event: left 0, right 1,
        // middle 2.
        const char* buttons[3] = {"left", "right", "middle"};
        for (int b = 0; b < 3; ++b) {
            if (args[0] != buttons[b]) continue;
            if (args.size() != 2 || (args[1] != "down" && args[1] != "up"))
                return *why = "mouse " + args[0] + " needs down or up", false;
            e.kind = PC_EVENT_MOUSE_BUTTON;
            e.button = b;
            e.down = args[1] == "down";
            events->push_back(e);
            return true;
        }
        return *why = "unknown mouse event '" + args[0] + "'", false;
    }
    return *why = "unknown event '" + what + "'", false;
}

}  // namespace

// A null name is treated as empty and matches nothing. *scan and *extended are written just on
// success.
bool pc_key_by_name(const char* name, uint8_t* scan, bool* extended) {
    const std::string n(name ? name : "");
    for (const KeyName& k : k_keys) {
        if (same_ignoring_case(n, k.name)) {
            *scan = k.scan;
            *extended = k.extended;
            return true;
        }
    }
    return false;
}

// Replaces what *events held. *error is written on failure alone, so it says nothing after a
// success.
bool pc_script_parse(const std::string& text, std::vector<PcScriptEvent>* events, std::string* error) {
    events->clear();
    int number = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        // Without a final newline this ends one past the size, which also ends the loop.
        at = end + 1;
        // Counted before blank lines and comments are skipped, so the number in an error is the
        // line's place in the text.
        ++number;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        // The type event takes the first blank in the line as the end of the time, so leading
        // blanks must go.
        line.erase(0, first);
        std::string why;
        if (!parse_line(line, number, events, &why)) {
            *error = "line " + std::to_string(number) + ": " + why;
            // Drops the events of the good lines before this one.
            events->clear();
            return false;
        }
    }
    return true;
}
