#pragma once
// Writes model files the way the synthesis library reads them: containers (plain or scrambled
// with a given seed), typed base64 tensors and JSON documents keyed through the fixed key
// registry (synthlib/core/ModelKeys.h) or DigestKey of plain names.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "synthlib/core/Json.h"
#include "synthlib/core/ModelKeys.h"

namespace voicegen
{
namespace modelkeys = Dorn::modelkeys;

/** A container: magic (one of the six), 8 zero bytes, the seed word (little-endian) and the JSON
    text scrambled by the keystream seeded with it. Throws std::invalid_argument for an unknown
    magic. */
std::vector<uint8_t> EncodeModelContainer (std::string_view jsonText, std::string_view magic, uint32_t seed);

/** A plain-text model file: the JSON text itself, padded with spaces to the 16 bytes a model file
    needs at least. */
std::vector<uint8_t> EncodePlainModel (std::string_view jsonText);

/** How a tensor is written: a typed string ("*F32", "*F16", "*S32": base64 of little-endian elements)
    or a JSON array of numbers. */
enum class TensorForm
{
    f32,
    f16,   ///< each value rounded to half precision
    s32,   ///< each value truncated to a 32-bit integer
    array
};

/** Typed tensor strings: the four-character tag followed by base64 of the little-endian elements. */
std::string EncodeTensorF32 (std::span<const float> values);
std::string EncodeTensorF16 (std::span<const float> values);   ///< each value rounded to half precision
std::string EncodeTensorS32 (std::span<const int32_t> values);

/** A tensor as a JSON value in the given form. */
picojson::value TensorValue (std::span<const float> values, TensorForm form = TensorForm::f32);

/** The JSON string holding an option's digest (an option value in a model file). */
picojson::value OptionValue (const modelkeys::FixedKey& option);

/** A number as a JSON value. */
picojson::value NumberValue (double v);

/** A JSON object mapping each name to its index (a voice or phoneme map). */
picojson::value NameIndexObject (const std::vector<std::pair<std::string, int32_t>>& entries);

/** A JSON object whose members are set under fixed keys or digests of plain names. */
class KeyedObject
{
public:
    KeyedObject& set (const modelkeys::FixedKey& key, picojson::value value);
    /** Under DigestKey(name), for names formed at run time (layer tensors and the like). */
    KeyedObject& setNamed (std::string_view name, picojson::value value);
    /** Under the text itself (members whose names are plain text, e.g. metadata). */
    KeyedObject& setPlain (const std::string& name, picojson::value value);

    picojson::value value() const { return picojson::value (members); }
    std::string serialize() const { return value().serialize(); }

    picojson::object members;
};

/** Writes bytes to a file; throws std::runtime_error when it cannot. */
void WriteFile (const std::string& path, std::span<const uint8_t> bytes);
}   // namespace voicegen
