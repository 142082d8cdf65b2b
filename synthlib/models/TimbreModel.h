#pragma once
// The timbre model: everything a voice needs to make sound, loaded once from a model file and
// read-only afterwards. The phrase run (sequence part) turns timed phonemes into feature rows;
// the real-time synthesizer reads the networks, settings, ranges, vowel table and FFT plans.
//
// Field names are the loader's; the comments give the role each field plays in the real-time
// synthesizer. The synthesizer borrows the networks, the configuration records and the FFT plan
// table, so a TimbreModel must outlive every synthesizer made from it.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "synthlib/core/Arena.h"
#include "synthlib/core/Json.h"
#include "synthlib/core/NetworkConfig.h"
#include "synthlib/core/NetworkWeights.h"
#include "synthlib/core/SequenceInference.h"
#include "synthlib/core/TensorPair.h"
#include "synthlib/models/AnalysisConfig.h"
#include "synthlib/models/SignalModelConfig.h"
#include "synthlib/realtime/FftPlanSet.h"
#include "synthlib/synthlib.h"

namespace Dorn
{
/** One entry of the neural-vocoder feature layout: code 1 cepstral coefficients, 2 spectral
    envelope levels, 3 aperiodicity bands, 0 a name the loader does not know; parameter is the
    block's size. */
struct VocoderStage
{
    int32_t code = 0;
    int32_t parameter = 0;
};

inline constexpr int64_t kTimbreRunScratchBytes = 524288;         ///< 512 KiB per phrase run: both network states
inline constexpr int32_t kTimbreContextColumns = 7;               ///< leading context columns of a feature row
inline constexpr uint32_t kTimbreFftMinLength = 256;
inline constexpr uint32_t kTimbreFftMaxLength = 2048;
}   // namespace Dorn

/** The flat interface's timbre-model handle. Fields in load order. */
struct TimbreModel
{
    /** 32 MiB block holding the weights of every Network below (each carries its own kernel table). */
    Dorn::Arena arena;

    /** 0 signal model (harmonic and noise excitation), 1 a model that needs a neural vocoder. */
    int32_t vocoderKind = 0;
    /** Kind 1: the vocoder feature layout (pair 0 the envelope block, pair 1's size the number of
        aperiodicity bands); empty for kind 0. */
    std::vector<Dorn::VocoderStage> vocoderStages;
    /** Kind 1: the chunk count e, how many chunks one main-network output frame holds (default 4). */
    int32_t vocoderIntSetting = 4;
    /** Kind 1: the vocoder output gain in dB (default 0). */
    float vocoderRealSetting = 0.0f;

    /** Frame, audio and input settings (hopSize, sampleRate, ...). The synthesizer reads by role:
        pitchRangeLow / pitchRangeHigh the pitch range; featureKindSize the harmonic count;
        featureKind the excitation mode (2 selects the harmonic bank); conditioningMode the
        feedback mode (non-zero: analysis feedback); coefficientList the slope list (only its
        length) and coefficientScale the slope scale; controlColumn the power-offset flag;
        phaseColumns the phase flag; firstPitchColumnMode / secondPitchColumnMode the pitch modes
        A / B; pitchContextCountFirst / pitchContextCountSecond the future / past pitch counts;
        tableDivisions the output period; trailingFeatureCount the excluded trailing columns (the
        conditioning width is W minus it); altSynthSettingA / altSynthSettingB the alternate
        engine's encoder context counts C1 / C2. */
    Dorn::NetworkConfig settings;
    /** Kind 0: the signal-model synthesis settings; defaults for kind 1. */
    Dorn::SignalModelConfig signalSettings;
    /** Kind 0: the feedback noise setting (above 0.599 selects the strong floor and dither). */
    float signalOptionValue = 0.0f;
    /** Kind 0: a switch read beside the feedback noise setting; no consumer reads it. */
    uint8_t signalOptionSwitch = 0;

    /** Decoder-group (voice) name to index, byte-wise name order; two names may share an index. */
    Dorn::NameIndexMap voiceMap;
    /** Largest index in voiceMap + 1; 0 for an empty map. */
    int32_t voiceCount = 0;

    /** The input encoder's per-band minimum / maximum lists (alternate engine). */
    Dorn::TensorPair requiredPair;
    /** The input analysis settings (alternate engine's input analysis). */
    Dorn::AnalysisConfig analysisSettings;
    /** Kind 0: the analysis settings list, one per measured spectrum (at least one record); the
        first gives the synthesizer's rate, hop and window length. */
    std::vector<Dorn::AnalysisConfig> groupAnalysisSettings;
    /** The group ranges: per analysis configuration, the dB levels of each band that map to -1
        (first) and +1 (second). */
    std::vector<Dorn::TensorPair> pairList;
    /** The secondary analysis setting: always the reader's defaults. */
    Dorn::AnalysisConfig defaultAnalysisSettings;

    /** The phrase networks for whole-sequence inference: phonemes (the phoneme inventory), the
        settings it reads, framePeriod (hop / rate as a float), the presence flags
        secondNetworkPresent / recurrentPresent, secondNetwork (the phrase pre-network),
        recurrent (with its own arena, reserved whether or not the part exists) and
        mainNetwork (the phrase main network). The main network's first group output width is W,
        the feature width F: a feature row holds W + 7 floats. */
    Dorn::SequenceBundle sequence;

    /** The synthesizer's main frame network. */
    Dorn::Network extraNetwork1;
    /** The synthesizer's pre-network, when optionalNetworkPresent (the neural-vocoder path needs it). */
    Dorn::Network optionalNetwork;
    /** The input encoder of the alternate engine (C2 frames of normalised band levels to one row of
        width F). */
    Dorn::Network extraNetwork2;
    /** Whether optionalNetwork exists. The sequence bundle holds the other two presence flags. */
    uint8_t optionalNetworkPresent = 0;

    /** Copy of the metadata object: plain member names (byte-wise order) to their JSON values; the
        queries serve arrays of numbers and texts indexed by decoder group. */
    std::map<std::string, picojson::value> metadata;

    /** The periodic range pair of envelope feedback (both lists empty when absent). */
    Dorn::TensorPair optionalPairA;
    /** The aperiodic range pair of envelope feedback (both lists empty when absent). */
    Dorn::TensorPair optionalPairB;

    /** One flag per phoneme id: 1 for the ids of vowel symbols. The synthesizer indexes it with the
        rounded column 0 of a feature row; a non-zero entry lets the frame's air value through on
        the neural-vocoder path. It holds max(phoneme entries, largest id + 1) flags; ids outside it
        (negative ones) are no vowels, so readers check the bounds. */
    std::vector<int32_t> vowelTable;

    /** Plans for the lengths 256 to 2048; the synthesizers borrow its table. */
    Dorn::FftPlanSet fftPlans;

    TimbreModel() = default;
    ~TimbreModel();
    TimbreModel (const TimbreModel&) = delete;
    TimbreModel& operator= (const TimbreModel&) = delete;

    /** W, the main network's first group output width (the feature width F). */
    int32_t featureWidth() const;
};

namespace Dorn
{
/** Builds a model from a blob; throws on any failure (the flat create function answers null). */
TimbreModel* TimbreModelLoad (const void* blob, int64_t length);

/** The 78 symbols whose phoneme ids the vowel table marks. */
const std::vector<std::string>& TimbreVowelSymbols();
}   // namespace Dorn
