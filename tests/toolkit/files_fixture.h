// Shared set-up of the toolkit file tests: a fresh machine, a scratch
// directory as the current directory, no library selected.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pc/pc.h"
#include "toolkit/kbx.h"

class FilesTest : public ::testing::Test {
protected:
    std::filesystem::path old_dir, dir;

    void SetUp() override
    {
        pc_reset();
        kbx_set_library(nullptr);
        kbx_set_library_password(nullptr);
        old_dir = std::filesystem::current_path();
        char tmpl[] = "/tmp/kbxfilesXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        std::filesystem::current_path(dir);
    }
    void TearDown() override
    {
        kbx_set_library(nullptr);
        std::filesystem::current_path(old_dir);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

inline void write_bytes(const char* name, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(name, "wb");
    ASSERT_NE(f, nullptr);
    if (!bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Everything in f from its start; f is closed.
inline std::vector<uint8_t> read_back(FILE* f)
{
    std::vector<uint8_t> out;
    std::rewind(f);
    int c;
    while ((c = std::fgetc(f)) != EOF)
        out.push_back(uint8_t(c));
    std::fclose(f);
    return out;
}

inline std::vector<uint8_t> read_bytes(const char* name)
{
    FILE* f = std::fopen(name, "rb");
    if (!f)
        return {};
    return read_back(f);
}

// A block with pixels from a small deterministic generator.
inline KbxBlock* test_block(int w, int h, uint32_t seed, int levels = 256)
{
    KbxBlock* b = kbx_new_block(int16_t(w), int16_t(h));
    uint32_t s = seed;
    for (int i = 0; i < w * h; i++) {
        s = s * 1664525u + 1013904223u;
        kbx_block_pixels(b)[i] = uint8_t((s >> 24) % uint32_t(levels));
    }
    return b;
}

inline KbxBlock* block_of(int w, int h, const std::vector<uint8_t>& px)
{
    KbxBlock* b = kbx_new_block(int16_t(w), int16_t(h));
    for (size_t i = 0; i < px.size() && i < size_t(w * h); i++)
        kbx_block_pixels(b)[i] = px[i];
    return b;
}

inline std::vector<uint8_t> pixels_of(const KbxBlock* b)
{
    if (!b)
        return {};
    return std::vector<uint8_t>(kbx_block_pixels(b), kbx_block_pixels(b) + size_t(b->width) * size_t(b->height));
}

inline KbxPalette test_palette(uint32_t seed)
{
    KbxPalette p;
    uint32_t s = seed;
    for (int i = 0; i < 768; i++) {
        s = s * 1664525u + 1013904223u;
        p.rgb[i] = uint8_t((s >> 24) & 63);
    }
    return p;
}

inline bool same_palette(const KbxPalette& a, const KbxPalette& b)
{
    return std::equal(a.rgb, a.rgb + 768, b.rgb);
}

inline void put16(std::vector<uint8_t>& v, uint16_t x)
{
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
inline void put32(std::vector<uint8_t>& v, uint32_t x)
{
    for (int i = 0; i < 4; i++)
        v.push_back(uint8_t(x >> (8 * i)));
}
inline void put16be(std::vector<uint8_t>& v, uint16_t x)
{
    v.push_back(uint8_t(x >> 8));
    v.push_back(uint8_t(x));
}
inline void put32be(std::vector<uint8_t>& v, uint32_t x)
{
    for (int i = 3; i >= 0; i--)
        v.push_back(uint8_t(x >> (8 * i)));
}
inline void put_id(std::vector<uint8_t>& v, const char* id) { v.insert(v.end(), id, id + 4); }

// For death tests: the exit list reports the BIOS mode at the time it runs,
// which shows both that it ran and that text mode was set before.
inline void report_mode_at_exit()
{
    std::fprintf(stderr, "[mode %d]", kbx_get_video_mode());
    std::fflush(stderr);
}

// Runs a fatal path in the child: graphics mode first, stdout to stderr so
// EXPECT_EXIT sees the message.
template <class F>
void fatal_child(F f)
{
    dup2(2, 1);
    kbx_add_exit_procedure(report_mode_at_exit);
    kbx_set_vga_mode();
    f();
}
