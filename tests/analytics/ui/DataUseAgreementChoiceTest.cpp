// The data-use question's answers and its link: accepting or denying sets the consent, then the answer, telling
// the agreement's listeners in that order; and the privacy link, whose address comes from a language file, takes
// only a plain web address.
#include "analytics/ui/DataUseAgreementComponent.h"

#include "tests/analytics/ui/DataUseAgreementSupport.h"
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dataUseAgreementChoiceTest
{
using namespace qotest::dataUse;

namespace
{
// Puts both callbacks into one list, so a test can check their order as well as their number.
struct Recorder : DataUseAgreement::Listener
{
    void dataUseAgreementConfirmed() override { heard.push_back ("answered"); }
    void analyticsConsentChanged (bool agreed) override { heard.push_back (agreed ? "agreed" : "denied"); }
    std::vector<std::string> heard;
};
}   // namespace

TEST (DataUseAgreementComponent, AcceptAndDenySetTheConsentThenTheAnswer)
{
    ScopedTexts texts ("https://qobeta.example/privacy-policy");
    struct Case
    {
        bool accept;
        bool agreedBefore;
        std::vector<std::string> heard;
    };
    // The first row withdraws a consent that was given, the second gives one that was withheld.
    // Both change the value, so the listener hears of the consent before the answer.
    const Case cases[] = {
        { false, true, { "denied", "answered" } },
        { true, false, { "agreed", "answered" } },
        { true, true, { "answered" } },   // "agreed" already held true, so only the answer is news
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.accept ? "accept" : "deny") + (c.agreedBefore ? "" : " after the toggle"));
        Agreement a;
        a.agreement.agreed = c.agreedBefore;
        // A juce::Value tells its listeners asynchronously. Pumping here, before the recorder is
        // added, uses up the notice from setting the starting value, which would otherwise appear
        // in the list as an extra entry.
        qotest::pumpMessages (10);
        Recorder recorder;
        a.agreement.addListener (&recorder);
        DataUseAgreementComponent panel (a.agreement);
        panel.setVisible (true);

        (c.accept ? panel.getAcceptButton() : panel.getDenyButton()).triggerClick();
        // The click and the notices both travel through the message loop, so nothing has been
        // heard yet at this point.
        EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return recorder.heard.size() >= c.heard.size(); },
                                                qotest::kPatientWaitMs));
        // The wait above ends as soon as enough entries have come. This further pumping lets a
        // surplus notice arrive, so that the exact comparison below can catch it.
        qotest::pumpMessages (10);
        EXPECT_EQ (recorder.heard, c.heard);
        EXPECT_TRUE ((bool) a.agreement.answered.getValue());
        EXPECT_EQ ((bool) a.agreement.agreed.getValue(), c.accept);
        EXPECT_TRUE (panel.isVisible());   // the controller hides it, not the panel itself
        // The recorder is destroyed before the agreement, which must not be left with a pointer to
        // it.
        a.agreement.removeListener (&recorder);
    }
}

TEST (DataUseAgreementComponent, TheLinkTakesOnlyAPlainWebAddress)
{
    struct Case
    {
        const char* address;
        const char* target;
    };
    // The first two rows come back unchanged, query and fragment included. Among the others, a
    // quote, a dollar sign with brackets, a backtick, a backslash or a space is enough to refuse
    // an address, and so is a scheme other than http or https, or none.
    const Case cases[] = {
        { "https://qobeta.example/privacy-policy", "https://qobeta.example/privacy-policy" },
        { "http://qobeta.example/p?a=1&b=2#top", "http://qobeta.example/p?a=1&b=2#top" },
        { "https://qobeta.example/\"; rm -rf ~; \"", "" },
        { "https://qobeta.example/$(id)", "" },
        { "https://qobeta.example/`id`", "" },
        { "https://qobeta.example/a\\b", "" },
        { "https://qobeta.example/a b", "" },
        { "javascript:alert(1)", "" },
        { "file:///etc/hostname", "" },
        { "qobeta.example/privacy", "" },
        { "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.address);
        // Installed before the panel is built, so the panel finds these texts. The helper escapes
        // backslashes and quotes for the table's syntax, so the panel gets the address as it is
        // written in the row.
        ScopedTexts texts (c.address);
        Agreement a;
        DataUseAgreementComponent panel (a.agreement);
        EXPECT_EQ (panel.getLink().getTarget(), juce::String (c.target));
        // The link keeps its text even when its address is refused.
        EXPECT_EQ (panel.getLink().getButtonText(), "Privacy Policy");
    }
}

}   // namespace dataUseAgreementChoiceTest
