#pragma once
// Process-wide developer switches read from "developer.json" in the user application-data folder.
// Every switch is off unless the file turns it on; a missing file or index reads false.
#include <juce_core/juce_core.h>

#include <map>
#include <mutex>

class DeveloperSettings
{
public:
    enum Index
    {
        enablePerformanceView = 0,
        enableMusicalViewHud = 1,
        enableAutoStartProfiler = 2,
        enableAnalyticsLog = 3,
        enableDeleteAnalyticsLogFileOnShutdown = 4,
        numIndices = 5
    };

    /** The JSON key of an index, or nullptr for an unknown index. */
    static const char* keyOf (int index) noexcept;

    /** The process-wide object, created with an empty map on first use. */
    static DeveloperSettings& getInstance();

    /** Deletes the process-wide object; the next getInstance() starts empty. */
    static void deleteInstance();

    /** Fills the five indices from "developer.json" in the user application-data folder (creating that folder
        when missing). A file that is missing, a folder or unreadable leaves the map unchanged; text that is not a
        JSON object sets all five entries void (text the outside-JSON guard refuses counts as not JSON: nested
        deeper than 16 levels, numbers longer than any value, bytes that are not UTF-8). */
    void readFromUserFolder();

    /** Fills the five indices from JSON text (same rules as the file). */
    void readFromText (const juce::String& jsonText);

    /** The value of an index as a bool; a missing index reads false. Never inserts. */
    bool isEnabled (int index) const;

    /** A copy of the stored value, void when missing. */
    juce::var getValue (int index) const;

private:
    DeveloperSettings() = default;
    std::map<int, juce::var> values;
};
