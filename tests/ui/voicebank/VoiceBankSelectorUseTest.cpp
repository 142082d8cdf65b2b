// The voice-bank picker in a window while its work runs elsewhere: scans that replace the store while it is open,
// a scan held at its first report, animations of one voice bank read while another is picked (never shown under
// the other's name), and an end in the middle of scans and picture reads.
#include "tests/support/CapturingLogger.h"
#include "tests/ui/PixelProbes.h"
#include "tests/ui/voicebank/PickerInUseSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>

namespace voiceBankSelectorUseTest
{
namespace Keys = QO::UiStateKeys;

using Bank = qotest::ColouredBank;
using PickerInUse = qotest::PickerInUseFixture;
using qotest::CapturingLogger;
using namespace qotest::picker;

TEST_F (PickerInUse, ScansWhileOpenKeepCardsAndPanelTrueToTheStore)
{
    // Banks come and go, are renamed and change colour between scans while the user clicks and scrolls.
    std::vector<Bank> banks;
    for (uint32_t i = 0; i < 6; ++i)
        banks.push_back ({ voicegen::voiceIdForSeed (700 + i), ("Bank " + juce::String (i)).toStdString(),
                           juce::Colour::fromHSV ((float) i / 6.0f, 0.8f, 0.9f, 1.0f) });
    install (banks);
    scan();
    open();

    std::mt19937 random (7);
    uint32_t nextSeed = 710;
    for (int round = 0; round < 24; ++round)
    {
        switch (round % 4)
        {
            case 0: banks.push_back ({ voicegen::voiceIdForSeed (nextSeed++), ("New " + juce::String (round)).toStdString(),
                                       juce::Colour::fromHSV ((float) (random() % 100) / 100.0f, 0.7f, 0.8f, 1.0f) });
                    break;
            case 1: if (banks.size() > 2) banks.erase (banks.begin() + (long) (random() % banks.size())); break;
            case 2: banks[random() % banks.size()].name = ("Renamed " + juce::String (round)).toStdString(); break;
            default: banks[random() % banks.size()].colour = juce::Colour ((juce::uint32) (0xff000000u | (random() & 0xffffffu)));
        }
        install (banks);

        // Meanwhile the user picks and scrolls.
        auto& catalogue = selector->getCatalogue();
        if (catalogue.getNumCards() > 0)
        {
            auto* card = catalogue.getCard ((int) (random() % (unsigned) catalogue.getNumCards()));
            catalogue.getViewport().setViewPosition (0, card->getY());
            input->click (*card);
        }
        const auto rebuildsBefore = selector->getNumRebuilds();
        scan();
        ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return selector->getNumRebuilds() > rebuildsBefore; }, qotest::kPatientWaitMs));
        qotest::pumpMessages (10);
        ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return ! catalogue.hasPendingPictures(); }, 60000));

        // The cards are the store's usable entries in order, each with its own colour.
        const auto guids = usableGuids();
        ASSERT_EQ (cardGuids(), guids) << "round " << round;
        for (int i = 0; i < catalogue.getNumCards(); ++i)
        {
            auto* card = catalogue.getCard (i);
            const auto bank = std::find_if (banks.begin(), banks.end(), [&] (const Bank& b)
                                            { return juce::String (b.id) == card->getVdefGuid(); });
            ASSERT_NE (bank, banks.end());
            ASSERT_TRUE (card->getThumbnail().isValid()) << "round " << round;
            EXPECT_EQ (card->getThumbnail().getPixelAt (5, 5), bank->colour) << "round " << round;
        }
        // The panel shows the picked bank as the store has it now, or nothing when it is gone.
        const auto picked = selector->getSelectionValue().toString();
        const auto present = guids.contains (picked);
        EXPECT_EQ (selector->getOkButton().isEnabled(), present) << "round " << round;
        if (present)
        {
            const auto bank = std::find_if (banks.begin(), banks.end(),
                                            [&] (const Bank& b) { return juce::String (b.id) == picked; });
            EXPECT_TRUE (selector->getNameLabel().getText().startsWith (juce::String (bank->name))) << "round " << round;
        }
        else
        {
            EXPECT_TRUE (selector->getNameLabel().getText().isEmpty()) << "round " << round;
        }
    }
}

TEST_F (PickerInUse, AScanHeldAtItsFirstReportNeverPaintsCardsOfTwoStores)
{
    std::vector<Bank> banks;
    for (uint32_t i = 0; i < 7; ++i)
        banks.push_back ({ voicegen::voiceIdForSeed (760 + i), ("Bank " + juce::String (i)).toStdString(),
                           juce::Colour::fromHSV ((float) i / 7.0f, 0.8f, 0.9f, 1.0f) });
    install (banks);
    scan();
    open();
    auto& catalogue = selector->getCatalogue();
    ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return ! catalogue.hasPendingPictures(); }, 60000));
    const auto before = cardGuids();

    // The next store: one bank gone, one new, one with another colour.
    const auto oldBanks = banks;
    banks.erase (banks.begin() + 2);
    banks.push_back ({ voicegen::voiceIdForSeed (790), "Bank new", juce::Colours::white.darker (0.5f) });
    banks[0].colour = juce::Colour (0xff102030);
    install (banks);

    // A client holds the scan's thread at its first report, before the store is replaced.
    struct Holder : VoiceBank::LoadingService::LoadingClient
    {
        void singerStyleLoaded (const VoiceBank::LoadedSingerStyleInfo&) override {}
        void onVdefStoreUpdated() override {}
        void voiceBankScanStarted() override {}
        void voiceBankScanProgress (double) override
        {
            if (reports++ > 0)
                return;
            held = true;
            while (! release.load())
                juce::Thread::sleep (1);
        }
        void voiceBankScanFinished() override {}
        std::atomic<int> reports { 0 };
        std::atomic<bool> held { false }, release { false };
    } holder;
    service.addClient (&holder);
    const auto rebuildsBefore = selector->getNumRebuilds();
    const auto finishedBefore = scans.finished.load();
    service.startScanVoiceBank();
    ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return holder.held.load(); }, 60000));

    // Every paint shows the cards of one store, each card with its own bank's picture (or none yet).
    const auto colourOf = [] (const std::vector<Bank>& list, const juce::String& guid)
    {
        for (const auto& b : list)
            if (juce::String (b.id) == guid)
                return b.colour;
        return juce::Colour();
    };
    const auto checkPaint = [&]
    {
        qotest::snapshotOf (*selector);
        const auto guids = cardGuids();
        const bool oldStore = guids == before;
        const bool newStore = guids == usableGuids();
        ASSERT_TRUE (oldStore || newStore) << guids.joinIntoString (",");
        for (int i = 0; i < catalogue.getNumCards(); ++i)
        {
            auto* card = catalogue.getCard (i);
            if (! card->getThumbnail().isValid())
                continue;
            const auto shown = card->getThumbnail().getPixelAt (5, 5);
            const auto mine = colourOf (banks, card->getVdefGuid()), wasMine = colourOf (oldBanks, card->getVdefGuid());
            EXPECT_TRUE (shown == mine || shown == wasMine) << card->getVdefGuid() << " shows " << shown.toDisplayString (true);
        }
    };

    // While held: the user clicks and scrolls; the old cards stay.
    for (int i = 0; i < 5; ++i)
    {
        auto* card = catalogue.getCard (i % catalogue.getNumCards());
        input->click (*card);
        input->wheel (*card, { 39.0f, 74.0f }, i % 2 == 0 ? -1 : 1);
        qotest::pumpMessages (10);
        checkPaint();
        EXPECT_EQ (cardGuids(), before);
    }

    // Released: the store is replaced and the picker rebuilds; paints before, during and after.
    holder.release = true;
    const auto end = juce::Time::getMillisecondCounter() + 60000;
    while ((scans.finished.load() == finishedBefore || selector->getNumRebuilds() == rebuildsBefore
            || catalogue.hasPendingPictures())
           && juce::Time::getMillisecondCounter() < end)
    {
        qotest::pumpMessages (1);
        checkPaint();
    }
    service.removeClient (&holder);
    ASSERT_EQ (cardGuids(), usableGuids());
    for (int i = 0; i < catalogue.getNumCards(); ++i)
        EXPECT_EQ (catalogue.getCard (i)->getThumbnail().getPixelAt (5, 5),
                   colourOf (banks, catalogue.getCard (i)->getVdefGuid()));
}

TEST_F (PickerInUse, AnAnimationIsNeverDrawnUnderAnotherVoiceBanksName)
{
    // A: blue frames; B: many green ones (slow to read); C: no animation, a red picture.
    install ({ { idA, "Alto", juce::Colours::blue, 200 }, { idB, "Bass", juce::Colours::green, 1500 },
               { idC, "Cello", juce::Colours::red } });
    scan();
    open();
    tree.setProperty (Keys::isPlayingVmotPlayer.name, true, nullptr);
    auto& player = selector->getLipSyncPlayer();
    const auto blueDrawn = [&]
    {
        if (! player.isVisible())
            return false;
        const auto image = qotest::snapshotOf (player);
        for (int y = 0; y < image.getHeight(); y += 7)
            for (int x = 0; x < image.getWidth(); x += 7)
            {
                const auto c = image.getPixelAt (x, y);
                if (c.getAlpha() > 200 && c.getBlue() > 200 && c.getRed() < 60 && c.getGreen() < 60)
                    return true;
            }
        return false;
    };
    const auto noBlueWhileBLoads = [&]
    {
        const auto until = juce::Time::getMillisecondCounter() + 500;
        while (juce::Time::getMillisecondCounter() < until)
        {
            EXPECT_FALSE (blueDrawn());
            qotest::pumpMessages (10);
        }
    };

    // A loaded and shown, then B: A's frames go at once, not when B's arrive.
    selector->voiceBankCardClicked (juce::String (idA));
    ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return ! player.isLoading() && blueDrawn(); }, 60000));
    selector->voiceBankCardClicked (juce::String (idB));
    // The choice reaches the panel through the message loop, however loaded the machine.
    EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return player.isLoading(); }, qotest::kPatientWaitMs));
    noBlueWhileBLoads();

    // A still loading, C, then B: A's load ends with C and hands nothing over later.
    selector->getSelectionValue() = juce::String();
    qotest::pumpMessages (20);
    selector->voiceBankCardClicked (juce::String (idA));
    qotest::pumpMessages (5);
    selector->voiceBankCardClicked (juce::String (idC));
    EXPECT_TRUE (qotest::pumpMessagesUntil (
        [&] { return ! player.isVisible() && selector->getCharacterImage().isVisible(); }, qotest::kPatientWaitMs));
    qotest::pumpMessages (500);   // long enough for A's load to have finished had it gone on
    selector->voiceBankCardClicked (juce::String (idB));
    qotest::pumpMessages (5);
    noBlueWhileBLoads();
    ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return ! player.isLoading(); }, 60000));
    int frames = -1;
    player.inspectResource ([&] (const VoiceBank::VmotResource* r)
                            { frames = r != nullptr ? (int) r->frameImages.size() : -1; });
    EXPECT_EQ (frames, 1500) << "B's own animation";
}

TEST_F (PickerInUse, ASelectorEndedDuringScansAndPictureReadsLeavesNothingBehind)
{
    CapturingLogger logger;
    std::vector<Bank> banks;
    for (uint32_t i = 0; i < 12; ++i)
        banks.push_back ({ voicegen::voiceIdForSeed (800 + i), ("Bank " + juce::String (i)).toStdString(),
                           juce::Colours::teal });
    install (banks);
    scan();
    const auto finishedBefore = scans.finished.load();
    for (int round = 0; round < 6; ++round)
    {
        open();
        selector->voiceBankCardClicked (juce::String (banks[(size_t) round].id));
        service.startScanVoiceBank();
        qotest::pumpMessages (round);
        // A batch of pictures just asked for, still to be read and handed over, and a scan perhaps running.
        selector->getCatalogue().rebuildCards();
        ASSERT_TRUE (selector->getCatalogue().hasPendingPictures());
        input.reset();
        window.reset();
        selector.reset();   // scans, posted rebuilds and pictures find no selector
    }

    // The message loop keeps turning, every scan ends, and no thread was ended by force.
    struct Ticks : juce::Timer
    {
        void timerCallback() override { ++count; }
        int count = 0;
    } ticks;
    ticks.startTimer (5);
    EXPECT_TRUE (qotest::pumpMessagesUntil (
        [&] { return ticks.count >= 20 && ! service.getLoadingProcessor().isScanRunning(); }, 60000));
    ticks.stopTimer();
    EXPECT_GT (scans.finished.load(), finishedBefore);
    EXPECT_FALSE (logger.mentions ("killing thread")) << logger.text();

    // The service goes on: a scan with a new selector open shows every bank.
    open();
    scan();
    ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return ! selector->getCatalogue().hasPendingPictures(); }, 60000));
    EXPECT_EQ (cardGuids(), usableGuids());
}

}   // namespace voiceBankSelectorUseTest
