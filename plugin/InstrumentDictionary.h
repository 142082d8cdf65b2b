#pragma once
// The instrument's copy of the pronouncing dictionary: English lyrics are converted to phonemes through the
// process-wide map, which the instrument fills from its embedded dictionary once per process, before the first
// processor builds anything that reads it.
namespace InstrumentDictionary
{
/** Parses the embedded dictionary into the process-wide map, the first time only; later calls return at once.
    Any thread; callers that arrive while the first parse runs wait for it. */
void loadOnce();
}   // namespace InstrumentDictionary
