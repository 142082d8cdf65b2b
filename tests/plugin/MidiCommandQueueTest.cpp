/*
 * Checks how command codes rewrite the MIDI of one audio block, first through applyMidiCommands
 * alone, then through the queue that collects codes and applies them under its lock. The tests
 * start from the same mixed block, and its events are flattened to positions and bytes for
 * comparison with hand-written lists. Those lists build on one another, so a change to the sample
 * block has to be carried into them too.
 */
#include "plugin/MidiCommandQueue.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

namespace midiCommandQueueTest
{

namespace
{
using Event = std::tuple<int, std::vector<int>>;   // sample position, bytes

std::vector<Event> eventsOf (const juce::MidiBuffer& midi)
{
    // The bytes are copied out as ints, so the result stays valid after the buffer changes and
    // compares directly with integer literals.
    std::vector<Event> events;
    for (const auto meta : midi)
        events.emplace_back (meta.samplePosition, std::vector<int> (meta.data, meta.data + meta.numBytes));
    return events;
}

juce::MidiBuffer blockWithNotesAndControllers()
{
    // Events are added out of time order on purpose: MidiBuffer sorts by sample position and keeps
    // insertion order at equal positions. The note-on at 0 therefore comes first and controller 1
    // second, which the expected lists rely on. Three of the eight events are notes, five are not.
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (2, 60, (juce::uint8) 100), 100);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 90), 10);
    midi.addEvent (juce::MidiMessage::pitchWheel (10, 9000), 20);
    midi.addEvent (juce::MidiMessage::noteOff (16, 61), 30);
    midi.addEvent (juce::MidiMessage::controllerEvent (3, 11, 40), 40);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 2, 20), 50);
    midi.addEvent (juce::MidiMessage::noteOn (5, 62, (juce::uint8) 70), 0);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 5), 0);
    return midi;
}

std::vector<Event> silencingEvents()
{
    // One all-notes-off controller (0x7b) and a note-off for each of the 128 keys, 129 events in
    // total, all on channel 1 at sample 0.
    std::vector<Event> events { { 0, { 0xb0, 0x7b, 0x00 } } };
    for (int note = 0; note < 128; ++note)
        events.push_back ({ 0, { 0x80, note, 0x00 } });
    return events;
}

// The block's events that are not notes: one at sample 0, the others later.
std::vector<Event> controllersAtZero()
{
    return { { 0, { 0xb0, 1, 5 } } };
}

std::vector<Event> laterControllers()
{
    // The low four status bits hold the channel minus one, so channel 10 gives 0xe9. Pitch wheel
    // 9000 is sent as two 7-bit halves, low first: 40, then 70, as 70 * 128 + 40 = 9000.
    return { { 10, { 0xb0, 7, 90 } },
             { 20, { 0xe9, 9000 & 127, 9000 >> 7 } },
             { 40, { 0xb2, 11, 40 } },
             { 50, { 0xb0, 2, 20 } } };
}

std::vector<Event> concat (std::vector<Event> a, const std::vector<Event>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

std::vector<Event> controllersOnly()
{
    return concat (controllersAtZero(), laterControllers());
}

// Silencing events come after the events already at sample 0.
std::vector<Event> silencedBlock()
{
    return concat (concat (controllersAtZero(), silencingEvents()), laterControllers());
}
}   // namespace

TEST (MidiCommands, ApplyInListOrder)
{
    const auto original = eventsOf (blockWithNotesAndControllers());
    struct Case
    {
        juce::Array<int> codes;
        std::vector<Event> expected;
    };
    // Order matters because clearing also removes the note-offs that silencing has just added.
    // With silence first, only its all-notes-off controller is left, since that is not a note
    // event.
    const Case cases[] = {
        { {}, original },
        { { 7 }, original },                          // unknown codes do nothing
        { { ClearNoteEvents }, controllersOnly() },   // note events of every channel dropped
        { { ClearNoteEvents, SilenceAllNotes }, silencedBlock() },
        { { SilenceAllNotes, ClearNoteEvents },
          concat (concat (controllersAtZero(), { { 0, { 0xb0, 0x7b, 0x00 } } }), laterControllers()) },
        // alone: added after the two events at sample 0 (a note-on and a controller), notes kept
        { { SilenceAllNotes },
          concat (concat ({ original[0], original[1] }, silencingEvents()),
                  std::vector<Event> (original.begin() + 2, original.end())) },
    };
    for (const auto& c : cases)
    {
        auto midi = blockWithNotesAndControllers();
        juce::MidiBuffer scratch;
        applyMidiCommands (c.codes, midi, scratch);
        EXPECT_EQ (eventsOf (midi), c.expected) << c.codes.size();
    }
}

TEST (MidiCommands, SilencingUsesThePreparedScratchStorage)
{
    auto midi = blockWithNotesAndControllers();
    juce::MidiBuffer scratch;
    scratch.ensureSize (16384);
    // The address is remembered to show that the finished block ends up in the memory reserved
    // here, so the audio thread need not allocate.
    const auto* prepared = scratch.data.begin();
    applyMidiCommands ({ ClearNoteEvents, SilenceAllNotes }, midi, scratch);
    EXPECT_EQ (midi.data.begin(), prepared);   // nothing was reallocated on the way
    // 134 is the five events that are not notes plus the 129 silencing events.
    EXPECT_EQ (midi.getNumEvents(), 134);
}

TEST (MidiCommandQueue, HoldsEachCodeOnceAndEmptiesWhenApplied)
{
    MidiCommandQueue queue;
    queue.queueSilence();
    queue.queueSilence();
    {
        // addIfAbsent is called with the queue's lock held by the caller.
        const juce::ScopedLock sl (queue.getLock());
        queue.addIfAbsent (SilenceAllNotes);
    }
    // Three requests leave one copy of each code, with clearing ahead of silencing; the reverse
    // order would strip the new note-offs.
    EXPECT_EQ (queue.getPending(), juce::Array<int> ({ ClearNoteEvents, SilenceAllNotes }));

    auto midi = blockWithNotesAndControllers();
    EXPECT_TRUE (queue.tryApply (midi));
    EXPECT_EQ (eventsOf (midi), silencedBlock());
    EXPECT_TRUE (queue.getPending().isEmpty());

    // An empty queue still counts as applied: the result is true and the block is unchanged.
    auto untouched = blockWithNotesAndControllers();
    EXPECT_TRUE (queue.tryApply (untouched));
    EXPECT_EQ (eventsOf (untouched), eventsOf (blockWithNotesAndControllers()));
}

TEST (MidiCommandQueue, BusyLockDefersTheCommandsToALaterBlock)
{
    MidiCommandQueue queue;
    queue.queueSilence();

    std::mutex m;
    std::condition_variable cv;
    bool locked = false, release = false;
    // The lock has to be held by another thread, because a juce::CriticalSection can be entered
    // again by the thread that owns it, and the attempt below would then succeed.
    std::thread holder (
        [&]
        {
            const juce::ScopedLock sl (queue.getLock());
            std::unique_lock<std::mutex> lk (m);
            locked = true;
            cv.notify_all();
            // Waiting gives up only m; the queue's lock stays held until this lambda returns.
            cv.wait (lk, [&] { return release; });
        });
    {
        std::unique_lock<std::mutex> lk (m);
        cv.wait (lk, [&] { return locked; });
    }

    auto midi = blockWithNotesAndControllers();
    EXPECT_FALSE (queue.tryApply (midi));
    EXPECT_EQ (eventsOf (midi), eventsOf (blockWithNotesAndControllers()));

    {
        const std::lock_guard<std::mutex> lk (m);
        release = true;
    }
    cv.notify_all();
    // Joining first guarantees that the queue's lock is free, so the next attempt must succeed
    // with the codes that were kept.
    holder.join();

    EXPECT_TRUE (queue.tryApply (midi));
    EXPECT_EQ (eventsOf (midi), silencedBlock());
}

}   // namespace midiCommandQueueTest
