#include "extension/LyricDivision.h"

namespace Steinberg
{
namespace
{
constexpr bool isLineBreak (char c) noexcept
{
    return c == '\n' || c == '\r';
}

// The characters std::isspace accepts in the C locale.
constexpr bool isBlank (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view strip (std::string_view s) noexcept
{
    while (! s.empty() && isBlank (s.front()))
        s.remove_prefix (1);
    while (! s.empty() && isBlank (s.back()))
        s.remove_suffix (1);
    return s;
}
}   // namespace

std::optional<BracketMatch> findBracketedPhonemes (std::string_view lyric) noexcept
{
    std::size_t lineStart = 0;
    while (lineStart <= lyric.size())
    {
        std::size_t lineEnd = lineStart;
        while (lineEnd < lyric.size() && ! isLineBreak (lyric[lineEnd]))
            ++lineEnd;
        const auto line = lyric.substr (lineStart, lineEnd - lineStart);

        const auto close = line.rfind (']');
        if (close != std::string_view::npos && close > 0)
        {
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
            const auto comma = items.find (',');
            auto piece = std::string (pieces.empty() ? match->prefix : std::string_view()) + "["
                + std::string (strip (items.substr (0, comma))) + "]";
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
