/*
 * Hashes a name with the salt placed after it; changing the salt or this order changes the
 * resulting keys.
 */
#include "synthlib/core/DigestKey.h"

#include "synthlib/core/Md5.h"
#include "synthlib/core/ModelKeys.h"

namespace Dorn
{
std::string DigestKey (std::string_view name)
{
    std::string salted;
    salted.reserve (name.size() + sizeof (modelkeys::kDigestSalt));
    salted.append (name);
    salted.append (modelkeys::kDigestSalt);
    return Md5HexDigest (salted.data(), salted.size());
}
}   // namespace Dorn
