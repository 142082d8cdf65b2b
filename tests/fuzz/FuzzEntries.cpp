/*
 * Hands raw bytes to the program's readers and lists each reader under a name in one table, which
 * callers walk whole or search by name. Importers that take a path get the bytes through a file in
 * a folder of the process; the other entries read them from memory. The model entries share one
 * course: create, stop on null, query or run what was accepted, destroy. Exceptions derived from
 * std::exception are swallowed only where an entry wraps the call, so from an unwrapped call they
 * reach the caller. Input files are reused from call to call, so entries that write them must not
 * run at the same time within one process.
 */
#include "tests/fuzz/FuzzEntries.h"
#include "tests/fuzz/PluginFuzzEntries.h"
#include "tests/fuzz/SettingsFuzzEntries.h"
#include "tests/fuzz/VoiceBankFuzzEntries.h"

#include "analytics/DataUseAgreement.h"
#include "analytics/UnsentEventsFile.h"
#include "extension/g2p/IG2P.h"
#include "sequence/importers/MprImporter.h"
#include "sequence/importers/PpsfImporter.h"
#include "sequence/importers/SequenceFileImport.h"
#include "sequence/importers/SvpImporter.h"
#include "sequence/qof/QOFFile.h"
#include "synthlib/core/AuxNetworkModel.h"
#include "synthlib/core/ModelDocument.h"
#include "synthlib/core/VocoderModel.h"
#include "synthlib/realtime/VocoderGenerator.h"
#include "synthlib/synthlib.h"
#include "ui/Localisation.h"

#include <juce_core/juce_core.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>
#include <exception>
#include <string>

namespace qofuzz
{
namespace
{
// The bytes as a file with the given extension, in a folder of this process.
std::string writeInput (const uint8_t* data, size_t size, const char* extension)
{
    // Made once per process; the process id in the name keeps test processes that run side by side
    // from overwriting each other's input.
    static const std::string folder = []
    {
        const auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getChildFile ("qo-fuzz-" + juce::String (int (::getpid())));
        dir.createDirectory();
        return dir.getFullPathName().toStdString();
    }();
    const std::string path = folder + "/input" + extension;
    if (FILE* f = std::fopen (path.c_str(), "wb"))
    {
        // An empty input still leaves an empty file, because opening with "wb" has already cut off
        // what the previous call wrote.
        if (size > 0)
            std::fwrite (data, 1, size, f);
        std::fclose (f);
    }
    return path;
}

// Runs the body at once, so lambdas may capture locals by reference. Only exceptions derived from
// std::exception stop here; one of another type passes through and shows up as a fault.
template <typename Body>
void quietly (Body&& body)
{
    try
    {
        body();
    }
    catch (const std::exception&)
    {
        // A refused input: the expected outcome of most mutations.
    }
}

// The whole import of a file of this extension: reader, clean-up and conversion, tracks 1 and 2.
void importAs (const uint8_t* data, size_t size, const char* extension)
{
    const auto path = writeInput (data, size, extension);
    // The file is written once, but each track has its own guard and a fresh sequence, so a
    // refusal on track 1 does not keep track 2 from being tried.
    for (int track : { 1, 2 })
        quietly (
            [&]
            {
                QO::QOSequenceData sequence;
                std::string name;
                QO::importSequenceFile (path, track, name, {}, sequence);
            });
}

void mpr (const uint8_t* data, size_t size)
{
    importAs (data, size, ".mpr");
    // The document on its own, which an archive's checksums keep mutations away from.
    quietly (
        [&]
        {
            // The same bytes are now taken as the document text itself, with no file around them.
            // One guard covers the parse and all three tracks, so the first exception ends this
            // part.
            const auto project = QO::parseMprProject (reinterpret_cast<const char*> (data), size);
            for (int track = 1; track <= 3; ++track)
            {
                QO::QOSequenceData sequence;
                std::string name;
                QO::convertMprTrack (project, track, name, sequence);
            }
        });
}

void ppsf (const uint8_t* data, size_t size)
{
    // This part runs outside quietly, so an exception from the stream import leaves the entry and
    // counts as a fault. Each track gets a new stream, which starts again at the first byte; the
    // false argument makes it read the caller's buffer without a copy.
    for (int track : { 1, 2 })
    {
        QO::QOSequenceData sequence;
        std::string name;
        juce::MemoryInputStream in (data, size, false);
        QO::importPpsfStream (in, track, name, sequence);
    }
    // Here the bytes skip the stream reader and go in as the document's text, and an exception is
    // an accepted refusal.
    quietly (
        [&]
        {
            QO::QOSequenceData sequence;
            std::string name;
            QO::importPpsfDocument (juce::String::fromUTF8 (reinterpret_cast<const char*> (data), int (size)), 1, name,
                                    sequence);
        });
}

void qof (const uint8_t* data, size_t size)
{
    quietly (
        [&]
        {
            juce::MemoryInputStream in (data, size, false);
            std::vector<QO::ImportedNote> notes;
            QO::QOSequenceData sequence;
            QO::readQOF (in, 1, notes, sequence);
        });
}

void dictionary (const uint8_t* data, size_t size)
{
    quietly (
        [&]
        {
            const auto dic = IG2P::LoadCMUDicFromBinray (data, int (std::min<size_t> (size, INT32_MAX)));
            // Look up what the dictionary holds, as the lyric conversion does.
            IG2P::ExecuteIG2P ("hello world-wide a0b", dic);
            // The first and last keys exist only in a dictionary that is not empty. With a single
            // entry both are the same word, which is then looked up twice. Taking the words from
            // the data lets the lookup reach entries that the fixed phrase above would miss.
            if (! dic.empty())
                IG2P::ExecuteIG2P (dic.begin()->first + " " + dic.rbegin()->first, dic);
        });
}

// A language file: the bytes as the one file of a language folder, the table chosen for either display
// class, and every message key looked up in it.
void language (const uint8_t* data, size_t size)
{
    // The chooser is given a whole folder, so this one is kept apart from the folder of
    // writeInput, whose input files would otherwise be among the candidates.
    static const juce::File folder = []
    {
        const auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getChildFile ("qo-fuzz-languages-" + juce::String (int (::getpid())));
        dir.createDirectory();
        return dir;
    }();
    // Each call replaces the same file, so no earlier language file lingers. For empty data JUCE
    // deletes the file, and the chooser then sees an empty folder.
    folder.getChildFile ("input.txt").replaceWithData (data, size);
    for (bool nonJapanese : { true, false })
    {
        // The table is used without a null check, so the chooser has to return one whatever the
        // file holds. No guard surrounds this either: an exception here is a fault.
        const auto table = QO::chooseTranslationTable (folder, nonJapanese);
        for (const auto& entry : QO::LocalisedMessageKeys::entries)
            (void) table->translate (entry.key, {});
    }
}

// A timbre model file: the create, then every query and a short phrase run on what it accepted.
void timbreModel (const uint8_t* data, size_t size)
{
    TimbreModel* model = TimbreModelCreate (data, int32_t (std::min<size_t> (size, INT32_MAX)));
    if (model == nullptr)
        return;
    // Zeroed first, so that a query that fills in nothing leaves the counts at 0 and the run below
    // is skipped.
    TimbreModelInfo info {};
    TimbreModelGetInfo (model, &info);
    // Goes from one below the first group to one past the last: a model with 2 groups is asked for
    // -1, 0, 1 and 2. The cap of 8 keeps a huge stated count from stretching the loop.
    for (int32_t group = -1; group <= std::min (info.decoderGroupCount, 8); ++group)
    {
        // The length query's result is not used to size this buffer, so for a longer name the size
        // argument is the only thing that tells the call where to stop.
        char name[16];
        TimbreModelGetGroupNameLength (model, group);
        TimbreModelGetGroupName (model, group, name, sizeof name);
        for (const char* key : { "decoder_group_pitch_mean", "decoder_group_pitch_std", "decoder_group_icon" })
        {
            const MetadataQuery query { key, group };
            char bytes[64];
            MetadataBuffer buffer { bytes, sizeof bytes };
            TimbreModelGetMetadataLength (model, &query);
            TimbreModelGetMetadata (model, &query, &buffer);
        }
    }
    // Four phonemes of 50 ms lie end to end from 0 to 0.2 s; two of the symbols differ only in
    // case.
    PhonemeTiming timings[4] {};
    const char* symbols[] = { "sil", "a", "-", "SIL" };
    for (int i = 0; i < 4; ++i)
    {
        timings[i].start = 0.05 * i;
        timings[i].end = 0.05 * (i + 1);
        std::strncpy (timings[i].symbol, symbols[i], sizeof timings[i].symbol);
    }
    const PhonemeTimingList list { timings, 4 };
    const int32_t frames = TimbreModelGetFrameCount (model, &list);
    // Both factors of the allocation depend on the model, so they are checked first: a negative
    // one would turn into a huge size_t, and the upper limits hold the buffer to 1000 * 4096
    // floats, about 16 MB.
    if (frames > 0 && frames <= 1000 && info.featureStride > 0 && info.featureStride <= 4096)
    {
        std::vector<float> rows (size_t (frames) * size_t (info.featureStride));
        FrameMatrix matrix { rows.data(), frames, info.featureStride };
        TimbreModelRun (model, &list, &matrix);
    }
    TimbreModelDestroy (model);
}

// The analytics files of the user folder, read the way their readers load them.
juce::String textOf (const uint8_t* data, size_t size)
{
    // The text conversion is JUCE's own for streams, which heeds a byte-order mark, so the same
    // bytes can be read as UTF-8 or UTF-16.
    juce::MemoryInputStream in (data, size, false);
    return in.readEntireStreamAsString();
}

void analyticsEvents (const uint8_t* data, size_t size)
{
    // The text serves twice: as the source of the events, and as the existing document into which
    // those events are then saved.
    const auto text = textOf (data, size);
    std::deque<MyAnalytics::AnalyticsEvent> events;
    MyAnalytics::parseUnsentEvents (text, events);
    // Saving keeps an existing document's events before the new ones.
    (void) MyAnalytics::makeUnsentEventsDocument (text, events)->toString();
}

void analyticsSettings (const uint8_t* data, size_t size)
{
    const auto stored = DataUseAgreement::readStoredAnswer (textOf (data, size));
    (void) static_cast<bool> (stored);   // how every reader of "agreed" converts it
}

// A pitch model file: the create, every query, a short phrase run and a generator stepped over the
// rows it wrote.
void pitchModel (const uint8_t* data, size_t size)
{
    PitchModel* model = PitchModelCreate (data, int32_t (std::min<size_t> (size, INT32_MAX)));
    if (model == nullptr)
        return;
    PitchModelInfo info {};
    PitchModelGetInfo (model, &info);
    // As with the timbre groups, the range takes in one index below and one past the valid ones,
    // with the same cap on a large count.
    for (int32_t singer = -1; singer <= std::min (info.singerCount, 8); ++singer)
    {
        char name[16];
        PitchModelGetSingerNameLength (model, singer);
        PitchModelGetSingerName (model, singer, name, sizeof name);
    }
    // Five phonemes of 30 ms each, 0.15 s in all, with pitch rising from 0 to 400 in steps of 100;
    // only "a" at index 3 is marked as a vowel.
    PhonemeTiming timings[5] {};
    const char* symbols[] = { "sil", "br", "k", "a", "-" };
    for (int i = 0; i < 5; ++i)
    {
        timings[i].start = 0.03 * i;
        timings[i].end = 0.03 * (i + 1);
        timings[i].pitch = float (100 * i);
        timings[i].vowel = uint8_t (i == 3);
        std::strncpy (timings[i].symbol, symbols[i], sizeof timings[i].symbol);
    }
    const PhonemeTimingList list { timings, 5 };
    const int32_t frames = PitchModelGetFrameCount (model, &list);
    // The generator below gets a bare pointer to a row, without its width, so the width must be
    // settled here: a model with fewer than 9 values a row gets neither the run nor the generator.
    if (frames > 0 && frames <= 1000 && info.curveStride >= 9 && info.curveStride <= 4096)
    {
        std::vector<float> rows (size_t (frames) * size_t (info.curveStride), 0.0f);
        FrameMatrix curve { rows.data(), frames, info.curveStride };
        PitchModelRun (model, &list, &curve);
        // Points at row 0 of what the run has just written, so the run must come first. The loop
        // then starts at row 0 again, which the generator therefore meets twice.
        const RealtimePitchFrame initial { rows.data(), 0.0f, 0.0f, 0 };
        if (RealtimePitch* generator = RealtimePitchCreate (model, &initial))
        {
            for (int32_t f = 0; f < frames; ++f)
            {
                // The last field cycles through -1 to 7: it is -1 at frame 0, 7 at frame 8 and -1
                // again at frame 9.
                const RealtimePitchFrame frame { rows.data() + size_t (f) * size_t (info.curveStride), 0.5f, 0.5f,
                                                 f % 9 - 1 };
                float out[2];
                RealtimePitchProcess (generator, &frame, out);
            }
            // The generator goes before the model it was created from, and while the rows it was
            // pointed at still exist.
            RealtimePitchDestroy (generator);
        }
    }
    PitchModelDestroy (model);
}

// A vocoder model file: the create, then the generator it accepted for a few frames of one and of
// several frames a call (the create refuses what the generator cannot run).
void vocoderModel (const uint8_t* data, size_t size)
{
    VocoderModelHandle handle = VocoderModelCreate (data, int32_t (std::min<size_t> (size, INT32_MAX)));
    if (handle == nullptr)
        return;
    quietly (
        [&]
        {
            // Only a reference is taken; the handle keeps the model. The state built from it is
            // released when the lambda ends, also on an exception, and so before
            // VocoderModelDestroy below.
            const VocoderModel& model = **handle;
            std::unique_ptr<Dorn::VocoderState, void (*) (Dorn::VocoderState*)> state (
                Dorn::VocoderStateCreate (model), [] (Dorn::VocoderState* s) { Dorn::VocoderStateRelease (s); });
            const float f0[4] = { 100.0f, 0.0f, 9000.0f, 220.0f };
            // Room for four frames, while the larger call asks for three, so both stay within the
            // arrays: 3 * 160 = 480 of the 640 samples are offered for output.
            std::vector<float> features (size_t (model.featureCount) * 4, 0.5f);
            float samples[4 * 160];
            // Both calls use the same state, so the second continues from what the first left.
            // Each reads f0 from its start: the first sees 100, the second 100, 0 and 9000.
            for (const int frames : { 1, 3 })
            {
                Dorn::VocoderFrameInput in { frames, f0, features.data() };
                Dorn::VocoderFrameOutput out { frames * 160, samples };
                Dorn::VocoderFrame (*state, in, out);
            }
        });
    VocoderModelDestroy (handle);
}

// An auxiliary model file: the create and what it read.
void auxModel (const uint8_t* data, size_t size)
{
    AuxNetworkModel* model = AuxNetworkModelCreate (data, int32_t (std::min<size_t> (size, INT32_MAX)));
    if (model == nullptr)
        return;
    size_t values = 0;
    // Visits both tensors of each pair but asks only for their sizes; the values themselves are
    // not read.
    for (const auto& pair : model->tensorPairs)
        values += pair.first.size() + pair.second.size();
    (void) values;
    AuxNetworkModelDestroy (model);
}
}   // namespace

/** Any blob through the model document load and every tensor decoding of each member. */
template <typename Decode, typename Read>
void decodeAndRead (Decode decode, Read read)
{
    // The guard covers decoding and reading together, so a value that cannot be decoded ends just
    // this attempt and the caller goes on with the next decoding or member.
    try
    {
        const Dorn::ModelTensor t = decode();
        for (int64_t i = 0; i < t.size(); ++i)
            read (t, i);
    }
    catch (const std::exception&)
    {
    }
}

void modelDocument (const uint8_t* data, size_t size)
{
    try
    {
        const picojson::value root = Dorn::ModelDocumentLoad (data, static_cast<int64_t> (size));
        // Only an object has members to walk, and get<picojson::object>() below requires that
        // type, so any other root ends here.
        if (! root.is<picojson::object>())
            return;
        for (const auto& member : root.get<picojson::object>())
        {
            // Each member goes through all three decodings whatever it holds, so refusals are
            // normal and decodeAndRead absorbs them one by one.
            const picojson::value& v = member.second;
            decodeAndRead ([&] { return Dorn::ModelTensor::untagged (v); },
                           [] (const Dorn::ModelTensor& t, int64_t i) { (void) t.floatAt (i); });
            decodeAndRead ([&] { return Dorn::ModelTensor::typedFloats (v); },
                           [] (const Dorn::ModelTensor& t, int64_t i) { (void) t.floatAt (i); });
            // Integer tensors are read back through intAt, where the two decodings above use
            // floatAt.
            decodeAndRead ([&] { return Dorn::ModelTensor::typedInts (v); },
                           [] (const Dorn::ModelTensor& t, int64_t i) { (void) t.intAt (i); });
        }
    }
    catch (const std::exception&)
    {
    }
}

// The names are more than labels: the fuzz targets select by them, and the corpus replay builds
// test names from them and matches them against its list of heavy loads. A heavy entry renamed
// only here would drop from eight parts to one without an error, and each name must stay unique
// and valid within a test name.
const std::vector<Parser>& parsers()
{
    // Built on the first call and constant from then on, so references to its elements stay valid
    // while the program runs.
    static const std::vector<Parser> all = {
        { "mpr", mpr },
        { "ppsf", ppsf },
        { "svp", [] (const uint8_t* d, size_t n) { importAs (d, n, ".svp"); } },
        { "midi", [] (const uint8_t* d, size_t n) { importAs (d, n, ".mid"); } },
        { "ust", [] (const uint8_t* d, size_t n) { importAs (d, n, ".ust"); } },
        { "ccs", [] (const uint8_t* d, size_t n) { importAs (d, n, ".ccs"); } },
        { "msqx", [] (const uint8_t* d, size_t n) { importAs (d, n, ".msqx"); } },
        { "musicxml", [] (const uint8_t* d, size_t n) { importAs (d, n, ".musicxml"); } },
        { "mxl", [] (const uint8_t* d, size_t n) { importAs (d, n, ".mxl"); } },
        { "qof", qof },
        { "dictionary", dictionary },
        { "pitch_model", pitchModel },
        { "language", language },
        { "model_document", modelDocument },
        { "timbre_model", timbreModel },
        { "timbre_synth", timbreSynth },
        { "vocoder_model", vocoderModel },
        { "aux_model", auxModel },
        { "alt_synth", altSynth },
        { "analytics_events", analyticsEvents },
        { "analytics_settings", analyticsSettings },
        { "lyrics", hostLyrics },
        { "registry", voiceRegistry },
        { "vpl", vplFile },
        { "vpl_payload", signedVplPayload },
        { "metadata", componentMetadata },
        { "loadingstate", loadingState },
        { "model_config", modelConfiguration },
        { "host_phonemes", hostPhonemes },
        { "vmot", vmotFile },
        { "developer_settings", developerSettings },
        { "plugin_state", pluginState },
        { "picture", picture },
        { "pitch_sequence", pitchSequence },
        { "lyric_text", lyricText },
        { "musical_view_frame", musicalViewFrame },
    };
    return all;
}

const Parser& parser (std::string_view name)
{
    // A linear search in which the first match wins; the reference returned points into the static
    // table, so callers may keep it.
    for (const auto& p : parsers())
        if (p.name == name)
            return p;
    // A string_view need not end in a zero byte, hence the explicit length. With no entry to refer
    // to, the function cannot return, so a mistyped name stops the program at once.
    std::fprintf (stderr, "no parser named %.*s\n", int (name.size()), name.data());
    std::abort();
}
}   // namespace qofuzz
