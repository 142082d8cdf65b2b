#pragma once
// Fixed kana tables of the grapheme-to-phoneme conversion: two-kana sounds (a kana followed by a
// small kana) and single kana, both keyed by katakana code points, plus the kana range helpers.

#include <array>
#include <cstddef>

namespace IG2P
{
struct TwoKanaEntry
{
    char32_t first;
    char32_t second;
    const char* phonemes;
};

struct OneKanaEntry
{
    char32_t kana;
    const char* phonemes;
};

inline constexpr std::size_t kTwoKanaCount = 102;
inline constexpr std::size_t kOneKanaCount = 85;

// Searched in order; the first matching entry wins.
extern const std::array<TwoKanaEntry, kTwoKanaCount> kTwoKanaTable;
// Every katakana from U+30A1 to U+30F4 in code-point order, then U+30FC.
extern const std::array<OneKanaEntry, kOneKanaCount> kOneKanaTable;

inline constexpr char32_t kProlongedSoundMark = 0x30FC;

constexpr bool isHiragana (char32_t c) noexcept
{
    return c >= 0x3041 && c <= 0x3094;
}
constexpr bool isKatakana (char32_t c) noexcept
{
    return c >= 0x30A1 && c <= 0x30F4;
}
constexpr bool isKana (char32_t c) noexcept
{
    return isHiragana (c) || isKatakana (c);
}

// A hiragana counts as the katakana 0x60 higher; anything else is returned unchanged.
constexpr char32_t toKatakana (char32_t c) noexcept
{
    return isHiragana (c) ? c + 0x60 : c;
}

// Phoneme text of the first two-kana entry matching (first, second) after both are taken as
// katakana, or nullptr. A second code point that is not a kana never matches.
const char* findTwoKana (char32_t first, char32_t second) noexcept;

// Phoneme text of a single kana (hiragana, katakana or the prolonged-sound mark), or nullptr.
const char* findOneKana (char32_t c) noexcept;
}   // namespace IG2P
