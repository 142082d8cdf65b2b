// The picker's grid of cards made from the scanned store: usable entries only, in order, each card with its own
// picture read off the message thread; and pictures that are damaged, missing or no pictures at all.
#include "ui/voicebank/VoiceBankCatalogueComponent.h"

#include "tests/support/MessagePump.h"
#include "tests/ui/PixelProbes.h"
#include "tests/voicebank/VoiceBankTestSupport.h"
#include "tools/voicegen/bank/VmotWriter.h"

#include <gtest/gtest.h>

namespace voiceBankCatalogueTest
{
namespace
{
// What the probes expect in a card's picture area when the card has no valid picture.
const juce::Colour white { 0xffffffff };

/** Installed voice banks whose pictures are one colour each, and a scanned service. */
class CatalogueFixture : public ::testing::Test, protected qotest::ScannedColouredBanks
{
protected:
    using Bank = qotest::ColouredBank;

    // Passed to the catalogues built in the tests. As a fixture member it is new for each test and
    // outlives the catalogue, which is a local of the test body.
    juce::Value selection;
};
}   // namespace

TEST_F (CatalogueFixture, CardsFollowTheStoresUsableEntriesInOrderEachWithItsOwnPicture)
{
    // Each bank has its own id and colour, so a changed order or a picture on the wrong card fails
    // the checks below.
    const std::vector<Bank> banks { { voicegen::voiceIdForSeed (401), "Alto", juce::Colours::red },
                                    { voicegen::voiceIdForSeed (402), "Bass", juce::Colours::green },
                                    { voicegen::voiceIdForSeed (403), "Cello", juce::Colours::blue },
                                    { voicegen::voiceIdForSeed (404), "Drum", juce::Colours::orange } };
    install (banks);
    scan();

    VoiceBankCatalogueComponent catalogue (service, selection);
    catalogue.setSize (240, 262);
    ASSERT_EQ (catalogue.getNumCards(), 4);
    // Pictures reach the cards through the message loop, so it has to turn until none is pending
    // before a thumbnail is looked at.
    ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return ! catalogue.hasPendingPictures(); }, 60000));
    auto& list = catalogue.getTiledList();
    // Four cards at three to a row need two rows, 296 pixels. That is more than the 262 visible,
    // so the vertical scroll bar takes its thickness from the list's width.
    EXPECT_EQ (list.getHeight(), 2 * 148);
    EXPECT_EQ (list.getWidth(), 240 - catalogue.getViewport().getScrollBarThickness());
    for (int i = 0; i < 4; ++i)
    {
        auto* card = catalogue.getCard (i);
        EXPECT_EQ (card->getVdefGuid(), juce::String (banks[(size_t) i].id));
        EXPECT_EQ (card->getBounds().getWidth(), 78);
        EXPECT_EQ (card->getBounds().getHeight(), 148);
        // Integer division gives the row: cards 0 to 2 are at y 0, card 3 at y 148.
        EXPECT_EQ (card->getY(), (i / 3) * 148);
        ASSERT_TRUE (card->getThumbnail().isValid());
        EXPECT_EQ (card->getThumbnail().getPixelAt (10, 10), banks[(size_t) i].colour);
    }
    // Three to a row, left to right, the fourth starting the next row.
    EXPECT_LT (catalogue.getCard (0)->getX() + 70, catalogue.getCard (1)->getX());
    EXPECT_LT (catalogue.getCard (1)->getX() + 70, catalogue.getCard (2)->getX());
    EXPECT_EQ (catalogue.getCard (3)->getX(), catalogue.getCard (0)->getX());

    // Rebuilds read pictures off the message thread: the new cards start with the pictures already read from
    // their files, and nothing is decoded again.
    const auto decodes = catalogue.getNumPictureDecodes();
    // Cards are fetched again by index after the rebuild. Their colours are checked before the
    // message loop turns, so a picture delivered later cannot make the check pass.
    catalogue.rebuildCards();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (catalogue.getCard (i)->getThumbnail().getPixelAt (10, 10), banks[(size_t) i].colour);
    // Waits again so that a decode started by the rebuild would be counted before the totals are
    // compared.
    ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return ! catalogue.hasPendingPictures(); }, 60000));
    EXPECT_EQ (catalogue.getNumPictureDecodes(), decodes);

    // An unusable entry gets no card.
    {
        // The inner block ends the lock before rebuildCards reads the store again.
        auto store = service.getLoadingProcessor().lockStore();
        store->entries.getReference (1).isUsable = false;
    }
    catalogue.rebuildCards();
    ASSERT_EQ (catalogue.getNumCards(), 3);
    // Cards are numbered over usable entries, not store positions: with entry 1 out, card 1
    // belongs to entry 2, Cello.
    EXPECT_EQ (catalogue.getCard (1)->getVdefGuid(), juce::String (banks[2].id));
}

TEST_F (CatalogueFixture, AnEmptyStoreGivesNoCardsAndAListNoPixelHigh)
{
    install ({});
    scan();
    VoiceBankCatalogueComponent catalogue (service, selection);
    catalogue.setSize (240, 262);
    EXPECT_EQ (catalogue.getNumCards(), 0);
    // No cards means no rows, so the height is 0 and not one empty row of 148.
    EXPECT_EQ (catalogue.getTiledList().getHeight(), 0);
}

TEST_F (CatalogueFixture, DamagedMissingAndFalsePicturesLeaveAWhiteCardAndLongNamesAreCut)
{
    // Each case pairs a label with a function that puts its content at the given path. Case i goes
    // with voices[i] below, so both lists keep the same length and order.
    std::vector<std::pair<juce::String, std::function<void (const juce::File&)>>> pictures;
    const auto regressions = juce::File (QO_SOURCE_DIR).getChildFile ("tests/fuzz/regressions/picture");
    for (const auto& damaged : regressions.findChildFiles (juce::File::findFiles, false))
        pictures.push_back ({ "regression " + damaged.getFileName(),
                              [damaged] (const juce::File& target) { damaged.copyFileTo (target); } });
    pictures.push_back ({ "cut PNG",
                          [] (const juce::File& target)
                          {
                              // Keeps only the first half of the bytes, so the file starts as a
                              // real PNG and ends too early.
                              const auto png = voicegen::solidPng (juce::Colours::red, 64, 64);
                              voicegen::writeBytes (target, { png.begin(), png.begin() + (long) png.size() / 2 });
                          } });
    pictures.push_back ({ "folder", [] (const juce::File& target) { target.createDirectory(); } });
    pictures.push_back ({ "text", [] (const juce::File& target) { target.replaceWithText ("not a picture"); } });
    pictures.push_back ({ "missing", [] (const juce::File&) {} });
    // Four cases are fixed, so a larger count proves that the regressions folder gave at least one
    // file.
    ASSERT_GT (pictures.size(), 4u);

    std::vector<voicegen::VoiceSpec> voices;
    for (size_t i = 0; i < pictures.size(); ++i)
    {
        auto v = qotest::testVoice (voicegen::voiceIdForSeed (500 + (uint32_t) i), "Damaged", (uint32_t) i + 1);
        if (i == 0)
            v.name = std::string (1 << 20, 'n');   // a megabyte of name
        voices.push_back (v);
    }
    installed.install (voices);
    for (size_t i = 0; i < pictures.size(); ++i)
    {
        const auto target = installed.installation.componentFolder (voices[i].id).getChildFile ("thumbnail.png");
        // Clears the path first: otherwise "missing" could still find a picture there, and a file
        // could stand in the way of the folder case.
        target.deleteFile();
        pictures[i].second (target);
    }
    scan();

    VoiceBankCatalogueComponent catalogue (service, selection);
    catalogue.setSize (240, 262);
    // A bad picture must not cost a voice bank its card.
    ASSERT_EQ (catalogue.getNumCards(), (int) pictures.size());
    // Failed reads must also stop being pending, or this wait runs into its limit.
    ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return ! catalogue.hasPendingPictures(); }, 60000));
    for (int i = 0; i < catalogue.getNumCards(); ++i)
    {
        auto* card = catalogue.getCard (i);
        const auto image = qotest::snapshotOf (*card);
        // True when the card did end up with a valid image, which a damaged file may still give.
        // Only cards without one must paint white.
        const auto damaged = card->getThumbnail().isValid();
        if (! damaged)
        {
            EXPECT_TRUE (qotest::pixelNear (image, 39, 60, white, 2)) << card->getVdefGuid();
        }
        EXPECT_LE (card->getCardName().length(), VoiceBankCatalogueComponent::maximumNameLength);
    }
}

}   // namespace voiceBankCatalogueTest
