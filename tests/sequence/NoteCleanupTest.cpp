// Imported-note clean-up: short rests folded away, overlaps cut, the sequence's note list kept in
// step, and the conversion into DornNote records.
#include "sequence/NoteCleanup.h"
#include "sequence/SequenceError.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace QO;

namespace
{

// Fields not named here, such as metre and continuation, keep the defaults of ImportedNote. The
// tests that depend on them set them afterwards.
ImportedNote note (double start, double end, int32_t number, const char* phonemes, const char* name = "")
{
    ImportedNote n;
    n.start = start;
    n.end = end;
    n.noteNumber = number;
    n.noteName = name;
    n.phonemes = phonemes;
    return n;
}

struct Span
{
    double start, end;
    const char* phonemes;
};

void expectSpans (const std::vector<ImportedNote>& got, const std::vector<Span>& want, const char* label)
{
    // The fatal check leaves only this helper, not the calling test, but that is enough to keep
    // the loop from indexing past the end of a shorter result.
    ASSERT_EQ (got.size(), want.size()) << label;
    for (size_t i = 0; i < want.size(); ++i)
    {
        EXPECT_DOUBLE_EQ (got[i].start, want[i].start) << label << " #" << i;
        EXPECT_DOUBLE_EQ (got[i].end, want[i].end) << label << " #" << i;
        EXPECT_EQ (got[i].phonemes, want[i].phonemes) << label << " #" << i;
    }
}

SequenceNote seqNote (int32_t number, const char* lyric)
{
    return { 0, 0, number, lyric, "", 0 };
}

}   // namespace

// A rest of up to 0.1 s is folded away by moving the end of the note before it to the rest's own
// end. Without a note before it, the rest stays. What counts as a rest depends on the phoneme as
// well as the number: 129 with a vowel stays, while a breath on note 60 goes, whatever its case.
TEST (NoteCleanup, AbsorbShortRests)
{
    // In doubles 1.1 - 1 comes out slightly above 0.1, yet that row must still fold, so a plain
    // double comparison against 0.1 would break it. In "two breaths" the end moves twice, from 1
    // to 1.05 and then to 1.1, because the second breath follows the already lengthened note.
    const struct
    {
        const char* label;
        std::vector<ImportedNote> in;
        std::vector<Span> out;
    } cases[] = {
        { "short sil",
          { note (0, 1, 60, "a"), note (1, 1.05, 129, "sil"), note (1.05, 2, 62, "i") },
          { { 0, 1.05, "a" }, { 1.05, 2, "i" } } },
        { "exactly 0.1 s", { note (0, 1, 60, "a"), note (1, 1.1, 129, "sil") }, { { 0, 1.1, "a" } } },
        { "two breaths",
          { note (0, 1, 60, "a"), note (1, 1.05, 129, "br"), note (1.05, 1.1, 60, "BR") },
          { { 0, 1.1, "a" } } },
        { "first note stays",
          { note (0, 0.05, 129, "sil"), note (0.05, 1, 60, "a") },
          { { 0, 0.05, "sil" }, { 0.05, 1, "a" } } },
        { "vowel rest stays", { note (0, 1, 60, "a"), note (1, 1.05, 129, "a") }, { { 0, 1, "a" }, { 1, 1.05, "a" } } },
        { "long rest stays",
          { note (0, 1, 60, "a"), note (1, 1.2, 129, "sil") },
          { { 0, 1, "a" }, { 1, 1.2, "sil" } } },
        { "named rest", { note (0, 1, 60, "a"), note (1, 1.05, -1, "", "xx") }, { { 0, 1.05, "a" } } },
        { "empty", {}, {} },
    };
    for (const auto& c : cases)
        expectSpans (absorbShortRests (c.in), c.out, c.label);
}

// Only ends move, never starts: an end that passes the next note's start is cut back to it. In the
// second case the gap from 1 to 1.5 stays open, while the middle note's end goes from 3 to 2. The
// last note has nothing to be cut against.
TEST (NoteCleanup, ClipNoteEnds)
{
    expectSpans (clipNoteEnds ({ note (0, 2, 60, "a"), note (1, 3, 62, "i") }), { { 0, 1, "a" }, { 1, 3, "i" } },
                 "overlap");
    expectSpans (clipNoteEnds ({ note (0, 1, 60, "a"), note (1.5, 3, 62, "i"), note (2, 2.5, 64, "u") }),
                 { { 0, 1, "a" }, { 1.5, 2, "i" }, { 2, 2.5, "u" } }, "gap then overlap");
    expectSpans (clipNoteEnds ({}), {}, "empty");
}

// The sequence's list still has the rests that clean-up folded away. Both lists are walked by
// index, and where the cleaned list has a sung note but the sequence has a rest (129), that rest
// is removed. Times and phonemes play no part in the match.
TEST (NoteCleanup, DropAbsorbedRests)
{
    auto lyrics = [] (const std::vector<SequenceNote>& q)
    {
        std::string s;
        for (const auto& n : q)
            s += n.lyric + " ";
        return s;
    };
    const auto A = note (0, 1, 60, "a"), B = note (1, 2, 62, "i"), C = note (2, 3, 64, "u");
    const auto rest = note (2, 3, 129, "sil");

    // At index 1 the cleaned list has 62 and the sequence 129, so "r" goes and B and C move up
    // into step.
    std::vector<SequenceNote> q { seqNote (60, "A"), seqNote (129, "r"), seqNote (62, "B"), seqNote (64, "C") };
    dropAbsorbedRests (q, { A, B, C });
    EXPECT_EQ (lyrics (q), "A B C ");

    // At index 1 both lists have a rest, so "r1" stays. At index 2 the sung B meets "r2", which is
    // removed.
    q = { seqNote (60, "A"), seqNote (129, "r1"), seqNote (129, "r2"), seqNote (62, "B") };
    dropAbsorbedRests (q, { A, rest, B });
    EXPECT_EQ (lyrics (q), "A r1 B ");

    q = { seqNote (60, "A"), seqNote (129, "r") };
    dropAbsorbedRests (q, { A, B });   // same length: untouched
    EXPECT_EQ (lyrics (q), "A r ");

    // Removing "r1" moves "r2" into slot 0, which the walk has already passed. Slot 1 then holds
    // "r3", which goes as well, and index 2 is past the end of what is left.
    q = { seqNote (129, "r1"), seqNote (129, "r2"), seqNote (129, "r3") };
    dropAbsorbedRests (q, { A, B, C, A, B });   // longer cleaned list: never reads past either end
    EXPECT_EQ (lyrics (q), "r2 ");
}

TEST (NoteCleanup, DropAbsorbedRestsMatchesStepByStepRemoval)
{
    // Every rest/sung pattern of both lists up to six notes, against the rule applied literally.
    auto reference = [] (std::vector<SequenceNote> q, const std::vector<ImportedNote>& k)
    {
        // The index advances even after an erase, so the note that slides into the freed slot is
        // not examined. The size of q is read anew each time round because it shrinks. Lists of
        // equal length are taken to be in step already.
        if (q.size() != k.size())
            for (size_t i = 0; i < k.size() && i < q.size(); ++i)
                if (k[i].noteNumber != 129 && q[i].noteNumber == 129)
                    q.erase (q.begin() + static_cast<std::ptrdiff_t> (i));
        return q;
    };
    // Lengths 0 to 6 give 1 + 2 + ... + 64 = 127 patterns for a list, hence 127 * 127 = 16129
    // pairs.
    for (size_t qn = 0; qn <= 6; ++qn)
        for (unsigned qBits = 0; qBits < (1u << qn); ++qBits)
            for (size_t kn = 0; kn <= 6; ++kn)
                for (unsigned kBits = 0; kBits < (1u << kn); ++kBits)
                {
                    std::vector<SequenceNote> q;
                    // A set bit makes a rest. The lyric is the note's original index, so the
                    // comparison below shows which notes survived and not just how many.
                    for (size_t i = 0; i < qn; ++i)
                        q.push_back (seqNote ((qBits >> i) & 1 ? 129 : 60, std::to_string (i).c_str()));
                    std::vector<ImportedNote> k;
                    for (size_t i = 0; i < kn; ++i)
                        k.push_back (note (0, 1, (kBits >> i) & 1 ? 129 : 60, "a"));
                    // The reference takes its list by value, so q is still complete when the real
                    // function edits it in place on the next line.
                    const auto want = reference (q, k);
                    dropAbsorbedRests (q, k);
                    ASSERT_EQ (q.size(), want.size()) << qBits << "/" << qn << " " << kBits << "/" << kn;
                    for (size_t i = 0; i < q.size(); ++i)
                        ASSERT_EQ (q[i].lyric, want[i].lyric) << qBits << "/" << qn << " " << kBits << "/" << kn;
                }
}

// Pitch is in cents from note 69: 60 gives (60 - 69) * 100 = -900. A number of -1 means that the
// name decides, so "F#4" reads as 78 and gives 900. Number 129 is a rest only with a rest phoneme;
// with a vowel it gets the pitch -10000 and no rest flag.
TEST (MakeDornNotes, PitchAndRestFlags)
{
    auto withName = [] (int32_t number, const char* name, const char* phonemes)
    { return note (0, 1, number, phonemes, name); };
    const struct
    {
        ImportedNote in;
        float pitch;
        uint8_t rest;
    } cases[] = {
        { withName (69, "A3", "a"), 0.0f, 0 },      { withName (60, "C3", "k-a"), -900.0f, 0 },
        { withName (129, "xx", "sil"), 0.0f, 1 },   { withName (129, "xx", "a"), -10000.0f, 0 },
        { withName (60, "C3", "Br"), 0.0f, 1 },     { withName (-1, "F#4", "a"), 900.0f, 0 },
        { withName (-1, "Bb3", "a"), 100.0f, 0 },   { withName (-1, "xX", "a"), 0.0f, 1 },
        { withName (-1, "A8", "a"), -10000.0f, 0 },   // reads as 129
        { withName (-1, "C3", "br"), -900.0f, 0 },    // "br" is no breath for a named note
    };
    for (const auto& c : cases)
    {
        const auto d = makeDornNotes ({ c.in });
        ASSERT_EQ (d.size(), 1u);
        EXPECT_EQ (d[0].pitch, c.pitch) << c.in.noteName << " " << c.in.phonemes;
        EXPECT_EQ (d[0].restFlag, c.rest) << c.in.noteName << " " << c.in.phonemes;
    }
    // With the number at -1 the name must supply the pitch, and "C#" has no octave, so the
    // conversion throws instead of choosing one.
    EXPECT_THROW (makeDornNotes ({ withName (-1, "C#", "a") }), SequenceError);
}

// The text is trimmed and split at hyphens, and a record has room for eight symbols of eight
// bytes. Further symbols and further bytes are dropped: the ten letters end at "h". An empty piece
// between two hyphens still takes up a slot, and an empty text counts as one empty symbol.
TEST (MakeDornNotes, PhonemeSymbols)
{
    const struct
    {
        const char* text;
        std::vector<std::string> symbols;
    } cases[] = {
        { " k-a ", { "k", "a" } },
        { "a--b", { "a", "", "b" } },
        { "", { "" } },
        { "sil", { "sil" } },
        { "a-b-c-d-e-f-g-h-i-j", { "a", "b", "c", "d", "e", "f", "g", "h" } },
        { "abcdefghij-a", { "abcdefgh", "a" } },
        { "abcdefgh", { "abcdefgh" } },
    };
    for (const auto& c : cases)
    {
        auto in = note (0, 1, 60, c.text);
        // These values are given so that the check for -1 below can tell a fresh fill from a copy.
        in.phonemeValues = { 5, 6, 7 };   // not carried over
        const auto d = makeDornNotes ({ in })[0];
        ASSERT_EQ (d.phonemeCount, static_cast<int32_t> (c.symbols.size())) << c.text;
        for (int i = 0; i < d.phonemeCount; ++i)
        {
            EXPECT_EQ (dornPhonemeSymbol (d, i), c.symbols[static_cast<size_t> (i)]) << c.text << " #" << i;
            EXPECT_EQ (d.phonemeValues[i], -1) << c.text;
        }
        // Slots past the count are all zero, which sets them apart from used slots, whose value is
        // -1.
        for (int i = d.phonemeCount; i < 8; ++i)
        {
            EXPECT_EQ (d.phonemeValues[i], 0) << c.text;
            EXPECT_EQ (d.phonemes[i][0], '\0') << c.text;
        }
    }
    // A ten-byte symbol keeps its first eight bytes and has no terminator in its slot.
    const auto d = makeDornNotes ({ note (0, 1, 60, "abcdefghij-k") })[0];
    // A full slot has to be compared by length, since a string comparison would run on into the
    // next slot. The check after it shows that the two surplus bytes did not spill into that slot.
    EXPECT_EQ (std::memcmp (d.phonemes[0], "abcdefgh", 8), 0);
    EXPECT_EQ (d.phonemes[1][0], 'k');
}

TEST (MakeDornNotes, CarriesTimeMetreAndContinuation)
{
    auto in = note (1.25, 2.5, 64, "a");
    in.placeInMeasure = 0.1;
    in.numerator = 6;
    in.denominator = 8;
    in.continuation = true;
    const auto d = makeDornNotes ({ in, note (2.5, 3, 62, "i") });
    ASSERT_EQ (d.size(), 2u);
    EXPECT_EQ (d[0].start, 1.25);
    EXPECT_EQ (d[0].end, 2.5);
    // The record holds this as a float, so the expected value must be the float 0.1f; the double
    // 0.1 would not compare equal.
    EXPECT_EQ (d[0].placeInMeasure, 0.1f);
    EXPECT_EQ (d[0].numerator, 6);
    EXPECT_EQ (d[0].denominator, 8);
    EXPECT_EQ (d[0].continuation, 1);
    EXPECT_EQ (d[1].continuation, 0);
    EXPECT_EQ (d[1].pitch, -700.0f);
}

TEST (NoteCleanup, WholePipelineKeepsListsInStep)
{
    // A, a 50 ms silence, B overlapping C, a 50 ms breath, D.
    std::vector<ImportedNote> imported { note (0, 1, 60, "a"), note (1, 1.05, 129, "sil"), note (1.05, 2.2, 62, "i"),
                                         note (2, 3, 64, "u"), note (3, 3.05, 129, "br"),  note (3.05, 4, 65, "e") };
    std::vector<SequenceNote> seq { seqNote (60, "A"), seqNote (129, ""), seqNote (62, "B"),
                                    seqNote (64, "C"), seqNote (129, ""), seqNote (65, "D") };
    // Folding lengthens the first note to 1.05 and "u" to 3.05; clipping then cuts "i" from 2.2
    // back to 2. The six notes become four.
    const auto cleaned = clipNoteEnds (absorbShortRests (imported));
    // This needs the cleaned list, because the difference in length, six against four, is what
    // sets off the removal. The rests go at index 1 and then at index 3, which leaves A B C D.
    dropAbsorbedRests (seq, cleaned);
    const auto dorn = makeDornNotes (cleaned);

    expectSpans (cleaned, { { 0, 1.05, "a" }, { 1.05, 2, "i" }, { 2, 3.05, "u" }, { 3.05, 4, "e" } }, "pipeline");
    ASSERT_EQ (seq.size(), cleaned.size());
    ASSERT_EQ (dorn.size(), cleaned.size());
    EXPECT_EQ (seq[3].lyric, "D");
    EXPECT_EQ (dorn[2].end, 3.05);
}
