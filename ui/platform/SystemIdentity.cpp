/*
 * Answers questions about the machine and the user's locale from small firmware files and
 * environment variables. The maker and model calls take the place from firmwareFolder and the text
 * from firmwareEntry; the language and region calls fetch one locale name and cut it up. Two
 * replaceable sources, a folder under a mutex and an atomic function pointer, decide where these
 * raw values come from.
 */
#include "ui/platform/SystemIdentity.h"

#include "settings/DisplayLanguage.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace QO::SystemIdentity
{
namespace
{
std::mutex firmwareMutex;
juce::File firmwareOverride;   // under firmwareMutex; a default File reads the system's folder

const char* processVariable (const char* name)
{
    return std::getenv (name);
}

std::atomic<const char* (*) (const char*)> environmentVariable { &processVariable };

/** The part of a locale name before its codeset and modifier: "en_GB.UTF-8@euro" -> "en_GB". */
juce::String languageAndTerritory (const juce::String& localeName)
{
    return localeName.upToFirstOccurrenceOf (".", false, false).upToFirstOccurrenceOf ("@", false, false).trim();
}
}   // namespace

juce::String platformName()
{
    return "Linux";
}

juce::String operatingSystem()
{
    return juce::SystemStats::getOperatingSystemName();
}

juce::String manufacturer()
{
    return manufacturerFrom (firmwareFolder().getChildFile ("sys_vendor"));
}

juce::String manufacturerFrom (const juce::File& vendorFile)
{
    const auto maker = firmwareEntry (vendorFile);
    return maker.isNotEmpty() ? maker : juce::String ("Unknown");
}

juce::String deviceDescription()
{
    return firmwareEntry (firmwareFolder().getChildFile ("product_name"));
}

juce::String firmwareEntry (const juce::File& entryFile)
{
    // The firmware's entry is one short line; read no more than a line's worth of it.
    juce::FileInputStream in (entryFile);
    if (! in.openedOk())
        return {};
    juce::MemoryBlock block;
    in.readIntoMemoryBlock (block, 256);
    return juce::String::fromUTF8 ((const char*) block.getData(), (int) block.getSize())
        .upToFirstOccurrenceOf ("\n", false, false)
        .trim();
}

juce::File firmwareFolder()
{
    // The folder is returned by value, so the lock covers only the copy and not the reading of the
    // file.
    const std::lock_guard<std::mutex> lock (firmwareMutex);
    return firmwareOverride != juce::File() ? firmwareOverride : juce::File ("/sys/class/dmi/id");
}

void setFirmwareFolderForTesting (const juce::File& folder)
{
    const std::lock_guard<std::mutex> lock (firmwareMutex);
    firmwareOverride = folder;
}

juce::String userLocaleName()
{
    const auto variable = environmentVariable.load();
    // A variable set to empty text counts as unset: with LC_ALL="" and LC_MESSAGES unset,
    // LANG=de_DE.UTF-8 decides.
    for (const char* name : { "LC_ALL", "LC_MESSAGES", "LANG" })
        if (const char* value = variable (name); value != nullptr && *value != 0)
            return juce::String::fromUTF8 (value);
    return {};
}

juce::String languageOfLocale (const juce::String& localeName)
{
    // "sr_RS@latin" is cut to "sr_RS" and then to "sr"; "C.UTF-8" is cut to "C", which is refused
    // below.
    const auto language = languageAndTerritory (localeName).upToFirstOccurrenceOf ("_", false, false);
    if (language.isEmpty() || language == "C" || language == "POSIX"
        || ! language.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"))
        return {};
    return language;
}

juce::String regionOfLocale (const juce::String& localeName)
{
    // Without a usable language the region is dropped too: "12_GB" gives nothing, not "GB".
    if (languageOfLocale (localeName).isEmpty())
        return {};
    return languageAndTerritory (localeName).fromFirstOccurrenceOf ("_", false, false);
}

juce::String userLanguage()
{
    return languageOfLocale (userLocaleName());
}

juce::String userRegion()
{
    return regionOfLocale (userLocaleName());
}

juce::String displayLanguage()
{
    const auto tag = getDisplayLanguage();
    return tag == "C" ? juce::String() : tag;
}

void setEnvironmentForTesting (const char* (*variable) (const char* name))
{
    // Null is replaced here, so the stored pointer is never null and userLocaleName can call it
    // unchecked.
    environmentVariable.store (variable != nullptr ? variable : &processVariable);
}
}   // namespace QO::SystemIdentity
