// Dictionary text parsing: fields, stripping, line ends, stress digits and the added entries.
#include "extension/g2p/IG2P.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{
IG2P::CMUDic parse (const std::string& text)
{
    return IG2P::LoadCMUDicFromBinray (reinterpret_cast<const unsigned char*> (text.data()),
                                       static_cast<int> (text.size()));
}

// Only the digits 0, 1 and 2 are dropped, wherever they stand; higher digits, dots and spaces
// stay.
TEST (DictionaryParsing, Remove012)
{
    struct
    {
        const char* in;
        const char* out;
    } cases[] = { { "hh ah0 . l ow1", "hh ah . l ow" },
                  { "ey2 t iy1", "ey t iy" },
                  { "3456789", "3456789" },
                  { "", "" },
                  { "012", "" } };
    for (const auto& c : cases)
        EXPECT_EQ (IG2P::Remove012 (c.in), c.out) << c.in;
}

// Three ways to have no usable text: zero length, a null pointer with a positive length, and real
// text with a negative length.
TEST (DictionaryParsing, EmptyOrNullDataGivesTheTwoAddedEntries)
{
    for (const auto& dic : { parse (""), IG2P::LoadCMUDicFromBinray (nullptr, 100),
                             IG2P::LoadCMUDicFromBinray (reinterpret_cast<const unsigned char*> ("x\ty\tz"), -1) })
    {
        ASSERT_EQ (dic.size(), 2u);
        EXPECT_EQ (dic.at ("sil").phonemes, "SIL");
        EXPECT_EQ (dic.at ("sil").letters, "sil");
        EXPECT_EQ (dic.at ("br").phonemes, "BR");
        EXPECT_EQ (dic.at ("br").letters, "br");
    }
}

TEST (DictionaryParsing, LinesAndFields)
{
    const auto dic = parse ("two\tfields\n"
                            "four\ta\tb\tc\n"
                            "  x\tk ae1 t\tx  \n"
                            "crlf\tk r l f\tcrlf\r\n"
                            "cr\tk r1\tcr\r"
                            "mid\t\tm\n"
                            "trailing\tt r\t\n"   // stripping takes the trailing tab: two fields
                            "dup\td ah1 p\tfirst\n"
                            "dup\td uw2 p\tsecond\n"
                            "sil\ts ih1 l\tsil\n"
                            "last\tl ae1 s t\tla . st");   // no final line end
    EXPECT_EQ (dic.count ("two"), 0u);
    EXPECT_EQ (dic.count ("four"), 0u);
    EXPECT_EQ (dic.at ("x").phonemes, "k ae t");
    EXPECT_EQ (dic.at ("x").letters, "x");
    // Would be "crlf" plus a carriage return if the line end were not stripped whole.
    EXPECT_EQ (dic.at ("crlf").letters, "crlf");
    // A lone carriage return ends a line too; otherwise this entry would run into the one for mid.
    EXPECT_EQ (dic.at ("cr").phonemes, "k r");
    // An empty middle field still counts as a field, so the line has its three and is kept.
    EXPECT_EQ (dic.at ("mid").phonemes, "");
    EXPECT_EQ (dic.count ("trailing"), 0u);
    EXPECT_EQ (dic.at ("dup").phonemes, "d uw p");
    EXPECT_EQ (dic.at ("dup").letters, "second");
    EXPECT_EQ (dic.at ("sil").phonemes, "SIL");   // the added entry wins over the text's own
    EXPECT_EQ (dic.at ("last").letters, "la . st");
    // Seven entries from the text (x, crlf, cr, mid, dup, sil, last) plus the added br; sil is not
    // counted twice.
    EXPECT_EQ (dic.size(), 8u);
}

TEST (DictionaryParsing, FileLoaderSplitsLongLinesAndAddsNothing)
{
    // The process id keeps test runs going on at the same time from sharing one file.
    const auto path = std::filesystem::temp_directory_path() / ("qo_g2p_dic_" + std::to_string (::getpid()) + ".txt");
    {
        std::ofstream out (path, std::ios::binary);
        out << "hello\thh ah0 . l ow1\the . llo\n";
        // The first piece takes 1,023 bytes, the 1,018 letters and the five of "\tb\tc\t"; the
        // remaining six start at d.
        out << std::string (1018, 'a') << "\tb\tc\td\te\tf\n";   // 1,029 bytes: read as two pieces
        out << "tail\tt ey1 l\ttail\n";
    }
    const auto dic = IG2P::LoadCMUDic (path.c_str());
    std::filesystem::remove (path);
    EXPECT_EQ (dic.at ("hello").phonemes, "hh ah . l ow");
    EXPECT_EQ (dic.at ("d").phonemes, "e");   // second piece of the long line: "d\te\tf" after the split
    EXPECT_EQ (dic.count ("sil"), 0u);
    // The line after the long one is read from its own beginning again.
    EXPECT_EQ (dic.count ("tail"), 1u);
    // A missing file and a null path give an empty dictionary, without even sil and br.
    EXPECT_TRUE (IG2P::LoadCMUDic ("/nonexistent/dictionary.txt").empty());
    EXPECT_TRUE (IG2P::LoadCMUDic (nullptr).empty());
}
}   // namespace
