// ppsf files: the JSON document in a zip archive, the binary chunk form built from its record
// tables, and the refusal of chunk and record sizes that are negative or run past their container
// and of note numbers above 127.
#include "tests/sequence/importers/ImportTestSupport.h"

#include "sequence/SequenceError.h"
#include "sequence/importers/PpsfImporter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <fstream>
#include <iterator>

namespace ppsfImporterTest
{

using namespace QO;
using namespace qotest;

namespace
{
Imported importFile (const std::string& relative, int track)
{
    Imported r;
    r.notes = importPpsf (fixture (relative).c_str(), track, r.name, r.sequence);
    return r;
}

Imported importBytes (const std::vector<char>& bytes, int track)
{
    Imported r;
    juce::MemoryInputStream in (bytes.data(), bytes.size(), false);
    r.notes = importPpsfStream (in, track, r.name, r.sequence);
    return r;
}

std::vector<char> readBytes (const std::string& relative)
{
    std::ifstream in (fixture (relative), std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

size_t find (const std::vector<char>& bytes, const char* text, size_t from = 0)
{
    const auto it = std::search (bytes.begin() + long (from), bytes.end(), text, text + std::strlen (text));
    EXPECT_NE (it, bytes.end()) << text;
    return size_t (it - bytes.begin());
}

void put32 (std::vector<char>& bytes, size_t at, int32_t v)
{
    std::memcpy (bytes.data() + at, &v, 4);
}

// The binary form's records, little-endian as the format lays them out.
struct Bytes
{
    std::vector<char> b;
    Bytes& u8 (int v)
    {
        b.push_back (char (v));
        return *this;
    }
    Bytes& i16 (int v) { return u8 (v & 0xff).u8 ((v >> 8) & 0xff); }
    Bytes& i32 (int32_t v) { return i16 (v & 0xffff).i16 ((v >> 16) & 0xffff); }
    Bytes& text (const std::string& s)
    {
        b.insert (b.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& append (const Bytes& other) { return text (std::string (other.b.begin(), other.b.end())); }
};

Bytes chunk (const char* id, const Bytes& payload)
{
    return Bytes().text (id).i32 (int32_t (payload.b.size())).append (payload);
}

Bytes noteRecord (int32_t tick, int number, int32_t length, const std::string& phonemes)
{
    Bytes body;
    body.i32 (tick).u8 (number).i32 (length).text (std::string (8, '\0')).text ("x");
    body.u8 (0).u8 (1).text (phonemes).u8 (0);
    return Bytes().u8 (8).i16 (int (body.b.size())).append (body);
}

Bytes tempoRecord (int32_t tick, double bpm)
{
    return Bytes().u8 (9).u8 (0).i32 (tick).i32 (int32_t (bpm * 10000)).i16 (0);
}

Bytes meterRecord (int32_t tick, int numerator, int denominator)
{
    return Bytes().u8 (9).u8 (0).i32 (tick).u8 (denominator).u8 (numerator).i32 (0);
}
}   // namespace

TEST (PpsfImporter, DocumentFormTrackWithNotes)
{
    const auto r = importFile ("fixtures/ppsf/document.ppsf", 1);
    EXPECT_EQ (r.name, "Lead");
    EXPECT_EQ (r.sequence.name, "Lead");
    EXPECT_EQ (r.sequence.trackIndex, 0);
    // The constant tempo is the first entry (no default 120 entry); a change at 960 follows it.
    expectTempo (r.sequence.tempoList, { { 0, 0.0, 120.0 }, { 960, 1.0, 100.0 } });
    expectSignatures (r.sequence.timeSignatures, { { 0, 0, 4, 4 }, { 1920, 1, 3, 4 } });
    expectSequenceNotes (r.sequence,
                         { { 0, 480, 60, "あ" },
                           { 480, 240, 129, "" },
                           { 720, 240, 129, "R" },
                           { 960, 480, 62, "か" },
                           { 1440, 1920, 129, "" } });
    ASSERT_EQ (r.notes.size(), 5u);
    EXPECT_EQ (r.notes[0].phonemes, "a");     // "a#x": only the part before "#"
    EXPECT_EQ (r.notes[2].noteNumber, 129);   // note number -1 is a rest
    EXPECT_EQ (r.notes[2].phonemes, "sil");
    EXPECT_EQ (r.notes[3].phonemes, "k-a");
    EXPECT_DOUBLE_EQ (r.notes[4].placeInMeasure, 0.75);   // 1440 ticks into a 4/4 measure
}

TEST (PpsfImporter, DocumentFormTracksWithoutNotes)
{
    // An empty event list: only the closing rest. No "events": no note at all, the sequence filled.
    expectSequenceNotes (importFile ("fixtures/ppsf/document.ppsf", 2).sequence, { { 0, 1920, 129, "" } });
    const auto none = importFile ("fixtures/ppsf/document.ppsf", 3);
    EXPECT_TRUE (none.notes.empty());
    EXPECT_EQ (none.sequence.name, "No events");
    EXPECT_TRUE (none.sequence.notes.empty());
    // Beyond the tracks: nothing touched, the name included.
    for (int track : { 0, 4 })
    {
        const auto r = importFile ("fixtures/ppsf/document.ppsf", track);
        EXPECT_TRUE (r.notes.empty());
        EXPECT_EQ (r.name, "caller's");
        expectUntouched (r.sequence);
    }
    // An archive without "ppsf.json" is read as the binary form, which finds nothing usable.
    const auto other = importFile ("fixtures/ppsf/zip-without-document.ppsf", 1);
    EXPECT_TRUE (other.notes.empty());
    expectUntouched (other.sequence);
}

TEST (PpsfImporter, DocumentValueRules)
{
    const auto import = [] (const std::string& project, int track = 1)
    {
        Imported r;
        r.notes = importPpsfDocument ("{\"ppsf\":{\"project\":{" + project + "}}}", track, r.name, r.sequence);
        return r;
    };
    const std::string meter = R"("meter":{"const":{"nume":4,"denomi":4}})";
    const std::string track =
        R"("dvl_track":[{"name":"t","events":[{"pos":0,"length":480,"note_number":60,"lyric":"a","symbols":"a"}]}])";
    // 120.5 bpm survives the single-precision step; "use_sequence" false leaves the changes unread.
    const auto r = import (R"("tempo":{"const":1205000,"use_sequence":false,"sequence":[{"tick":0,"value":600000}]},)"
                           + meter + "," + track);
    expectTempo (r.sequence.tempoList, { { 0, 0.0, 120.5 } });
    EXPECT_EQ (r.notes.size(), 2u);
    // No tempo at all is a tempo of 0, and no usable meter is 0/0: neither can place a note.
    EXPECT_THROW (import (meter + "," + track), SequenceError);
    EXPECT_THROW (import (R"("tempo":{"const":1200000},)" + track), SequenceError);
    // Text that is no JSON: no tracks, an empty list without an error.
    Imported bad;
    EXPECT_TRUE (importPpsfDocument ("{\"ppsf\":", 1, bad.name, bad.sequence).empty());
    expectUntouched (bad.sequence);
}

TEST (PpsfImporter, BinaryFormFromTheRecordTables)
{
    const auto r = importFile ("fixtures/ppsf/binary.ppsf", 1);
    EXPECT_EQ (r.name, "Lead");
    EXPECT_EQ (r.sequence.ticksPerQuarter, 480);
    expectTempo (r.sequence.tempoList, { { 0, 0.0, 120.0 }, { 1920, 2.0, 90.0 } });
    // 4/4 from the start, 3/4 from tick 7680: the fifth measure.
    expectSignatures (r.sequence.timeSignatures, { { 0, 0, 4, 4 }, { 7680, 4, 3, 4 } });
    // Track 1 is the first run of note records (clip 0 adds 0); the note numbered -1 is a rest
    // that keeps its lyric.
    expectSequenceNotes (r.sequence,
                         { { 0, 480, 60, "あ" },
                           { 480, 240, 129, "" },
                           { 720, 240, 62, "い" },
                           { 960, 480, 129, "R" },
                           { 1440, 480, 64, "か" },
                           { 1920, 1920, 129, "" } });
    EXPECT_EQ (r.notes[4].phonemes, "k-a");
    EXPECT_DOUBLE_EQ (r.notes[5].placeInMeasure, 0.0);   // 1920 starts the second 4/4 measure

    // Track 2 is the run that starts over from a lower tick, shifted by clip 1's offset of 480;
    // its name is one byte per character.
    const auto second = importFile ("fixtures/ppsf/binary.ppsf", 2);
    EXPECT_EQ (second.name, "Harmonie\xc3\xa9");
    expectSequenceNotes (second.sequence, { { 0, 960, 129, "" }, { 480, 960, 55, "ら" }, { 1440, 1920, 129, "" } });

    // A track with no note records gets the lists and the closing rest only.
    expectSequenceNotes (importFile ("fixtures/ppsf/binary.ppsf", 3).sequence, { { 0, 1920, 129, "" } });
}

TEST (PpsfImporter, BadSizesEndTheImportWithAnError)
{
    const auto good = readBytes ("fixtures/ppsf/binary.ppsf");
    ASSERT_EQ (importBytes (good, 1).notes.size(), 6u);

    const size_t evts = find (good, "EVTS");
    const size_t m3ts = find (good, "M3TS");
    const size_t junk = find (good, "JUNK");
    const struct
    {
        const char* what;
        std::function<void (std::vector<char>&)> damage;
    } cases[] = {
        { "negative chunk size", [&] (auto& b) { put32 (b, evts + 4, -8); } },   // would read the chunk again forever
        { "oversized chunk size", [&] (auto& b) { put32 (b, evts + 4, 1 << 30); } },
        { "negative size of a trailing chunk", [&] (auto& b) { put32 (b, junk + 4, -12); } },
        { "negative header length",
          [&] (auto& b)
          {
              b[8] = char (0xF8);
              b[9] = char (0xFF);
          } },
        { "track sub-chunk past its chunk", [&] (auto& b) { put32 (b, m3ts + 4, 100000); } },
        { "track name length below -1", [&] (auto& b) { b[m3ts + 9 + 8 + 32] = char (-5); } },
        { "note record past its chunk",
          [&] (auto& b)
          {
              b[evts + 9] = char (0xFF);
              b[evts + 10] = char (0x7F);
          } },
        { "truncated file", [&] (auto& b) { b.resize (evts + 40); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto bytes = good;
        c.damage (bytes);
        const auto r = importBytes (bytes, 1);
        EXPECT_TRUE (r.notes.empty());
        expectUntouched (r.sequence);
    }
}

TEST (PpsfImporter, NoteNumbersAbove127AreDamageNotRests)
{
    // Binary form: one event chunk, a note whose number byte is given at tick 0 and a 62 after it. Bytes 0 to 127
    // are notes and 255 (-1) is the rest the format writes, which keeps its lyric; a byte from 128 to 254 is no
    // note the format writes and refuses the file, which gives no notes through the stream entry and an error
    // naming the number through the binary reader.
    for (int number : { 0x00, 0x7F, 0x80, 0xC3, 0xFE, 0xFF })
    {
        SCOPED_TRACE ("note number byte " + std::to_string (number));
        const auto events = chunk ("EVTS",
                                   Bytes()
                                       .append (noteRecord (0, number, 480, "a"))
                                       .append (noteRecord (480, 62, 480, "i"))
                                       .append (tempoRecord (0, 120.0))
                                       .append (meterRecord (0, 4, 4)));
        const auto r = importBytes (events.b, 1);
        if (number <= 0x7F || number == 0xFF)
        {
            expectSequenceNotes (
                r.sequence,
                { { 0, 480, number == 0xFF ? 129 : number, "x" }, { 480, 480, 62, "x" }, { 960, 1920, 129, "" } });
            continue;
        }
        EXPECT_TRUE (r.notes.empty());
        expectUntouched (r.sequence);
        Imported direct;
        juce::MemoryInputStream in (events.b.data(), events.b.size(), false);
        try
        {
            direct.notes = importPpsfBinary (in, 1, direct.name, direct.sequence);
            ADD_FAILURE() << "no error";
        }
        catch (const SequenceError& e)
        {
            EXPECT_NE (std::string (e.what()).find ("ppsf: a note at tick 0 has the note number "
                                                    + std::to_string (number) + ", above 127"),
                       std::string::npos)
                << e.what();
        }
        expectUntouched (direct.sequence);
    }

    // Document form: 127 is a note, anything above it refuses the document.
    for (int number : { 127, 128, 255, 1000 })
    {
        SCOPED_TRACE ("note_number " + std::to_string (number));
        Imported r;
        const auto read = [&]
        {
            r.notes = importPpsfDocument (R"({"ppsf":{"project":{"tempo":{"const":1200000},)"
                                          R"("meter":{"const":{"nume":4,"denomi":4}},"dvl_track":[{"name":"t",)"
                                          R"("events":[{"pos":0,"length":480,"note_number":)"
                                              + std::to_string (number) + R"(,"lyric":"a","symbols":"a"}]}]}}})",
                                          1, r.name, r.sequence);
        };
        if (number == 127)
        {
            read();
            expectSequenceNotes (r.sequence, { { 0, 480, 127, "a" }, { 480, 1920, 129, "" } });
        }
        else
        {
            EXPECT_THROW (read(), SequenceError);
            expectUntouched (r.sequence);
        }
    }
}

TEST (PpsfImporter, EventChunkTempoAndMeterRecords)
{
    // One event chunk: a note in the first measure and one after the last change, then the tempo
    // and meter records. Each file is read with a chunk after the event chunk and with the event
    // chunk closing the file: both give the same lists.
    struct Meter
    {
        int32_t tick;
        int numerator, denominator;
    };
    const auto events = [] (std::vector<std::pair<int32_t, double>> tempos, std::vector<Meter> meters, int32_t lastNote)
    {
        Bytes records;
        records.append (noteRecord (0, 60, 480, "a")).append (noteRecord (lastNote, 62, 480, "i"));
        for (const auto& [tick, bpm] : tempos)
            records.append (tempoRecord (tick, bpm));
        for (const auto& m : meters)
            records.append (meterRecord (m.tick, m.numerator, m.denominator));
        return chunk ("EVTS", records);
    };
    const struct
    {
        const char* what;
        Bytes chunk;
        std::vector<ExpectedTempo> tempo;
        std::vector<ExpectedSignature> signatures;
        double lastNoteStart;   // seconds
        int lastNumerator;
    } cases[] = {
        { "a change of metre lies at its own measure",
          events ({ { 0, 120.0 } }, { { 0, 4, 4 }, { 7680, 3, 4 } }, 9120),
          { { 0, 0.0, 120.0 } },
          { { 0, 0, 4, 4 }, { 7680, 4, 3, 4 } },
          9.5,
          3 },
        { "each change is measured under the ones before it",
          events ({ { 0, 120.0 } }, { { 0, 4, 4 }, { 7680, 3, 4 }, { 13440, 6, 8 }, { 14880, 2, 4 } }, 14880),
          { { 0, 0.0, 120.0 } },
          { { 0, 0, 4, 4 }, { 7680, 4, 3, 4 }, { 13440, 8, 6, 8 }, { 14880, 9, 2, 4 } },
          15.5,
          2 },
        { "metre records out of tick order stand at their own ticks, as in order",
          events ({ { 0, 120.0 } }, { { 0, 4, 4 }, { 7680, 3, 4 }, { 3840, 2, 4 } }, 9120),
          { { 0, 0.0, 120.0 } },
          { { 0, 0, 4, 4 }, { 3840, 2, 2, 4 }, { 7680, 6, 3, 4 } },
          9.5,
          3 },
        { "tempo changes and a metre from the start",
          events ({ { 0, 150.0 }, { 1920, 90.0 } }, { { 0, 3, 4 }, { 5760, 4, 4 } }, 5760),
          { { 0, 0.0, 150.0 }, { 1920, 1.6, 90.0 } },
          { { 0, 0, 3, 4 }, { 5760, 4, 4, 4 } },
          1.6 + 3840.0 / 720.0,
          4 },
    };
    for (const auto& c : cases)
        for (const bool closing : { false, true })
        {
            SCOPED_TRACE (std::string (c.what) + (closing ? ", the chunk closing the file" : ", a chunk after it"));
            Bytes bytes = c.chunk;
            if (! closing)
                bytes.append (chunk ("JUNK", Bytes().text ("after")));
            const auto r = importBytes (bytes.b, 1);
            expectTempo (r.sequence.tempoList, c.tempo);
            expectSignatures (r.sequence.timeSignatures, c.signatures);
            // The notes, a rest between them and the closing rest.
            ASSERT_EQ (r.notes.size(), 4u);
            EXPECT_NEAR (r.notes[2].start, c.lastNoteStart, 1e-9);
            EXPECT_EQ (r.notes[2].numerator, c.lastNumerator);
            EXPECT_DOUBLE_EQ (r.notes[2].placeInMeasure, 0.0);   // each last note starts its measure
        }
}

}   // namespace ppsfImporterTest
