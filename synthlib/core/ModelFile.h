#pragma once
// The model-file container (a magic, a seed word and a payload scrambled by an xorshift128
// keystream), the model document load that turns a blob into its root JSON object, and the
// reader of tensors stored as typed base64 strings or arrays of numbers.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "synthlib/core/Json.h"

namespace Dorn
{
/** Size of the container header: magic (4), unread bytes (8), seed word (4). */
inline constexpr int64_t kModelFileHeaderSize = 16;

/** The six container magics. A blob starting with none of them is plain JSON text. */
inline constexpr char kModelFileMagics[6][5] = { "VHNV", "VPNV", "VPIT", "VTBR", "VTMB", "VTMG" };

/** Whether the first four bytes of a blob of `length` bytes are one of the container magics. */
bool ModelFileHasMagic (const void* blob, int64_t length);

/** The keystream state: x is the container's seed word, y, z and w the fixed words. */
struct ModelKeystream
{
    uint32_t x, y, z, w;

    explicit ModelKeystream (uint32_t seed);
    /** One xorshift128 step; answers the new w. */
    uint32_t next();
};

/** The JSON text of a model blob: the unscrambled payload of a container, a copy of a blob that
    has no magic, or empty text for a blob shorter than the header. A negative length throws
    std::length_error. */
std::vector<uint8_t> ModelFileDecode (const void* blob, int64_t length);

/** Decodes a blob, parses its text as one JSON value (text after the first value is ignored) and
    requires an object. Throws std::runtime_error with the parser's message on a syntax error and
    when the value is not an object. */
picojson::value ModelDocumentLoad (const void* blob, int64_t length);

/** A tensor as floats. A string: the first four characters (the type tag) are skipped and the rest
    is base64 of little-endian 32-bit floats (1 to 3 trailing bytes are dropped); fewer than four
    characters throw std::length_error, bad base64 throws Base64Error. An array: one float per
    element, each a number (else picojson's type-mismatch error) within the float range (else
    std::out_of_range). Anything else: empty. */
std::vector<float> ReadTensorValues (const picojson::value& value);
}   // namespace Dorn
