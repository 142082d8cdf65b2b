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

namespace
{
/** Where the framework's table reader finds the quote that ends a text begun before `from`: the first quote not
    right after a backslash, or the line's end. -1 when `from` lies past the end, where the reader would go on
    reading whatever memory follows the line. */
int closingQuote (const juce::String& line, int from)
{
    const int length = line.length();
    if (from > length)
        return -1;
    juce::juce_wchar last = 0;
    auto c = line.getCharPointer() + from;
    for (int i = from; i < length; ++i)
    {
        const auto ch = c.getAndAdvance();
        if (ch == '"' && last != '\\')
            return i;
        last = ch;
    }
    return length;
}

/** The text without the lines that begin a quoted text and leave a quote open where the framework's reader looks
    for the next one: it would read past the end of such a line. They hold no translation either way. */
juce::String withoutOpenQuotes (const juce::String& text)
{
    juce::StringArray lines;
    lines.addLines (text);
    juce::StringArray kept;
    for (const auto& l : lines)
    {
        const auto line = l.trim();
        bool safe = true;
        if (line.startsWithChar ('"'))
        {
            const int original = closingQuote (line, 1);
            if (line.substring (1, original).isNotEmpty())
            {
                const int opening = closingQuote (line, original + 1);
                safe = opening >= 0 && closingQuote (line, opening + 1) >= 0;
            }
        }
        if (safe)
            kept.add (l);
    }
    return kept.joinIntoString ("\n");
}
}   // namespace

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
        auto table = std::make_unique<juce::LocalisedStrings> (withoutOpenQuotes (file.loadFileAsString()), true);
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
