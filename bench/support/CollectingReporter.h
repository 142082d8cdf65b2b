#pragma once
// A console reporter that also keeps each benchmark's real and CPU time per iteration (the median when the
// run has repetitions), so a benchmark program can print ratios between its runs after they finish.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

namespace qobench
{
class CollectingReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const auto& run : runs)
        {
            const auto name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
            {
                secondsPerIteration[name] = run.real_accumulated_time / (double) run.iterations;
                cpuSecondsPerIteration[name] = run.cpu_accumulated_time / (double) run.iterations;
                haveMedian[name] = true;
            }
            else if (run.run_type == Run::RT_Iteration && run.iterations > 0 && ! haveMedian[name])
            {
                secondsPerIteration[name] = run.real_accumulated_time / (double) run.iterations;
                cpuSecondsPerIteration[name] = run.cpu_accumulated_time / (double) run.iterations;
            }
        }
    }

    /** Seconds per iteration of a benchmark by its full name, 0 when it did not run. */
    double seconds (const std::string& name) const
    {
        const auto it = secondsPerIteration.find (name);
        return it != secondsPerIteration.end() ? it->second : 0.0;
    }

    /** CPU seconds per iteration, which time spent descheduled on a shared machine does not inflate. */
    double cpuSeconds (const std::string& name) const
    {
        const auto it = cpuSecondsPerIteration.find (name);
        return it != cpuSecondsPerIteration.end() ? it->second : 0.0;
    }

    /** CPU seconds per iteration of the benchmark named exactly so or with arguments after the name ("name/..."),
        the last such in name order; 0 when none ran. */
    double cpuSecondsOfFamily (const std::string& name) const
    {
        double found = 0.0;
        for (const auto& [key, secondsOfKey] : cpuSecondsPerIteration)
            if (key.rfind (name, 0) == 0 && (key.size() == name.size() || key[name.size()] == '/'))
                found = secondsOfKey;
        return found;
    }

    std::map<std::string, double> secondsPerIteration, cpuSecondsPerIteration;

private:
    std::map<std::string, bool> haveMedian;
};
}   // namespace qobench
