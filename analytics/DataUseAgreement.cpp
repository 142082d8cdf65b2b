#include "analytics/DataUseAgreement.h"

#include "plugin/settings/AppDataFolders.h"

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
// The framework's recursive JSON parser runs out of stack on deeply nested text and overflows its integer
// arithmetic on long digit runs. A settings file is one flat object, so text with either is no answer of ours.
// Walks the bytes, strings skipped the way the parser reads them (either quote, a backslash taking the next byte).
bool isFlatEnoughToParse (const juce::String& text)
{
    constexpr int maxNesting = 16, maxDigits = 18;
    const char* p = text.toRawUTF8();
    int depth = 0, digits = 0;
    for (char c; (c = *p) != 0; ++p)
    {
        if (c >= '0' && c <= '9')
        {
            if (++digits > maxDigits)
                return false;
            continue;
        }
        digits = 0;
        if (c == '"' || c == '\'')
        {
            while (p[1] != 0 && p[1] != c)
                p += (p[1] == '\\' && p[2] != 0) ? 2 : 1;
            if (p[1] == 0)
                return true;   // an unterminated string: the parser refuses it
            ++p;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > maxNesting)
                return false;
        }
        else if ((c == ']' || c == '}') && depth > 0)
        {
            --depth;
        }
    }
    return true;
}
}   // namespace

juce::var DataUseAgreement::readStoredAnswer (const juce::String& settingsText)
{
    if (! isFlatEnoughToParse (settingsText))
        return {};
    const auto parsed = juce::JSON::parse (settingsText);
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
