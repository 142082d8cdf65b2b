#pragma once
// The analytics user id: the same 10 upper-case hexadecimal characters in every run on one machine and
// account, from which neither the machine nor the account can be read back.
#include "plugin/platform/UserIdentity.h"

#include <string>

namespace AnalyticsUserId
{
/** The product's fixed salt (16 lower-case letters and digits). */
inline constexpr const char* salt = "r2qob7uid4k9m1xs";

/** MD5 over the UTF-32 little-endian code points of machine id (dashes removed) + login name + salt, written
    as 32 hexadecimal digits in upper case, cut to the first 10. */
std::string make (const UserIdentity::Facts& facts);
}   // namespace AnalyticsUserId
