/*
 * Checks how the settings singleton turns JSON into five on/off switches, read from developer.json
 * in a scoped user folder or from text passed directly. The instance is shared by the whole
 * process, so both tests delete it at the end to keep their values from reaching later tests.
 */
#include "plugin/settings/DeveloperSettings.h"
#include "tests/support/ScopedAppDataFolders.h"

#include <gtest/gtest.h>

namespace
{
// The array follows the switch indexes: 0 is enable_performance_view and 1 is
// enable_musical_view_hud.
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
    // Numbers count as switches too, 1 on and 0 off. Unknown keys are ignored, and valid JSON that
    // is not an object turns nothing on.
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
        if (c.content != nullptr)
        {
            scope.userFolder().createDirectory();
            scope.file ("developer.json").replaceWithText (c.content);
        }
        // A reading that finds no file could leave earlier values in place, so each case starts
        // from a new instance.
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
    EXPECT_TRUE (settings.getValue (1).isVoid());
    // An index outside 0 to 4 reads as off.
    EXPECT_FALSE (settings.isEnabled (99));

    settings.readFromText (R"({"enable_musical_view_hud": true})");
    // Unlike invalid text, which clears the values, a folder in the file's place must leave them
    // alone. createDirectory also makes missing parent folders.
    scope.file ("developer.json").createDirectory();   // a folder of that name
    settings.readFromUserFolder();
    EXPECT_TRUE (settings.isEnabled (1));   // left unchanged
    DeveloperSettings::deleteInstance();
}
