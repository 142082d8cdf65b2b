#pragma once
// The display-language class. The instrument knows two classes, Japanese and everything else; the class
// chooses the localisation file and the language of voice-bank texts. Callable from any thread.
#include <juce_core/juce_core.h>

/** The user's display language as a tag such as "ja-JP" or "en-US" (from the platform layer), or
    the forced value while a test override is set. */
juce::String getDisplayLanguage();

/** True unless the display language, lower-cased, is "ja" or "jpn" or begins with "ja-". Computed once
    per process (again after a test override changes). */
bool isDisplayLanguageNonJapanese();

/** The rule on one language text: false for "ja", "jpn" and anything beginning with "ja-", ignoring case. */
bool isLanguageNonJapanese (const juce::String& language);

namespace DisplayLanguage
{
/** Forces the display language for tests; an empty text restores the platform's answer. Either way
    the cached class is computed anew on the next call. */
void setOverrideForTesting (const juce::String& language);
}   // namespace DisplayLanguage
