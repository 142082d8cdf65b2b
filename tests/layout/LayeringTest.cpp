// The layers of README.md's layout table, held against the includes of every product source: a library
// includes its own folder and the folders on floors below it, never one above. Tests, benchmarks and
// tools may include anything, and no product source includes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace
{
namespace fs = std::filesystem;

struct Layers
{
    std::map<std::string, int> floorOf;   // product folder -> floor, 1 the lowest
    std::set<std::string> anything;       // folders that may include anything (tests, benchmarks, tools)
};

std::vector<std::string> backtickedFolders (const std::string& cell)
{
    std::vector<std::string> folders;
    static const std::regex folder ("`([A-Za-z0-9_]+)/`");
    for (std::sregex_iterator it (cell.begin(), cell.end(), folder), end; it != end; ++it)
        folders.push_back ((*it)[1]);
    return folders;
}

/** Reads the layout table: a row "| <floor> | `folder/` | ..." puts the folder on that floor; a row whose
    floor cell is not a number names folders that may include anything. */
Layers readLayoutTable (std::istream& readme)
{
    Layers layers;
    static const std::regex row (R"(^\|\s*([^|]*?)\s*\|\s*([^|]*?)\s*\|)");
    for (std::string line; std::getline (readme, line);)
    {
        std::smatch m;
        if (! std::regex_search (line, m, row))
            continue;
        const std::string floorCell = m[1], folderCell = m[2];
        const auto folders = backtickedFolders (folderCell);
        if (folders.empty())
            continue;
        const bool numbered = ! floorCell.empty() && std::all_of (floorCell.begin(), floorCell.end(),
                                                                    [] (unsigned char c) { return std::isdigit (c) != 0; });
        for (const auto& folder : folders)
        {
            if (numbered)
                layers.floorOf[folder] = std::stoi (floorCell);
            else
                layers.anything.insert (folder);
        }
    }
    return layers;
}

/** The first folder of an include's path: "engine/dsp/Biquad.h" -> "engine"; empty for a bare name. */
std::string firstFolder (const std::string& path)
{
    const auto slash = path.find ('/');
    return slash == std::string::npos ? std::string() : path.substr (0, slash);
}

/** The includes of `text`, a source of product folder `folder`, that reach a folder above its floor, the
    folders that may include anything, or a folder of `treeFolders` that the layout table does not place.
    Includes of the folder itself, of bare names and of paths outside the tree (the framework's, the SDK's)
    pass. */
std::vector<std::string> includesAbove (const Layers& layers, const std::set<std::string>& treeFolders,
                                        const std::string& folder, const std::string& text)
{
    static const std::regex include (R"(^\s*#\s*include\s*["<]([^">]+)[">])");
    const int ownFloor = layers.floorOf.at (folder);
    std::vector<std::string> wrong;
    std::istringstream lines (text);
    for (std::string line; std::getline (lines, line);)
    {
        std::smatch m;
        if (! std::regex_search (line, m, include))
            continue;
        const std::string path = m[1];
        const auto target = firstFolder (path);
        if (target.empty() || target == folder)
            continue;
        if (const auto placed = layers.floorOf.find (target); placed != layers.floorOf.end())
        {
            if (placed->second >= ownFloor)
                wrong.push_back (path);
        }
        else if (layers.anything.count (target) != 0 || treeFolders.count (target) != 0)
        {
            wrong.push_back (path);
        }
    }
    return wrong;
}

bool isSource (const fs::path& file)
{
    static const std::set<std::string> extensions { ".h", ".hpp", ".c", ".cc", ".cpp", ".in", ".inl", ".mm" };
    return extensions.count (file.extension().string()) != 0;
}

std::string readWhole (const fs::path& file)
{
    std::ifstream in (file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const fs::path sourceRoot { QO_SOURCE_ROOT };

Layers readmeLayers()
{
    std::ifstream readme (sourceRoot / "README.md");
    return readLayoutTable (readme);
}

// Layers written for the checker's own cases: four floors, and the folders that may include anything.
Layers sampleLayers()
{
    std::istringstream readme (
        "| floor | folder | what it holds |\n"
        "| --- | --- | --- |\n"
        "| 1 | `synthlib/` | the synthesis library |\n"
        "| 2 | `settings/` | settings |\n"
        "| 3 | `engine/` | the engine |\n"
        "| 4 | `ui/` | the editor |\n"
        "| 5 | `plugin/` | the processor |\n"
        "| | `tests/`, `bench/`, `tools/` | tests |\n");
    return readLayoutTable (readme);
}
}   // namespace

TEST (Layering, TheLayoutTableGivesEveryFolderItsFloor)
{
    const auto sample = sampleLayers();
    EXPECT_EQ (sample.floorOf, (std::map<std::string, int> { { "synthlib", 1 }, { "settings", 2 }, { "engine", 3 },
                                                             { "ui", 4 }, { "plugin", 5 } }));
    EXPECT_EQ (sample.anything, (std::set<std::string> { "tests", "bench", "tools" }));

    // The README's own table: floors that differ, the lowest is 1, and tests, benchmarks and tools unplaced.
    const auto layers = readmeLayers();
    ASSERT_FALSE (layers.floorOf.empty()) << "README.md has no layout table with floors";
    std::set<int> floors;
    for (const auto& [folder, floor] : layers.floorOf)
        EXPECT_TRUE (floors.insert (floor).second) << folder << " shares floor " << floor << " with another folder";
    EXPECT_EQ (*floors.begin(), 1);
    for (const auto* folder : { "tests", "bench", "tools" })
        EXPECT_EQ (layers.anything.count (folder), 1u) << folder;
    for (const auto* folder : { "synthlib", "settings", "sequence", "engine", "ui", "plugin" })
        EXPECT_EQ (layers.floorOf.count (folder), 1u) << folder;
}

TEST (Layering, AnIncludeAboveItsOwnFloorIsNamed)
{
    const auto layers = sampleLayers();
    const std::set<std::string> treeFolders { "synthlib", "settings", "engine", "ui", "plugin", "tests",
                                              "bench", "tools", "scripts" };
    struct Case
    {
        const char* folder;
        const char* line;
        bool wrong;
    };
    const Case cases[] = {
        { "engine", "#include \"engine/dsp/Biquad.h\"", false },           // its own folder
        { "engine", "#include \"settings/OutsideJson.h\"", false },        // a floor below
        { "engine", "#include \"synthlib/synthlib.h\"", false },           // the ground floor
        { "engine", "#include \"BinaryData.h\"", false },                   // a bare name
        { "engine", "#include <juce_core/juce_core.h>", false },          // outside the tree
        { "engine", "#include <vector>", false },
        { "engine", "// #include \"plugin/Processor.h\"", false },         // a comment
        { "engine", "#include \"ui/Editor.h\"", true },                     // a floor above
        { "engine", "#include \"plugin/Processor.h\"", true },              // the top
        { "engine", "  #  include \"plugin/Processor.h\"", true },          // spaced out
        { "engine", "#include <plugin/Processor.h>", true },                // angle brackets
        { "settings", "#include \"engine/Engine.h\"", true },
        { "synthlib", "#include \"settings/AppDataFolders.h\"", true },
        { "plugin", "#include \"ui/Editor.h\"", false },
        { "engine", "#include \"tests/support/AllocationCounter.h\"", true },   // product reaching into tests
        { "plugin", "#include \"tools/voicegen/ModelWriter.h\"", true },
        { "ui", "#include \"scripts/Helper.h\"", true },                   // a folder the table does not place
    };
    for (const auto& c : cases)
    {
        const auto wrong = includesAbove (layers, treeFolders, c.folder, c.line);
        EXPECT_EQ (! wrong.empty(), c.wrong) << c.folder << ": " << c.line;
    }

    // Several includes in one file: each wrong one is named with its path, in order.
    const auto wrong = includesAbove (layers, treeFolders, "settings",
                                      "#include \"settings/A.h\"\n#include \"ui/B.h\"\n"
                                      "#include \"synthlib/C.h\"\n#include \"plugin/D.h\"\n");
    EXPECT_EQ (wrong, (std::vector<std::string> { "ui/B.h", "plugin/D.h" }));
}

TEST (Layering, ProductIncludesPointDownTheLayers)
{
    const auto layers = readmeLayers();
    ASSERT_FALSE (layers.floorOf.empty());
    std::set<std::string> treeFolders;
    for (const auto& entry : fs::directory_iterator (sourceRoot))
        if (entry.is_directory())
            treeFolders.insert (entry.path().filename().string());

    std::vector<std::string> found;
    int filesRead = 0;
    for (const auto& [folder, floor] : layers.floorOf)
    {
        const auto root = sourceRoot / folder;
        if (! fs::is_directory (root))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator (root))
        {
            if (! entry.is_regular_file() || ! isSource (entry.path()))
                continue;
            ++filesRead;
            const auto file = fs::relative (entry.path(), sourceRoot).generic_string();
            for (const auto& include : includesAbove (layers, treeFolders, folder, readWhole (entry.path())))
                found.push_back (file + " includes \"" + include + "\"");
        }
    }
    EXPECT_GT (filesRead, 0) << "no product source found under " << sourceRoot;

    std::string report;
    for (const auto& line : found)
        report += "\n  " + line;
    EXPECT_TRUE (found.empty()) << "includes that reach a folder above their own (README.md's layout table gives "
                                   "the floors; own the interface below and implement it above):"
                                << report;
}
