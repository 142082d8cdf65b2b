// The extension's project scan as a host edit runs it: 8 instrument tracks of 2,000 notes each, one lyric changed
// per scan (divided and written through the edit step), over the fake host project. And the bracket rule's hand
// match against libstdc++'s regular-expression search it replaces, 10 to 1,000 characters, same run; prints the
// ratios.
#include "tests/support/FakeHostProject.h"
#include "extension/LyricDivision.h"
#include "extension/QoBetaExtension.h"
#include "bench/support/CollectingReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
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

// Per length, how many times faster the hand match is than the regular-expression search.
void printSummary (const qobench::CollectingReporter& reporter)
{
    std::printf ("\nThe bracket rule (same run): time per search, and std::regex's time divided by the hand match's\n");
    std::printf ("%8s %14s %14s %10s\n", "chars", "hand (ns)", "std::regex", "speed-up");
    for (int length : { 10, 100, 1000 })
    {
        char handName[64], referenceName[64];
        std::snprintf (handName, sizeof (handName), "BM_HandMatch/%d", length);
        std::snprintf (referenceName, sizeof (referenceName), "BM_ReferenceStdRegexSearch/%d", length);
        const double hand = reporter.seconds (handName);
        const double reference = reporter.seconds (referenceName);
        if (hand > 0 && reference > 0)
            std::printf ("%8d %14.1f %14.1f %9.1fx\n", length, hand * 1e9, reference * 1e9, reference / hand);
    }
    const double scan = reporter.seconds ("BM_EditScan8x2000OneChangedLyric");
    if (scan > 0)
        std::printf ("\nEdit scan of 8 x 2000 notes, one lyric changed: %.2f ms per scan, %.0f ns per note\n",
                     scan * 1e3, scan * 1e9 / (trackCount * notesPerTrack));
}
}   // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    qobench::CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    printSummary (reporter);
    benchmark::Shutdown();
    return 0;
}
