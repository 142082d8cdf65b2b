// Import time against the number of tempo and metre records: binary ppsf tempo records, ppsf metre
// records out of tick order, ccs <Time> elements out of order, project-archive tempo and bar events,
// MIDI time signatures that share one tick, MIDI tempo events spread over two tracks, svp tempo marks
// and meters out of order, and MusicXML measures that each change metre and tempo. Each form is read at 10,000
// and 100,000 records; a summary prints the ratio of the two times, which is near 10 when the reading grows as
// n log n and near 100 when it grows with the square.
#include "bench/support/CollectingReporter.h"
#include "sequence/importers/CcsImporter.h"
#include "sequence/importers/MidiImporter.h"
#include "sequence/importers/MprImporter.h"
#include "sequence/importers/MusicXmlImporter.h"
#include "sequence/importers/PpsfImporter.h"
#include "sequence/importers/SvpImporter.h"

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace QO;

namespace
{

// A fixed shuffle of 1 .. n - 1: the positions of the records that follow the one at 0.
std::vector<uint32_t> shuffled (uint32_t n)
{
    // Holds n - 1 positions, 1 to n - 1, so a caller that writes its own record at 0 ends up with
    // exactly n. For n of 0 or 1 the list is empty and the swap loop does not run.
    std::vector<uint32_t> order;
    for (uint32_t i = 1; i < n; ++i)
        order.push_back (i);
    // The constant seed gives the same order for the same n, so runs can be compared, and the
    // 10,000 and 100,000 inputs are rebuilt identically each time.
    juce::Random random (66);
    // Fisher-Yates from the back: nextInt (i) yields 0 to i - 1, so slot i - 1 may swap with
    // itself or with an earlier slot, and is not touched again afterwards.
    for (size_t i = order.size(); i > 1; --i)
        std::swap (order[i - 1], order[size_t (random.nextInt (int (i)))]);
    return order;
}

// Chained writer for little-endian binary data, the byte order of the framework's writeShort and
// writeInt. Each call appends at the end and returns the object, so the order of a chain is the
// order of the bytes.
struct Bytes
{
    juce::MemoryOutputStream out;
    // Keeps only the low eight bits of v, so callers must pass values that fit in one byte.
    Bytes& u8 (int v)
    {
        out.writeByte (char (v));
        return *this;
    }
    Bytes& i16 (int v)
    {
        out.writeShort (short (v));
        return *this;
    }
    Bytes& i32 (int32_t v)
    {
        out.writeInt (v);
        return *this;
    }
    // Writes the characters alone, with neither a length nor a terminator; where a string must end
    // in a zero, the caller adds u8 (0).
    Bytes& text (const char* s)
    {
        out.write (s, std::strlen (s));
        return *this;
    }
};

// One EVTS chunk: a note record, then `tempos` (tick, bpm) and `meters` (tick, numerator).
juce::MemoryBlock ppsfEvents (const std::vector<std::pair<int32_t, int>>& tempos,
                              const std::vector<std::pair<int32_t, int>>& meters)
{
    Bytes payload;
    // The 16-bit length counts the bytes after itself: 4 + 1 + 4 for the two integers and the note
    // number between them, 8 zeros, then 2 + 1 + 2 for "a" with its zero, a lone zero and "a" with
    // its zero, 22 in all. A change to the fields below must change this sum too.
    payload.u8 (8).i16 (4 + 1 + 4 + 8 + 2 + 1 + 2).i32 (0).u8 (60).i32 (480);
    for (int i = 0; i < 8; ++i)
        payload.u8 (0);
    payload.text ("a").u8 (0).u8 (0).text ("a").u8 (0);
    // Tempo and metre records both start with 9, 0 and the tick and both take 12 bytes; they
    // differ only after the tick. Here that is bpm times 10000 in 32 bits (120 becomes 1200000)
    // and two zero bytes.
    for (const auto& [tick, bpm] : tempos)
        payload.u8 (9).u8 (0).i32 (tick).i32 (bpm * 10000).i16 (0);
    // After the tick come a constant 4, the numerator and four zero bytes.
    for (const auto& [tick, numerator] : meters)
        payload.u8 (9).u8 (0).i32 (tick).u8 (4).u8 (numerator).i32 (0);
    // The size stands before the data, so the payload is finished first and then copied in behind
    // the tag. With 10,000 tempos and one metre it is 25 + 120,000 + 12 = 120,037 bytes.
    Bytes file;
    file.text ("EVTS").i32 (int32_t (payload.out.getDataSize()));
    file.out.write (payload.out.getData(), payload.out.getDataSize());
    return file.out.getMemoryBlock();
}

// Shared loop of the two ppsf benchmarks. The counts are compared on each pass, so an import that
// drops or merges records is reported as an error and not as a fast time.
void importPpsfBytes (benchmark::State& state, const juce::MemoryBlock& bytes, size_t expectedSignatures,
                      size_t expectedTempos)
{
    for (auto _ : state)
    {
        // The stream refers to the caller's block without copying it, so the block must outlive
        // the loop. A new stream per pass starts reading at byte 0 again.
        juce::MemoryInputStream in (bytes, false);
        std::string name;
        // A new sequence per pass keeps the counts below to what this one import added.
        QOSequenceData sequence;
        const auto notes = importPpsfStream (in, 1, name, sequence);
        if (notes.empty() || sequence.timeSignatures.size() != expectedSignatures
            || sequence.tempoList.size() != expectedTempos)
            state.SkipWithError ("the ppsf file did not import as built");
        benchmark::DoNotOptimize (notes.data());
    }
}

// Binary ppsf: n tempo records in tick order, read backwards by the tempo pass.
void BM_PpsfTempoRecords (benchmark::State& state)
{
    const auto n = int32_t (state.range (0));
    std::vector<std::pair<int32_t, int>> tempos;
    // Ticks reach 99,999 * 480 = 47,999,520, well within 32 bits. The bpm runs from 100 to 149 and
    // starts over, so neighbouring records always differ in tempo.
    for (int32_t i = 0; i < n; ++i)
        tempos.push_back ({ i * 480, 100 + i % 50 });
    importPpsfBytes (state, ppsfEvents (tempos, { { 0, 4 } }), 1, size_t (n));
}

// Binary ppsf: n metre records, the first at tick 0 and the others at shuffled ticks.
void BM_PpsfMetersOutOfOrder (benchmark::State& state)
{
    const auto n = uint32_t (state.range (0));
    std::vector<std::pair<int32_t, int>> meters { { 0, 4 } };
    // Odd positions get numerator 4 and even ones 3. In tick order, position 1 therefore repeats
    // the 4 of the record at tick 0, and the expected count of n includes that repeat.
    for (uint32_t i : shuffled (n))
        meters.push_back ({ int32_t (i * 1920), 3 + int (i % 2) });
    importPpsfBytes (state, ppsfEvents ({ { 0, 120 } }, meters), n, 1);
}

// ccs: n <Time> elements, the first at clock 0 and the others at shuffled clocks.
void BM_CcsTimesOutOfOrder (benchmark::State& state)
{
    const auto n = uint32_t (state.range (0));
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?><Scenario><Sequence><Scene><Units><Unit><Song>"
                       "<Tempo><Sound Clock=\"0\" Tempo=\"120\"/></Tempo><Beat><Time Clock=\"0\" Beats=\"4\" "
                       "BeatType=\"4\"/>";
    // The clocks are products of unsigned 32-bit values; the largest, 99,999 * 3840 = 383,996,160,
    // does not wrap. The first <Time> is already in the text, which makes n together with these.
    for (uint32_t i : shuffled (n))
        text += "<Time Clock=\"" + std::to_string (i * 3840) + "\" Beats=\"" + std::to_string (3 + i % 2)
            + "\" BeatType=\"4\"/>";
    text += "</Beat><Score><Note Clock=\"0\" PitchStep=\"0\" PitchOctave=\"4\" Duration=\"960\" Lyric=\"a\"/></Score>"
            "</Song></Unit></Units></Scene></Sequence></Scenario>";
    // The importer takes a path, so the document is written once before the timing, while each
    // pass includes opening and reading the file.
    const auto file = juce::File::createTempFile (".ccs");
    file.replaceWithText (text);
    const auto path = file.getFullPathName().toStdString();
    for (auto _ : state)
    {
        std::string name;
        QOSequenceData sequence;
        const auto notes = importCcs (path.c_str(), 1, name, sequence);
        if (notes.empty() || sequence.timeSignatures.size() != n)
            state.SkipWithError ("the ccs file did not import as built");
        benchmark::DoNotOptimize (notes.data());
    }
    // Removed only after the last pass, since each pass reads the file again.
    file.deleteFile();
}

// Project archive document: n tempo events and n bar events, both in order.
void BM_MprTempoAndBars (benchmark::State& state)
{
    const auto n = int32_t (state.range (0));
    std::string tempo, bars;
    // Tempo events are placed by tick, 480 apart, and bar events by bar index. The numerators
    // alternate 3, 4, 3, so each bar event is a real change from the one before it.
    for (int32_t i = 0; i < n; ++i)
    {
        if (i > 0)
        {
            tempo += ',';
            bars += ',';
        }
        tempo += "{\"pos\":";
        tempo += std::to_string (i * 480);
        tempo += ",\"value\":";
        tempo += std::to_string (10000 + i % 5000);
        tempo += '}';
        bars += "{\"bar\":";
        bars += std::to_string (i);
        bars += ",\"numer\":";
        bars += std::to_string (3 + i % 2);
        bars += ",\"denom\":4}";
    }
    const std::string json = "{\"version\":{\"major\":6},\"masterTrack\":{\"tempo\":{\"events\":[" + tempo
        + "]},\"timeSig\":{\"events\":[" + bars
        + "]}},\"tracks\":[{\"type\":0,\"name\":\"t\",\"parts\":[{\"pos\":0,\"duration\":1920,\"notes\":[{\"lyric\":"
          "\"a\",\"phoneme\":\"a\",\"pos\":0,\"duration\":480,\"number\":60}]}]}]}";
    for (auto _ : state)
    {
        std::string name;
        QOSequenceData sequence;
        // The JSON text is parsed again on each pass, so the time covers both the parse and the
        // conversion. Building the text stays outside, and no archive is unpacked.
        const auto notes = convertMprTrack (parseMprProject (json.data(), json.size()), 1, name, sequence);
        if (notes.empty() || sequence.timeSignatures.size() != size_t (n))
            state.SkipWithError ("the project document did not import as built");
        benchmark::DoNotOptimize (notes.data());
    }
}

// MIDI: n time signatures at one tick (after a first one at 0), then one note.
void BM_MidiSignaturesAtOneTick (benchmark::State& state)
{
    const auto n = int (state.range (0));
    juce::MidiMessageSequence conductor;
    conductor.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0);
    // All n - 1 events carry time 1920. The sequence keeps events of equal time in the order they
    // were added, so the file holds numerators 4, 3, 4, 3 and so on at that one tick.
    for (int i = 1; i < n; ++i)
        conductor.addEvent (juce::MidiMessage::timeSignatureMetaEvent (3 + i % 2, 4), 1920);
    // The note has a track of its own, added after the conductor, which is why the import below
    // asks for track 2.
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::noteOn (1, 60, juce::uint8 (100)), 0);
    track.addEvent (juce::MidiMessage::noteOff (1, 60), 480);
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (conductor);
    midi.addTrack (track);
    juce::MemoryOutputStream out;
    midi.writeTo (out);
    const auto bytes = out.getMemoryBlock();
    for (auto _ : state)
    {
        juce::MemoryInputStream in (bytes, false);
        std::string name;
        QOSequenceData sequence;
        const auto notes = importMidi (in, 2, name, sequence);
        // The import must keep each of the n signatures, including those that a later one at the
        // same tick follows; collapsing them to one would fail here.
        if (notes.empty() || sequence.timeSignatures.size() != size_t (n))
            state.SkipWithError ("the MIDI file did not import as built");
        benchmark::DoNotOptimize (notes.data());
    }
}

// MIDI: n tempo events spread over two tracks, each track's in time order, the two interleaved.
void BM_MidiTemposInTwoTracks (benchmark::State& state)
{
    const auto n = int (state.range (0));
    juce::MidiMessageSequence first, second;
    // Even i go to the first track and odd i to the second: ticks 0, 20, 40 against 10, 30, 50.
    // Neither track holds the whole map, so the importer has to merge them. The values are
    // microseconds per quarter note, from 400000 (150 bpm), and all differ as long as n is at most
    // 200,000.
    for (int i = 0; i < n; ++i)
        (i % 2 == 0 ? first : second).addEvent (juce::MidiMessage::tempoMetaEvent (400000 + i % 200000), i * 10);
    // addEvent inserts by time, so the note-on goes before the tempo at tick 10 and the note-off
    // lands between those at 470 and 490, although both are added last.
    second.addEvent (juce::MidiMessage::noteOn (1, 60, juce::uint8 (100)), 0);
    second.addEvent (juce::MidiMessage::noteOff (1, 60), 480);
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (first);
    midi.addTrack (second);
    juce::MemoryOutputStream out;
    midi.writeTo (out);
    const auto bytes = out.getMemoryBlock();
    for (auto _ : state)
    {
        juce::MemoryInputStream in (bytes, false);
        std::string name;
        QOSequenceData sequence;
        const auto notes = importMidi (in, 2, name, sequence);
        if (notes.empty() || sequence.tempoList.size() != size_t (n))
            state.SkipWithError ("the MIDI file did not import as built");
        benchmark::DoNotOptimize (notes.data());
    }
}

// svp: n tempo marks and n meters, both arrays shuffled after their first element.
void BM_SvpTempoAndMetersOutOfOrder (benchmark::State& state)
{
    const auto n = uint32_t (state.range (0));
    std::string tempo = "{\"position\":0,\"bpm\":120}", meter = "{\"index\":0,\"numerator\":4,\"denominator\":4}";
    for (uint32_t i : shuffled (n))
    {
        tempo += ",{\"position\":";
        // The cast widens before the multiplication: 7 * 705600000 = 4,939,200,000 is already past
        // the unsigned 32-bit limit of 4,294,967,295, and wrapped positions would pile marks up in
        // the wrong places.
        tempo += std::to_string (uint64_t (i) * 705600000u);
        tempo += ",\"bpm\":";
        tempo += std::to_string (60 + i % 120);
        tempo += '}';
        // Meters are placed by index, not by position, and share the shuffle with the tempo marks,
        // so both arrays are out of order in the same way.
        meter += ",{\"index\":";
        meter += std::to_string (i);
        meter += ",\"numerator\":";
        meter += std::to_string (3 + i % 2);
        meter += ",\"denominator\":4}";
    }
    // Converted to the framework's string once, ahead of the loop, so the timed part starts from
    // text in memory.
    const juce::String text ("{\"time\":{\"tempo\":[" + tempo + "],\"meter\":[" + meter
                             + "]},\"tracks\":[{\"name\":\"t\",\"mainGroup\":{\"notes\":[{\"onset\":0,"
                               "\"duration\":705600000,\"lyrics\":\"a\",\"pitch\":60}]}}]}");
    for (auto _ : state)
    {
        std::string name;
        QOSequenceData sequence;
        const auto notes = importSvpText (text, 1, name, sequence);
        if (notes.empty() || sequence.timeSignatures.size() != n)
            state.SkipWithError ("the svp document did not import as built");
        benchmark::DoNotOptimize (notes.data());
    }
}

// MusicXML: n measures, each with a time signature, a tempo and a note, so the lists are used between
// the changes.
void BM_MusicXmlMeasuresWithTimeAndTempo (benchmark::State& state)
{
    const auto n = int (state.range (0));
    std::string text = "<?xml version=\"1.0\"?><score-partwise><part-list><score-part id=\"P1\"><part-name>V"
                       "</part-name></score-part></part-list><part id=\"P1\">";
    for (int i = 0; i < n; ++i)
    {
        // With one division per quarter note, a duration equal to the beat count fills the measure
        // exactly: 3 in a 3/4 measure, 4 in a 4/4 one. No gap or overlap arises between measures.
        const int beats = 3 + i % 2;
        text += "<measure><attributes><divisions>1</divisions><time><beats>" + std::to_string (beats)
            + "</beats><beat-type>4</beat-type></time></attributes><sound tempo=\"" + std::to_string (60 + i % 120)
            + "\"/><note><pitch><step>C</step><octave>4</octave></pitch><duration>" + std::to_string (beats)
            + "</duration><voice>1</voice></note></measure>";
    }
    text += "</part></score-partwise>";
    const auto file = juce::File::createTempFile (".musicxml");
    file.replaceWithText (text);
    const auto path = file.getFullPathName().toStdString();
    for (auto _ : state)
    {
        std::string name;
        QOSequenceData sequence;
        const auto notes = importMusicXmlFile (path.c_str(), 1, name, sequence);
        // One note per measure allows an exact comparison of the note count, where the other forms
        // only ask that some note was read.
        if (notes.size() != size_t (n) || sequence.timeSignatures.size() != size_t (n))
            state.SkipWithError ("the score did not import as built");
        benchmark::DoNotOptimize (notes.data());
    }
    file.deleteFile();
}

// The summary looks times up by these strings, which must equal the function names registered
// below. A misspelt or unlisted form is left out of the summary without a message.
const char* const kForms[] = { "BM_PpsfTempoRecords",
                               "BM_PpsfMetersOutOfOrder",
                               "BM_CcsTimesOutOfOrder",
                               "BM_MprTempoAndBars",
                               "BM_MidiSignaturesAtOneTick",
                               "BM_MidiTemposInTwoTracks",
                               "BM_SvpTempoAndMetersOutOfOrder",
                               "BM_MusicXmlMeasuresWithTimeAndTempo" };

}   // namespace

// Each Arg is appended to the benchmark's name, as in "BM_PpsfTempoRecords/10000", and main
// rebuilds these names. Changing a size here means changing the suffixes there. The unit affects
// the console table only; the reporter keeps seconds.
BENCHMARK (BM_PpsfTempoRecords)->Arg (10000)->Arg (100000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_PpsfMetersOutOfOrder)->Arg (10000)->Arg (100000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_CcsTimesOutOfOrder)->Arg (10000)->Arg (100000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_MprTempoAndBars)->Arg (10000)->Arg (100000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_MidiSignaturesAtOneTick)->Arg (10000)->Arg (100000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_MidiTemposInTwoTracks)->Arg (10000)->Arg (100000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SvpTempoAndMetersOutOfOrder)->Arg (10000)->Arg (100000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_MusicXmlMeasuresWithTimeAndTempo)->Arg (10000)->Arg (100000)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    // Prints the usual console table while storing the times that the summary reads after the run.
    qobench::CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    std::printf ("\nCPU time per import, same run (100,000 records / 10,000 records):\n");
    for (const char* form : kForms)
    {
        // The lookup gives 0 for a benchmark that did not run, for instance one excluded by a
        // filter on the command line. The test below then skips the line, which also avoids
        // dividing by zero.
        const double small = reporter.cpuSeconds (std::string (form) + "/10000");
        const double large = reporter.cpuSeconds (std::string (form) + "/100000");
        // Growth as n log n would give 10 * 5 / 4 = 12.5, so a ratio a little above 10 is expected
        // even from a sort.
        if (small > 0.0 && large > 0.0)
            std::printf ("  %-38s %10.2f ms %10.2f ms  ratio %6.1f\n", form, small * 1e3, large * 1e3, large / small);
    }
    benchmark::Shutdown();
    return 0;
}
