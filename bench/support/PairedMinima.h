#pragma once
// Paired minimum times for comparing candidates on a shared machine: the candidates run in turn, round
// after round, each timing one batch of calls, and each keeps its fastest batch. The fastest batch is the
// one nothing interrupted, and alternating in one process gives both sides the same machine state, so the
// ratio of the minima is the steadiest comparison one run can give. Pin the process to one core
// (taskset -c N) so that the candidates also share a core.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace qobench
{
/** A candidate runs its operation `count` times per call. */
using BatchFunction = std::function<void (int count)>;

/** Seconds per operation of each candidate: the fastest of `rounds` alternating batches of `batch`
    operations. Every candidate runs one warm-up batch first, and one untimed operation right before each
    timed batch, so that data which fits the caches is measured in them, as a steady stream of calls
    finds it, even though the other candidates ran in between. */
inline std::vector<double> pairedMinima (const std::vector<BatchFunction>& candidates, int rounds, int batch)
{
    using clock = std::chrono::steady_clock;
    std::vector<double> best (candidates.size(), 1e30);
    for (const auto& c : candidates)
        c (batch);
    for (int round = 0; round < rounds; ++round)
        for (size_t i = 0; i < candidates.size(); ++i)
        {
            candidates[i](1);
            const auto t0 = clock::now();
            candidates[i](batch);
            const double seconds = std::chrono::duration<double> (clock::now() - t0).count();
            best[i] = std::min (best[i], seconds / batch);
        }
    return best;
}

/** Operations per batch so that one batch of an operation taking about `secondsPerOperation` lasts
    about `batchSeconds` (at least one). */
inline int batchFor (double secondsPerOperation, double batchSeconds = 2e-4)
{
    return std::max (1, static_cast<int> (batchSeconds / std::max (secondsPerOperation, 1e-12)));
}

/** Seconds per operation of one untimed-setup run of `count` operations, for choosing a batch. */
inline double roughSeconds (const BatchFunction& f, int count)
{
    const auto t0 = std::chrono::steady_clock::now();
    f (count);
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count() / count;
}

/** The system load averages, for the heading of a summary ("load 12.3 11.0 10.8"). */
inline std::string loadAverages()
{
    double l[3] = { 0.0, 0.0, 0.0 };
    if (std::FILE* f = std::fopen ("/proc/loadavg", "r"))
    {
        if (std::fscanf (f, "%lf %lf %lf", &l[0], &l[1], &l[2]) != 3)
            l[0] = l[1] = l[2] = 0.0;
        std::fclose (f);
    }
    char text[64];
    std::snprintf (text, sizeof text, "load %.1f %.1f %.1f", l[0], l[1], l[2]);
    return text;
}
}   // namespace qobench
