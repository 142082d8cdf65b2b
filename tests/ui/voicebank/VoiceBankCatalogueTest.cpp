// The picker's cards and their grid: what a card paints in each state, how a picture covers its area, the grid
// made from the store (usable entries only, in order, each card with its own picture), and pictures that are
// damaged, missing or no pictures at all.
#include "ui/voicebank/VoiceBankCardComponent.h"
#include "ui/voicebank/VoiceBankCatalogueComponent.h"

#include "tests/support/MessagePump.h"
#include "tests/ui/PixelProbes.h"
#include "tests/voicebank/VoiceBankTestSupport.h"
#include "tools/voicegen/bank/VmotWriter.h"

#include <gtest/gtest.h>

namespace
{
const juce::Colour white { 0xffffffff }, plain { 0xff6e6e6e }, highlight { 0xff6366ab };

juce::Image solid (juce::Colour colour, int w, int h)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    image.clear (image.getBounds(), colour);
    return image;
}

/** A pixel's colour without its alpha, for probes on antialiased edges. */
bool rgbNear (juce::Colour actual, juce::Colour expected, int tolerance = 24)
{
    return std::abs (actual.getRed() - expected.getRed()) <= tolerance
        && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance
        && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance;
}
}   // namespace

TEST (VoiceBankCard, PaintsItsPictureStripAndFrameForEachState)
{
    // A card of 78 x 148: image area (4, 4, 70, 123), name strip (4, 127, 70, 17).
    struct Row
    {
        const char* what;
        juce::Image thumbnail;
        bool selected, hovered;
        juce::Colour image, strip;
    };
    const Row rows[] = {
        { "no picture", {}, false, false, white, plain },
        { "picture", solid (juce::Colours::red, 20, 40), false, false, juce::Colours::red, plain },
        { "selected", solid (juce::Colours::red, 20, 40), true, false, juce::Colours::red, highlight },
        { "hovered", {}, false, true, white, highlight },
    };
    for (const auto& row : rows)
    {
        VoiceBankCardComponent card ("Name", "guid", row.thumbnail);
        card.setSize (78, 148);
        card.getSelection() = row.selected ? "guid" : "other";
        if (row.hovered)
            card.mouseEnter (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f,
                                               0.0f, 0.0f, &card, &card, juce::Time(), {}, juce::Time(), 1, false));
        const auto image = qotest::snapshotOf (card);
        EXPECT_TRUE (qotest::pixelNear (image, 39, 60, row.image, 2)) << row.what;
        EXPECT_TRUE (qotest::pixelNear (image, 6, 136, row.strip, 2)) << row.what;
        EXPECT_TRUE (qotest::pixelNear (image, 72, 136, row.strip, 2)) << row.what;
        // The hover frame runs around the whole card, outside the card's own outline.
        const auto frame = image.getPixelAt (1, 74);
        if (row.hovered)
        {
            EXPECT_GT (frame.getAlpha(), 60) << row.what;
            EXPECT_TRUE (rgbNear (frame, highlight)) << row.what << " " << frame.toDisplayString (true);
        }
        else
        {
            EXPECT_EQ (frame.getAlpha(), 0) << row.what;
        }
    }
}

TEST (VoiceBankCard, ATallPictureCoversTheAreaCutEquallyTopAndBottom)
{
    // Blue above yellow, meeting in the middle: covering the 70 x 123 area scales it by 7, and an equal cut puts
    // the meeting row on the area's middle row (4 + 61.5).
    juce::Image tall (juce::Image::ARGB, 10, 100, true);
    tall.clear ({ 0, 0, 10, 50 }, juce::Colours::blue);
    tall.clear ({ 0, 50, 10, 50 }, juce::Colours::yellow);
    VoiceBankCardComponent card ("Tall", "guid", tall);
    card.setSize (78, 148);
    const auto image = qotest::snapshotOf (card);
    EXPECT_TRUE (qotest::pixelNear (image, 39, 58, juce::Colours::blue, 8));
    EXPECT_TRUE (qotest::pixelNear (image, 39, 73, juce::Colours::yellow, 8));
    EXPECT_TRUE (qotest::pixelNear (image, 39, 8, juce::Colours::blue, 8));
    EXPECT_TRUE (qotest::pixelNear (image, 39, 122, juce::Colours::yellow, 8));
}

//==============================================================================
namespace
{
/** Installed voice banks whose pictures are one colour each, and a scanned service. */
class CatalogueFixture : public ::testing::Test, protected qotest::ScannedColouredBanks
{
protected:
    using Bank = qotest::ColouredBank;

    juce::Value selection;
};
}   // namespace

TEST_F (CatalogueFixture, CardsFollowTheStoresUsableEntriesInOrderEachWithItsOwnPicture)
{
    const std::vector<Bank> banks { { voicegen::voiceIdForSeed (401), "Alto", juce::Colours::red },
                                    { voicegen::voiceIdForSeed (402), "Bass", juce::Colours::green },
                                    { voicegen::voiceIdForSeed (403), "Cello", juce::Colours::blue },
                                    { voicegen::voiceIdForSeed (404), "Drum", juce::Colours::orange } };
    install (banks);
    scan();

    VoiceBankCatalogueComponent catalogue (service, selection);
    catalogue.setSize (240, 262);
    ASSERT_EQ (catalogue.getNumCards(), 4);
    ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return ! catalogue.hasPendingPictures(); }, 60000));
    auto& list = catalogue.getTiledList();
    EXPECT_EQ (list.getHeight(), 2 * 148);
    EXPECT_EQ (list.getWidth(), 240 - catalogue.getViewport().getScrollBarThickness());
    for (int i = 0; i < 4; ++i)
    {
        auto* card = catalogue.getCard (i);
        EXPECT_EQ (card->getVdefGuid(), juce::String (banks[(size_t) i].id));
        EXPECT_EQ (card->getBounds().getWidth(), 78);
        EXPECT_EQ (card->getBounds().getHeight(), 148);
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
    catalogue.rebuildCards();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (catalogue.getCard (i)->getThumbnail().getPixelAt (10, 10), banks[(size_t) i].colour);
    ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return ! catalogue.hasPendingPictures(); }, 60000));
    EXPECT_EQ (catalogue.getNumPictureDecodes(), decodes);

    // An unusable entry gets no card.
    {
        auto store = service.getLoadingProcessor().lockStore();
        store->entries.getReference (1).isUsable = false;
    }
    catalogue.rebuildCards();
    ASSERT_EQ (catalogue.getNumCards(), 3);
    EXPECT_EQ (catalogue.getCard (1)->getVdefGuid(), juce::String (banks[2].id));
}

TEST_F (CatalogueFixture, AnEmptyStoreGivesNoCardsAndAListNoPixelHigh)
{
    install ({});
    scan();
    VoiceBankCatalogueComponent catalogue (service, selection);
    catalogue.setSize (240, 262);
    EXPECT_EQ (catalogue.getNumCards(), 0);
    EXPECT_EQ (catalogue.getTiledList().getHeight(), 0);
}

TEST_F (CatalogueFixture, DamagedMissingAndFalsePicturesLeaveAWhiteCardAndLongNamesAreCut)
{
    std::vector<std::pair<juce::String, std::function<void (const juce::File&)>>> pictures;
    const auto regressions = juce::File (QO_SOURCE_DIR).getChildFile ("tests/fuzz/regressions/picture");
    for (const auto& damaged : regressions.findChildFiles (juce::File::findFiles, false))
        pictures.push_back ({ "regression " + damaged.getFileName(),
                              [damaged] (const juce::File& target) { damaged.copyFileTo (target); } });
    pictures.push_back ({ "cut PNG",
                          [] (const juce::File& target)
                          {
                              const auto png = voicegen::solidPng (juce::Colours::red, 64, 64);
                              voicegen::writeBytes (target, { png.begin(), png.begin() + (long) png.size() / 2 });
                          } });
    pictures.push_back ({ "folder", [] (const juce::File& target) { target.createDirectory(); } });
    pictures.push_back ({ "text", [] (const juce::File& target) { target.replaceWithText ("not a picture"); } });
    pictures.push_back ({ "missing", [] (const juce::File&) {} });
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
        target.deleteFile();
        pictures[i].second (target);
    }
    scan();

    VoiceBankCatalogueComponent catalogue (service, selection);
    catalogue.setSize (240, 262);
    ASSERT_EQ (catalogue.getNumCards(), (int) pictures.size());
    ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return ! catalogue.hasPendingPictures(); }, 60000));
    for (int i = 0; i < catalogue.getNumCards(); ++i)
    {
        auto* card = catalogue.getCard (i);
        const auto image = qotest::snapshotOf (*card);
        const auto damaged = card->getThumbnail().isValid();
        if (! damaged)
        {
            EXPECT_TRUE (qotest::pixelNear (image, 39, 60, white, 2)) << card->getVdefGuid();
        }
        EXPECT_LE (card->getCardName().length(), VoiceBankCatalogueComponent::maximumNameLength);
    }
}
