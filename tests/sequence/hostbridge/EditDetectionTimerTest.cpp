// The 200 ms detection timer against a fake host project, one tick at a time, with a listener that records the
// events it receives.
#include "tests/sequence/hostbridge/BridgeTestSupport.h"
#include "tests/support/MessagePump.h"
#include "sequence/hostbridge/HostSequenceEditDetectionTimer.h"

#include <cmath>
#include <limits>

namespace
{
using namespace bridgetest;
using QO::HostSequenceEditDetectionTimer;

// Drives the detection timer by calling its callback directly and compares the event numbers a
// listener receives. Each round reads the notes of the processor's own part and compares them with
// a snapshot kept in the timer: 1 means notes appeared, 2 changed, 3 gone, 0 nothing new, and 4 a
// lost part while the listener blocks detection. The snapshot carries over from round to round, so
// the order of edits and ticks within a test decides the result. Only the last test runs the real
// timer.
class RecordingListener : public HostSequenceEditDetectionTimer::Listener
{
public:
    RecordingListener (juce::AudioProcessor* p, QO::JuceSkiBridgeClient* c)
        : processor (p)
        , client (c)
    {
    }

    void hostSequenceEditDetected (int event) override { events.push_back (event); }
    bool shouldBlockHostSequenceEditDetection() override { return blocked; }
    juce::AudioProcessor* getAudioProcessor() override { return processor; }
    QO::JuceSkiBridgeClient* getJuceSkiBridgeClient() override { return client; }

    // Neither pointer is owned; a test may set one to null between ticks.
    juce::AudioProcessor* processor;
    QO::JuceSkiBridgeClient* client;
    bool blocked = false;
    std::vector<int> events;
};

class EditDetection : public BridgeFixture
{
protected:
    // Runs once the members exist and before the test body, so the first tick already finds a
    // bound project.
    void SetUp() override { bind(); }

    /** The events of the given number of ticks. */
    std::vector<int> ticks (int count)
    {
        // Only the recorded events are reset; the timer's snapshot stays, so calls build on each
        // other.
        listener->events.clear();
        for (int i = 0; i < count; ++i)
            timer.timerCallback();
        return listener->events;
    }

    // Must be declared before the timer, whose initializer reads it. Owning it through a pointer
    // lets a test delete it while the timer lives on.
    std::unique_ptr<RecordingListener> listener = std::make_unique<RecordingListener> (&processor, &processor);
    HostSequenceEditDetectionTimer timer { listener.get() };
    fh::FakeNode& part = host.addPart (ownTrack, 0.0, 8.0);
};

using Events = std::vector<int>;

TEST_F (EditDetection, ReportsAppearanceChangesAndTheGoneStateOnce)
{
    auto& note = host.addNote (part, 0.0, 1.0, 60, "la");
    EXPECT_EQ (ticks (2), (Events { 1, 0 }));
    EXPECT_EQ (timer.getSnapshot().size(), 1u);

    // Each edit below touches one property alone, so each must count in the comparison by itself.
    note.setLyrics ("li");
    EXPECT_EQ (ticks (2), (Events { 2, 0 }));
    note.second = 1.5;
    EXPECT_EQ (ticks (1), (Events { 2 }));
    note.pitch = 61;
    EXPECT_EQ (ticks (1), (Events { 2 }));
    host.addNote (part, 2.0, 3.0, 62, "lu");
    EXPECT_EQ (ticks (1), (Events { 2 }));

    ownTrack.children.clear();   // the part deleted
    // Reporting the loss also empties the snapshot, so the following rounds have nothing left to
    // lose.
    EXPECT_EQ (ticks (3), (Events { 3, 0, 0 }));
    EXPECT_TRUE (timer.getSnapshot().empty());
}

TEST_F (EditDetection, APartWithoutNotesNeverCountsAsAppeared)
{
    EXPECT_EQ (ticks (2), (Events { 0, 0 }));
    host.addNote (part, 0.0, 1.0, 60, "la");
    EXPECT_EQ (ticks (1), (Events { 1 }));

    // All notes deleted while the part stays: a change to an empty snapshot; a note again counts as appeared.
    part.children.clear();
    EXPECT_EQ (ticks (2), (Events { 2, 0 }));
    host.addNote (part, 0.0, 1.0, 60, "la");
    EXPECT_EQ (ticks (1), (Events { 1 }));
    ownTrack.children.clear();
    // Here the part itself goes while the snapshot holds a note, which gives 3; losing only the
    // notes gave 2.
    EXPECT_EQ (ticks (1), (Events { 3 }));
}

TEST_F (EditDetection, WhileBlockedOnlyTheLossOfThePartIsReportedAndTheSnapshotStays)
{
    host.addNote (part, 0.0, 1.0, 60, "la");
    EXPECT_EQ (ticks (1), (Events { 1 }));
    listener->blocked = true;
    EXPECT_EQ (ticks (1), (Events {}));
    ownTrack.children.clear();
    // Repeated on each round, because a blocked round does not update the snapshot.
    EXPECT_EQ (ticks (2), (Events { 4, 4 }));
    EXPECT_EQ (timer.getSnapshot().size(), 1u);
    listener->blocked = false;
    // The kept snapshot still holds the note, so the first unblocked round reports the loss as 3
    // and then forgets it.
    EXPECT_EQ (ticks (2), (Events { 3, 0 }));
}

TEST_F (EditDetection, WithoutAProjectNothingChanges)
{
    host.addNote (part, 0.0, 1.0, 60, "la");
    // Unbound before the first tick, so the note is never read and the snapshot is still empty.
    resource().bindHostContext (nullptr);
    EXPECT_EQ (ticks (1), (Events { 0 }));
    listener->blocked = true;
    EXPECT_EQ (ticks (1), (Events {}));
}

TEST_F (EditDetection, AMissingListenerProcessorOrClientStopsTheRound)
{
    host.addNote (part, 0.0, 1.0, 60, "la");
    listener->processor = nullptr;
    // The round ends before any report, so not even a 0 arrives.
    EXPECT_EQ (ticks (1), (Events {}));
    listener->processor = &processor;
    listener->client = nullptr;
    EXPECT_EQ (ticks (1), (Events {}));
    listener->client = &processor;

    listener.reset();   // the weak reference empties
    // Called directly, because ticks() would reach through the deleted listener.
    for (int i = 0; i < 2; ++i)
        timer.timerCallback();
    EXPECT_TRUE (timer.getSnapshot().empty());
}

TEST_F (EditDetection, ClearingTheSnapshotMakesTheNotesAppearAgain)
{
    host.addNote (part, 0.0, 1.0, 60, "la");
    EXPECT_EQ (ticks (1), (Events { 1 }));
    timer.clearSnapshot();
    EXPECT_EQ (ticks (1), (Events { 1 }));
    timer.clearSnapshot();
    ownTrack.children.clear();
    EXPECT_EQ (ticks (1), (Events { 0 }));   // nothing was seen since the snapshot was forgotten
}

TEST_F (EditDetection, ATimeThatIsNotANumberNeverEqualsItself)
{
    host.addNote (part, 0.0, std::numeric_limits<double>::quiet_NaN(), 60, "la");
    // The note differs from its own stored copy on each round, and even the first round gives 2
    // where a note would otherwise give 1.
    EXPECT_EQ (ticks (3), (Events { 2, 2, 2 }));
}

TEST_F (EditDetection, RunsOnTheMessageThreadOnceStarted)
{
    host.addNote (part, 0.0, 1.0, 60, "la");
    timer.startTimer (HostSequenceEditDetectionTimer::periodMilliseconds);
    EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return ! listener->events.empty(); }, qotest::kPatientWaitMs));
    timer.stopTimer();
    // Later rounds may have added further events before the timer stopped, so only the first is
    // checked.
    EXPECT_EQ (listener->events.front(), 1);
}
}   // namespace
