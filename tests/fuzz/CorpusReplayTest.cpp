// Replays every seed file (the outside samples and hand-made fixtures of the reader tests) and
// every kept fuzzing regression input through every parser entry of the fuzz targets: none may
// crash, trip a sanitizer or throw anything but a std::exception. Each parser (or part of one) is a test of
// its own, so the replay's work is shared among the test runner's processes and none holds the whole of it.
#include "tests/fuzz/FuzzEntries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>

namespace
{
std::vector<std::filesystem::path> corpusFiles()
{
    std::vector<std::filesystem::path> files;
    for (const char* root : { QO_SEED_CORPUS, QO_FUZZ_SEEDS, QO_FUZZ_REGRESSIONS })
        for (const auto& e : std::filesystem::recursive_directory_iterator (root))
            if (e.is_regular_file())
                files.push_back (e.path());
    std::sort (files.begin(), files.end());
    return files;
}

std::vector<uint8_t> readAll (const std::filesystem::path& path)
{
    std::ifstream in (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

// A parser and the part of the files it replays: file i belongs to part i % parts. The model loads that reserve
// their whole working memory up front (tens of megabytes a file, which the sanitizer build maps, poisons and
// quarantines each time) replay in eight parts; every other parser replays all files in one test.
struct Replay
{
    std::string parser;
    size_t part = 0, parts = 1;
};

std::vector<Replay> replays()
{
    const std::set<std::string_view> heavy { "timbre_model", "timbre_synth", "alt_synth", "vocoder_model", "aux_model",
                                             "pitch_model" };
    std::vector<Replay> all;
    for (const auto& parser : qofuzz::parsers())
    {
        const size_t parts = heavy.count (parser.name) != 0 ? 8 : 1;
        for (size_t part = 0; part < parts; ++part)
            all.push_back ({ std::string (parser.name), part, parts });
    }
    return all;
}

class EveryFileThrough : public ::testing::TestWithParam<Replay>
{
};
}   // namespace

TEST_P (EveryFileThrough, Parser)
{
    const auto files = corpusFiles();
    ASSERT_GT (files.size(), 40u);   // the samples and fixtures are there
    const auto& replay = GetParam();
    const auto& parser = qofuzz::parser (replay.parser);
    for (size_t i = replay.part; i < files.size(); i += replay.parts)
    {
        const auto bytes = readAll (files[i]);
        SCOPED_TRACE (files[i].string() + " through " + std::string (parser.name));
        EXPECT_NO_THROW (parser.run (bytes.data(), bytes.size()));
    }
}

INSTANTIATE_TEST_SUITE_P (CorpusReplay, EveryFileThrough, ::testing::ValuesIn (replays()),
                          [] (const ::testing::TestParamInfo<Replay>& info)
                          {
                              const auto& r = info.param;
                              return r.parts == 1 ? r.parser
                                                  : r.parser + "_part" + std::to_string (r.part + 1) + "of"
                                                        + std::to_string (r.parts);
                          });

TEST (CorpusReplay, EmptyAndTinyInputs)
{
    const uint8_t bytes[] = { 'P', 'K', 3, 4, 0 };
    for (const auto& parser : qofuzz::parsers())
        for (size_t n = 0; n <= sizeof (bytes); ++n)
        {
            SCOPED_TRACE (std::string (parser.name) + " with " + std::to_string (n) + " bytes");
            EXPECT_NO_THROW (parser.run (bytes, n));
        }
}
