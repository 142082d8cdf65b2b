#include "analytics/DataUseAgreement.h"

#include "tests/support/MessagePump.h"
#include "tests/support/ScopedAppDataFolders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dataUseAgreementTest
{

namespace
{
// Records what each listener hears, in one shared order.
struct Recorder : DataUseAgreement::Listener
{
    Recorder (std::string n, std::vector<std::string>& log)
        : name (std::move (n))
        , heard (log)
    {
    }
    void dataUseAgreementConfirmed() override { heard.push_back (name + " confirmed"); }
    void analyticsConsentChanged (bool agreed) override { heard.push_back (name + (agreed ? " agreed" : " denied")); }
    std::string name;
    std::vector<std::string>& heard;
};

struct SettingsFolder
{
    SettingsFolder() { root.createDirectory(); }
    ~SettingsFolder() { root.deleteRecursively(); }
    juce::File file() const { return root.getChildFile ("analytics_settings.json"); }
    const juce::File root = qotest::uniqueTempFolder ("qo-agreement");
};

bool answeredOf (const DataUseAgreement& a)
{
    return (bool) a.answered.getValue();
}
bool agreedOf (const DataUseAgreement& a)
{
    return (bool) a.agreed.getValue();
}
void pump()
{
    qotest::pumpMessages (20);
}
}   // namespace

TEST (DataUseAgreement, SettingsFileDecidesWhetherTheQuestionIsAnswered)
{
    struct Case
    {
        const char* name;
        const char* content;   // nullptr: no file
        bool folder;           // a folder in the file's place
        bool answered, agreed;
    };
    const Case cases[] = {
        { "no file", nullptr, false, false, true },
        { "agreed false", R"({"agreed": false})", false, true, false },
        { "agreed true", "{\n  \"agreed\": true\n}", false, true, true },
        { "agreed as a number", R"({"agreed": 0})", false, true, false },
        { "agreed null", R"({"agreed": null})", false, false, true },
        { "other key", R"({"other": 1})", false, false, true },
        { "not JSON", "agreed: false", false, false, true },
        { "an array", R"([{"agreed": false}])", false, false, true },
        { "empty file", "", false, false, true },
        { "a folder", nullptr, true, false, true },
        { "quoted brackets", R"({"x": "[[[[[[[[[[[[[[[[[[[[", "y": '\'{{{{{{{{{{{{{{{{{{{{', "agreed": false})", false,
          true, false },
        // Text the framework's parser cannot read safely is no answer (deep nesting would exhaust the stack).
        { "a long number", R"({"agreed": 12345678901234567890123})", false, false, true },
        { "nested deeper than a settings file", nullptr, false, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SettingsFolder folder;
        if (c.content != nullptr)
        {
            ASSERT_TRUE (folder.file().replaceWithText (c.content));
        }
        if (juce::String (c.name) == "nested deeper than a settings file")
        {
            ASSERT_TRUE (folder.file().replaceWithText (juce::String::repeatedString ("[", 1000000)));
        }
        if (c.folder)
        {
            ASSERT_TRUE (folder.file().createDirectory());
        }
        {
            DataUseAgreement agreement (folder.file());
            EXPECT_EQ (answeredOf (agreement), c.answered);
            EXPECT_EQ (agreedOf (agreement), c.agreed);
        }
        // Leaving without an answer changes nothing on disk; a folder stays a folder.
        if (c.content == nullptr && ! c.folder && juce::String (c.name) == "no file")
        {
            EXPECT_FALSE (folder.file().existsAsFile());
        }
        if (c.folder)
        {
            EXPECT_TRUE (folder.file().isDirectory());
        }
    }
}

TEST (DataUseAgreement, TextTheOutsideJsonGuardRefusesIsNoAnswer)
{
    // Each text holds "agreed": false, which reads as an answer unless the whole text is refused.
    const std::string answer = R"({"agreed": false, "x": )";
    const struct
    {
        const char* name;
        std::string text;
        bool refused;
    } cases[] = {
        { "nested as deep as a settings file may", answer + std::string (15, '[') + std::string (15, ']') + "}",
          false },
        { "one level deeper", answer + std::string (16, '[') + std::string (16, ']') + "}", true },
        { "a long integer", answer + "-1234567890123456789}", true },
        { "a long exponent", answer + "2.5e1234567890}", true },
        { "a sign without a number", answer + "- x}", true },
        { "a character cut at the end", answer + "\"\xf0\x9f\x98", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto stored =
            DataUseAgreement::readStoredAnswer (juce::String::fromUTF8 (c.text.data(), (int) c.text.size()));
        EXPECT_EQ (stored.isVoid(), c.refused);
        if (! c.refused)
        {
            EXPECT_FALSE ((bool) stored);
        }
    }

    // Refused on disk: the question is open, and the file is left as it was.
    SettingsFolder folder;
    const auto refused = juce::String (answer) + "1e1234567890}";
    ASSERT_TRUE (folder.file().replaceWithText (refused));
    {
        DataUseAgreement agreement (folder.file());
        EXPECT_FALSE (answeredOf (agreement));
        EXPECT_TRUE (agreedOf (agreement));
    }
    EXPECT_EQ (folder.file().loadFileAsString(), refused);
}

TEST (DataUseAgreement, ListenersHearTheConsentBeforeTheAnswerOnceEachInListOrder)
{
    SettingsFolder folder;
    DataUseAgreement agreement (folder.file());
    std::vector<std::string> heard;
    Recorder a ("a", heard), b ("b", heard), c ("c", heard);
    agreement.addListener (&a);
    agreement.addListener (&b);
    agreement.addListener (&a);   // held once
    agreement.addListener (&c);
    agreement.removeListener (&c);

    // Accept, as the dialog does it: "agreed" first, then "answered".
    agreement.agreed = true;
    agreement.answered = true;
    EXPECT_TRUE (heard.empty());   // told afterwards, on the message thread
    pump();
    // "agreed" was already true, so only the answer is news (a value set to what it holds tells nobody).
    EXPECT_EQ (heard, (std::vector<std::string> { "a confirmed", "b confirmed" }));

    // A later toggle (the about box) is heard by both.
    heard.clear();
    agreement.agreed = false;
    pump();
    EXPECT_EQ (heard, (std::vector<std::string> { "a denied", "b denied" }));

    agreement.removeListener (&a);
    agreement.removeListener (&b);
}

TEST (DataUseAgreement, AnAnswerThatChangesConsentIsHeardAsConsentThenAnswer)
{
    struct Case
    {
        const char* name;
        bool toggledOffFirst;   // the about box's toggle before the dialog
        bool accept;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        { "deny on a fresh install", false, false, { "a denied", "b denied", "a confirmed", "b confirmed" } },
        { "accept after the toggle", true, true, { "a agreed", "b agreed", "a confirmed", "b confirmed" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SettingsFolder folder;
        DataUseAgreement agreement (folder.file());
        if (c.toggledOffFirst)
        {
            agreement.agreed = false;
            pump();
        }
        std::vector<std::string> heard;
        Recorder a ("a", heard), b ("b", heard);
        agreement.addListener (&a);
        agreement.addListener (&b);

        agreement.agreed = c.accept;
        agreement.answered = true;
        pump();
        EXPECT_EQ (heard, c.expected);
        agreement.removeListener (&a);
        agreement.removeListener (&b);
    }
}

TEST (DataUseAgreement, TheAnswerIsOnDiskAsSoonAsItIsGiven)
{
    struct Case
    {
        const char* name;
        bool agree;
        const char* expected;
    };
    for (const auto& c : { Case { "accept", true, "{\r\n  \"agreed\": true\r\n}" },
                           Case { "deny", false, "{\r\n  \"agreed\": false\r\n}" } })
    {
        SCOPED_TRACE (c.name);
        SettingsFolder folder;
        DataUseAgreement agreement (folder.file());
        agreement.agreed = c.agree;
        agreement.answered = true;
        pump();
        // Still running: a host killed now would find the answer.
        EXPECT_EQ (folder.file().loadFileAsString(), juce::String (c.expected));

        // The about box turns it the other way; the file follows.
        agreement.agreed = ! c.agree;
        pump();
        EXPECT_EQ ((bool) DataUseAgreement::readStoredAnswer (folder.file().loadFileAsString()), ! c.agree);
    }
}

TEST (DataUseAgreement, AToggleBeforeTheAnswerIsNeverStoredSoTheQuestionComesBack)
{
    SettingsFolder folder;
    {
        DataUseAgreement agreement (folder.file());
        agreement.agreed = false;   // the about box, before the dialog was answered
        pump();
        EXPECT_FALSE (answeredOf (agreement));
        EXPECT_FALSE (folder.file().exists());
    }
    EXPECT_FALSE (folder.file().exists());
    DataUseAgreement nextRun (folder.file());
    EXPECT_FALSE (answeredOf (nextRun));
    EXPECT_TRUE (agreedOf (nextRun));
}

TEST (DataUseAgreement, AnAnswerNotYetHeardIsStillWrittenAtExitAndReadByTheNextRun)
{
    SettingsFolder folder;
    {
        DataUseAgreement agreement (folder.file());
        agreement.agreed = false;
        agreement.answered = true;
        // No message loop ran: only the exit write can store it.
    }
    DataUseAgreement nextRun (folder.file());
    EXPECT_TRUE (answeredOf (nextRun));
    EXPECT_FALSE (agreedOf (nextRun));
}

TEST (DataUseAgreement, TheInstanceReadsTheUserApplicationDataFolder)
{
    // Destroyed after the agreement (built later), which writes its answer there at exit.
    static qotest::ScopedUserFolder scope;
    ASSERT_TRUE (scope.userFolder().createDirectory());
    ASSERT_TRUE (scope.file ("analytics_settings.json").replaceWithText (R"({"agreed": false})"));

    auto& agreement = DataUseAgreement::getInstance();
    EXPECT_EQ (&agreement, &DataUseAgreement::getInstance());
    EXPECT_TRUE (answeredOf (agreement));
    EXPECT_FALSE (agreedOf (agreement));
}

}   // namespace dataUseAgreementTest
