// The project scan over a fake host project: which tracks are the instrument's, how notes are read, when lyrics
// are divided and which edit steps the host receives.
#include "tests/extension/ExtensionTestSupport.h"
#include "extension/EditSteps.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using namespace Steinberg;
using exttest::Lyrics;
namespace fh = qotest::fakehost;

// One track with one part and three unmarked notes "a", "b" and "c". Most tests call notify() to
// take a snapshot into the cache, change the host's notes, call edit() to scan, and then compare
// three things: the host's lyrics, the cached lyrics and the steps added to the edit.
class Scan : public exttest::ExtensionFixture
{
protected:
    fh::FakeNode& part = host.addPart (track, 0.0, 8.0);
    fh::FakeNode& n0 = host.addNote (part, 0.0, 1.0, 60, "a");
    fh::FakeNode& n1 = host.addNote (part, 1.0, 2.0, 62, "b");
    fh::FakeNode& n2 = host.addNote (part, 2.0, 3.0, 64, "c");

    Lyrics hostLyrics (fh::FakeNode& node) { return host.lyricsUnder (node); }

    // Null if the step is of another kind, so tests assert the pointer to check the kind. at()
    // throws for a missing step instead of reading past the end.
    const LyricsDevideEditStep* lyricStep (std::size_t index)
    {
        return dynamic_cast<const LyricsDevideEditStep*> (host.edit().steps.at (index));
    }

    // The same check for the step that reports added or removed notes.
    const ChangeNoteEventCountEditStep* countStep (std::size_t index)
    {
        return dynamic_cast<const ChangeNoteEventCountEditStep*> (host.edit().steps.at (index));
    }
};

// Each case starts as a track that would be recognised, and setUp then changes one detail. All
// tracks are scanned together, so a broken one must not stop the scan from reaching those after
// it.
TEST_F (Scan, RecognisesOnlyTracksWhoseSlotAnswersThePrivateInterface)
{
    auto& refusing = host.addController ("refusing controller", false);
    // The host's address is cast to a processor pointer although no AudioProcessor lies there. The
    // code under test may compare or pass on the value, but must not call through it.
    auto& other = host.addController ("other instance", true, reinterpret_cast<juce::AudioProcessor*> (&host));
    struct Case
    {
        const char* name;
        bool recognised;
        std::function<void (fh::FakeNode&)> setUp;
    };
    // The path under test runs from the track's device node to a child named "Slot", to the single
    // plug-in node in it, to that node's controller. The name is compared with its case, and a
    // slot with two plug-ins does not count. Null nodes and refusing slots are passed over, and
    // the search goes on with the next child.
    const Case cases[] = {
        { "answers", true, [] (fh::FakeNode&) {} },
        { "another instance of the instrument", true,
          [&] (fh::FakeNode& t) { t.deviceNode->children[0]->children[0]->controller = &other; } },
        { "refuses", false,
          [&] (fh::FakeNode& t)
          { t.deviceNode->children[0]->children[0]->controller = static_cast<IJUCESKIVST3Private*> (&refusing); } },
        { "no slot", false, [] (fh::FakeNode& t) { t.deviceNode->children.clear(); } },
        { "slot named otherwise", false, [] (fh::FakeNode& t) { t.deviceNode->children[0]->nodeName = "slot"; } },
        { "two plug-ins in the slot", false,
          [&] (fh::FakeNode& t) { host.addDeviceNode (*t.deviceNode->children[0], "second"); } },
        { "null plug-in node", false, [] (fh::FakeNode& t) { t.deviceNode->children[0]->children[0] = nullptr; } },
        { "plug-in node without controller access", false,
          [] (fh::FakeNode& t) { t.deviceNode->children[0]->children[0]->answersControllerAccess = false; } },
        { "no edit controller", false,
          [] (fh::FakeNode& t) { t.deviceNode->children[0]->children[0]->controller = nullptr; } },
        { "not of type instrument", false, [] (fh::FakeNode& t) { t.types = { "track" }; } },
        { "no track interface", false, [] (fh::FakeNode& t) { t.answersTrack = false; } },
        { "no project object interface", false, [] (fh::FakeNode& t) { t.answersProjectObject = false; } },
        { "no device node", false, [] (fh::FakeNode& t) { t.deviceNode = nullptr; } },
        { "null node before the slot", true,
          [] (fh::FakeNode& t) { t.deviceNode->children.insert (t.deviceNode->children.begin(), nullptr); } },
        { "a refusing slot, then an answering one", true,
          [&] (fh::FakeNode& t)
          {
              t.deviceNode->children[0]->children[0]->controller = static_cast<IJUCESKIVST3Private*> (&refusing);
              // Builds the second slot by hand. A plug-in node is asked for its controller only
              // through controller access, so that must be switched on as well as the controller
              // set.
              auto& slot = host.addDeviceNode (*t.deviceNode, "Slot");
              auto& plugin = host.addDeviceNode (slot, "plug-in");
              plugin.answersControllerAccess = true;
              plugin.controller = static_cast<IJUCESKIVST3Private*> (&instrument);
          } },
    };
    std::vector<fh::FakeNode*> tracks;
    for (const auto& c : cases)
    {
        tracks.push_back (&host.addTrack (host.root(), c.name, &instrument));
        c.setUp (*tracks.back());
    }
    notify();
    for (std::size_t i = 0; i < std::size (cases); ++i)
        EXPECT_EQ (isCached (*tracks[i]), cases[i].recognised) << cases[i].name;
    EXPECT_TRUE (isCached (track));
    // Without this the refusing cases could pass merely because their controller was never asked.
    EXPECT_GT (refusing.privateQueries, 0);
}

// Null children stand first in the root and last in the inner folder, and neither ends the walk. A
// folder that is no project object hides the tracks below it, and one without an iterator counts
// as having no children.
TEST_F (Scan, WalksFoldersAndPassesOverWhatItCannotUse)
{
    host.root().children.insert (host.root().children.begin(), nullptr);
    auto& outer = host.addFolder (host.root(), "outer");
    auto& inner = host.addFolder (outer, "inner");
    // Lies two folders down, so finding it needs a walk that descends more than one level.
    auto& deep = host.addTrack (inner, "deep", &instrument);
    inner.children.push_back (nullptr);
    auto& closed = host.addFolder (host.root(), "closed");
    closed.answersProjectObject = false;
    auto& hidden = host.addTrack (closed, "hidden", &instrument);
    auto& noChildren = host.addFolder (host.root(), "no iterator");
    noChildren.hasIterator = false;

    notify();
    EXPECT_TRUE (isCached (track));
    EXPECT_TRUE (isCached (deep));
    EXPECT_FALSE (isCached (hidden));
    EXPECT_EQ (cachedLyrics (track), (Lyrics { "a", "b", "c" }));
}

TEST_F (Scan, ATrackNoLongerFoundLosesItsCacheAndStartsOverWhenFoundAgain)
{
    auto& second = host.addTrack (host.root(), "second", &instrument);
    auto& secondPart = host.addPart (second, 0.0, 4.0);
    auto& m0 = host.addNote (secondPart, 0.0, 1.0, 60, "x");
    notify();
    ASSERT_TRUE (isCached (second));

    // Takes out "second", which is the root's last child because it was added last. The node
    // itself lives on and is put back below.
    host.root().children.pop_back();
    notify();
    EXPECT_FALSE (isCached (second));
    EXPECT_TRUE (isCached (track));

    // Found again: its first sight only takes a snapshot, so a lyric changed meanwhile is not divided.
    host.root().children.push_back (&second);
    // The old cache held "x". Had it survived the track's absence, "hello" would count as a change
    // and be divided by the next edit.
    type (m0, "hello");
    edit();
    EXPECT_TRUE (host.edit().steps.empty());
    EXPECT_EQ (cachedLyrics (second), (Lyrics { "hello" }));
}

// A missing root is not the same as an empty project: an empty project would drop every cached
// track, while here the cache keeps its old lyrics although the host's lyric has changed.
TEST_F (Scan, AProjectWithoutARootObjectIsNotScanned)
{
    notify();
    type (n0, "hello");
    host.project().answersRoot = false;
    // The codes differ to show that none of them brings about a scan without a root.
    for (int32 code : { 0, 1, 77 })
        extension->notifyProjectMessage (&host.project(), code);
    edit();
    EXPECT_TRUE (host.edit().steps.empty());
    EXPECT_EQ (cachedLyrics (track), (Lyrics { "a", "b", "c" }));
    extension->notifyProjectMessage (nullptr, 0);
    EXPECT_EQ (extension->onProjectEdit (nullptr, &host.edit()), kResultOk);
}

// "hello" has two pieces, "hh ah" and "l ow". The first stays with the word on the changed note,
// the second replaces "b" on the next note, and "c" is not reached. Host, cache and step must all
// agree on this result.
TEST_F (Scan, HelloIsDividedOverTheChangedNoteAndTheNextAsOneStep)
{
    notify();
    type (n0, "hello");
    edit();
    ASSERT_EQ (host.edit().steps.size(), 1u);
    const auto* step = lyricStep (0);
    ASSERT_NE (step, nullptr);
    EXPECT_EQ (hostLyrics (track), (Lyrics { "hello[hh ah]", "[l ow]", "c" }));
    EXPECT_EQ (cachedLyrics (track), (Lyrics { "hello[hh ah]", "[l ow]", "c" }));
    EXPECT_EQ (step->getEditInfo().newLyrics, (Lyrics { "hello[hh ah]", "[l ow]" }));
    EXPECT_EQ (step->getEditInfo().oldLyrics, (Lyrics { "a", "b" }));
    EXPECT_EQ (step->getEditInfo().noteObjects,
               (std::vector<IProjectObject*> { static_cast<IProjectObject*> (&n0), &n1 }));

    // The host reports its own write as the next edit: nothing changes any more.
    edit();
    EXPECT_EQ (host.edit().steps.size(), 1u);
}

// With no cached notes to compare with, even an edit scan stores the lyrics as they are,
// undivided.
TEST_F (Scan, ATrackSeenForTheFirstTimeIsOnlySnapshot)
{
    type (n0, "hello");
    edit();
    EXPECT_TRUE (host.edit().steps.empty());
    EXPECT_EQ (hostLyrics (track), (Lyrics { "hello", "b", "c" }));
    EXPECT_EQ (cachedLyrics (track), (Lyrics { "hello", "b", "c" }));
}

// Four pieces for four notes, but the third note is marked. Piece p goes to n0 and q to n1; r and
// s are dropped at n2, which keeps its "c".
TEST_F (Scan, AMarkedUnchangedNoteEndsThePiecesStillPending)
{
    auto& n3 = host.addNote (part, 3.0, 4.0, 65, "d");
    notify();
    type (n0, "w[p,q,r,s]");
    n2.marked = true;   // marked, lyric as cached
    edit();
    EXPECT_EQ (hostLyrics (track), (Lyrics { "w[p]", "[q]", "c", "d" }));
    // Counts writes instead of comparing text, so writing the same "d" back would fail too.
    EXPECT_EQ (n3.attributeWrites, 0);
}

// The second typed lyric cuts off the first: q and r of "w" are dropped, x goes to n1 and y to n2.
// Both divisions share one step, because a step covers a whole track.
TEST_F (Scan, AChangedMarkedNoteStartsANewDivision)
{
    notify();
    type (n0, "w[p,q,r]");
    type (n1, "v[x,y]");
    edit();
    EXPECT_EQ (hostLyrics (track), (Lyrics { "w[p]", "v[x]", "[y]" }));
    ASSERT_EQ (host.edit().steps.size(), 1u);
    EXPECT_EQ (lyricStep (0)->getEditInfo().oldLyrics, (Lyrics { "a", "b", "c" }));
}

// Five pieces meet three notes, so 4 and 5 have nowhere to go. The step records the three notes
// written, not the five pieces.
TEST_F (Scan, PiecesLeftWhenTheTrackEndsAreDropped)
{
    notify();
    type (n0, "w[1,2,3,4,5]");
    edit();
    EXPECT_EQ (hostLyrics (track), (Lyrics { "w[1]", "[2]", "[3]" }));
    EXPECT_EQ (lyricStep (0)->getEditInfo().size(), 3u);
}

// The pieces start at n1, go on to n2 and cross into the next part for n3. The fourth piece is
// dropped at the end of the track instead of landing on "m".
TEST_F (Scan, FollowingNotesMayLieInTheNextPartButNeverOnAnotherTrack)
{
    auto& nextPart = host.addPart (track, 8.0, 16.0);
    auto& n3 = host.addNote (nextPart, 8.0, 9.0, 60, "d");
    auto& other = host.addTrack (host.root(), "other", &instrument);
    auto& otherPart = host.addPart (other, 0.0, 8.0);
    host.addNote (otherPart, 0.0, 1.0, 60, "m");
    notify();
    type (n1, "w[1,2,3,4]");
    edit();
    EXPECT_EQ (hostLyrics (track), (Lyrics { "a", "w[1]", "[2]", "[3]" }));
    EXPECT_EQ (n3.attribute ("lyrics"), "[3]");
    EXPECT_EQ (hostLyrics (other), (Lyrics { "m" }));
}

// Neither note is in the cache, so there is no earlier lyric to report and the old one is empty.
// Piece p goes to the first added note, and q would be next for the second one.
TEST_F (Scan, ANewMarkedNoteIsDividedWithAnEmptyOldLyric)
{
    notify();
    auto& added = host.addNote (part, 3.0, 4.0, 66, "x[p,q]", true);
    auto& emptyAdded = host.addNote (part, 4.0, 5.0, 67, "", true);
    edit();
    ASSERT_EQ (host.edit().steps.size(), 1u);   // the lyric step only, though the count changed too
    const auto* step = lyricStep (0);
    ASSERT_NE (step, nullptr);
    EXPECT_EQ (step->getEditInfo().oldLyrics, (Lyrics { "" }));
    EXPECT_EQ (added.attribute ("lyrics"), "x[p]");
    // The empty marked note ends the pending piece.
    EXPECT_EQ (emptyAdded.attribute ("lyrics"), "");
    EXPECT_EQ (cachedLyrics (track), (Lyrics { "a", "b", "c", "x[p]", "" }));
}

TEST_F (Scan, TwoTracksDividedInOneScanGetAStepEach)
{
    auto& folder = host.addFolder (host.root(), "folder");
    auto& first = host.addTrack (folder, "first", &instrument);
    auto& firstPart = host.addPart (first, 0.0, 4.0);
    auto& f0 = host.addNote (firstPart, 0.0, 1.0, 60, "a");
    host.addNote (firstPart, 1.0, 2.0, 60, "b");
    auto& second = host.addTrack (folder, "second", &instrument);
    auto& secondPart = host.addPart (second, 0.0, 4.0);
    auto& s0 = host.addNote (secondPart, 0.0, 1.0, 60, "c");
    host.addNote (secondPart, 1.0, 2.0, 60, "d");
    // Makes this extension the live one, so that the cache follows when a step is undone further
    // down.
    ASSERT_EQ (extension->initialize (&host.hostContext()), kResultOk);
    notify();

    type (f0, "hello");
    type (s0, "w[x,y]");
    edit();
    // The steps come in the order in which the tracks are walked. The fixture's own track has not
    // changed and gets no step.
    ASSERT_EQ (host.edit().steps.size(), 2u);
    EXPECT_EQ (lyricStep (0)->getEditInfo().noteObjects.size(), 2u);
    EXPECT_EQ (lyricStep (1)->getEditInfo().newLyrics, (Lyrics { "w[x]", "[y]" }));

    // Undoing the second track's step touches the second track only, in the host and in the cache.
    host.edit().undo (1);
    EXPECT_EQ (hostLyrics (first), (Lyrics { "hello[hh ah]", "[l ow]" }));
    EXPECT_EQ (hostLyrics (second), (Lyrics { "c", "d" }));
    EXPECT_EQ (cachedLyrics (first), (Lyrics { "hello[hh ah]", "[l ow]" }));
    EXPECT_EQ (cachedLyrics (second), (Lyrics { "c", "d" }));
}

// A notification gives the scan no edit to add steps to. The division is still worked out and
// stored, which leaves the cache ahead of the host until the next edit.
TEST_F (Scan, ANotificationScanCachesTheDivisionButWritesNothing)
{
    notify();
    type (n0, "hello");
    notify();
    EXPECT_EQ (hostLyrics (track), (Lyrics { "hello", "b", "c" }));
    EXPECT_EQ (cachedLyrics (track), (Lyrics { "hello[hh ah]", "[l ow]", "c" }));

    // The host's lyric now differs from the cached one, so the next edit divides it again and writes it.
    edit();
    ASSERT_EQ (host.edit().steps.size(), 1u);
    // The two old lyrics come from different places. For the changed note it is the cached
    // "hello[hh ah]"; for the note that follows it is the host's current "b", not the cached "[l
    // ow]".
    EXPECT_EQ (lyricStep (0)->getEditInfo().oldLyrics, (Lyrics { "hello[hh ah]", "b" }));
    EXPECT_EQ (hostLyrics (track), (Lyrics { "hello[hh ah]", "[l ow]", "c" }));
}

// The added note is unmarked, so nothing is divided and the changed count alone gives the step.
// For an insertion the index is the position in the new list, for a removal the position in the
// old one.
TEST_F (Scan, ANoteCountChangeGivesACountStepWithTheNotesThatDiffer)
{
    notify();
    auto& added = host.addNote (part, 1.5, 1.7, 61, "new");
    // Notes are read in the order of the part's children, not sorted by time. The swap turns n0,
    // n1, n2, added into n0, n1, added, n2, which puts the new note at index 2.
    std::swap (part.children[2], part.children[3]);   // the new note reads between n1 and n2
    edit();
    ASSERT_EQ (host.edit().steps.size(), 1u);
    const auto* inserted = countStep (0);
    ASSERT_NE (inserted, nullptr);
    EXPECT_FALSE (inserted->areNotesRemoved());
    ASSERT_EQ (inserted->getChangedNotes().size(), 1u);
    EXPECT_EQ (inserted->getChangedNotes()[0].index, 2);
    EXPECT_EQ (inserted->getChangedNotes()[0].note.noteObject, static_cast<IProjectObject*> (&added));

    part.children.erase (part.children.begin());   // n0 deleted
    edit();
    ASSERT_EQ (host.edit().steps.size(), 2u);
    const auto* removed = countStep (1);
    ASSERT_NE (removed, nullptr);
    EXPECT_TRUE (removed->areNotesRemoved());
    ASSERT_EQ (removed->getChangedNotes().size(), 1u);
    EXPECT_EQ (removed->getChangedNotes()[0].index, 0);
    // The note is no longer in the part, so its lyric comes from the cache.
    EXPECT_EQ (removed->getChangedNotes()[0].note.lyrics, "a");

    // Without an edit no step is made, the cache still follows.
    part.children.pop_back();
    notify();
    EXPECT_EQ (host.edit().steps.size(), 2u);
    EXPECT_EQ (cachedNotes (track).size(), 2u);
}

// The snapshot counts four notes, but the scan ends at the automation child and counts three. n3
// is therefore reported as removed although the host still has it.
TEST_F (Scan, OnlyTheFirstPartsBeforeAnotherChildAreScannedWhileTheSnapshotReadsAll)
{
    host.addOther (track, "automation");
    auto& later = host.addPart (track, 8.0, 16.0);
    auto& n3 = host.addNote (later, 8.0, 9.0, 60, "d");
    notify();   // snapshot: every part
    EXPECT_EQ (cachedLyrics (track), (Lyrics { "a", "b", "c", "d" }));
    edit();   // scan: stops at the other child, so one note seems gone
    ASSERT_EQ (host.edit().steps.size(), 1u);
    ASSERT_NE (countStep (0), nullptr);
    EXPECT_TRUE (countStep (0)->areNotesRemoved());
    EXPECT_EQ (countStep (0)->getChangedNotes()[0].note.noteObject, static_cast<IProjectObject*> (&n3));
}

TEST_F (Scan, NotesAreReadWhateverFormTheHostGivesTheirAttributes)
{
    // Counts the references held on it, which shows at the end whether the reader gave back the
    // object value it was handed.
    auto& owner = host.addUnknown ("value object");
    struct Case
    {
        const char* name;
        std::function<void (fh::FakeNode&)> setUp;
        std::string lyrics;
    };
    // Lyrics arrive as UTF-16 and are stored as UTF-8. A valid surrogate pair becomes one
    // four-byte character, and a lone surrogate becomes U+FFFD, the bytes EF BF BD, while the text
    // around it is kept. Values that are not UTF-16 text read as an empty lyric and do not make
    // the note fail.
    const Case cases[] = {
        { "plain", [] (fh::FakeNode& n) { n.setText ("lyrics", u"la"); }, "la" },
        { "owned copy", [] (fh::FakeNode& n) { n.setText ("lyrics", u"la", true); }, "la" },
        { "surrogate pair", [] (fh::FakeNode& n) { n.setText ("lyrics", u"\U0001F3B5x"); }, "\xF0\x9F\x8E\xB5x" },
        { "lone high surrogate",
          [] (fh::FakeNode& n)
          {
              std::u16string text = u"a?b";
              text[1] = 0xD800;
              n.setText ("lyrics", text, true);
          },
          "a\xEF\xBF\xBD"
          "b" },
        { "lone low surrogate at the end",
          [] (fh::FakeNode& n)
          {
              std::u16string text = u"a?";
              text[1] = 0xDC00;
              n.setText ("lyrics", text);
          },
          "a\xEF\xBF\xBD" },
        { "kana", [] (fh::FakeNode& n) { n.setText ("lyrics", u"あ"); }, "\xE3\x81\x82" },
        { "absent", [] (fh::FakeNode& n) { n.attributes.clear(); }, "" },
        { "8-bit text",
          [] (fh::FakeNode& n)
          {
              fh::FakeAttribute a;
              a.type = FVariant::kString8;
              a.text8 = "la";
              n.attributes["lyrics"] = a;
          },
          "" },
        { "owned 8-bit text",
          [] (fh::FakeNode& n)
          {
              fh::FakeAttribute a;
              a.type = FVariant::kString8;
              a.owned = true;
              a.text8 = "la";
              n.attributes["lyrics"] = a;
          },
          "" },
        { "owned object",
          [&] (fh::FakeNode& n)
          {
              fh::FakeAttribute a;
              a.type = FVariant::kObject;
              a.owned = true;
              a.object = &owner;
              n.attributes["lyrics"] = a;
          },
          "" },
    };
    auto context = owned (host.project().createObjectContext (&part));
    for (const auto& c : cases)
    {
        auto& note = host.addNote (part, 5.0, 6.0, 70);
        c.setUp (note);
        // Set after setUp, because the "absent" case clears all attributes. The phoneme must be
        // read even where the lyric is unusable.
        note.setText ("phoneme", u"l a");
        NoteInfo info;
        ASSERT_TRUE (QoBetaExtension::readNoteEvent (&note, context, info)) << c.name;
        EXPECT_EQ (info.lyrics, c.lyrics) << c.name;
        EXPECT_EQ (info.phoneme, "l a") << c.name;
        EXPECT_EQ (info.start, 5.0);
        EXPECT_EQ (info.end, 6.0);
        EXPECT_EQ (info.pitch, 70);
        EXPECT_EQ (info.noteObject, static_cast<IProjectObject*> (&note));
    }
    EXPECT_EQ (owner.heldReferences(), 0);   // an owned object value is released after reading

    NoteInfo info;
    // A null event or one without the note interface is refused. A note that lacks only the MIDI
    // interface is still accepted, with pitch 0.
    EXPECT_FALSE (QoBetaExtension::readNoteEvent (nullptr, context, info));
    auto& notANote = host.addNote (part, 5.0, 6.0, 70);
    notANote.answersNoteEvent = false;
    EXPECT_FALSE (QoBetaExtension::readNoteEvent (&notANote, context, info));
    auto& noPitch = host.addNote (part, 5.0, 6.0, 70, "x");
    noPitch.answersMidiEvent = false;
    ASSERT_TRUE (QoBetaExtension::readNoteEvent (&noPitch, context, info));
    EXPECT_EQ (info.pitch, 0);
}

TEST_F (Scan, EventsThatAreNoNotesAndNullEventsAreLeftOut)
{
    // The null entry lies between n0 and n1, and the event that is no note follows n2. Piece y
    // must pass the null entry and reach n1.
    part.children.insert (part.children.begin() + 1, nullptr);
    auto& controller = host.addNote (part, 2.5, 2.6, 0);
    controller.answersNoteEvent = false;
    notify();
    EXPECT_EQ (cachedLyrics (track), (Lyrics { "a", "b", "c" }));
    type (n0, "w[x,y]");
    edit();
    EXPECT_EQ (hostLyrics (track), (Lyrics { "w[x]", "[y]", "c" }));
}

TEST_F (Scan, AnExceptionInsideAScanNeverReachesTheHost)
{
    notify();
    // Makes the track throw in the middle of the walk, once for each kind of scan. The last
    // notify() shows that the extension still works after the exceptions were caught.
    track.throwsOnTypeQuery = true;
    EXPECT_NO_THROW (notify());
    EXPECT_NO_THROW (edit());
    track.throwsOnTypeQuery = false;
    notify();
    EXPECT_TRUE (isCached (track));
}
}   // namespace
