#pragma once
// The developer's analytics log: a plain-text file in the user application-data folder that receives a line
// for every usage event and every request body (never the request's address). Switched on by developer
// setting 3; setting 4 deletes the file when analytics shuts down. Base of the process-wide analytics data,
// so there is at most one log per process.
#include <juce_core/juce_core.h>

#include <memory>

class MyAnalyticsLogger
{
public:
    /** The framework's initial size limit: a longer log is cut to its last part before the new header. */
    static constexpr juce::int64 initialSizeLimit = 128 * 1024;

    MyAnalyticsLogger (bool logEnabled, bool deleteLogOnShutdown);
    virtual ~MyAnalyticsLogger();

    /** Opens the log when it is enabled and not open yet: creates the folder, trims an old file, writes the
        header ("Host Path: ..." and "Log started: ..."). Otherwise does nothing. */
    void openLogFile();

    /** Deletes the file when setting 4 asked for it and a log is open, then closes the log. */
    void closeLogFile();

    bool isLogOpen() const noexcept { return fileLogger != nullptr; }
    const juce::File& getLogFile() const noexcept { return logFile; }

    /** Writes "<wall-clock ms>: <text>" when the log is open. Caller holds analyticsMutex. */
    void writeLogLine (const juce::String& text);

private:
    juce::File logFile;
    std::unique_ptr<juce::FileLogger> fileLogger;
    const bool logEnabled;
    const bool deleteLogOnShutdown;
};
