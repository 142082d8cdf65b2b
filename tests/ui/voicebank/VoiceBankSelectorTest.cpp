// The voice-bank picker as far as the controller panel uses it: the pick shown from the scanned store, OK
// writing the request and closing through the state, Cancel closing without one, and an opening that picks the
// requested or the loaded voice bank.
#include "ui/UiStateKeys.h"
#include "ui/voicebank/VoiceBankSelectorComponent.h"

#include "tests/support/MessagePump.h"
#include "tests/voicebank/VoiceBankTestSupport.h"

#include <gtest/gtest.h>

namespace
{
namespace Keys = QO::UiStateKeys;

// Installs two voices and scans them for a selector that needs no window. The selector already
// exists when the scan runs, because members are built before the constructor's body, so it has to
// pick up the store afterwards.
class VoiceBankPicker : public ::testing::Test
{
protected:
    VoiceBankPicker()
    {
        installed.install ({ qotest::testVoice (first, "First"), qotest::testVoice (second, "Second", 2) });
        service.startScanVoiceBank();
        // EXPECT rather than ASSERT, since a fatal assertion returns from its function and cannot
        // be used in a constructor.
        EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return service.getLoadingProcessor().hasScanCompletedOnce(); },
                                                qotest::kPatientWaitMs));
        selector.setSize (780, 292);
    }

    // A property that was never set reads as a void var, which converts to an empty string and to
    // false.
    juce::var key (const QO::EditorStateKey& k) const { return tree[k.name]; }

    qotest::ScopedVoiceInstallation installed;
    const std::string first = voicegen::voiceIdForSeed (201), second = voicegen::voiceIdForSeed (202);
    VoiceBank::LoadingService service;
    juce::ValueTree tree { QO::UiStateTrees::editor };
    // Declared last because it is built from the service and the tree, and so is destroyed before
    // them.
    VoiceBankSelectorComponent selector { service, tree };
};
}   // namespace

TEST_F (VoiceBankPicker, APickShowsTheVoiceAndOkRequestsItAndCloses)
{
    EXPECT_FALSE (selector.getOkButton().isEnabled());
    // Set to true first, so that reading false later shows that OK closed the picker.
    tree.setProperty (Keys::isShowVoiceBankSelector.name, true, nullptr);
    selector.voiceBankCardClicked (juce::String (second));
    // Value listeners are called through the message loop, so the button and label may follow the
    // pick only after it turns.
    qotest::pumpMessages (30);
    EXPECT_TRUE (selector.getOkButton().isEnabled());
    EXPECT_TRUE (selector.getNameLabel().getText().contains ("Second"));

    selector.getOkButton().triggerClick();
    qotest::pumpMessages (30);
    EXPECT_EQ (key (Keys::requestingVdefGUID).toString(), juce::String (second));
    EXPECT_FALSE ((bool) key (Keys::isShowVoiceBankSelector));
    EXPECT_TRUE (selector.getSelectionValue().toString().isEmpty());
    EXPECT_FALSE (selector.getOkButton().isEnabled()) << "closing empties the pick";
}

TEST_F (VoiceBankPicker, CancelClosesWithoutARequestAndAnUnknownPickLeavesOkOff)
{
    tree.setProperty (Keys::isShowVoiceBankSelector.name, true, nullptr);
    // OK depends on the id being found in the store, not merely on a pick that isn't empty.
    selector.voiceBankCardClicked ("not-a-voice");
    qotest::pumpMessages (30);
    EXPECT_FALSE (selector.getOkButton().isEnabled());
    EXPECT_TRUE (selector.getNameLabel().getText().isEmpty());

    // A valid pick gives Cancel something that it could wrongly request.
    selector.voiceBankCardClicked (juce::String (first));
    qotest::pumpMessages (30);
    selector.getCancelButton().triggerClick();
    qotest::pumpMessages (30);
    EXPECT_TRUE (key (Keys::requestingVdefGUID).toString().isEmpty());
    EXPECT_FALSE ((bool) key (Keys::isShowVoiceBankSelector));
}

TEST_F (VoiceBankPicker, OpeningPicksTheRequestedVoiceBankElseTheLoadedOne)
{
    struct Row
    {
        std::string requested, loaded, picked;
    };
    // The last row sets both ids to different voices, so it shows that the request wins. The
    // expected pick changes from row to row, so one left over from the row before would fail.
    const Row rows[] = { { "", "", "" }, { "", second, second }, { first, second, first } };
    for (const auto& row : rows)
    {
        // Hidden first because setVisible acts only on a change; both ids are then in place before
        // the opening that reads them.
        selector.setVisible (false);
        tree.setProperty (Keys::requestingVdefGUID.name, juce::String (row.requested), nullptr);
        tree.setProperty (Keys::dornLoadedVoiceBankGUID.name, juce::String (row.loaded), nullptr);
        selector.setVisible (true);
        qotest::pumpMessages (30);
        EXPECT_EQ (selector.getSelectionValue().toString(), juce::String (row.picked));
        EXPECT_EQ (selector.getOkButton().isEnabled(), ! row.picked.empty());
    }
}
