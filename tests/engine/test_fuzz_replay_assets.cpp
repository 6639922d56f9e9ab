// Replays the engine asset fuzz corpus and every crash case found so far.
// Under the sanitizer build this is the regression net for hostile object
// and shade-table files: no case may read or write out of bounds, leak or
// trap on an inconsistent result.
#include <gtest/gtest.h>

#include "fuzz/fuzz_engine_entries.h"
#include "pc/pc.h"
#include "tests/common/fuzz_replay.h"

namespace {

class AssetFuzzReplay : public ::testing::TestWithParam<fuzz_engine::Entry> {};

TEST_P(AssetFuzzReplay, CorpusAndRegressionsRunClean)
{
    pc_reset();
    fuzz_replay(GetParam().kind, GetParam().run);
}

INSTANTIATE_TEST_SUITE_P(AssetLoaders, AssetFuzzReplay, ::testing::ValuesIn(fuzz_engine::entries),
                         [](const ::testing::TestParamInfo<fuzz_engine::Entry>& info) {
                             return std::string(info.param.kind);
                         });

}  // namespace
