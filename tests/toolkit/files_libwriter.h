// Test-side writer of resource library files (the programs never write
// them). It scrambles with the generator the reader documents:
// state = state x 1103515245 + 12345, value = (state >> 16) & 0x7FFF,
// restarted from the seed for the password and for every entry.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct TestLibraryMember {
    std::string name;               // as stored (any case), up to 14 bytes
    std::vector<uint8_t> data;
    int name_length;                // stored length byte; -1: the name's length
    std::optional<int32_t> size;    // stored size; unset: the data's size

    TestLibraryMember(std::string n, std::vector<uint8_t> d, int length = -1,
                      std::optional<int32_t> stored_size = std::nullopt)
        : name(std::move(n)), data(std::move(d)), name_length(length), size(stored_size)
    {
    }
};

struct TestLibraryScrambler {
    uint32_t state;
    explicit TestLibraryScrambler(int32_t seed) : state(uint32_t(seed)) {}
    uint8_t next()
    {
        state = state * 1103515245u + 12345u;
        return uint8_t((state >> 16) & 0x7FFF);
    }
};

inline void test_library_put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        out.push_back(uint8_t(v >> (8 * i)));
}

// password: the stored plain text, padded with spaces to 15 bytes.
inline std::vector<uint8_t> test_make_library(int32_t seed, const std::string& password,
                                              const std::vector<TestLibraryMember>& members)
{
    std::vector<uint8_t> out = {'K', 'L'};
    test_library_put32(out, uint32_t(seed));
    TestLibraryScrambler pw(seed);
    for (int i = 0; i < 15; i++) {
        uint8_t plain = i < int(password.size()) ? uint8_t(password[i]) : uint8_t(' ');
        out.push_back(uint8_t(plain + pw.next()));
    }
    for (const TestLibraryMember& m : members) {
        TestLibraryScrambler g(seed);
        int n = m.name_length >= 0 ? m.name_length : int(m.name.size());
        out.push_back(uint8_t(n));
        for (int k = 0; k < 14; k++) {
            uint8_t plain = k < int(m.name.size()) ? uint8_t(m.name[k]) : 0;
            out.push_back(uint8_t(plain + g.next()));
        }
        test_library_put32(out, uint32_t(m.size ? *m.size : int32_t(m.data.size())));
        out.insert(out.end(), m.data.begin(), m.data.end());
    }
    return out;
}
