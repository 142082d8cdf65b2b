// Many instances of the instrument on one core, as a song with a lead, doubles and a choir runs them: N = 1,
// 8, 16 and 32 processors singing one voice, played round robin a block each, every block timed; the same
// with every instance loading its own models (sharing switched off before they load) in the same run; and
// eight processors on eight different voices. Each processor sings the three-minute song from its own
// place with a guide note held, at 48 kHz / 512. The summary gives each round's mean and 95th percentile
// against the block's duration, the rounds' 1/RTF (N block durations over the mean round) and the resident
// memory the first processor and each one after it add. Before a set is timed every processor's builds have
// ended; the summary also gives the timing thread's own CPU time per round (what the other programs on a
// loaded core do not add), the CPU time the process's other threads took while the rounds ran, each set's
// 1/RTF in four stretches of its rounds and each round against N blocks of the lone instance of the same run
// (what tells a machine slow for a while from instances slow together), and the core's own steadiness: how far
// the p95 of a fixed piece of work lasting a block lies above its median in the same run. Run it pinned to one core:
//   taskset -c 3 build/bench/plugin/bench_plugin_instances
#include "bench/support/CollectingReporter.h"
#include "bench/support/InstrumentBenchProcess.h"
#include "bench/support/PairedMinima.h"
#include "bench/support/VoicedProcessor.h"
#include "engine/runtime/SharedModels.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace
{
using qobench::kBlockSeconds48k512;
using qobench::RealisticVoice;
using qobench::VoicedProcessor;

constexpr int kMaxInstances = 32;
const int kCounts[] = { 1, 8, 16, 32 };

double residentMegabytes()
{
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (f);
    }
    return (double) resident * (double) sysconf (_SC_PAGESIZE) / 1e6;
}

/** A set of processors loaded one after the other, with the resident memory after each. */
struct Population
{
    std::string name;
    std::vector<std::unique_ptr<VoicedProcessor>> processors;
    std::vector<double> residentAfter;        // [0] before the first
    std::vector<double> residentAfterVoice;   // each processor with its voice, before its song
    bool ready = true;

    Population (std::string setName, const std::vector<const RealisticVoice*>& voices, int count, bool share)
        : name (std::move (setName))
    {
        Kesto::SharedModels::setEnabled (share);
        residentAfter.push_back (residentMegabytes());
        for (int i = 0; i < count; ++i)
        {
            // Each from its own place in the song, so that the round does not sing one frame N times.
            processors.push_back (std::make_unique<VoicedProcessor> (
                *voices[(size_t) i % voices.size()], 10.0 + 4.1 * i,
                [this] { residentAfterVoice.push_back (residentMegabytes()); }));
            ready = ready && processors.back()->ready;
            residentAfter.push_back (residentMegabytes());
        }
        Kesto::SharedModels::setEnabled (true);
    }

    double firstInstanceMegabytes() const { return residentAfter[1] - residentAfter[0]; }
    double addedInstanceMegabytes() const
    {
        const size_t n = residentAfter.size() - 1;
        return n > 1 ? (residentAfter[n] - residentAfter[1]) / (double) (n - 1) : 0.0;
    }
    /** The voice's part: what a processor added once its voice was current, before its song. */
    double firstVoiceMegabytes() const
    {
        return residentAfterVoice.empty() ? 0.0 : residentAfterVoice[0] - residentAfter[0];
    }
    double addedVoiceMegabytes() const
    {
        double sum = 0.0;
        for (size_t i = 1; i < residentAfterVoice.size() && i + 1 < residentAfter.size(); ++i)
            sum += residentAfterVoice[i] - residentAfter[i];
        return residentAfterVoice.size() > 1 ? sum / (double) (residentAfterVoice.size() - 1) : 0.0;
    }
};

std::unique_ptr<Population> population;

struct Rounds
{
    std::vector<double> roundSeconds, blockSeconds, roundCpuSeconds;
    double otherThreadsCpuSeconds = 0.0;   // the process's CPU time beyond the timing thread's, while timed
};

double cpuSeconds (clockid_t clock)
{
    timespec t {};
    clock_gettime (clock, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}
std::map<std::string, Rounds> rounds;   // by benchmark name

double percentile (std::vector<double> v, double p)
{
    if (v.empty())
        return 0.0;
    std::sort (v.begin(), v.end());
    return v[std::min (v.size() - 1, (size_t) (p * (double) (v.size() - 1) + 0.5))];
}

double mean (const std::vector<double>& v)
{
    double sum = 0.0;
    for (const double x : v)
        sum += x;
    return v.empty() ? 0.0 : sum / (double) v.size();
}

/** The core's own steadiness, for the same run's rounds to be read against: the same register-only piece of work
    (a chain of dependent multiply-adds that touches no memory), sized to about one block, timed many times. What
    its 95th percentile lies above its median no round of the instruments can avoid on this core at this time. */
struct Steadiness
{
    double median = 0.0, p95 = 0.0, cpuMedian = 0.0, cpuP95 = 0.0;
};

Steadiness measureSteadiness (double pieceSeconds, int pieces)
{
    using clock = std::chrono::steady_clock;
    volatile uint64_t sink = 0;
    auto work = [&sink] (int64_t steps)
    {
        uint64_t x = sink + 1;
        for (int64_t i = 0; i < steps; ++i)
            x = x * 6364136223846793005ull + 1442695040888963407ull;
        sink = x;
    };
    int64_t steps = 1 << 16;
    for (;;)   // the steps that last a piece
    {
        const auto start = clock::now();
        work (steps);
        const double seconds = std::chrono::duration<double> (clock::now() - start).count();
        if (seconds >= pieceSeconds / 4 || steps > (int64_t (1) << 40))
        {
            steps = (int64_t) ((double) steps * pieceSeconds / std::max (seconds, 1e-9));
            break;
        }
        steps *= 2;
    }
    std::vector<double> wall, cpu;
    for (int i = 0; i < pieces; ++i)
    {
        const double cpuStart = cpuSeconds (CLOCK_THREAD_CPUTIME_ID);
        const auto start = clock::now();
        work (steps);
        wall.push_back (std::chrono::duration<double> (clock::now() - start).count());
        cpu.push_back (cpuSeconds (CLOCK_THREAD_CPUTIME_ID) - cpuStart);
    }
    return { percentile (wall, 0.5), percentile (wall, 0.95), percentile (cpu, 0.5), percentile (cpu, 0.95) };
}

/** One round per iteration: a block of each of the first `count` processors in turn. */
void playRounds (benchmark::State& state, const std::string& key, int count)
{
    if (population == nullptr || ! population->ready || (int) population->processors.size() < count)
        return state.SkipWithError ("the voices did not load");
    using clock = std::chrono::steady_clock;
    auto& record = rounds[key];
    // No build may still run beside the rounds: on a pinned core it would share the timed thread's core.
    for (int i = 0; i < count; ++i)
        if (! population->processors[(size_t) i]->waitUntilRendered (true))
            return state.SkipWithError ("a build did not end");
    for (int warm = 0; warm < 20; ++warm)
        for (int i = 0; i < count; ++i)
            population->processors[(size_t) i]->processBlock();
    const double processStart = cpuSeconds (CLOCK_PROCESS_CPUTIME_ID), threadStart = cpuSeconds (CLOCK_THREAD_CPUTIME_ID);
    for (auto _ : state)
    {
        const double roundCpuStart = cpuSeconds (CLOCK_THREAD_CPUTIME_ID);
        const auto roundStart = clock::now();
        auto blockStart = roundStart;
        for (int i = 0; i < count; ++i)
        {
            population->processors[(size_t) i]->processBlock();
            const auto blockEnd = clock::now();
            record.blockSeconds.push_back (std::chrono::duration<double> (blockEnd - blockStart).count());
            blockStart = blockEnd;
        }
        const double seconds = std::chrono::duration<double> (blockStart - roundStart).count();
        record.roundSeconds.push_back (seconds);
        record.roundCpuSeconds.push_back (cpuSeconds (CLOCK_THREAD_CPUTIME_ID) - roundCpuStart);
        state.SetIterationTime (seconds);
    }
    record.otherThreadsCpuSeconds += (cpuSeconds (CLOCK_PROCESS_CPUTIME_ID) - processStart)
                                     - (cpuSeconds (CLOCK_THREAD_CPUTIME_ID) - threadStart);
    state.counters["instances"] = count;
}

/** The sets in the order the benchmarks use them; each is made when its first benchmark runs and replaces
    the one before (never two sets at once, so that resident memory is the set's own). */
struct Sets
{
    std::unique_ptr<RealisticVoice> oneVoice;
    std::vector<std::unique_ptr<RealisticVoice>> eightVoices;
    std::string current;
    struct Memory
    {
        double first, added, firstVoice, addedVoice;
        std::vector<double> steps;   // what the second to the eighth instance added, each
    };
    std::map<std::string, Memory> memory;

    void use (const std::string& set)
    {
        if (current == set)
            return;
        population.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        std::vector<const RealisticVoice*> voices;
        int count = kMaxInstances;
        if (set == "eight voices")
        {
            for (const auto& v : eightVoices)
                voices.push_back (v.get());
            count = 8;
        }
        else
            voices.push_back (oneVoice.get());
        population = std::make_unique<Population> (set, voices, count, set != "one voice, not shared");
        memory[set] = { population->firstInstanceMegabytes(), population->addedInstanceMegabytes(),
                        population->firstVoiceMegabytes(), population->addedVoiceMegabytes(), {} };
        const auto& after = population->residentAfter;
        for (size_t i = 2; i < after.size() && i <= 8; ++i)
            memory[set].steps.push_back (after[i] - after[i - 1]);
        current = set;
    }
};
Sets* sets = nullptr;

void registerAll()
{
    for (const char* set : { "one voice, shared", "one voice, not shared" })
        for (const int n : kCounts)
        {
            const std::string key = std::string (set == std::string ("one voice, shared") ? "Shared" : "NotShared")
                + "/" + std::to_string (n);
            benchmark::RegisterBenchmark (("RoundRobin48k512/" + key).c_str(),
                                          [set = std::string (set), key, n] (benchmark::State& state)
                                          {
                                              sets->use (set);
                                              playRounds (state, key, n);
                                          })
                ->UseManualTime()
                ->Iterations (n >= 16 ? 400 : 1000)
                ->Unit (benchmark::kMicrosecond);
        }
    benchmark::RegisterBenchmark ("RoundRobin48k512/EightVoices/8",
                                  [] (benchmark::State& state)
                                  {
                                      sets->use ("eight voices");
                                      playRounds (state, "EightVoices/8", 8);
                                  })
        ->UseManualTime()
        ->Iterations (1000)
        ->Unit (benchmark::kMicrosecond);
}

/** Runs the benchmarks and prints the same run's summary. */
void runAndReport()
{
    Sets s;
    s.oneVoice = std::make_unique<RealisticVoice> (0, false);
    for (uint32_t seed = 0; seed < 8; ++seed)
        s.eightVoices.push_back (std::make_unique<RealisticVoice> (100 * (seed + 1), false));
    sets = &s;
    registerAll();
    qobench::CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    population.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    const double block = kBlockSeconds48k512;
    const Steadiness steady = measureSteadiness (block, 400);
    std::printf ("\nSame run (%s), 48 kHz / 512, one block lasts %.0f us; pin to one core (taskset -c N):\n",
                 qobench::loadAverages().c_str(), block * 1e6);
    std::printf ("  %-22s %4s %12s %12s %12s %14s %10s %14s %14s %12s %12s\n", "set", "N", "round mean", "round p95",
                 "block p95", "1/RTF (round)", "p95 fits", "CPU round mean", "CPU round p95", "1/RTF (CPU)",
                 "others' CPU");
    for (const auto& [key, r] : rounds)
    {
        const auto slash = key.find ('/');
        const int n = std::stoi (key.substr (slash + 1));
        const double m = mean (r.roundSeconds), p = percentile (r.roundSeconds, 0.95);
        const double cm = mean (r.roundCpuSeconds), cp = percentile (r.roundCpuSeconds, 0.95);
        std::printf ("  %-22s %4d %9.1f us %9.1f us %9.1f us %14.1f %10s %11.1f us %11.1f us %12.1f %9.1f ms\n",
                     key.substr (0, slash).c_str(), n, m * 1e6, p * 1e6, percentile (r.blockSeconds, 0.95) * 1e6,
                     m > 0.0 ? n * block / m : 0.0, p <= block ? "yes" : "no", cm * 1e6, cp * 1e6,
                     cm > 0.0 ? n * block / cm : 0.0, r.otherThreadsCpuSeconds * 1e3);
    }
    std::printf ("  the core's own steadiness: a fixed register-only piece of work of %.0f us (median) takes %.0f us "
                 "at p95, %.3f times (CPU time %.3f times): rounds of a block's length spread at least so much here\n",
                 steady.median * 1e6, steady.p95 * 1e6, steady.median > 0.0 ? steady.p95 / steady.median : 0.0,
                 steady.cpuMedian > 0.0 ? steady.cpuP95 / steady.cpuMedian : 0.0);
    // The same set's rounds in four stretches of the run, in order: a machine whose other load changes while a set
    // is timed moves these apart within the one process, which a property of the process (where its memory lies,
    // what an earlier set left behind) would not.
    std::printf ("  1/RTF (round) of each quarter of the set's rounds, in order:\n");
    for (const auto& [key, r] : rounds)
    {
        const int n = std::stoi (key.substr (key.find ('/') + 1));
        const size_t quarter = r.roundSeconds.size() / 4;
        if (quarter == 0)
            continue;
        std::printf ("    %-16s", key.c_str());
        for (size_t q = 0; q < 4; ++q)
        {
            const std::vector<double> part (r.roundSeconds.begin() + (long) (q * quarter),
                                            r.roundSeconds.begin() + (long) ((q + 1) * quarter));
            std::printf (" %6.1f (p95 %6.0f us)", n * block / mean (part), percentile (part, 0.95) * 1e6);
        }
        std::printf ("\n");
    }
    for (const int n : kCounts)
    {
        const auto shared = rounds.find ("Shared/" + std::to_string (n)),
                   own = rounds.find ("NotShared/" + std::to_string (n));
        if (shared != rounds.end() && own != rounds.end() && mean (shared->second.roundSeconds) > 0.0)
            std::printf ("  N = %2d: a round without sharing takes %.2f times the shared round\n", n,
                         mean (own->second.roundSeconds) / mean (shared->second.roundSeconds));
    }
    // This voice sings a frame every 240 samples at 48 kHz, so in 15 blocks of 512 an instance sings 32 frames: two of
    // its 15 blocks take a third frame. Where those two fall depends on the block on which its voice became current,
    // so the instances of one process fall into the cycle as they happened to load: a place of the cycle where many
    // of them take their third frame at once makes every 15th round dearer, and the p95 with it, while another
    // process of the same binary may spread them evenly. The median round by place tells this from a slow machine.
    constexpr size_t kCycleBlocks = 15;
    std::printf ("  median round by its place in the cycle of %zu blocks (the extra frames' places), dearest and "
                 "cheapest place:\n", kCycleBlocks);
    for (const auto& [key, r] : rounds)
    {
        if (r.roundSeconds.size() < 4 * kCycleBlocks)
            continue;
        double dearest = 0.0, cheapest = 1e9;
        for (size_t place = 0; place < kCycleBlocks; ++place)
        {
            std::vector<double> atPlace;
            for (size_t i = place; i < r.roundSeconds.size(); i += kCycleBlocks)
                atPlace.push_back (r.roundSeconds[i]);
            const double median = percentile (atPlace, 0.5);
            dearest = std::max (dearest, median);
            cheapest = std::min (cheapest, median);
        }
        std::printf ("    %-16s %9.1f us %9.1f us (%.3f times)\n", key.c_str(), dearest * 1e6, cheapest * 1e6,
                     dearest / cheapest);
    }
    // Against the lone instance of the same set in the same process: a machine that is slower for a while slows
    // the lone block as much as the round, so this ratio stays where 1/RTF moves; a rise here is the instances'
    // own cost of being many (their memory competing in the caches).
    for (const char* set : { "Shared", "NotShared" })
    {
        const auto lone = rounds.find (std::string (set) + "/1");
        if (lone == rounds.end() || mean (lone->second.roundSeconds) <= 0.0)
            continue;
        std::string ratios;
        for (const int n : kCounts)
            if (const auto r = rounds.find (std::string (set) + "/" + std::to_string (n)); n > 1 && r != rounds.end())
                ratios += " N = " + std::to_string (n) + " "
                          + juce::String (mean (r->second.roundSeconds) / (n * mean (lone->second.roundSeconds)), 2)
                                .toStdString();
        if (! ratios.empty())
            std::printf ("  %s, a round against N blocks of the lone instance:%s\n", set, ratios.c_str());
    }
    for (const auto& [set, m] : s.memory)
    {
        std::printf ("  resident memory, %s: the first instance adds %.1f MB, each further one %.1f MB (%.3f of "
                     "the first); of that its voice %.1f MB, each further voice %.1f MB (%.3f), the rest is the "
                     "song each sings\n",
                     set.c_str(), m.first, m.added, m.first > 0.0 ? m.added / m.first : 0.0, m.firstVoice,
                     m.addedVoice, m.firstVoice > 0.0 ? m.addedVoice / m.firstVoice : 0.0);
        std::printf ("    instances 2 to %d, each:", (int) m.steps.size() + 1);
        for (const double step : m.steps)
            std::printf (" %.1f MB (%.3f)", step, m.first > 0.0 ? step / m.first : 0.0);
        std::printf ("\n");
    }
    sets = nullptr;
}
}   // namespace

int main (int argc, char** argv)
{
    return qobench::runInstrumentBenchmarks (argc, argv, runAndReport);
}
