// Replays the engine asset fuzz corpus and every crash case found so far.
// Under the sanitizer build this is the regression net for hostile object
// and shade-table files: no case may read or write out of bounds, leak or
// trap on an inconsistent result.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/fuzz_engine_entries.h"
#include "pc/pc.h"

namespace {

std::filesystem::path fuzz_dir()
{
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "fuzz";
}

class AssetFuzzReplay : public ::testing::TestWithParam<fuzz_engine::Entry> {};

TEST_P(AssetFuzzReplay, CorpusAndRegressionsRunClean)
{
    pc_reset();
    const fuzz_engine::Entry& e = GetParam();
    int files = 0;
    for (const char* set : {"corpus", "regressions"}) {
        std::filesystem::path d = fuzz_dir() / set / e.kind;
        if (!std::filesystem::is_directory(d))
            continue;
        for (const auto& f : std::filesystem::directory_iterator(d)) {
            if (!f.is_regular_file())
                continue;
            SCOPED_TRACE(f.path().string());
            std::ifstream in(f.path(), std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            e.run(bytes.data(), bytes.size());
            files++;
        }
    }
    EXPECT_GT(files, 0) << "no corpus for " << e.kind;
    uint8_t one = 0;
    e.run(&one, 0);
    e.run(&one, 1);
}

INSTANTIATE_TEST_SUITE_P(AssetLoaders, AssetFuzzReplay, ::testing::ValuesIn(fuzz_engine::entries),
                         [](const ::testing::TestParamInfo<fuzz_engine::Entry>& info) {
                             return std::string(info.param.kind);
                         });

}  // namespace
