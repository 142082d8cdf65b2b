// The about box's links, whose texts come from installable language files: web addresses reach the desktop's
// handler as one argument and nothing else is opened; the licences page is where set-up installs it; and the
// box's button callbacks, kept after the box has gone, change nothing.
#include "ui/InfoComponent.h"

#include "settings/AppDataFolders.h"

#include "tests/ui/FakeLinkHandler.h"
#include "tests/ui/InfoComponentSupport.h"

#include <gtest/gtest.h>

namespace infoComponentLinksTest
{
using namespace qotest::infobox;

TEST (InfoComponent, AClickAfterTheBoxIsGoneChangesNothing)
{
    TestAgreement t (true);
    auto box = std::make_unique<QO::InfoComponent> (*t.consent, twoDisplayFacts());
    // The callbacks are copied because the buttons, and the onClick members in them, are destroyed
    // with the box.
    auto onClick = box->getCheckBox().onClick;
    auto onCopy = box->getCopyButton().onClick;
    juce::SystemClipboard::copyTextToClipboard ("before");
    box.reset();
    // Both callbacks now run with the box freed, so one that used a plain pointer to it would
    // touch dead memory. The agreement outlives the box, which lets its value be checked
    // afterwards.
    onClick();
    onCopy();
    EXPECT_TRUE ((bool) t.agreement->agreed.getValue());
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), "before");
}

TEST (InfoComponent, LinksReachTheHandlerAsOneArgumentAndOtherSchemesAreRefused)
{
    qotest::ScopedCommonFolder common;
    const auto licences = QO::InfoComponent::thirdPartyLicencesFile();
    EXPECT_EQ (licences, getCommonAppDataFolder().getChildFile ("ThirdParty.html"));
    // The page has to exist before its link is clicked, since a file link is openable only when it
    // names an existing file.
    licences.create();
    licences.replaceWithText ("<html></html>");

    struct Case
    {
        const char* what;
        juce::String privacy, support;
        bool opens;
    };
    const Case cases[] = {
        { "web addresses, quotes and shell characters included", "https://qobeta.example/privacy",
          "https://qobeta.example/support?q=\"$(touch${IFS}pwned)\"&r=`id`;echo", true },
        { "other schemes", "javascript:alert(1)", "ftp://qobeta.example/support", false },
        { "a command line", "xterm -e id", "-https://x", false },
    };
    for (const auto& c : cases)
    {
        // Quotes inside an address are written as \" so that the table's reader does not end the
        // value at the first of them. The two target checks below show that the address comes back
        // unchanged.
        ScopedTranslation translation ("\"LinkPrivacyPolicy\" = \"" + c.privacy.replace ("\"", "\\\"")
                                       + "\"\n\"LinkSupport\" = \"" + c.support.replace ("\"", "\\\"") + "\"\n");
        TestAgreement t (false);
        QO::InfoComponent box (*t.consent, twoDisplayFacts());
        EXPECT_EQ (box.getPrivacyPolicyLink().getTarget(), c.privacy) << c.what;
        EXPECT_EQ (box.getSupportLink().getTarget(), c.support) << c.what;

        for (auto* link : { &box.getPrivacyPolicyLink(), &box.getSupportLink() })
        {
            // Each link gets a handler with a folder of its own, so an output file from the
            // previous click cannot be mistaken for this one's. The handler's destructor also
            // clears the program override, so the next handler is built only after this one has
            // gone.
            qotest::FakeLinkHandler handler;
            link->triggerClick();
            if (c.opens)
            {
                // The click is delivered by the message loop, so the loop has to run before
                // received() is called: that method only sleeps, and the click would stay queued.
                EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return handler.output().existsAsFile(); },
                                                        qotest::kPatientWaitMs));
                EXPECT_EQ (handler.received(), "1\n" + link->getTarget()) << c.what;
            }
            else
            {
                // Nothing signals that a link was refused, so the loop runs for a fixed 300 ms,
                // time enough for a wrongly started handler to write its file.
                qotest::pumpMessages (300);
                EXPECT_FALSE (handler.output().existsAsFile()) << c.what << ": " << link->getTarget();
            }
        }

        qotest::FakeLinkHandler handler;
        box.getLicencesLink().triggerClick();
        EXPECT_TRUE (
            qotest::pumpMessagesUntil ([&] { return handler.output().existsAsFile(); }, qotest::kPatientWaitMs));
        EXPECT_EQ (handler.received(), "1\n" + juce::URL (licences).toString (false)) << c.what;
    }
    // A shell that evaluated the support address would have run touch and left this file in the
    // working directory.
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
}

TEST (InfoComponent, LicencesPageInstallsWhereTheBoxOpensIt)
{
    // The build's install destination of the page and the common folder the box reads agree.
    AppDataFolders::setCommonRootOverride ({});
    EXPECT_EQ (QO::InfoComponent::thirdPartyLicencesFile().getParentDirectory().getFullPathName(),
               QO_INSTALLED_COMMON_DATA_DIR);
    const juce::File page (QO_THIRD_PARTY_PAGE);
    // Stops here when the page is absent, as the text would be empty and each name below would
    // fail too.
    ASSERT_TRUE (page.existsAsFile());
    const auto text = page.loadFileAsString();
    for (const char* name :
         { "JUCE", "picojson", "pystring", "RapidXml", "UTF8-CPP", "stb_truetype", "Minizip", "zlib", "M PLUS 1",
           "Quicksand", "Noto Serif CJK JP", "CMU Pronouncing Dictionary", "GNU General Public License" })
        EXPECT_TRUE (text.contains (name)) << name;
}

}   // namespace infoComponentLinksTest
