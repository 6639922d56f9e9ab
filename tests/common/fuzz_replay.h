// Runs one loader over its fuzz corpus and every crash case kept for it.
// Under the sanitizer build this is the regression net for hostile files.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

inline std::filesystem::path fuzz_dir()
{
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "fuzz";
}

// Every file of fuzz/corpus/<kind> and fuzz/regressions/<kind>, then the
// empty and one-byte inputs; fails where there is no corpus at all.
inline void fuzz_replay(const char* kind, unsigned (*run)(const uint8_t*, size_t))
{
    int files = 0;
    for (const char* set : {"corpus", "regressions"}) {
        std::filesystem::path d = fuzz_dir() / set / kind;
        if (!std::filesystem::is_directory(d))
            continue;
        for (const auto& f : std::filesystem::directory_iterator(d)) {
            if (!f.is_regular_file())
                continue;
            SCOPED_TRACE(f.path().string());
            std::ifstream in(f.path(), std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            run(bytes.data(), bytes.size());
            files++;
        }
    }
    EXPECT_GT(files, 0) << "no corpus for " << kind;
    uint8_t one = 0;
    run(&one, 0);
    run(&one, 1);
}
