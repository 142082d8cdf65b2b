// Phoneme entry features: symbol lookups, duration values, both row layouts, entry clean-up,
// per-frame context records, and bounds on values that come from sequence files.
#include <cmath>

#include <gtest/gtest.h>

#include "synthlib/core/EntryFeatures.h"

using namespace Dorn;

namespace
{
SequenceEntry entry (double start, double end, const char* symbol, int value = 0)
{
    return SequenceEntry { start, end, symbol, value };
}

TEST (EntryFeatures, PhonemeIndexCases)
{
    const NameIndexMap phonemes { { "a", 5 }, { "br", 7 }, { "sil", 9 }, { "ih", 11 }, { "i_n", 13 }, { "ts", 4 } };
    struct Case
    {
        const char* symbol;
        int32_t index;
        uint8_t bang;
    };
    const Case cases[] = {
        { "!a1", 5, 1 },                                                      // letters only
        { "Sil", 0, 0 },  { "SIL", 0, 0 },  { "BR", 1, 0 }, { "br", 7, 0 },   // looked up in the map
        { "sil", 9, 0 },  { "i_n", 13, 0 },                                   // Mandarin symbol the model holds: kept
        { "iE_n", 0, 0 },   // Mandarin symbol the model lacks: its English-style symbol, absent here
        { "ts`", 4, 0 },    // Mandarin symbol mapped to "ts"
        { "", 0, 0 },     { "zz", 0, 0 },
    };
    for (const auto& c : cases)
    {
        uint8_t bang = 99;
        EXPECT_EQ (PhonemeIndex (c.symbol, phonemes, &bang), c.index) << c.symbol;
        EXPECT_EQ (bang, c.bang) << c.symbol;
    }
    EXPECT_EQ (PhonemeIndex ("a", phonemes, nullptr), 5);

    EXPECT_EQ (SymbolIndex (phonemes, "!SIL"), 0);
    EXPECT_EQ (SymbolIndex (phonemes, "Br"), 1);
    EXPECT_EQ (SymbolIndex (phonemes, "sil"), 9);
    EXPECT_EQ (SymbolIndex (phonemes, "a!!"), 5);
    EXPECT_EQ (SymbolIndex (phonemes, "a1"), 0);
}

TEST (EntryFeatures, CopyRecordsExceptName)
{
    std::vector<SequenceEntry> out;
    CopyRecordsExceptName (out, { entry (0, 1, "a"), entry (1, 2, "-"), entry (2, 3, "b") }, "-");
    ASSERT_EQ (out.size(), 2u);
    EXPECT_EQ (out[0].symbol, "a");
    EXPECT_EQ (out[0].end, 2.0);
    EXPECT_EQ (out[1].end, 3.0);
    CopyRecordsExceptName (out, { entry (0, 1, "a"), entry (1, 4, "-") }, "-");
    ASSERT_EQ (out.size(), 1u);
    EXPECT_EQ (out[0].end, 4.0);
    CopyRecordsExceptName (out, { entry (0, 1, "-") }, "-");
    EXPECT_TRUE (out.empty());
}

SequenceBundleHead settings (int P, int p, int n, bool flags, bool full, int X)
{
    SequenceBundleHead s;
    for (int i = 0; i < P; ++i)
        s.phonemes[std::string (1, char ('a' + i))] = i;
    s.phonemeCount = P;
    s.minPhonemeDuration = 0.01f;
    s.maxPhonemeDuration = 1.0f;
    s.precedingContext = p;
    s.followingContext = n;
    s.classFlagColumns = flags ? 1 : 0;
    s.fullContextEntries = full ? 1 : 0;
    s.extraCodeWidth = X;
    s.framePeriod = 0.005f;
    return s;
}

TEST (EntryFeatures, DurationValues)
{
    const auto s = settings (3, 0, 0, false, false, 0);
    std::vector<float> out;
    const SequenceEntry e[] = { entry (0, 0.1, "a"), entry (0.1, 0.105, "a"), entry (0.105, 0.115, "a"),
                                entry (0.115, 1.115, "a"), entry (1.115, 4.0, "a") };
    EntryFeatures (out, s, e, 5);
    const int W = EntryFeatureWidth (s);
    EXPECT_EQ (W, 4);
    EXPECT_NEAR (out[0], 0.0f, 1e-6f);
    EXPECT_EQ (out[size_t (W)], -1.0f);
    EXPECT_EQ (out[size_t (2 * W)], -1.0f);
    EXPECT_EQ (out[size_t (3 * W)], 1.0f);
    EXPECT_EQ (out[size_t (4 * W)], 1.0f);
}

TEST (EntryFeatures, CompactLayoutWithClampedContext)
{
    // P = 3, p = 1, n = 1, no flags: Wf = 10
    const auto s = settings (3, 1, 1, false, false, 0);
    const SequenceEntry e[] = { entry (0, 0.1, "b"), entry (0.1, 0.2, "c") };
    std::vector<float> out;
    EntryFeatures (out, s, e, 2);
    ASSERT_EQ (EntryFeatureWidth (s), 10);
    std::vector<float> row0 (out.begin(), out.begin() + 10), row1 (out.begin() + 10, out.end());
    // entry 0: own one-hot at 1 + 1, previous (clamped to itself) at 4 + 1, next (c) at 7 + 2
    EXPECT_EQ (row0, (std::vector<float> { row0[0], 0, 1, 0, 0, 1, 0, 0, 0, 1 }));
    // entry 1: own at 1 + 2, previous b at 4 + 1, next clamped to itself at 7 + 2
    EXPECT_EQ (row1, (std::vector<float> { row1[0], 0, 0, 1, 0, 1, 0, 0, 0, 1 }));
}

TEST (EntryFeatures, FullContextLayoutWithFlagsAndCodes)
{
    // P = 2, p = 1, n = 0, flags, X = 2: B = 2 + 2 + 2 + 2 = 8, Wf = 16
    const auto s = settings (2, 1, 0, true, true, 2);
    const SequenceEntry e[] = { entry (0, 0.1, "!b", -1), entry (0.1, 0.2, "a", 1) };
    std::vector<float> out;
    EntryFeatures (out, s, e, 2);
    ASSERT_EQ (EntryFeatureWidth (s), 16);
    auto block = [&] (int row, int b)
    { return std::vector<float> (out.begin() + row * 16 + b * 8, out.begin() + row * 16 + b * 8 + 8); };
    const float d0 = out[0], d1 = out[16];
    // value 0 duration, 1 bang, 2 1 - bang, code at c0 + 1 + value (c0 = 3), one-hot from c0 + X + 1 = 6
    EXPECT_EQ (block (0, 0), (std::vector<float> { d0, 1, 0, 1, 0, 0, 0, 1 }));
    EXPECT_EQ (block (0, 1), block (0, 0));   // previous entry clamped to itself
    EXPECT_EQ (block (1, 0), (std::vector<float> { d1, 0, 1, 0, 0, 1, 1, 0 }));
    EXPECT_EQ (block (1, 1), block (0, 0));
}

TEST (EntryFeatures, ValuesFromFilesAreBoundedBeforeIndexing)
{
    std::vector<float> out;
    const SequenceEntry bigValue[] = { entry (0, 0.1, "a", 2) };
    EXPECT_THROW (EntryFeatures (out, settings (2, 0, 0, false, true, 2), bigValue, 1), std::out_of_range);
    const SequenceEntry negativeValue[] = { entry (0, 0.1, "a", -2) };
    EXPECT_THROW (EntryFeatures (out, settings (2, 0, 0, false, true, 2), negativeValue, 1), std::out_of_range);
    // without a code block the value is not used
    EXPECT_NO_THROW (EntryFeatures (out, settings (2, 0, 0, false, true, 0), bigValue, 1));

    // a phoneme map index outside the phoneme count (negative index in the model's map)
    auto s = settings (2, 0, 0, false, false, 0);
    s.phonemes["q"] = -3;
    const SequenceEntry q[] = { entry (0, 0.1, "q") };
    EXPECT_THROW (EntryFeatures (out, s, q, 1), std::out_of_range);

    // negative or huge context settings from a model file
    EXPECT_THROW (EntryFeatures (out, settings (2, -1, 0, false, false, 0), q, 1), std::out_of_range);
    auto huge = settings (2, 0, 0, false, false, 0);
    huge.phonemeCount = 1 << 20;
    huge.followingContext = 1 << 20;
    EXPECT_THROW (EntryFeatureWidth (huge), std::length_error);
}

struct Span
{
    double start, end;
    std::string symbol;
    uint8_t noteStart, vowel;
};

TEST (EntryFeatures, PhonemeClassFeatures)
{
    const NameIndexMap phonemes { { "k", 4 }, { "a", 6 } };
    const std::vector<Span> spans {
        { 0.0, 0.012, "SIL", 0, 0 }, { 0.012, 0.02, "k", 1, 0 }, { 0.02, 0.031, "a", 0, 1 }, { 0.031, 0.036, "-", 0, 0 }
    };
    std::vector<FrameContextRecord> out;
    PhonemeClassFeatures (out, spans, phonemes, 0.005f);
    ASSERT_EQ (out.size(), 8u);   // ceil (0.036 / 0.005)
    EXPECT_EQ (out[0].symbolIndex, 0);
    EXPECT_EQ (out[0].specialClass, 1);
    EXPECT_EQ (out[2].symbolIndex, 0);   // SIL covers frames 0..2
    EXPECT_EQ (out[3].symbolIndex, 4);
    EXPECT_EQ (out[3].noteStart, 1);
    EXPECT_EQ (out[3].specialClass, 0);
    EXPECT_FLOAT_EQ (out[3].offset, 0.002f);   // 0.012 - 2 x 0.005
    EXPECT_FLOAT_EQ (out[3].duration, 0.008f);
    // 0.02 / 0.005f is just above 4 in double precision, so "k" also takes frame 4
    EXPECT_EQ (out[4].symbolIndex, 4);
    EXPECT_FLOAT_EQ (out[4].offset, 0.007f);
    EXPECT_EQ (out[5].symbolIndex, 6);
    EXPECT_EQ (out[5].vowel, 1);
    EXPECT_EQ (out[5].specialClass, 1);   // "a" is a vowel
    EXPECT_NEAR (out[5].offset, 0.0f, 1e-8f);
    EXPECT_FLOAT_EQ (out[6].offset, 0.005f);
    EXPECT_EQ (out[7].symbolIndex, 6);   // "-" keeps the previous index
    EXPECT_EQ (out[7].continuation, 1);

    EXPECT_THROW (PhonemeClassFeatures (out, spans, phonemes, 0.0f), std::length_error);
    const std::vector<Span> endless { { 0.0, 1.0e300, "a", 0, 0 } };
    EXPECT_THROW (PhonemeClassFeatures (out, endless, phonemes, 0.005f), std::length_error);
}
}   // namespace
