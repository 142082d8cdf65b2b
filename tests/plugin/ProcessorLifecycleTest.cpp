// The processor's construction and teardown: once-per-process set-up with two instances, the data-use answer
// at construction, the posted scan, usage time at shutdown, the trees and "editor.dat", and the translation
// table a construction installs.
#include "analytics/AnalyticsEnvironment.h"
#include "analytics/MyAnalyticsData.h"
#include "plugin/ProcessWideState.h"
#include "settings/DeveloperSettings.h"
#include "settings/DisplayLanguage.h"
#include "tests/plugin/ProcessorTestSupport.h"
#include "ui/Localisation.h"
#include "ui/LookAndFeel_QO.h"
#include "ui/UiStateKeys.h"

#include <juce_analytics/juce_analytics.h>

#include <gtest/gtest.h>

namespace processorLifecycleTest
{

namespace
{
namespace Keys = QO::UiStateKeys;

/** The clocks at a fixed start. */
struct ScopedFakeClocks : qotest::ScopedFakeAnalyticsClocks
{
    ScopedFakeClocks()
        : qotest::ScopedFakeAnalyticsClocks (1'700'000'000'000, 4000)
    {
    }
};

struct RecordingDestination : juce::AnalyticsDestination
{
    explicit RecordingDestination (int& count)
        : delivered (count)
    {
    }
    void logEvent (const AnalyticsEvent&) override { ++delivered; }
    int& delivered;
};

class Lifecycle : public ::testing::Test
{
protected:
    qotest::ScopedUserFolder user;
    qotest::ScopedCommonFolder common;
    qotest::ScopedQuietAnalytics analytics;

    void writeDeveloperSettings (const char* json)
    {
        user.userFolder().createDirectory();
        user.file ("developer.json").replaceWithText (json);
    }

    static bool hudSwitch()
    {
        return DeveloperSettings::getInstance().isEnabled (DeveloperSettings::enableMusicalViewHud);
    }

    static bool scanHasRun (RozovArAudioProcessor& p)
    {
        auto& loading = p.getLoadingService().getLoadingProcessor();
        return loading.isScanRunning() || loading.hasScanCompletedOnce();
    }
};
}   // namespace

TEST_F (Lifecycle, TheFirstInstanceSetsUpTheProcessAndTheLastTakesItDown)
{
    const ScopedFakeClocks clocks;
    AnalyticsServiceSettings withSender;
    withSender.collectEndpoint = "http://127.0.0.1:9/collect";   // a sender exists; nothing is sent while undecided
    AnalyticsServiceSettings::setOverride (withSender);

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        MyAnalytics::flushPendingEvents();
        writeDeveloperSettings (R"({"enable_musical_view_hud": true})");
        ASSERT_EQ (ProcessWideState::liveProcessorCount(), 0);

        auto first = qotest::makeProcessor();
        auto* lookAndFeel = ProcessWideState::getDefaultLookAndFeel();
        ASSERT_NE (lookAndFeel, nullptr);
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), lookAndFeel);
        EXPECT_TRUE (hudSwitch());
        EXPECT_EQ (juce::Analytics::getInstance()->getDestinations().size(), 1);
        EXPECT_EQ (qotest::pendingEventsOfType (AnalyticsEventType::startup).size(), 1u);
        EXPECT_TRUE (first->getLogCheckTimer().isTimerRunning());
        EXPECT_FALSE (first->getHostSequenceEditDetectionTimer().isTimerRunning());
        EXPECT_EQ (first->getOwningProcessor(), first.get());   // what the host bridge reaches

        // The second reads no developer settings, makes no look-and-feel, sender or startup event.
        writeDeveloperSettings ("{}");
        auto second = qotest::makeProcessor();
        EXPECT_TRUE (hudSwitch());
        EXPECT_EQ (ProcessWideState::getDefaultLookAndFeel(), lookAndFeel);
        EXPECT_EQ (juce::Analytics::getInstance()->getDestinations().size(), 1);
        EXPECT_EQ (qotest::pendingEventsOfType (AnalyticsEventType::startup).size(), 1u);
        EXPECT_EQ (MyAnalyticsData::getInstanceWithoutCreating()->instanceCount, 2);
        EXPECT_TRUE (second->getLogCheckTimer().isTimerRunning());

        // The first goes: nothing of the process goes with it, and the second keeps working.
        first.reset();
        EXPECT_TRUE (qotest::pendingEventsOfType (AnalyticsEventType::shutdown).empty());
        EXPECT_EQ (juce::Analytics::getInstance()->getDestinations().size(), 1);
        EXPECT_EQ (ProcessWideState::getDefaultLookAndFeel(), lookAndFeel);
        second->prepareToPlay (48000.0, 256);
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);
        second->processBlock (buffer, midi);
        EXPECT_GT (buffer.getMagnitude (0, 0, 256), 0.0f);   // the guide tone

        // The last goes: one shutdown event, no sender, no look-and-feel, no developer settings.
        second.reset();
        EXPECT_EQ (qotest::pendingEventsOfType (AnalyticsEventType::shutdown).size(), 1u);
        EXPECT_TRUE (juce::Analytics::getInstance()->getDestinations().isEmpty());
        EXPECT_EQ (ProcessWideState::getDefaultLookAndFeel(), nullptr);
        EXPECT_EQ (dynamic_cast<QO::LookAndFeel_QO*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
        EXPECT_EQ (MyAnalyticsData::getInstanceWithoutCreating(), nullptr);
        EXPECT_FALSE (hudSwitch());
        // The next round's first processor is a first again.
    }
}

TEST_F (Lifecycle, UsageTimeAtShutdown)
{
    struct Case
    {
        int liveSeconds;
        const char* totalTime;
        const char* usageMinutes;
    };
    for (const auto& c : { Case { 90, "90", "1" }, Case { 59, "59", "0" } })
    {
        SCOPED_TRACE (c.liveSeconds);
        MyAnalytics::flushPendingEvents();
        ScopedFakeClocks clocks;
        auto processor = qotest::makeProcessor();
        clocks.advance (c.liveSeconds);
        processor.reset();

        const auto shutdown = qotest::pendingEventsOfType (AnalyticsEventType::shutdown);
        ASSERT_EQ (shutdown.size(), 1u);
        EXPECT_EQ (shutdown[0].parameters["total_time"], c.totalTime);
        EXPECT_EQ (shutdown[0].parameters["usage_minutes"], c.usageMinutes);
    }
}

TEST_F (Lifecycle, TheDataUseAnswerAtConstruction)
{
    struct Case
    {
        const char* what;
        bool answered, agreed;
        int consent;
        bool dialogShown, scans, delivered;
    };
    const Case cases[] = {
        { "never answered", false, true, AnalyticsConsent::undecided, true, false, false },
        { "answered and denied", true, false, AnalyticsConsent::denied, false, true, false },
        { "answered and agreed", true, true, AnalyticsConsent::agreed, false, true, true },
    };
    int delivered = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const qotest::ScopedDataUseAnswer answer (c.answered, c.agreed);
        auto processor = qotest::makeProcessor();
        EXPECT_EQ (AnalyticsConsentState.load(), c.consent);
        EXPECT_EQ ((bool) processor->getEditorStateTree()[Keys::isShownDataUseAgreementDialog.name], c.dialogShown);

        // The last processor's teardown removes every destination, this one too.
        juce::Analytics::getInstance()->addDestination (new RecordingDestination (delivered));
        delivered = 0;
        juce::Analytics::getInstance()->logEvent ({}, {}, 3);
        EXPECT_EQ (delivered > 0, c.delivered);   // the framework's analytics is suspended unless agreed

        // The scan is posted at construction when the question was answered, and starts on the message thread.
        EXPECT_FALSE (scanHasRun (*processor));
        if (c.scans)
            EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return scanHasRun (*processor); }, qotest::kPatientWaitMs));
        else
        {
            qotest::pumpMessages (100);
            EXPECT_FALSE (scanHasRun (*processor));
        }
    }
}

TEST_F (Lifecycle, AnsweringLaterHidesTheDialogAndStartsTheScanOnce)
{
    MyAnalytics::applyConsent (false, true);
    auto processor = qotest::makeProcessor();
    ASSERT_TRUE ((bool) processor->getEditorStateTree()[Keys::isShownDataUseAgreementDialog.name]);
    MyAnalytics::logEvent (AnalyticsEventType::synthTime);   // held while undecided
    ASSERT_FALSE (MyAnalytics::copyPendingEvents().empty());

    {
        const qotest::ScopedDataUseAnswer answer (true, false);   // the user declines
        EXPECT_EQ (AnalyticsConsentState.load(), AnalyticsConsent::denied);
        EXPECT_TRUE (MyAnalytics::copyPendingEvents().empty());   // handed to a suspended hub: dropped
        EXPECT_FALSE ((bool) processor->getEditorStateTree()[Keys::isShownDataUseAgreementDialog.name]);
        EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return scanHasRun (*processor); }, qotest::kPatientWaitMs));
        ASSERT_TRUE (qotest::pumpMessagesUntil (
            [&] { return processor->getLoadingService().getLoadingProcessor().hasScanCompletedOnce(); }, qotest::kPatientWaitMs));
        // The scan thread marks the scan complete before the processor's posted "finished" step reaches the
        // message thread.
        EXPECT_TRUE (qotest::pumpMessagesUntil (
            [&] { return ! (bool) processor->getEditorStateTree()[Keys::isShowScanningComponent.name]; }, qotest::kPatientWaitMs));

        // Once answered, a consent change follows the new value.
        processor->analyticsConsentChanged (true);
        EXPECT_EQ (AnalyticsConsentState.load(), AnalyticsConsent::agreed);
    }
    // Before any answer the state stays undecided whatever the consent says.
    processor->analyticsConsentChanged (true);
    EXPECT_EQ (AnalyticsConsentState.load(), AnalyticsConsent::undecided);
}

TEST_F (Lifecycle, APostedScanThatArrivesAfterTheProcessorIsGoneDoesNothing)
{
    const qotest::ScopedDataUseAnswer answer (true, true);
    for (int i = 0; i < 3; ++i)
        qotest::makeProcessor().reset();   // each posts its scan and goes before the message loop runs
    qotest::pumpMessages (100);            // the posted steps find no processor (under ASan: no use after free)

    // A processor destroyed while its scan runs has left the service's clients first.
    auto processor = qotest::makeProcessor();
    ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return scanHasRun (*processor); }, qotest::kPatientWaitMs));
    processor.reset();
    qotest::pumpMessages (50);
}

TEST_F (Lifecycle, TreesKeysAndTheEditorFileOfAFreshInstance)
{
    const auto editorFile = user.file ("editor.dat");
    ASSERT_FALSE (editorFile.exists());
    auto processor = qotest::makeProcessor();
    EXPECT_TRUE (editorFile.existsAsFile());   // written with the defaults on the first run
    juce::MemoryBlock saved;
    ASSERT_TRUE (editorFile.loadFileAsData (saved));
    juce::MemoryBlock defaults;
    processor->buildEditorState (defaults);
    EXPECT_EQ (saved, defaults);

    auto& editor = processor->getEditorStateTree();
    EXPECT_EQ (editor.getType().toString(), "rozov_ar_editor");
    ASSERT_EQ (editor.getNumChildren(), 3);
    EXPECT_EQ (editor.getChild (0).getType().toString(), "log_message");
    EXPECT_EQ (editor.getChild (1).getType().toString(), "lyric_editor");
    EXPECT_EQ (editor.getChild (2).getType().toString(), "pitch_editor");
    EXPECT_EQ (editor.getChild (0), processor->getLogMessageModel().getState());
    for (int i = 0; i < editor.getNumChildren(); ++i)
        EXPECT_NE (editor.getChild (i).getType().toString(), "pitch_edit_sequence_state");

    // Types as well as values: the track numbers are ints, the scroll ranges doubles, texts empty strings.
    EXPECT_TRUE (editor[Keys::loadingTrackNumber.name].isInt());
    EXPECT_EQ ((int) editor[Keys::loadingTrackNumber.name], 1);
    EXPECT_TRUE (editor[Keys::dornLoadedSequenceTrackNumber.name].isInt());
    EXPECT_TRUE (editor[Keys::horizontalScrollRangeStart.name].isDouble());
    EXPECT_TRUE (editor[Keys::alertMessage.name].isString());
    EXPECT_TRUE ((bool) editor[Keys::isShownDataUseAgreementDialog.name]);   // never answered here
    EXPECT_EQ ((int) processor->getPublicParameterState().state["version"], 1);
    EXPECT_EQ (processor->getProfilerStateTree().getType().toString(), "rozov_ar_profiler");
    EXPECT_EQ (processor->getCurrentSequence()->ticksPerQuarter, 480);

    // The command objects are bound to this processor.
    EXPECT_EQ (processor->getQOFActionDelegate().getEventHandler(),
               static_cast<QO::QOFActionDelegate::QOFActionEventHandler*> (processor.get()));
    EXPECT_EQ (processor->getCommandManager().getFirstCommandTarget (QO::exportQOFCommandId),
               &processor->getCommandTarget());
    EXPECT_TRUE (processor->getCurrentSequence()->notes.empty());

    // The scroll range the musical view reads: 0 until written.
    EXPECT_EQ (processor->getScrollRange(), (std::array<double, 4> { 0.0, 0.0, 0.0, 0.0 }));
    editor.setProperty (Keys::horizontalScrollRangeStart.name, 1.5, nullptr);
    editor.setProperty (Keys::verticalScrollRangeEnd.name, 3, nullptr);
    editor.removeProperty (Keys::horizontalScrollRangeEnd.name, nullptr);
    EXPECT_EQ (processor->getScrollRange(), (std::array<double, 4> { 1.5, 0.0, 0.0, 3.0 }));

    // A later instance restores what "editor.dat" holds.
    editor.setProperty (Keys::editorWidthOnVisualizeMode.name, 1234, nullptr);
    processor->saveEditorState();
    auto later = qotest::makeProcessor();
    EXPECT_EQ ((int) later->getEditorStateTree()[Keys::editorWidthOnVisualizeMode.name], 1234);
}

TEST_F (Lifecycle, EveryConstructionInstallsTheTranslationTableOfTheDisplayLanguage)
{
    const auto folder = QO::LanguageFiles::folder();
    ASSERT_TRUE (folder.createDirectory());
    // Names chosen so that a listing in creation order differs from the name order.
    folder.getChildFile ("z_japanese.txt")
        .replaceWithText ("language: ja\ncountries: jp\n\"ProcessorLogMessageLoading\" = \"JA\"\n");
    folder.getChildFile ("m_english.txt")
        .replaceWithText ("language: en\ncountries: us\n\"ProcessorLogMessageLoading\" = \"EN\"\n");
    folder.getChildFile ("a_jpn.txt")
        .replaceWithText ("language: jpn\ncountries: jp\n\"ProcessorLogMessageLoading\" = \"JPN\"\n");

    struct Case
    {
        const char* displayLanguage;
        const char* removeFirst;
        const char* expected;
    };
    const Case cases[] = {
        { "ja-JP", nullptr, "JA" },
        { "en-US", nullptr, "JPN" },   // "jpn-jp" is not Japanese, and its file comes first by name
        { "en-US", "a_jpn.txt", "EN" },
        { "ja", "z_japanese.txt", "Loading..." },   // no Japanese file: the built-in English text
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.displayLanguage);
        if (c.removeFirst != nullptr)
            folder.getChildFile (c.removeFirst).deleteFile();
        DisplayLanguage::setOverrideForTesting (c.displayLanguage);
        auto processor = qotest::makeProcessor();
        EXPECT_EQ (QO::getLocalisedText (QO::processorLogMessageLoading), c.expected);
    }
    DisplayLanguage::setOverrideForTesting ({});
}

}   // namespace processorLifecycleTest
