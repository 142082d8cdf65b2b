// Lyric → phoneme pieces over a small dictionary fixture holding the words the cases need.
#include "extension/g2p/IG2P.h"
#include "extension/g2p/KanaTables.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace
{
const IG2P::CMUDic& fixture()
{
    static const IG2P::CMUDic dic = []
    {
        const std::string text = "hello\thh ah0 . l ow1\the . llo\n"
                                 "world\tw er1 l d\tworld\n"
                                 "love\tl ah1 v\tlo . ve\n"
                                 "rhythm\tr ih1 . dh ah0 m\trhy . thm\n"
                                 "psst\tp s t\tpsst\n"
                                 "nth\tn th\tnth\n"
                                 "kt\tk t\tkt\n";
        return IG2P::LoadCMUDicFromBinray (reinterpret_cast<const unsigned char*> (text.data()),
                                           static_cast<int> (text.size()));
    }();
    return dic;
}

using Pieces = std::vector<std::string>;

struct Case
{
    const char* text;
    Pieces pieces;
};

class Conversion : public testing::TestWithParam<Case>
{
};

TEST_P (Conversion, GivesThePieces)
{
    EXPECT_EQ (IG2P::ExecuteIG2P (GetParam().text, fixture()), GetParam().pieces) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P (
    Table, Conversion,
    testing::Values (Case { "", {} }, Case { "かきく", { "k a", "k i", "k u" } }, Case { "きゃ", { "ky a" } },
                     Case { "キャ", { "ky a" } }, Case { "キャー", { "ky a", "-" } }, Case { "きャ", { "ky a" } },
                     Case { "ー", { "-" } }, Case { "ン", { "N" } }, Case { "ッ", { "cl" } },
                     Case { "ゔぁ", { "v a" } }, Case { "ドゥトゥ", { "d u", "t u" } },
                     Case { "ふぃふ", { "f i", "f u" } }, Case { "キー", { "k i", "-" } },   // the mark never pairs
                     Case { "ゕゖ", {} },   // small ka and ke have no entry
                     Case { "Hello World", { "hh ah", "l ow", "w er l d" } }, Case { "sil", { "SIL" } },
                     Case { "br", { "BR" } }, Case { "0", { "sil" } }, Case { "カ0", { "k" } },
                     Case { "hello 0", { "hh ah", "l" } }, Case { "ン0", { "sil" } }, Case { "hello0", {} },
                     Case { "helloキャ", { "hh ah", "l ow", "ky a" } },
                     Case { "hello漢", {} },                    // the kanji stays inside the run
                     Case { "漢hello", { "hh ah", "l ow" } },   // a run opens only on printable ASCII
                     Case { "hello ヷ world", { "hh ah", "l ow", "w er l d" } },
                     Case { "  hello  ", { "hh ah", "l ow" } }, Case { "nosuchword", {} },
                     // White space around a lyric is no part of it; inside, only a space ends a word.
                     Case { "hello\n", { "hh ah", "l ow" } }, Case { "\thello\r\n", { "hh ah", "l ow" } },
                     Case { "hello \n\v\f", { "hh ah", "l ow" } }, Case { "hello\nworld", {} },
                     Case { "か\n", { "k a" } },
                     // Hyphens stretch the syllable that holds the letter before them.
                     Case { "hel-lo", { "hh ah", "l ow", "- " } }, Case { "he-llo", { "hh ah", "- ", "l ow" } },
                     Case { "hello--", { "hh ah", "l ow", "-", "- " } }, Case { "lo-ve", { "l ah", "- v" } },
                     Case { "wor-ld", { "w er", "- l d" } }, Case { "-hello", { "hh ah", "- ", "l ow" } },
                     Case { "rhy-thm", { "r ih", "- ", "dh ah m" } }, Case { "rhythm-", { "r ih", "dh ah", "- m" } },
                     // Without a vowel: first voiced continuant, then first fricative, else the first phoneme.
                     Case { "nt-h", { "n", "- th" } }, Case { "ps-st", { "p s", "- t" } },
                     Case { "k-t", { "k t", "- " } }));   // "t" counts as a fricative through "th"

TEST (Conversion, InvalidUtf8GivesNoPiecesAndDoesNotThrow)
{
    for (const std::string& bad : { std::string ("\xff"), std::string ("hello\xc3"), std::string ("\xe3\x82"),
                                    std::string ("\xed\xa0\x80"), std::string ("\xc0\xaf") })
        EXPECT_TRUE (IG2P::ExecuteIG2P (bad, fixture()).empty());
}

TEST (Conversion, OneArgumentFormReadsTheProcessDictionary)
{
    sCMUDic = fixture();
    EXPECT_EQ (IG2P::ExecuteIG2P ("hello"), (Pieces { "hh ah", "l ow" }));
    sCMUDic.clear();
    EXPECT_TRUE (IG2P::ExecuteIG2P ("hello").empty());
    EXPECT_EQ (IG2P::ExecuteIG2P ("は"), (Pieces { "h a" }));
}

TEST (KanaTables, ShapeAndLookups)
{
    ASSERT_EQ (IG2P::kOneKanaTable.size(), 85u);
    for (std::size_t i = 0; i + 1 < IG2P::kOneKanaTable.size(); ++i)
        EXPECT_EQ (IG2P::kOneKanaTable[i].kana, char32_t (0x30A1 + i));
    EXPECT_EQ (IG2P::kOneKanaTable.back().kana, char32_t (0x30FC));

    // Every pair is unique except the doubled ド ゥ.
    std::set<std::pair<char32_t, char32_t>> pairs;
    int duplicates = 0;
    for (const auto& e : IG2P::kTwoKanaTable)
        if (! pairs.insert ({ e.first, e.second }).second)
        {
            ++duplicates;
            EXPECT_EQ (e.first, char32_t (0x30C9));
        }
    EXPECT_EQ (duplicates, 1);

    // Every hiragana converts like its katakana.
    for (char32_t h = 0x3041; h <= 0x3094; ++h)
        EXPECT_STREQ (IG2P::findOneKana (h), IG2P::findOneKana (h + 0x60));
    EXPECT_EQ (IG2P::findOneKana (0x3095), nullptr);
    EXPECT_EQ (IG2P::findOneKana (0x30F5), nullptr);
    EXPECT_EQ (IG2P::findTwoKana (0x30AD, 'a'), nullptr);
    EXPECT_STREQ (IG2P::findTwoKana (0x3061, 0x3083), "ch a");   // ちゃ
}
}   // namespace
