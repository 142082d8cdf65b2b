// The audio thread's analytics share (one counted voiced frame: two relaxed atomic adds) beside a bare
// relaxed fetch_add, and the request body of a full 20-event batch beside juce::JSON::toString of the same
// data as a prebuilt value tree (the framework's writer at its best). A summary prints the ratios of the run.
// Load on a shared machine moves single runs; compare with
//   bench_analytics --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// whose summary uses the medians.
#include "analytics/AnalyticsRequestBody.h"
#include "analytics/MyAnalyticsData.h"
#include "bench/support/CollectingReporter.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>

namespace
{
using AnalyticsEvent = juce::AnalyticsDestination::AnalyticsEvent;

// The loop has the same shape as the one in bareRelaxedFetchAdd, so the ratio printed by main
// reflects the counting alone; change both loops together.
void countedFrame (benchmark::State& state)
{
    // Declared before the counter built from it, so it is destroyed after it.
    std::atomic<std::int64_t> total { 0 };
    VoiceSynthUsageCounter counter (total);
    for (auto _ : state)
    {
        counter.countVoicedFrames (1);
        // A compiler barrier, not a hardware fence: it keeps writes to reachable memory from being
        // merged across passes.
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize (total.load());
}
BENCHMARK (countedFrame);

void bareRelaxedFetchAdd (benchmark::State& state)
{
    std::atomic<std::int64_t> count { 0 };
    for (auto _ : state)
    {
        count.fetch_add (1, std::memory_order_relaxed);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize (count.load());
}
BENCHMARK (bareRelaxedFetchAdd);

// requestBody20 passes this function by address and juceJsonToString20 calls it directly, so both
// sides describe the same machine. The manufacturer is not set here and keeps its default, though
// batchAsVar still writes it.
MyAnalytics::StartupSystemFacts facts()
{
    MyAnalytics::StartupSystemFacts f;
    f.host = "Unknown";
    f.hostFile = "QOBeta";
    f.os = "Linux";
    f.device = "";
    f.cpuCores = 8;
    f.cpuLogicalCores = 16;
    f.memoryMiB = 32768;
    f.cpuVendor = "GenuineIntel";
    f.cpuModel = "Intel(R) Core(TM) i7";
    f.cpuSpeedMHz = 3600;
    f.language = "en-US";
    return f;
}

// A full batch as a long session produces it: the startup event, voice loads, usage per voice and style,
// synth_time, and the shutdown.
juce::Array<AnalyticsEvent> batch()
{
    juce::Array<AnalyticsEvent> events;
    // The braces fill the event by position: empty name, type, timestamp, parameters, user id,
    // empty user properties. The type alone identifies an event; batchAsVar derives the name from
    // it.
    auto add = [&] (int type, juce::StringPairArray p) { events.add ({ {}, type, 1000u, p, "0A1B2C3D4E", {} }); };
    add (0, {});
    // 18 passes plus the startup and shutdown events make the 20 that the benchmark names promise.
    // The remainder of i by 3 splits them into six voice loads, six usage events and six of type
    // 3.
    for (int i = 0; i < 18; ++i)
    {
        juce::StringPairArray p;
        if (i % 3 == 0)
        {
            p.set ("voice_load", "com.rozov.voice." + juce::String (i));
            add (5, p);
        }
        else if (i % 3 == 1)
        {
            p.set ("voice", "com.rozov.voice." + juce::String (i));
            // For i = 7 this gives style 3 and, below, 49 seconds.
            p.set ("singer_style", juce::String (i % 4));
            p.set ("voicing_seconds", juce::String (i * 7));
            add (4, p);
        }
        else
        {
            // No parameters are needed: batchAsVar writes synth_time for type 3 itself.
            add (3, {});
        }
    }
    juce::StringPairArray p;
    p.set ("total_time", "5400");
    p.set ("usage_minutes", "90");
    add (1, p);
    return events;
}

// The same body as the framework's value tree.
juce::var batchAsVar (const juce::Array<AnalyticsEvent>& events, const MyAnalytics::StartupSystemFacts& f)
{
    // The raw pointers are reference counted: each object is released by the var that ends up
    // holding it, here the returned one.
    auto* root = new juce::DynamicObject();
    root->setProperty ("client_id", "0A1B2C3D4E");
    root->setProperty ("non_personalized_ads", true);
    root->setProperty ("user_id", "0A1B2C3D4E");
    juce::Array<juce::var> list;
    for (const auto& e : events)
    {
        auto* event = new juce::DynamicObject();
        event->setProperty ("name", MyAnalytics::eventTypeName (e.eventType));
        auto* params = new juce::DynamicObject();
        params->setProperty ("version", MyAnalytics::versionText());
        // Type 0 takes its parameters from the facts and type 3 gets a fixed one; the batch's
        // other types, 1, 4 and 5, copy their own pairs as strings.
        switch (e.eventType)
        {
            case 0:
                params->setProperty ("host", f.host);
                params->setProperty ("host_file", f.hostFile);
                params->setProperty ("os", f.os);
                params->setProperty ("device", f.device);
                params->setProperty ("manufacturer", f.manufacturer);
                params->setProperty ("cpu_cores", f.cpuCores);
                params->setProperty ("cpu_logical_cores", f.cpuLogicalCores);
                params->setProperty ("memory", f.memoryMiB);
                params->setProperty ("cpu_vendor", f.cpuVendor);
                params->setProperty ("cpu_model", f.cpuModel);
                params->setProperty ("cpu_speed", f.cpuSpeedMHz);
                params->setProperty ("language", f.language);
                params->setProperty ("utc", "1700000000123");
                break;
            case 3: params->setProperty ("synth_time", 0); break;
            default:
                for (int i = 0; i < e.parameters.size(); ++i)
                    params->setProperty (e.parameters.getAllKeys()[i], e.parameters.getAllValues()[i]);
        }
        event->setProperty ("params", params);
        list.add (event);
    }
    root->setProperty ("events", list);
    return root;
}

void requestBody20 (benchmark::State& state)
{
    const auto events = batch();
    std::atomic<std::int64_t> total { 0 };
    MyAnalytics::RequestBodyInputs in;
    in.clientId = "0A1B2C3D4E";
    // The inputs keep a pointer, so the total must outlive the loop.
    in.totalVoicedFrames = &total;
    in.systemFacts = &facts;
    in.wallClockMs = 1700000000123;
    for (auto _ : state)
    {
        // Stored again in each pass so that every body starts from the same total; the store is
        // part of the measured time.
        total.store (1234, std::memory_order_relaxed);
        auto body = MyAnalytics::buildRequestBody (events, in);
        benchmark::DoNotOptimize (body.json.data());
    }
}
BENCHMARK (requestBody20)->Unit (benchmark::kMicrosecond);

void juceJsonToString20 (benchmark::State& state)
{
    // Built once outside the loop, so only the writing of the text is timed.
    const auto tree = batchAsVar (batch(), facts());
    for (auto _ : state)
    {
        // The true argument puts everything on one line, without indentation.
        auto text = juce::JSON::toString (tree, true);
        benchmark::DoNotOptimize (text.getCharPointer().getAddress());
    }
}
BENCHMARK (juceJsonToString20)->Unit (benchmark::kMicrosecond);
}   // namespace

int main (int argc, char** argv)
{
    // Takes the flags it knows out of argv, so it must run before the check for unrecognized ones.
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    qobench::CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    // The reporter looks results up by name, so renaming a benchmark function means changing its
    // string here too.
    const double frame = reporter.seconds ("countedFrame"), add = reporter.seconds ("bareRelaxedFetchAdd");
    const double body = reporter.seconds ("requestBody20"), juceJson = reporter.seconds ("juceJsonToString20");
    std::printf ("\nSame run:\n");
    // Skips the line unless both times are positive, which also avoids dividing by zero. 6 ns
    // against 2 ns prints 3.00x; the budget is only printed and does not affect the exit code.
    if (frame > 0 && add > 0)
        std::printf ("  counted frame %.2f ns, bare relaxed fetch_add %.2f ns: %.2fx (budget 3x)\n", frame * 1e9,
                     add * 1e9, frame / add);
    // The ratio is the other way up from the one above: the framework's time is divided by ours,
    // so 100 us against 20 us prints 5.00x.
    if (body > 0 && juceJson > 0)
        std::printf ("  20-event body %.2f us (budget 50 us), juce::JSON::toString of the same data %.2f us: "
                     "ours is %.2fx faster\n",
                     body * 1e6, juceJson * 1e6, juceJson / body);
    benchmark::Shutdown();
    return 0;
}
