/*
 * Keeps an optional text log whose opening is a separate step from construction. A null fileLogger
 * stands for a closed log, and writing and closing both test for it, so callers may use them
 * without asking whether logging is on.
 */
#include "analytics/MyAnalyticsLogger.h"

#include "analytics/AnalyticsEnvironment.h"
#include "analytics/AnalyticsServiceSettings.h"
#include "settings/AppDataFolders.h"

MyAnalyticsLogger::MyAnalyticsLogger (bool enabled, bool deleteOnShutdown)
    : logEnabled (enabled)
    , deleteLogOnShutdown (deleteOnShutdown)
{
}

MyAnalyticsLogger::~MyAnalyticsLogger()
{
    closeLogFile();
}

void MyAnalyticsLogger::openLogFile()
{
    if (fileLogger != nullptr || ! logEnabled)
        return;

    // Without a file name or a user folder the log stays closed, and a later call tries again.
    const auto name = AnalyticsServiceSettings::current().logFileName;
    const auto folder = getUserAppDataFolder();
    if (name.isEmpty() || folder.getFullPathName().isEmpty())
        return;

    logFile = folder.getChildFile (name);
    if (! folder.isDirectory())
        (void) folder.createDirectory();

    const auto hostPath = juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFullPathName();
    fileLogger = std::make_unique<juce::FileLogger> (logFile, "Host Path: " + hostPath, initialSizeLimit);
}

void MyAnalyticsLogger::closeLogFile()
{
    if (fileLogger == nullptr)
        return;
    // Reached only with an open log, so a file this object has not opened is left alone.
    if (deleteLogOnShutdown)
        (void) logFile.deleteFile();
    fileLogger.reset();
}

void MyAnalyticsLogger::writeLogLine (const juce::String& text)
{
    if (fileLogger != nullptr)
        fileLogger->logMessage (juce::String (MyAnalytics::wallClockMillis()) + ": " + text);
}
