// The host extension's reading of lyrics: bytes as a lyric typed into the host (divided into pieces, the bracket
// rule checked against the regular-expression search it replaces on short texts), and as the UTF-16 units of a
// note attribute (converted to UTF-8 and back). A mismatch or malformed output is a fault, not a refused input.
#include "tests/fuzz/FuzzEntries.h"

#include "extension/LyricDivision.h"
#include "extension/platform/HostText.h"

#include <cstdlib>
#include <regex>
#include <string>

namespace qofuzz
{
namespace
{
const IG2P::CMUDic& dictionary()
{
    static const IG2P::CMUDic dic = []
    {
        const std::string text = "hello\thh ah0 . l ow1\the . llo\nworld\tw er1 l d\tworld\n";
        return IG2P::LoadCMUDicFromBinray (reinterpret_cast<const unsigned char*> (text.data()), int (text.size()));
    }();
    return dic;
}

void check (bool condition)
{
    if (! condition)
        std::abort();
}
}   // namespace

void hostLyrics (const uint8_t* data, size_t size)
{
    const std::string lyric (reinterpret_cast<const char*> (data), size);
    const auto pieces = Steinberg::divideLyric (lyric, dictionary());
    check (! pieces.empty());

    if (size <= 256)
    {
        static const std::regex pattern ("(.*)\\[(.*)\\]");
        std::smatch reference;
        const bool found = std::regex_search (lyric, reference, pattern);
        const auto match = Steinberg::findBracketedPhonemes (lyric);
        check (found == match.has_value());
        if (found)
            check (reference[1].str() == match->prefix && reference[2].str() == match->items);
    }

    // The bytes as UTF-16 units: any sequence converts, and what comes out is well-formed UTF-8 (which alone
    // survives the way back and forth unchanged).
    std::u16string units (size / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = char16_t (data[2 * i] | (data[2 * i + 1] << 8));
    units = units.substr (0, units.find (u'\0'));
    const auto utf8 = Steinberg::HostText::utf16ToUtf8 (units.c_str());
    check (Steinberg::HostText::utf16ToUtf8 (Steinberg::HostText::utf8ToUtf16 (utf8).c_str()) == utf8);

    // The bytes as UTF-8 of a lyric to be written: the host receives well-formed UTF-16.
    const auto written = Steinberg::HostText::utf8ToUtf16 (lyric);
    for (size_t i = 0; i < written.size(); ++i)
    {
        const char16_t unit = written[i];
        if (unit >= 0xD800 && unit < 0xDC00)
        {
            check (i + 1 < written.size() && written[i + 1] >= 0xDC00 && written[i + 1] < 0xE000);
            ++i;
        }
        else
        {
            check (! (unit >= 0xDC00 && unit < 0xE000));
        }
    }
}
}   // namespace qofuzz
