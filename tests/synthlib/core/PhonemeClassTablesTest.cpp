/*
 * Pins the phoneme tables to fixed sizes, exact spellings and class numbers, so that an edit which
 * drops, doubles or misspells a symbol fails here. The class tests go through a helper that turns
 * membership in the silence classes into a number, with -1 standing for a symbol in no class. The
 * vowel, voiced consonant and fricative sets are queried directly, and the Mandarin map is checked
 * by key and by value.
 */
#include "synthlib/core/PhonemeClassTables.h"

#include <gtest/gtest.h>
#include <map>
#include <optional>

namespace
{
// Scans the classes in order and returns the index of the first one holding the symbol, or nullopt
// when none does. The index is the class number, so reordering the classes changes the results.
std::optional<int> classOf (const std::string& symbol)
{
    const auto& classes = Dorn::SilenceSymbols();
    for (size_t c = 0; c < classes.size(); ++c)
        for (const auto& s : classes[c])
            if (s == symbol)
                return (int) c;
    return std::nullopt;
}
}   // namespace

TEST (PhonemeClassTables, SizesAndDisjointClasses)
{
    EXPECT_EQ (Dorn::MandarinToEnglishPhonemeMap().size(), 84u);
    EXPECT_EQ (Dorn::MandarinSymbols().size(), 84u);
    EXPECT_EQ (Dorn::VowelSymbols().size(), 78u);
    EXPECT_EQ (Dorn::VoicedConsonantSymbols().size(), 29u);
    EXPECT_EQ (Dorn::VoicelessFricativeSymbols().size(), 5u);

    const auto& classes = Dorn::SilenceSymbols();
    ASSERT_EQ (classes.size(), 14u);
    EXPECT_EQ (classes[2].size(), 76u);
    EXPECT_EQ (classes[7].size(), 19u);

    // emplace reports false when the key is already there, so a symbol listed twice fails by name,
    // even within one class.
    std::map<std::string, int> seen;
    size_t total = 0;
    for (size_t c = 0; c < classes.size(); ++c)
        for (const auto& s : classes[c])
        {
            ++total;
            EXPECT_TRUE (seen.emplace (s, (int) c).second) << s << " is in two classes";
        }
    // Classes 2 and 7 hold 76 + 19 = 95 of these, which leaves 55 for the other twelve.
    EXPECT_EQ (total, 150u);

    for (const auto& m : Dorn::MandarinSymbols())
        EXPECT_EQ (Dorn::MandarinToEnglishPhonemeMap().count (m), 1u) << m;
}

// Symbols holding a backslash or a grave accent, spelt byte by byte so an escaping slip shows.
TEST (PhonemeClassTables, EscapedSymbolsAreStoredExactly)
{
    const std::string backslash (1, '\x5c'), grave (1, '\x60');
    const struct
    {
        std::string symbol, englishValue;
        int cls;   // -1: in no class
    } cases[] = {
        { "i" + backslash, "iy", 2 },
        { "i" + grave, "iy", 2 },
        { "ts" + backslash, "ts", 11 },
        { "ts" + grave, "ts", 11 },
        { "ts" + backslash + "_h", "ts", 11 },
        { "ts" + grave + "_h", "ts", 11 },
        { "s" + backslash, "sh", 10 },
        { "s" + grave, "sh", -1 },
        { "z" + grave, "z", 5 },
        { "@" + grave, "ae", 2 },
    };
    for (const auto& c : cases)
    {
        const auto it = Dorn::MandarinToEnglishPhonemeMap().find (c.symbol);
        // A missing key must end the test here, because the next line dereferences the iterator.
        ASSERT_NE (it, Dorn::MandarinToEnglishPhonemeMap().end()) << c.symbol;
        EXPECT_EQ (it->second, c.englishValue) << c.symbol;
        EXPECT_EQ (classOf (c.symbol).value_or (-1), c.cls) << c.symbol;
    }
}

TEST (PhonemeClassTables, MembershipAndClasses)
{
    const auto& vowels = Dorn::VowelSymbols();
    const auto& voiced = Dorn::VoicedConsonantSymbols();
    const auto& map = Dorn::MandarinToEnglishPhonemeMap();
    // Class and set membership are independent: "ax" is a vowel in no class, while class 3 holds
    // both the vowel "N" and the voiced consonant "ng". Lookup is case-sensitive, so "sil" and
    // "SIL" are found but "sIL" is not.
    const struct
    {
        const char* symbol;
        int cls;
        bool vowel, voicedConsonant;
    } cases[] = {
        { "sil", 0, false, false }, { "SIL", 0, false, false },   { "sIL", -1, false, false },
        { "Br", 1, false, false },  { "N", 3, true, false },      { "ax", -1, true, false },
        { "x", -1, false, false },  { "junk", 13, false, false }, { "ia+0", 7, false, true },
        { "ia+1", 2, true, false }, { "cl", 12, false, true },    { "y|CH", 2, true, false },
        { "y{_n", 2, true, false }, { "hh", 10, false, false },   { "ng", 3, false, true },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (classOf (c.symbol).value_or (-1), c.cls) << c.symbol;
        EXPECT_EQ (vowels.count (c.symbol) == 1, c.vowel) << c.symbol;
        EXPECT_EQ (voiced.count (c.symbol) == 1, c.voicedConsonant) << c.symbol;
    }
    EXPECT_EQ (map.at ("uo+1"), "aa");
    EXPECT_EQ (map.at ("y{_n"), "ii");
    EXPECT_EQ (map.at ("UN"), "M");
    EXPECT_EQ (map.at ("o|CH"), "o");
    EXPECT_TRUE (Dorn::VoicelessFricativeSymbols().count ("th"));
}
