#pragma once
// What the sequence-file reader tests share: paths of the sample files, small hand-made fixtures
// written to a temporary file, the record of one import's results, the sequence an import must
// leave untouched, the sequence notes and the tempo and time-signature lists compared against
// small expected tables, and the table loop over inputs a reader must refuse.
#include "sequence/QOSequenceData.h"
#include "sequence/SequenceError.h"
#include "sequence/importers/SequenceFileImport.h"
#include "synthlib/models/ImportedNote.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace qotest
{
struct ExpectedNote
{
    int32_t start;
    int32_t length;
    int32_t noteNumber;
    std::string lyric;
};

inline void expectSequenceNotes (const QO::QOSequenceData& s, const std::vector<ExpectedNote>& expected)
{
    ASSERT_EQ (s.notes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE ("note " + std::to_string (i));
        EXPECT_EQ (s.notes[i].startTick, expected[i].start);
        EXPECT_EQ (s.notes[i].lengthTicks, expected[i].length);
        EXPECT_EQ (s.notes[i].noteNumber, expected[i].noteNumber);
        EXPECT_EQ (s.notes[i].lyric, expected[i].lyric);
    }
}

struct ExpectedTempo
{
    int32_t tick;
    double seconds;
    double bpm;
};

inline void expectTempo (const std::vector<QO::TempoEntry>& list, const std::vector<ExpectedTempo>& expected)
{
    ASSERT_EQ (list.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE ("tempo " + std::to_string (i));
        EXPECT_EQ (list[i].tick, expected[i].tick);
        EXPECT_NEAR (list[i].seconds, expected[i].seconds, 1e-9);
        EXPECT_NEAR (list[i].bpm, expected[i].bpm, 1e-9);
    }
}

struct ExpectedSignature
{
    uint32_t tick;
    uint32_t measure;
    int32_t numerator;
    int32_t denominator;
};

inline void expectSignatures (const std::vector<QO::TimeSignatureEntry>& list,
                              const std::vector<ExpectedSignature>& expected)
{
    ASSERT_EQ (list.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE ("time signature " + std::to_string (i));
        EXPECT_EQ (list[i].tick, expected[i].tick);
        EXPECT_EQ (list[i].measureIndex, expected[i].measure);
        EXPECT_EQ (list[i].numerator, expected[i].numerator);
        EXPECT_EQ (list[i].denominator, expected[i].denominator);
    }
}

/** A sequence that an import must leave as it was when it fails or finds nothing. */
inline QO::QOSequenceData untouchedSequence()
{
    QO::QOSequenceData s;
    s.name = "untouched";
    s.trackIndex = 7;
    s.notes.push_back ({ 0, 10, 60, "keep", "k-e", 0 });
    return s;
}

/** What one import call produced: its notes, the sequence it filled and the name it gave. */
struct Imported
{
    std::vector<QO::ImportedNote> notes;
    QO::QOSequenceData sequence = untouchedSequence();
    std::string name = "caller's";
};

inline void expectUntouched (const QO::QOSequenceData& s)
{
    EXPECT_EQ (s.name, "untouched");
    EXPECT_EQ (s.trackIndex, 7);
    ASSERT_EQ (s.notes.size(), 1u);
    EXPECT_EQ (s.notes[0].lyric, "keep");
    EXPECT_TRUE (s.tempoList.empty());
}

/** The path of a sample file or fixture below the test data folder. */
inline std::string fixture (const std::string& relative)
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

/** Track 1 of `path` read by `read`, into a fresh Imported record. */
inline Imported importWith (QO::SequenceFileReader read, const std::string& path, int track = 1)
{
    Imported r;
    r.notes = read (path.c_str(), track, r.name, r.sequence);
    return r;
}

struct RefusedInput
{
    const char* what;
    std::string text;
};

/** Each input, written to a file named `fileName` and read by `read`, must be refused with a
    SequenceError whose message starts with "<format>: ", and leave the caller's records as they
    were. */
inline void expectEachRefused (QO::SequenceFileReader read, const std::string& fileName, std::string_view format,
                               const std::vector<RefusedInput>& inputs)
{
    for (const auto& input : inputs)
    {
        SCOPED_TRACE (input.what);
        TempFile file (fileName, input.text);
        Imported r;
        try
        {
            r.notes = read (file.path(), 1, r.name, r.sequence);
            ADD_FAILURE() << "no error";
        }
        catch (const QO::SequenceError& e)
        {
            EXPECT_EQ (std::string (e.what()).rfind (std::string (format) + ": ", 0), 0u) << e.what();
        }
        EXPECT_TRUE (r.notes.empty());
        expectUntouched (r.sequence);
    }
}
}   // namespace qotest
