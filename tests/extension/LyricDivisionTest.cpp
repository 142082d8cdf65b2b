// Division of a lyric into pieces: the bracket rule, its equality with the regular-expression search it replaces,
// and the grapheme-to-phoneme route.
#include "tests/extension/ExtensionTestSupport.h"
#include "BinaryData.h"
#include "extension/LyricDivision.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>

namespace
{
using Steinberg::divideLyric;
using Steinberg::findBracketedPhonemes;
using Pieces = std::vector<std::string>;

struct DivisionCase
{
    std::string lyric;
    Pieces pieces;
};

class Division : public testing::TestWithParam<DivisionCase>
{
};

TEST_P (Division, GivesThePieces)
{
    EXPECT_EQ (divideLyric (GetParam().lyric, exttest::fixtureDictionary()), GetParam().pieces) << GetParam().lyric;
}

INSTANTIATE_TEST_SUITE_P (
    Table, Division,
    testing::Values (DivisionCase { "word[a, b ,c]", { "word[a]", "[b]", "[c]" } }, DivisionCase { "[x]", { "[x]" } },
                     DivisionCase { "a[b]c", { "a[b]" } }, DivisionCase { "word[a,,b]", { "word[a]", "[]", "[b]" } },
                     DivisionCase { "w[]", { "w[]" } },
                     // No "[" before a "]": the dictionary route, where nothing converts.
                     DivisionCase { "a]b[c", { "a]b[c" } },
                     // The match lies on the first line holding a bracketed list; other lines are dropped.
                     DivisionCase { "first\nw[a,b]\nx[c]", { "w[a]", "[b]" } },
                     DivisionCase { "w[a\nb]", { "w[a\nb]" } }, DivisionCase { "x\r[y, z]", { "[y]", "[z]" } },
                     // Group 1 ends at the last "[" a "]" follows, group 2 at the last "]".
                     DivisionCase { "a[b[c]d]e", { "a[b[c]d]" } }, DivisionCase { "a[b]c[d", { "a[b]" } },
                     DivisionCase { "[ \t spaced \t , out ]", { "[spaced]", "[out]" } },
                     DivisionCase { "hello", { "hello[hh ah]", "[l ow]" } },
                     DivisionCase { "hello world", { "hello world[hh ah]", "[l ow]", "[w er l d]" } },
                     DivisionCase { "nosuchword", { "nosuchword" } }, DivisionCase { "", { "" } },
                     DivisionCase { "かき", { "かき[k a]", "[k i]" } }));

TEST (Division, HelloWithTheEmbeddedDictionary)
{
    const auto dictionary = IG2P::LoadCMUDicFromBinray (
        reinterpret_cast<const unsigned char*> (BinaryData::cmudict0_7butf8spll), BinaryData::cmudict0_7butf8spllSize);
    EXPECT_EQ (divideLyric ("hello", dictionary), (Pieces { "hello[hh ah]", "[l ow]" }));
}

// The bracket rule's reference: libstdc++'s regular-expression search, which recurses once per character and so is
// usable on short texts only.
std::optional<std::pair<std::string, std::string>> regexMatch (const std::string& text)
{
    static const std::regex pattern ("(.*)\\[(.*)\\]");
    std::smatch match;
    if (! std::regex_search (text, match, pattern))
        return std::nullopt;
    return std::make_pair (match[1].str(), match[2].str());
}

std::optional<std::pair<std::string, std::string>> handMatch (const std::string& text)
{
    const auto match = findBracketedPhonemes (text);
    if (! match)
        return std::nullopt;
    return std::make_pair (std::string (match->prefix), std::string (match->items));
}

TEST (BracketMatch, EqualsTheRegularExpressionSearch)
{
    // Every text of up to four characters over an alphabet of the characters that matter, then random longer ones.
    const std::string alphabet { 'a', '[', ']', '\n', '\r', ',', '\0', '\xe3' };
    std::vector<std::string> texts { "" };
    for (std::size_t length = 1, first = 0; length <= 4; ++length)
    {
        const auto end = texts.size();
        for (auto i = first; i < end; ++i)
            for (char c : alphabet)
                texts.push_back (texts[i] + c);
        first = end;
    }
    std::mt19937 random (19);
    for (int i = 0; i < 3000; ++i)
    {
        std::string text (std::uniform_int_distribution<std::size_t> (6, 40) (random), 'a');
        for (auto& c : text)
            c = alphabet[std::uniform_int_distribution<std::size_t> (0, alphabet.size() - 1) (random)];
        texts.push_back (text);
    }
    for (const auto& text : texts)
        ASSERT_EQ (handMatch (text), regexMatch (text)) << testing::PrintToString (text);
}

TEST (BracketMatch, LongLyricsNeedNoStack)
{
    // A megabyte in one line, with and without a list at its end; a megabyte of lines with the list on the last.
    std::string oneLine (1 << 20, 'a');
    EXPECT_FALSE (findBracketedPhonemes (oneLine));
    oneLine += "[x,y]";
    const auto inLine = findBracketedPhonemes (oneLine);
    ASSERT_TRUE (inLine);
    EXPECT_EQ (inLine->prefix.size(), std::size_t (1) << 20);
    EXPECT_EQ (inLine->items, "x,y");

    std::string lines;
    while (lines.size() < (1u << 20))
        lines += "abc]def[\n";
    lines += "w[z]";
    const auto lastLine = findBracketedPhonemes (lines);
    ASSERT_TRUE (lastLine);
    EXPECT_EQ (lastLine->prefix, "w");

    // The whole division of a megabyte lyric without a list goes through the dictionary and comes back whole.
    std::string words;
    while (words.size() < (1u << 20))
        words += "nosuchword ";
    EXPECT_EQ (divideLyric (words, exttest::fixtureDictionary()), (Pieces { words }));
}
}   // namespace
