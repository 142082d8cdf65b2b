#include "voicebank/VoiceRegistry.h"

#include "voicebank/VoiceBankSettings.h"
#include "voicebank/platform/PropertyList.h"

#include <mutex>

namespace kivra::component
{
namespace
{
std::mutex registryOverrideMutex;
juce::File registryFileOverride;

[[noreturn]] void notProvided()
{
    throw vassert::DoNotCallThis();
}

std::optional<std::wstring> textAttribute (const VoiceBank::PropertyListValue& entry, const char* key)
{
    const auto* value = entry.find (key);
    return value != nullptr ? value->toUtf32() : std::nullopt;
}

std::optional<uint32_t> numberAttribute (const VoiceBank::PropertyListValue& entry, const char* key)
{
    const auto* value = entry.find (key);
    return value != nullptr ? value->toUInt32() : std::nullopt;
}
}   // namespace

//==============================================================================
Voice::Voice (VoiceAttributes a)
    : id (std::move (a.id))
    , name (std::move (a.name))
    , text2 (std::move (a.text2))
    , text3 (std::move (a.text3))
    , relativePath (std::move (a.relativePath))
    , text5 (std::move (a.text5))
    , packedSingerIds (a.packedSingerIds)
    , timingSingerId (a.timingSingerId)
    , baseFolder (std::move (a.baseFolder))
    , versionMajor (a.versionMajor)
    , versionMinor (a.versionMinor)
    , versionThird (a.versionThird)
{
}

void Voice::getVersion (int32_t& major, int32_t& minor, int32_t& third) const
{
    major = versionMajor;
    minor = versionMinor;
    third = versionThird;
}

void Voice::notProvided1() const
{
    notProvided();
}
void Voice::notProvided2() const
{
    notProvided();
}
void Voice::notProvided10() const
{
    notProvided();
}
void Voice::notProvided11() const
{
    notProvided();
}
void Voice::notProvided12() const
{
    notProvided();
}
void Voice::notProvided14() const
{
    notProvided();
}
void Voice::notProvided15() const
{
    notProvided();
}
void Voice::notProvided16() const
{
    notProvided();
}
void Voice::notProvided18() const
{
    notProvided();
}

//==============================================================================
VoiceList::~VoiceList()
{
    while (! voices.empty())
        voices.pop_back();   // last to first
}

bool VoiceList::reload()
{
    auto read = readVoiceRegistry();
    if (! read)
        return false;
    while (! voices.empty())
        voices.pop_back();
    voices = std::move (*read);
    return true;
}

Tazir5::IVoiceBank* VoiceList::getVoice (const uint64_t& index) const
{
    return index < voices.size() ? voices[size_t (index)].get() : nullptr;
}

Tazir5::IVoiceBank* VoiceList::findVoice (const wchar_t* id) const
{
    for (const auto& voice : voices)
        if (voice->getId() == id)
            return voice.get();
    return nullptr;
}

void VoiceList::notProvided1() const
{
    notProvided();
}
void VoiceList::notProvided2() const
{
    notProvided();
}
void VoiceList::notProvided4() const
{
    notProvided();
}
void VoiceList::notProvided7() const
{
    notProvided();
}
void VoiceList::notProvided8() const
{
    notProvided();
}
void VoiceList::notProvided9() const
{
    notProvided();
}
void VoiceList::notProvided10() const
{
    notProvided();
}
void VoiceList::notProvided11() const
{
    notProvided();
}
void VoiceList::notProvided12() const
{
    notProvided();
}
void VoiceList::notProvided13() const
{
    notProvided();
}
void VoiceList::notProvided14() const
{
    notProvided();
}
void VoiceList::notProvided15() const
{
    notProvided();
}
void VoiceList::notProvided16() const
{
    notProvided();
}
void VoiceList::notProvided17() const
{
    notProvided();
}
void VoiceList::notProvided18() const
{
    notProvided();
}

//==============================================================================
juce::File getVoiceRegistryFile()
{
    {
        std::lock_guard<std::mutex> lock (registryOverrideMutex);
        if (registryFileOverride != juce::File())
            return registryFileOverride;
    }
    auto file = VoiceBank::localLibraryFolder();
    if (file == juce::File())
        return {};
    for (const auto& part : VoiceBank::Settings::registryFolderParts())
        file = file.getChildFile (juce::String (part));
    return file.getChildFile (juce::String (VoiceBank::Settings::registryFileName()));
}

void setVoiceRegistryFileOverride (const juce::File& file)
{
    std::lock_guard<std::mutex> lock (registryOverrideMutex);
    registryFileOverride = file;
}

std::optional<VoiceRecords> readVoiceRegistry()
{
    namespace S = VoiceBank::Settings;
    const auto file = getVoiceRegistryFile();
    if (file == juce::File())
        return std::nullopt;
    const auto root = VoiceBank::readPropertyListFile (file);
    if (! root)
        return std::nullopt;
    const auto* section = root->find (S::kRegistrySectionKey);
    if (section == nullptr || ! section->isDictionary())
        return std::nullopt;
    const auto* table = section->find (S::kRegistryVoiceTableKey);
    if (table == nullptr || ! table->isDictionary())
        return std::nullopt;

    VoiceRecords voices;
    for (const auto& [key, value] : table->entries())
    {
        if (! value->isDictionary())
            continue;
        const auto id = VoiceBank::utf8ToUtf32 (*key);
        if (! id)
            continue;
        if (auto voice = parseVoiceEntry (*value, *id))
            voices.push_back (std::move (voice));
    }
    return voices;
}

std::unique_ptr<Voice> parseVoiceEntry (const VoiceBank::PropertyListValue& entry, const std::wstring& id)
{
    namespace S = VoiceBank::Settings;
    VoiceAttributes a;
    a.id = id.substr (0, id.find (L'\0'));

    const auto name = textAttribute (entry, S::kVoiceNameKey);
    const auto text2 = textAttribute (entry, S::kVoiceText2Key);
    const auto text3 = textAttribute (entry, S::kVoiceText3Key);
    const auto relativePath = textAttribute (entry, S::kVoiceRelativePathKey);
    const auto text5 = textAttribute (entry, S::kVoiceText5Key);
    const auto singerIds = numberAttribute (entry, S::kVoiceSingerIdsKey);
    const auto timingSinger = numberAttribute (entry, S::kVoiceTimingSingerKey);
    const auto baseFolder = textAttribute (entry, S::kVoiceBaseFolderKey);
    if (! name || ! text2 || ! text3 || ! relativePath || ! text5 || ! singerIds || ! baseFolder)
        return nullptr;

    const auto* version = entry.find (S::kVoiceVersionKey);
    if (version == nullptr || ! version->isDictionary())
        return nullptr;
    const auto major = numberAttribute (*version, S::kVersionMajorKey);
    const auto minor = numberAttribute (*version, S::kVersionMinorKey);
    const auto third = numberAttribute (*version, S::kVersionThirdKey);
    if (! major || ! minor || ! third)
        return nullptr;

    a.name = *name;
    a.text2 = *text2;
    a.text3 = *text3;
    a.relativePath = *relativePath;
    a.text5 = *text5;
    a.packedSingerIds = *singerIds;
    a.timingSingerId = timingSinger.value_or (0u);
    a.baseFolder = *baseFolder;
    a.versionMajor = int32_t (*major);
    a.versionMinor = int32_t (*minor);
    a.versionThird = int32_t (*third);
    return std::make_unique<Voice> (std::move (a));
}
}   // namespace kivra::component
