/*
 * Checks the steps that decide whether the display language is Japanese: a locale name from the
 * environment becomes a language tag, the tag is classified, and the result is cached. LC_ALL and
 * the testing override are shared by the whole process, so the tests that change them put them
 * back.
 */
#include "settings/DisplayLanguage.h"
#include "settings/platform/LocaleLanguage.h"

#include <gtest/gtest.h>

#include <cstdlib>

// Case is ignored, but "ja_JP" is not accepted: a locale name has to be turned into a tag first.
TEST (DisplayLanguage, OnlyJaJpnAndJaDashTagsAreJapanese)
{
    struct Case
    {
        const char* language;
        bool nonJapanese;
    };
    const Case cases[] = {
        { "ja-JP", false },         { "JA", false },   { "ja", false }, { "jpn", false },
        { "JA-jp", false },         { "en-US", true }, { "fr", true },  { "zh-Hans", true },
        { "ja_JP", true },          { "jav", true },   { "", true },    { "C", true },
        { "Japanese-Japan", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isLanguageNonJapanese (c.language), c.nonJapanese) << c.language;
}

// The encoding after '.' and the modifier after '@' are dropped and '_' becomes '-', so
// "de_DE.ISO-8859-15@euro" gives "de-DE".
TEST (DisplayLanguage, LocaleNamesBecomeLanguageTags)
{
    struct Case
    {
        const char* locale;
        const char* tag;
    };
    const Case cases[] = {
        { "ja_JP.UTF-8", "ja-JP" },
        { "en_US@euro", "en-US" },
        { "de_DE.ISO-8859-15@euro", "de-DE" },
        { "ja", "ja" },
        { "C", "C" },
        { "C.UTF-8", "C" },
        { "POSIX", "C" },
        { "", "C" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (DisplayLanguage::languageTagFromLocaleName (c.locale), juce::String (c.tag)) << c.locale;
}

TEST (DisplayLanguage, TheEnvironmentsMessagesLocaleIsReadWithoutChangingTheProcessLocale)
{
    const char* saved = std::getenv ("LC_ALL");
    // Copied before setenv runs, which may invalidate the pointer from getenv; afterwards that
    // pointer only tells whether the variable was set.
    const std::string savedText = saved != nullptr ? saved : "";
    ::setenv ("LC_ALL", "C.UTF-8", 1);
    EXPECT_EQ (DisplayLanguage::userMessagesLanguageTag(), juce::String ("C"));
    ::setenv ("LC_ALL", "xx_NOWHERE.UTF-8", 1);   // not installed: read as C
    EXPECT_EQ (DisplayLanguage::userMessagesLanguageTag(), juce::String ("C"));
    if (saved != nullptr)
        ::setenv ("LC_ALL", savedText.c_str(), 1);
    else
        ::unsetenv ("LC_ALL");
}

TEST (DisplayLanguage, TheClassIsCachedUntilTheOverrideChanges)
{
    DisplayLanguage::setOverrideForTesting ("ja-JP");
    EXPECT_EQ (getDisplayLanguage(), juce::String ("ja-JP"));
    EXPECT_FALSE (isDisplayLanguageNonJapanese());
    DisplayLanguage::setOverrideForTesting ("fr");
    EXPECT_TRUE (isDisplayLanguageNonJapanese());
    DisplayLanguage::setOverrideForTesting ("jpn");
    EXPECT_FALSE (isDisplayLanguageNonJapanese());
    DisplayLanguage::setOverrideForTesting ({});
    // Without an override the answer depends on the machine's locale, so the expected value is
    // computed from it.
    EXPECT_EQ (isDisplayLanguageNonJapanese(), isLanguageNonJapanese (DisplayLanguage::userMessagesLanguageTag()));
}
