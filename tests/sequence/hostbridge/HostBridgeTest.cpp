// The bridge's walks over a fake host project: binding the host context, finding the own track, its first MIDI
// part, and collecting its notes.
#include "tests/sequence/hostbridge/BridgeTestSupport.h"

#include <cmath>

namespace
{
using namespace bridgetest;
using namespace Steinberg;
using QO::HostSequenceNote;

// Runs the bridge's searches on a fake host project and checks what they find. Binding the host
// context yields the current project; from there the bridge looks for its own track, and from the
// track for its first MIDI part or for the notes of its MIDI parts. A track counts as own when a
// controller in its device node leads back to this processor. The track found is kept with a
// reference until the project changes, so later searches need no walk. Without a project or an own
// track, the results are null or empty.
class HostBridge : public BridgeFixture
{
protected:
    std::vector<HostSequenceNote> collect (IProject* project)
    {
        std::vector<HostSequenceNote> notes { HostSequenceNote {} };   // replaced, never appended to
        QO::collectHostSequenceNotes (notes, &processor, project);
        return notes;
    }

    static std::vector<double> startsOf (const std::vector<HostSequenceNote>& notes)
    {
        std::vector<double> starts;
        for (const auto& note : notes)
            starts.push_back (note.start);
        return starts;
    }

    static std::vector<std::string> lyricsOf (const std::vector<HostSequenceNote>& notes)
    {
        std::vector<std::string> lyrics;
        for (const auto& note : notes)
            lyrics.push_back (note.lyrics);
        return lyrics;
    }
};

TEST_F (HostBridge, BindingTheHostContextBindsItsProjectOnce)
{
    EXPECT_FALSE (resource().bindHostContext (nullptr));
    // A context that does not give the host classes fails like a null one and leaves no project
    // bound.
    host.hostContext().answersHostClasses = false;
    EXPECT_FALSE (resource().bindHostContext (&host.hostContext()));
    EXPECT_FALSE (resource().currentProject());
    host.hostContext().answersHostClasses = true;

    const auto project = bind();
    EXPECT_EQ (project.get(), static_cast<IProject*> (&host.project()));
    EXPECT_EQ (resource().boundHostClasses().get(), static_cast<IHostClasses*> (&host.hostClasses()));
    EXPECT_EQ (resource().boundProjectInformation().get(), static_cast<IProjectInformation*> (&host.information()));

    // The same host classes again: nothing is read again.
    host.clearLastCall();
    EXPECT_TRUE (resource().bindHostContext (&host.hostContext()));
    EXPECT_EQ (host.lastCall(), "");

    // Unbinding releases everything.
    EXPECT_FALSE (resource().bindHostContext (nullptr));
    EXPECT_FALSE (resource().currentProject());
    EXPECT_FALSE (resource().boundProjectInformation());
}

TEST_F (HostBridge, HostClassesWithoutProjectInformationBindNoProject)
{
    host.hostClasses().givesProjectInformation = false;
    // Success depends on the host classes alone. A caller must still expect a null project after a
    // bind that returned true.
    EXPECT_TRUE (resource().bindHostContext (&host.hostContext()));
    EXPECT_FALSE (resource().currentProject());
    EXPECT_EQ (QO::findOwnHostTrack (&processor, nullptr), nullptr);
    EXPECT_TRUE (collect (nullptr).empty());
}

TEST_F (HostBridge, FindsItsOwnTrackInAFolderPastAnotherInstanceAndKeepsIt)
{
    const auto project = bind();
    // Asks the project for its object interface, since the track search can start at any project
    // object.
    FUnknownPtr<IProjectObject> root (project);
    EXPECT_EQ (QO::findInstanceTrack (&processor, root), asTrack (ownTrack));
    EXPECT_EQ (QO::findInstanceTrack (&otherInstance, root), asTrack (otherTrack));
    // Shows that the other instance's controller was really asked for its private interface and
    // not passed over unasked.
    EXPECT_GT (otherController.privateQueries, 0);

    EXPECT_EQ (QO::findOwnHostTrack (&processor, project), asTrack (ownTrack));
    // Resets the record, so whatever it holds afterwards comes from the second search.
    host.clearLastCall();
    EXPECT_EQ (QO::findOwnHostTrack (&processor, project), asTrack (ownTrack));
    EXPECT_EQ (host.lastCall(), "") << "the second search walked the project";

    // A processor that is no bridge client has no own track; a null object holds no track.
    PlainProcessor plain;
    EXPECT_EQ (QO::findOwnHostTrack (&plain, project), nullptr);
    EXPECT_EQ (QO::findHostSequencePart (&plain, project), nullptr);
    EXPECT_EQ (QO::findInstanceTrack (&processor, nullptr), nullptr);
}

TEST_F (HostBridge, SlotsThatDoNotLeadToThisProcessorArePassedOver)
{
    // Each case breaks one link on the way from a track to this processor. The track is otherwise
    // built with ownController and would be found.
    struct Case
    {
        const char* name;
        std::function<void (fh::FakeNode&)> setUp;
    };
    // It is tied to this very processor, so only its refusal can make the search fail.
    auto& refusing = host.addController ("refusing", false, &processor);
    const Case cases[] = {
        { "refusing controller",
          [&] (fh::FakeNode& t)
          { t.deviceNode->children[0]->children[0]->controller = static_cast<IJUCESKIVST3Private*> (&refusing); } },
        { "no controller", [] (fh::FakeNode& t) { t.deviceNode->children[0]->children[0]->controller = nullptr; } },
        { "no controller access",
          [] (fh::FakeNode& t) { t.deviceNode->children[0]->children[0]->answersControllerAccess = false; } },
        { "empty slot", [] (fh::FakeNode& t) { t.deviceNode->children[0]->children.clear(); } },
        { "slot named otherwise", [] (fh::FakeNode& t) { t.deviceNode->children[0]->nodeName = "Slot 1"; } },
        { "no device node", [] (fh::FakeNode& t) { t.deviceNode = nullptr; } },
        { "not a track", [] (fh::FakeNode& t) { t.types = { "instrument" }; } },
        { "no track interface", [] (fh::FakeNode& t) { t.answersTrack = false; } },
    };
    for (const auto& c : cases)
    {
        // A separate project for each case, so that the fixture's intact own track cannot be found
        // in its place.
        auto& project = host.addProject (c.name);
        auto& track = host.addTrack (project.root, c.name, &ownController);
        c.setUp (track);
        FUnknownPtr<IProjectObject> root (static_cast<IProject*> (&project));
        EXPECT_EQ (QO::findInstanceTrack (&processor, root), nullptr) << c.name;
    }
}

TEST_F (HostBridge, AChangedOrClosedProjectForgetsTheOwnTrack)
{
    const auto project = bind();
    ASSERT_EQ (QO::findOwnHostTrack (&processor, project), asTrack (ownTrack));

    auto& second = host.addProject ("second");
    auto& secondTrack = host.addTrack (second.root, "own in second", &ownController);
    resource().setProject (&second);
    EXPECT_EQ (QO::findOwnHostTrack (&processor, resource().currentProject()), asTrack (secondTrack));
    // The reference kept for the first track must go when the project changes, or the track would
    // outlive its use. The new track is then held exactly once.
    EXPECT_EQ (ownTrack.heldReferences(), 0);
    EXPECT_EQ (secondTrack.heldReferences(), 1);

    resource().setProject (nullptr);
    EXPECT_EQ (secondTrack.heldReferences(), 0);
    EXPECT_EQ (QO::findOwnHostTrack (&processor, nullptr), nullptr);

    // Binding the host again finds the track of its current project.
    host.information().currentProject = &second;
    // Unbinding comes first because binding the same host classes again reads nothing, and the new
    // current project would be missed.
    resource().bindHostContext (nullptr);
    bind();
    EXPECT_EQ (QO::findOwnHostTrack (&processor, resource().currentProject()), asTrack (secondTrack));
}

TEST_F (HostBridge, TheSequencePartIsTheFirstMidiPartAlongTheFirstChildren)
{
    const auto project = bind();
    EXPECT_EQ (QO::findHostSequencePart (&processor, project), nullptr);   // no children at all

    auto& container = host.addOther (ownTrack, "container");
    auto& nested = host.addPart (container, 0.0, 4.0);
    host.addNote (nested, 1.0, 2.0, 60, "la");
    // The container is no MIDI part, so the descent goes on to its first child and stops at the
    // part there.
    EXPECT_EQ (QO::findHostSequencePart (&processor, project), static_cast<IProjectObject*> (&nested));

    // A first child without children of its own ends the descent, though a MIDI part follows it.
    container.children.clear();
    auto& later = host.addPart (ownTrack, 4.0, 8.0);
    host.addNote (later, 5.0, 6.0, 62, "li");
    EXPECT_EQ (QO::findHostSequencePart (&processor, project), nullptr);
    // Collecting is not limited to first children: it reaches the note in the second child, where
    // the part search above gave null.
    const auto notes = collect (project);
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (notes[0].lyrics, "li");

    // A part that is not MIDI is descended into like any other first child.
    ownTrack.children = { &host.addPart (ownTrack, 0.0, 4.0, false) };
    // The only child left is a part that is neither MIDI nor has children, so the descent ends
    // with nothing.
    EXPECT_EQ (QO::findHostSequencePart (&processor, project), nullptr);
}

TEST_F (HostBridge, NotesKeepTheirReadingOrderUnlessThePartsAreOutOfOrder)
{
    const auto project = bind();
    // The two parts meet at 4.0. A part includes its start but not its end, so a note at 4.0
    // belongs to the second part and is dropped from the first.
    auto& first = host.addPart (ownTrack, 0.0, 4.0);
    auto& second = host.addPart (ownTrack, 4.0, 8.0);
    host.addNote (first, 2.0, 3.0, 60, "b");
    host.addNote (first, 1.0, 2.0, 61, "a");   // inside a part, reading order is kept
    host.addNote (second, 4.0, 5.0, 62, "c");
    EXPECT_EQ (lyricsOf (collect (project)), (std::vector<std::string> { "b", "a", "c" }));

    // Parts listed out of time order: every note sorted by start, equal starts in reading order.
    std::swap (ownTrack.children[0], ownTrack.children[1]);
    host.addNote (second, 2.5, 2.6, 63, "outside");   // before its part's start: dropped
    host.addNote (first, 4.0, 4.5, 64, "at end");     // at its part's end: dropped
    host.addNote (second, 4.0, 4.5, 65, "c2");
    const auto sorted = collect (project);
    // Now time decides, so "a" at 1.0 comes before "b" at 2.0 although it is read later. "c" and
    // "c2" both start at 4.0 and keep their reading order, which requires a stable sort.
    EXPECT_EQ (lyricsOf (sorted), (std::vector<std::string> { "a", "b", "c", "c2" }));
    EXPECT_EQ (startsOf (sorted), (std::vector<double> { 1.0, 2.0, 4.0, 4.0 }));
}

TEST_F (HostBridge, NotesCarryWhatTheHostGivesAndNothingElse)
{
    const auto project = bind();
    auto& part = host.addPart (ownTrack, 0.0, 10.0);
    host.addNote (part, 0.0, 1.0, 60, "la");
    host.addNote (part, 1.0, 2.0, 61);   // no lyric
    auto& owned = host.addNote (part, 2.0, 3.0, 62);
    owned.setText ("lyrics", u"\U0001F3B5", true);
    auto& noPitch = host.addNote (part, 3.0, 4.0, 63, "x");
    // Without a MIDI event only the pitch is missing: the note is kept, and its number stays 0.
    noPitch.answersMidiEvent = false;
    auto& notANote = host.addNote (part, 4.0, 5.0, 64, "y");
    // An object that gives no note event is left out altogether, unlike the one above.
    notANote.answersNoteEvent = false;
    // A null entry among the children must be skipped, not followed.
    part.children.push_back (nullptr);
    auto& noEvents = host.addPart (ownTrack, 10.0, 20.0);
    // A MIDI part that offers no iterator adds no notes and does not end the collection.
    noEvents.hasIterator = false;
    auto& nonMidi = host.addPart (ownTrack, 20.0, 30.0, false);
    host.addNote (nonMidi, 21.0, 22.0, 65, "not midi");

    const auto notes = collect (project);
    // Left are the two plain notes, the one with the symbol as lyric and the one without pitch;
    // "y" and "not midi" are dropped.
    ASSERT_EQ (notes.size(), 4u);
    // A missing lyric becomes an empty string. The four bytes are the UTF-8 form of U+1F3B5, which
    // the host text holds as a UTF-16 surrogate pair, so both halves must be converted together.
    EXPECT_EQ (lyricsOf (notes), (std::vector<std::string> { "la", "", "\xF0\x9F\x8E\xB5", "x" }));
    EXPECT_EQ (notes[0].noteNumber, 60);
    EXPECT_EQ (notes[0].end, 1.0);
    EXPECT_EQ (notes[3].noteNumber, 0);
    // The phoneme text is not taken from the host and has to stay empty, even for notes with
    // lyrics.
    for (const auto& note : notes)
        EXPECT_TRUE (note.phonemeText.empty());
}

TEST_F (HostBridge, WithoutAnOwnTrackThereIsNothing)
{
    // Track and controller still exist; only the link back to the processor is cut, and that alone
    // must leave all three searches without a result.
    ownController.answersPrivate = false;
    const auto project = bind();
    EXPECT_EQ (QO::findOwnHostTrack (&processor, project), nullptr);
    EXPECT_EQ (QO::findHostSequencePart (&processor, project), nullptr);
    EXPECT_TRUE (collect (project).empty());
}
}   // namespace
