#pragma once
// What the system report says about the platform: its name, the operating system and the machine's maker.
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
}   // namespace QO::SystemIdentity
