// The voice-bank picker with 100 installed voice banks whose thumbnails are twice the card's size (156 x 296),
// beside plain framework components doing the same work in the same run: a juce::Viewport of juce::ImageComponent
// and juce::Label pairs holding the same pictures decoded beforehand, and plain buttons. Measured: a rebuild after
// a scan, one row scrolled and painted, an opening up to its first full paint, and all 100 thumbnails decoded
// beside bare libpng decoding of the same files. A summary prints the ratios and the budgets.
#include "bench/support/CollectingReporter.h"
#include "tests/voicebank/VoiceBankTestSupport.h"
#include "tools/voicegen/bank/VmotWriter.h"
#include "ui/TypefaceRegistry.h"
#include "ui/UiStateKeys.h"
#include "ui/voicebank/VoiceBankSelectorComponent.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace
{
constexpr int bankCount = 100;

/** 100 installed banks with thumbnails of their own, old enough to count as settled, and a scanned service. */
struct Installation
{
    Installation()
    {
        std::vector<voicegen::VoiceSpec> voices;
        for (int i = 0; i < bankCount; ++i)
            voices.push_back (qotest::testVoice (voicegen::voiceIdForSeed (2000 + (uint32_t) i),
                                                 ("Bank " + juce::String (i)).toStdString(), (uint32_t) i + 1));
        installed.install (voices);
        for (int i = 0; i < bankCount; ++i)
        {
            juce::Image picture (juce::Image::ARGB, 156, 296, true);
            {
                juce::Graphics g (picture);
                const auto colour = juce::Colour::fromHSV ((float) i / bankCount, 0.6f, 0.8f, 1.0f);
                g.setGradientFill (juce::ColourGradient (juce::Colours::white, 0, 0, colour, 0, 296, false));
                g.fillAll();
                g.setColour (colour.darker());
                g.fillEllipse (48.0f, 40.0f, 60.0f, 60.0f);
                g.fillRoundedRectangle (33.0f, 110.0f, 90.0f, 170.0f, 24.0f);
            }
            const auto file = installed.installation.componentFolder (voices[(size_t) i].id).getChildFile ("thumbnail.png");
            file.deleteFile();
            {
                juce::FileOutputStream out (file);
                juce::PNGImageFormat().writeImageToStream (picture, out);
            }
            file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::minutes (5));
            thumbnails.add (file);
            juce::MemoryBlock bytes;
            file.loadFileAsData (bytes);
            fileBytes.push_back (std::move (bytes));
        }
        service.startScanVoiceBank();
        for (int i = 0; i < 3000 && ! service.getLoadingProcessor().hasScanCompletedOnce(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }

    qotest::ScopedVoiceInstallation installed;
    VoiceBank::LoadingService service;
    juce::Array<juce::File> thumbnails;
    std::vector<juce::MemoryBlock> fileBytes;
};

Installation* installation = nullptr;

/** The plain reference: a viewport of picture and label pairs in three columns, and two plain buttons. */
class PlainList : public juce::Component
{
public:
    explicit PlainList (const std::vector<juce::Image>& pictures)
        : images (pictures)
    {
        viewport.setViewedComponent (&content, false);
        addAndMakeVisible (viewport);
        for (auto* b : { &ok, &cancel })
            addAndMakeVisible (b);
        setSize (780, 292);
        rebuild();
    }
    ~PlainList() override { viewport.setViewedComponent (nullptr, false); }

    void rebuild()
    {
        content.deleteAllChildren();
        content.setSize (0, 0);
        for (size_t i = 0; i < images.size(); ++i)
        {
            auto* picture = new juce::ImageComponent();
            picture->setImage (images[i], juce::RectanglePlacement::fillDestination);
            auto* label = new juce::Label ({}, "Bank " + juce::String ((int) i));
            content.addAndMakeVisible (picture);
            content.addAndMakeVisible (label);
            const int x = (int) (i % 3) * 78, y = (int) (i / 3) * 148;
            picture->setBounds (x + 4, y + 4, 70, 123);
            label->setBounds (x + 4, y + 127, 70, 17);
        }
        content.setSize (240 - viewport.getScrollBarThickness(), (int) ((images.size() + 2) / 3) * 148);
    }

    void resized() override
    {
        viewport.setBounds (48, 15, 240, 262);
        cancel.setBounds (582, 246, 70, 28);
        ok.setBounds (662, 246, 70, 26);
    }

    juce::Viewport viewport;

private:
    const std::vector<juce::Image>& images;
    juce::Component content;
    juce::TextButton ok { "OK" }, cancel { "Cancel" };
};

std::vector<juce::Image> decodeWithFramework()
{
    std::vector<juce::Image> pictures;
    for (const auto& bytes : installation->fileBytes)
        pictures.push_back (juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize()));
    return pictures;
}

void paint (juce::Component& c, juce::Image& into)
{
    juce::Graphics g (into);
    c.paintEntireComponent (g, false);
}

/** Turns the message loop until the pictures the last rebuild asked for have arrived (read on the catalogue's own
    thread; their handing over counts here). */
void waitForPictures (VoiceBankCatalogueComponent& catalogue)
{
    while (catalogue.hasPendingPictures())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
}

/** Turns the message loop until every card in view shows its picture. */
void waitForPicturesInView (VoiceBankCatalogueComponent& catalogue)
{
    const auto inViewShown = [&catalogue]
    {
        const auto area = catalogue.getViewport().getViewArea();
        for (int i = 0; i < catalogue.getNumCards(); ++i)
            if (auto* card = catalogue.getCard (i); card->getBounds().intersects (area) && ! card->getThumbnail().isValid())
                return false;
        return true;
    };
    while (! inViewShown())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
}

//==============================================================================
void RebuildAfterScan (benchmark::State& state)
{
    juce::Value selection;
    VoiceBankCatalogueComponent catalogue (installation->service, selection);
    catalogue.setSize (240, 262);
    waitForPictures (catalogue);
    for (auto _ : state)
    {
        // The message thread's part: the rebuild, and the turns that hand the pictures over. The reading on the
        // catalogue's own thread is waited for untimed (a message loop waits for it blocked, not polling as here).
        catalogue.rebuildCards();
        state.PauseTiming();
        while (! catalogue.getPictureLoader().hasHandedOverAll())
            juce::Thread::sleep (1);
        state.ResumeTiming();
        // Every hand-over is posted by now: each turn runs what is queued and never sleeps, as a message loop
        // woken by its queue does not (a turn of one millisecond would time its idle sleep as well).
        while (catalogue.hasPendingPictures())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (0);
    }
}
BENCHMARK (RebuildAfterScan)->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);


void PlainRebuild (benchmark::State& state)
{
    const auto pictures = decodeWithFramework();
    PlainList list (pictures);
    for (auto _ : state)
        list.rebuild();
}
BENCHMARK (PlainRebuild)->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);

void ScrollOneRow (benchmark::State& state)
{
    juce::ValueTree tree { QO::UiStateTrees::editor };
    VoiceBankSelectorComponent selector (installation->service, tree);
    selector.setSize (780, 292);
    auto& viewport = selector.getCatalogue().getViewport();
    waitForPictures (selector.getCatalogue());
    juce::Image image (juce::Image::ARGB, 780, 292, true);
    int row = 0;
    for (auto _ : state)
    {
        row = (row + 1) % 30;
        viewport.setViewPosition (0, row * 148);
        paint (selector, image);
    }
}
BENCHMARK (ScrollOneRow)->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);

void PlainScrollOneRow (benchmark::State& state)
{
    const auto pictures = decodeWithFramework();
    PlainList list (pictures);
    juce::Image image (juce::Image::ARGB, 780, 292, true);
    int row = 0;
    for (auto _ : state)
    {
        row = (row + 1) % 30;
        list.viewport.setViewPosition (0, row * 148);
        paint (list, image);
    }
}
BENCHMARK (PlainScrollOneRow)->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);

void Opening (benchmark::State& state)
{
    juce::ValueTree tree { QO::UiStateTrees::editor };
    tree.setProperty (QO::UiStateKeys::dornLoadedVoiceBankGUID.name,
                      juce::String (voicegen::voiceIdForSeed (2000 + 42)), nullptr);
    juce::Image image (juce::Image::ARGB, 780, 292, true);
    for (auto _ : state)
    {
        // A new picker reads the pictures from their files (those in view first, on its own thread); then the key
        // shows it, it picks, and it paints once the cards in view show their pictures.
        VoiceBankSelectorComponent selector (installation->service, tree);
        selector.setSize (780, 292);
        selector.setVisible (false);
        selector.setVisible (true);
        selector.getSelectionValue().getValueSource().sendChangeMessage (true);
        waitForPicturesInView (selector.getCatalogue());
        paint (selector, image);
    }
}
BENCHMARK (Opening)->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);

void PlainOpening (benchmark::State& state)
{
    juce::Image image (juce::Image::ARGB, 780, 292, true);
    for (auto _ : state)
    {
        const auto pictures = decodeWithFramework();
        PlainList list (pictures);
        juce::ImageComponent character;
        character.setImage (pictures[42]);
        list.addAndMakeVisible (character);
        character.setBounds (360, 20, 140, 252);
        paint (list, image);
        list.removeChildComponent (&character);
    }
}
BENCHMARK (PlainOpening)->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);

void DecodeAllThumbnails (benchmark::State& state)
{
    for (auto _ : state)
    {
        VoiceBank::PictureCache cache;
        for (const auto& file : installation->thumbnails)
            benchmark::DoNotOptimize (cache.get (file.getFullPathName()).getWidth());
    }
}
BENCHMARK (DecodeAllThumbnails)->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);

/** Decodes a PNG file with libpng's simplified reader into BGRA pixels at the address that pixelsOfSize answers
    for the size they need; false when libpng refuses the file. */
template <typename PixelsOfSize>
bool decodeWithLibpng (const juce::File& file, PixelsOfSize&& pixelsOfSize)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory (&image, bytes.getData(), bytes.getSize()) == 0)
        return false;
    image.format = PNG_FORMAT_BGRA;
    png_image_finish_read (&image, nullptr, pixelsOfSize ((size_t) PNG_IMAGE_SIZE (image)), 0, nullptr);
    return true;
}

void BareLibpngDecode (benchmark::State& state)
{
    std::vector<uint8_t> pixels (156 * 296 * 4);
    const auto reuse = [&pixels] (size_t size)
    {
        pixels.resize (size);
        return pixels.data();
    };
    for (auto _ : state)
        for (const auto& file : installation->thumbnails)
        {
            if (! decodeWithLibpng (file, reuse))
                return state.SkipWithError ("libpng refused a thumbnail");
            benchmark::DoNotOptimize (pixels.data());
        }
}
BENCHMARK (BareLibpngDecode)->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);

/** The same decoding into a buffer of its own per file, all kept to the end of the run as shown pictures are: the
    pages of 100 fresh pictures are touched as the picker's are. */
void BareLibpngDecodeKept (benchmark::State& state)
{
    for (auto _ : state)
    {
        std::vector<std::unique_ptr<uint8_t[]>> kept;
        const auto fresh = [&kept] (size_t size)
        {
            kept.push_back (std::make_unique_for_overwrite<uint8_t[]> (size));
            return kept.back().get();
        };
        for (const auto& file : installation->thumbnails)
        {
            if (! decodeWithLibpng (file, fresh))
                return state.SkipWithError ("libpng refused a thumbnail");
            benchmark::DoNotOptimize (kept.back().get());
        }
    }
}
BENCHMARK (BareLibpngDecodeKept)->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);
}   // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    qobench::CollectingReporter reporter;
    {
        Installation installed;
        installation = &installed;
        benchmark::RunSpecifiedBenchmarks (&reporter);
        installation = nullptr;
    }
    const auto row = [&reporter] (const char* what, const char* ours, const char* plain, double ratioBudget,
                                  double msBudget)
    {
        const double a = reporter.cpuSeconds (std::string (ours) + "/repeats:5"),
                     b = reporter.cpuSeconds (std::string (plain) + "/repeats:5");
        std::printf ("  %-36s %8.3f ms beside %8.3f ms: ratio %.2f (budget %.1f", what, a * 1e3, b * 1e3,
                     b > 0.0 ? a / b : 0.0, ratioBudget);
        if (msBudget > 0.0)
            std::printf (" and %.1f ms", msBudget);
        std::printf (")\n");
    };
    std::printf ("\nThe picker with %d voice banks, median CPU time per run, same run:\n", bankCount);
    row ("rebuild after a scan", "RebuildAfterScan", "PlainRebuild", 1.5, 16.7);
    row ("one row scrolled and painted", "ScrollOneRow", "PlainScrollOneRow", 1.5, 4.0);
    row ("opening to its first full paint", "Opening", "PlainOpening", 1.3, 50.0);
    row ("100 thumbnails decoded (vs libpng)", "DecodeAllThumbnails", "BareLibpngDecode", 1.2, 0.0);
    row ("  (vs libpng, pictures kept)", "DecodeAllThumbnails", "BareLibpngDecodeKept", 1.2, 0.0);
    QO::TypefaceRegistry::deleteInstance();
    benchmark::Shutdown();
    return 0;
}
