// The built pronouncing dictionary as embedded: its text format, well-known entries and the
// conversion of lyrics through it.
#include "BinaryData.h"
#include "extension/g2p/IG2P.h"

#include <gtest/gtest.h>

#include <string_view>

namespace
{
// The dictionary is parsed once, on the first call, and shared by the tests as a const reference.
// Parsing it in each test would repeat the work for more than 130000 lines.
const IG2P::CMUDic& embedded()
{
    static const IG2P::CMUDic dic = IG2P::LoadCMUDicFromBinray (
        reinterpret_cast<const unsigned char*> (BinaryData::cmudict0_7butf8spll), BinaryData::cmudict0_7butf8spllSize);
    return dic;
}

TEST (EmbeddedDictionary, TextFormat)
{
    // The explicit length leaves the zero byte after the resource out of the view, so the last
    // character seen is the final newline.
    const std::string_view text (BinaryData::cmudict0_7butf8spll, BinaryData::cmudict0_7butf8spllSize);
    ASSERT_FALSE (text.empty());
    // A UTF-8 byte order mark would otherwise become part of the first word's key.
    EXPECT_NE (text.substr (0, 3), "\xef\xbb\xbf");
    EXPECT_EQ (text.find ('\r'), std::string_view::npos);
    EXPECT_EQ (text.back(), '\n');

    std::size_t lines = 0, bad = 0, added = 0;
    for (std::size_t begin = 0; begin < text.size();)
    {
        const auto end = text.find ('\n', begin);
        const auto line = text.substr (begin, end - begin);
        std::size_t tabs = 0;
        for (char c : line)
            tabs += c == '\t';
        // A line holds a key and two more fields, so it needs two tabs and neither may stand at an
        // end. The tab count is tested first, which keeps front() and back() from being called on
        // an empty line.
        bad += tabs != 2 || line.front() == '\t' || line.back() == '\t';
        const auto key = line.substr (0, line.find ('\t'));
        added += key == "sil" || key == "br";
        ++lines;
        begin = end + 1;
    }
    EXPECT_EQ (bad, 0u);
    EXPECT_GT (lines, 130000u);
    // If the text had "sil" but not "br", added would be 1 and the map would hold one entry more
    // than there are lines. A repeated key would make the map smaller and fail here.
    EXPECT_EQ (embedded().size(), lines - added + 2);   // every key once; "sil" and "br" replaced or added
}

TEST (EmbeddedDictionary, WellKnownWords)
{
    struct
    {
        const char* word;
        const char* phonemes;
        // The dots mark syllable borders and fall into matching places in both columns: "hh ah . l
        // ow" and "he . llo" have two syllables each.
        const char* letters;
    } cases[] = {
        { "hello", "hh ah . l ow", "he . llo" },
        { "world", "w er l d", "world" },
        { "love", "l ah v", "love" },
        { "water", "w ao . t er", "wa . ter" },
        { "music", "m y uw . z ih k", "mu . sic" },
        { "beautiful", "b y uw . t ah . f ah l", "beau . ti . ful" },
        { "together", "t ah . g eh . dh er", "to . ge . ther" },
        { "computer", "k ah m . p y uw . t er", "com . pu . ter" },
        { "yesterday", "y eh . s t er . d ey", "ye . ster . day" },
        { "morning", "m ao r . n ih ng", "mor . ning" },
        { "sil", "SIL", "sil" },
        { "br", "BR", "br" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.word);
        const auto it = embedded().find (c.word);
        ASSERT_NE (it, embedded().end());
        EXPECT_EQ (it->second.phonemes, c.phonemes);
        EXPECT_EQ (it->second.letters, c.letters);
    }
}

TEST (EmbeddedDictionary, LyricsThroughTheRealDictionary)
{
    using Pieces = std::vector<std::string>;
    // Each syllable becomes a piece of its own, and capitals do not hinder the lookup.
    EXPECT_EQ (IG2P::ExecuteIG2P ("Hello World", embedded()), (Pieces { "hh ah", "l ow", "w er l d" }));
    // The hyphen is ignored for the lookup, so "hello" is found, and then comes back as a stretch
    // mark in a last piece "- ".
    EXPECT_EQ (IG2P::ExecuteIG2P ("hel-lo", embedded()), (Pieces { "hh ah", "l ow", "- " }));
    EXPECT_EQ (IG2P::ExecuteIG2P ("sil", embedded()), (Pieces { "SIL" }));
    // The lyric "0" yields the lower-case "sil", unlike the word "sil" above, which yields the
    // dictionary's "SIL".
    EXPECT_EQ (IG2P::ExecuteIG2P ("0", embedded()), (Pieces { "sil" }));
    EXPECT_EQ (IG2P::ExecuteIG2P ("hello 0", embedded()), (Pieces { "hh ah", "l" }));
    EXPECT_EQ (IG2P::ExecuteIG2P ("I love youキャ", embedded()), (Pieces { "ay", "l ah v", "y uw", "ky a" }));
}
}   // namespace
