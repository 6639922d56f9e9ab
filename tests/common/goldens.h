// Golden digest files: one line per picture, its key words and then its
// digest; blank lines and '#' comments are skipped. With QZ_UPDATE_GOLDENS
// set, a test writes this run's digests instead of comparing them (after the
// pictures have been looked at).
#pragma once

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

inline bool golden_update_requested() {
    const char* v = std::getenv("QZ_UPDATE_GOLDENS");
    return v && *v && std::string(v) != "0";
}

// Key: every word of a line but the last, joined by single blanks.
inline std::map<std::string, std::string> read_golden_file(const std::string& path) {
    std::map<std::string, std::string> goldens;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string key, word, last;
        while (words >> word) {
            if (!last.empty()) key += (key.empty() ? "" : " ") + last;
            last = word;
        }
        if (!key.empty()) goldens[key] = last;
    }
    return goldens;
}

inline bool write_golden_file(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    return bool(out);
}
