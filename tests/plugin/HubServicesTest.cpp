// The processor's small services to the editor, on their own: lip-sync phonemes, the pitch JSON of the
// clip export and the log-check timer.
#include "plugin/LipSync.h"
#include "plugin/LogCheckTimer.h"
#include "plugin/PitchSequenceJson.h"
#include "tests/support/MessagePump.h"
#include "ui/Localisation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace hubServicesTest
{

namespace
{
DornNote makeNote (double start, double end, std::initializer_list<const char*> phonemes, bool rest = false,
                   bool continuation = false)
{
    DornNote n {};
    n.start = start;
    n.end = end;
    n.restFlag = rest ? 1 : 0;
    n.continuation = continuation ? 1 : 0;
    for (const char* p : phonemes)
        std::memcpy (n.phonemes[n.phonemeCount++], p, std::min<size_t> (8, std::strlen (p)));
    return n;
}
}   // namespace

TEST (LipSync, PhonemesOfTheNoteAtThePlayPosition)
{
    const std::vector<DornNote> notes = {
        makeNote (0.5, 1.0, { "k", "a" }),
        makeNote (1.0, 1.5, { "a" }, false, true),   // continuation
        makeNote (1.5, 2.0, {}, true),               // rest
        makeNote (2.0, 2.5, { "s", "o", "r", "a" }),
        makeNote (2.25, 3.0, { "n" }),         // overlaps the one before
        makeNote (3.0, 3.5, {}),               // sung, no phonemes
        makeNote (4.0, 4.5, { "abcdefgh" }),   // a symbol of all eight characters
        makeNote (0.1, 0.2, { "x" }),          // out of order: still found
    };
    struct Case
    {
        double time;
        const char* before;
        const char* expected;
    };
    const Case cases[] = {
        { 0.75, "", "k-a" },      { 1.25, "k-a", "k-a" },   // inside a continuation: unchanged
        { 1.25, "zz", "zz" },     { 1.75, "k-a", "" },      // inside a rest: empty
        { 0.5, "prev", "prev" },                            // exactly on a start: not inside
        { 1.0, "prev", "prev" },                            // on the end of one note and the start of the next
        { 2.1, "", "s-o-r-a" },   { 2.4, "", "n" },         // two notes contain it: the later in the list wins
        { 3.25, "x", "" },        { 3.75, "gap", "gap" },   // between notes: unchanged
        { 4.25, "", "abcdefgh" }, { 0.15, "", "x" },
    };
    for (const auto& c : cases)
    {
        juce::String phonemes (c.before);
        LipSync::updatePhonemes (notes, c.time, phonemes);
        EXPECT_EQ (phonemes, c.expected) << "at " << c.time;
    }

    // Boundaries are compared in single precision: 0.1 as a float is above 0.1 as a double.
    juce::String phonemes ("kept");
    LipSync::updatePhonemes ({ makeNote (0.1, 0.3, { "t" }) }, 0.1, phonemes);
    EXPECT_EQ (phonemes, "kept");
    LipSync::updatePhonemes ({ makeNote (0.1, 0.3, { "t" }) }, (double) 0.1f + 1e-12, phonemes);
    EXPECT_EQ (phonemes, "t");

    // A damaged count never reads past the eight symbols.
    auto odd = makeNote (0.0, 1.0, { "a", "b" });
    odd.phonemeCount = 1000;
    EXPECT_TRUE (LipSync::phonemeText (odd).startsWith ("a-b-"));
    odd.phonemeCount = -3;
    EXPECT_EQ (LipSync::phonemeText (odd), "");
}

TEST (PitchSequenceJson, HoldsTheApplicableFramesWithTheirPositions)
{
    struct Case
    {
        const char* what;
        std::vector<QO::TimeBasedPitchFrame> frames;
        const char* expectedText;
    };
    const Case cases[] = {
        { "no frames",
          {},
          R"({"TimeBasedPitchSequence": {"timeFramePeriodSeconds": 0.004999999888241291, "numFramesOverallSequence": 0, "pitchSequence": []}})" },
        { "frames 1 and 3 of 4 applicable",
          { { 6000.0f, 1.0f, false }, { 6100.5f, 0.0f, true }, { 6200.0f, 0.0f, false }, { -250.25f, 0.0f, true } },
          R"({"TimeBasedPitchSequence": {"timeFramePeriodSeconds": 0.004999999888241291, "numFramesOverallSequence": 4, "pitchSequence": [{"pitch": 6100.5, "applicable": true, "position": 1}, {"pitch": -250.25, "applicable": true, "position": 3}]}})" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::MemoryBlock block ("old content that is longer than the new one", 44);
        PitchSequenceJson::write (c.frames, block);
        EXPECT_EQ (block.toString(), c.expectedText);
        EXPECT_EQ (block.getSize(), std::strlen (c.expectedText));   // exactly the text, no terminator
    }

    // A float pitch reads back as the same float.
    const std::vector<QO::TimeBasedPitchFrame> frames = { { 5.1f, 0.0f, true },
                                                          { 1.0e-4f, 0.0f, true },
                                                          { 6543.21f, 0.0f, true } };
    juce::MemoryBlock block;
    PitchSequenceJson::write (frames, block);
    const auto parsed = juce::JSON::parse (block.toString());
    const auto* list = parsed["TimeBasedPitchSequence"]["pitchSequence"].getArray();
    ASSERT_NE (list, nullptr);
    ASSERT_EQ (list->size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ ((float) (double) (*list)[i]["pitch"], frames[(size_t) i].pitch);
}

TEST (PitchSequenceJson, EditsReadFromASavedSongKeepOnlyFiniteNumbers)
{
    // Each text is read as the engine reads a song's pitch edits; what is left must be finite everywhere.
    struct Case
    {
        const char* what;
        const char* text;
        const char* kept;   // positions left, or nullptr when nothing is left at all
    };
    const Case cases[] = {
        { "all finite",
          R"({"timeFramePeriodSeconds": 0.005, "numFramesOverallSequence": 3, "pitchSequence": [{"pitch": 1.5, "position": 0}, {"pitch": -2, "position": 2}]})",
          "0,2" },
        { "a pitch too large for a double",
          R"({"timeFramePeriodSeconds": 0.005, "numFramesOverallSequence": 3, "pitchSequence": [{"pitch": 1e999, "position": 0}, {"pitch": 7, "position": 1}]})",
          "1" },
        { "a negative overflow and a pitch as text",
          R"({"pitchSequence": [{"pitch": -1e400, "position": 0}, {"pitch": "nan", "position": 1}, {"pitch": 3, "position": 2}]})",
          "2" },
        { "a position too large", R"({"pitchSequence": [{"pitch": 1, "position": 1e500}, {"pitch": 2}]})", "" },
        { "an entry that is no object", R"({"pitchSequence": [5, {"pitch": 2, "position": 4}]})", "4" },
        { "the frame period overflows",
          R"({"timeFramePeriodSeconds": 1e999, "pitchSequence": [{"pitch": 1, "position": 0}]})", nullptr },
        { "the frame count overflows", R"({"numFramesOverallSequence": -1e999, "pitchSequence": []})", nullptr },
        { "no object", R"([1, 2])", nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto result = PitchSequenceJson::withFiniteNumbersOnly (juce::JSON::parse (juce::String (c.text)));
        if (c.kept == nullptr)
        {
            EXPECT_TRUE (result.isVoid());
            continue;
        }
        ASSERT_TRUE (result.isObject());
        juce::StringArray positions;
        for (const auto& entry : *result["pitchSequence"].getArray())
        {
            EXPECT_TRUE (std::isfinite ((double) entry["pitch"]));
            positions.add (entry["position"].toString());
        }
        EXPECT_EQ (positions.joinIntoString (","), c.kept);
    }
}

namespace
{
struct FakeOwner : LogCheckTimer::Owner
{
    QO::LogMessageModel model;
    bool engine = true;
    bool building = false;
    QO::LogMessageModel& getLogMessageModel() override { return model; }
    bool hasEngine() const override { return engine; }
    bool isEngineBuilding() const override { return building; }
};

class LogCheckTimerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::LocalisedStrings::setCurrentMappings (QO::createBuiltInTranslationTable().release());
    }
    void TearDown() override { juce::LocalisedStrings::setCurrentMappings (nullptr); }
};
}   // namespace

TEST_F (LogCheckTimerTest, ShowsOneLoadingMessageWhileABuildIsSeen)
{
    FakeOwner owner;
    LogCheckTimer timer (owner);
    EXPECT_FALSE (timer.isTimerRunning());

    auto other = std::make_shared<QO::LogMessageModel::LogMessage>();
    other->priority = 100;
    other->text = "other";
    owner.model.messages.push_back (other);
    owner.model.updateCurrentMessage();

    struct Tick
    {
        bool engine, building;
        size_t messages;
        bool loadingCurrent;
    };
    const Tick ticks[] = {
        { true, false, 1, false },   // idle
        { false, true, 1, false },   // no engine: nothing happens
        { true, true, 2, true },     // a build: the loading message, ahead of the less important one
        { true, true, 2, true },     // still building: still one
        { true, false, 1, false },   // done: removed
        { true, false, 1, false }, { true, true, 2, true },   // the next build shows a new one
    };
    for (size_t i = 0; i < std::size (ticks); ++i)
    {
        SCOPED_TRACE (i);
        owner.engine = ticks[i].engine;
        owner.building = ticks[i].building;
        timer.timerCallback();
        EXPECT_EQ (owner.model.messages.size(), ticks[i].messages);
        EXPECT_EQ (owner.model.getCurrentMessage() == timer.getLoadingMessage() && timer.getLoadingMessage() != nullptr,
                   ticks[i].loadingCurrent);
    }
    const auto& message = *timer.getLoadingMessage();
    EXPECT_EQ (message.priority, 64);
    EXPECT_EQ (message.kind, 0);
    EXPECT_EQ (message.text, "Loading...");
}

TEST_F (LogCheckTimerTest, EachOwnerHasItsOwnMessageInItsOwnLanguageOfTheMoment)
{
    FakeOwner first, second;
    LogCheckTimer firstTimer (first), secondTimer (second);
    first.building = second.building = true;
    firstTimer.timerCallback();

    // A language change afterwards leaves the shown text; a message made later takes the new text.
    juce::LocalisedStrings::setCurrentMappings (
        new juce::LocalisedStrings ("language: xx\ncountries: yy\n"
                                    "\"ProcessorLogMessageLoading\" = \"Chargement\"",
                                    true));
    secondTimer.timerCallback();
    ASSERT_NE (firstTimer.getLoadingMessage(), nullptr);
    ASSERT_NE (secondTimer.getLoadingMessage(), nullptr);
    EXPECT_EQ (firstTimer.getLoadingMessage()->text, "Loading...");
    EXPECT_EQ (secondTimer.getLoadingMessage()->text, "Chargement");
    EXPECT_EQ (first.model.messages.size(), 1u);
    EXPECT_EQ (second.model.messages.size(), 1u);
}

TEST_F (LogCheckTimerTest, RunsOnTheMessageThreadOncePerSecond)
{
    FakeOwner owner;
    owner.building = true;
    LogCheckTimer timer (owner);
    timer.startTimer (LogCheckTimer::periodMilliseconds);
    EXPECT_EQ (timer.getTimerInterval(), 1000);
    EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return timer.getLoadingMessage() != nullptr; }, qotest::kPatientWaitMs));
    owner.building = false;
    EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return timer.getLoadingMessage() == nullptr; }, qotest::kPatientWaitMs));
    EXPECT_TRUE (owner.model.messages.empty());
}

}   // namespace hubServicesTest
