// One libFuzzer target: QO_FUZZ_PARSER names the parser it drives.
#include "tests/fuzz/FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const auto& entry = qofuzz::parser (QO_FUZZ_PARSER);
    entry.run (data, size);
    return 0;
}
