#include "settings/DeveloperSettings.h"

#include "settings/AppDataFolders.h"
#include "settings/OutsideJson.h"

#include <memory>

namespace
{
std::mutex holderMutex;
std::unique_ptr<DeveloperSettings> holder;

constexpr const char* keys[DeveloperSettings::numIndices] = {
    "enable_performance_view",
    "enable_musical_view_hud",
    "enable_auto_start_profiler_rozov_ar_engine",
    "enable_analytics_log",
    "enable_delete_analytics_log_file_on_shutdown",
};

// The file is one flat object of switches; text nested deeper is not a settings file.
constexpr int maxNesting = 16;
}   // namespace

const char* DeveloperSettings::keyOf (int index) noexcept
{
    return index >= 0 && index < numIndices ? keys[index] : nullptr;
}

DeveloperSettings& DeveloperSettings::getInstance()
{
    std::lock_guard<std::mutex> lock (holderMutex);
    if (holder == nullptr)
        holder.reset (new DeveloperSettings());
    return *holder;
}

void DeveloperSettings::deleteInstance()
{
    std::lock_guard<std::mutex> lock (holderMutex);
    holder.reset();
}

void DeveloperSettings::readFromUserFolder()
{
    const auto folder = getUserAppDataFolder();
    if (! folder.isDirectory())
        (void) folder.createDirectory();

    const auto file = folder.getChildFile ("developer.json");
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile() || ! file.hasReadAccess())
        return;

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return;
    readFromText (in.readEntireStreamAsString());
}

void DeveloperSettings::readFromText (const juce::String& jsonText)
{
    // Void when the text is not valid JSON or the shared guard refuses it (deep nesting, long numbers, bytes that
    // are not UTF-8).
    const auto parsed = OutsideText::parseJson (jsonText, maxNesting).value;
    for (int index = 0; index < numIndices; ++index)
        values[index] = parsed.isObject() ? parsed[juce::Identifier (keys[index])] : juce::var();
}

juce::var DeveloperSettings::getValue (int index) const
{
    const auto it = values.find (index);
    return it != values.end() ? it->second : juce::var();
}

bool DeveloperSettings::isEnabled (int index) const
{
    return (bool) getValue (index);
}
