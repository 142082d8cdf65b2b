// The standalone application: the framework's standalone window, whose device manager also lists the sound
// server's output and plays through it by default where a sound server is there, once it answers (ALSA and JACK stay
// listed, and a choice made in Options > Audio/MIDI Settings is kept in the settings as before). The system's quit
// request and a close of the window quit the same way, the window's.
#include "plugin/standalone/StandaloneStart.h"
#include "plugin/standalone/StandaloneWindow.h"

namespace
{
class StandaloneApp final : public juce::JUCEApplication
{
public:
    StandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "~/.config";
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return juce::CharPointer_UTF8 (JucePlugin_Name); }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        mainWindow = SoundServer::makeStandaloneWindow (getApplicationName(), *appProperties.getUserSettings(),
                                                        SoundServer::makeConnection(),
                                                        [] { juce::JUCEApplicationBase::quit(); });
        mainWindow->setVisible (true);
    }

    void shutdown() override
    {
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->quitSavingState();
        else
            quit();
    }

private:
    juce::ApplicationProperties appProperties;
    std::unique_ptr<QO::StandaloneWindow> mainWindow;
};
}   // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new StandaloneApp();
}
