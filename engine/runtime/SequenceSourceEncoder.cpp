/*
 * Turns a sequence source into the pitch and timbre frames of a song, computing again only the
 * stretch whose notes changed. encodeSequenceSource obtains the notes, compares them with the list
 * kept in `data`, cuts out a phrase around the change, and passes it through the timing model,
 * whose phonemes then feed the pitch and timbre models. A full run fills a fresh object that can
 * be shared; a partial run copies the inner rows of its result into the arrays already held. Both
 * then cut the arrays to the song's length and afterwards join silent runs, an order that matters
 * because a run touching the last row is marked differently. The notes stored in `data` are the
 * baseline for the next comparison.
 */
#include "engine/runtime/SequenceSourceEncoder.h"

#include "engine/records/FrameArrayPool.h"
#include "engine/runtime/SharedSongFrames.h"

#include "sequence/NoteCleanup.h"
#include "sequence/SequenceError.h"
#include "sequence/importers/SequenceFileImport.h"
#include "sequence/qof/QOFFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string_view>

namespace QO
{
namespace
{
using RozovAR::Resource::ModelData;
using RozovAR::Resource::PreComputeData;

/** Symbols of the timing output that the pitch and timbre models take as silence. */
constexpr std::string_view kMandarinSymbols[] = {
    // finals
    "i_n", "uei", "iE_n", "yE_r", "@N", "u@N", "@U", "ia", "i@U", "aI", "uaI", "y_n", "7", "iN", "iE_r", "ua_n", "iUN",
    "AN", "ei", "AU", "uAN", "a_n", "iAN", "y{_n", "u@_n", "@_n", "uo", "UN", "iAU", "ua", "ia+0", "iE_r+0", "yE_r+0",
    "ua+0", "uo+0", "iAU+0", "i@U+0", "uaI+0", "uei+0", "iAN+0", "iUN+0", "iE_n+0", "y{_n+0", "u@N+0", "u@_n+0",
    "ua_n+0", "uAN+0", "y|CH", "a|CH", "i|CH", "u|CH", "o|CH", "i`", "@`", "i\\",
    // initials and the finals marked +1
    "p_h", "k_h", "t_h", "ts_h", "x", "ia+1", "iE_r+1", "yE_r+1", "ua+1", "uo+1", "iAU+1", "i@U+1", "uaI+1", "uei+1",
    "iAN+1", "iUN+1", "iE_n+1", "y{_n+1", "u@N+1", "u@_n+1", "ua_n+1", "uAN+1", "ts`", "z`", "s`", "ts`_h", "ts\\",
    "s\\", "ts\\_h"
};
// The array takes its size from its initializer, so a lost comma would silently glue two
// neighbouring literals into one symbol. The count turns that into a build error; change it
// together with the list.
static_assert (std::size (kMandarinSymbols) == 84);

bool isMandarinSymbol (const char (&symbol)[8]) noexcept
{
    // A symbol that fills all 8 bytes has no terminator, so the length search is bounded by the
    // field.
    const std::string_view s (symbol, strnlen (symbol, 8));
    return std::find (std::begin (kMandarinSymbols), std::end (kMandarinSymbols), s) != std::end (kMandarinSymbols);
}

/** A time floored to whole 5 ms. Times below 0 (or not numbers) count as 0. */
double onGrid (double seconds) noexcept
{
    if (! (seconds > 0.0))
        return 0.0;
    // The cap comes before the cast because converting a double outside the range of uint64_t is
    // undefined. At the cap the value is 1e15 ms, which fits.
    if (seconds > 1.0e12)
        return 1.0e12;
    // Works in whole milliseconds: 1.2345 s becomes 1234 ms, loses 1234 % 5 = 4, and comes back as
    // 1.23 s.
    const auto ms = (uint64_t) (seconds * 1000.0);
    return (double) (ms - ms % 5) / 1000.0;
}

/** Rounds to the nearest integer, halves away from zero. */
int64_t roundAway (double x) noexcept
{
    return (int64_t) std::round (x);
}

/** A frame count the encoder may compute; throws above the cap. */
int64_t checkedFrames (double frames)
{
    // Written as a negated comparison so that a NaN also ends here as 0 instead of reaching the
    // cast.
    if (! (frames >= 0.0))
        return 0;
    // Checked while still a double, so an infinite or huge count throws before the conversion to
    // an integer.
    if (frames > (double) kMaxEncodedFrames)
        throw std::length_error ("the sequence is too long to encode");
    return (int64_t) frames;
}

void emptyFrames (PreComputeData& d)
{
    d.pitchCurve.clear();
    d.timbreFeatures.clear();
    d.secondaryTimbreFeatures.clear();
    d.frameValues.clear();
    d.secondFrameValues.clear();
}

/** Pitch columns 0 and 1 of every complete pitch row. */
void pitchColumns (PreComputeData& d, size_t rows, int stride)
{
    // The caller guarantees a stride of at least 2 and `rows` complete rows in pitchCurve; nothing
    // is checked here.
    d.frameValues.resize (rows);
    d.secondFrameValues.resize (rows);
    for (size_t r = 0; r < rows; ++r)
    {
        d.frameValues[r] = d.pitchCurve[r * (size_t) stride];
        d.secondFrameValues[r] = d.pitchCurve[r * (size_t) stride + 1];
    }
}

/** The last step: every array cut to the song's length in pitch frames. */
void cutToFinalLength (PreComputeData& d, const ModelData& models, double songEnd)
{
    const auto& pitch = models.pitchInfo;
    // One row count, taken from the pitch model's rate and hop, limits the timbre arrays too. The
    // fraction is dropped: at 16000 Hz with a hop of 160, a song of 2.509 s keeps 250 rows.
    const int64_t frames = checkedFrames ((double) pitch.sampleRate * songEnd / (double) pitch.hopSize);
    const size_t pitchLength = (size_t) frames * (size_t) pitch.curveStride;
    const size_t timbreLength = (size_t) frames * (size_t) models.timbreInfo.featureStride;
    // Arrays are only shortened here, so one that came out shorter than the song stays short. The
    // secondary timbre array and frameValues are instead made to match their partners exactly,
    // padded with zeros if need be.
    if (d.pitchCurve.size() > pitchLength)
        d.pitchCurve.resize (pitchLength);
    if (d.timbreFeatures.size() > timbreLength)
        d.timbreFeatures.resize (timbreLength);
    d.secondaryTimbreFeatures.resize (d.timbreFeatures.size(), 0.0f);
    if (d.secondFrameValues.size() > (size_t) frames)
        d.secondFrameValues.resize ((size_t) frames);
    d.frameValues.resize (d.secondFrameValues.size(), 0.0f);
}

DornNote leadInRest (double end) noexcept
{
    // Value-initialized, so the rest carries no phonemes and every field not set below is zero.
    DornNote rest {};
    rest.start = 0.0;
    rest.end = end;
    rest.restFlag = 1;
    return rest;
}

/** The rest that closes a phrase ending on a sung note: the timing run puts its closing silence in place of
    the phrase's last note, which must therefore be a rest, as an imported closing rest is. */
DornNote closingRest (const DornNote& last) noexcept
{
    DornNote rest {};
    rest.start = last.end;
    rest.end = last.end + 3.0;
    rest.numerator = last.numerator;
    rest.denominator = last.denominator;
    rest.restFlag = 1;
    rest.phonemeCount = 1;
    // Copies three characters without a terminator; the zeroed struct supplies the remaining
    // bytes.
    std::memcpy (rest.phonemes[0], "sil", 3);
    rest.phonemeValues[0] = -1;
    return rest;
}

/** One model run over the phrase: frames = trunc(phraseEnd x fps) rows of `stride`, cut to the rows
    the run reports. */
template <typename Run>
std::vector<float> runFrames (int64_t framesPerSecond, int stride, double phraseEnd, Run&& run)
{
    const int64_t frames = checkedFrames (phraseEnd * (double) framesPerSecond);
    if (frames < 1)
        return {};
    auto buffer = RozovAR::Resource::FrameArrayPool::take ((size_t) frames * (size_t) stride);
    buffer.resize ((size_t) frames * (size_t) stride, 0.0f);
    // The matrix only borrows the buffer, and the run may change its `frames` to say how many rows
    // it wrote.
    FrameMatrix matrix { buffer.data(), (int32_t) frames, stride };
    run (matrix);
    // A reported count below 0 or above the rows provided is clamped, so the resize can only
    // shorten the buffer.
    const int64_t written = std::clamp<int64_t> (matrix.frames, 0, frames);
    buffer.resize ((size_t) written * (size_t) stride);
    return buffer;
}

/** Copies the inner part of a partial run into an array of the whole song. */
void copyWindow (std::vector<float>& array, const std::vector<float>& buffer, int64_t fps, int stride, double songEnd,
                 double regionStart, double regionEnd)
{
    const size_t s = (size_t) stride;
    // Grows the array to the song's new length before the copy; a song that became shorter is
    // handled later by cutToFinalLength.
    const int64_t total = checkedFrames ((double) roundAway (songEnd * (double) fps));
    if (array.size() < (size_t) total * s)
        array.resize ((size_t) total * s, 0.0f);
    // Up to 3 s at each end of the region served the models only as context and is not copied, so
    // the rows already in the array stay there. At the song's beginning or end the margin shrinks
    // to what lies beyond the region, down to 0, because there is no older neighbour to keep.
    const double h = std::min (std::max (regionStart, 0.0), 3.0);
    const double t = std::min (std::max (songEnd - regionEnd, 0.0), 3.0);
    // `d` and `endFrame` count rows in the song, `b` and `a` rows in the buffer, which starts at
    // the region's start. With 100 frames a second, a 60 s song and a region from 10 s to 30 s,
    // buffer rows 300 to 1699 land on song rows 1300 to 2699.
    const int64_t d = roundAway ((regionStart + h) * (double) fps);
    const int64_t endFrame = std::min (roundAway ((regionEnd - t) * (double) fps), total);
    const int64_t b = roundAway (h * (double) fps);
    const int64_t a = roundAway ((regionEnd - regionStart - t) * (double) fps);
    // Only rows the run returned, only into rows the array holds.
    const int64_t bufferRows = (int64_t) (buffer.size() / s), arrayRows = (int64_t) (array.size() / s);
    // The two spans are rounded separately and can differ by a row, so the shorter one counts. A
    // region shorter than its margins gives a count of 0 or less and copies nothing.
    int64_t count = std::min (endFrame - d, a - b);
    count = std::min (count, bufferRows - b);
    count = std::min (count, arrayRows - d);
    if (count > 0 && d >= 0 && b >= 0)
        std::copy_n (buffer.begin() + (std::ptrdiff_t) ((size_t) b * s), (size_t) count * s,
                     array.begin() + (std::ptrdiff_t) ((size_t) d * s));
}

/** The imported notes of a clip-file source, cleaned as every import is. */
std::vector<DornNote> notesOfClip (const SequenceSourceInfo& source, QOSequenceData& record)
{
    std::vector<ImportedNote> imported;
    try
    {
        // The stream reads the block in place without a copy, so `source` must stay unchanged
        // while it is read.
        juce::MemoryInputStream in (source.memoryBlock, false);
        readQOF (in, source.trackNumber, imported, record);
    }
    catch (const SequenceError&)
    {
        // The clip's outcome is not looked at: an unreadable clip gives no notes.
    }
    const auto cleaned = clipNoteEnds (absorbShortRests (imported));
    dropAbsorbedRests (record.notes, cleaned);
    return makeDornNotes (cleaned);
}
}   // namespace

bool sameEncodedNote (const DornNote& a, const DornNote& b) noexcept
{
    // Both tolerances are one rounding step at 1.0. Doubles from 2 s upward lie further apart than
    // that, so there any difference in time makes the notes differ.
    constexpr double timeTolerance = 2.220446049250313e-16;
    constexpr float valueTolerance = 1.1920929e-07f;
    if (std::fabs (a.start - b.start) > timeTolerance || std::fabs (a.end - b.end) > timeTolerance
        || std::fabs (a.pitch - b.pitch) > valueTolerance
        || std::fabs (a.placeInMeasure - b.placeInMeasure) > valueTolerance || a.numerator != b.numerator
        || a.denominator != b.denominator || a.restFlag != b.restFlag || a.continuation != b.continuation
        || a.phonemeCount != b.phonemeCount)
        return false;
    // Only the phonemes in use are compared, and the clamp keeps the index inside the 8 slots. All
    // 8 bytes of a symbol count, including those after a terminator.
    const int count = std::clamp (a.phonemeCount, 0, 8);
    for (int i = 0; i < count; ++i)
        if (std::memcmp (a.phonemes[i], b.phonemes[i], 8) != 0 || a.phonemeValues[i] != b.phonemeValues[i])
            return false;
    return true;
}

// Answers a half-open range of indices into `current`. The range is widened on both sides to rests
// at least 3 s away where such rests exist, so that the models see context around the edit and the
// phrase is cut in silence.
ChangedRegion findChangedRegion (const std::vector<DornNote>& previous, const std::vector<DornNote>& current)
{
    const size_t n = current.size();
    // A start equal to n means that nothing has to be computed.
    ChangedRegion region { n, n };

    size_t p = 0;
    while (p < n && p < previous.size() && sameEncodedNote (current[p], previous[p]))
        ++p;
    // Reached for identical lists, for an empty `current`, and when `current` is the old list with
    // notes removed from its end.
    if (p == n)
        return region;

    // Back from the first change: past every note starting within 3 s of it, to a rest.
    const double backTo = current[p].start - 3.0;
    size_t start = 0;
    // Walks from the changed note down to index 0. Take starts of 0, 2, 4, 6 and 9 s, rests at
    // indices 0 and 2, and a change at index 4: the limit is 6 s, index 2 is the first note before
    // it, and being a rest it becomes the start. Without such a note or rest the region starts at
    // 0.
    for (size_t j = p + 1; j-- > 0;)
        if (current[j].start < backTo)
        {
            for (size_t r = j + 1; r-- > 0;)
                if (current[r].restFlag != 0)
                {
                    start = r;
                    break;
                }
            break;
        }
    region.start = start;

    // The equal tail may not reach into the equal head (a list that repeats itself).
    size_t k = 0;
    // Notes match here only if their times match too, so an edit that moves everything after it
    // leaves no equal tail and the region runs to the end.
    while (k < n - p && k < previous.size() && sameEncodedNote (current[n - 1 - k], previous[previous.size() - 1 - k]))
        ++k;
    const size_t firstTailEqual = n - k;
    // With no equal tail the end is already n. With every note in the tail there is no changed
    // note before it, and the index below would be out of range.
    if (firstTailEqual == 0 || firstTailEqual == n)
        return region;
    const double forwardTo = current[firstTailEqual - 1].end + 3.0;
    size_t afterFar = n;
    // Finds the first unchanged note that ends more than 3 s after the last changed one. The
    // closing rest is sought only after that note, and is itself included in the region.
    for (size_t i = firstTailEqual; i < n; ++i)
        if (current[i].end > forwardTo)
        {
            afterFar = i + 1;
            break;
        }
    region.end = n;
    for (size_t i = afterFar; i < n; ++i)
        if (current[i].restFlag != 0)
        {
            region.end = i + 1;
            break;
        }
    return region;
}

std::vector<float> smoothFeatureFrames (const std::vector<float>& matrix, int stride)
{
    // Also keeps the row count below from dividing by zero.
    if (stride <= 0)
        return matrix;
    constexpr int taps = 32;
    float weights[taps];
    float sum = 0.0f;
    for (int u = 0; u < taps; ++u)
    {
        // The falling half of a Hamming window: the current row weighs 1.0 before scaling, the row
        // 31 back 0.08.
        weights[u] = 0.54f + 0.46f * std::cos (3.14159265358979f * (float) u / 31.0f);
        sum += weights[u];
    }
    // Scaled to a sum of 1, so a column that holds a constant value passes through at the same
    // level.
    for (auto& w : weights)
        w /= sum;

    const size_t s = (size_t) stride, rows = matrix.size() / s;
    auto out = RozovAR::Resource::FrameArrayPool::take (matrix.size());
    out.resize (matrix.size(), 0.0f);
    for (size_t e = 0; e < rows; ++e)
    {
        float* o = out.data() + e * s;
        for (int u = 0; u < taps; ++u)
        {
            // Only the current and earlier rows are used. Before the start, row 0 stands in: for
            // row 2, taps 0 to 2 read rows 2, 1 and 0, and the other 29 read row 0 again, so the
            // opening does not rise from zero.
            const float* in = matrix.data() + (e >= (size_t) u ? e - (size_t) u : 0) * s;
            const float w = weights[u];
            for (size_t c = 0; c < s; ++c)
                o[c] += w * in[c];
        }
    }
    return out;
}

// Answers an empty string unless a source file is not found. That also covers incomplete models
// and a requested stop, so an empty answer does not prove that frames were computed; an oversized
// song or unusable frame geometry throws. `data` may point to another object afterwards, and
// `source` receives the imported record.
juce::String encodeSequenceSource (std::shared_ptr<PreComputeData>& data, const ModelData& models,
                                   SequenceSourceInfo& source, const std::vector<DornNote>& hostNotes,
                                   const std::function<bool()>& shouldStop)
{
    // An empty function means never stop. It is asked only between model runs, so a run that has
    // begun finishes first.
    auto stop = [&shouldStop] { return shouldStop && shouldStop(); };
    if (data == nullptr)
        data = std::make_shared<PreComputeData>();
    // Stored before the models are checked, so the source is remembered even when nothing can be
    // encoded yet.
    data->source = source;
    if (! models.isComplete())
        return {};

    const auto& f = *models.functions;
    std::vector<DornNote> notes;
    std::string sequenceName;
    QOSequenceData record;
    switch (source.type)
    {
        case SequenceSourceType::Null:
            data->sequenceFileName.clear();
            data->trackName.clear();
            data->trackNumber = 0;
            // Without a previous list, the next source is compared with an empty one and therefore
            // encoded in full.
            data->notes.reset();
            emptyFrames (*data);
            return {};

        case SequenceSourceType::MemoryBlock:
            notes = notesOfClip (source, record);
            sequenceName = record.name;
            break;

        case SequenceSourceType::DornNote: notes = source.notes; break;

        case SequenceSourceType::File:
        {
            // With an error code these checks report failure instead of throwing. A directory
            // counts as not found, and the earlier notes and frames stay in place.
            std::error_code ec;
            const std::filesystem::path path (source.filePath);
            if (! std::filesystem::exists (path, ec) || std::filesystem::is_directory (path, ec))
                return "The file '" + juce::String::fromUTF8 (source.fileName.c_str()) + "' was not found.";
        }
            [[fallthrough]];
        case SequenceSourceType::HostInternal:
        default:
        {
            juce::MemoryBlock keptBlock;
            // `record` replaces source.sequenceData further down, so the block the host-internal
            // source holds is saved here and put into the new record after the import.
            const bool keepBlock = source.type == SequenceSourceType::HostInternal && source.sequenceData != nullptr;
            if (keepBlock)
                keptBlock = source.sequenceData->memoryBlock;
            notes = importSequenceFile (source.filePath, source.trackNumber, sequenceName, hostNotes, record);
            if (keepBlock)
                record.memoryBlock = keptBlock;
            break;
        }
    }

    if (source.type != SequenceSourceType::DornNote)
    {
        // The caller's source and the copy in `data` share one record. The copy was made before
        // the import, so it needs its own assignment.
        auto shared = std::make_shared<QOSequenceData> (record);
        source.sequenceData = shared;
        data->source.sequenceData = shared;
    }

    data->sequenceFileName = source.fileName;
    data->trackNumber = source.trackNumber;
    data->trackName = sequenceName;
    // Taken before the new list replaces it. The list is exchanged as a whole, not edited, so this
    // pointer still shows the old notes for the comparison below.
    const auto previous = data->notes;
    data->notes = std::make_shared<std::vector<DornNote>> (notes);

    const size_t n = notes.size();
    // Also true for an empty list, which makes the access to the last note below valid.
    if (std::none_of (notes.begin(), notes.end(), [] (const DornNote& note) { return note.restFlag == 0; }))
    {
        emptyFrames (*data);
        return {};
    }

    const auto region = findChangedRegion (previous != nullptr ? *previous : std::vector<DornNote>(), notes);
    const double songEnd = onGrid (notes[n - 1].end);
    if (region.start == n)
    {
        // Nothing to compute again; a list cut at its end still gets the song's new length.
        cutToFinalLength (*data, models, songEnd);
        // After a cut, a silent run that used to end at a note may now reach the last row and has
        // to be marked as open.
        joinSilentRuns (data->timbreFeatures, models.timbreInfo.featureStride,
                        (double) models.timbreInfo.hopSize / (double) models.timbreInfo.sampleRate);
        return {};
    }
    const bool full = region.start == 0 && region.end == n;

    std::vector<DornNote> phrase (notes.begin() + (std::ptrdiff_t) region.start,
                                  notes.begin() + (std::ptrdiff_t) region.end);
    if (! full)
    {
        // The models count time from the phrase's start: in a region that starts at 12 s, a note
        // from 12.5 to 13 s becomes 0.5 to 1 s.
        const double s0 = notes[region.start].start;
        for (auto& note : phrase)
        {
            note.start -= s0;
            note.end -= s0;
        }
    }
    double lead = 0.0;
    if (! phrase.empty() && phrase.front().restFlag == 0)
    {
        // Happens only when the region starts at the first note, since any other start is a rest.
        // The rest is given its end before the notes move: a first note at 0.5 s yields a rest
        // from 0 to 3.5 s, and the note then starts at 3.5 s.
        phrase.insert (phrase.begin(), leadInRest (phrase.front().start + 3.0));
        for (size_t i = 1; i < phrase.size(); ++i)
        {
            phrase[i].start += 3.0;
            phrase[i].end += 3.0;
        }
        lead = 3.0;
    }
    // A phrase that ends on a sung note gets a closing rest; the frames past the song's end go again below.
    if (! phrase.empty() && phrase.back().restFlag == 0)
        phrase.push_back (closingRest (phrase.back()));

    // These two are places in the song, while phraseEnd is measured within the phrase and includes
    // the lead-in and the closing rest.
    const double regionStart = onGrid (notes[region.start].start);
    const double regionEnd = onGrid (notes[region.end - 1].end);
    const double phraseEnd = onGrid (phrase.back().end);

    if (full)
    {
        // Another instance of the same voice may have encoded these notes from this source already.
        if (auto kept = Kesto::SharedSongFrames::find (models, source, sequenceName, notes))
        {
            data = std::move (kept);
            return {};
        }
        // The names, notes and source are set again because the earlier assignments went to the
        // object that is let go here. Its arrays start empty, so no old rows survive a full run.
        auto fresh = std::make_shared<PreComputeData>();
        fresh->sequenceFileName = source.fileName;
        fresh->trackNumber = source.trackNumber;
        fresh->trackName = sequenceName;
        fresh->notes = std::make_shared<std::vector<DornNote>> (notes);
        fresh->source = source;
        data = std::move (fresh);
    }

    // Timing.
    if (phrase.size() > (size_t) std::numeric_limits<int32_t>::max())
        throw std::length_error ("the sequence has too many notes to encode");
    // Points into `phrase`, which must not grow or move until the timing run is over.
    const TimingModelInput input { phrase.data(), (int32_t) phrase.size(), models.fileSet.timingSinger, 1, 0.0f };
    std::vector<PhonemeTiming> timings;
    // The model is asked for an upper count first, the list is allocated to it, and the run then
    // says how many entries it filled. The clamp keeps a wrong answer from enlarging the list.
    const int32_t expected = f.timingModelGetOutputCount (models.timingModel, &input);
    if (expected >= 1)
    {
        timings.assign ((size_t) expected, PhonemeTiming {});
        PhonemeTimingList list { timings.data(), expected };
        f.timingModelRun (models.timingModel, &input, &list);
        timings.resize ((size_t) std::clamp (list.count, 0, expected));
    }
    // Done before the list goes to the pitch and timbre models. All 8 bytes are overwritten, so
    // nothing of a longer symbol remains behind the new one.
    for (auto& t : timings)
        if (isMandarinSymbol (t.symbol))
            std::memcpy (t.symbol, "SIL\0\0\0\0\0", 8);
    const PhonemeTimingList timingList { timings.data(), (int32_t) timings.size() };
    if (stop())
        return {};

    // Pitch and timbre over the phrase.
    const auto& pitchInfo = models.pitchInfo;
    const auto& timbreInfo = models.timbreInfo;
    // The hops are divisors below, and the pitch rows need two columns because pitchColumns reads
    // column 1.
    if (pitchInfo.hopSize < 1 || timbreInfo.hopSize < 1 || pitchInfo.curveStride < 2 || timbreInfo.featureStride < 1)
        throw std::logic_error ("the voice's frame geometry cannot be encoded");
    const int64_t fp = pitchInfo.sampleRate / pitchInfo.hopSize;
    const int64_t ft = timbreInfo.sampleRate / timbreInfo.hopSize;
    const int ps = pitchInfo.curveStride, ts = timbreInfo.featureStride;

    auto pitchBuffer =
        runFrames (fp, ps, phraseEnd, [&] (FrameMatrix& m) { f.pitchModelRun (models.pitchModel, &timingList, &m); });
    if (stop())
        return {};
    auto timbreBuffer =
        runFrames (ft, ts, phraseEnd, [&] (FrameMatrix& m) { f.timbreModelRun (models.timbreModel, &timingList, &m); });
    if (stop())
        return {};

    // The lead-in comes off again, within the rows the runs returned.
    auto dropLead = [lead] (std::vector<float>& buffer, int64_t fps, int stride)
    {
        // Counts floats, not rows: 100 frames a second with 4 columns and a 3 s lead drop 1200
        // values, or 300 rows. The lead is 0 or 3 s, so the cut falls on a row boundary.
        const size_t drop = (size_t) std::trunc ((double) fps * (double) stride * lead);
        buffer.erase (buffer.begin(), buffer.begin() + (std::ptrdiff_t) std::min (drop, buffer.size()));
    };
    dropLead (timbreBuffer, ft, ts);
    dropLead (pitchBuffer, fp, ps);

    auto& d = *data;
    if (full)
    {
        // Must come before the next line, which moves the buffer away.
        d.secondaryTimbreFeatures = smoothFeatureFrames (timbreBuffer, ts);
        d.timbreFeatures = std::move (timbreBuffer);
        d.pitchCurve = std::move (pitchBuffer);
        // Limited to rows that both arrays have, in case the two runs returned different lengths.
        const size_t rows = std::min (d.pitchCurve.size() / (size_t) ps, d.timbreFeatures.size() / (size_t) ts);
        pitchColumns (d, rows, ps);
    }
    else
    {
        // Smoothed over the whole phrase before the window is cut, so the first copied rows still
        // draw on the margin rows ahead of them.
        auto smoothed = smoothFeatureFrames (timbreBuffer, ts);
        copyWindow (d.timbreFeatures, timbreBuffer, ft, ts, songEnd, regionStart, regionEnd);
        copyWindow (d.secondaryTimbreFeatures, smoothed, ft, ts, songEnd, regionStart, regionEnd);
        copyWindow (d.pitchCurve, pitchBuffer, fp, ps, songEnd, regionStart, regionEnd);
        // The two columns are rebuilt for the whole song, not just for the window.
        pitchColumns (d, d.pitchCurve.size() / (size_t) ps, ps);
        // The runs' arrays are kept for the next edit.
        RozovAR::Resource::FrameArrayPool::give (std::move (timbreBuffer));
        RozovAR::Resource::FrameArrayPool::give (std::move (pitchBuffer));
        RozovAR::Resource::FrameArrayPool::give (std::move (smoothed));
    }

    cutToFinalLength (d, models, songEnd);
    joinSilentRuns (d.timbreFeatures, ts, (double) timbreInfo.hopSize / (double) timbreInfo.sampleRate);
    // Only a full result is offered for sharing. `data` is moved away and replaced by what comes
    // back, so `d` must not be used after this.
    if (full)
        data = Kesto::SharedSongFrames::keep (models, std::move (data));
    return {};
}

// Rewrites columns 5 and 6 of each unbroken run of silent rows so that it reads as one silence:
// column 5 holds its length in seconds, column 6 the time reached at each row.
void joinSilentRuns (std::vector<float>& timbre, int stride, double framePeriod)
{
    // Column 6 is the highest one touched, hence at least 7 columns.
    if (stride < 7 || ! (framePeriod > 0.0))
        return;
    const size_t s = (size_t) stride, rows = timbre.size() / s;
    // Column 0 counts as silent when it rounds to 0, that is, strictly between -0.5 and 0.5.
    auto silent = [&] (size_t r) { return std::round (timbre[r * s]) == 0.0f; };
    for (size_t first = 0; first < rows;)
    {
        if (! silent (first))
        {
            ++first;
            continue;
        }
        size_t last = first;
        while (last + 1 < rows && silent (last + 1))
            ++last;
        // The run counts from its first row's place in its entry and ends with its last row. Only that first
        // place and the row counts enter, so joining joined rows again changes nothing.
        const float start = first == 0 ? std::max (timbre[first * s + 6], 0.1f) : timbre[first * s + 6];
        // A run that starts at 0.2 s with 50 rows of 0.01 s lasts 0.7 s, and its column 6 climbs
        // from 0.2 to 0.69. On the song's first row the start is raised to at least 0.1 s.
        const double duration = (double) start + (double) (last - first + 1) * framePeriod;
        for (size_t r = first; r <= last; ++r)
        {
            // A run that reaches the last row gets kOpenSilence instead of a length, so the result
            // depends on where the array ends.
            timbre[r * s + 5] = last + 1 == rows ? kOpenSilence : (float) duration;
            timbre[r * s + 6] = (float) ((double) start + (double) (r - first) * framePeriod);
        }
        first = last + 1;
    }
}
}   // namespace QO
