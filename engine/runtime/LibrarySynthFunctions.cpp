/*
 * Gathers the synthesis library's entry points into one table, so that code handed the table can
 * call the library without naming its functions.
 */
#include "engine/records/SynthFunctions.h"

namespace Kesto
{
const SynthFunctions& librarySynthFunctions() noexcept
{
    // The entries are matched by position with what SynthFunctions declares, so both must keep the
    // same order. Being a function-local static, the table is set up once and the returned
    // reference stays valid.
    static const SynthFunctions table {
        TimingModelCreate,
        TimingModelDestroy,
        TimingModelGetOutputCount,
        TimingModelRun,
        PitchModelCreate,
        PitchModelDestroy,
        PitchModelGetInfo,
        PitchModelGetSingerNameLength,
        PitchModelGetSingerName,
        PitchModelRun,
        RealtimePitchCreate,
        RealtimePitchProcess,
        RealtimePitchDestroy,
        RealtimePitchGetLookBack,
        RealtimePitchGetStepWork,
        TimbreModelCreate,
        TimbreModelDestroy,
        TimbreModelGetInfo,
        TimbreModelGetGroupNameLength,
        TimbreModelGetGroupName,
        TimbreModelGetMetadataLength,
        TimbreModelGetMetadata,
        TimbreModelRun,
        RealtimeSynthCreate,
        RealtimeSynthProcess,
        RealtimeSynthGetLatency,
        RealtimeSynthGetStepWork,
        RealtimeSynthDestroy,
    };
    return table;
}
}   // namespace Kesto
