#pragma once
// Shared pieces of the extension's tests: a small pronouncing dictionary, and a fixture with a fake host project,
// one extension object and one instrument track.
#include "tests/support/FakeHostProject.h"
#include "extension/QoBetaExtension.h"
#include "extension/g2p/IG2P.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace exttest
{
namespace fh = qotest::fakehost;
using Lyrics = std::vector<std::string>;

inline IG2P::CMUDic fixtureDictionary()
{
    const std::string text = "hello\thh ah0 . l ow1\the . llo\n"
                             "world\tw er1 l d\tworld\n";
    return IG2P::LoadCMUDicFromBinray (reinterpret_cast<const unsigned char*> (text.data()),
                                       static_cast<int> (text.size()));
}

/** A project with one instrument track ("Vocal") whose slot answers the private interface, and an extension whose
    dictionary is the fixture's. The fake project checks every reference when the test ends. */
class ExtensionFixture : public ::testing::Test
{
protected:
    ExtensionFixture()
        : extension (Steinberg::owned (new Steinberg::QoBetaExtension()))
    {
        sCMUDic = fixtureDictionary();
    }

    ~ExtensionFixture() override
    {
        extension->terminate();
        extension = nullptr;
        sCMUDic.clear();
    }

    /** A scan without an edit, as a project notification runs it. */
    void notify() { extension->notifyProjectMessage (&host.project(), 0); }
    /** A scan with the host's edit, as a project edit runs it. */
    void edit() { EXPECT_EQ (extension->onProjectEdit (&host.project(), &host.edit()), Steinberg::kResultOk); }

    bool isCached (fh::FakeNode& track) const
    {
        return extension->getLastNoteMap().count (static_cast<Steinberg::ITrack2*> (&track)) == 1;
    }

    const std::vector<Steinberg::NoteInfo>& cachedNotes (fh::FakeNode& track) const
    {
        return extension->getLastNoteMap().at (static_cast<Steinberg::ITrack2*> (&track));
    }

    Lyrics cachedLyrics (fh::FakeNode& track) const
    {
        Lyrics lyrics;
        for (const auto& note : cachedNotes (track))
            lyrics.push_back (note.lyrics);
        return lyrics;
    }

    /** A note the user changed: new lyric and marked. */
    static void type (fh::FakeNode& note, const std::string& lyric)
    {
        note.setLyrics (lyric);
        note.marked = true;
    }

    fh::FakeHostProject host;   // declared first: it checks the references when everything else has gone
    fh::FakeEditController& instrument = host.addController ("instrument controller", true);
    fh::FakeNode& track = host.addTrack (host.root(), "Vocal", &instrument);
    Steinberg::IPtr<Steinberg::QoBetaExtension> extension;
};
}   // namespace exttest
