#pragma once
// Grapheme-to-phoneme conversion of lyrics: kana through fixed tables, runs of Latin text as
// English words looked up in the syllabified pronouncing dictionary. JUCE-free; both the
// instrument and the host extension compile it.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace IG2P
{
// One dictionary entry: phoneme syllables without stress digits ("hh ah . l ow") and the word's
// letter groups ("he . llo").
struct CMUDicEntry
{
    std::string phonemes;
    std::string letters;
};

// Word → entry, ordered byte-wise.
using CMUDic = std::map<std::string, CMUDicEntry>;

// Converts a UTF-8 lyric into phoneme pieces (phoneme symbols separated by single spaces, one
// piece per note). White space around the lyric is no part of it (see strip). Text that is not
// valid UTF-8 gives an empty list; nothing is thrown.
std::vector<std::string> ExecuteIG2P (const std::string& text, const CMUDic& dictionary) noexcept;

// The same, reading the process-wide dictionary `sCMUDic`.
std::vector<std::string> ExecuteIG2P (const std::string& text) noexcept;

// Converts the English run codePoints[runStart, runEnd) (one word, syllable by syllable, with
// the hyphen and "0" notations) and appends its pieces to result. An empty or out-of-range run
// adds nothing.
void convertEnglishRun (const std::vector<char32_t>& codePoints, std::size_t runStart, std::size_t runEnd,
                        std::vector<std::string>& result, const CMUDic& dictionary);

// Parses dictionary text (lines of word, phonemes and letters separated by tabs) and adds the
// entries "sil" and "br". Null data or a size below 1 gives just those two entries.
CMUDic LoadCMUDicFromBinray (const unsigned char* data, int size);

// Parses a dictionary text file line by line (without the two added entries); a file that
// cannot be opened gives an empty map.
CMUDic LoadCMUDic (const char* path);

// The text with every '0', '1' and '2' removed (drops the stress digits).
std::string Remove012 (const std::string& text);

// The text without leading and trailing whitespace (the characters std::isspace accepts in the C locale).
std::string_view strip (std::string_view text) noexcept;
}   // namespace IG2P

// The process-wide pronouncing dictionary: the host extension refills it whenever an extension
// object is made; the instrument fills it once when it is loaded. Empty until then.
extern IG2P::CMUDic sCMUDic;
