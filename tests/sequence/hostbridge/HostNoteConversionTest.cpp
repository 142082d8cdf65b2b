// The host track's notes: the bracket scan beside the regular expression it replaces, phoneme texts,
// the DornNote conversion and the audio thread's search for the notes sounding in a block.
#include "sequence/hostbridge/HostNoteConversion.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>

using QO::HostSequenceNote;

namespace
{
// The reference answer for bracketedPart. In this grammar '.' stops at \n and \r, so a match stays
// within one line, and the search takes the first line that has one. The greedy prefix moves the
// opening bracket as far right as a later ']' allows, and the greedy capture runs to the last ']'
// of that line: "x[a]y[b]z" gives "b", "[a[b]c]" gives "b]c", "[a]]" gives "a]".
std::optional<std::string> byRegex (const std::string& text)
{
    // Static, so the pattern is compiled once and not again for each of the thousands of texts.
    static const std::regex pattern (".*\\[(.*)\\]", std::regex::ECMAScript);
    std::smatch m;
    if (! std::regex_search (text, m, pattern))
        return std::nullopt;
    return m[1].str();
}

// A symbol may fill its eight bytes with no terminating NUL, so the length is bounded instead of
// trusting a terminator.
std::string symbol (const DornNote& n, int i)
{
    return std::string (n.phonemes[i], strnlen (n.phonemes[i], 8));
}

// The parameters put the phonemes before the lyric because most cases set only those; the
// initialiser swaps them back into the member order.
HostSequenceNote hostNote (double start, double end, int number, std::string phonemes = "a", std::string lyric = {})
{
    return { start, end, number, std::move (lyric), std::move (phonemes) };
}
}   // namespace

TEST (HostNotes, BracketScanEqualsTheRegularExpression)
{
    // Beside plain cases these cover nesting, reversed and unclosed brackets, and line breaks
    // inside or between pairs. "[a\r]b]" has no match, since the carriage return separates '['
    // from both ']', while "[a]b\n[c" still yields "a" from its first line.
    const char* fixed[] = {
        "",        "[a]",         "la[k a]",  "x[a]y[b]z",   "[a[b]c]",     "[a]]", "]a[",
        "[\n]",    "a\n[b]",      "[a]\n[b]", "[a\r]b]",     "[]",          "[-]",  "\xe3\x81\x82[k a]",
        "[[[]]]x", "\r\n[q]\r\n", "[a]b\n[c", "no brackets", "[x]\n\n[y]z]"
    };
    for (const char* text : fixed)
    {
        const auto expected = byRegex (text);
        const auto actual = QO::HostNotes::bracketedPart (text);
        ASSERT_EQ (actual.has_value(), expected.has_value()) << text;
        if (expected)
        {
            EXPECT_EQ (std::string (*actual), *expected) << text;
        }
    }

    // Short random texts over the characters that matter.
    std::mt19937 random (7);
    // The generator's sequence for a fixed seed is set by the standard, and plain remainders keep
    // it so, which makes a failure repeatable. The lone \xe3 is a lead byte without its
    // continuation, so the scan has to work on bytes that are not valid UTF-8.
    const char alphabet[] = { '[', ']', 'a', '-', ' ', '\n', '\r', '\xe3' };
    for (int round = 0; round < 3000; ++round)
    {
        std::string text;
        const int length = (int) (random() % 12);
        for (int i = 0; i < length; ++i)
            text += alphabet[random() % sizeof alphabet];
        const auto expected = byRegex (text);
        const auto actual = QO::HostNotes::bracketedPart (text);
        ASSERT_EQ (actual.has_value(), expected.has_value()) << text;
        if (expected)
        {
            ASSERT_EQ (std::string (*actual), *expected) << text;
        }
    }

    // A megabyte of lyric is scanned without recursion.
    std::string huge (1 << 20, 'a');
    // byRegex is not asked here, because common regex implementations recurse along the text and
    // could exhaust the stack. The size follows by hand: the part runs from index 11 up to size -
    // 2, which is size - 13 characters.
    huge[10] = '[';
    huge[huge.size() - 2] = ']';
    const auto part = QO::HostNotes::bracketedPart (huge);
    ASSERT_TRUE (part.has_value());
    EXPECT_EQ (part->size(), huge.size() - 13);
}

TEST (HostNotes, PhonemeTextsContinueTheLastSound)
{
    // "[-]" takes the last symbol of the sound before it, so "k a" leaves "a". The unbracketed
    // "none" keeps its text "keep" and is not remembered, and neither is the empty "[]", so the
    // sixth note still continues "N". The last pair shows that a symbol of several bytes is
    // carried over whole.
    std::vector<HostSequenceNote> notes {
        hostNote (0, 1, 60, "", "ka[k a]"),          hostNote (1, 2, 60, "", "[-]"), hostNote (2, 3, 60, "", "n[N]"),
        hostNote (3, 4, 60, "keep", "none"),         hostNote (4, 5, 60, "", "[]"),  hostNote (5, 6, 60, "", "[-]"),
        hostNote (6, 7, 60, "", "[k \xe3\x81\x82]"), hostNote (7, 8, 60, "", "[-]")
    };
    QO::HostNotes::extractPhonemeTexts (notes);
    const char* expected[] = { "k a", "a", "N", "keep", "", "N", "k \xe3\x81\x82", "\xe3\x81\x82" };
    for (size_t i = 0; i < notes.size(); ++i)
        EXPECT_EQ (notes[i].phonemeText, expected[i]) << i;
}

TEST (HostNotes, ConversionPlacesSilencesAndSymbols)
{
    const auto out = QO::HostNotes::convertHostNotes ({ hostNote (0.5, 1.0, 69, "k a"), hostNote (1.05, 1.5, 129, "k -"),
                                                    hostNote (1.7, 2.0, 70, "a - -"), hostNote (2.0, 2.5, 60, ""),
                                                    hostNote (2.5, 3.0, 60, "-a 1 2 3 4 5 6 7 8 9 10"),
                                                    hostNote (3.0, 3.5, 60, "longsymbol") });
    struct Row
    {
        double start, end;
        float pitch;
        bool rest;
        std::vector<const char*> symbols;
    };
    // Pitches are 100 per semitone from note 69, so 60 gives (60 - 69) * 100 = -900; 129 gets
    // -10000 instead of following that rule. A lone "-" repeats the symbol before it, empty text
    // becomes "a", and the eleven symbols of the fifth note are cut to eight.
    const Row rows[] = {
        { 0.0, 0.5, 0.0f, true, { "sil" } },        // leading silence with the first note's pitch
        { 0.5, 1.05, 0.0f, false, { "k", "a" } },   // a 0.05 s gap closes
        { 1.05, 1.5, -10000.0f, false, { "k", "k" } },
        { 1.5, 1.7, 100.0f, true, { "sil" } },   // a 0.2 s gap: a silence with the next note's pitch
        { 1.7, 2.0, 100.0f, false, { "a", "a", "a" } },
        { 2.0, 2.5, -900.0f, false, { "a" } },
        { 2.5, 3.0, -900.0f, false, { "-a", "1", "2", "3", "4", "5", "6", "7" } },
        { 3.0, 3.5, -900.0f, false, { "longsymb" } },
        { 3.5, 4.5, -900.0f, true, { "sil" } },   // the closing second
    };
    ASSERT_EQ (out.size(), std::size (rows));
    for (size_t i = 0; i < out.size(); ++i)
    {
        const auto& n = out[i];
        EXPECT_DOUBLE_EQ (n.start, rows[i].start) << i;
        EXPECT_DOUBLE_EQ (n.end, rows[i].end) << i;
        EXPECT_EQ (n.pitch, rows[i].pitch) << i;
        EXPECT_EQ (n.restFlag != 0, rows[i].rest) << i;
        EXPECT_EQ (n.numerator, 4);
        EXPECT_EQ (n.denominator, 4);
        // Stops the test on a mismatch, because the loop below indexes the expected symbols by
        // this count.
        ASSERT_EQ (n.phonemeCount, (int) rows[i].symbols.size()) << i;
        for (int k = 0; k < n.phonemeCount; ++k)
        {
            EXPECT_EQ (symbol (n, k), rows[i].symbols[(size_t) k]) << i << " " << k;
            EXPECT_EQ (n.phonemeValues[k], -1);
        }
    }
    // Index 6 is the note whose text begins with a dash, counted after the two inserted silences.
    EXPECT_EQ (out[6].continuation, 1);
    EXPECT_EQ (out[1].continuation, 0);
    EXPECT_TRUE (QO::HostNotes::convertHostNotes ({}).empty());
    EXPECT_EQ (QO::HostNotes::convertHostNotes ({ hostNote (0.0, 1.0, 60) }).front().restFlag, 0);   // no leading silence
}

TEST (HostNotes, SoundingNotesInABlock)
{
    const std::vector<HostSequenceNote> notes { hostNote (0.0, 10.0, 40), hostNote (1.0, 2.0, 41),
                                                hostNote (3.0, 3.5, 42), hostNote (3.5, 4.0, 43),
                                                hostNote (4.0, 5.0, 44) };
    struct Case
    {
        const char* name;
        double start, end;
        int capacity;
        std::vector<int> expected;
    };
    // The results match a walk back from the last note begun by the block's end that stops at the
    // first note already over. At 3.2 note 41 has ended, so 40 stays unreported although it sounds
    // until 10.0. When the capacity is short, the earlier notes are the ones kept.
    const Case cases[] = {
        { "a long note behind a shorter one that ended is not reached", 3.2, 3.3, 64, { 42 } },
        { "ending exactly at the start is not reported", 3.5, 3.6, 64, { 43 } },
        { "starting exactly at the end is reported", 3.4, 4.0, 64, { 42, 43, 44 } },
        { "the last note still sounding", 4.5, 4.6, 64, { 44 } },
        { "capacity", 3.4, 4.0, 2, { 42, 43 } },
        { "before everything", -1.0, -0.5, 64, {} },
        { "the first note from its start", 0.0, 0.5, 64, { 40 } },
    };
    for (const auto& c : cases)
    {
        int out[64];
        // The marker shows writes past the returned count; in the capacity case out[2] must still
        // be -1.
        std::fill (std::begin (out), std::end (out), -1);
        const int n = QO::HostNotes::collectSoundingNotes (notes, out, c.capacity, c.start, c.end);
        EXPECT_EQ (std::vector<int> (out, out + n), c.expected) << c.name;
        EXPECT_EQ (out[n], -1) << c.name;
    }
}
