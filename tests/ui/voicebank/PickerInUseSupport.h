#pragma once
// The voice-bank picker in use: a service over installed banks with solid-colour thumbnails, and a picker of
// 780 x 292 in a window of its own with input through the window's peer.
#include "ui/UiStateKeys.h"
#include "ui/voicebank/VoiceBankSelectorComponent.h"

#include "tests/support/MessagePump.h"
#include "tests/support/RealInput.h"
#include "tests/voicebank/VoiceBankTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace qotest
{
class PickerInUseFixture : public ::testing::Test, protected ScannedColouredBanks
{
protected:
    ~PickerInUseFixture() override
    {
        input.reset();
        window.reset();
        selector.reset();
    }

    void open()
    {
        selector = std::make_unique<VoiceBankSelectorComponent> (service, tree);
        selector->setSize (780, 292);
        window = std::make_unique<TestWindow> (*selector);
        input = std::make_unique<RealInput> (*selector);
        tree.setProperty (QO::UiStateKeys::isShowVoiceBankSelector.name, true, nullptr);
        pumpMessages (30);
    }

    /** The store's usable entries, in order. */
    juce::StringArray usableGuids()
    {
        juce::StringArray guids;
        auto store = service.getLoadingProcessor().lockStore();
        for (const auto& e : store->entries)
            if (e.isUsable)
                guids.add (e.vdefGuid);
        return guids;
    }

    juce::StringArray cardGuids() const
    {
        juce::StringArray guids;
        auto& catalogue = selector->getCatalogue();
        for (int i = 0; i < catalogue.getNumCards(); ++i)
            guids.add (catalogue.getCard (i)->getVdefGuid());
        return guids;
    }

    juce::ValueTree tree { QO::UiStateTrees::editor };
    std::unique_ptr<VoiceBankSelectorComponent> selector;
    std::unique_ptr<TestWindow> window;
    std::unique_ptr<RealInput> input;
};

/** Five voice banks' ids, for the tests that pick among a few. */
namespace picker
{
inline const std::string idA = voicegen::voiceIdForSeed (601), idB = voicegen::voiceIdForSeed (602),
                         idC = voicegen::voiceIdForSeed (603), idD = voicegen::voiceIdForSeed (604),
                         idE = voicegen::voiceIdForSeed (605);
}   // namespace picker
}   // namespace qotest
