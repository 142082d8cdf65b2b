/*
 * Converts a whole string through iconv in pieces of up to 256 bytes, and returns nothing when no
 * converter opens or the input is invalid.
 */
#include "sequence/importers/platform/ShiftJisText.h"

#include <cerrno>
#include <iconv.h>

namespace QO::platform
{
std::optional<std::string> shiftJisToUtf8 (const std::string& bytes)
{
    iconv_t cd = iconv_open ("UTF-8", "CP932");
    if (cd == iconv_t (-1))
        cd = iconv_open ("UTF-8", "SHIFT_JIS");
    if (cd == iconv_t (-1))
        return std::nullopt;

    std::string out;
    // iconv advances a non-const pointer through its input, so it works on a copy.
    std::string in = bytes;
    char* src = in.data();
    size_t srcLeft = in.size();
    char chunk[256];
    bool ok = true;
    while (srcLeft > 0)
    {
        char* dst = chunk;
        size_t dstLeft = sizeof (chunk);
        const size_t r = iconv (cd, &src, &srcLeft, &dst, &dstLeft);
        out.append (chunk, size_t (dst - chunk));
        // E2BIG only means that the chunk is full: its bytes are already saved and the loop goes
        // on from the advanced source.
        if (r == size_t (-1) && errno != E2BIG)
        {
            ok = false;   // EILSEQ or EINVAL: not Shift_JIS, or cut inside a character
            break;
        }
    }
    if (ok)
    {
        char* dst = chunk;
        size_t dstLeft = sizeof (chunk);
        // A null source asks iconv to write out any pending shift state.
        iconv (cd, nullptr, nullptr, &dst, &dstLeft);
        out.append (chunk, size_t (dst - chunk));
    }
    iconv_close (cd);
    if (! ok)
        return std::nullopt;
    return out;
}
}   // namespace QO::platform
