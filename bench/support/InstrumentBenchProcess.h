#pragma once
// What an instrument benchmark program sets up around its runs: the framework's message side, and a settings root
// of its own in the temporary folder, removed at the end, so that the processor never reads or writes the user's.
#include "settings/AppDataFolders.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace qobench
{
class InstrumentBenchProcess
{
public:
    InstrumentBenchProcess() { AppDataFolders::setUserRootOverride (root); }
    ~InstrumentBenchProcess() { root.deleteRecursively(); }

private:
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File root =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("qo-bench", "", false);

    JUCE_DECLARE_NON_COPYABLE (InstrumentBenchProcess)
};

/** The main function of an instrument benchmark program: the process's set-up, the benchmark library's reading of
    the command line (1 for an argument it does not know), `body` (the benchmarks' run and the program's summary)
    and the library's shutdown. */
template <typename Body>
int runInstrumentBenchmarks (int argc, char** argv, Body&& body)
{
    const InstrumentBenchProcess process;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    body();
    benchmark::Shutdown();
    return 0;
}
}   // namespace qobench
