// The build job's sequence step against the echoing double: whose pitch and timbre rows depend only
// on the phoneme sounding, so an incremental encode must give what a full encode gives.
#include "engine/runtime/SequenceSourceEncoder.h"

#include "engine/records/FrameArrayPool.h"
#include "sequence/qof/QOFFile.h"
#include "tests/engine/support/SynthDouble.h"

#include <gtest/gtest.h>

#include <cstring>

namespace sequenceSourceEncoderTest
{

using namespace enginetest;
using RozovAR::Resource::PreComputeData;

namespace
{
DornNote note (double start, double end, float pitch, std::vector<const char*> phonemes = { "a" })
{
    DornNote n {};
    n.start = start;
    n.end = end;
    n.pitch = pitch;
    n.phonemeCount = (int32_t) phonemes.size();
    for (size_t i = 0; i < phonemes.size(); ++i)
        std::strncpy (n.phonemes[i], phonemes[i], 8);
    return n;
}

DornNote rest (double start, double end)
{
    DornNote n = note (start, end, -10000.0f, { "sil" });
    n.restFlag = 1;
    return n;
}

SequenceSourceInfo noteSource (const std::vector<DornNote>& notes)
{
    SequenceSourceInfo s;
    s.type = SequenceSourceType::DornNote;
    s.filePath = kLyricEditorSourcePath;
    s.trackNumber = 1;
    s.notes = notes;
    return s;
}

/** Syllables of 0.25 s with a 0.5 s rest after every fourth: rests every 1.5 s. */
std::vector<DornNote> song (double seconds, double firstStart = 0.0)
{
    std::vector<DornNote> notes;
    if (firstStart > 0.0)
        notes.push_back (rest (0.0, firstStart));
    double t = firstStart;
    for (int i = 0; t + 1.5 <= seconds; ++i)
    {
        for (int k = 0; k < 4; ++k, t += 0.25)
            notes.push_back (note (t, t + 0.25, (float) (100 * ((i + k) % 7)), { k % 2 ? "k" : "s", "a" }));
        notes.push_back (rest (t, t + 0.5));
        t += 0.5;
    }
    return notes;
}

struct Encoded
{
    std::shared_ptr<PreComputeData> data = std::make_shared<PreComputeData>();
    juce::String message;
};

Encoded encode (const std::vector<DornNote>& notes, const std::shared_ptr<RozovAR::Resource::ModelData>& voice,
                std::shared_ptr<PreComputeData> previous = nullptr)
{
    Encoded e;
    if (previous != nullptr)
        e.data = std::make_shared<PreComputeData> (*previous);   // the build job's private copy
    auto source = noteSource (notes);
    e.message = QO::encodeSequenceSource (e.data, *voice, source, {});
    return e;
}

void expectSameFrames (const PreComputeData& a, const PreComputeData& b)
{
    EXPECT_EQ (a.pitchCurve, b.pitchCurve);
    EXPECT_EQ (a.timbreFeatures, b.timbreFeatures);
    EXPECT_EQ (a.secondaryTimbreFeatures, b.secondaryTimbreFeatures);
    EXPECT_EQ (a.frameValues, b.frameValues);
    EXPECT_EQ (a.secondFrameValues, b.secondFrameValues);
}
}   // namespace

TEST (SequenceSourceEncoder, FirstBuildGetsALeadInThatIsDroppedAgain)
{
    const auto voice = doubleVoice();
    const std::vector<DornNote> notes { note (0.5, 1.0, 300.0f), rest (1.0, 1.5) };
    const auto e = encode (notes, voice);
    EXPECT_TRUE (e.message.isEmpty());

    const auto input = SynthDouble::lastTimingInput (voice->timingModel);
    ASSERT_EQ (input.count, 3);
    EXPECT_EQ (input.notes[0].restFlag, 1);   // the lead-in [0, 3.5)
    EXPECT_DOUBLE_EQ (input.notes[0].end, 3.5);
    EXPECT_DOUBLE_EQ (input.notes[1].start, 3.5);
    EXPECT_EQ (input.singerIndex, 1);
    EXPECT_EQ (input.postProcess, 1);
    EXPECT_EQ (input.onsetShiftScale, 0.0f);

    // 200 frames per second: frame 0 is song time 0, the note starts at frame 100, the song ends at 300.
    const auto& d = *e.data;
    ASSERT_EQ (d.frameValues.size(), 300u);
    EXPECT_EQ (d.timbreFeatures.size(), 300u * 13u);
    EXPECT_EQ (d.pitchCurve.size(), 300u * 13u);
    EXPECT_EQ (d.secondaryTimbreFeatures.size(), d.timbreFeatures.size());
    EXPECT_EQ (d.frameValues[99], 0.0f);
    EXPECT_EQ (d.frameValues[100], 300.0f);
    EXPECT_EQ (d.frameValues[199], 300.0f);
    EXPECT_EQ (d.frameValues[200], -10000.0f);
    EXPECT_EQ (d.secondFrameValues[150], SynthDouble::symbolCode ("a\0\0\0\0\0\0"));
    ASSERT_NE (d.notes, nullptr);
    EXPECT_EQ (d.notes->size(), 2u);
    EXPECT_EQ (d.source.type, SequenceSourceType::DornNote);
    EXPECT_EQ (d.trackNumber, 1);
}

TEST (SequenceSourceEncoder, UnchangedAndShortenedListsRunNoModel)
{
    const auto voice = doubleVoice();
    const auto notes = song (12.0);
    const auto first = encode (notes, voice);

    SynthDouble::resetCounters();
    const auto same = encode (notes, voice, first.data);
    EXPECT_EQ (SynthDouble::timingRuns.load() + SynthDouble::pitchRuns.load() + SynthDouble::timbreRuns.load(), 0);
    expectSameFrames (*same.data, *first.data);

    // Notes removed at the end: nothing runs, and the frames are cut to the shorter song.
    const std::vector<DornNote> shorter (notes.begin(), notes.begin() + 10);
    const auto cut = encode (shorter, voice, first.data);
    EXPECT_EQ (SynthDouble::pitchRuns.load(), 0);
    const size_t frames = (size_t) (shorter.back().end * 200.0);
    EXPECT_EQ (cut.data->frameValues.size(), frames);
    EXPECT_EQ (cut.data->timbreFeatures.size(), frames * 13);
    EXPECT_EQ (cut.data->notes->size(), 10u);
    const auto fresh = encode (shorter, voice);
    expectSameFrames (*cut.data, *fresh.data);
}

TEST (SequenceSourceEncoder, APartialEncodeEqualsAFullOneAndRewritesOnlyItsWindow)
{
    const auto voice = doubleVoice();
    const auto notes = song (60.0);
    const auto before = encode (notes, voice);

    struct Case
    {
        const char* name;
        size_t changed;
    };
    const Case cases[] = { { "middle", 21 }, { "near the start", 1 }, { "first note", 0 }, { "near the end", 0 } };
    for (auto c : cases)
    {
        auto edited = notes;
        if (std::string (c.name) == "near the end")
            c.changed = edited.size() - 3;
        std::strncpy (edited[c.changed].phonemes[1], "o", 8);
        const auto region = QO::findChangedRegion (notes, edited);
        const bool partial = ! (region.start == 0 && region.end == edited.size());

        SynthDouble::resetCounters();
        const auto incremental = encode (edited, voice, before.data);
        const auto full = encode (edited, voice);
        EXPECT_EQ (SynthDouble::pitchRuns.load(), 2) << c.name;
        expectSameFrames (*incremental.data, *full.data);
        EXPECT_EQ (incremental.data->notes->size(), edited.size());

        if (partial)
        {
            // Only rows from rnd((Ts + h) x fps) to rnd((Te - t) x fps) differ from the previous frames.
            const double ts = edited[region.start].start, te = edited[region.end - 1].end, t = edited.back().end;
            const auto first = (size_t) std::llround ((ts + std::min (ts, 3.0)) * 200.0);
            const auto last = (size_t) std::llround ((te - std::min (t - te, 3.0)) * 200.0);
            for (size_t r = 0; r < before.data->frameValues.size(); ++r)
            {
                if (r < first || r >= last)
                {
                    ASSERT_EQ (incremental.data->secondFrameValues[r], before.data->secondFrameValues[r])
                        << c.name << " row " << r;
                }
            }
        }
    }
}

TEST (SequenceSourceEncoder, AnEditCopiesIntoTheArraysKeptAfterTheBuildBeforeIt)
{
    namespace Pool = RozovAR::Resource::FrameArrayPool;
    Pool::clear();
    const auto voice = doubleVoice();
    const auto notes = song (150.0);   // arrays large enough to be kept
    const auto before = encode (notes, voice);
    const auto& b = *before.data;
    ASSERT_GE (b.timbreFeatures.size(), Pool::kMinimumKeptValues);

    // As the build job does once it has handed its resource over.
    Pool::keepRoomFor ({ b.pitchCurve.size(), b.timbreFeatures.size(), b.secondaryTimbreFeatures.size() });
    const size_t room = Pool::keptBytes();
    EXPECT_GE (room, (b.pitchCurve.size() + 2 * b.timbreFeatures.size()) * sizeof (float));

    auto edited = notes;
    std::strncpy (edited[notes.size() / 2].phonemes[1], "o", 8);
    {
        auto copy = std::make_shared<PreComputeData> (b);   // the build job's private copy
        EXPECT_EQ (Pool::keptBytes(), 0u);                  // every kept array went into it
        expectSameFrames (*copy, b);
        auto source = noteSource (edited);
        EXPECT_TRUE (QO::encodeSequenceSource (copy, *voice, source, {}).isEmpty());
        expectSameFrames (*copy, *encode (edited, voice).data);
        EXPECT_EQ (copy->notes->size(), edited.size());
    }
    // The copy and the edit's own runs gave their arrays back for the edit after.
    EXPECT_GE (Pool::keptBytes(), room);
    Pool::clear();
}

TEST (SequenceSourceEncoder, ChangedRegionReachesThreeSecondsOutToTheRests)
{
    const auto notes = song (60.0);   // a rest after every fourth syllable, every 1.5 s
    struct Case
    {
        const char* name;
        std::vector<DornNote> edited;
        size_t start, end;
    };
    auto lyric = [&notes] (size_t i)
    {
        auto e = notes;
        std::strncpy (e[i].phonemes[0], "t", 8);
        return e;
    };
    auto appended = notes;
    appended.push_back (note (60.0, 60.25, 0.0f));
    const Case cases[] = {
        // Note 50 starts at 15.0 s: back past 12.0 s to the rest at index 39 (11.5 s); on past 18.25 s to
        // the rest ending at 19.5 s (index 64), inclusive.
        { "middle", lyric (50), 39, 65 },
        { "first note", lyric (0), 0, 15 },
        { "unchanged", notes, notes.size(), notes.size() },
        { "appended", appended, 189, appended.size() },
    };
    for (const auto& c : cases)
    {
        const auto r = QO::findChangedRegion (notes, c.edited);
        EXPECT_EQ (r.start, c.start) << c.name;
        EXPECT_EQ (r.end, c.end) << c.name;
        if (r.start < c.edited.size())
        {
            EXPECT_EQ (c.edited[r.start].restFlag, r.start == 0 ? c.edited[0].restFlag : 1) << c.name;
        }
    }

    // A list that repeats itself: the equal tail never reaches into the equal head.
    const std::vector<DornNote> abab { note (0, 1, 0), note (1, 2, 100), note (2, 3, 0) };
    auto longer = abab;
    longer.push_back (note (3, 4, 100));
    longer.push_back (note (4, 5, 0));
    const auto r = QO::findChangedRegion (abab, longer);
    EXPECT_LT (r.start, r.end);
    EXPECT_EQ (r.end, longer.size());
}

TEST (SequenceSourceEncoder, NoteEquality)
{
    const auto base = note (1.0, 2.0, 100.0f, { "k", "a" });
    struct Case
    {
        const char* name;
        void (*change) (DornNote&);
        bool same;
    };
    const Case cases[] = {
        { "identical", [] (DornNote&) {}, true },
        { "start by an ulp", [] (DornNote& n) { n.start = std::nextafter (n.start, 2.0); }, true },
        { "start by 1e-9", [] (DornNote& n) { n.start += 1e-9; }, false },
        { "pitch by 1e-7", [] (DornNote& n) { n.pitch += 1e-7f; }, true },
        { "pitch by 1e-3", [] (DornNote& n) { n.pitch += 1e-3f; }, false },
        { "place", [] (DornNote& n) { n.placeInMeasure = 0.5f; }, false },
        { "metre", [] (DornNote& n) { n.numerator = 3; }, false },
        { "rest flag", [] (DornNote& n) { n.restFlag = 1; }, false },
        { "symbol", [] (DornNote& n) { n.phonemes[1][0] = 'o'; }, false },
        { "value", [] (DornNote& n) { n.phonemeValues[0] = 4; }, false },
        { "slot past the count", [] (DornNote& n) { n.phonemes[5][0] = 'x'; }, true },
    };
    for (const auto& c : cases)
    {
        auto other = base;
        c.change (other);
        EXPECT_EQ (QO::sameEncodedNote (base, other), c.same) << c.name;
    }
}

TEST (SequenceSourceEncoder, MandarinSymbolsSingAsSilence)
{
    const auto voice = doubleVoice();
    const auto e = encode ({ rest (0.0, 0.5), note (0.5, 1.0, 0.0f, { "a|CH", "a" }), rest (1.0, 1.5) }, voice);
    const auto& column = e.data->secondFrameValues;   // the symbol code of the phoneme sounding
    EXPECT_EQ (column[110], SynthDouble::symbolCode ("SIL\0\0\0\0\0"));
    EXPECT_EQ (column[160], SynthDouble::symbolCode ("a\0\0\0\0\0\0\0"));
}

TEST (SequenceSourceEncoder, SourcesWithoutNotesMissingFilesAndMissingModels)
{
    const auto voice = doubleVoice();
    const auto filled = encode (song (6.0), voice);

    // Null: every list empty, no note list.
    {
        auto data = std::make_shared<PreComputeData> (*filled.data);
        SequenceSourceInfo none;
        EXPECT_TRUE (QO::encodeSequenceSource (data, *voice, none, {}).isEmpty());
        EXPECT_TRUE (data->pitchCurve.empty() && data->timbreFeatures.empty() && data->frameValues.empty());
        EXPECT_EQ (data->notes, nullptr);
        EXPECT_EQ (data->trackNumber, 0);
    }
    // A clip without notes, and bytes that are no clip: no sounding note, the lists emptied.
    for (bool readable : { true, false })
    {
        auto data = std::make_shared<PreComputeData> (*filled.data);
        SequenceSourceInfo clip;
        clip.type = SequenceSourceType::MemoryBlock;
        clip.trackNumber = 1;
        juce::MemoryOutputStream out;
        QO::QOSequenceData empty;
        empty.name = "empty clip";
        ASSERT_EQ (QO::writeQOF (out, {}, empty), QO::QOFNoError);
        clip.memoryBlock = readable ? out.getMemoryBlock() : juce::MemoryBlock ("not a clip", 10);
        EXPECT_TRUE (QO::encodeSequenceSource (data, *voice, clip, {}).isEmpty());
        EXPECT_TRUE (data->timbreFeatures.empty());
        ASSERT_NE (data->notes, nullptr);   // at most the clip's closing rest
        EXPECT_TRUE (std::all_of (data->notes->begin(), data->notes->end(), [] (auto& n) { return n.restFlag; }));
        EXPECT_EQ (data->notes->empty(), ! readable);
        EXPECT_NE (clip.sequenceData, nullptr);
        EXPECT_EQ (data->source.sequenceData, clip.sequenceData);
        EXPECT_EQ (data->trackName, readable ? "empty clip" : "");
    }
    // A missing file: the message, and the previous frames and notes kept.
    {
        auto data = std::make_shared<PreComputeData> (*filled.data);
        SequenceSourceInfo file;
        file.type = SequenceSourceType::File;
        file.filePath = "/nonexistent/song.ust";
        file.fileName = "song.ust";
        EXPECT_EQ (QO::encodeSequenceSource (data, *voice, file, {}), "The file 'song.ust' was not found.");
        EXPECT_EQ (data->timbreFeatures, filled.data->timbreFeatures);
        EXPECT_EQ (data->notes, filled.data->notes);
        EXPECT_EQ (data->source.filePath, "/nonexistent/song.ust");
    }
    // Missing models: only the source is stored.
    {
        RozovAR::Resource::ModelData incomplete (SynthDouble::table());
        auto data = std::make_shared<PreComputeData> (*filled.data);
        auto source = noteSource (song (3.0));
        EXPECT_TRUE (QO::encodeSequenceSource (data, incomplete, source, {}).isEmpty());
        EXPECT_EQ (data->timbreFeatures, filled.data->timbreFeatures);
        EXPECT_EQ (data->source.notes.size(), source.notes.size());
    }
}

TEST (SequenceSourceEncoder, HostNotesAndTheLengthCap)
{
    const auto voice = doubleVoice();
    SequenceSourceInfo host;
    host.type = SequenceSourceType::HostInternal;
    host.filePath = host.fileName = kHostInternalSourcePath;
    host.sequenceData = std::make_shared<QO::QOSequenceData>();
    host.sequenceData->memoryBlock = juce::MemoryBlock ("pitch edits", 11);
    auto data = std::make_shared<PreComputeData>();
    const auto hostNotes = song (3.0);
    EXPECT_TRUE (QO::encodeSequenceSource (data, *voice, host, hostNotes).isEmpty());
    EXPECT_EQ (data->notes->size(), hostNotes.size());
    EXPECT_EQ (data->frameValues.size(), (size_t) (hostNotes.back().end * 200));
    ASSERT_NE (host.sequenceData, nullptr);
    EXPECT_EQ (host.sequenceData->memoryBlock, juce::MemoryBlock ("pitch edits", 11));   // kept for the pitch editor

    // A note a million seconds out would need more frames than the encoder computes.
    EXPECT_THROW (encode ({ rest (0.0, 1.0), note (1.0, 1.0e6, 0.0f) }, voice), std::length_error);
}

TEST (SequenceSourceEncoder, SmoothingWeighsTheLast32Rows)
{
    // Constant columns stay constant; an impulse spreads over 32 rows with weights that fall off.
    std::vector<float> m (40 * 2, 1.0f);
    for (float v : QO::smoothFeatureFrames (m, 2))
        EXPECT_NEAR (v, 1.0f, 1e-6f);

    std::vector<float> impulse (40, 0.0f);
    impulse[5] = 1.0f;
    const auto s = QO::smoothFeatureFrames (impulse, 1);
    float sum = 0.0f;
    for (size_t r = 0; r < 5; ++r)
        EXPECT_EQ (s[r], 0.0f);
    for (size_t r = 5; r < 37; ++r)
    {
        sum += s[r];
        if (r > 5)
        {
            EXPECT_LT (s[r], s[r - 1]);
        }
    }
    EXPECT_EQ (s[37], 0.0f);
    EXPECT_NEAR (sum, 1.0f, 1e-6f);

    // The first row stands in for the rows before the start.
    const auto first = QO::smoothFeatureFrames ({ 2.0f, 0.0f, 0.0f }, 1);
    EXPECT_NEAR (first[0], 2.0f, 1e-6f);
    EXPECT_GT (first[1], 1.8f);
}

TEST (SequenceSourceEncoder, APhraseEndingOnASungNoteGetsAClosingRestCutAgain)
{
    // The timing run puts its closing silence in place of the phrase's last note: a song that ends on a note
    // must reach it with a rest after that note, and the frames end with the song.
    const auto voice = doubleVoice();
    struct Case
    {
        const char* name;
        std::vector<DornNote> notes;
    };
    const Case cases[] = {
        { "one note at 0.5 s", { note (0.5, 1.0, 300.0f) } },
        { "a leap to the last note", { rest (0.0, 0.5), note (0.5, 1.0, 0.0f), note (1.0, 1.5, 1200.0f) } },
        { "one note at 0 s", { note (0.0, 0.75, -900.0f) } },
    };
    for (const auto& c : cases)
    {
        const auto e = encode (c.notes, voice);
        const auto input = SynthDouble::lastTimingInput (voice->timingModel);
        const double lead = c.notes.front().restFlag ? 0.0 : 3.0;
        ASSERT_EQ (input.count, (int32_t) c.notes.size() + (lead > 0.0 ? 2 : 1)) << c.name;
        const DornNote& closing = input.notes[input.count - 1];
        EXPECT_EQ (closing.restFlag, 1) << c.name;
        EXPECT_DOUBLE_EQ (closing.start, c.notes.back().end + lead) << c.name;
        EXPECT_DOUBLE_EQ (closing.end, closing.start + 3.0) << c.name;
        EXPECT_EQ (std::string (closing.phonemes[0]), "sil") << c.name;
        EXPECT_EQ (input.notes[input.count - 2].restFlag, 0) << c.name;   // the last note is sung

        // Frames up to the song's end, the last one still the last note's.
        const auto frames = (size_t) std::llround (c.notes.back().end * 200.0);
        const auto& d = *e.data;
        ASSERT_EQ (d.frameValues.size(), frames) << c.name;
        EXPECT_EQ (d.timbreFeatures.size(), frames * 13u) << c.name;
        EXPECT_EQ (d.pitchCurve.size(), frames * 13u) << c.name;
        EXPECT_EQ (d.frameValues.back(), c.notes.back().pitch) << c.name;
    }

    // A song that already ends on a rest gets no second one.
    encode ({ note (0.5, 1.0, 300.0f), rest (1.0, 1.5) }, voice);
    EXPECT_EQ (SynthDouble::lastTimingInput (voice->timingModel).count, 3);
}

TEST (SequenceSourceEncoder, APartialEncodeReachingTheEndClosesWithARestToo)
{
    const auto voice = doubleVoice();
    auto notes = song (30.0);
    notes.push_back (note (notes.back().end, notes.back().end + 0.5, 700.0f));   // ends on a note
    const auto before = encode (notes, voice);

    auto edited = notes;
    edited.back().pitch = 1200.0f;
    const auto region = QO::findChangedRegion (notes, edited);
    ASSERT_GT (region.start, 0u);
    ASSERT_EQ (region.end, edited.size());

    const auto incremental = encode (edited, voice, before.data);
    const auto input = SynthDouble::lastTimingInput (voice->timingModel);
    EXPECT_EQ (input.notes[input.count - 1].restFlag, 1);
    EXPECT_EQ (input.notes[input.count - 2].pitch, 1200.0f);
    const auto full = encode (edited, voice);
    expectSameFrames (*incremental.data, *full.data);
    EXPECT_EQ (incremental.data->frameValues.back(), 1200.0f);
    EXPECT_EQ (incremental.data->frameValues.size(), (size_t) std::llround (edited.back().end * 200.0));
}

TEST (SequenceSourceEncoder, AdjacentSilentRowsFormOneSilence)
{
    // Rows of class, duration and position (columns 0, 5, 6; stride 7) at 5 ms: what the timbre run writes per
    // entry, and what the synthesizer's gate must see.
    constexpr double p = 0.005;
    struct Entry
    {
        float symbol;
        int rows;
        float firstOffset;
    };
    auto rowsOf = [] (const std::vector<Entry>& entries)
    {
        std::vector<float> m;
        for (const auto& e : entries)
            for (int r = 0; r < e.rows; ++r)
            {
                const float position = e.firstOffset + (float) (r * p);
                const float duration = e.firstOffset + (float) (e.rows * p);
                m.insert (m.end(), { e.symbol, 1.0f, 2.0f, 3.0f, 4.0f, duration, position });
            }
        return m;
    };
    struct Run
    {
        size_t first, last;
        float duration, firstPosition;   // duration 0: the run stays open (the song's end)
    };
    struct Case
    {
        const char* name;
        std::vector<Entry> entries;
        std::vector<Run> runs;
    };
    const float open = 0.0f;
    const Case cases[] = {
        { "two rests between notes",
          { { 7.0f, 20, 0.0f }, { 0.0f, 40, 0.002f }, { 0.0f, 60, 0.001f }, { 7.0f, 20, 0.0f } },
          { { 20, 119, 0.502f, 0.002f } } },
        { "rest, rest, breath before a note",
          { { 7.0f, 10, 0.0f }, { 0.0f, 100, 0.0f }, { 0.0f, 100, 0.0f }, { 0.2f, 120, 0.003f }, { 9.0f, 10, 0.0f } },
          { { 10, 329, 1.6f, 0.0f } } },
        { "a song opening and closing on rests",
          { { 0.0f, 30, 0.0f }, { 0.0f, 30, 0.0f }, { 7.0f, 10, 0.0f }, { 0.0f, 50, 0.004f }, { 0.0f, 5, 0.0f } },
          { { 0, 59, 0.4f, 0.1f }, { 70, 124, open, 0.004f } } },
        { "one entry keeps its own values", { { 7.0f, 5, 0.0f }, { 0.0f, 80, 0.001f }, { 7.0f, 5, 0.0f } },
          { { 5, 84, 0.401f, 0.001f } } },
        { "class 0.5 rounds to 1: sung", { { 0.0f, 10, 0.0f }, { 0.5f, 10, 0.0f }, { 0.0f, 10, 0.0f } },
          { { 0, 9, 0.15f, 0.1f }, { 20, 29, open, 0.0f } } },
    };
    for (const auto& c : cases)
    {
        auto m = rowsOf (c.entries);
        const auto before = m;
        QO::joinSilentRuns (m, 7, p);
        std::vector<bool> inRun (m.size() / 7, false);
        for (const auto& run : c.runs)
            for (size_t r = run.first; r <= run.last; ++r)
            {
                inRun[r] = true;
                ASSERT_FLOAT_EQ (m[r * 7 + 5], run.duration == open ? QO::kOpenSilence : run.duration)
                    << c.name << " row " << r;
                ASSERT_NEAR (m[r * 7 + 6], run.firstPosition + (double) (r - run.first) * p, 1e-5)
                    << c.name << " row " << r;
            }
        for (size_t r = 0; r < inRun.size(); ++r)
            if (! inRun[r])
            {
                ASSERT_EQ (m[r * 7 + 5], before[r * 7 + 5]) << c.name << " row " << r;
                ASSERT_EQ (m[r * 7 + 6], before[r * 7 + 6]) << c.name << " row " << r;
            }
        for (size_t r = 0; r < inRun.size(); ++r)
            for (int j : { 0, 1, 2, 3, 4 })
                ASSERT_EQ (m[r * 7 + (size_t) j], before[r * 7 + (size_t) j]) << c.name;

        // Joined rows joined again stay as they are, bit for bit (a partial encode joins the whole song again).
        const auto once = m;
        QO::joinSilentRuns (m, 7, p);
        EXPECT_EQ (m, once) << c.name;
    }
}

}   // namespace sequenceSourceEncoderTest
