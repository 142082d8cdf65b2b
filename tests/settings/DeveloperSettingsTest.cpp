/*
 * Checks how five developer switches are read from JSON, either from developer.json in the user
 * folder or straight from a text, and what remains when the input is missing, malformed or
 * refused. The values live in one shared instance, so each test deletes it at the end to keep them
 * from reaching the next one. Results are compared as five booleans in index order.
 */
#include "settings/DeveloperSettings.h"
#include "tests/support/ScopedAppDataFolders.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Goes through the shared instance, so it reports whatever the last read left there. Position 0 is
// enable_performance_view and position 1 is enable_musical_view_hud.
std::array<bool, 5> readSwitches()
{
    std::array<bool, 5> result {};
    for (int i = 0; i < 5; ++i)
        result[(size_t) i] = DeveloperSettings::getInstance().isEnabled (i);
    return result;
}

using Switches = std::array<bool, 5>;
constexpr Switches allOff { false, false, false, false, false };
}   // namespace

TEST (DeveloperSettings, ReadsTheFiveSwitchesFromDeveloperJson)
{
    struct Case
    {
        const char* content;
        Switches expected;
    };
    // The numbers 1 and 0 count as on and off, and an unknown key such as "other" changes nothing.
    // An array at the top level is valid JSON but holds no named switches, so all five stay off.
    const Case cases[] = {
        { nullptr, allOff },   // no file
        { R"({"enable_musical_view_hud": true})", { false, true, false, false, false } },
        { R"({"enable_performance_view": 1, "enable_analytics_log": 0, "other": true})",
          { true, false, false, false, false } },
        { R"({"enable_auto_start_profiler_rozov_ar_engine": true, "enable_delete_analytics_log_file_on_shutdown": true,
              "enable_analytics_log": true})",
          { false, false, true, true, true } },
        { R"([true, true])", allOff },
        { R"({"enable_musical_view_hud": tru)", allOff },   // not valid JSON
        { "", allOff },
    };
    for (const auto& c : cases)
    {
        qotest::ScopedUserFolder scope;
        // Without content neither the folder nor the file is made here, so the folder check at the
        // end of the pass shows that reading creates the folder.
        if (c.content != nullptr)
        {
            scope.userFolder().createDirectory();
            scope.file ("developer.json").replaceWithText (c.content);
        }
        // Drops the values of the previous case; otherwise a switch left on there could hide what
        // this read does.
        DeveloperSettings::deleteInstance();
        DeveloperSettings::getInstance().readFromUserFolder();
        EXPECT_EQ (readSwitches(), c.expected) << (c.content != nullptr ? c.content : "(no file)");
        EXPECT_TRUE (scope.userFolder().isDirectory());   // created when missing
    }
    DeveloperSettings::deleteInstance();
}

TEST (DeveloperSettings, InvalidTextVoidsEarlierValuesAndAFolderReadsNothing)
{
    qotest::ScopedUserFolder scope;
    auto& settings = DeveloperSettings::getInstance();
    settings.readFromText (R"({"enable_musical_view_hud": true})");
    EXPECT_TRUE (settings.isEnabled (DeveloperSettings::enableMusicalViewHud));
    settings.readFromText ("garbage");
    EXPECT_EQ (readSwitches(), allOff);
    // A void value means that nothing is stored, which the switches alone cannot show, since a
    // stored false also reads as off.
    EXPECT_TRUE (settings.getValue (1).isVoid());
    // An index outside the five switches reads as off.
    EXPECT_FALSE (settings.isEnabled (99));

    settings.readFromText (R"({"enable_musical_view_hud": true})");
    scope.file ("developer.json").createDirectory();   // a folder of that name
    // There is no text to parse here, so the earlier values survive, unlike after the invalid text
    // above, which cleared them.
    settings.readFromUserFolder();
    EXPECT_TRUE (settings.isEnabled (1));   // left unchanged
    DeveloperSettings::deleteInstance();
}

TEST (DeveloperSettings, TextTheOutsideJsonGuardRefusesCountsAsNotJson)
{
    // Each text holds a switch that would read true; refused, it voids all five entries set before.
    const auto on = std::string (R"({"enable_musical_view_hud": true)");
    const struct
    {
        const char* name;
        std::string text;
    } cases[] = {
        { "nested deeper than a settings file",
          on + R"(, "x": )" + std::string (17, '[') + std::string (17, ']') + "}" },
        { "nested far past any stack", on + R"(, "x": )" + std::string (1000000, '[') },
        { "a long integer", on + R"(, "x": 12345678901234567890123})" },
        { "a long exponent", on + R"(, "x": 1e1234567890})" },
        { "a sign without a number", on + R"(, "x": -"1234567890123456789012345"})" },
        { "a character cut at the end", on + ", \"x\": \"\xe3\x81" },
    };
    qotest::ScopedUserFolder scope;
    auto& settings = DeveloperSettings::getInstance();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Turns on a different switch from the one in the refused text, so the checks below catch
        // both a stale value and a partly read text.
        settings.readFromText (R"({"enable_performance_view": true})");
        ASSERT_TRUE (settings.isEnabled (DeveloperSettings::enablePerformanceView));
        settings.readFromText (juce::String::fromUTF8 (c.text.data(), (int) c.text.size()));
        EXPECT_EQ (readSwitches(), allOff);
        for (int i = 0; i < DeveloperSettings::numIndices; ++i)
            EXPECT_TRUE (settings.getValue (i).isVoid());
    }
    // The same nesting one level shallower is read.
    settings.readFromText (on + R"(, "x": )" + std::string (15, '[') + std::string (15, ']') + "}");
    // The outer object counts as a level too: 15 arrays inside it make 16 levels and are read,
    // while the 17 arrays of the first case make 18 and are refused.
    EXPECT_TRUE (settings.isEnabled (DeveloperSettings::enableMusicalViewHud));
    DeveloperSettings::deleteInstance();
}
