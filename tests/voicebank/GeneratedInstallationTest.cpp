// The voicegen bank command's installation, read back by the instrument's side: every voice listed with
// its metadata and model files, the timing models loadable by the synthesis library.
#include "synthlib/synthlib.h"
#include "tests/support/MessagePump.h"
#include "tests/support/ScopedAppDataFolders.h"
#include "tools/voicegen/bank/BankCommand.h"
#include "voicebank/LoadingProcessor.h"
#include "voicebank/VplFormat.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
// Ignores every report but the end of the scan. The flag is atomic because the test's thread polls
// it while another thread may set it.
struct FinishWaiter : VoiceBank::LoadingProcessor::ActionDelegater
{
    void loadSingerStyle (const VoiceBank::VoiceBankEntry&, const VoiceBank::SingerStyleEntry&) override {}
    void unloadSingerStyle() override {}
    void vdefStoreUpdated() override {}
    void scanProgress (double) override {}
    void scanFinished() override { finished = true; }
    std::atomic<bool> finished { false };
};

TEST (GeneratedInstallation, TheBankCommandWritesWhatTheScanLists)
{
    std::ostringstream out, err;
    ASSERT_EQ (voicegen::RunBankCommand ({ "bank-key", "--bits", "512", "--seed", "9" }, out, err), 0) << err.str();
    juce::StringArray lines;
    // The keys must be taken from `out` now: the later commands write to the same stream.
    lines.addLines (juce::String (out.str()));
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), 2);
    ASSERT_TRUE (lines[0].startsWith ("public ") && lines[1].startsWith ("private "));
    // Takes everything after the first space, so the rest of the line stays whole whatever it
    // contains.
    const auto publicKey = lines[0].fromFirstOccurrenceOf (" ", false, false);
    const auto privateKey = lines[1].fromFirstOccurrenceOf (" ", false, false);

    // A key without a comma and a call without arguments both give exit code 1. `err` is not
    // cleared afterwards, so the failure text of the next run also carries whatever these two
    // wrote.
    EXPECT_EQ (voicegen::RunBankCommand ({ "bank", "--private-key", "nocomma", "/tmp/x" }, out, err), 1);
    EXPECT_EQ (voicegen::RunBankCommand ({ "bank" }, out, err), 1);

    // Declared ahead of the processor, so the folder is still there while the processor is torn
    // down.
    qotest::ScopedCommonFolder common;
    ASSERT_EQ (voicegen::RunBankCommand ({ "bank", "--private-key", privateKey.toStdString(), "--voices", "3",
                                           common.root.getFullPathName().toStdString() },
                                         out, err),
               0)
        << err.str();

    // Has to be in place before the scan starts and to stay until it has finished; the empty value
    // set after the wait ends the override for later tests.
    VoiceBank::VplFormat::setVerificationKeyOverride (publicKey);
    VoiceBank::LoadingProcessor processor;
    FinishWaiter waiter;
    processor.addDelegater (&waiter);
    ASSERT_TRUE (processor.startScan (nullptr));
    ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return waiter.finished.load(); }, qotest::kPatientWaitMs));
    VoiceBank::VplFormat::setVerificationKeyOverride ({});

    const auto store = processor.lockStore();
    ASSERT_EQ (store->entries.size(), 3);
    // The entries are references into the store, so the handle is kept for the whole loop.
    for (const auto& entry : store->entries)
    {
        SCOPED_TRACE (entry.vdefGuid);
        EXPECT_TRUE (entry.displayName.endsWith (" (EN)")) << "the signed metadata was read";
        EXPECT_TRUE (juce::File (entry.imagePath).existsAsFile());
        EXPECT_TRUE (juce::File (entry.thumbnailPath).existsAsFile());
        EXPECT_TRUE (juce::File (entry.timbreModelPath).existsAsFile());
        EXPECT_TRUE (juce::File (entry.pitchModelPath).existsAsFile());

        juce::MemoryBlock timing;
        ASSERT_TRUE (juce::File (entry.timingModelPath).loadFileAsData (timing));
        auto* model = TimingModelCreate (timing.getData(), int32_t (timing.getSize()));
        // An EXPECT, so a model that does not load leaves the other voices still to be checked.
        EXPECT_NE (model, nullptr) << "the timing model loads";
        TimingModelDestroy (model);
    }
}
}   // namespace
