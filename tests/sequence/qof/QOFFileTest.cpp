// QOF clip files: exact bytes of a small file, the text series, the writer's tempo and metre events,
// round trips through the reader (with and without header clockstamps) and malformed input.

#include "sequence/SequenceError.h"
#include "sequence/qof/QOFFile.h"
#include "sequence/qof/QOFPackets.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using namespace QO;

SynthesisNoteRow makeRow (std::vector<std::string> symbols, int32_t noteNumber, bool continuation = false)
{
    SynthesisNoteRow row {};
    row.note.phonemeCount = int32_t (symbols.size());
    for (size_t i = 0; i < symbols.size() && i < 8; ++i)
        std::memcpy (row.note.phonemes[i], symbols[i].data(), std::min<size_t> (8, symbols[i].size()));
    row.note.continuation = continuation ? 1 : 0;
    row.noteNumber = noteNumber;
    return row;
}

SequenceNote note (int32_t start, int32_t length, int32_t number)
{
    return { start, length, number, {}, {}, 0 };
}

std::vector<uint8_t> write (const QOSequenceData& s, const std::vector<SynthesisNoteRow>& rows, int* code = nullptr)
{
    juce::MemoryOutputStream out;
    const int result = writeQOF (out, rows, s);
    if (code != nullptr)
        *code = result;
    const auto* p = static_cast<const uint8_t*> (out.getData());
    return { p, p + out.getDataSize() };
}

std::vector<uint32_t> wordsOf (const std::vector<uint8_t>& bytes)
{
    EXPECT_GE (bytes.size(), 8u);
    std::vector<uint32_t> words;
    for (size_t i = 8; i + 4 <= bytes.size(); i += 4)
        words.push_back ((uint32_t (bytes[i]) << 24) | (uint32_t (bytes[i + 1]) << 16) | (uint32_t (bytes[i + 2]) << 8)
                         | bytes[i + 3]);
    return words;
}

std::vector<uint8_t> bytesOf (const std::vector<uint32_t>& words)
{
    return qof::serialise (words);
}

void read (const std::vector<uint8_t>& bytes, std::vector<ImportedNote>& notes, QOSequenceData& s, int track = 1)
{
    juce::MemoryInputStream in (bytes.data(), bytes.size(), false);
    readQOF (in, track, notes, s);
}

// The one-note example: tick 0, 480 ticks, note 60, text "k-a", 120 bpm, no time signature, name "A".
QOSequenceData exampleSequence()
{
    QOSequenceData s;
    s.tempoList = makeTempoList (120.0);
    s.tempoTicksPerQuarter = 480;
    s.notes = { note (0, 480, 60) };
    s.name = "A";
    return s;
}

constexpr uint32_t DC0 = 0x00400000;

TEST (QOFFile, ExampleBytesDifferFromTheOriginalLayoutOnlyByTheClipLayoutMends)
{
    // The layout as first drawn up: no clockstamp before the ticks-per-quarter declaration, the clip
    // name, Start of Clip and End of Clip, and a 32-bit-overflowed tempo constant.
    std::vector<uint32_t> expected = {
        0x003001E0,                                          // ticks per quarter 480
        0xD0100103, 0x41000000, 0,          0,               // clip name "A"
        0xF0200000, 0,          0,          0,               // Start of Clip
        DC0,        0xD0100000, 14'208'605, 0,          0,   // Set Tempo
        DC0,        0xD0100001, 0x04020800, 0,          0,   // 4/4
        DC0,        0xD0100150, 0x00006B2D, 0x61000000, 0,   // key 0, "k-a"
        DC0,        0xD0100151, 0,          0,          0,   // empty sequence text
        DC0,        0x40903C01, 0x007F0000,                  // note on
        0x004001E0, 0x40803C01, 0,                           // 480 ticks later, note off
        0xF0210000, 0,          0,          0,               // End of Clip
    };
    // The mends: a zero Delta Clockstamp before each of those four messages, and the standard Set
    // Tempo value (10 ns units per quarter note: 50,000,000 at 120 bpm).
    expected.insert (expected.end() - 4, DC0);
    expected[11] = 50'000'000;
    expected.insert (expected.begin() + 5, DC0);
    expected.insert (expected.begin() + 1, DC0);
    expected.insert (expected.begin(), DC0);

    const auto bytes = write (exampleSequence(), { makeRow ({ "k", "a" }, 60) });
    ASSERT_EQ (std::string (bytes.begin(), bytes.begin() + 8), "SMF2CLIP");
    EXPECT_EQ (wordsOf (bytes), expected);
}

TEST (QOFFile, ExampleReadsBackWithItsTextAndAClosingRest)
{
    QOSequenceData s;
    std::vector<ImportedNote> notes;
    read (write (exampleSequence(), { makeRow ({ "k", "a" }, 60) }), notes, s);

    ASSERT_EQ (notes.size(), 2u);
    EXPECT_EQ (notes[0].noteNumber, 60);
    EXPECT_EQ (notes[0].phonemes, "k-a");
    EXPECT_DOUBLE_EQ (notes[0].end, 0.5);
    EXPECT_EQ (notes[1].noteNumber, kRestNoteNumber);
    EXPECT_DOUBLE_EQ (notes[1].start, 0.5);
    EXPECT_DOUBLE_EQ (notes[1].end, 2.5);

    ASSERT_EQ (s.notes.size(), 2u);
    EXPECT_EQ (s.notes[0].lyric, "k-a");
    EXPECT_EQ (s.notes[1].startTick, 480);
    EXPECT_EQ (s.notes[1].lengthTicks, 1920);
    EXPECT_EQ (s.ticksPerQuarter, 480);
    EXPECT_EQ (s.name, "A");
    ASSERT_EQ (s.tempoList.size(), 1u);
    EXPECT_DOUBLE_EQ (s.tempoList[0].bpm, 120.0);
    EXPECT_EQ (s.memoryBlock.getSize(), 13u);   // a NUL in 12 payload bytes, then the closing NUL
}

TEST (QOFFile, ReaderAcceptsTheLayoutWithoutHeaderClockstamps)
{
    const auto mended = write (exampleSequence(), { makeRow ({ "k", "a" }, 60) });
    std::vector<uint32_t> words = wordsOf (mended);
    // Drop the four header and trailer clockstamps again.
    words.erase (words.end() - 5);
    words.erase (words.begin() + 7);
    words.erase (words.begin() + 2);
    words.erase (words.begin());

    QOSequenceData a, b;
    std::vector<ImportedNote> fromMended, fromOriginal;
    read (mended, fromMended, a);
    read (bytesOf (words), fromOriginal, b);
    ASSERT_EQ (fromOriginal.size(), fromMended.size());
    for (size_t i = 0; i < fromMended.size(); ++i)
    {
        EXPECT_EQ (fromOriginal[i].start, fromMended[i].start);
        EXPECT_EQ (fromOriginal[i].end, fromMended[i].end);
        EXPECT_EQ (fromOriginal[i].phonemes, fromMended[i].phonemes);
    }
    EXPECT_EQ (b.name, "A");
}

TEST (QOFFile, TempoAndMetreEventsAndRoundTrip)
{
    QOSequenceData s;
    s.ticksPerQuarter = 480;
    s.tempoList = makeTempoList (100.7);
    s.tempoTicksPerQuarter = 480;
    insertTempo (s.tempoList, 480, 960, 150.2);
    insertTimeSignature (s.timeSignatures, 480, { 0, 3, 4 });
    insertTimeSignature (s.timeSignatures, 480, { 1, 4, 4 });                      // tick 1440
    insertTimeSignature (s.timeSignatures, 480, { 3, 6, 8 });                      // tick 4640, after the last note
    s.notes = { note (0, 480, 60), note (960, 480, 62), note (1440, 1560, 64) };   // ends at 3000
    const std::vector<SynthesisNoteRow> rows = { makeRow ({ "k", "a" }, 60), makeRow ({ "a" }, 62, true),
                                                 makeRow ({ "N" }, 64) };
    const auto words = wordsOf (write (s, rows));

    const auto count = [&] (uint32_t first) { return std::count (words.begin(), words.end(), first); };
    EXPECT_EQ (count (0xD0100000), 2);   // header tempo and one change
    EXPECT_EQ (count (0xD0100001), 2);   // header signature and one change (6/8 lies beyond the notes)
    EXPECT_NE (std::search_n (words.begin(), words.end(), 1, 6'000'000'000ull / 100), words.end());
    EXPECT_NE (std::search_n (words.begin(), words.end(), 1, 6'000'000'000ull / 150), words.end());

    QOSequenceData back;
    std::vector<ImportedNote> notes;
    read (bytesOf (words), notes, back, 2);
    ASSERT_EQ (back.tempoList.size(), 2u);
    EXPECT_EQ (back.tempoList[0].bpm, 100.0);
    EXPECT_EQ (back.tempoList[1].tick, 960);
    EXPECT_EQ (back.tempoList[1].bpm, 150.0);
    EXPECT_DOUBLE_EQ (back.tempoList[1].seconds, 960 * 60.0 / (100.0 * 480));
    ASSERT_EQ (back.timeSignatures.size(), 2u);
    EXPECT_EQ (back.timeSignatures[1].tick, 1440u);
    EXPECT_EQ (back.timeSignatures[1].measureIndex, 1u);
    EXPECT_EQ (back.trackIndex, 1);

    // note, gap rest, continuation note, note, closing rest
    ASSERT_EQ (back.notes.size(), 5u);
    EXPECT_EQ (back.notes[1].noteNumber, kRestNoteNumber);
    EXPECT_EQ (back.notes[1].lengthTicks, 480);   // a read gap rest carries its own length
    EXPECT_TRUE (notes[2].continuation);
    EXPECT_EQ (notes[2].phonemes, "a");
    EXPECT_EQ (back.notes[3].phonemes, "N");
    EXPECT_EQ (back.notes[4].startTick, 3000);
    EXPECT_EQ (back.notes[4].lengthTicks, 1920);
    EXPECT_EQ (notes[3].numerator, 4);
}

TEST (QOFFile, LongGapIsSplitIntoClockstampsNeverWrapped)
{
    QOSequenceData s = exampleSequence();
    s.notes.push_back (note (3'000'000, 480, 64));
    const auto words = wordsOf (write (s, { makeRow ({ "a" }, 60), makeRow ({ "i" }, 64) }));

    for (size_t i = 0; i + 1 < words.size(); ++i)
    {
        const bool dc = (words[i] & 0xFFF00000) == 0x00400000;
        const bool nextDc = (words[i + 1] & 0xFFF00000) == 0x00400000;
        EXPECT_FALSE (dc && nextDc) << "two clockstamps in a row at word " << i;
    }
    QOSequenceData back;
    std::vector<ImportedNote> notes;
    read (bytesOf (words), notes, back);
    ASSERT_EQ (back.notes.size(), 4u);
    EXPECT_EQ (back.notes[2].startTick, 3'000'000);
    EXPECT_EQ (back.notes[2].noteNumber, 64);
}

TEST (QOFFile, TextSeriesForms)
{
    struct Case
    {
        uint8_t status;
        std::string text;
        bool clipName;
        std::vector<uint32_t> forms;
    };
    const Case cases[] = {
        { qof::kStatusClipName, std::string (10, 'n') + '\0', true, { 0 } },
        { qof::kStatusClipName, std::string (11, 'n') + '\0', true, { 1, 3 } },   // a trailing message of zeros
        { qof::kStatusNoteText, std::string (12, 't'), false, { 0 } },
        { qof::kStatusNoteText, std::string (13, 't'), false, { 1, 3 } },
        { qof::kStatusSequenceText, std::string (30, 's'), false, { 1, 2, 3 } },
        { qof::kStatusSequenceText, std::string(), false, { 0 } },
    };
    for (const auto& c : cases)
    {
        std::vector<uint32_t> words;
        qof::appendText (words, c.status, 0, c.text, c.clipName, false);
        ASSERT_EQ (words.size(), 4 * c.forms.size()) << c.text;
        for (size_t i = 0; i < c.forms.size(); ++i)
            EXPECT_EQ ((words[4 * i] >> 22) & 3, c.forms[i]) << c.text << " message " << i;
        if (c.clipName && c.forms.size() == 2)
        {
            EXPECT_EQ (words[5] | words[6] | words[7], 0u);
        }
    }
}

TEST (QOFFile, SequenceTextComesBackPaddedWithItsNul)
{
    QOSequenceData s = exampleSequence();
    const std::string json = R"({"TimeBasedPitchSequence":[1,2,3]})";   // 35 bytes
    s.memoryBlock.append (json.data(), json.size());
    QOSequenceData back;
    std::vector<ImportedNote> notes;
    read (write (s, { makeRow ({ "a" }, 60) }), notes, back);
    ASSERT_EQ (back.memoryBlock.getSize(), 37u);   // 36 bytes in three messages, then a NUL
    EXPECT_EQ (std::memcmp (back.memoryBlock.getData(), json.data(), json.size()), 0);
    EXPECT_EQ (static_cast<const char*> (back.memoryBlock.getData())[35], '\0');
}

TEST (QOFFile, RowsDecideTextsAndWhichNotesAreWritten)
{
    QOSequenceData s = exampleSequence();
    s.notes = { note (0, 480, 60), note (480, 480, 62), note (960, 480, 64), note (960, 480, 65) };
    const auto rows = std::vector<SynthesisNoteRow> {
        makeRow ({ "abcdefgh", "i" }, 60),   // a symbol filling all eight bytes
        makeRow ({}, kRestNoteNumber),       // a rest: no events, no key
        makeRow ({}, 64),                    // no phoneme: empty text
        makeRow ({ "a", "b", "c", "d", "e", "f", "g", "h" }, 65),
    };
    const auto words = wordsOf (write (s, rows));

    QOSequenceData back;
    std::vector<ImportedNote> notes;
    read (bytesOf (words), notes, back);
    // note 60, rest, note 64 (cut to no length by note 65 starting at the same tick), note 65
    ASSERT_EQ (back.notes.size(), 5u);
    EXPECT_EQ (back.notes[0].lyric, "abcdefgh-i");
    EXPECT_EQ (back.notes[1].noteNumber, kRestNoteNumber);
    EXPECT_EQ (back.notes[2].noteNumber, 64);
    EXPECT_EQ (back.notes[2].phonemes, "sil");
    EXPECT_EQ (back.notes[3].noteNumber, 65);
    EXPECT_EQ (back.notes[3].lyric, "a-b-c-d-e-f-g-h");

    // Keys go 0, 1, 2: the rest row takes none.
    std::vector<uint32_t> keys;
    for (size_t i = 0; i + 1 < words.size(); ++i)
        if ((words[i] & 0xFFF000FF) == 0x40900001)
            keys.push_back (words[i + 1] & 0xFFFF);
    EXPECT_EQ (keys, (std::vector<uint32_t> { 0, 1, 2 }));
}

TEST (QOFFile, NoteCountMismatchWritesNothing)
{
    QOSequenceData s = exampleSequence();
    s.notes.push_back (note (480, 480, 62));
    int code = -1;
    EXPECT_TRUE (write (s, { makeRow ({ "a" }, 60) }, &code).empty());
    EXPECT_EQ (code, QOFNoteCountMismatch);

    s.notes.clear();   // an empty sequence does not look at the rows
    EXPECT_FALSE (write (s, { makeRow ({ "a" }, 60) }, &code).empty());
    EXPECT_EQ (code, QOFNoError);
}

TEST (QOFFile, MalformedInputIsRefusedAndLeavesTheRecordsAlone)
{
    const auto good = write (exampleSequence(), { makeRow ({ "k", "a" }, 60) });
    auto withWord = [&] (size_t index, uint32_t word)
    {
        auto w = wordsOf (good);
        w[index] = word;
        return bytesOf (w);
    };
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> bad = {
        { "not a clip file", std::vector<uint8_t> { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1 } },
        { "cut inside a packet", std::vector<uint8_t> (good.begin(), good.end() - 6) },
        { "cut before End of Clip", std::vector<uint8_t> (good.begin(), good.end() - 20) },
        { "ticks per quarter 0", withWord (1, 0x00300000) },
        { "empty", {} },
    };
    for (const auto& [what, bytes] : bad)
    {
        QOSequenceData s;
        s.name = "untouched";
        std::vector<ImportedNote> notes (3);
        EXPECT_THROW (read (bytes, notes, s), SequenceError) << what;
        EXPECT_EQ (s.name, "untouched") << what;
        EXPECT_EQ (notes.size(), 3u) << what;
    }

    // Values that could only divide by zero are left out, and the rest of the file still reads.
    auto words = wordsOf (good);
    words[14] = 0;            // Set Tempo 0
    words[19] = 0x00280800;   // a time signature 0/2^40
    QOSequenceData s;
    std::vector<ImportedNote> notes;
    read (bytesOf (words), notes, s);
    EXPECT_EQ (s.tempoList.size(), 1u);
    EXPECT_TRUE (s.timeSignatures.empty());
    EXPECT_EQ (notes.size(), 2u);
}

TEST (QOFFile, TrackNumberZeroOnlyEmptiesTheNotes)
{
    QOSequenceData s;
    s.name = "untouched";
    std::vector<ImportedNote> notes (2);
    read (write (exampleSequence(), { makeRow ({ "a" }, 60) }), notes, s, 0);
    EXPECT_TRUE (notes.empty());
    EXPECT_EQ (s.name, "untouched");
}

TEST (QOFFile, TempoValueConversion)
{
    EXPECT_EQ (qof::tempoValueForBpm (120), 50'000'000u);
    EXPECT_EQ (qof::tempoValueForBpm (1), 0xFFFFFFFFu);   // held at the largest 32-bit value
    EXPECT_FALSE (qof::tempoValueForBpm (0).has_value());
    EXPECT_EQ (qof::bpmForTempoValue (50'000'000), 120u);
    EXPECT_EQ (qof::bpmForTempoValue (0xFFFFFFFF), 1u);
    EXPECT_FALSE (qof::bpmForTempoValue (0).has_value());
}
}   // namespace
