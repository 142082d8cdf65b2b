#include "ui/Localisation.h"

#include "settings/AppDataFolders.h"

#include "BinaryData.h"

#include <algorithm>
#include <vector>

namespace QO
{
juce::String getLocalisedText (int messageId)
{
    const char* key = LocalisedMessageKeys::find (messageId);
    if (key == nullptr)
        return {};
    return juce::translate (juce::String (key), juce::String());
}

juce::String getLocalisedTextOrEnglish (int messageId)
{
    if (auto text = getLocalisedText (messageId); text.isNotEmpty())
        return text;
    const char* key = LocalisedMessageKeys::find (messageId);
    return key != nullptr ? createBuiltInTranslationTable()->translate (juce::String (key), juce::String())
                          : juce::String();
}

namespace LanguageFiles
{
juce::File folder()
{
    return getCommonAppDataFolder().getChildFile (folderName);
}
}   // namespace LanguageFiles

bool translationMatchesClass (const juce::LocalisedStrings& table, bool displayIsNonJapanese)
{
    for (const auto& country : table.getCountryCodes())
        if (isLanguageNonJapanese (table.getLanguageName() + "-" + country) == displayIsNonJapanese)
            return true;
    return false;
}

std::unique_ptr<juce::LocalisedStrings> createBuiltInTranslationTable()
{
    int size = 0;
    const char* data = BinaryData::getNamedResource ("en_us_txt", size);
    const auto text = data != nullptr ? juce::String::fromUTF8 (data, size) : juce::String();
    return std::make_unique<juce::LocalisedStrings> (text, true);
}

std::unique_ptr<juce::LocalisedStrings> chooseTranslationTable (const juce::File& languageFolder,
                                                                bool displayIsNonJapanese)
{
    // The file system lists a folder in no particular order; name order makes the choice repeatable.
    std::vector<juce::File> files;
    if (languageFolder.isDirectory())
        for (const auto& file :
             languageFolder.findChildFiles (juce::File::findFiles, false, LanguageFiles::filePattern))
            files.push_back (file);
    std::sort (files.begin(), files.end(),
               [] (const juce::File& a, const juce::File& b) { return a.getFileName() < b.getFileName(); });

    // Each table is parsed only when every earlier one failed to match, so the ones after the
    // match are never built; the ones before it are freed as the walk goes on.
    for (const auto& file : files)
    {
        // An unreadable file reads as empty text: a table without language or countries.
        auto table = std::make_unique<juce::LocalisedStrings> (file.loadFileAsString(), true);
        if (translationMatchesClass (*table, displayIsNonJapanese))
            return table;
    }
    return createBuiltInTranslationTable();
}

void installTranslationTable()
{
    auto table = chooseTranslationTable (LanguageFiles::folder(), isDisplayLanguageNonJapanese());
    juce::LocalisedStrings::setCurrentMappings (table.release());
}
}   // namespace QO
