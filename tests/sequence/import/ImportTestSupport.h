#pragma once
// Checks shared by the archive, ppsf, svp and MIDI reader tests: the sequence notes and the
// tempo and time-signature lists compared against small expected tables.
#include "sequence/QOSequenceData.h"
#include "synthlib/models/ImportedNote.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qotest
{
struct ExpectedNote
{
    int32_t start;
    int32_t length;
    int32_t noteNumber;
    std::string lyric;
};

inline void expectSequenceNotes (const QO::QOSequenceData& s, const std::vector<ExpectedNote>& expected)
{
    ASSERT_EQ (s.notes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE ("note " + std::to_string (i));
        EXPECT_EQ (s.notes[i].startTick, expected[i].start);
        EXPECT_EQ (s.notes[i].lengthTicks, expected[i].length);
        EXPECT_EQ (s.notes[i].noteNumber, expected[i].noteNumber);
        EXPECT_EQ (s.notes[i].lyric, expected[i].lyric);
    }
}

struct ExpectedTempo
{
    int32_t tick;
    double seconds;
    double bpm;
};

inline void expectTempo (const std::vector<QO::TempoEntry>& list, const std::vector<ExpectedTempo>& expected)
{
    ASSERT_EQ (list.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE ("tempo " + std::to_string (i));
        EXPECT_EQ (list[i].tick, expected[i].tick);
        EXPECT_NEAR (list[i].seconds, expected[i].seconds, 1e-9);
        EXPECT_NEAR (list[i].bpm, expected[i].bpm, 1e-9);
    }
}

struct ExpectedSignature
{
    uint32_t tick;
    uint32_t measure;
    int32_t numerator;
    int32_t denominator;
};

inline void expectSignatures (const std::vector<QO::TimeSignatureEntry>& list,
                              const std::vector<ExpectedSignature>& expected)
{
    ASSERT_EQ (list.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE ("time signature " + std::to_string (i));
        EXPECT_EQ (list[i].tick, expected[i].tick);
        EXPECT_EQ (list[i].measureIndex, expected[i].measure);
        EXPECT_EQ (list[i].numerator, expected[i].numerator);
        EXPECT_EQ (list[i].denominator, expected[i].denominator);
    }
}

/** A sequence that an import must leave as it was when it fails or finds nothing. */
inline QO::QOSequenceData untouchedSequence()
{
    QO::QOSequenceData s;
    s.name = "untouched";
    s.trackIndex = 7;
    s.notes.push_back ({ 0, 10, 60, "keep", "k-e", 0 });
    return s;
}

/** What one import call produced: its notes, the sequence it filled and the name it gave. */
struct Imported
{
    std::vector<QO::ImportedNote> notes;
    QO::QOSequenceData sequence = untouchedSequence();
    std::string name = "caller's";
};

inline void expectUntouched (const QO::QOSequenceData& s)
{
    EXPECT_EQ (s.name, "untouched");
    EXPECT_EQ (s.trackIndex, 7);
    ASSERT_EQ (s.notes.size(), 1u);
    EXPECT_EQ (s.notes[0].lyric, "keep");
    EXPECT_TRUE (s.tempoList.empty());
}

inline std::string fixture (const std::string& relative)
{
    return std::string (QO_SEQUENCE_TEST_DATA) + "/" + relative;
}
}   // namespace qotest
