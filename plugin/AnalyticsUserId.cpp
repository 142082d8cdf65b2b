/*
 * Hashes the user's facts with MD5 and keeps only the start of the digest as text.
 */
#include "plugin/AnalyticsUserId.h"

#include "synthlib/core/Md5.h"

#include <vector>

namespace AnalyticsUserId
{
std::string make (const UserIdentity::Facts& facts)
{
    const auto text = facts.machineId.removeCharacters ("-") + facts.loginName + salt;

    std::vector<uint8_t> utf32;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = (uint32_t) p.getAndAdvance();
        // Shifting puts the low byte first whatever the machine's byte order: "A" gives 41 00 00
        // 00.
        for (int shift = 0; shift < 32; shift += 8)
            utf32.push_back ((uint8_t) (c >> shift));
    }

    const auto digest = Dorn::Md5Digest (utf32.data(), utf32.size());
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string id;
    // Five bytes give the ten characters, high half first.
    for (size_t i = 0; i < 5; ++i)
    {
        id.push_back (hex[digest[i] >> 4]);
        id.push_back (hex[digest[i] & 15]);
    }
    return id;
}
}   // namespace AnalyticsUserId
