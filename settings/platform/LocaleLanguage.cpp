#include "settings/platform/LocaleLanguage.h"

#include <langinfo.h>
#include <locale.h>

namespace DisplayLanguage
{
juce::String languageTagFromLocaleName (const juce::String& localeName)
{
    auto name = localeName.upToFirstOccurrenceOf (".", false, false).upToFirstOccurrenceOf ("@", false, false);
    if (name.isEmpty() || name == "C" || name == "POSIX")
        return "C";
    return name.replaceCharacter ('_', '-');
}

juce::String userMessagesLanguageTag()
{
    // An empty name asks for the locale the environment selects; a category that names an uninstalled
    // locale makes newlocale fail, which reads as "C".
    locale_t messages = newlocale (LC_MESSAGES_MASK, "", static_cast<locale_t> (nullptr));
    if (messages == static_cast<locale_t> (nullptr))
        return "C";
    const char* name = nl_langinfo_l (_NL_LOCALE_NAME (LC_MESSAGES), messages);
    const auto tag = languageTagFromLocaleName (juce::String::fromUTF8 (name != nullptr ? name : ""));
    freelocale (messages);
    return tag;
}
}   // namespace DisplayLanguage
