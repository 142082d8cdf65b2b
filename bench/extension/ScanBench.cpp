// The extension's project scan as a host edit runs it: 8 instrument tracks of 2,000 notes each, one lyric changed
// per scan (divided and written through the edit step), over the fake host project. And the bracket rule's hand
// match against libstdc++'s regular-expression search it replaces, 10 to 1,000 characters, same run; prints the
// ratios.
#include "FakeHostProject.h"
#include "extension/LyricDivision.h"
#include "extension/QoBetaExtension.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>

namespace
{
namespace fh = qotest::fakehost;
using namespace Steinberg;

constexpr int trackCount = 8;
constexpr int notesPerTrack = 2000;

void BM_EditScan8x2000OneChangedLyric (benchmark::State& state)
{
    fh::FakeHostProject host;
    host.freeReleasedObjects = true;
    auto& controller = host.addController ("instrument", true);
    std::vector<fh::FakeNode*> firstNotes;
    for (int t = 0; t < trackCount; ++t)
    {
        auto& track = host.addTrack (host.root(), std::to_string (t), &controller);
        auto& part = host.addPart (track, 0.0, notesPerTrack);
        for (int n = 0; n < notesPerTrack; ++n)
        {
            auto& note = host.addNote (part, n, n + 0.5, 60 + n % 12, "la");
            note.setText ("phoneme", u"l a");
            if (n == notesPerTrack / 2)
                firstNotes.push_back (&note);
        }
    }
    auto extension = owned (new QoBetaExtension());
    extension->notifyProjectMessage (&host.project(), 0);

    int round = 0;
    for (auto _ : state)
    {
        // One changed lyric on one track per scan: a bracketed list of two pieces, different every time.
        auto& note = *firstNotes[static_cast<std::size_t> (round % trackCount)];
        std::string lyric = std::to_string (round);
        lyric.append ("[a,b]");
        note.setLyrics (lyric);
        note.marked = true;
        extension->onProjectEdit (&host.project(), &host.edit());
        note.marked = false;
        ++round;
        state.PauseTiming();
        host.edit().releaseSteps();
        state.ResumeTiming();
    }
    state.SetItemsProcessed (state.iterations() * trackCount * notesPerTrack);
    // Inverted rates: seconds per scan and per note scanned.
    const auto perIteration = benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert;
    state.counters["per_scan"] = benchmark::Counter (1.0, perIteration);
    state.counters["per_note"] = benchmark::Counter (trackCount * notesPerTrack, perIteration);
    extension = nullptr;
}
BENCHMARK (BM_EditScan8x2000OneChangedLyric)->Unit (benchmark::kMillisecond);

// A lyric of n characters with its bracketed list at the end: the search must look at every character.
std::string lyricOfLength (std::int64_t n)
{
    std::string lyric (static_cast<std::size_t> (std::max<std::int64_t> (0, n - 7)), 'a');
    lyric += "[x, y]";
    lyric.resize (static_cast<std::size_t> (n), 'z');
    return lyric;
}

void BM_HandMatch (benchmark::State& state)
{
    const auto lyric = lyricOfLength (state.range (0));
    for (auto _ : state)
    {
        auto match = findBracketedPhonemes (lyric);
        benchmark::DoNotOptimize (match);
    }
    state.SetBytesProcessed (state.iterations() * state.range (0));
}

void BM_ReferenceStdRegexSearch (benchmark::State& state)
{
    const auto lyric = lyricOfLength (state.range (0));
    const std::regex pattern ("(.*)\\[(.*)\\]");
    for (auto _ : state)
    {
        std::smatch match;
        benchmark::DoNotOptimize (std::regex_search (lyric, match, pattern));
    }
    state.SetBytesProcessed (state.iterations() * state.range (0));
}

void lengths (benchmark::internal::Benchmark* b)
{
    for (int n : { 10, 100, 1000 })
        b->Arg (n);
}
BENCHMARK (BM_HandMatch)->Apply (lengths);
BENCHMARK (BM_ReferenceStdRegexSearch)->Apply (lengths);

// Prints, per length, how many times faster the hand match is than the regular-expression search.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const auto& run : runs)
        {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            const std::string name = run.benchmark_name();
            const auto slash = name.find ('/');
            if (slash != std::string::npos)
                times[name.substr (0, slash)][std::stoi (name.substr (slash + 1))] = run.GetAdjustedRealTime();
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto& hand = times["BM_HandMatch"];
        const auto& reference = times["BM_ReferenceStdRegexSearch"];
        std::printf ("\n%8s %14s %14s %10s\n", "chars", "hand (ns)", "std::regex", "speed-up");
        for (const auto& [length, handTime] : hand)
        {
            const auto other = reference.find (length);
            if (other == reference.end() || handTime <= 0)
                continue;
            std::printf ("%8d %14.1f %14.1f %9.1fx\n", length, handTime, other->second, other->second / handTime);
        }
    }

private:
    std::map<std::string, std::map<int, double>> times;
};
}   // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
