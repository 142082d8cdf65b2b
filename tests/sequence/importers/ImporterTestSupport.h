#pragma once
// Helpers for the sequence-file reader tests: paths of the sample files and small hand-made
// fixtures written to a temporary file.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace qotest
{
inline std::string sampleFile (const std::string& relative)
{
    return std::string (QO_SEQUENCE_TEST_DATA) + "/" + relative;
}

/** A file holding `content`, removed again when the object goes. */
class TempFile
{
public:
    TempFile (const std::string& name, const std::string& content)
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string test = info ? std::string (info->test_suite_name()) + "." + info->name() : "test";
        static int serial = 0;
        dir = std::filesystem::temp_directory_path()
            / ("qo-importers-" + std::to_string (::getpid()) + "-" + std::to_string (++serial) + "-" + test);
        std::filesystem::create_directories (dir);
        file = dir / name;
        std::ofstream (file, std::ios::binary) << content;
    }
    ~TempFile() { std::filesystem::remove_all (dir); }

    const char* path() const { return file.c_str(); }

private:
    std::filesystem::path dir, file;
};
}   // namespace qotest
