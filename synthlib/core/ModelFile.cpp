#include "synthlib/core/ModelFile.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "synthlib/core/Base64.h"
#include "synthlib/core/LittleEndian.h"
#include "synthlib/core/ModelKeys.h"

namespace Dorn
{
ModelKeystream::ModelKeystream (uint32_t seed)
    : x (seed)
    , y (modelkeys::kKeystreamY)
    , z (modelkeys::kKeystreamZ)
    , w (modelkeys::kKeystreamW)
{
}

uint32_t ModelKeystream::next()
{
    const uint32_t t = x ^ (x << 11);
    x = y;
    y = z;
    z = w;
    w = w ^ (w >> 19) ^ t ^ (t >> 8);
    return w;
}

bool ModelFileHasMagic (const void* blob, int64_t length)
{
    if (blob == nullptr || length < 4)
        return false;
    for (const auto& magic : kModelFileMagics)
        if (std::memcmp (blob, magic, 4) == 0)
            return true;
    return false;
}

std::vector<uint8_t> ModelFileDecode (const void* blob, int64_t length)
{
    if (length < 0)
        throw std::length_error ("ModelFileDecode: negative length");
    if (length < kModelFileHeaderSize || blob == nullptr)
        return {};

    const auto* bytes = static_cast<const uint8_t*> (blob);
    if (! ModelFileHasMagic (blob, length))
        return std::vector<uint8_t> (bytes, bytes + length);

    ModelKeystream keystream (ReadLE32 (bytes + 12));
    const int64_t payloadSize = length - kModelFileHeaderSize;
    std::vector<uint8_t> text (static_cast<size_t> (payloadSize), 0);
    const uint8_t* payload = bytes + kModelFileHeaderSize;

    const int64_t words = payloadSize / 4;
    for (int64_t k = 0; k < words; ++k)
        WriteLE32 (text.data() + 4 * k, ReadLE32 (payload + 4 * k) ^ keystream.next());

    const int64_t rest = payloadSize - 4 * words;
    if (rest > 0)
    {
        const uint32_t word = keystream.next();
        for (int64_t i = 0; i < rest; ++i)
            text[size_t (4 * words + i)] = uint8_t (payload[4 * words + i] ^ uint8_t (word >> (8 * i)));
    }
    return text;
}

picojson::value ModelDocumentLoad (const void* blob, int64_t length)
{
    const std::vector<uint8_t> text = ModelFileDecode (blob, length);
    picojson::value root;
    std::string error;
    const char* begin = reinterpret_cast<const char*> (text.data());
    picojson::parse (root, begin, begin + text.size(), &error);
    if (! error.empty())
        throw std::runtime_error (error);
    if (! root.is<picojson::object>())
        throw std::runtime_error ("model document is not a JSON object");
    return root;
}

std::vector<float> ReadTensorValues (const picojson::value& value)
{
    std::vector<float> values;
    if (value.is<std::string>())
    {
        const std::string& text = value.get<std::string>();
        if (text.size() < 4)
            throw std::length_error ("tensor string is shorter than its type tag");
        const std::vector<uint8_t> bytes = Base64Decode (std::string_view (text).substr (4));
        values.resize (bytes.size() / 4);
        for (size_t i = 0; i < values.size(); ++i)
        {
            const uint32_t bits = ReadLE32 (bytes.data() + 4 * i);
            std::memcpy (&values[i], &bits, sizeof (float));
        }
    }
    else if (value.is<picojson::array>())
    {
        const picojson::array& array = value.get<picojson::array>();
        values.reserve (array.size());
        for (const picojson::value& element : array)
        {
            // Numbers beyond single precision have no float to convert to.
            const double d = element.get<double>();
            if (! (std::fabs (d) <= (double) std::numeric_limits<float>::max()))
                throw std::out_of_range ("tensor value out of the single-precision range");
            values.push_back (static_cast<float> (d));
        }
    }
    return values;
}
}   // namespace Dorn
