// Fuzz target: any blob through the model document load and every tensor decoding of each member
// ends in a value or one of the library's exceptions, never in a bad memory access.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "synthlib/core/ModelDocument.h"

namespace
{
template <typename Decode, typename Read>
void decodeAndRead (Decode decode, Read read)
{
    try
    {
        const Dorn::ModelTensor t = decode();
        for (int64_t i = 0; i < t.size(); ++i)
            read (t, i);
    }
    catch (const std::exception&)
    {
    }
}
}   // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    try
    {
        const picojson::value root = Dorn::ModelDocumentLoad (data, static_cast<int64_t> (size));
        for (const auto& member : root.get<picojson::object>())
        {
            const picojson::value& v = member.second;
            decodeAndRead ([&] { return Dorn::ModelTensor::untagged (v); },
                           [] (const Dorn::ModelTensor& t, int64_t i) { (void) t.floatAt (i); });
            decodeAndRead ([&] { return Dorn::ModelTensor::typedFloats (v); },
                           [] (const Dorn::ModelTensor& t, int64_t i) { (void) t.floatAt (i); });
            decodeAndRead ([&] { return Dorn::ModelTensor::typedInts (v); },
                           [] (const Dorn::ModelTensor& t, int64_t i) { (void) t.intAt (i); });
        }
    }
    catch (const std::exception&)
    {
    }
    return 0;
}
