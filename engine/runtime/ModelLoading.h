#pragma once
// Turns the voice part of a build request into the loaded models of one voice. The model
// configuration arrives as an object (the voice-bank loading service), as a configuration JSON file
// (plain or in the model-file container) or as the path of a timbre model file whose companion files
// lie beside it. Runs on background threads only: the build worker and the pitch editor's job.
#include "engine/records/ModelData.h"
#include "synthlib/core/Json.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Kesto
{
/** The limits a voice must keep for the audio path to run it; a voice outside them loads as
    incomplete (silence, no resource). */
struct VoiceLimits
{
    static constexpr int32_t modelRate = 32000;   ///< the resampler's input rate
    static constexpr int32_t maxHop = 256;        ///< samples per frame the synthesizer's output holds
    static constexpr int32_t maxStride = 1024;    ///< floats of one frame row the supplier holds

    /** Playback that starts or jumps first steps the generator and the synthesizer over the song's rows before
        the place (a priming), over at most this many rows each (a bound on the work of a start). */
    static constexpr int64_t maxPrimeFrames = 400;

    /** A priming that costs at most this much, in the work units the models report (about a
        network multiply-add each), primes at once before its first frame: on the benchmarks' machine that keeps
        the dearest block after a start of the demo voice, and of any voice whose priming is this large, within
        half the time of a block of 64 samples at 96 kHz. */
    static constexpr int64_t primeAtOnceWork = 4000000;

    /** A larger priming is paid for by the samples played from the start on: each sample at the model rate
        pays this much, so that a block of 64 samples at 96 kHz (21 1/3 samples at the model rate) spends no
        more on it than a priming at once (and the row it finishes). A voice whose frame costs as much as its
        samples pay could never catch up after a start, so it is not run (unless its priming is done at once). */
    static constexpr int64_t primeWorkPerSample = primeAtOnceWork * 3 / 64;
};

/** What a priming steps: the generator alone over `pitchOnlyRows`, then both models over `bothRows` (the
    synthesizer's output at a frame depends on the rows of its latency and one frame more; the generator's on its
    look-back), and what that costs in the models' work units. The same for every start: rows before the song
    are stepped with its first. Allocates nothing. */
struct PrimingSize
{
    int64_t pitchOnlyRows = 0, bothRows = 0, work = 0;
};
PrimingSize primingSizeOf (const RozovAR::Resource::ModelData& data) noexcept;

/** Loads the voice. Never answers null: the model data is incomplete when nothing or not everything
    could be loaded (a create answered null, a model outside VoiceLimits, no singer or no decoder
    group, or shouldStop answered true before a load). Throws a standard exception when a model file
    cannot be read or a configuration value has the wrong type or range; the handles made so far
    are destroyed first. */
std::unique_ptr<RozovAR::Resource::ModelData> loadModelData (const RozovARConfig& config,
                                                             const SynthFunctions& functions,
                                                             const std::function<bool()>& shouldStop = {});

/** The model configuration of the object form: every key read with the framework's conversions
    (a missing key leaves its field empty, 0 or false). Throws for a number outside the int range or
    a map key whose remainder is not a decimal integer. An object without "TIMBRE_MODEL" gives the
    empty set (integers -1). */
ModelFileSet modelFileSetFromObject (const juce::var& object);

/** The model configuration of the JSON file form (missing values 0, false, empty; a value of the
    wrong type, a number outside the int range or a bad map key throws). */
ModelFileSet modelFileSetFromJson (const picojson::object& object);

/** The top-level object of a configuration file: read whole, unscrambled when it is a model-file
    container, parsed. Throws std::runtime_error for text that is not JSON, nests too deeply or is
    not an object, and what readFileBytes throws. */
picojson::object readModelJson (const std::string& path);

/** readModelJson on bytes already read. */
picojson::object parseModelJson (std::vector<uint8_t> bytes);

/** Neither side of a decoder group's icon may exceed this. */
constexpr int maximumGroupIconSide = 4096;

/** A decoder group's icon from its base64 text: PNG, JPEG or GIF bytes (more than four, at most
    maximumGroupIconSide on a side); a null image for anything else. */
juce::Image decodeGroupIcon (const std::string& base64Text);

/** The bytes of a file. Throws std::runtime_error when it cannot be opened or read, or when it holds
    2 GiB or more (the library takes lengths as 32-bit ints). An empty file gives no bytes. */
std::vector<uint8_t> readFileBytes (const std::string& path);

/** The first regular file (symbolic links followed), in byte order of the names, of the folder
    `path` names (or of its parent when it is not a folder) whose name matches the wildcard
    pattern; empty when none does. The answer is the folder as given joined with the name. */
std::string findModelFile (const std::string& path, const std::string& pattern);
}   // namespace Kesto
