#pragma once
// The synthesis library's flat functions as the engine and the sequence encoder call them: one table
// of function pointers. The engine is given the library's table by default; tests give it a double.
// Handles made through a table are destroyed through the same table.
#include "synthlib/synthlib.h"

namespace Kesto
{
struct SynthFunctions
{
    TimingModel* (*timingModelCreate) (const void* blob, int32_t length);
    void (*timingModelDestroy) (TimingModel*);
    int32_t (*timingModelGetOutputCount) (const TimingModel*, const TimingModelInput*);
    int32_t (*timingModelRun) (const TimingModel*, const TimingModelInput*, PhonemeTimingList*);

    PitchModel* (*pitchModelCreate) (const void* blob, int32_t length);
    void (*pitchModelDestroy) (PitchModel*);
    int32_t (*pitchModelGetInfo) (const PitchModel*, PitchModelInfo*);
    int32_t (*pitchModelGetSingerNameLength) (const PitchModel*, int32_t index);
    int32_t (*pitchModelGetSingerName) (const PitchModel*, int32_t index, char* buffer, int32_t size);
    int32_t (*pitchModelRun) (const PitchModel*, const PhonemeTimingList*, FrameMatrix*);

    RealtimePitch* (*realtimePitchCreate) (const PitchModel*, const RealtimePitchFrame* initial);
    int32_t (*realtimePitchProcess) (RealtimePitch*, const RealtimePitchFrame*, float* out);
    void (*realtimePitchDestroy) (RealtimePitch*);
    int32_t (*realtimePitchGetLookBack) (const RealtimePitch*);
    int64_t (*realtimePitchGetStepWork) (const RealtimePitch*);

    TimbreModel* (*timbreModelCreate) (const void* blob, int32_t length);
    void (*timbreModelDestroy) (TimbreModel*);
    int32_t (*timbreModelGetInfo) (const TimbreModel*, TimbreModelInfo*);
    int32_t (*timbreModelGetGroupNameLength) (const TimbreModel*, int32_t group);
    int32_t (*timbreModelGetGroupName) (const TimbreModel*, int32_t group, char* buffer, int32_t size);
    int32_t (*timbreModelGetMetadataLength) (const TimbreModel*, const MetadataQuery*);
    int32_t (*timbreModelGetMetadata) (const TimbreModel*, const MetadataQuery*, MetadataBuffer*);
    int32_t (*timbreModelRun) (const TimbreModel*, const PhonemeTimingList*, FrameMatrix*);

    RealtimeSynth* (*realtimeSynthCreate) (const TimbreModel*, VocoderModel* const* vocoder,
                                           const RealtimeSynthFrame* initial);
    int32_t (*realtimeSynthProcess) (RealtimeSynth*, const RealtimeSynthFrame*, float* buffer);
    int32_t (*realtimeSynthGetLatency) (const RealtimeSynth*);
    int64_t (*realtimeSynthGetStepWork) (const RealtimeSynth*);
    void (*realtimeSynthDestroy) (RealtimeSynth*);
};

/** The synthesis library's own functions. */
const SynthFunctions& librarySynthFunctions() noexcept;
}   // namespace Kesto
