// DOS file names on the host: '\' separates, a drive letter is dropped, and
// each component matches an existing name case-insensitively.
#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "pc/core.h"

namespace {

// Turns DOS file names into host paths and opens them. pc_dos_path unifies the separators, drops
// the drive and resolves components from left to right, with match looking each one up in the
// directory found so far. A component without a match keeps its spelling, so a name for a new file
// still comes through. Case folding covers only A to Z.
bool same_ignoring_case(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return *a == *b;
}

bool exists(const std::string& path) {
    struct stat st;
    // lstat looks at the link itself, so a dangling symbolic link counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

// The entry of dir matching name; the smallest such name when several do,
// so the choice never depends on the directory's order.
std::string match(const std::string& dir, const std::string& name) {
    const std::string exact = dir.empty() ? name : dir + "/" + name;
    // An exact name wins without reading the directory, even when other spellings exist.
    if (exists(exact)) return name;
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return name;
    std::string best;
    while (dirent* e = readdir(d)) {
        // strcmp puts capitals first: for "readme", "README" is chosen over "ReadMe".
        if (same_ignoring_case(e->d_name, name.c_str()) && (best.empty() || std::strcmp(e->d_name, best.c_str()) < 0))
            best = e->d_name;
    }
    closedir(d);
    return best.empty() ? name : best;
}

}  // namespace

bool pc_dos_path(const char* name, char* out, size_t out_size) {
    if (!name || !*name || !out || out_size == 0) return false;
    std::string s(name);
    for (char& c : s)
        if (c == '\\') c = '/';
    // Setting bit 0x20 folds the letter's case. "C:\GAME" becomes "/GAME", while "C:GAME" becomes
    // a name relative to the current directory.
    if (s.size() >= 2 && s[1] == ':' && ((s[0] | 0x20) >= 'a' && (s[0] | 0x20) <= 'z')) s.erase(0, 2);
    const bool absolute = !s.empty() && s[0] == '/';
    std::string result = absolute ? "/" : "";
    std::string dir = absolute ? "/" : "";
    size_t i = 0;
    bool first = true;
    while (i <= s.size()) {
        size_t j = s.find('/', i);
        if (j == std::string::npos) j = s.size();
        const std::string part = s.substr(i, j - i);
        i = j + 1;
        // Doubled and trailing slashes give empty parts, which are skipped.
        if (part.empty()) continue;
        const std::string found = (part == "." || part == "..") ? part : match(dir, part);
        if (!first && result != "/") result += "/";
        result += found;
        dir = result;
        first = false;
    }
    // A bare drive such as "C:" leaves nothing and means the current directory.
    if (result.empty()) result = ".";
    // Counts the closing zero; out stays untouched on failure.
    if (result.size() + 1 > out_size) return false;
    std::memcpy(out, result.c_str(), result.size() + 1);
    return true;
}

FILE* pc_fopen(const char* name, const char* mode) {
    pc_clock_charge(PC_COST_CALL);
    char path[4096];
    if (!mode || !pc_dos_path(name, path, sizeof path)) return nullptr;
    char host_mode[8];
    size_t n = 0;
    // Drops each 't', so "rt" becomes "r", and stops at seven characters to leave room for the
    // closing zero.
    for (const char* m = mode; *m && n + 1 < sizeof host_mode; ++m)
        if (*m != 't') host_mode[n++] = *m;  // text mode is the host's only mode
    host_mode[n] = 0;
    return std::fopen(path, host_mode);
}
