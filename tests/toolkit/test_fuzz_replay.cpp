// Replays the fuzz corpus and every crash case found so far through the
// loaders. Under the sanitizer build this is the regression net for hostile
// files: no case may read or write out of bounds, leak or hang.
#include <gtest/gtest.h>

#include "fuzz/fuzz_entries.h"
#include "pc/pc.h"
#include "tests/common/fuzz_replay.h"

namespace fuzz {
void PrintTo(const Entry& e, std::ostream* os) { *os << e.kind; }
}  // namespace fuzz

namespace {

class FuzzReplay : public ::testing::TestWithParam<fuzz::Entry> {};

TEST_P(FuzzReplay, CorpusAndRegressionsRunClean)
{
    pc_reset();
    fuzz_replay(GetParam().kind, GetParam().run);
}

INSTANTIATE_TEST_SUITE_P(Loaders, FuzzReplay, ::testing::ValuesIn(fuzz::entries),
                         [](const ::testing::TestParamInfo<fuzz::Entry>& info) { return std::string(info.param.kind); });

}  // namespace
