// The lyric rules' one call into the grapheme-to-phoneme component, which reads the instrument's
// process-wide pronouncing dictionary.
#include "sequence/NoteConstruction.h"

#include "extension/g2p/IG2P.h"

#include <pystring/pystring.h>

#include <string_view>

namespace QO
{

std::string lyricToPhonemes (const char* lyric)
{
    if (lyric == nullptr)
        return {};
    return pystring::join (" ", IG2P::ExecuteIG2P (std::string (lyric)));
}

std::vector<std::string> wordSyllablePhonemes (const std::vector<std::string>& syllables)
{
    if (syllables.size() < 2)
        return {};
    // Punctuation and hyphens around a syllable ("Ly-", "rics,") are no part of the word.
    auto letters = [] (std::string_view s)
    {
        constexpr std::string_view marks = " \t.,;:!?\"()[]-";
        while (! s.empty() && marks.find (s.front()) != std::string_view::npos)
            s.remove_prefix (1);
        while (! s.empty() && marks.find (s.back()) != std::string_view::npos)
            s.remove_suffix (1);
        return std::string (s);
    };
    std::string word;
    bool allRead = true;
    for (const auto& syllable : syllables)
    {
        const auto part = letters (syllable);
        allRead = allRead && ! IG2P::ExecuteIG2P (part).empty();
        word += part;
    }
    if (allRead)
        return {};
    auto pieces = IG2P::ExecuteIG2P (word);
    if (pieces.size() != syllables.size())
        return {};
    return pieces;
}

}   // namespace QO
