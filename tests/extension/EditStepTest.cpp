// The edit steps the host keeps in its undo history, and the cache operations undo and redo run.
#include "tests/extension/ExtensionTestSupport.h"
#include "extension/EditSteps.h"

#include <gtest/gtest.h>

namespace
{
using namespace Steinberg;
using exttest::Lyrics;
namespace fh = qotest::fakehost;

// The members below add the track's part and four notes while the fixture is constructed, so they
// exist before SetUp initializes the extension. part must stay declared ahead of the notes, which
// are added to it.
class Steps : public exttest::ExtensionFixture
{
protected:
    void SetUp() override { ASSERT_EQ (extension->initialize (&host.hostContext()), kResultOk); }

    fh::FakeNode& part = host.addPart (track, 0.0, 8.0);
    fh::FakeNode& n0 = host.addNote (part, 0.0, 1.0, 60, "a");
    fh::FakeNode& n1 = host.addNote (part, 1.0, 2.0, 62, "b");
    fh::FakeNode& n2 = host.addNote (part, 2.0, 3.0, 64, "c");
    fh::FakeNode& n3 = host.addNote (part, 3.0, 4.0, 65, "d");

    Lyrics hostLyrics() { return host.lyricsUnder (track); }

    /** Divides "w[x,y,z]" typed on n0 into n0 to n2 through an edit scan; the step is the edit's first. */
    void divide()
    {
        // Fills the cache with a, b, c, d before the typing, so that the edit scan finds n0
        // changed against it.
        notify();
        type (n0, "w[x,y,z]");
        edit();
        // A failed ASSERT in a helper leaves only the helper; the calling test still goes on.
        ASSERT_EQ (host.edit().steps.size(), 1u);
        ASSERT_EQ (hostLyrics(), (Lyrics { "w[x]", "[y]", "[z]", "d" }));
    }
};

TEST_F (Steps, UndoAndRedoKeepTheHostsNotesAndTheCacheInStep)
{
    divide();
    host.edit().undo (0);
    EXPECT_EQ (hostLyrics(), (Lyrics { "a", "b", "c", "d" }));
    EXPECT_EQ (cachedLyrics (track), (Lyrics { "a", "b", "c", "d" }));

    // The host reports the undo as an edit: the marked note's lyric equals the cache again, nothing is divided.
    edit();
    EXPECT_EQ (host.edit().steps.size(), 1u);

    host.edit().redo (0);
    EXPECT_EQ (hostLyrics(), (Lyrics { "w[x]", "[y]", "[z]", "d" }));
    EXPECT_EQ (cachedLyrics (track), (Lyrics { "w[x]", "[y]", "[z]", "d" }));
    // The lyrics carry brackets again after the redo, but they match the cache, so this scan must
    // not record a second step.
    edit();
    EXPECT_EQ (host.edit().steps.size(), 1u);
}

TEST_F (Steps, WithoutALiveExtensionUndoWritesTheNotesAndLeavesTheCache)
{
    divide();
    // After this the step still writes the host's notes, but the cache keeps the divided lyrics it
    // had, which the undo below shows.
    extension->terminate();
    host.edit().undo (0);
    EXPECT_EQ (hostLyrics(), (Lyrics { "a", "b", "c", "d" }));
    EXPECT_EQ (cachedLyrics (track), (Lyrics { "w[x]", "[y]", "[z]", "d" }));
    host.edit().redo (0);
    EXPECT_EQ (hostLyrics(), (Lyrics { "w[x]", "[y]", "[z]", "d" }));
}

TEST_F (Steps, AStepWhoseNotesLeftTheCacheStillWritesTheNotes)
{
    divide();
    // Emptying the project and notifying clears the cache. The notes still hang under track, where
    // hostLyrics reads them.
    host.root().children.clear();
    notify();
    ASSERT_TRUE (extension->getLastNoteMap().empty());
    host.edit().undo (0);
    EXPECT_EQ (hostLyrics(), (Lyrics { "a", "b", "c", "d" }));
    EXPECT_TRUE (extension->getLastNoteMap().empty());
}

TEST_F (Steps, ANoteThatNoLongerAnswersIsPassedOver)
{
    divide();
    // n1 sits between two notes that do answer, so the test also shows that the undo carries on
    // after the one it skips.
    n1.answersNoteEvent = false;
    const auto writes = n1.attributeWrites;
    host.edit().undo (0);
    EXPECT_EQ (n0.attribute ("lyrics"), "a");
    EXPECT_EQ (n1.attributeWrites, writes);
    EXPECT_EQ (n2.attribute ("lyrics"), "c");
}

TEST_F (Steps, LyricsAreWrittenAsUtf16TextsWithZeroOptions)
{
    notify();
    // The blank after the comma is not carried over: n1 gets "[i]", not "[ i]".
    type (n0, "あ[a, i]");
    edit();
    EXPECT_EQ (n0.attribute ("lyrics"), "あ[a]");
    EXPECT_EQ (n1.attribute ("lyrics"), "[i]");
    EXPECT_EQ (n0.lastOptionA, 0);
    EXPECT_EQ (n0.lastOptionB, 0);
}

TEST_F (Steps, ALyricStepCollectsItsNoteObjectsInOrder)
{
    divide();
    auto& collector = host.addCollector();
    EXPECT_EQ (host.edit().steps[0]->collectObjects (&collector), kResultOk);
    EXPECT_EQ (collector.objects, (std::vector<IProjectObject*> { static_cast<IProjectObject*> (&n0), &n1, &n2 }));
}

TEST_F (Steps, ACountStepPutsRemovedNotesBackOnUndoAndTakesThemOutOnRedo)
{
    notify();
    // The end of the range is exclusive, so this erases positions 1 and 2.
    part.children.erase (part.children.begin() + 1, part.children.begin() + 3);   // n1 and n2 deleted
    edit();
    ASSERT_EQ (host.edit().steps.size(), 1u);
    auto& collector = host.addCollector();
    EXPECT_EQ (host.edit().steps[0]->collectObjects (&collector), kResultOk);
    // Unlike a lyric step, a count step reports no objects.
    EXPECT_TRUE (collector.objects.empty());
    EXPECT_EQ (cachedLyrics (track), (Lyrics { "a", "d" }));

    // b and c must come back at positions 1 and 2, between a and d, not at the end.
    host.edit().undo (0);
    EXPECT_EQ (cachedLyrics (track), (Lyrics { "a", "b", "c", "d" }));
    host.edit().redo (0);
    EXPECT_EQ (cachedLyrics (track), (Lyrics { "a", "d" }));
}

TEST_F (Steps, ACountStepTakesInsertedNotesOutOnUndoAndPutsThemBackOnRedo)
{
    notify();
    host.addNote (part, 4.0, 5.0, 66, "e");
    part.children.insert (part.children.begin(), &host.addNote (part, -1.0, 0.0, 59, "z"));
    // addNote has already put z at the end of the part as well, so that second place is taken away
    // again.
    part.children.pop_back();
    edit();
    ASSERT_EQ (cachedLyrics (track), (Lyrics { "z", "a", "b", "c", "d", "e" }));
    // z sits at 0 and e at 5. Taking z out moves e to 4, so the recorded positions must not be
    // applied one by one to a shrinking list.
    host.edit().undo (0);
    EXPECT_EQ (cachedLyrics (track), (Lyrics { "a", "b", "c", "d" }));
    host.edit().redo (0);
    EXPECT_EQ (cachedLyrics (track), (Lyrics { "z", "a", "b", "c", "d", "e" }));
}

TEST_F (Steps, ACountStepWithoutChangedNotesDoesNothing)
{
    notify();
    auto step = owned (new ChangeNoteEventCountEditStep (&track, {}, true));
    step->undoStep();
    step->redoStep();
    EXPECT_EQ (step->performStep(), kResultOk);
    EXPECT_EQ (cachedLyrics (track), (Lyrics { "a", "b", "c", "d" }));
}

TEST_F (Steps, StepsAnswerTheirOwnInterfacesAndHoldTheirTrack)
{
    EditInfo info;
    info.add (&n0, "x", "a");
    // An entry without a note is accepted; it holds no reference.
    info.add (nullptr, "y", "b");
    EXPECT_EQ (n0.heldReferences(), 1);
    {
        auto step = owned (new LyricsDevideEditStep (&track, info));
        EXPECT_EQ (track.heldReferences(), 1);
        // One reference belongs to info and one to the step's own copy of it.
        EXPECT_EQ (n0.heldReferences(), 2);
        for (const auto* iid : { &FUnknown::iid.toTUID(), &IEditStep::IID::toTUID() })
        {
            void* face = nullptr;
            ASSERT_EQ (step->queryInterface (*iid, &face), kResultOk);
            EXPECT_EQ (face, static_cast<IEditStep*> (step.get()));
            // Gives back the reference that the successful query added; otherwise the count of 2
            // expected below would be off.
            static_cast<IEditStep*> (face)->release();
        }
        // Starts as a non-null value to show that a refused query sets the pointer to null.
        void* face = reinterpret_cast<void*> (1);
        EXPECT_EQ (step->queryInterface (IProjectObject::IID::toTUID(), &face), kNoInterface);
        EXPECT_EQ (face, nullptr);
        EXPECT_EQ (step->addRef(), 2u);
        EXPECT_EQ (step->release(), 1u);

        auto& collector = host.addCollector();
        step->collectObjects (&collector);
        EXPECT_EQ (collector.objects, (std::vector<IProjectObject*> { &n0 }));   // null entries are not reported
    }
    EXPECT_EQ (track.heldReferences(), 0);
    EXPECT_EQ (n0.heldReferences(), 1);

    EditInfo copy = info;
    EXPECT_EQ (n0.heldReferences(), 2);
    // Assigning an empty EditInfo releases what the copy held.
    copy = EditInfo();
    EXPECT_EQ (n0.heldReferences(), 1);
}

TEST_F (Steps, CacheUpdatesStayInsideTheCachedList)
{
    notify();
    // Undo data reaching past the list's end writes only what the list holds.
    EditInfo info;
    info.add (&n2, "x", "p");
    info.add (&n3, "y", "q");
    info.add (&n0, "z", "r");
    // With true the last text of each entry is written, in a row from the first note's position: p
    // goes to 2 and q to 3. r would need position 4, which the four-note list lacks, and n0 keeps
    // its a.
    extension->updateForUndoRedo (info, true);
    EXPECT_EQ (cachedLyrics (track), (Lyrics { "a", "b", "p", "q" }));
    extension->updateForUndoRedo (EditInfo(), false);
    EXPECT_EQ (cachedLyrics (track), (Lyrics { "a", "b", "p", "q" }));

    // A merge whose positions the list can no longer reach still ends, with those notes appended in order.
    NoteInfo far, negative;
    far.lyrics = "far";
    negative.lyrics = "negative";
    // With four notes cached, position 9 cannot be reached. The entries after it are appended too,
    // in the order given, even the one for position 1.
    extension->updateLastNoteMapByDiff (&track, { { 9, far }, { 1, negative }, { -3, negative } }, true);
    EXPECT_EQ (cachedLyrics (track), (Lyrics { "a", "b", "p", "q", "far", "negative", "negative" }));
    // Positions refer to the seven notes before the removal: 6 and 4 go, and the "negative" at 5
    // stays. 99 and -1 match nothing and are ignored.
    extension->updateLastNoteMapByDiff (&track, { { 6, far }, { 4, far }, { 99, far }, { -1, far } }, false);
    EXPECT_EQ (cachedLyrics (track), (Lyrics { "a", "b", "p", "q", "negative" }));

    // A track the cache does not hold, or none at all, changes nothing.
    extension->updateLastNoteMapByDiff (&n0, { { 0, far } }, true);
    extension->updateLastNoteMapByDiff (nullptr, { { 0, far } }, true);
    EXPECT_EQ (cachedLyrics (track), (Lyrics { "a", "b", "p", "q", "negative" }));
}
}   // namespace
