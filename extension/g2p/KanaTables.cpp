/*
 * Holds the fixed kana readings and the two lookups over them. Both lookups first bring a
 * character to its katakana form, so the tables need only katakana rows. Pairs are found by a
 * search and single kana by direct indexing, which makes the row order of the second table part of
 * its contract. A null result means that there is no reading, and the caller then tries something
 * else.
 */
#include "extension/g2p/KanaTables.h"

namespace IG2P
{
namespace
{
// Second halves of the pairs below. They also have rows in the single table, so a small kana after
// a character it does not pair with is read alone: カ followed by ァ gives "k a" and then "a".
constexpr char32_t kSmallA = 0x30A1, kSmallI = 0x30A3, kSmallU = 0x30A5, kSmallE = 0x30A7, kSmallO = 0x30A9,
                   kSmallYa = 0x30E3, kSmallYu = 0x30E5, kSmallYo = 0x30E7;
}   // namespace

// Spaces separate phonemes, so "ky a" has two and "f y a" three. The search takes the first
// matching row, so order matters only for a repeated pair. kTwoKanaCount has to match the number
// of rows: too many rows do not compile, and too few leave zeroed rows at the end.
const std::array<TwoKanaEntry, kTwoKanaCount> kTwoKanaTable { {
    { 0x30AD, kSmallYa, "ky a" },  { 0x30AD, kSmallYu, "ky u" },  { 0x30AD, kSmallE, "ky e" },
    { 0x30AD, kSmallYo, "ky o" },   // キ
    { 0x30AE, kSmallYa, "gy a" },  { 0x30AE, kSmallYu, "gy u" },  { 0x30AE, kSmallE, "gy e" },
    { 0x30AE, kSmallYo, "gy o" },   // ギ
    { 0x30B7, kSmallYa, "sh a" },  { 0x30B7, kSmallYu, "sh u" },  { 0x30B7, kSmallE, "sh e" },
    { 0x30B7, kSmallYo, "sh o" },   // シ
    { 0x30B8, kSmallYa, "j a" },   { 0x30B8, kSmallYu, "j u" },   { 0x30B8, kSmallE, "j e" },
    { 0x30B8, kSmallYo, "j o" },   // ジ
    { 0x30C1, kSmallYa, "ch a" },  { 0x30C1, kSmallYu, "ch u" },  { 0x30C1, kSmallE, "ch e" },
    { 0x30C1, kSmallYo, "ch o" },   // チ
    { 0x30C2, kSmallYa, "j a" },   { 0x30C2, kSmallYu, "j u" },   { 0x30C2, kSmallE, "j e" },
    { 0x30C2, kSmallYo, "j o" },   // ヂ
    { 0x30C6, kSmallYa, "ty a" },  { 0x30C6, kSmallI, "t i" },    { 0x30C6, kSmallYu, "ty u" },
    { 0x30C6, kSmallE, "ty e" },   { 0x30C6, kSmallYo, "ty o" },   // テ
    { 0x30C7, kSmallYa, "dy a" },  { 0x30C7, kSmallI, "d i" },    { 0x30C7, kSmallYu, "dy u" },
    { 0x30C7, kSmallE, "dy e" },   { 0x30C7, kSmallYo, "dy o" },   // デ
    { 0x30CB, kSmallYa, "ny a" },  { 0x30CB, kSmallYu, "ny u" },  { 0x30CB, kSmallE, "ny e" },
    { 0x30CB, kSmallYo, "ny o" },   // ニ
    { 0x30D2, kSmallYa, "hy a" },  { 0x30D2, kSmallYu, "hy u" },  { 0x30D2, kSmallE, "hy e" },
    { 0x30D2, kSmallYo, "hy o" },   // ヒ
    { 0x30D3, kSmallYa, "by a" },  { 0x30D3, kSmallYu, "by u" },  { 0x30D3, kSmallE, "by e" },
    { 0x30D3, kSmallYo, "by o" },   // ビ
    { 0x30D4, kSmallYa, "py a" },  { 0x30D4, kSmallYu, "py u" },  { 0x30D4, kSmallE, "py e" },
    { 0x30D4, kSmallYo, "py o" },   // ピ
    { 0x30DF, kSmallYa, "my a" },  { 0x30DF, kSmallYu, "my u" },  { 0x30DF, kSmallE, "my e" },
    { 0x30DF, kSmallYo, "my o" },   // ミ
    { 0x30EA, kSmallYa, "ry a" },  { 0x30EA, kSmallYu, "ry u" },  { 0x30EA, kSmallE, "ry e" },
    { 0x30EA, kSmallYo, "ry o" },   // リ
    { 0x30D5, kSmallYa, "f y a" }, { 0x30D5, kSmallYu, "f y u" }, { 0x30D5, kSmallA, "f a" },
    { 0x30D5, kSmallI, "f i" },    { 0x30D5, kSmallE, "f e" },    { 0x30D5, kSmallO, "f o" },   // フ
    { 0x30F4, kSmallYa, "v y a" }, { 0x30F4, kSmallYu, "v y u" }, { 0x30F4, kSmallA, "v a" },
    { 0x30F4, kSmallI, "v i" },    { 0x30F4, kSmallE, "v e" },    { 0x30F4, kSmallO, "v o" },   // ヴ
    { 0x30AF, kSmallA, "k w a" },  { 0x30AF, kSmallI, "k w i" },  { 0x30AF, kSmallU, "k w u" },
    { 0x30AF, kSmallE, "k w e" },  { 0x30AF, kSmallO, "k w o" },   // ク
    { 0x30B0, kSmallA, "g w a" },  { 0x30B0, kSmallI, "g w i" },  { 0x30B0, kSmallU, "g w u" },
    { 0x30B0, kSmallE, "g w e" },  { 0x30B0, kSmallO, "g w o" },   // グ
    { 0x30D6, kSmallA, "b w a" },  { 0x30D6, kSmallI, "b w i" },  { 0x30D6, kSmallE, "b w e" },
    { 0x30D6, kSmallO, "b w o" },   // ブ
    { 0x30D7, kSmallA, "p w a" },  { 0x30D7, kSmallI, "p w i" },  { 0x30D7, kSmallE, "p w e" },
    { 0x30D7, kSmallO, "p w o" },                                                               // プ
    { 0x30A6, kSmallI, "w i" },    { 0x30A6, kSmallE, "w e" },    { 0x30A6, kSmallO, "w o" },   // ウ
    { 0x30B9, kSmallI, "s i" },                                                                 // ス
    { 0x30BA, kSmallI, "z i" },                                                                 // ズ
    { 0x30C4, kSmallA, "ts a" },   { 0x30C4, kSmallI, "ts i" },   { 0x30C4, kSmallE, "ts e" },
    { 0x30C4, kSmallO, "ts o" },                                 // ツ
    { 0x30C9, kSmallU, "d u" },    { 0x30C9, kSmallU, "d u" },   // ド (listed twice, same text)
    { 0x30C8, kSmallU, "t u" },                                  // ト
    { 0x30A3, kSmallE, "y e" },                                  // ィ
    { 0x30A4, kSmallE, "y e" },                                  // イ
} };

// Rows must run without a gap from 0x30A1 to 0x30F4, because findOneKana uses the distance from
// 0x30A1 as the index: カ is 0x30AB, index 10, "k a". The prolonged sound mark lies outside that
// stretch and must stay last, where back() finds it. With a kOneKanaCount larger than the list,
// back() would be an empty row.
const std::array<OneKanaEntry, kOneKanaCount> kOneKanaTable { {
    { 0x30A1, "a" },   { 0x30A2, "a" },   { 0x30A3, "i" },    { 0x30A4, "i" },   { 0x30A5, "u" },    { 0x30A6, "u" },
    { 0x30A7, "e" },   { 0x30A8, "e" },   { 0x30A9, "o" },    { 0x30AA, "o" },   { 0x30AB, "k a" },  { 0x30AC, "g a" },
    { 0x30AD, "k i" }, { 0x30AE, "g i" }, { 0x30AF, "k u" },  { 0x30B0, "g u" }, { 0x30B1, "k e" },  { 0x30B2, "g e" },
    { 0x30B3, "k o" }, { 0x30B4, "g o" }, { 0x30B5, "s a" },  { 0x30B6, "z a" }, { 0x30B7, "sh i" }, { 0x30B8, "j i" },
    { 0x30B9, "s u" }, { 0x30BA, "z u" }, { 0x30BB, "s e" },  { 0x30BC, "z e" }, { 0x30BD, "s o" },  { 0x30BE, "z o" },
    { 0x30BF, "t a" }, { 0x30C0, "d a" }, { 0x30C1, "ch i" }, { 0x30C2, "j i" }, { 0x30C3, "cl" },   { 0x30C4, "ts u" },
    { 0x30C5, "z u" }, { 0x30C6, "t e" }, { 0x30C7, "d e" },  { 0x30C8, "t o" }, { 0x30C9, "d o" },  { 0x30CA, "n a" },
    { 0x30CB, "n i" }, { 0x30CC, "n u" }, { 0x30CD, "n e" },  { 0x30CE, "n o" }, { 0x30CF, "h a" },  { 0x30D0, "b a" },
    { 0x30D1, "p a" }, { 0x30D2, "h i" }, { 0x30D3, "b i" },  { 0x30D4, "p i" }, { 0x30D5, "f u" },  { 0x30D6, "b u" },
    { 0x30D7, "p u" }, { 0x30D8, "h e" }, { 0x30D9, "b e" },  { 0x30DA, "p e" }, { 0x30DB, "h o" },  { 0x30DC, "b o" },
    { 0x30DD, "p o" }, { 0x30DE, "m a" }, { 0x30DF, "m i" },  { 0x30E0, "m u" }, { 0x30E1, "m e" },  { 0x30E2, "m o" },
    { 0x30E3, "y a" }, { 0x30E4, "y a" }, { 0x30E5, "y u" },  { 0x30E6, "y u" }, { 0x30E7, "y o" },  { 0x30E8, "y o" },
    { 0x30E9, "r a" }, { 0x30EA, "r i" }, { 0x30EB, "r u" },  { 0x30EC, "r e" }, { 0x30ED, "r o" },  { 0x30EE, "w a" },
    { 0x30EF, "w a" }, { 0x30F0, "i" },   { 0x30F1, "e" },    { 0x30F2, "wo" },  { 0x30F3, "N" },    { 0x30F4, "v u" },
    { 0x30FC, "-" },
} };

const char* findTwoKana (char32_t first, char32_t second) noexcept
{
    // Leaves early for text such as a kana followed by a Latin letter. Null sends the caller on to
    // the single-kana lookup.
    if (! isKana (second))
        return nullptr;
    const char32_t a = toKatakana (first), b = toKatakana (second);
    // Both halves must match. A linear search is enough for a table this small, and it lets the
    // rows stay grouped by their first kana. The returned text is a string literal, so the caller
    // need not free it.
    for (const auto& e : kTwoKanaTable)
        if (e.first == a && e.second == b)
            return e.phonemes;
    return nullptr;
}

const char* findOneKana (char32_t c) noexcept
{
    // Must precede the indexing: 0x30FC minus 0x30A1 is 91, beyond the 85 rows. Its reading "-" is
    // the same piece that a hyphen in an English word produces.
    if (c == kProlongedSoundMark)
        return kOneKanaTable.back().phonemes;
    const char32_t k = toKatakana (c);
    if (! isKatakana (k))
        return nullptr;
    // The subtraction has no bounds check of its own, so isKatakana must accept nothing outside
    // 0x30A1 to 0x30F4. Widening that range calls for new rows before the last one.
    return kOneKanaTable[k - 0x30A1].phonemes;
}
}   // namespace IG2P
