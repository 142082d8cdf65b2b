// The developer's voice-bank loading tool: its icons and list viewer (layout, pictures, damaged pictures, hover
// and clicks by real input), the loading editor (layout, lookups, scans, teardown during a scan), the progress
// window of a windowed load (cancel while a slow client holds the load, failure, teardown) and the tool's window.
#include "voicebank/LoadingEditor.h"
#include "voicebank/LoadingProgressWindow.h"
#include "voicebank/LoadingService.h"
#include "voicebank/LoadingWindow.h"
#include "voicebank/SingerStyleIcon.h"
#include "voicebank/VoiceBankListViewer.h"

#include "tests/support/MessagePump.h"
#include "tests/support/RealInput.h"
#include "tests/ui/PixelProbes.h"
#include "tests/voicebank/VoiceBankTestSupport.h"
#include "tools/voicegen/bank/VmotWriter.h"
#include "tests/support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
using namespace VoiceBank;

// Loads, scans and lookups report back through the message loop, so the wait has to keep pumping
// it; a plain sleep on this thread would hold back the very result being waited for. Returns false
// if the condition is still unmet after ms.
bool waitFor (const std::function<bool()>& condition, int ms = 20000)
{
    return qotest::pumpMessagesUntil (condition, ms);
}

using qotest::CapturingLogger;

/** A client whose singerStyleLoaded can be held until released, so a windowed load stays running. */
struct HoldingClient : LoadingService::LoadingClient
{
    // The guid is recorded and the lock released before the hold begins, so getLoaded never blocks
    // on a held load, and a test that sees inLoad also sees the guid in the list.
    void singerStyleLoaded (const LoadedSingerStyleInfo& info) override
    {
        {
            const juce::ScopedLock lock (mutex);
            loaded.add (info.singerStyleGuid);
        }
        inLoad = true;
        while (hold.load())
            juce::Thread::sleep (1);
    }
    void onVdefStoreUpdated() override {}
    void voiceBankScanStarted() override {}
    // Blocking in the progress call stops the scan part way: voiceBankScanFinished cannot be
    // counted until holdScan is cleared.
    void voiceBankScanProgress (double) override
    {
        inScan = true;
        while (holdScan.load())
            juce::Thread::sleep (1);
    }
    void voiceBankScanFinished() override { ++scans; }
    juce::StringArray getLoaded()
    {
        const juce::ScopedLock lock (mutex);
        return loaded;
    }
    // The tests set the hold flags from the message thread and the client's calls poll them. The
    // two in-flags are only ever set here, so they tell that a call was reached at some time, not
    // that one is being held now.
    std::atomic<bool> hold { false }, holdScan { false }, inLoad { false }, inScan { false };
    std::atomic<int> scans { 0 };
    juce::CriticalSection mutex;
    juce::StringArray loaded;
};

struct Bank
{
    std::string id, name;
    juce::Colour colour;   // transparent: the picture file holds text, not a picture
};

class LoadingTool : public ::testing::Test
{
protected:
    // The client is declared after the service and so is destroyed before it; the destructor
    // therefore has to take it off the service's list while both still exist.
    LoadingTool() { service.addClient (&client); }
    ~LoadingTool() override
    {
        // The holds are released first: a test that stopped at a failed check may leave a thread
        // spinning in the client, and a teardown that waits for that thread would never return.
        // The input, window and editor then go in the reverse of the order openEditor made them,
        // since the first two were built on the editor.
        client.hold = false;
        client.holdScan = false;
        input.reset();
        window.reset();
        editor.reset();
        viewer.reset();
        service.removeClient (&client);
    }

    // Writes to disk only. The store learns of the voices, or of a second call's longer list, at
    // the next scan.
    void install (const std::vector<Bank>& banks)
    {
        std::vector<voicegen::VoiceSpec> voices;
        // The size is read before the push, so the voices are numbered 1, 2, 3 in list order.
        for (const auto& b : banks)
            voices.push_back (qotest::testVoice (b.id, b.name, (uint32_t) voices.size() + 1));
        installed.install (voices);
        for (const auto& b : banks)
        {
            // The pictures are written after the voices are installed, into each voice's own
            // folder. Each is one flat 40 x 40 colour, so a single pixel is enough to tell whose
            // picture an icon shows.
            const auto picture = installed.installation.componentFolder (b.id).getChildFile ("image.png");
            if (b.colour.isTransparent())
                picture.replaceWithText ("not a picture");
            else
                voicegen::writeBytes (picture, voicegen::solidPng (b.colour, 40, 40));
        }
    }

    void scan()
    {
        // The count is taken before the start, so a scan that finishes before the wait begins is
        // still noticed. An ASSERT in a helper leaves only the helper: the calling test goes on
        // after a failure here.
        const auto before = client.scans.load();
        service.startScanVoiceBank();
        ASSERT_TRUE (waitFor ([&] { return client.scans.load() > before; }));
    }

    LoadingProcessor& processor() { return service.getLoadingProcessor(); }

    void openEditor()
    {
        // The editor gets its size before it is put in a window; the pixel positions in the layout
        // test all follow from 900 x 600.
        editor = std::make_unique<LoadingEditor> (processor());
        editor->setSize (900, 600);
        window = std::make_unique<qotest::TestWindow> (*editor);
        input = std::make_unique<qotest::RealInput> (*editor);
    }

    qotest::ScopedVoiceInstallation installed;
    LoadingService service;
    HoldingClient client;
    std::unique_ptr<VoiceBankListViewer> viewer;
    std::unique_ptr<LoadingEditor> editor;
    std::unique_ptr<qotest::TestWindow> window;
    std::unique_ptr<qotest::RealInput> input;
};

// Fixed numbers give the same ids on every run. The tests address a voice's style by the voice id
// with "00" appended.
const std::string idA = voicegen::voiceIdForSeed (701), idB = voicegen::voiceIdForSeed (702),
                  idC = voicegen::voiceIdForSeed (703), idD = voicegen::voiceIdForSeed (704),
                  idE = voicegen::voiceIdForSeed (705);
}   // namespace

//==============================================================================
TEST (SingerStyleIcon, FitsItsPictureIntoACentredSquareAndOutlinesItOnlyWhileHovered)
{
    SingerStyleEntry style;
    style.name = "Wide";
    SingerStyleIcon icon (style);
    icon.setSize (66, 100);
    // The 64-pixel square is centred in 66 x 100: (66 - 64) / 2 = 1 from the left and (100 - 64) /
    // 2 = 18 from the top.
    EXPECT_EQ (icon.getIconBounds(), juce::Rectangle<int> (1, 18, 64, 64));

    // A 128 x 64 picture in the 64-pixel square: 64 x 32, 16 pixels below the square's top.
    juce::Image wide (juce::Image::ARGB, 128, 64, true);
    wide.clear (wide.getBounds(), juce::Colours::red);
    icon.setImage (wide);
    auto shot = qotest::snapshotOf (icon);
    // The fitted picture covers rows 34 to 65. The probes sit just inside it, at rows 36 and 64,
    // and the empty strips at rows 18 to 31 and 68 to 81 stop two rows short of it, so a blended
    // edge row does not fail the test.
    EXPECT_TRUE (qotest::pixelNear (shot, 33, 18 + 18, juce::Colours::red));
    EXPECT_TRUE (qotest::pixelNear (shot, 3, 18 + 16 + 30, juce::Colours::red));
    EXPECT_TRUE (qotest::nothingPaintedIn (shot, { 1, 18, 64, 14 })) << "above the fitted picture";
    EXPECT_TRUE (qotest::nothingPaintedIn (shot, { 1, 18 + 50, 64, 14 })) << "below the fitted picture";

    // Without a picture nothing is drawn, and the outline only while the pointer is over the icon.
    icon.setImage ({});
    EXPECT_TRUE (qotest::nothingPaintedIn (qotest::snapshotOf (icon), icon.getLocalBounds()));
    qotest::TestWindow window (icon);
    qotest::RealInput input (icon);
    input.moveTo (icon, { 33.0f, 50.0f });
    input.settle();
    // Without this check a pointer that never arrived would look the same as a missing outline.
    ASSERT_TRUE (icon.isMouseOver (false));
    shot = qotest::snapshotOf (icon);
    EXPECT_TRUE (qotest::pixelNear (shot, 33, 18, juce::Colours::yellow, 60)) << "top edge of the square";
    EXPECT_TRUE (qotest::nothingPaintedIn (shot, { 10, 30, 40, 40 })) << "inside stays empty";
    // The pointer is still over the icon, so only the switch can have removed the outline.
    icon.setHighlightEnabled (false);
    EXPECT_TRUE (qotest::nothingPaintedIn (qotest::snapshotOf (icon), icon.getLocalBounds()));
}

TEST (TiledListOfIcons, CentresTheItemSizeInEachCell)
{
    TiledList list;
    list.setColumns (4);
    list.setPadding (4);
    list.setItemSize (64);
    for (int i = 0; i < 5; ++i)
        list.addItem (std::make_unique<juce::Component>());
    // The padding comes off each outer edge once: (600 - 2 * 4) / 4 = 148 wide and (144 - 2 * 4) /
    // 2 = 68 high. A 64-pixel item then has (148 - 64) / 2 = 42 beside it and (68 - 64) / 2 = 2
    // above it. The fifth item wraps to the second row.
    list.setSize (600, 144);
    // Two rows: cells of 148 x 68 from (4, 4).
    EXPECT_EQ (list.getItem (0)->getBounds(), juce::Rectangle<int> (4 + 42, 4 + 2, 64, 64));
    EXPECT_EQ (list.getItem (3)->getBounds(), juce::Rectangle<int> (4 + 3 * 148 + 42, 4 + 2, 64, 64));
    EXPECT_EQ (list.getItem (4)->getBounds(), juce::Rectangle<int> (4 + 42, 4 + 68 + 2, 64, 64));
}

//==============================================================================
TEST_F (LoadingTool, TheListViewerLaysOutAndListsEveryStyleWithItsPicture)
{
    install ({ { idA, "Alto", juce::Colours::red }, { idB, "Bass", juce::Colours::green },
               { idC, "Cello", juce::Colours::blue }, { idD, "Drum", juce::Colour() },
               { idE, "Echo", juce::Colours::orange } });
    viewer = std::make_unique<VoiceBankListViewer> (processor());
    EXPECT_EQ (viewer->getNumIcons(), 0) << "an empty store";
    EXPECT_EQ (viewer->getTiledList().getHeight(), 0);

    // Layout: a viewer of 400 x 332, and one too small for its margins.
    viewer->setSize (400, 332);
    // Margins of 8 and 16 leave 384 x 300. The label takes 45 of that height, 15 percent, and the
    // viewport the other 255, so the label starts at 16 + 255 = 271.
    EXPECT_EQ (viewer->getViewport().getBounds(), juce::Rectangle<int> (8, 16, 384, 255));
    EXPECT_EQ (viewer->getStyleNameLabel().getBounds(), juce::Rectangle<int> (8, 271, 384, 45));
    EXPECT_FLOAT_EQ (viewer->getStyleNameLabel().getFont().getHeight(), 45 * 0.65f);
    // 12 - 2 * 8 and 20 - 2 * 16 are both negative; the sizes must stop at zero.
    viewer->setSize (12, 20);
    EXPECT_EQ (viewer->getViewport().getWidth(), 0);
    EXPECT_EQ (viewer->getStyleNameLabel().getHeight(), 0);
    viewer->setSize (400, 332);

    scan();
    // The viewer was made over an empty store, so it is told to read the store again now that the
    // scan has filled it.
    viewer->refresh();
    ASSERT_EQ (viewer->getNumIcons(), 5);
    auto& list = viewer->getTiledList();
    EXPECT_EQ (list.getWidth(), 384 - viewer->getViewport().getScrollBarThickness());
    // Less the padding of 4 at top and bottom, 144 leaves 136 for two rows, which is the step of
    // 68 between the first and fifth icons checked next.
    EXPECT_EQ (list.getHeight(), 144) << "two rows of 72";
    EXPECT_EQ (viewer->getIcon (4)->getY(), viewer->getIcon (0)->getY() + 68) << "the fifth starts the second row";
    EXPECT_EQ (viewer->getIcon (4)->getX(), viewer->getIcon (0)->getX());

    // Store order (sorted by name), each icon with its own picture; the text file gives no picture.
    const juce::Colour expected[] = { juce::Colours::red, juce::Colours::green, juce::Colours::blue, juce::Colour(),
                                      juce::Colours::orange };
    const char* names[] = { "Alto", "Bass", "Cello", "Drum", "Echo" };
    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE (names[i]);
        auto* icon = viewer->getIcon (i);
        EXPECT_EQ (icon->getSingerStyle().name, names[i]);
        const auto shot = qotest::snapshotOf (*icon);
        if (expected[i].isTransparent())
        {
            // A damaged picture costs the icon only its image: the entry keeps its place, so the
            // icons after it still line up with their names.
            EXPECT_FALSE (icon->getImage().isValid());
            EXPECT_TRUE (qotest::nothingPaintedIn (shot, icon->getLocalBounds()));
        }
        else
            EXPECT_TRUE (qotest::pixelNear (shot, 32, 32, expected[i], 2));
    }
}

TEST_F (LoadingTool, TheListViewerAnswersHoverAndClicksByRealInput)
{
    install ({ { idA, "Alto", juce::Colours::red }, { idB, "Bass", juce::Colour() },
               { idC, "Cello", juce::Colours::blue } });
    scan();
    viewer = std::make_unique<VoiceBankListViewer> (processor());
    viewer->setSize (400, 332);
    juce::Component holder;   // the window's content, so a listener can delete the viewer under it
    holder.setSize (400, 332);
    holder.addAndMakeVisible (*viewer);
    qotest::TestWindow shown (holder);
    qotest::RealInput real (holder);

    struct Recorder : VoiceBankListViewer::Listener
    {
        void singerStyleClicked (const juce::String& vdef, const juce::String& style) override
        {
            // Both recorders write to one array, so the array also shows who was called first. The
            // click is noted before then runs, because then may delete the viewer that is making
            // the call.
            clicks.add (name + ":" + vdef + "/" + style);
            if (then)
                then();
        }
        juce::String name;
        juce::StringArray& clicks;
        std::function<void()> then;
        Recorder (juce::String n, juce::StringArray& c)
            : name (n)
            , clicks (c)
        {
        }
    };
    juce::StringArray clicks;
    Recorder first ("first", clicks), second ("second", clicks);
    viewer->addListener (&first);
    viewer->addListener (&second);

    // Hover names the style under the pointer; the gap between icons changes nothing; leaving clears it.
    auto* bass = viewer->getIcon (1);   // its picture is damaged: it still names itself and reports clicks
    real.moveTo (*bass, { 32.0f, 32.0f });
    real.settle();
    EXPECT_EQ (viewer->getStyleNameLabel().getText(), "Bass");
    real.moveTo (*viewer->getIcon (0), { 32.0f, 32.0f });
    real.settle();
    EXPECT_EQ (viewer->getStyleNameLabel().getText(), "Alto");
    // Halfway between the first icon's right edge and the second's left edge, in the list's own
    // coordinates. The first move there leaves Alto; the second stays in the gap and enters no
    // icon.
    const float between = (float) (viewer->getIcon (0)->getRight() + viewer->getIcon (1)->getX()) / 2.0f;
    real.moveTo (viewer->getTiledList(), { between, 36.0f });
    real.settle();
    EXPECT_EQ (viewer->getStyleNameLabel().getText(), "") << "leaving an icon";
    real.moveTo (viewer->getTiledList(), { between, 20.0f });
    real.settle();
    EXPECT_EQ (viewer->getStyleNameLabel().getText(), "") << "the empty area between icons";

    // A click tells every listener, the last added first.
    real.click (*bass);
    real.settle();
    const auto guid = juce::String (idB);
    EXPECT_EQ (clicks.joinIntoString ("|"), "second:" + guid + "/" + guid + "00|first:" + guid + "/" + guid + "00");

    // A listener that deletes the viewer: no listener after it is called.
    clicks.clear();
    // Adding both again in the same order keeps second the first to be called, so first is the
    // listener that must not be reached once the viewer is gone.
    viewer->removeListener (&first);
    viewer->removeListener (&second);
    viewer->addListener (&first);
    viewer->addListener (&second);
    // The viewer is destroyed inside its own click callback. The code that calls the listeners
    // must therefore not touch the viewer or its listener list after this returns.
    second.then = [&] { viewer.reset(); };
    real.click (*viewer->getIcon (2));
    qotest::pumpMessages (30);
    EXPECT_EQ (viewer, nullptr);
    EXPECT_EQ (clicks.size(), 1) << clicks.joinIntoString ("|");
}

//==============================================================================
TEST_F (LoadingTool, TheEditorLaysOutAndShowsThePickedStyle)
{
    install ({ { idA, "Alto", juce::Colours::red }, { idB, "Bass", juce::Colours::green } });
    scan();
    {
        // A long description and a timbre model path made empty, by hand in the store.
        auto store = processor().lockStore();
        // The inner scope gives the store back before the editor is opened; a lock held any longer
        // would stand in the way of the editor's lookups.
        for (auto& e : store->entries)
            if (e.vdefGuid == juce::String (idB))
            {
                // About a million characters, so the label can only come out at
                // maximumDetailLength if the text was cut.
                e.description = juce::String::repeatedString ("d", 1 << 20);
                e.timbreModelPath = {};
                e.singerStyles.getReference (0).defaultSingerId = 3;
            }
    }
    openEditor();

    // The edges are fixed shares of 900 x 600: across, 45, 405, 495 and 855 are 5, 45, 55 and 95
    // percent; down, 30, 60, 72, 498, 510 and 540 are 5, 10, 12, 83, 85 and 90 percent.
    EXPECT_EQ (editor->getScanButton().getBounds(), juce::Rectangle<int>::leftTopRightBottom (45, 30, 405, 60));
    EXPECT_EQ (editor->getLoadButton().getBounds(), juce::Rectangle<int>::leftTopRightBottom (495, 510, 855, 540));
    EXPECT_EQ (editor->getListViewer().getBounds(), juce::Rectangle<int>::leftTopRightBottom (45, 72, 405, 498));
    auto& info = editor->getInfoView();
    EXPECT_EQ (info.getBounds(), juce::Rectangle<int>::leftTopRightBottom (495, 72, 855, 498));
    // Inner area of the group: (8, 16) of 344 x 394.
    EXPECT_EQ (info.image.getBounds(), juce::Rectangle<int>::leftTopRightBottom (8 + 34, 16 + 39, 8 + 137, 16 + 354));
    EXPECT_EQ (info.detailLabel.getBounds(),
               juce::Rectangle<int>::leftTopRightBottom (8 + 172, 16 + 197, 8 + 309, 16 + 354));

    // Fresh: nothing picked.
    EXPECT_FALSE (editor->getLoadButton().isEnabled());
    for (auto* label : { &info.nameLabel, &info.timbreLabel, &info.pitchLabel, &info.timingLabel, &info.detailLabel })
        EXPECT_TRUE (label->getText().isEmpty());
    EXPECT_FALSE (info.image.getImage().isValid());

    // A click on Alto's icon fills the view.
    auto& list = editor->getListViewer();
    input->click (*list.getIcon (0));
    // The result arrives some time after the click, and the button is enabled with it, so the
    // labels are read only after this wait.
    ASSERT_TRUE (waitFor ([&] { return editor->getLoadButton().isEnabled(); }, qotest::kPatientWaitMs));
    EXPECT_EQ (info.nameLabel.getText(), "Name: Alto");
    EXPECT_TRUE (info.timbreLabel.getText().startsWith ("Timbre: ")) << info.timbreLabel.getText();
    EXPECT_TRUE (info.timbreLabel.getText().endsWith (" - 0"));
    EXPECT_TRUE (info.pitchLabel.getText().startsWith ("Pitch: "));
    EXPECT_TRUE (info.timingLabel.getText().startsWith ("Timing: "));
    EXPECT_EQ (info.image.getImage().getPixelAt (20, 20), juce::Colours::red);

    // The same icon again: no new lookup.
    qotest::pumpMessages (30);
    // The count is taken after a pump, so anything the first click left waiting is already in it.
    const int lookups = editor->getNumLookups();
    input->click (*list.getIcon (0));
    qotest::pumpMessages (60);
    EXPECT_EQ (editor->getNumLookups(), lookups);

    // Bass: an empty timbre path, singer 3, the description cut once.
    input->click (*list.getIcon (1));
    // The button is still enabled from Alto and would end the wait too early; the name is what
    // changes.
    ASSERT_TRUE (waitFor ([&] { return info.nameLabel.getText() == "Name: Bass"; }, qotest::kPatientWaitMs));
    // The two spaces are the end of "Timbre: " and the start of " - 3", with an empty path between
    // them.
    EXPECT_EQ (info.timbreLabel.getText(), "Timbre:  - 3");
    EXPECT_EQ (info.detailLabel.getText().length(), LoadingEditor::maximumDetailLength);

    // A pair the store does not hold: the button is disabled, the labels keep what they showed.
    editor->singerStyleClicked (idB, "missing");
    ASSERT_TRUE (waitFor ([&] { return ! editor->getLoadButton().isEnabled(); }, qotest::kPatientWaitMs));
    EXPECT_EQ (info.nameLabel.getText(), "Name: Bass");
}

TEST_F (LoadingTool, TheScanButtonRefreshesTheListOnceTheScanEnds)
{
    install ({ { idA, "Alto", juce::Colours::red } });
    scan();
    openEditor();
    auto& list = editor->getListViewer();
    ASSERT_EQ (list.getNumIcons(), 1);

    install ({ { idA, "Alto", juce::Colours::red }, { idB, "Bass", juce::Colours::green } });
    client.holdScan = true;
    const auto before = client.scans.load();
    input->click (editor->getScanButton());
    ASSERT_TRUE (waitFor ([&] { return client.inScan.load(); }));
    input->click (editor->getScanButton());   // while the scan runs: nothing
    client.holdScan = false;
    ASSERT_TRUE (waitFor ([&] { return list.getNumIcons() == 2; }));
    // Extra time for a second scan to show itself, had the second click started one.
    qotest::pumpMessages (50);
    EXPECT_EQ (client.scans.load(), before + 1) << "one scan";
}

TEST_F (LoadingTool, AnEditorDestroyedDuringAScanHearsNothingOfIt)
{
    install ({ { idA, "Alto", juce::Colours::red } });
    openEditor();
    // Set before the click; otherwise the scan could finish before the editor is destroyed and the
    // test would prove nothing.
    client.holdScan = true;
    input->click (editor->getScanButton());
    ASSERT_TRUE (waitFor ([&] { return client.inScan.load(); }));
    input.reset();
    window.reset();
    editor.reset();
    client.holdScan = false;
    // The scan does not belong to the editor: it runs to its end and is still counted once the
    // editor has gone.
    ASSERT_TRUE (waitFor ([&] { return client.scans.load() == 1; }));
    qotest::pumpMessages (100);   // the scan's posted refresh finds the editor gone
    SUCCEED();
}

//==============================================================================
TEST_F (LoadingTool, CancelKeepsTheProgressWindowUntilTheHeldLoadEndsAndReportsOnce)
{
    CapturingLogger logger;
    install ({ { idA, "Alto", juce::Colours::red } });
    scan();

    std::atomic<int> completions { 0 };
    std::vector<std::pair<bool, bool>> results;
    std::atomic<bool> onMessageThread { true };
    auto completion = [&] (bool cancelled, bool failed)
    {
        // Once false, the flag stays false, so one call on a wrong thread is not covered up by
        // later good ones. The result is stored before the count goes up, so a wait on completions
        // finds it in place.
        onMessageThread = onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
        results.emplace_back (cancelled, failed);
        ++completions;
    };

    client.hold = true;
    processor().loadSingerStyle (idA, juce::String (idA) + "00", true, completion);
    // The window already exists when loadSingerStyle returns, before any message has been pumped.
    auto* progress = processor().getLoadProgressWindow();
    ASSERT_NE (progress, nullptr);
    EXPECT_EQ (progress->getName(), "Loading Singer Style...");
    EXPECT_TRUE (progress->isShowing());
    EXPECT_TRUE (progress->isCurrentlyModal (false));
    // Cancelling only after this point means the style has already reached the client, which is
    // why it is still listed as loaded at the end.
    ASSERT_TRUE (waitFor ([&] { return client.inLoad.load(); }));

    // Cancel by real input: the button goes disabled, the window stays while the client holds the load, and
    // the message loop keeps turning meanwhile.
    {
        // The scope ends the input's use of the window before the load is released and the window
        // goes.
        qotest::RealInput real (*progress);
        real.click (progress->getCancelButton());
        real.settle();
    }
    EXPECT_FALSE (progress->getCancelButton().isEnabled());
    std::atomic<int> turns { 0 };
    for (int i = 0; i < 5; ++i)
        juce::MessageManager::callAsync ([&] { ++turns; });
    ASSERT_TRUE (waitFor ([&] { return turns.load() == 5; }));
    // Several polls go by while the load is held, so a window that closed on Cancel alone would be
    // caught here.
    qotest::pumpMessages (4 * LoadingProgressWindow::pollIntervalMs);
    EXPECT_TRUE (progress->isShowing()) << "the window waits for the thread";
    EXPECT_EQ (completions.load(), 0);
    EXPECT_TRUE (processor().isLoadTaskRunning());
    EXPECT_FALSE (processor().startScan (nullptr)) << "no scan while the load's window is up";

    // The load ends: the window goes and the callback hears (true, false) once, on the message thread.
    client.hold = false;
    ASSERT_TRUE (waitFor ([&] { return completions.load() == 1; }));
    qotest::pumpMessages (4 * LoadingProgressWindow::pollIntervalMs);
    EXPECT_EQ (completions.load(), 1);
    EXPECT_EQ (results.front(), std::make_pair (true, false));
    EXPECT_TRUE (onMessageThread.load());
    // This check, and the one on the shown progress further down, read the window after its load
    // has ended, so both rely on the processor keeping the object after hiding it.
    EXPECT_FALSE (progress->isShowing());
    EXPECT_EQ (client.getLoaded().joinIntoString ("|"), juce::String (idA) + "00")
        << "a load already handed to the clients still ends";

    // A load that matches nothing reports failed; one that ends normally fills the bar first.
    processor().loadSingerStyle (idA, "nothing", true, completion);
    ASSERT_TRUE (waitFor ([&] { return completions.load() == 2; }));
    EXPECT_EQ (results.back(), std::make_pair (false, true));
    processor().loadSingerStyle (idA, juce::String (idA) + "00", true, completion);
    // Fetched again because the earlier pointer came from an earlier load.
    progress = processor().getLoadProgressWindow();
    ASSERT_TRUE (waitFor ([&] { return completions.load() == 3; }));
    EXPECT_EQ (results.back(), std::make_pair (false, false));
    EXPECT_DOUBLE_EQ (progress->getShownProgress(), 1.0);
    // JUCE writes a log line about killing a thread when stopThread runs out of time. Its absence
    // shows that the load threads ended by themselves.
    EXPECT_FALSE (logger.mentions ("kill"));
}

TEST_F (LoadingTool, ALoadStartedFromTheEditorAndATeardownDuringItReportNothingAfterwards)
{
    CapturingLogger logger;
    install ({ { idA, "Alto", juce::Colours::red } });
    scan();
    openEditor();
    input->click (*editor->getListViewer().getIcon (0));
    ASSERT_TRUE (waitFor ([&] { return editor->getLoadButton().isEnabled(); }, qotest::kPatientWaitMs));

    // Held by the slow client: the editor's load shows the progress window; the processor's teardown then asks
    // the thread to exit and waits for it, and nothing is reported.
    client.hold = true;
    input->click (editor->getLoadButton());
    ASSERT_TRUE (waitFor ([&] { return client.inLoad.load(); }));
    ASSERT_NE (processor().getLoadProgressWindow(), nullptr);
    EXPECT_TRUE (processor().getLoadProgressWindow()->isShowing());

    // A second processor is torn down here, so the service's own load can stay held meanwhile.
    auto doomed = std::make_unique<LoadingProcessor>();
    struct Delegater : LoadingProcessor::ActionDelegater
    {
        void loadSingerStyle (const VoiceBankEntry&, const SingerStyleEntry&) override
        {
            inLoad = true;
            // Leaves only when asked to exit, then lingers for 200 ms, so a destructor that asks
            // but does not wait would return while this call is still running.
            while (! juce::Thread::currentThreadShouldExit())
                juce::Thread::sleep (1);
            juce::Thread::sleep (200);
        }
        void unloadSingerStyle() override {}
        void vdefStoreUpdated() override {}
        void scanFinished() override { ++scans; }
        void scanProgress (double) override {}
        std::atomic<bool> inLoad { false };
        std::atomic<int> scans { 0 };
    } delegater;
    doomed->addDelegater (&delegater);
    // A new processor starts with an empty store; without a scan the load below would match
    // nothing and never reach the delegater.
    ASSERT_TRUE (doomed->startScan (nullptr));
    ASSERT_TRUE (waitFor ([&] { return delegater.scans.load() == 1; }));
    std::atomic<int> calls { 0 };
    doomed->loadSingerStyle (idA, juce::String (idA) + "00", true, [&] (bool, bool) { ++calls; });
    ASSERT_TRUE (waitFor ([&] { return delegater.inLoad.load(); }));
    doomed.reset();
    // A completion posted during the teardown would be delivered by this pump, so the count of
    // zero covers late calls as well.
    qotest::pumpMessages (4 * LoadingProgressWindow::pollIntervalMs);
    EXPECT_EQ (calls.load(), 0);

    client.hold = false;
    // The service's load has to end before the log is checked, or a thread killed later would go
    // unseen.
    ASSERT_TRUE (waitFor ([&] { return ! processor().isLoadTaskRunning(); }));
    EXPECT_FALSE (logger.mentions ("kill"));
}

//==============================================================================
TEST_F (LoadingTool, TheWindowShowsTheOneEditorAtItsSizeAndCloseOnlyHidesIt)
{
    install ({ { idA, "Alto", juce::Colours::red } });
    scan();
    EXPECT_EQ (service.getLoadingEditor(), nullptr) << "made only when the tool is first opened";

    service.showLoadingWindow();
    auto* first = service.getLoadingWindow();
    auto* editorShown = service.getLoadingEditor();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (editorShown, nullptr);
    EXPECT_EQ (first->getName(), "Voice Bank Loading");
    EXPECT_TRUE (first->isShowing());
    EXPECT_FALSE (first->isResizable());
    EXPECT_EQ (first->getContentComponent(), editorShown);
    EXPECT_EQ (editorShown->getWidth(), 900);
    EXPECT_EQ (editorShown->getHeight(), 600);
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    // One pixel of slack covers the rounding when an odd size is halved.
    EXPECT_NEAR (first->getBounds().getCentreX(), area.getCentreX(), 1);
    EXPECT_NEAR (first->getBounds().getCentreY(), area.getCentreY(), 1);
    ASSERT_EQ (editorShown->getListViewer().getNumIcons(), 1);

    // Pick a style, close: hidden, not gone; open again: a new window shows the same editor as it was.
    editorShown->singerStyleClicked (idA, juce::String (idA) + "00");
    ASSERT_TRUE (waitFor ([&] { return editorShown->getLoadButton().isEnabled(); }, qotest::kPatientWaitMs));
    // Closing leaves the service's window pointer as it was; the window is replaced only at the
    // next show, so first is not used after that.
    first->closeButtonPressed();
    EXPECT_FALSE (first->isVisible());
    EXPECT_EQ (service.getLoadingWindow(), first);

    service.showLoadingWindow();
    // The second call comes with the window already up and must not add another. The count over
    // the desktop's components would also find an old hidden window left behind.
    service.showLoadingWindow();
    EXPECT_EQ (service.getLoadingEditor(), editorShown);
    EXPECT_TRUE (service.getLoadingWindow()->isShowing());
    EXPECT_EQ (service.getLoadingWindow()->getContentComponent(), editorShown);
    EXPECT_TRUE (editorShown->getLoadButton().isEnabled());
    int windows = 0;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (juce::Desktop::getInstance().getComponent (i)->getName() == "Voice Bank Loading")
            ++windows;
    EXPECT_EQ (windows, 1);

    // A scan the service starts refreshes the tool's list.
    install ({ { idA, "Alto", juce::Colours::red }, { idB, "Bass", juce::Colours::green } });
    // This scan is started through the service, not the editor's button, so the list has to follow
    // scans it did not ask for.
    scan();
    ASSERT_TRUE (waitFor ([&] { return editorShown->getListViewer().getNumIcons() == 2; }));
}
