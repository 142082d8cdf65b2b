/*
 * Reads the machine id and login name afresh on each call, unless an override is set, which then
 * replaces both. The override is shared state under one mutex, which read() releases before it
 * touches files or the user database.
 */
#include "plugin/platform/UserIdentity.h"

#include <mutex>
#include <pwd.h>
#include <unistd.h>

namespace UserIdentity
{
namespace
{
std::mutex overrideMutex;
std::optional<Facts> factsOverride;

/** The first line of a small system file, trimmed; empty when it cannot be read. */
juce::String readIdFile (const char* path)
{
    const juce::File file (path);
    // A file over 4096 bytes counts as unreadable and is not loaded.
    if (! file.existsAsFile() || file.getSize() > 4096)
        return {};
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return {};
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());
    return text.upToFirstOccurrenceOf ("\n", false, false).trim();
}

juce::String loginName()
{
    long size = sysconf (_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when the system names no limit, so a size is chosen here.
    if (size <= 0)
        size = 16384;
    juce::HeapBlock<char> buffer ((size_t) size);
    passwd entry {};
    passwd* result = nullptr;
    // getpwuid_r also returns 0 when the user has no entry; only the null result tells that apart.
    if (getpwuid_r (geteuid(), &entry, buffer.get(), (size_t) size, &result) == 0 && result != nullptr
        && result->pw_name != nullptr)
        return juce::String::fromUTF8 (result->pw_name);
    return {};
}
}   // namespace

Facts read()
{
    {
        const std::lock_guard<std::mutex> lock (overrideMutex);
        if (factsOverride)
            return *factsOverride;
    }
    Facts facts;
    facts.machineId = readIdFile ("/etc/machine-id");
    if (facts.machineId.isEmpty())
        facts.machineId = readIdFile ("/var/lib/dbus/machine-id");
    facts.loginName = loginName();
    return facts;
}

void setForTesting (std::optional<Facts> facts)
{
    const std::lock_guard<std::mutex> lock (overrideMutex);
    factsOverride = std::move (facts);
}
}   // namespace UserIdentity
