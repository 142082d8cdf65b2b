/*
 * Turns a lyric into phoneme pieces and loads the dictionary this needs. ExecuteIG2P strips and
 * decodes the text, then scans it once: kana are answered from the tables, while other printable
 * ASCII opens a run that a space, a kana or the end of the text closes. A closed run goes to
 * convertEnglishRun, which looks the word up without its hyphens and cuts the entry into
 * syllables; appendSyllables then uses the hyphens to stretch them. Both loaders feed their lines
 * through storeLine, so the memory and file forms obey the same format.
 */
#include "extension/g2p/IG2P.h"

#include "extension/g2p/KanaTables.h"

#include <utf8.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

IG2P::CMUDic sCMUDic;

namespace IG2P
{
namespace
{
constexpr std::string_view kVowels[] = { "ih", "eh", "ae", "aa", "ah", "uh", "ax", "iy", "uw", "ao", "er",
                                         "ey", "ay", "oy", "ow", "aw", "a",  "i",  "u",  "e",  "o",  "N" };
constexpr std::string_view kVoicedContinuants[] = { "w", "y", "m", "ng", "v", "z", "zh", "jh", "l" };
constexpr std::string_view kFricatives[] = { "f", "s", "th", "sh", "hh" };

// A fixed ASCII set, so the result does not depend on the locale and bytes of multi-byte UTF-8
// characters can be passed without a cast.
constexpr bool isBlank (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Empty parts are kept and there is at least one part even for empty input; appendSyllables
// depends on that. The parts are views into the caller's text and must not outlive it.
std::vector<std::string_view> splitAt (std::string_view s, char separator)
{
    std::vector<std::string_view> parts;
    for (;;)
    {
        const auto p = s.find (separator);
        parts.push_back (s.substr (0, p));
        if (p == std::string_view::npos)
            return parts;
        s.remove_prefix (p + 1);
    }
}

// Returns copies rather than views because convertEnglishRun overwrites the very string it has
// split.
std::vector<std::string> splitWhitespace (std::string_view s)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < s.size())
    {
        while (i < s.size() && isBlank (s[i]))
            ++i;
        const auto begin = i;
        while (i < s.size() && ! isBlank (s[i]))
            ++i;
        if (i > begin)
            words.emplace_back (s.substr (begin, i - begin));
    }
    return words;
}

std::string join (const std::vector<std::string>& items, std::size_t from, std::size_t to)
{
    std::string out;
    for (auto i = from; i < to; ++i)
    {
        if (i > from)
            out += ' ';
        out += items[i];
    }
    return out;
}

// A phoneme belongs to a class when one of its members begins with the whole phoneme.
template <std::size_t N>
bool inClass (const std::string_view (&members)[N], std::string_view phoneme) noexcept
{
    // The prefix test admits phonemes that are not listed: "n" counts as a voiced continuant
    // through "ng", and "t" as a fricative through "th".
    return std::any_of (std::begin (members), std::end (members),
                        [&] (std::string_view m) { return m.substr (0, phoneme.size()) == phoneme; });
}

template <std::size_t N>
std::ptrdiff_t firstOfClass (const std::string_view (&members)[N], const std::vector<std::string>& phonemes)
{
    for (std::size_t i = 0; i < phonemes.size(); ++i)
        if (inClass (members, phonemes[i]))
            return static_cast<std::ptrdiff_t> (i);
    return -1;
}

// Where a stretched syllable splits: after its first vowel, else its first voiced continuant,
// else its first fricative, else after its first phoneme.
std::size_t stretchSplit (const std::vector<std::string>& phonemes)
{
    // The order of the list is the priority, so a vowel wins even when a consonant of another
    // class stands before it: "hh ah" gives 1, while "s t" has only a fricative and gives 0.
    for (auto index : { firstOfClass (kVowels, phonemes), firstOfClass (kVoicedContinuants, phonemes),
                        firstOfClass (kFricatives, phonemes) })
        if (index >= 0)
            return static_cast<std::size_t> (index);
    return 0;
}

// Stores one stripped line of dictionary text when it has exactly three tab-separated fields.
void storeLine (CMUDic& dictionary, std::string_view line)
{
    // Stripping removes the line end that fgets leaves, but also a trailing tab, so a line with an
    // empty third field has only two fields left and is dropped.
    line = strip (line);
    const auto t1 = line.find ('\t');
    if (t1 == std::string_view::npos)
        return;
    const auto t2 = line.find ('\t', t1 + 1);
    if (t2 == std::string_view::npos || line.find ('\t', t2 + 1) != std::string_view::npos)
        return;

    const auto word = line.substr (0, t1);
    const auto phonemes = line.substr (t1 + 1, t2 - t1 - 1);
    const auto letters = line.substr (t2 + 1);

    // The dictionary text is sorted, so appending at the end is the common case.
    auto hint = dictionary.end();
    // The end hint is right only when the word sorts after the last key; otherwise the position is
    // searched. try_emplace returns an existing entry unchanged, and the assignments below then
    // overwrite it, so the last of several equal words wins.
    if (! dictionary.empty() && ! (std::prev (hint)->first < word))
        hint = dictionary.lower_bound (std::string (word));
    auto& entry = dictionary.try_emplace (hint, std::string (word))->second;
    entry.phonemes.resize (phonemes.size());
    const auto kept = std::copy_if (phonemes.begin(), phonemes.end(), entry.phonemes.begin(),
                                    [] (char c) { return c != '0' && c != '1' && c != '2'; });
    entry.phonemes.resize (static_cast<std::size_t> (kept - entry.phonemes.begin()));
    entry.letters.assign (letters);
}

void appendSyllables (const std::string& lowerWord, const std::vector<std::string>& syllables, const CMUDicEntry& entry,
                      std::vector<std::string>& result)
{
    if (lowerWord.find ('-') == std::string::npos)
    {
        result.insert (result.end(), syllables.begin(), syllables.end());
        return;
    }

    // Each hyphen stretches the syllable whose letter group holds the letter before it.
    std::vector<std::size_t> groupEnds;
    std::size_t cumulative = 0;
    // Running letter counts, one per group: "he . llo" gives 2 and 5.
    for (auto group : splitAt (entry.letters, '.'))
        groupEnds.push_back (cumulative += strip (group).size());

    std::vector<int> hyphens (syllables.size(), 0);
    // Cannot wrap around, because splitAt gave the caller at least one syllable.
    const std::size_t lastSyllable = syllables.size() - 1;
    // Index of the last letter seen, hyphens not counted; -1 before the first letter, hence the
    // signed type. In "he-llo" k is 1 at the hyphen, and the first group end above 1 is 2, so
    // syllable 0 is stretched.
    long k = -1;
    for (char c : lowerWord)
    {
        if (c != '-')
        {
            ++k;
            continue;
        }
        std::size_t m = 0;
        for (std::size_t g = 0; g < groupEnds.size(); ++g)
            if (static_cast<long> (groupEnds[g]) > k)
            {
                m = g;
                break;
            }
        // The clamp covers entries with more letter groups than syllables.
        ++hyphens[std::min (lastSyllable, m)];
    }

    for (std::size_t s = 0; s < syllables.size(); ++s)
    {
        if (hyphens[s] == 0)
        {
            result.push_back (syllables[s]);
            continue;
        }
        const auto phonemes = splitWhitespace (syllables[s]);
        const auto split = phonemes.empty() ? 0 : stretchSplit (phonemes);
        // The phonemes up to the split stay on the first piece, each hyphen adds a "-" piece, and
        // the rest joins the last of these. With two hyphens "k ae t" becomes "k ae", "-" and "-
        // t".
        result.push_back (join (phonemes, 0, std::min (split + 1, phonemes.size())));
        for (int h = 0; h < hyphens[s]; ++h)
            result.emplace_back ("-");
        result.back() += ' ';
        result.back() += join (phonemes, std::min (split + 1, phonemes.size()), phonemes.size());
    }
}
}   // namespace

std::string Remove012 (const std::string& text)
{
    std::string out;
    out.reserve (text.size());
    for (char c : text)
        if (c != '0' && c != '1' && c != '2')
            out += c;
    return out;
}

CMUDic LoadCMUDicFromBinray (const unsigned char* data, int size)
{
    CMUDic dictionary;
    if (data != nullptr && size > 0)
    {
        const std::string_view text (reinterpret_cast<const char*> (data), static_cast<std::size_t> (size));
        std::size_t begin = 0;
        while (begin < text.size())
        {
            auto end = begin;
            while (end < text.size() && text[end] != '\n' && text[end] != '\r')
                ++end;
            storeLine (dictionary, text.substr (begin, end - begin));
            begin = end + 1;
            // Steps over the second half of a CR LF pair; a lone CR or LF ends a line too.
            if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n')
                ++begin;
        }
    }
    // Assigned after the parse, so these two replace entries of the same name in the text.
    dictionary["sil"] = { "SIL", "sil" };
    dictionary["br"] = { "BR", "br" };
    return dictionary;
}

CMUDic LoadCMUDic (const char* path)
{
    CMUDic dictionary;
    if (path == nullptr)
        return dictionary;
    std::FILE* file = std::fopen (path, "r");
    if (file == nullptr)
        return dictionary;
    char buffer[1024];
    // fgets delivers at most 1023 characters at a time, so a dictionary line must be shorter than
    // that to arrive whole.
    while (std::fgets (buffer, sizeof buffer, file) != nullptr)
        storeLine (dictionary, buffer);
    std::fclose (file);
    return dictionary;
}

void convertEnglishRun (const std::vector<char32_t>& codePoints, std::size_t runStart, std::size_t runEnd,
                        std::vector<std::string>& result, const CMUDic& dictionary)
{
    if (runStart >= runEnd || runEnd > codePoints.size())
        return;
    std::string lowerWord;
    utf8::utf32to8 (codePoints.begin() + static_cast<std::ptrdiff_t> (runStart),
                    codePoints.begin() + static_cast<std::ptrdiff_t> (runEnd), std::back_inserter (lowerWord));
    std::transform (lowerWord.begin(), lowerWord.end(), lowerWord.begin(),
                    [] (char c) { return c >= 'A' && c <= 'Z' ? static_cast<char> (c - 'A' + 'a') : c; });
    std::string key;
    // lowerWord keeps its hyphens because appendSyllables needs their places; only the lookup key
    // loses them.
    std::copy_if (lowerWord.begin(), lowerWord.end(), std::back_inserter (key), [] (char c) { return c != '-'; });

    // A lone "0" cuts the last phoneme of the piece before it.
    if (runEnd - runStart == 1 && codePoints[runStart] == U'0')
    {
        if (result.empty())
            result.emplace_back ("sil");
        else
        {
            const auto phonemes = splitWhitespace (result.back());
            // A piece is shortened but not removed: "hh ah l" becomes "hh ah", and a piece with a
            // single phoneme becomes "sil", so the number of pieces stays the same.
            result.back() = phonemes.size() < 2 ? std::string ("sil") : join (phonemes, 0, phonemes.size() - 1);
        }
    }

    const auto found = dictionary.find (key);
    if (found == dictionary.end())
        return;

    std::vector<std::string> syllables;
    for (auto s : splitAt (found->second.phonemes, '.'))
        syllables.emplace_back (strip (s));
    appendSyllables (lowerWord, syllables, found->second, result);
}

std::vector<std::string> ExecuteIG2P (const std::string& text, const CMUDic& dictionary) noexcept
{
    try
    {
        if (! utf8::is_valid (text.begin(), text.end()))
            return {};
        // White space around a lyric, a line break after it included, is no part of it: "hello\n" is "hello".
        const auto lyric = strip (text);
        std::vector<char32_t> cps;
        utf8::utf8to32 (lyric.begin(), lyric.end(), std::back_inserter (cps));

        std::vector<std::string> result;
        bool runOpen = false;
        std::size_t runStart = 0;
        // Does nothing when no run is open, so it can be called at any boundary. It must come
        // before a kana piece is appended, or the pieces would leave lyric order.
        const auto closeRun = [&] (std::size_t end)
        {
            if (runOpen)
                convertEnglishRun (cps, runStart, end, result, dictionary);
            runOpen = false;
        };

        for (std::size_t j = 0; j < cps.size(); ++j)
        {
            const char32_t c = cps[j];
            if (c == U' ')
            {
                closeRun (j);
                continue;
            }
            if (j + 1 < cps.size() && c != kProlongedSoundMark && isKana (c))
            {
                // Pairs are tried before single kana; otherwise きゃ would give "k i" and "y a"
                // instead of "ky a". The extra increment skips the second character.
                if (const char* pair = findTwoKana (c, cps[j + 1]))
                {
                    closeRun (j);
                    result.emplace_back (pair);
                    ++j;
                    continue;
                }
            }
            if (const char* single = findOneKana (c))
            {
                closeRun (j);
                result.emplace_back (single);
                continue;
            }
            // Only printable ASCII opens a run, but other characters do not close one: the last
            // letter of "café" stays in the run and so in the lookup key. Outside a run such
            // characters are skipped.
            if (! runOpen && c >= 0x21 && c <= 0x7E)
            {
                runOpen = true;
                runStart = j;
            }
        }
        closeRun (cps.size());
        return result;
    }
    catch (...)
    {
        // Only exhaustion of memory can get here; a lyric never takes the host down.
        return {};
    }
}

// Reads the shared dictionary without a lock, so it must not run while another thread replaces
// that map.
std::vector<std::string> ExecuteIG2P (const std::string& text) noexcept
{
    return ExecuteIG2P (text, sCMUDic);
}
std::string_view strip (std::string_view s) noexcept
{
    while (! s.empty() && isBlank (s.front()))
        s.remove_prefix (1);
    while (! s.empty() && isBlank (s.back()))
        s.remove_suffix (1);
    return s;
}
}   // namespace IG2P
