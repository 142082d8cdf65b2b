// Start-up costs of the editor foundations beside the bare framework steps they wrap, in the same run:
// - the typeface registry's creation against creating the same faces with the framework directly
//   (the two system faces and the three embedded fonts); the framework's one-time scan of the system
//   fonts, which the first face of a process pays, is measured apart in fresh child processes;
// - choosing the translation table over a folder of 20 language files against parsing the same files
//   (and the built-in text) into the framework's localised-strings tables.
// A summary prints each pair's ratio (ours / bare).
#include "ui/Localisation.h"
#include "ui/TypefaceRegistry.h"

#include "BinaryData.h"
#include "bench/support/CollectingReporter.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

namespace
{
const char* const embeddedFonts[] = { "MPLUS1pMedium_ttf", "tobrin_qo_ttf", "NotoSerifJPSemiBold_ttf" };
const char* const systemFamilies[] = { "Arial Unicode MS", "Hiragino Mincho Pro" };

juce::Typeface::Ptr embeddedFace (const char* name)
{
    int size = 0;
    const char* data = BinaryData::getNamedResource (name, size);
    return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
}

void bareEmbeddedFaces()
{
    for (const char* name : embeddedFonts)
        benchmark::DoNotOptimize (embeddedFace (name));
}

void bareAllFaces()
{
    for (const char* family : systemFamilies)
        benchmark::DoNotOptimize (
            juce::Typeface::createSystemTypefaceFor (juce::Font (family, 12.0f, juce::Font::plain)));
    bareEmbeddedFaces();
}

void RegistryCreateAndDelete (benchmark::State& state)
{
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (QO::TypefaceRegistry::getInstance());
        QO::TypefaceRegistry::deleteInstance();
    }
}
BENCHMARK (RegistryCreateAndDelete)->Unit (benchmark::kMicrosecond);

void BareFiveFaces (benchmark::State& state)
{
    for (auto _ : state)
        bareAllFaces();
}
BENCHMARK (BareFiveFaces)->Unit (benchmark::kMicrosecond);

void BareThreeEmbeddedFaces (benchmark::State& state)
{
    for (auto _ : state)
        bareEmbeddedFaces();
}
BENCHMARK (BareThreeEmbeddedFaces)->Unit (benchmark::kMicrosecond);

//==============================================================================
// 20 language files of the full key set, none of the display's class (the worst case: every file is
// parsed and the built-in text is installed), and the same with the match in the first file.
juce::File languageFolder;

juce::String languageFile (int index)
{
    juce::String text ("language: ja\ncountries: jp\n\n");
    for (const auto& entry : QO::LocalisedMessageKeys::entries)
        text << "\"" << entry.key << "\": \"text " << index << " of " << entry.key
             << " with some length to it, as translations have\"\n";
    return text;
}

void makeLanguageFolder()
{
    languageFolder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getChildFile ("qo-bench-languages-" + juce::Uuid().toDashedString());
    languageFolder.createDirectory();
    for (int i = 0; i < 20; ++i)
        languageFolder.getChildFile (juce::String::formatted ("lang%02d.txt", i)).replaceWithText (languageFile (i));
}

void ChooseTableOverTwentyFiles (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (QO::chooseTranslationTable (languageFolder, true));
}
BENCHMARK (ChooseTableOverTwentyFiles)->Unit (benchmark::kMicrosecond);

void BareParseTwentyFilesAndBuiltIn (benchmark::State& state)
{
    juce::Array<juce::File> files;
    for (int i = 0; i < 20; ++i)
        files.add (languageFolder.getChildFile (juce::String::formatted ("lang%02d.txt", i)));
    int size = 0;
    const char* data = BinaryData::getNamedResource ("en_us_txt", size);
    for (auto _ : state)
    {
        for (const auto& file : files)
            benchmark::DoNotOptimize (std::make_unique<juce::LocalisedStrings> (file, true));
        benchmark::DoNotOptimize (std::make_unique<juce::LocalisedStrings> (juce::String::fromUTF8 (data, size), true));
    }
}
BENCHMARK (BareParseTwentyFilesAndBuiltIn)->Unit (benchmark::kMicrosecond);

void ChooseTableFirstFileMatches (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (QO::chooseTranslationTable (languageFolder, false));
}
BENCHMARK (ChooseTableFirstFileMatches)->Unit (benchmark::kMicrosecond);

//==============================================================================
void printPair (const qobench::CollectingReporter& r, const char* what, const char* ours, const char* bare)
{
    const double a = r.seconds (ours), b = r.seconds (bare);
    if (a > 0.0 && b > 0.0)
        std::printf ("%-44s %10.3f ms %10.3f ms %8.3f\n", what, a * 1e3, b * 1e3, a / b);
}

/** Runs this program again with one argument and reads the milliseconds it prints. */
double coldMilliseconds (const char* self, const char* mode)
{
    juce::ChildProcess child;
    if (! child.start (juce::StringArray { self, mode }))
        return -1.0;
    const auto output = child.readAllProcessOutput();
    child.waitForProcessToFinish (60000);
    return output.trim().getDoubleValue();
}

int coldRun (const char* mode)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto start = std::chrono::steady_clock::now();
    if (juce::String (mode) == "--cold-registry")
        benchmark::DoNotOptimize (QO::TypefaceRegistry::getInstance());
    else if (juce::String (mode) == "--cold-bare")
        bareAllFaces();
    else if (juce::String (mode) == "--cold-bare-embedded")
        bareEmbeddedFaces();
    const auto ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    QO::TypefaceRegistry::deleteInstance();
    std::printf ("%.3f\n", ms);
    return 0;
}
}   // namespace

int main (int argc, char** argv)
{
    if (argc == 2 && juce::String (argv[1]).startsWith ("--cold-"))
        return coldRun (argv[1]);

    // The first face of a process makes the framework scan the system fonts; each child process pays it
    // once. The three kinds run interleaved, seven times each, and the medians are reported.
    std::vector<double> cold[3];
    const char* const modes[3] = { "--cold-registry", "--cold-bare", "--cold-bare-embedded" };
    for (int round = 0; round < 7; ++round)
        for (int m = 0; m < 3; ++m)
            cold[m].push_back (coldMilliseconds (argv[0], modes[m]));
    auto median = [] (std::vector<double> v)
    {
        std::sort (v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double coldRegistry = median (cold[0]), coldBare = median (cold[1]), coldBareEmbedded = median (cold[2]);

    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    bareAllFaces();   // the one-time scan, before the timed loops
    makeLanguageFolder();

    qobench::CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    std::printf ("\nFirst call in a fresh process, median of 7 (includes the framework's one scan of the system "
                 "fonts):\n");
    std::printf ("  registry getInstance %.1f ms, bare five faces %.1f ms (ratio %.3f), bare three embedded %.1f ms\n",
                 coldRegistry, coldBare, coldBare > 0.0 ? coldRegistry / coldBare : 0.0, coldBareEmbedded);
    std::printf ("\nAfter the scan, same run (ours / bare framework steps):\n");
    std::printf ("%-44s %13s %13s %8s\n", "", "ours", "bare", "ratio");
    printPair (reporter, "registry vs the same five faces", "RegistryCreateAndDelete", "BareFiveFaces");
    printPair (reporter, "registry vs the three embedded faces", "RegistryCreateAndDelete", "BareThreeEmbeddedFaces");
    printPair (reporter, "table choice, 20 files, no match", "ChooseTableOverTwentyFiles",
               "BareParseTwentyFilesAndBuiltIn");
    printPair (reporter, "table choice, first file matches", "ChooseTableFirstFileMatches",
               "BareParseTwentyFilesAndBuiltIn");

    benchmark::Shutdown();
    languageFolder.deleteRecursively();
    QO::TypefaceRegistry::deleteInstance();
    return 0;
}
