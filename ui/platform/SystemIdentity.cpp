#include "ui/platform/SystemIdentity.h"

namespace QO::SystemIdentity
{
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
    return manufacturerFrom (juce::File ("/sys/class/dmi/id/sys_vendor"));
}

juce::String manufacturerFrom (const juce::File& vendorFile)
{
    // The firmware's entry is one short line; read no more than a line's worth of it.
    juce::FileInputStream in (vendorFile);
    if (! in.openedOk())
        return "Unknown";
    juce::MemoryBlock block;
    in.readIntoMemoryBlock (block, 256);
    const auto line = juce::String::fromUTF8 ((const char*) block.getData(), (int) block.getSize())
                          .upToFirstOccurrenceOf ("\n", false, false)
                          .trim();
    return line.isNotEmpty() ? line : juce::String ("Unknown");
}
}   // namespace QO::SystemIdentity
