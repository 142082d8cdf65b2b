// The lyric rules' one call into the grapheme-to-phoneme component, which reads the instrument's
// process-wide pronouncing dictionary.
#include "sequence/NoteConstruction.h"

#include "extension/g2p/IG2P.h"
#include "extension/g2p/KanaTables.h"

#include <pystring/pystring.h>
#include <utf8.h>

#include <algorithm>
#include <string_view>

namespace QO
{
namespace
{
// A hyphen inside a word stretches a syllable over the notes after it; within the lyric of one
// note there is nothing to stretch, and the conversion would give the word's syllables followed
// by bare stretch marks, or nothing at all where the word without its hyphens is no dictionary
// word ("major-seventh"). So each word of the lyric that holds a hyphen is rewritten: a word
// that reads whole without its hyphens ("hel-lo") loses them, and any other is split at them
// into the words it is made of. Words end where the conversion ends them: at a space or a kana.
std::string withoutStretchMarks (const std::string& lyric)
{
    if (lyric.find ('-') == std::string::npos || ! utf8::is_valid (lyric.begin(), lyric.end()))
        return lyric;   // invalid text is left to the conversion, which refuses it
    std::u32string text;
    utf8::utf8to32 (lyric.begin(), lyric.end(), std::back_inserter (text));

    const auto endsWord = [] (char32_t c) { return c == U' ' || IG2P::findOneKana (c) != nullptr; };
    std::u32string rewritten;
    rewritten.reserve (text.size());
    for (size_t begin = 0; begin < text.size();)
    {
        if (endsWord (text[begin]))
        {
            rewritten += text[begin++];
            continue;
        }
        size_t end = begin;
        while (end < text.size() && ! endsWord (text[end]))
            ++end;
        const std::u32string_view word (text.data() + begin, end - begin);
        begin = end;
        if (word.find (U'-') == std::u32string_view::npos)
        {
            rewritten += word;
            continue;
        }
        std::u32string joined;
        std::copy_if (word.begin(), word.end(), std::back_inserter (joined), [] (char32_t c) { return c != U'-'; });
        // The dictionary key as the conversion forms it: ASCII capitals lowered.
        std::string key;
        utf8::utf32to8 (joined.begin(), joined.end(), std::back_inserter (key));
        std::transform (key.begin(), key.end(), key.begin(),
                        [] (char c) { return c >= 'A' && c <= 'Z' ? char (c - 'A' + 'a') : c; });
        if (sCMUDic.count (key) != 0)
            rewritten += joined;
        else
            for (const char32_t c : word)
                rewritten += c == U'-' ? U' ' : c;
    }
    std::string out;
    utf8::utf32to8 (rewritten.begin(), rewritten.end(), std::back_inserter (out));
    return out;
}
}   // namespace

std::string lyricToPhonemes (const char* lyric)
{
    if (lyric == nullptr)
        return {};
    return pystring::join (" ", IG2P::ExecuteIG2P (withoutStretchMarks (lyric)));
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
