/*
 * Splits a lyric into pieces to be sung on successive notes. A bracketed list in the lyric is
 * looked for first and cut at its commas; only without one is the dictionary conversion asked for
 * syllables. In both cases the text before the brackets goes to the first piece alone, and a lyric
 * that yields no syllables comes back whole.
 */
#include "extension/LyricDivision.h"

namespace Steinberg
{
namespace
{
constexpr bool isLineBreak (char c) noexcept
{
    return c == '\n' || c == '\r';
}
}   // namespace

std::optional<BracketMatch> findBracketedPhonemes (std::string_view lyric) noexcept
{
    std::size_t lineStart = 0;
    // Equality lets an empty last line through; lineStart then moves past the size and ends the
    // loop.
    while (lineStart <= lyric.size())
    {
        std::size_t lineEnd = lineStart;
        while (lineEnd < lyric.size() && ! isLineBreak (lyric[lineEnd]))
            ++lineEnd;
        const auto line = lyric.substr (lineStart, lineEnd - lineStart);

        const auto close = line.rfind (']');
        // A "]" at position 0 has no room for a "[" before it, and close - 1 below would wrap
        // around.
        if (close != std::string_view::npos && close > 0)
        {
            // Searching backwards takes the last "[": "a[b]c[d, e]" gives the prefix "a[b]c" and
            // the items "d, e".
            const auto open = line.rfind ('[', close - 1);
            if (open != std::string_view::npos)
                return BracketMatch { line.substr (0, open), line.substr (open + 1, close - open - 1) };
        }
        lineStart = lineEnd + 1;
    }
    return std::nullopt;
}

std::vector<std::string> divideLyric (const std::string& lyric, const IG2P::CMUDic& dictionary)
{
    std::vector<std::string> pieces;
    if (const auto match = findBracketedPhonemes (lyric))
    {
        auto items = match->items;
        for (;;)
        {
            // When no comma is left, substr with npos takes all that remains, and that piece is
            // the last.
            const auto comma = items.find (',');
            auto piece = std::string (pieces.empty() ? match->prefix : std::string_view()) + "["
                + std::string (IG2P::strip (items.substr (0, comma))) + "]";
            pieces.push_back (std::move (piece));
            if (comma == std::string_view::npos)
                break;
            items.remove_prefix (comma + 1);
        }
        return pieces;
    }

    const auto syllables = IG2P::ExecuteIG2P (lyric, dictionary);
    if (syllables.empty())
        return { lyric };
    pieces.reserve (syllables.size());
    for (const auto& syllable : syllables)
        pieces.push_back ((pieces.empty() ? lyric : std::string()) + "[" + syllable + "]");
    return pieces;
}
}   // namespace Steinberg
