// Start-up parse of the embedded pronouncing dictionary and the conversion of 10,000 lyrics.
// Reference in the same run: splitting the same text into lines and fields without building
// the map (the floor any parser pays).
// The repeated parse in the benchmark loop finds warm caches and a warm allocator; a user's first
// parse does not. After the benchmarks the program therefore starts itself as a fresh process
// several times, each parsing once, and prints the median of the first parse and of the whole
// process (from start to exit), beside a fresh process that parses nothing.
#include "BinaryData.h"
#include "extension/g2p/IG2P.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
const unsigned char* dictData()
{
    return reinterpret_cast<const unsigned char*> (BinaryData::cmudict0_7butf8spll);
}

void BM_ParseEmbeddedDictionary (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto dic = IG2P::LoadCMUDicFromBinray (dictData(), BinaryData::cmudict0_7butf8spllSize);
        benchmark::DoNotOptimize (dic);
        state.PauseTiming();   // freeing the map is not part of start-up
        dic = {};
        state.ResumeTiming();
    }
    state.SetBytesProcessed (state.iterations() * BinaryData::cmudict0_7butf8spllSize);
}
BENCHMARK (BM_ParseEmbeddedDictionary)->Unit (benchmark::kMillisecond)->MinTime (2.0);

void BM_ReferenceSplitOnly (benchmark::State& state)
{
    const std::string_view text (BinaryData::cmudict0_7butf8spll, BinaryData::cmudict0_7butf8spllSize);
    for (auto _ : state)
    {
        std::size_t fields = 0;
        for (std::size_t begin = 0; begin < text.size();)
        {
            auto end = text.find ('\n', begin);
            if (end == std::string_view::npos)
                end = text.size();
            const auto line = text.substr (begin, end - begin);
            fields += 1 + (line.find ('\t') != std::string_view::npos);
            begin = end + 1;
        }
        benchmark::DoNotOptimize (fields);
    }
    state.SetBytesProcessed (state.iterations() * BinaryData::cmudict0_7butf8spllSize);
}
BENCHMARK (BM_ReferenceSplitOnly)->Unit (benchmark::kMillisecond);

std::vector<std::string> makeLyrics()
{
    const char* samples[] = { "さ",         "くら",       "きゃ",      "ちゅー",      "ン",     "ッ",
                              "hello",      "world",      "beautiful", "to-ge-ther",  "love 0", "I love you",
                              "ゔぁ",       "ふぁみりー", "music",     "yes-ter-day", "sil",    "br",
                              "nosuchword", "かきくけこ", "Singing",   "everybody" };
    std::vector<std::string> lyrics;
    for (int i = 0; i < 10000; ++i)
        lyrics.emplace_back (samples[(i * 7) % std::size (samples)]);
    return lyrics;
}

void BM_Convert10000Lyrics (benchmark::State& state)
{
    static const auto dic = IG2P::LoadCMUDicFromBinray (dictData(), BinaryData::cmudict0_7butf8spllSize);
    const auto lyrics = makeLyrics();
    for (auto _ : state)
    {
        std::size_t pieces = 0;
        for (const auto& lyric : lyrics)
            pieces += IG2P::ExecuteIG2P (lyric, dic).size();
        benchmark::DoNotOptimize (pieces);
    }
    state.SetItemsProcessed (state.iterations() * static_cast<int64_t> (lyrics.size()));
}
BENCHMARK (BM_Convert10000Lyrics)->Unit (benchmark::kMillisecond);

constexpr const char* kChildParse = "--fresh_process_parse";
constexpr const char* kChildEmpty = "--fresh_process_empty";

/** Runs this program as a fresh process with one argument; answers the whole process's wall time in
    milliseconds and what it printed (the child's first-parse time), or a negative time on failure. */
double runFreshProcess (const char* argument, double& parseMs)
{
    int pipeFds[2];
    if (pipe (pipeFds) != 0)
        return -1.0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose (&actions, pipeFds[0]);
    char self[] = "/proc/self/exe";
    std::string arg (argument);
    char* argv[] = { self, arg.data(), nullptr };
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    const int spawned = posix_spawn (&pid, "/proc/self/exe", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy (&actions);
    close (pipeFds[1]);
    char text[64] = {};
    size_t used = 0;
    ssize_t got = 0;
    while (spawned == 0 && used + 1 < sizeof text && (got = read (pipeFds[0], text + used, sizeof text - 1 - used)) > 0)
        used += size_t (got);
    close (pipeFds[0]);
    int status = 0;
    if (spawned != 0 || waitpid (pid, &status, 0) != pid || ! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        return -1.0;
    const double wholeMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    parseMs = std::atof (text);
    return wholeMs;
}

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void printFreshProcessFigures()
{
    constexpr int runs = 9;
    std::vector<double> parse, whole, empty;
    for (int i = 0; i < runs; ++i)
    {
        double p = 0.0, unused = 0.0;
        const double w = runFreshProcess (kChildParse, p), e = runFreshProcess (kChildEmpty, unused);
        if (w < 0.0 || e < 0.0)
        {
            std::printf ("\nfresh-process runs failed\n");
            return;
        }
        parse.push_back (p);
        whole.push_back (w);
        empty.push_back (e);
    }
    std::printf ("\nFirst parse in a fresh process (median of %d runs, ms): parse %.2f; whole process %.2f; "
                 "whole process without the parse %.2f\n",
                 runs, median (parse), median (whole), median (empty));
}
}   // namespace

int main (int argc, char** argv)
{
    if (argc == 2 && std::strcmp (argv[1], kChildEmpty) == 0)
        return 0;
    if (argc == 2 && std::strcmp (argv[1], kChildParse) == 0)
    {
        const auto start = std::chrono::steady_clock::now();
        auto dic = IG2P::LoadCMUDicFromBinray (dictData(), BinaryData::cmudict0_7butf8spllSize);
        const double ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize (dic);
        std::printf ("%.4f\n", ms);
        return 0;
    }
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    printFreshProcessFigures();
    benchmark::Shutdown();
    return 0;
}
