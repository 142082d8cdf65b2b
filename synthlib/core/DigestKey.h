#pragma once
// The key form of model files: the MD5 hex digest of a name followed by the fixed salt.
#include <string>
#include <string_view>

namespace Dorn
{
/** 32 lowercase hex digits: Md5HexDigest of `name` with modelkeys::kDigestSalt appended. */
std::string DigestKey (std::string_view name);
}   // namespace Dorn
