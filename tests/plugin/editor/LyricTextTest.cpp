// The lyric editor's text functions: note rows to lines and back, typed text divided into lines, lines written into
// notes. Every symbol a note gets is well-formed UTF-8 of at most 8 bytes, whatever the text.
#include "tests/plugin/editor/LyricTextSupport.h"

#include "extension/LyricDivision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace
{
using namespace QO::LyricText;
using qotest::ScopedTestDictionary;
using qotest::lyricRow;
using qotest::symbolsOf;
using qotest::u8;

TEST (LyricText, RowsBecomeOneLinePerRowEachEndedByCrLf)
{
    auto continuation = lyricRow ({ "x", "y" }, 62);
    continuation.note.continuation = 1;
    auto tooMany = lyricRow ({}, 60);
    tooMany.note.phonemeCount = 12;   // more than the slots: the 8 slots are read
    for (int i = 0; i < 8; ++i)
        tooMany.note.phonemes[i][0] = char ('a' + i);
    auto negative = lyricRow ({ "a" }, 60);
    negative.note.phonemeCount = -3;
    auto full = lyricRow ({ "abcdefgh" }, 60);   // a symbol filling its slot has no NUL
    full.note.phonemes[1][0] = 'z';
    auto broken = lyricRow ({}, 60);
    broken.note.phonemeCount = 1;
    std::memcpy (broken.note.phonemes[0], "\xE3\x81\x8B\xE3\x81", 5);   // an importer's cut through a kana

    struct Case
    {
        const char* what;
        std::vector<QO::LyricNoteRow> rows;
        const char* expected;
    };
    const Case cases[] = {
        { "symbols, a continuation and a row without symbols",
          { lyricRow ({ "k", "a" }, 60), continuation, lyricRow ({}, 64) }, "k-a\r\n-\r\n\r\n" },
        { "no rows", {}, "" },
        { "a count above 8 reads the 8 slots", { tooMany }, "a-b-c-d-e-f-g-h\r\n" },
        { "a negative count reads none", { negative }, "\r\n" },
        { "a full slot ends at its 8 bytes", { full }, "abcdefgh\r\n" },
        { "broken bytes in a slot read as U+FFFD", { broken }, "\xE3\x81\x8B\xEF\xBF\xBD\xEF\xBF\xBD\r\n" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (lyricRowsToText (c.rows), u8 (c.expected));
    }
}

TEST (LyricText, TheRowsLinesMadeOnePerRowAreTheLinesOfTheirTrimmedText)
{
    auto continuation = lyricRow ({ "x" }, 62);
    continuation.note.continuation = 1;
    auto broken = lyricRow ({}, 60);
    broken.note.phonemeCount = 1;
    std::memcpy (broken.note.phonemes[0], "a\xE3\x81", 3);
    const auto rest = lyricRow ({ "sil" }, 129);
    const auto empty = lyricRow ({}, 64);
    std::vector<QO::LyricNoteRow> many;   // 150 lines, each twice or three times, in an order of their own
    for (int i = 0; i < 400; ++i)
    {
        const auto symbol = std::to_string ((i * 7) % 150);
        many.push_back (lyricRow ({ "k", symbol.c_str() }, 60));
    }

    struct Case
    {
        const char* what;
        std::vector<QO::LyricNoteRow> rows;
        bool onePerRow;   // false: only the text divides them right
    };
    const Case cases[] = {
        { "symbols, a continuation, broken bytes and a rest between",
          { lyricRow ({ "k", "a" }, 60), continuation, rest, broken, lyricRow ({ "n" }, 65) }, true },
        { "lines repeated, a rest between",
          { lyricRow ({ "k", "a" }, 60), lyricRow ({ "s", "a" }, 62), rest, lyricRow ({ "k", "a" }, 64),
            lyricRow ({ "k", "a" }, 65), lyricRow ({ "s", "a" }, 67), continuation, continuation },
          true },
        { "many lines, each more than once", many, true },
        { "no rows", {}, true },
        { "only rests", { rest, rest }, true },
        { "an empty row inside", { lyricRow ({ "a" }, 60), empty, lyricRow ({ "i" }, 62) }, true },
        { "an empty first row", { empty, lyricRow ({ "a" }, 60) }, false },
        { "an empty last row", { lyricRow ({ "a" }, 60), empty }, false },
        { "a rest before an empty last row", { lyricRow ({ "a" }, 60), empty, rest }, false },
        { "white space starting the first symbol", { lyricRow ({ " a" }, 60), lyricRow ({ "i" }, 62) }, false },
        { "a tab ending the last symbol", { lyricRow ({ "a" }, 60), lyricRow ({ "i\t" }, 62) }, false },
        { "a line break in a symbol", { lyricRow ({ "a\nb" }, 60), lyricRow ({ "i" }, 62) }, false },
        { "a carriage return in a symbol", { lyricRow ({ "a" }, 60), lyricRow ({ "i\rk" }, 62) }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::vector<QO::LyricNoteRow> voiced;
        for (const auto& row : c.rows)
            if (row.noteNumber != restNoteNumber)
                voiced.push_back (row);
        const auto expected = splitLines (validText (lyricRowsToText (voiced)).trim());
        juce::StringArray lines { "left over" };
        const auto* first = c.rows.data();
        ASSERT_EQ (lyricRowsToLines (first, first + c.rows.size(), true, lines), c.onePerRow);
        // Read in place, the rows hold exactly the lines made one per row (broken bytes are left to the lines
        // made): not those of the text when only the text divides them, nor a list with a line changed, added or
        // taken away.
        const bool broken = std::string (c.what).find ("broken") != std::string::npos;
        EXPECT_EQ (rowsHoldLines (first, first + c.rows.size(), true, expected), c.onePerRow && ! broken);
        if (! expected.isEmpty())
        {
            auto changed = expected;
            changed.set (changed.size() - 1, changed[changed.size() - 1] + "x");
            auto longer = expected;
            longer.add ("a");
            auto shorter = expected;
            shorter.remove (shorter.size() - 1);
            for (const auto* other : { &changed, &longer, &shorter })
                EXPECT_FALSE (rowsHoldLines (first, first + c.rows.size(), true, *other));
        }
        if (! c.onePerRow)
        {
            EXPECT_TRUE (lines.isEmpty());
            continue;
        }
        EXPECT_EQ (lines, expected);
        // Lines shared with a former list are the same lines; others are made anew.
        juce::StringArray previous (expected);
        if (! previous.isEmpty())
            previous.set (0, "changed");
        previous.add ("beyond");
        juce::StringArray again;
        ASSERT_TRUE (lyricRowsToLines (first, first + c.rows.size(), true, again, &previous));
        EXPECT_EQ (again, expected);
        // With rests kept, the rest rows have their lines too.
        juce::StringArray all;
        if (lyricRowsToLines (first, first + c.rows.size(), false, all))
        {
            EXPECT_EQ (all, splitLines (validText (lyricRowsToText (c.rows)).trim()));
        }
    }
}

TEST (LyricText, ALineSplitsIntoAtMostEightSymbolsOfAtMostEightBytes)
{
    struct Case
    {
        const char* what;
        std::string line;
        std::vector<std::string> symbols;
    };
    const Case cases[] = {
        { "three symbols", "a-i-u", { "a", "i", "u" } },
        { "an empty line gives none", "", {} },
        { "two dashes give an empty symbol", "a--i", { "a", "", "i" } },
        { "dashes at the ends give empty symbols", "-a-", { "", "a", "" } },
        { "a lone dash gives two empty symbols", "-", { "", "" } },
        { "a symbol of 10 characters keeps its first 8", "abcdefghij-k", { "abcdefgh", "k" } },
        { "kana are cut before the character that would not fit", "かきく-ab", { "かき", "ab" } },
        { "a kana after 5 ASCII bytes still fits", "abcdeか-x", { "abcdeか", "x" } },
        { "a kana after 6 ASCII bytes no longer fits", "abcdefか-x", { "abcdef", "x" } },
        { "two 4-byte emoji fill a slot", "😀😀😀", { "😀😀" } },
        { "nine symbols keep the first eight", "1-2-3-4-5-6-7-8-9", { "1", "2", "3", "4", "5", "6", "7", "8" } },
        { "twelve symbols keep the first eight", "a-b-c-d-e-f-g-h-i-j-k-l", { "a", "b", "c", "d", "e", "f", "g", "h" } },
        { "spaces stay inside a symbol", "k a-s", { "k a", "s" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto row = lyricRow ({ "o", "l", "d", "x", "y", "z", "w", "v" }, 60);
        splitPhonemeLine (u8 (c.line.c_str()), row);
        EXPECT_EQ (symbolsOf (row.note), c.symbols);
        for (int i = 0; i < (int) c.symbols.size() && i < 8; ++i)   // NUL-padded after the symbol
            for (size_t b = c.symbols[(size_t) i].size(); b < 8; ++b)
                EXPECT_EQ (row.note.phonemes[i][b], '\0');
    }
}

TEST (LyricText, ALineKeepsWhatItsNoteCanHold)
{
    const std::pair<const char*, const char*> cases[] = {
        { "k-a", "k-a" },
        { "-", "-" },
        { "", "" },
        { "a--i", "a--i" },
        { "abcdefghij-k", "abcdefgh-k" },
        { "1-2-3-4-5-6-7-8-9-10", "1-2-3-4-5-6-7-8" },
        { "かきく", "かき" },
        { "a\xED\xA0\x80", "a\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "1-2-3-4-5-6-7-8", "1-2-3-4-5-6-7-8" },
        { "1-2-3-4-5-6-7-", "1-2-3-4-5-6-7-" },
        { "1-2-3-4-5-6-7-8-", "1-2-3-4-5-6-7-8" },
        { "abcdefgh-k", "abcdefgh-k" },
        { "k-abcdefghi", "k-abcdefgh" },
        { "かき-a", "かき-a" },
        { "😀😀-😀😀😀", "😀😀-😀😀" },
        { "a\xC3", "a\xEF\xBF\xBD" },
    };
    for (const auto& [line, fitted] : cases)
    {
        SCOPED_TRACE (line);
        EXPECT_EQ (fitLine (juce::String::fromUTF8 (line)), u8 (fitted));
        std::string bytes (line);
        fitLine (bytes);
        EXPECT_EQ (bytes, validUtf8 (fitted));
        EXPECT_TRUE (holdsLine (u8 (fitted), validUtf8 (fitted)));
        // What a note holds of the line is the same either way.
        auto whole = lyricRow ({}, 60), cut = lyricRow ({}, 60);
        splitPhonemeLine (juce::String::fromUTF8 (line), whole);
        splitPhonemeLine (fitLine (juce::String::fromUTF8 (line)), cut);
        EXPECT_EQ (symbolsOf (whole.note), symbolsOf (cut.note));
    }
}

TEST (LyricText, FittingAPieceAgainstALineInOnePassAgreesWithFittingThenComparing)
{
    struct Case
    {
        const char* line;
        std::string piece;
    };
    const Case cases[] = {
        { "k-a", "k-a" },                                   // held, fits
        { "k-a", "k-i" },                                   // differs
        { "k-a", "k-" },                                    // the line is longer
        { "k-", "k-a" },                                    // the line is shorter
        { "", "" },
        { "", "a" },
        { "a", std::string ("a\0", 2) },                   // a NUL in the piece meets the line's end
        { "abcdefgh", "abcdefgh" },                         // a symbol of exactly a slot
        { "abcdefghi", "abcdefghi" },                       // held, but a symbol too long: fitted, then not held
        { "abcdefgh", "abcdefghi" },                        // fitted, then held
        { "1-2-3-4-5-6-7-8", "1-2-3-4-5-6-7-8" },           // eight symbols
        { "1-2-3-4-5-6-7-8-9", "1-2-3-4-5-6-7-8-9" },       // nine: fitted to eight
        { "1-2-3-4-5-6-7-8", "1-2-3-4-5-6-7-8-9" },
        { "a--i", "a--i" },                                 // an empty symbol
        { "-", "-" },
        { "かき", "かき" },                                 // beyond ASCII, fits
        { "かきく", "かきく" },                             // beyond ASCII, too long
        { "かき", "かきく" },
        { "a\xEF\xBF\xBD", "a\xC3" },                   // broken bytes are made valid first
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.line + std::string (" / ") + c.piece);
        std::string fitted = c.piece, piece = c.piece;
        fitLine (fitted);
        const bool holds = holdsLine (u8 (c.line), fitted);
        EXPECT_EQ (fitAndHoldsLine (piece, u8 (c.line)), holds);
        EXPECT_EQ (piece, fitted);
    }
}

TEST (LyricText, TheFirstUnsharedStringIsFoundAtAnyPlace)
{
    // Forty lines shared between two arrays, then one place at a time holding another string (of the same text, or
    // of other text): the search from any start finds that place, or the end.
    juce::StringArray a;
    for (int i = 0; i < 40; ++i)
        a.add (juce::String (i % 3));
    for (const int place : { 0, 1, 7, 8, 9, 15, 16, 31, 38, 39, -1 })
    {
        for (const bool sameText : { true, false })
        {
            SCOPED_TRACE (juce::String (place) + (sameText ? " same text" : " other text"));
            juce::StringArray b (a);
            if (place >= 0)
                b.set (place, sameText ? juce::String (a[place].toStdString()) : juce::String ("x"));
            ASSERT_TRUE (place < 0 || a[place].toRawUTF8() != b[place].toRawUTF8());
            for (const int from : { 0, 1, 5, 8, 17, 39, 40 })
            {
                const int expected = place >= from ? place : 40;
                EXPECT_EQ (firstUnshared (a.begin(), b.begin(), from, a.size()), expected) << "from " << from;
            }
            EXPECT_EQ (firstUnshared (a.begin(), b.begin(), 0, place >= 0 ? place : 40), place >= 0 ? place : 40);
        }
    }
}

TEST (LyricText, ALineHoldsOnlyItsOwnBytes)
{
    struct Case
    {
        const char* line;
        std::string bytes;
        bool holds;
    };
    const Case cases[] = {
        { "k-a", "k-a", true },   { "k-a", "k-", false },  { "k-", "k-a", false },
        { "", "", true },         { "", "a", false },      { "a", std::string ("a\0", 2), false },
        { "かき", "かき", true }, { "かき", "かく", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.line);
        EXPECT_EQ (holdsLine (u8 (c.line), c.bytes), c.holds);
    }
}

TEST (LyricText, BrokenTextBecomesValidUtf8BeforeItReachesASymbol)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        std::string valid;
    };
    const Case cases[] = {
        { "valid text is kept", "ka-かさ", "ka-かさ" },
        { "a stray continuation byte", "a\x80" "b", "a\xEF\xBF\xBD" "b" },
        { "an encoded lone surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "an overlong slash", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "beyond U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "a sequence cut at the end", "x\xE3\x81", "x\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "the largest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (validUtf8 (c.bytes), c.valid);
        // The same bytes held by a framework string reach a note only as valid symbols.
        auto row = lyricRow ({}, 60);
        splitPhonemeLine (juce::String::fromUTF8 (c.bytes.data(), (int) c.bytes.size()), row);
        for (const auto& symbol : symbolsOf (row.note))
        {
            EXPECT_EQ (validUtf8 (symbol), symbol);
            EXPECT_LE (symbol.size(), 8u);
        }
    }
}

TEST (LyricText, LinesWrittenIntoARowReadBackUnchanged)
{
    for (const char* line : { "k-a", "-", "a--i", "", "abcdefgh-i", "かき-く", "😀-x-y-z-1-2-3-4" })
    {
        SCOPED_TRACE (line);
        auto row = lyricRow ({}, 60);
        splitPhonemeLine (u8 (line), row);
        const std::vector<QO::LyricNoteRow> rows { row };
        EXPECT_EQ (lyricRowsToText (rows), u8 (line) + "\r\n");
    }
}

TEST (LyricText, TextSplitsIntoLinesAtEveryLineBreak)
{
    struct Case
    {
        const char* text;
        std::vector<const char*> lines;
    };
    const Case cases[] = {
        { "a\r\nb", { "a", "b" } },       { "a\nb\rc", { "a", "b", "c" } }, { "a\r\n\r\nb", { "a", "", "b" } },
        { "a\r\n", { "a" } },             { "", {} },                       { "\n", { "" } },
        { "a\n\rb", { "a", "", "b" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        juce::StringArray expected;
        for (auto* l : c.lines)
            expected.add (l);
        EXPECT_EQ (splitLines (c.text), expected);
    }
}

TEST (LyricText, NoteNumbersFromPitchRoundToTheNearestSemitone)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::pair<float, int> cases[] = {
        { 0.0f, 69 },        { 250.0f, 72 },  { -250.0f, 66 },   { -10000.0f, 129 }, { 50.0f, 70 },
        { -50.0f, 68 },      { -10000.5f, -31 }, { nan, 129 },   { inf, 129 },       { -inf, 129 },
        { 1.0e30f, 129 },    { -1.0e30f, 129 },  { 2.0e11f, 2000000000 }, { 3.0e11f, 129 },
    };
    for (const auto& [pitch, number] : cases)
    {
        SCOPED_TRACE (pitch);
        EXPECT_EQ (noteNumberFromPitch (pitch), number);
    }
}

TEST (LyricText, LinesAreWrittenIntoTheVoicedRowsInOrder)
{
    const auto rest = [] (std::initializer_list<const char*> s, int number)
    {
        auto r = lyricRow (s, number);
        r.note.restFlag = 1;
        r.note.pitch = 0.0f;
        return r;
    };
    struct Expect
    {
        std::vector<std::string> symbols;
        bool continuation, rest;
        float pitch;
    };
    struct Case
    {
        const char* what;
        std::vector<QO::LyricNoteRow> rows;
        std::vector<const char*> lines;
        std::vector<Expect> notes;
    };
    const Case cases[] = {
        { "ka then two continuations carry its vowel",
          { lyricRow ({ "x" }, 60), lyricRow ({ "x" }, 62), lyricRow ({ "x" }, 64) },
          { "k-a", "-", "-" },
          { { { "k", "a" }, false, false, -900.0f }, { { "a" }, true, false, -700.0f }, { { "a" }, true, false, -500.0f } } },
        { "a first continuation is silence and makes a rest", { lyricRow ({ "x" }, 60) }, { "-" },
          { { { "sil" }, true, true, 0.0f } } },
        { "SIL and Br make voiced notes rests", { lyricRow ({ "x" }, 60), lyricRow ({ "x" }, 62) }, { "SIL", "Br" },
          { { { "SIL" }, false, true, 0.0f }, { { "Br" }, false, true, 0.0f } } },
        { "a voiced line on a rest-flagged note gives it its pitch", { rest ({ "sil" }, 60) }, { "a" },
          { { { "a" }, false, false, -900.0f } } },
        { "a rest line on a rest-flagged note keeps its pitch", { rest ({ "x" }, 60) }, { "br" },
          { { { "br" }, false, true, 0.0f } } },
        { "sil among other symbols is no silence", { lyricRow ({ "x" }, 60) }, { "sil-a" },
          { { { "sil", "a" }, false, false, -900.0f } } },
        { "rest rows are skipped and kept", { lyricRow ({ "x" }, 60), rest ({ "sil" }, 129), lyricRow ({ "y" }, 62) },
          { "a", "i" },
          { { { "a" }, false, false, -900.0f }, { { "sil" }, false, true, 0.0f }, { { "i" }, false, false, -700.0f } } },
        { "lines beyond the voiced rows are ignored", { lyricRow ({ "x" }, 60) }, { "a", "i", "u" },
          { { { "a" }, false, false, -900.0f } } },
        { "voiced rows beyond the lines keep their phonemes", { lyricRow ({ "x" }, 60), lyricRow ({ "y", "z" }, 62) },
          { "a" }, { { { "a" }, false, false, -900.0f }, { { "y", "z" }, false, false, -700.0f } } },
        { "without a voiced row nothing changes", { rest ({ "sil" }, 129) }, { "a" },
          { { { "sil" }, false, true, 0.0f } } },
        { "an empty line clears the symbols", { lyricRow ({ "x" }, 60) }, { "" }, { { {}, false, false, -900.0f } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::StringArray lines;
        for (auto* l : c.lines)
            lines.add (l);
        auto rows = c.rows;
        for (auto& r : rows)   // the pitch of voiced test rows is their note's
            if (r.note.restFlag == 0)
                r.note.pitch = (float) (r.noteNumber - 69) * 100.0f;
        const auto notes = applyLyricLines (rows, lines);
        ASSERT_EQ (notes.size(), c.notes.size());
        for (size_t i = 0; i < notes.size(); ++i)
        {
            SCOPED_TRACE (i);
            EXPECT_EQ (symbolsOf (notes[i]), c.notes[i].symbols);
            EXPECT_EQ (notes[i].continuation != 0, c.notes[i].continuation);
            EXPECT_EQ (notes[i].restFlag != 0, c.notes[i].rest);
            EXPECT_EQ (notes[i].pitch, c.notes[i].pitch);
        }
    }
}

TEST (LyricText, OnlyTheWrittenSymbolsGetTheEditorsValue)
{
    auto row = lyricRow ({ "a", "b", "c" }, 60);
    for (int i = 0; i < 8; ++i)
        row.note.phonemeValues[i] = 40 + i;
    const auto notes = applyLyricLines ({ row }, juce::StringArray ("k-a"));
    ASSERT_EQ (notes.size(), 1u);
    const std::vector<int> values (notes[0].phonemeValues, notes[0].phonemeValues + 8);
    EXPECT_EQ (values, (std::vector<int> { -1, -1, 42, 43, 44, 45, 46, 47 }));
    // Every other field of the note is kept.
    auto expected = row.note;
    EXPECT_EQ (notes[0].start, expected.start);
    EXPECT_EQ (notes[0].end, expected.end);
    EXPECT_EQ (notes[0].numerator, expected.numerator);
}

bool sameNote (const DornNote& a, const DornNote& b)
{
    return a.start == b.start && a.end == b.end && a.pitch == b.pitch && a.placeInMeasure == b.placeInMeasure
        && a.numerator == b.numerator && a.denominator == b.denominator && a.restFlag == b.restFlag
        && a.continuation == b.continuation && a.phonemeCount == b.phonemeCount
        && std::memcmp (a.phonemes, b.phonemes, sizeof (a.phonemes)) == 0
        && std::memcmp (a.phonemeValues, b.phonemeValues, sizeof (a.phonemeValues)) == 0;
}

/** Voiced rows around two rests, each note with its own times, pitch, symbol values and a symbol beyond the first. */
std::vector<QO::LyricNoteRow> patchRows()
{
    std::vector<QO::LyricNoteRow> rows;
    const int numbers[] = { 60, 129, 62, 64, 65, 129, 67, 69 };
    for (int i = 0; i < 8; ++i)
    {
        auto row = numbers[i] == 129 ? lyricRow ({ "sil" }, 129, i * 0.5) : lyricRow ({ "x", "y", "z" }, numbers[i], i * 0.5);
        row.note.restFlag = numbers[i] == 129 ? 1 : 0;
        row.note.pitch = numbers[i] == 129 ? 0.0f : (float) (numbers[i] - 69) * 100.0f + 7.0f;
        for (int v = 0; v < 8; ++v)
            row.note.phonemeValues[v] = 10 * i + v;
        rows.push_back (row);
    }
    return rows;
}

juce::StringArray linesOf (const std::vector<std::string>& lines)
{
    juce::StringArray out;
    for (const auto& l : lines)
        out.add (juce::String::fromUTF8 (l.data(), (int) l.size()));
    return out;
}

/** The lines as the list holds them after an edit: a line whose text is still that of the applied line is the
    applied string itself, shared; the others are strings of their own. */
juce::StringArray linesSharing (const juce::StringArray& applied, const std::vector<std::string>& lines)
{
    auto out = linesOf (lines);
    for (int i = 0; i < out.size() && i < applied.size(); ++i)
        if (out[i] == applied[i])
            out.set (i, applied[i]);
    return out;
}

void expectSameNotes (const std::vector<DornNote>& patched, const std::vector<DornNote>& full)
{
    ASSERT_EQ (patched.size(), full.size());
    for (size_t i = 0; i < full.size(); ++i)
        EXPECT_TRUE (sameNote (patched[i], full[i])) << "note " << i << ": " << ::testing::PrintToString (symbolsOf (patched[i]))
                                                     << " against " << ::testing::PrintToString (symbolsOf (full[i]));
}

TEST (LyricText, RewritingOnlyChangedLinesGivesTheNotesOfTheWholeRewrite)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> before, after;
        bool patched;
    };
    const Case cases[] = {
        { "one line changed", { "k-a", "s-a", "t-a", "n-a", "h-a", "m-a" }, { "k-a", "s-a", "t-o", "n-a", "h-a", "m-a" }, true },
        { "nothing changed", { "k-a", "-", "t-a", "n-a", "h-a", "m-a" }, { "k-a", "-", "t-a", "n-a", "h-a", "m-a" }, true },
        { "a line becomes a continuation of the vowel before it, and so do the continuations after it",
          { "k-a", "s-i", "-", "-", "h-a", "m-a" }, { "k-a", "-", "-", "-", "h-a", "m-a" }, true },
        { "a continuation becomes a line whose vowel the continuations after it take",
          { "k-a", "-", "-", "-", "h-a", "m-a" }, { "k-a", "s-o", "-", "-", "h-a", "m-a" }, true },
        { "the line a chain continues changes", { "k-a", "-", "-", "n-a", "-", "m-a" },
          { "k-i", "-", "-", "n-a", "-", "m-a" }, true },
        { "the first line becomes a continuation of nothing: silence", { "k-a", "-", "t-a", "n-a", "h-a", "m-a" },
          { "-", "-", "t-a", "n-a", "h-a", "m-a" }, true },
        { "a voiced line becomes a rest and a rest a voiced line", { "sil", "k-a", "-", "n-a", "h-a", "m-a" },
          { "k-a", "BR", "-", "n-a", "h-a", "m-a" }, true },
        { "the same text in another string", { "k-a", "s-a", "t-a", "n-a", "h-a", "m-a" },
          { "k-a", "s-a", "t-a", "n-a", "h-a", "m-a" }, true },
        { "lines beyond the voiced rows change too", { "a", "i", "u", "e", "o", "n", "x", "y" },
          { "a", "i", "u", "k-e", "o", "n", "-", "z" }, true },
        { "voiced rows beyond the lines keep their symbols", { "a", "i", "u", "e" }, { "a", "i", "-", "k-e" }, true },
        { "a long line and broken bytes", { "a", "i", "u", "e", "o", "n" },
          { "a", "i", "1-2-3-4-5-6-7-8-9", "k\xC3", "abcdefghij", "-" }, true },
        { "an empty line", { "a", "i", "u", "e", "o", "n" }, { "a", "", "-", "e", "o", "n" }, true },
        { "another number of lines is left to the whole rewrite", { "a", "i", "u" }, { "a", "i", "u", "e" }, false },
    };
    const auto rows = patchRows();
    for (const auto& c : cases)
    for (const bool shared : { false, true })
    {
        // The lines as strings of their own, and with the unchanged ones shared with the applied lines.
        SCOPED_TRACE (std::string (c.what) + (shared ? ", unchanged lines shared" : ""));
        auto applied = linesOf (c.before);
        auto notes = applyLyricLines (rows, applied);
        const auto before = notes;
        const auto lines = shared ? linesSharing (applied, c.after) : linesOf (c.after);
        const bool patched = applyChangedLyricLines (rows.data(), rows.data() + rows.size(), lines, applied, notes);
        ASSERT_EQ (patched, c.patched);
        if (! patched)
        {
            expectSameNotes (notes, before);
            EXPECT_EQ (applied, linesOf (c.before));
            continue;
        }
        expectSameNotes (notes, applyLyricLines (rows, lines));
        EXPECT_EQ (applied, lines);
    }
}

TEST (LyricText, SeededEditsRewrittenLineByLineStayTheWholeRewrite)
{
    // Lines replaced, turned into continuations and back in random places, as typed rows and shifts do.
    const char* pool[] = { "k-a", "-", "-", "s-i", "sil", "br", "", "t-o-u", "n", "かき", "1-2-3-4-5-6-7-8-9", "a\xC3" };
    const auto rows = patchRows();
    std::mt19937 random (37);
    std::vector<std::string> current (7, "a");
    auto applied = linesOf (current);
    auto notes = applyLyricLines (rows, applied);
    for (int step = 0; step < 400; ++step)
    {
        SCOPED_TRACE (step);
        const int edits = 1 + (int) (random() % 3);
        for (int e = 0; e < edits; ++e)
            current[random() % current.size()] = pool[random() % std::size (pool)];
        // Every other step the unchanged lines are the applied strings, as the list keeps them.
        const auto lines = step % 2 != 0 ? linesSharing (applied, current) : linesOf (current);
        ASSERT_TRUE (applyChangedLyricLines (rows.data(), rows.data() + rows.size(), lines, applied, notes));
        expectSameNotes (notes, applyLyricLines (rows, lines));
        if (HasFailure())
            return;
    }
}

TEST (LyricText, TypedTextDividesIntoBracketedSymbolsAndPhonemeGroups)
{
    const ScopedTestDictionary dictionary;
    struct Case
    {
        const char* what;
        const char* text;
        std::vector<const char*> lines;
    };
    const Case cases[] = {
        { "two bracketed groups", "[k-a][s-a]", { "k-a", "s-a" } },
        { "an unclosed bracket still closes", "[a", { "a" } },
        { "spaces only give nothing", "   ", {} },
        { "brackets holding a space give nothing", "[ ]", {} },
        { "kana give a group each", "かさ", { "k-a", "s-a" } },
        { "a two-syllable word gives its syllables", "hello", { "hh-ah", "l-ow" } },
        { "plain and bracketed text in order", "か[t-o]world", { "k-a", "t-o", "w-er-l-d" } },
        { "stray brackets are dropped", "a]b[c[d]", { "ab", "cd" } },
        { "text without groups stays as typed, trimmed", "  #?!  ", { "#?!" } },
        { "a bracketed piece is trimmed inside", "[  k-a  ]", { "k-a" } },
        { "nested brackets keep the inner text", "[[k-a]]", { "k-a" } },
        { "whitespace inside a word splits words", "hello world", { "hh-ah", "l-ow", "w-er-l-d" } },
        { "a stray closing bracket first", "]ab", { "ab" } },
        { "a stray closing bracket last", "ab]", { "ab" } },
        { "stray brackets in a row", "x]]y", { "xy" } },
        { "a stray bracket after a bracketed piece", "[ab]cd]ef", { "ab", "cdef" } },
        { "an opening bracket inside brackets is dropped", "[ab[cd]", { "abcd" } },
        { "a bracket opened at the end gives nothing more", "[ab][", { "ab" } },
        { "text around a stray bracket keeps its spaces", "ab ] cd", { "ab  cd" } },
        { "stray brackets between spaces only", " ] [ ab ] ", { "ab" } },
        { "a word joined across a stray bracket", "hel]lo", { "hh-ah", "l-ow" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::StringArray expected;
        for (auto* l : c.lines)
            expected.add (u8 (l));
        EXPECT_EQ (divideTypedText (u8 (c.text)), expected);
    }
}

TEST (LyricText, TextWithoutBracketsDividesAsTheHostExtensionDoes)
{
    const ScopedTestDictionary dictionary;
    const char* texts[] = {
        "かさ",              "きゃきゅきょ",     "ありがとう",         "hello",           "hello world",
        "Hello, World!",     "Привет мир",        "مرحبا بالعالم",      "👩‍👩‍👧‍👦 hello",   "e\xCC\x81" "cole",
        "か hello さ",       "ｶﾀｶﾅ half",         "  spaced  ",        "x",              "日本語",
        "ー",               "っか",              "\t\tか\n",           "hello\r\nworld", "a\xC2\xA0" "b",
        "hello\n",          "\thello\r\n",      "hello world\n",     "\n\n",           "\xE3\x80\x80" "hello" "\xE3\x80\x80",
        // Broken bytes after and among runs of ASCII longer than a machine word.
        "abcdefgh\xFFijklmnop", "abcdefg\xFFhijklmnop hello", "hello world hello\xE3\x81", "hello world \xED\xA0\x80 x",
    };
    for (const char* text : texts)
    {
        SCOPED_TRACE (text);
        EXPECT_EQ (divideTypedText (u8 (text)), qotest::hostDivisionLines (text, sCMUDic));
    }
}

TEST (LyricText, EveryScriptGivesOnlyValidSymbolsOfAtMostEightBytes)
{
    const ScopedTestDictionary dictionary;
    const char* texts[] = {
        "かさたなはまやらわ", "hello world", "Привет", "مرحبا", "👩‍👩‍👧‍👦👨‍👩‍👧", "e\xCC\x81\xCC\x82\xCC\x83",
        "[かきくけこさしす]", "[😀😀😀-👍🏽👍🏽]", "[abc]か hello [Привет-мир]", "[\xED\xA0\x80-\xC0\xAF]",
    };
    for (const char* text : texts)
    {
        SCOPED_TRACE (text);
        const auto lines = divideTypedText (juce::String::fromUTF8 (text));
        std::vector<QO::LyricNoteRow> rows;
        for (int i = 0; i < lines.size(); ++i)
            rows.push_back (lyricRow ({ "x" }, 60 + i % 12));
        for (const auto& note : applyLyricLines (rows, lines))
        {
            EXPECT_GE (note.phonemeCount, 0);
            EXPECT_LE (note.phonemeCount, 8);
            for (const auto& symbol : symbolsOf (note))
            {
                EXPECT_EQ (validUtf8 (symbol), symbol);
                EXPECT_LE (symbol.size(), 8u);
            }
        }
    }
}

TEST (LyricText, TheDefaultLineIsTheSolfegeSyllablesPhonemes)
{
    const ScopedTestDictionary dictionary;
    EXPECT_EQ (defaultLyricLine (60), "d-o");   // ド
    EXPECT_EQ (defaultLyricLine (61), "d-o");   // a sharp takes its letter's syllable
    EXPECT_EQ (defaultLyricLine (69), "r-a");   // ラ
    EXPECT_EQ (defaultLyricLine (129), "");
}
}   // namespace
