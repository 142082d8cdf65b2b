// The standalone application: the framework's standalone window, whose device manager also lists the sound
// server's output and plays through it by default where a sound server is there, once it answers (ALSA and JACK stay
// listed, and a choice made in Options > Audio/MIDI Settings is kept in the settings as before). The system's quit
// request and a close of the window quit the same way, the window's.
#include "plugin/standalone/SoundServerOutput.h"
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
        auto* settings = appProperties.getUserSettings();
        const auto saved = settings->getXmlValue ("audioSetup");
        // Where the sound server's output may be chosen, the window's device manager opens nothing of its own first
        // (its default device would wait half a minute for a stopped server): it does not see the saved setup, which
        // stays in the settings and is opened by the install below. The settings for all users live in the same
        // file and answer for a missing value: they stay out of the window's reach meanwhile, and are not changed.
        const bool deferred = SoundServer::choosesAtInstall (saved.get());
        const auto opensNothing = SoundServer::setupOpeningNothing();
        const auto savedText = settings->getValue ("audioSetup");
        auto* const sharedSettings = settings->getFallbackPropertySet();
        const bool hidden = deferred && saved != nullptr;
        if (hidden)
        {
            settings->setFallbackPropertySet (nullptr);
            settings->removeValue ("audioSetup");
        }
        mainWindow = std::make_unique<QO::StandaloneWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            settings, deferred ? &opensNothing : nullptr, [] { juce::JUCEApplicationBase::quit(); });
        if (hidden)
        {
            settings->setValue ("audioSetup", savedText);
            settings->setFallbackPropertySet (sharedSettings);
        }
        if (auto* holder = mainWindow->getPluginHolder(); holder != nullptr && holder->processor != nullptr)
            SoundServer::install (holder->deviceManager, SoundServer::makeConnection(), getApplicationName(),
                                  saved.get(), holder->processor->getTotalNumOutputChannels());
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
