// The two readers the import entry holds itself: svp documents (units to ticks, main group or
// library groups, pitch -1 as a rest) and standard MIDI files (tempo and metre from every track,
// one monophonic line per track, solfège lyrics), on hand-made files and the real samples.
#include "tests/sequence/importers/ImportTestSupport.h"

#include "sequence/NoteConstruction.h"
#include "sequence/SequenceError.h"
#include "sequence/importers/MidiImporter.h"
#include "sequence/importers/SequenceFileImport.h"
#include "sequence/importers/SvpImporter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

namespace svpMidiImportTest
{

using namespace QO;
using namespace qotest;

namespace
{
Imported readFile (const std::string& path, int track)
{
    Imported r;
    r.notes = readSequenceFile (path, track, r.name, r.sequence);
    return r;
}

// A type-1 file: track 0 holds the given meta events, track 1 the given note events.
struct MidiEvents
{
    std::vector<juce::MidiMessage> conductor;
    std::vector<juce::MidiMessage> notes;
    int ticksPerQuarter = 480;
};

Imported importMidiEvents (const MidiEvents& events, int track = 2)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (events.ticksPerQuarter);
    for (const auto* list : { &events.conductor, &events.notes })
    {
        juce::MidiMessageSequence seq;
        for (const auto& m : *list)
            seq.addEvent (m);
        file.addTrack (seq);
    }
    juce::MemoryOutputStream out;
    file.writeTo (out);
    juce::MemoryInputStream in (out.getData(), out.getDataSize(), false);
    Imported r;
    r.notes = importMidi (in, track, r.name, r.sequence);
    return r;
}

juce::MidiMessage at (juce::MidiMessage m, double tick)
{
    m.setTimeStamp (tick);
    return m;
}

juce::MidiMessage on (int note, double tick)
{
    return at (juce::MidiMessage::noteOn (1, note, juce::uint8 (100)), tick);
}
juce::MidiMessage off (int note, double tick)
{
    return at (juce::MidiMessage::noteOff (1, note), tick);
}
}   // namespace

TEST (SvpReader, NotesGapRestAndClosingRest)
{
    const auto r = readFile (fixture ("fixtures/svp/two-tracks.svp"), 1);
    EXPECT_EQ (r.name, "Main");
    EXPECT_EQ (r.sequence.name, "Main");
    EXPECT_EQ (r.sequence.ticksPerQuarter, 960);
    // Positions of 705,600,000 units per quarter become ticks at 960.
    expectTempo (r.sequence.tempoList, { { 0, 0.0, 120.0 }, { 0, 0.0, 120.0 }, { 3840, 2.0, 60.0 } });
    expectSignatures (r.sequence.timeSignatures, { { 0, 0, 4, 4 } });
    // The gap rest's length is the following note's (1920), not the gap's own.
    expectSequenceNotes (
        r.sequence,
        { { 0, 960, 60, "ら" }, { 960, 1920, 129, "" }, { 1920, 1920, 62, "り" }, { 3840, 3840, 129, "" } });
    ASSERT_EQ (r.notes.size(), 4u);
    EXPECT_EQ (r.notes[0].phonemes, "r-a");
    EXPECT_DOUBLE_EQ (r.notes[3].start, 2.0);
    EXPECT_DOUBLE_EQ (r.notes[3].end, 6.0);   // four quarters at 60 bpm
    EXPECT_DOUBLE_EQ (r.notes[3].placeInMeasure, 0.0);
}

TEST (SvpReader, LibraryGroupsAndRestPitch)
{
    // The main group is empty: the first referenced library group with notes is read (a missing
    // and an empty group come before it); pitch -1 is a rest sung as "sil".
    const auto r = readFile (fixture ("fixtures/svp/two-tracks.svp"), 2);
    EXPECT_EQ (r.name, "Grouped");
    expectSequenceNotes (r.sequence, { { 0, 960, 129, "a" }, { 960, 960, 57, "i" }, { 1920, 3840, 129, "" } });
    EXPECT_EQ (r.notes[0].phonemes, "sil");

    // The real one-note template.
    const auto t = readFile (fixture ("svp/sdercolin-utaformatix3/template.svp"), 1);
    expectSequenceNotes (t.sequence, { { 0, 960, 60, "la" }, { 960, 3840, 129, "" } });
}

TEST (SvpReader, NothingToReadAndCaughtFailures)
{
    // A track number beyond the tracks, and malformed JSON: an empty list, nothing touched.
    for (int track : { 0, 3 })
    {
        const auto r = readFile (fixture ("fixtures/svp/two-tracks.svp"), track);
        EXPECT_TRUE (r.notes.empty());
        expectUntouched (r.sequence);
    }
    Imported bad;
    EXPECT_TRUE (importSvpText ("{\"tracks\": [", 1, bad.name, bad.sequence).empty());
    expectUntouched (bad.sequence);
    // Text the JSON parser cannot read safely is refused before parsing: deep nesting, and
    // numbers too long for its integer arithmetic (a long fraction is fine).
    for (const std::string& text :
         { std::string (300, '[') + std::string (300, ']'), std::string ("{\"tracks\":[12345678901234567890]}"),
           std::string ("{\"tracks\":[1e1234567890]}") })
        EXPECT_THROW (importSvpText (text, 1, bad.name, bad.sequence), SequenceError) << text.substr (0, 40);
    EXPECT_NO_THROW (importSvpText ("{\"tracks\":[0.12345678901234567890123, -1.5e-300, \"12345678901234567890123\"]}",
                                    1, bad.name, bad.sequence));

    // Pitches are MIDI keys: 127 is the highest note, anything above it is refused.
    const auto onePitch = [] (int pitch)
    {
        return R"({"tracks":[{"name":"n","mainGroup":{"notes":[{"onset":0,"duration":705600000,"lyrics":"a","pitch":)"
            + std::to_string (pitch) + "}]}}]}";
    };
    EXPECT_EQ (importSvpText (onePitch (127), 1, bad.name, bad.sequence).front().noteNumber, 127);
    for (int pitch : { 128, 129, 255 })
        EXPECT_THROW (importSvpText (onePitch (pitch), 1, bad.name, bad.sequence), SequenceError) << pitch;

    // A reader failure (a 0/4 meter) is caught by the import entry: no notes, the sequence as it was.
    const auto doc = R"({"time":{"meter":[{"index":0,"numerator":0,"denominator":4}]},
        "tracks":[{"name":"n","mainGroup":{"notes":[{"onset":0,"duration":705600000,"lyrics":"a","pitch":60}]}}]})";
    Imported direct;
    EXPECT_THROW (importSvpText (doc, 1, direct.name, direct.sequence), SequenceError);
    const juce::File file = juce::File::createTempFile (".svp");
    file.replaceWithText (doc);
    QOSequenceData sequence = untouchedSequence();
    std::string name;
    EXPECT_TRUE (importSequenceFile (file.getFullPathName().toStdString(), 1, name, {}, sequence).empty());
    expectUntouched (sequence);
    file.deleteFile();
}

TEST (MidiReader, ChordsAndOverlapsMakeOneLine)
{
    // A chord keeps its lowest note; a note is cut where the next begins, and its late note-off
    // is ignored; a note still pending at the end of the track is dropped.
    const auto r = importMidiEvents ({ {},
                                       { on (60, 0), on (64, 0), off (60, 480), off (64, 480), on (60, 960),
                                         on (62, 1200), off (60, 1440), off (62, 1680), on (67, 2000) } });
    expectSequenceNotes (r.sequence,
                         { { 0, 480, 60, "ド" },
                           { 480, 240, 129, "" },
                           { 960, 240, 60, "ド" },
                           { 1200, 480, 62, "レ" },
                           { 1680, 1920, 129, "" } });
    EXPECT_EQ (r.sequence.ticksPerQuarter, 480);
    EXPECT_EQ (r.sequence.trackIndex, 1);
}

TEST (MidiReader, TempoMetreAndNames)
{
    MidiEvents events;
    events.conductor = { at (juce::MidiMessage::tempoMetaEvent (500000), 0),      // 120 bpm at 0: replaces the list
                         at (juce::MidiMessage::tempoMetaEvent (1000000), 960),   // 60 bpm
                         at (juce::MidiMessage::timeSignatureMetaEvent (3, 4), 0),
                         at (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 2000) };
    events.notes = { at (juce::MidiMessage::textMetaEvent (3, "first name"), 0), on (60, 0), off (60, 480),
                     at (juce::MidiMessage::textMetaEvent (3, "Vocal"), 480) };
    const auto r = importMidiEvents (events);
    expectTempo (r.sequence.tempoList, { { 0, 0.0, 120.0 }, { 960, 1.0, 60.0 } });
    // The change at 2000 lies inside measure 1 (2000 / 1440) and moves to its start.
    expectSignatures (r.sequence.timeSignatures, { { 0, 0, 3, 4 }, { 1440, 1, 4, 4 } });
    EXPECT_EQ (r.name, "Vocal");
    EXPECT_EQ (r.sequence.name, "Vocal");

    // Tempo events of every track are taken in time order, the note track's between the conductor's.
    auto twoTracks = events;
    twoTracks.notes.push_back (at (juce::MidiMessage::tempoMetaEvent (750000), 480));   // 80 bpm
    expectTempo (importMidiEvents (twoTracks).sequence.tempoList,
                 { { 0, 0.0, 120.0 }, { 480, 0.5, 80.0 }, { 960, 1.25, 60.0 } });

    // The conductor track has no notes: only the closing rest over 4 quarters.
    const auto conductor = importMidiEvents (events, 1);
    expectSequenceNotes (conductor.sequence, { { 0, 1920, 129, "" } });
    // Beyond the tracks: nothing.
    const auto none = importMidiEvents (events, 3);
    EXPECT_TRUE (none.notes.empty());
    EXPECT_EQ (none.name, "");
    expectUntouched (none.sequence);
}

TEST (MidiReader, DataBytesAbove127AreDamageNotNotes)
{
    // A one-track file, written byte by byte (the framework refuses to make such events): a note-on
    // with the given key and velocity at tick 0, its note-off with the same key at tick 480.
    const auto file = [] (int key, int velocity, int offVelocity = 0x40)
    {
        const auto be = [] (uint32_t v, int bytes)
        {
            std::string s;
            for (int i = bytes - 1; i >= 0; --i)
                s += char ((v >> (8 * i)) & 0xFF);
            return s;
        };
        const std::string events { 0x00,        char (0x90), char (key), char (velocity),    char (0x83),
                                   0x60,        char (0x80), char (key), char (offVelocity), 0x00,
                                   char (0xFF), 0x2F,        0x00 };
        return "MThd" + be (6, 4) + be (0, 2) + be (1, 2) + be (480, 2) + "MTrk" + be (uint32_t (events.size()), 4)
            + events;
    };

    // Through the import entry only key 127 gives a note; every other key byte is a damaged file
    // that gives none and leaves the sequence as it was.
    for (int key : { 0x7F, 0x80, 0x81, 0xC3, 0xFF })
    {
        SCOPED_TRACE ("key byte " + std::to_string (key));
        TempFile midi ("song.mid", file (key, 0x64));
        const auto r = readFile (midi.path(), 1);
        if (key == 0x7F)
            expectSequenceNotes (r.sequence, { { 0, 480, 127, "ソ" }, { 480, 1920, 129, "" } });
        else
        {
            std::vector<int32_t> numbers;
            for (const auto& n : r.sequence.notes)
                numbers.push_back (n.noteNumber);
            EXPECT_TRUE (r.notes.empty()) << "notes " << ::testing::PrintToString (numbers);
            expectUntouched (r.sequence);
        }
    }

    // The reader itself names the damage, for a key or a velocity with the high bit set.
    expectEachRefused (importMidiFile, "song.mid", "MIDI",
                       { { "key 0x80", file (0x80, 0x64) },
                         { "key 0xFF", file (0xFF, 0x64) },
                         { "note-on velocity 0xC0", file (0x40, 0xC0) },
                         { "note-off velocity 0x80", file (0x40, 0x64, 0x80) } });
}

TEST (MidiReader, RealSampleFiles)
{
    // Format 1, 960 per quarter: the conductor's tempo and 4/4, and 18 notes in track 2.
    const auto a = readFile (fixture ("midi/cuthbertLab-music21/test01.mid"), 2);
    EXPECT_EQ (a.sequence.ticksPerQuarter, 960);
    int sung = 0;
    for (const auto& n : a.sequence.notes)
        sung += n.noteNumber != 129;
    EXPECT_EQ (sung, 18);
    EXPECT_EQ (a.sequence.notes.back().lengthTicks, 4 * 960);

    // Four tempos (120, 110, 90, 60) in a format-0 file.
    const auto tempos = readFile (fixture ("midi/cuthbertLab-music21/test10.mid"), 1);
    ASSERT_EQ (tempos.sequence.tempoList.size(), 4u);
    EXPECT_NEAR (tempos.sequence.tempoList[3].bpm, 60.0, 1e-6);

    // A pick-up bar of 1/4, then 4/4.
    const auto pickup = readFile (fixture ("midi/cuthbertLab-music21/test02.mid"), 2);
    ASSERT_GE (pickup.sequence.timeSignatures.size(), 2u);
    EXPECT_EQ (pickup.sequence.timeSignatures[0].numerator, 1);
    EXPECT_EQ (pickup.sequence.timeSignatures[1].tick, 1024u);

    // Every sample reads without failing, on every track it has.
    for (const char* name : { "test01", "test02", "test05", "test06", "test08", "test10", "test11", "test14", "test15",
                              "test17", "test18", "test21" })
    {
        SCOPED_TRACE (name);
        const auto r = readFile (fixture (std::string ("midi/cuthbertLab-music21/") + name + ".mid"), 1);
        EXPECT_FALSE (r.notes.empty());
        EXPECT_EQ (r.sequence.notes.size(), r.notes.size());
    }
}

}   // namespace svpMidiImportTest
