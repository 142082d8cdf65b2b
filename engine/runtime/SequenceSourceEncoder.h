#pragma once
// The build job's sequence step: turns the selected sequence source into the note list and the
// pre-computed frames of the singing models (phrase timing, the pitch curve, the timbre features and
// their smoothed copy, the two per-frame pitch values). Re-encoding is incremental: only a region
// around the notes that changed since the previous build (at least 3 s of context on each side, out
// to the nearest rests) runs through the models again, and only its inner part replaces the previous
// frames. Runs on the engine's build worker, on a private copy of the pre-computed data.
#include "engine/records/ModelData.h"
#include "engine/records/PreComputeData.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

namespace QO
{
/** The longest sequence the encoder computes: frames beyond this many per model (about 23 hours at
    200 frames per second) throw std::length_error instead of reserving the memory. */
inline constexpr int64_t kMaxEncodedFrames = int64_t (1) << 24;

/** Encodes `source` with the voice `models` into `data`, which it may point at a fresh record (a full
    encode), at the record another build of the same voice made from the same notes and source (kept by
    SharedSongFrames; never to be changed) or patch in place (a partial one). Answers a message for the user, empty on success: a
    missing sequence file answers "The file '<file name>' was not found." and changes nothing but the
    stored source. Import errors and allocation failures throw; the build job reports them.
    `shouldStop` is asked between the model runs; a stop leaves `data` in an unfinished state, so the
    caller must then discard it. */
juce::String encodeSequenceSource (std::shared_ptr<RozovAR::Resource::PreComputeData>& data,
                                   const RozovAR::Resource::ModelData& models, SequenceSourceInfo& source,
                                   const std::vector<DornNote>& hostNotes,
                                   const std::function<bool()>& shouldStop = {});

/** Each output row is the weighted mean of its own input row and the 31 rows before it (Hamming
    weights, the current row heaviest); the first row stands in for rows before the start. */
std::vector<float> smoothFeatureFrames (const std::vector<float>& matrix, int stride);

/** Rows of the timbre features (`stride` values each, `framePeriod` seconds apart) whose class column rounds to
    0 are silence to the synthesizer's gate, which fades out 0.1 s into a silence and back in 0.1 s before its
    end, as the duration and position columns (5 and 6) tell it. Adjacent silent entries (a rest note after a
    rest, the breath the timing run puts before a note) form one silence: each run of silent rows gets the
    run's duration and its position within the run, so the gate stays closed across the boundaries. A run
    that opens the song counts from before it (closed from the first row), one that ends it lasts on
    (`kOpenSilence`), so a song's start and end are silent. */
void joinSilentRuns (std::vector<float>& timbreFeatures, int stride, double framePeriod);

/** The duration column of a silence that never ends (the song's last rows and the rows after it). */
inline constexpr float kOpenSilence = 1000000.0f;

/** Whether two notes count as the same note when the encoder looks for what changed. */
bool sameEncodedNote (const DornNote& a, const DornNote& b) noexcept;

/** The region [start, end) of the new note list that must be encoded again; start == size when
    nothing changed that needs new frames. */
struct ChangedRegion
{
    size_t start = 0, end = 0;
};
ChangedRegion findChangedRegion (const std::vector<DornNote>& previous, const std::vector<DornNote>& current);
}   // namespace QO
