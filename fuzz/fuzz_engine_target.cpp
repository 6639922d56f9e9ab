// A libFuzzer target for one engine asset loader (chosen by QZ_FUZZ_ENTRY,
// an index into fuzz_engine::entries).
#include "fuzz/fuzz_engine_entries.h"
#include "pc/pc.h"

static_assert(QZ_FUZZ_ENTRY >= 0 && QZ_FUZZ_ENTRY < int(sizeof fuzz_engine::entries / sizeof fuzz_engine::entries[0]));

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    pc_reset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_engine::entries[QZ_FUZZ_ENTRY].run(data, size);
    return 0;
}
