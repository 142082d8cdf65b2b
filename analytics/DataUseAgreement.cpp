#include "analytics/DataUseAgreement.h"

#include "settings/AppDataFolders.h"
#include "settings/OutsideJson.h"

#include <algorithm>

namespace
{
juce::File defaultSettingsFile()
{
    const auto folder = getUserAppDataFolder();
    return folder.getFullPathName().isEmpty() ? juce::File() : folder.getChildFile (DataUseAgreement::settingsFileName);
}
}   // namespace

DataUseAgreement& DataUseAgreement::getInstance()
{
    static DataUseAgreement instance (defaultSettingsFile());
    return instance;
}

DataUseAgreement::DataUseAgreement (const juce::File& file)
    : answered (juce::var())
    , agreed (juce::var (true))
    , settingsFile (file)
{
    loadSettingsFile();
    // Registered after loading, so nobody hears of the values set here.
    answered.addListener (this);
    agreed.addListener (this);
}

DataUseAgreement::~DataUseAgreement()
{
    saveSettingsFile();
    answered.removeListener (this);
    agreed.removeListener (this);
    listeners.clear();
}

void DataUseAgreement::addListener (Listener* listener)
{
    if (listener != nullptr && std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back (listener);
}

void DataUseAgreement::removeListener (Listener* listener)
{
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

namespace
{
// A settings file is one flat object; text nested deeper is no answer of ours.
constexpr int maxSettingsNesting = 16;
}   // namespace

juce::var DataUseAgreement::readStoredAnswer (const juce::String& settingsText)
{
    // Text the shared guard refuses (deep nesting, long numbers, bytes that are not UTF-8) reads void.
    const auto parsed = OutsideText::parseJson (settingsText, maxSettingsNesting).value;
    if (auto* object = parsed.getDynamicObject())
        return object->getProperty ("agreed");   // void when absent; a JSON null reads void too
    return {};
}

void DataUseAgreement::loadSettingsFile()
{
    juce::var stored;
    if (settingsFile.getFullPathName().isNotEmpty() && settingsFile.existsAsFile())
        stored = readStoredAnswer (settingsFile.loadFileAsString());

    const bool found = ! stored.isVoid();
    if (found)
        agreed = stored;
    answered = found;
}

void DataUseAgreement::saveSettingsFile() const
{
    if (! (bool) answered.getValue() || settingsFile.getFullPathName().isEmpty())
        return;

    const auto folder = settingsFile.getParentDirectory();
    if (! folder.isDirectory())
        (void) folder.createDirectory();
    if (settingsFile.isDirectory())
        return;   // a folder in the file's place is left alone

    auto* object = new juce::DynamicObject();
    object->setProperty ("agreed", agreed.getValue());
    (void) settingsFile.replaceWithText (juce::JSON::toString (juce::var (object)));
}

void DataUseAgreement::valueChanged (juce::Value& value)
{
    if (value.refersToSameSourceAs (answered))
    {
        // The answer reaches the disk at once, so a killed host does not ask again.
        saveSettingsFile();
        for (size_t i = 0; i < listeners.size(); ++i)
            listeners[i]->dataUseAgreementConfirmed();
    }
    else if (value.refersToSameSourceAs (agreed))
    {
        saveSettingsFile();
        for (size_t i = 0; i < listeners.size(); ++i)
            listeners[i]->analyticsConsentChanged ((bool) agreed.getValue());
    }
}
