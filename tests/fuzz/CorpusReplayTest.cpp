// Replays every seed file (the outside samples and hand-made fixtures of the reader tests) and
// every kept fuzzing regression input through every parser entry of the fuzz targets: none may
// crash, trip a sanitizer or throw anything but a std::exception. Each parser is a test of its own,
// so the replay's work is shared among the test runner's processes and none holds the whole of it.
#include "tests/fuzz/FuzzEntries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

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

std::vector<std::string> parserNames()
{
    std::vector<std::string> names;
    for (const auto& parser : qofuzz::parsers())
        names.emplace_back (parser.name);
    return names;
}

class EveryFileThrough : public ::testing::TestWithParam<std::string>
{
};
}   // namespace

TEST_P (EveryFileThrough, Parser)
{
    const auto files = corpusFiles();
    ASSERT_GT (files.size(), 40u);   // the samples and fixtures are there
    const auto& parser = qofuzz::parser (GetParam());
    for (const auto& file : files)
    {
        const auto bytes = readAll (file);
        SCOPED_TRACE (file.string() + " through " + std::string (parser.name));
        EXPECT_NO_THROW (parser.run (bytes.data(), bytes.size()));
    }
}

INSTANTIATE_TEST_SUITE_P (CorpusReplay, EveryFileThrough, ::testing::ValuesIn (parserNames()),
                          [] (const ::testing::TestParamInfo<std::string>& info) { return info.param; });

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
