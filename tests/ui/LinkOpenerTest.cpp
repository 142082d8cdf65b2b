/*
 * Checks which links may be opened and how an accepted one is handed to the desktop's handler. The
 * rule is tested directly on a table of texts, while opening is tested with a script in the
 * handler's place that records the arguments it got. The handler program is one setting for the
 * whole process, set when a fake handler is built and cleared when it is destroyed, so two of them
 * should not overlap.
 */
#include "ui/LinkButton.h"
#include "ui/platform/LinkOpener.h"

#include "tests/support/MessagePump.h"
#include "tests/ui/FakeLinkHandler.h"
#include "tests/support/ScopedAppDataFolders.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cerrno>

namespace
{
using FakeHandler = qotest::FakeLinkHandler;

// With WNOHANG, waitpid gives 0 while a child is still running and a process id when a finished
// one was waiting, which it then reaps. It fails with ECHILD only when the process has no
// children, so true means that none is left in either state.
bool noChildLeftToReap()
{
    int status = 0;
    return waitpid (-1, &status, WNOHANG) < 0 && errno == ECHILD;
}
}   // namespace

TEST (LinkOpener, OnlyWebAddressesAndExistingFilesAreOpenable)
{
    const auto folder = qotest::uniqueTempFolder ("qo-link-files");
    folder.createDirectory();
    const auto existing = folder.getChildFile ("licence.txt");
    existing.replaceWithText ("text");

    struct Case
    {
        juce::String link;
        bool openable;
    };
    // A web address needs something between its two slashes and the next one, and a space, tab or
    // line break makes it refused. The scheme is matched in either case and has to stand at the
    // very start, so a leading dash is refused too.
    const Case cases[] = {
        { "https://qobeta.example/privacy-policy", true },
        { "HTTP://Example.com", true },
        { "https://example.com/?q=\"$(id)\"&r=`id`\\", true },   // no shell ever reads it
        { "https://", false },
        { "https:///path", false },
        { "https://a b", false },
        { "https://a\tb", false },
        { "https://a\nb", false },
        { "ftp://example.com/x", false },
        { "javascript:alert(1)", false },
        { "-https://example.com", false },
        { "example.com", false },
        { "/etc/hostname", false },
        { "", false },
        { juce::URL (existing).toString (false), true },
        { juce::URL (folder.getChildFile ("missing.txt")).toString (false), false },
        { juce::URL (folder).toString (false), false },   // a folder is no file
    };
    for (const auto& c : cases)
        EXPECT_EQ (QO::isOpenableLink (c.link), c.openable) << c.link;
    folder.deleteRecursively();
}

TEST (LinkOpener, TheHandlerGetsTheLinkAsItsOneArgumentAndIsNotLeftToReap)
{
    FakeHandler handler;
    const juce::String link ("https://example.com/?q=\"$(touch${IFS}pwned)\"&r=`id`;echo\\");
    ASSERT_TRUE (QO::openLink (link));
    // Asked before received() waits, when the handler may still be running. Even then it must not
    // be a child of this process.
    EXPECT_TRUE (noChildLeftToReap());
    EXPECT_EQ (handler.received(), "1\n" + link);
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
}

TEST (LinkOpener, ARefusedLinkStartsNothing)
{
    FakeHandler handler;
    for (const char* link : { "javascript:alert(1)", "https://a b", "" })
        EXPECT_FALSE (QO::openLink (link)) << link;
    // The link itself is acceptable this time, so the false result comes from the program that
    // cannot be started. The failed start must leave no child behind either.
    QO::LinkOpener::setProgramForTesting (handler.folder.getChildFile ("no-such-program"));
    EXPECT_FALSE (QO::openLink ("https://example.com"));
    EXPECT_TRUE (noChildLeftToReap());
}

TEST (LinkOpener, ALinkButtonOpensItsTargetThroughTheOpener)
{
    FakeHandler handler;
    // Built without parsing, the address keeps its query as written instead of having it split
    // into parameters.
    QO::LinkButton button ("Privacy Policy", juce::URL::createWithoutParsing ("https://example.com/p?a=1&b=2"));
    EXPECT_EQ (button.getTarget(), "https://example.com/p?a=1&b=2");
    button.triggerClick();   // delivered through the message loop
    const auto out = handler.script.withFileExtension ("out");
    // The loop has to run first, because received() blocks this thread and the queued click would
    // never be delivered.
    EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return out.existsAsFile(); }, qotest::kPatientWaitMs));
    EXPECT_EQ (handler.received(), "1\nhttps://example.com/p?a=1&b=2");
}
