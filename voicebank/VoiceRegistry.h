#pragma once
// The installed-voice registry: which voices are installed and where their files lie, read from the
// system-wide registry file into read-only voice records. The two interfaces are those of the voice
// database component; only part of them is provided here, and every other operation throws
// kivra::vassert::DoNotCallThis. A VoiceList is used by one thread at a time.
#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace VoiceBank
{
class PropertyListValue;
}

namespace Tazir5
{
/** One installed voice. Wide texts are the record's own NUL-terminated UTF-32 copies, valid while the
    record lives. */
class IVoiceBank
{
public:
    virtual void notProvided1() const = 0;
    virtual void notProvided2() const = 0;
    virtual const wchar_t* getId() const = 0;
    virtual const wchar_t* getText2() const = 0;
    virtual void getVersion (int32_t& major, int32_t& minor, int32_t& third) const = 0;
    virtual const wchar_t* getText5() const = 0;
    virtual const wchar_t* getBaseFolder() const = 0;
    virtual const wchar_t* getText3() const = 0;
    virtual const wchar_t* getName() const = 0;
    virtual void notProvided10() const = 0;
    virtual void notProvided11() const = 0;
    virtual void notProvided12() const = 0;
    /** Bits 0 to 7 of the singer-number word. */
    virtual uint8_t getDefaultSingerId() const = 0;
    virtual void notProvided14() const = 0;
    virtual void notProvided15() const = 0;
    virtual void notProvided16() const = 0;
    virtual const wchar_t* getRelativePath() const = 0;
    virtual void notProvided18() const = 0;
    virtual ~IVoiceBank() = default;
};

/** The list of installed voices. */
class IDatabaseManager
{
public:
    virtual void notProvided1() const = 0;
    virtual void notProvided2() const = 0;
    virtual uint64_t getNumVoices() const = 0;
    virtual void notProvided4() const = 0;
    /** The voice at `index`, or null when the index is not below the count. */
    virtual IVoiceBank* getVoice (const uint64_t& index) const = 0;
    /** The first voice whose getId() returned this very pointer; equal text at another address finds
        nothing. */
    virtual IVoiceBank* findVoice (const wchar_t* id) const = 0;
    virtual void notProvided7() const = 0;
    virtual void notProvided8() const = 0;
    virtual void notProvided9() const = 0;
    virtual void notProvided10() const = 0;
    virtual void notProvided11() const = 0;
    virtual void notProvided12() const = 0;
    virtual void notProvided13() const = 0;
    virtual void notProvided14() const = 0;
    virtual void notProvided15() const = 0;
    virtual void notProvided16() const = 0;
    virtual void notProvided17() const = 0;
    virtual void notProvided18() const = 0;
    virtual ~IDatabaseManager() = default;
};
}   // namespace Tazir5

namespace kivra
{
namespace vassert
{
/** Thrown by every voice-database operation this system does not provide; its what() is empty. */
class DoNotCallThis : public std::logic_error
{
public:
    DoNotCallThis()
        : std::logic_error ("")
    {
    }
};
}   // namespace vassert

namespace component
{
/** The attributes of one registry entry, as parseVoiceEntry reads them. */
struct VoiceAttributes
{
    std::wstring id, name, text2, text3, relativePath, text5, baseFolder;
    uint32_t packedSingerIds = 0;
    uint32_t timingSingerId = 0;
    int32_t versionMajor = 0, versionMinor = 0, versionThird = 0;
};

/** One installed voice, built complete by the registry reader and never changed afterwards. */
class Voice final : public Tazir5::IVoiceBank
{
public:
    explicit Voice (VoiceAttributes attributes);

    void notProvided1() const override;
    void notProvided2() const override;
    const wchar_t* getId() const override { return id.c_str(); }
    const wchar_t* getText2() const override { return text2.c_str(); }
    void getVersion (int32_t& major, int32_t& minor, int32_t& third) const override;
    const wchar_t* getText5() const override { return text5.c_str(); }
    const wchar_t* getBaseFolder() const override { return baseFolder.c_str(); }
    const wchar_t* getText3() const override { return text3.c_str(); }
    const wchar_t* getName() const override { return name.c_str(); }
    void notProvided10() const override;
    void notProvided11() const override;
    void notProvided12() const override;
    uint8_t getDefaultSingerId() const override { return uint8_t (packedSingerIds & 0xffu); }
    void notProvided14() const override;
    void notProvided15() const override;
    void notProvided16() const override;
    const wchar_t* getRelativePath() const override { return relativePath.c_str(); }
    void notProvided18() const override;

private:
    const std::wstring id, name, text2, text3, relativePath, text5;

public:
    /** Bits 0 to 7: the default singer; bits 8 to 31: the default pitch singer. */
    const uint32_t packedSingerIds;
    /** The singer of the voice's own timing model (bits 0 to 7 are used); 0 when the registry gives none. */
    const uint32_t timingSingerId;

private:
    const std::wstring baseFolder;

public:
    const int32_t versionMajor, versionMinor, versionThird;
};

using VoiceRecords = std::vector<std::unique_ptr<Voice>>;

/** The installed voices in the order the registry reader delivered them. */
class VoiceList final : public Tazir5::IDatabaseManager
{
public:
    VoiceList() = default;
    ~VoiceList() override;

    /** Reads the registry. On success replaces the voices (even by none) and answers true; on failure
        keeps the list as it was and answers false. */
    bool reload();

    void notProvided1() const override;
    void notProvided2() const override;
    uint64_t getNumVoices() const override { return uint64_t (voices.size()); }
    void notProvided4() const override;
    Tazir5::IVoiceBank* getVoice (const uint64_t& index) const override;
    Tazir5::IVoiceBank* findVoice (const wchar_t* id) const override;
    void notProvided7() const override;
    void notProvided8() const override;
    void notProvided9() const override;
    void notProvided10() const override;
    void notProvided11() const override;
    void notProvided12() const override;
    void notProvided13() const override;
    void notProvided14() const override;
    void notProvided15() const override;
    void notProvided16() const override;
    void notProvided17() const override;
    void notProvided18() const override;

    /** The concrete record at `index` (for the scan and the loader, which read its public data). */
    const Voice* getVoiceRecord (size_t index) const { return index < voices.size() ? voices[index].get() : nullptr; }

private:
    VoiceRecords voices;
};

/** The registry file: the override when one is set, else the file below the local Library folder (the
    common application-data root). An invalid File when there is no such folder. */
juce::File getVoiceRegistryFile();

/** Points the registry reader at another file (for tests); a default File restores the normal place. */
void setVoiceRegistryFileOverride (const juce::File& file);

/** Reads the registry file: nothing when the file is missing, unreadable, a binary property list, not a
    dictionary, or lacks its section or voice table; else the voices of every usable entry, in the
    order the entries stand in the file. */
std::optional<VoiceRecords> readVoiceRegistry();

/** One registry entry: a voice when every required attribute is there with the right kind, else null. */
std::unique_ptr<Voice> parseVoiceEntry (const VoiceBank::PropertyListValue& attributes, const std::wstring& id);
}   // namespace component
}   // namespace kivra
