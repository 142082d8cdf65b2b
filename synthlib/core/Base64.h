#pragma once
// Base64 (RFC 4648 standard alphabet, '=' padding) for the typed tensor strings of model files.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Dorn
{
/** Thrown for text that is not valid padded base64. */
class Base64Error : public std::domain_error
{
public:
    using std::domain_error::domain_error;
};

/** Strict decoding: the length must be a multiple of 4, only the standard alphabet, at most two
    '=' and only at the end. Throws Base64Error otherwise. */
std::vector<uint8_t> Base64Decode (std::string_view text);

/** Encodes bytes with the standard alphabet and '=' padding. */
std::string Base64Encode (const void* data, size_t size);
}   // namespace Dorn
