/*
 * Settles the display language from the test override or else the platform's tag, and caches its
 * class; one mutex guards both override and cache.
 */
#include "settings/DisplayLanguage.h"

#include "settings/platform/LocaleLanguage.h"

#include <mutex>
#include <optional>

namespace
{
std::mutex languageMutex;
juce::String languageOverride;
std::optional<bool> cachedNonJapanese;
}   // namespace

juce::String getDisplayLanguage()
{
    {
        std::lock_guard<std::mutex> lock (languageMutex);
        if (languageOverride.isNotEmpty())
            return languageOverride;
    }
    return DisplayLanguage::userMessagesLanguageTag();
}

bool isLanguageNonJapanese (const juce::String& language)
{
    const auto lower = language.toLowerCase();
    // The hyphen keeps longer codes out: "ja-JP" lowers to "ja-jp" and gives false, while "jav"
    // gives true, as does an empty text.
    return ! (lower == "ja" || lower == "jpn" || lower.startsWith ("ja-"));
}

bool isDisplayLanguageNonJapanese()
{
    std::lock_guard<std::mutex> lock (languageMutex);
    // The platform is asked with the non-recursive mutex held, so that lookup must not call back
    // into these functions.
    if (! cachedNonJapanese.has_value())
        cachedNonJapanese = isLanguageNonJapanese (
            languageOverride.isNotEmpty() ? languageOverride : DisplayLanguage::userMessagesLanguageTag());
    return *cachedNonJapanese;
}

namespace DisplayLanguage
{
void setOverrideForTesting (const juce::String& language)
{
    std::lock_guard<std::mutex> lock (languageMutex);
    languageOverride = language;
    cachedNonJapanese.reset();
}
}   // namespace DisplayLanguage
