#pragma once
// Division of a lyric into the pieces the scan spreads over a changed note and the notes after it: the items of a
// bracketed phoneme list ("word[a, b]" gives "word[a]", "[b]"), else the phoneme syllables the grapheme-to-phoneme
// conversion finds ("hello" gives "hello[hh ah]", "[l ow]"), else the lyric itself.
#include "extension/g2p/IG2P.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Steinberg
{
/** Where the bracket rule matched: the text before the list and the text inside it. */
struct BracketMatch
{
    std::string_view prefix;
    std::string_view items;
};

/** The first match of the regular expression (.*)\[(.*)\] as an ECMAScript search finds it, "." matching any byte
    but \n and \r: the match lies in the first line holding a "[" with a "]" after it; the prefix runs from the
    line's start to the last such "[", the items from there to the line's last "]". Linear in the text's length and
    without recursion, so any length is safe. */
std::optional<BracketMatch> findBracketedPhonemes (std::string_view lyric) noexcept;

/** The pieces of a lyric; never empty. */
std::vector<std::string> divideLyric (const std::string& lyric, const IG2P::CMUDic& dictionary);
}   // namespace Steinberg
