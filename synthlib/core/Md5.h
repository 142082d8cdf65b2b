#pragma once
// MD5 message digest (RFC 1321), used to form the digest keys of model files.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace Dorn
{
/** The 16-byte MD5 digest of `size` bytes at `data`. */
std::array<uint8_t, 16> Md5Digest (const void* data, size_t size);

/** 32 lowercase hex digits of the MD5 of `size` bytes (byte 0 first, high nibble first). */
std::string Md5HexDigest (const void* data, size_t size);

/** 32 lowercase hex digits of the MD5 of a NUL-terminated byte string (bytes before the first NUL). */
std::string Md5HexDigest (const char* text);
}   // namespace Dorn
