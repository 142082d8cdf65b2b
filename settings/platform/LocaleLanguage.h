#pragma once
// Linux layer of the display language: the framework's own query answers locale identification names
// ("Japanese-Japan"), so the language is taken from the user's messages locale instead.
#include <juce_core/juce_core.h>

namespace DisplayLanguage
{
/** A POSIX locale name as a language tag: "ja_JP.UTF-8" -> "ja-JP", "en_US@euro" -> "en-US", "ja" -> "ja".
    "C", "POSIX" and an empty name answer "C". */
juce::String languageTagFromLocaleName (const juce::String& localeName);

/** The tag of the user's messages locale, as the environment selects it (LC_ALL, LC_MESSAGES, LANG). Built
    with newlocale, so the process locale is never changed; "C" when no locale is set or it is unavailable. */
juce::String userMessagesLanguageTag();
}   // namespace DisplayLanguage
