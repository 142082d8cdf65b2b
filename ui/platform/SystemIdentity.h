#pragma once
// What the system reports say about the platform: its name, the operating system, the machine's maker and model,
// and the user's locale. On Linux the framework's own queries answer nothing for the model, and the locale ones
// switch the whole process's locale while they read it, so they are read here from the firmware's entries and the
// locale environment. Where they are read from has a code-level override for tests.
#include <juce_core/juce_core.h>

namespace QO::SystemIdentity
{
/** The platform's name after the product version ("Linux"). */
juce::String platformName();

/** The operating system as the framework names it. */
juce::String operatingSystem();

/** The machine's maker from the firmware's system vendor entry, "Unknown" when there is none. */
juce::String manufacturer();

/** The maker read from a system vendor file: its first line, trimmed; "Unknown" when the file is missing,
    unreadable or blank. */
juce::String manufacturerFrom (const juce::File& vendorFile);

/** The machine's model from the firmware's product name entry; empty when there is none or it cannot be read. */
juce::String deviceDescription();

/** The first line of a firmware entry, trimmed; empty when the file is missing, unreadable or blank. */
juce::String firmwareEntry (const juce::File& entryFile);

/** The folder of the firmware's identification entries ("sys_vendor", "product_name"): /sys/class/dmi/id, or the
    folder a test set. */
juce::File firmwareFolder();

/** Reads the firmware's entries from another folder (tests); a default File restores /sys/class/dmi/id. */
void setFirmwareFolderForTesting (const juce::File& folder);

/** The user's locale name as the environment selects it for messages: LC_ALL, else LC_MESSAGES, else LANG, the
    first one set and not empty; empty when none is. */
juce::String userLocaleName();

/** The language of a locale name: "en_GB.UTF-8" -> "en", "sr_RS@latin" -> "sr"; empty for "C", "POSIX", a name
    that starts with neither a letter nor a language ("C.UTF-8") and the empty name. */
juce::String languageOfLocale (const juce::String& localeName);

/** The territory of a locale name: "en_GB.UTF-8" -> "GB", "de_AT@euro" -> "AT"; empty when the name has none. */
juce::String regionOfLocale (const juce::String& localeName);

/** The user's language and region, from userLocaleName. */
juce::String userLanguage();
juce::String userRegion();

/** The display language the instrument chooses its texts by (the display-language class's tag); empty when it is
    the "C" locale, which names no language. */
juce::String displayLanguage();

/** Reads the locale's environment variables through this function instead of the process's environment (tests);
    nullptr restores it. The function answers null for a variable that is not set. */
void setEnvironmentForTesting (const char* (*variable) (const char* name));
}   // namespace QO::SystemIdentity
