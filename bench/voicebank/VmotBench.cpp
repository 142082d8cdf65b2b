// The lip-sync animation beside the bare framework steps, in the same run:
// - reading a 120-frame 256 x 256 vmot file as the loader does (file, archive, frame list, every picture)
//   beside decoding the same 120 PNG pictures from memory with the framework's PNG reader alone;
// - one tick plus one paint of a 256 x 256 player beside drawing one frame with the framework alone.
// A summary prints the ratios (ours / bare) and the read's overhead.
#include "voicebank/VmotPlayer.h"

#include "tools/voicegen/bank/VmotWriter.h"

#include "bench/support/CollectingReporter.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

namespace
{
// Writes one animation to a temporary folder, keeps its pictures in memory as well, and times two
// pairs of benchmarks on them. The fixture lives in globals that the benchmarks read directly, so
// main fills it before running them and deletes the folder only at the end. The reporter then
// hands back each time by name for the ratios.
constexpr int frames = 120, side = 256;

juce::File folder;
juce::File vmotFile;
std::vector<std::vector<uint8_t>> framePictures;   // the PNG bytes of every frame, as stored in the archive

void makeFixture()
{
    folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                 .getChildFile ("qo-bench-vmot-" + juce::Uuid().toDashedString());
    folder.createDirectory();
    vmotFile = folder.getChildFile ("singer.vmot");
    const auto bytes = voicegen::solidColourVmot (frames, side, side, juce::Colours::grey);
    vmotFile.replaceWithData (bytes.data(), bytes.size());
    // The entry sequence.json is not a picture, so it is kept out of the bytes that the bare side
    // passes to the PNG reader.
    for (const auto& [name, picture] : voicegen::solidColourFrames (frames, side, side))
        if (name != "sequence.json")
            framePictures.push_back (picture);
}

void ReadVmotFile (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto resource = VoiceBank::VmotReader::readResource (vmotFile.getFullPathName(), [] { return false; });
        // The null test comes first, so the frame count is read only from a resource that exists.
        if (resource == nullptr || resource->frameImages.size() != frames)
            state.SkipWithError ("the fixture did not read");
        benchmark::DoNotOptimize (resource);
    }
}
BENCHMARK (ReadVmotFile)->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);

void BareDecodeFramePictures (benchmark::State& state)
{
    juce::PNGImageFormat png;
    for (auto _ : state)
    {
        // Holds every decoded picture until the iteration ends, as the loader's resource does, so
        // both sides pay for keeping and releasing 120 images.
        juce::Array<juce::Image> images;
        for (const auto& bytes : framePictures)
        {
            // With false the stream reads the bytes in place, so no copying is added to the
            // decoding time; framePictures must stay unchanged meanwhile.
            juce::MemoryInputStream in (bytes.data(), bytes.size(), false);
            images.add (png.decodeImage (in));
        }
        benchmark::DoNotOptimize (images);
    }
}
BENCHMARK (BareDecodeFramePictures)->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);

void PlayerTickAndPaint (benchmark::State& state)
{
    VoiceBank::VmotPlayer player;
    player.setBounds (0, 0, side, side);
    player.setPlaying (false);
    // Read before the loop, so only the tick and the paint are timed.
    player.resetResource (VoiceBank::VmotReader::readResource (vmotFile.getFullPathName(), [] { return false; }));
    juce::Image target (juce::Image::ARGB, side, side, true);
    for (auto _ : state)
    {
        // Called directly because the loop never turns the message loop; each paint thus follows
        // exactly one tick.
        player.timerCallback();
        juce::Graphics g (target);
        player.paintEntireComponent (g, false);
    }
    benchmark::DoNotOptimize (target.getPixelAt (side / 2, side / 2));
}
BENCHMARK (PlayerTickAndPaint)->Unit (benchmark::kMicrosecond)->Repetitions (5)->ReportAggregatesOnly (true);

void BareDrawOneFrame (benchmark::State& state)
{
    juce::PNGImageFormat png;
    juce::MemoryInputStream in (framePictures[0].data(), framePictures[0].size(), false);
    // Decoded once outside the loop, matching the player, whose pictures are also read beforehand.
    const auto frame = png.decodeImage (in);
    juce::Image target (juce::Image::ARGB, side, side, true);
    for (auto _ : state)
    {
        juce::Graphics g (target);
        // Frame and target are both 256 x 256, so the placement keeps a scale of 1.
        g.drawImage (frame, target.getBounds().toFloat(), juce::RectanglePlacement::centred);
    }
    benchmark::DoNotOptimize (target.getPixelAt (side / 2, side / 2));
}
BENCHMARK (BareDrawOneFrame)->Unit (benchmark::kMicrosecond)->Repetitions (5)->ReportAggregatesOnly (true);
}   // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    // Leaves before the fixture is made, so a mistyped option creates no temporary folder.
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    makeFixture();
    qobench::CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    // Repetitions (5) adds this suffix to the benchmark's name, as in ReadVmotFile/repeats:5. A
    // different count in the registrations needs the same change here.
    const auto cpu = [&] (const char* name) { return reporter.cpuSeconds (std::string (name) + "/repeats:5"); };
    const double read = cpu ("ReadVmotFile"), decode = cpu ("BareDecodeFramePictures");
    const double tick = cpu ("PlayerTickAndPaint"), draw = cpu ("BareDrawOneFrame");
    std::printf ("\nMedian CPU time, same run (ours / bare):\n");
    // Both times must be above zero, which also rules out a division by zero. A read of 63 ms
    // beside 60 ms prints a ratio of 1.050 and an overhead of 5.0 %.
    if (read > 0.0 && decode > 0.0)
        std::printf ("  %d-frame %d x %d vmot read %.2f ms, bare PNG decoding %.2f ms: ratio %.3f, overhead %.1f %%\n",
                     frames, side, side, read * 1e3, decode * 1e3, read / decode, (read / decode - 1.0) * 100.0);
    // Seconds become microseconds through 1e6; the budget is only printed, not compared with the
    // result.
    if (tick > 0.0 && draw > 0.0)
        std::printf ("  tick and paint %.1f us, bare frame draw %.1f us: ratio %.3f (budget 1 ms)\n", tick * 1e6,
                     draw * 1e6, tick / draw);
    benchmark::Shutdown();
    folder.deleteRecursively();
    return 0;
}
