// Fuzz target: any blob through the model document load and the tensor reader ends in a value or
// one of the library's exceptions, never in a bad memory access.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "synthlib/core/ModelFile.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    try
    {
        const picojson::value root = Dorn::ModelDocumentLoad (data, static_cast<int64_t> (size));
        for (const auto& member : root.get<picojson::object>())
        {
            try
            {
                Dorn::ReadTensorValues (member.second);
            }
            catch (const std::exception&)
            {
            }
        }
    }
    catch (const std::exception&)
    {
    }
    return 0;
}
