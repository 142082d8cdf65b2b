/*
 * Turns model data into bytes and JSON values and writes them to disk. Tensor encoders lay out
 * elements low byte first and hand them to one tagging helper, and TensorValue picks among them.
 * KeyedObject gathers values in a single member map, whichever way the key is formed, and its
 * serialized text can go through a container encoder or straight to WriteFile.
 */
#include "tools/voicegen/ModelWriter.h"

#include <cstring>
#include <fstream>
#include <stdexcept>

#include "synthlib/core/Base64.h"
#include "synthlib/core/DigestKey.h"
#include "synthlib/core/KernelTable.h"
#include "synthlib/core/LittleEndian.h"
#include "synthlib/core/ModelFile.h"

namespace voicegen
{
namespace
{
std::string tagged (const char* tag, const std::vector<uint8_t>& bytes)
{
    return std::string (tag) + Dorn::Base64Encode (bytes.data(), bytes.size());
}
}   // namespace

// The header takes bytes 0 to 15 and the text starts at 16, so a 6-byte text gives 22 bytes. Bytes
// 4 to 11 keep the zeros from the initial fill.
std::vector<uint8_t> EncodeModelContainer (std::string_view jsonText, std::string_view magic, uint32_t seed)
{
    if (magic.size() != 4 || ! Dorn::ModelFileHasMagic (magic.data(), 4))
        throw std::invalid_argument ("not a model container magic: " + std::string (magic));
    const size_t size = jsonText.size();
    std::vector<uint8_t> blob (16 + size, 0);
    std::memcpy (blob.data(), magic.data(), 4);
    for (int i = 0; i < 4; ++i)
        blob[size_t (12 + i)] = uint8_t (seed >> (8 * i));

    // XOR undoes itself, so a reader that seeds the same keystream from bytes 12 to 15 recovers
    // the text. Words must be drawn in order, one for every four bytes.
    Dorn::ModelKeystream keystream (seed);
    for (size_t i = 0; i < size; i += 4)
    {
        const uint32_t word = keystream.next();
        // A last group shorter than four bytes uses only the low bytes of its word: with 6 bytes,
        // the second word covers two.
        for (size_t b = 0; b < 4 && i + b < size; ++b)
            blob[16 + i + b] = uint8_t (uint8_t (jsonText[i + b]) ^ uint8_t (word >> (8 * b)));
    }
    return blob;
}

std::vector<uint8_t> EncodePlainModel (std::string_view jsonText)
{
    // Trailing spaces are JSON whitespace, so padding leaves the document's meaning unchanged:
    // "{}" gains 14 of them.
    std::vector<uint8_t> blob (jsonText.begin(), jsonText.end());
    if (blob.size() < size_t (Dorn::kModelFileHeaderSize))
        blob.resize (size_t (Dorn::kModelFileHeaderSize), ' ');
    return blob;
}

std::string EncodeTensorF32 (std::span<const float> values)
{
    std::vector<uint8_t> bytes;
    bytes.reserve (values.size() * 4);
    for (const float v : values)
    {
        uint32_t bits;
        // Copies the bit pattern instead of converting the number; 1.0f becomes 0x3F800000, stored
        // as 00 00 80 3F.
        std::memcpy (&bits, &v, 4);
        Dorn::AppendLE32 (bytes, bits);
    }
    return tagged ("*F32", bytes);
}

std::string EncodeTensorF16 (std::span<const float> values)
{
    std::vector<uint8_t> bytes;
    bytes.reserve (values.size() * 2);
    for (const float v : values)
    {
        Dorn::AppendLE16 (bytes, Dorn::FloatToHalfPortable (v));
    }
    return tagged ("*F16", bytes);
}

std::string EncodeTensorS32 (std::span<const int32_t> values)
{
    std::vector<uint8_t> bytes;
    bytes.reserve (values.size() * 4);
    for (const int32_t v : values)
        Dorn::AppendLE32 (bytes, static_cast<uint32_t> (v));
    return tagged ("*S32", bytes);
}

picojson::value TensorValue (std::span<const float> values, TensorForm form)
{
    switch (form)
    {
        case TensorForm::array:
        {
            picojson::array array;
            array.reserve (values.size());
            for (const float v : values)
                array.emplace_back (static_cast<double> (v));
            return picojson::value (std::move (array));
        }
        case TensorForm::f16: return picojson::value (EncodeTensorF16 (values));
        case TensorForm::s32:
        {
            // Conversion drops the fraction toward zero, so 2.9 gives 2 and -2.9 gives -2. Values
            // must fit in int32_t, since the language leaves other conversions undefined.
            std::vector<int32_t> ints (values.begin(), values.end());
            return picojson::value (EncodeTensorS32 (ints));
        }
        case TensorForm::f32: break;
    }
    return picojson::value (EncodeTensorF32 (values));
}

picojson::value OptionValue (const modelkeys::FixedKey& option)
{
    return picojson::value (std::string (option.digest));
}

picojson::value NumberValue (double v)
{
    return picojson::value (v);
}

picojson::value NameIndexObject (const std::vector<std::pair<std::string, int32_t>>& entries)
{
    picojson::object o;
    // A repeated name keeps the index of its last entry.
    for (const auto& [name, index] : entries)
        o[name] = picojson::value (static_cast<double> (index));
    return picojson::value (o);
}

KeyedObject& KeyedObject::set (const modelkeys::FixedKey& key, picojson::value value)
{
    // Setting a key again replaces its value. Returning the object lets calls be chained.
    members[key.digest] = std::move (value);
    return *this;
}

KeyedObject& KeyedObject::setNamed (std::string_view name, picojson::value value)
{
    members[Dorn::DigestKey (name)] = std::move (value);
    return *this;
}

KeyedObject& KeyedObject::setPlain (const std::string& name, picojson::value value)
{
    members[name] = std::move (value);
    return *this;
}

void WriteFile (const std::string& path, std::span<const uint8_t> bytes)
{
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out.write (reinterpret_cast<const char*> (bytes.data()), std::streamsize (bytes.size()));
    // Closing flushes buffered bytes, so the one check below catches a failed open, write or
    // flush. A failure can still leave a truncated file, because opening already discarded the old
    // contents.
    out.close();
    if (! out)
        throw std::runtime_error ("cannot write " + path);
}
}   // namespace voicegen
