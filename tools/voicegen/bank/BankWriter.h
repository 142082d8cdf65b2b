#pragma once
// Writes synthetic voice-bank installations the way the instrument reads them: the installed-voice
// registry (an XML property list), each voice's base folder with its model files, component folders
// with a signed vpl metadata file and pictures, and the shared default models. Every part of a vpl file
// and every registry value can be set by hand, so tests can write damaged files of each kind.
// This part of voicegen links JUCE for RSA and MD5; the rest of voicegen stays free of it.
#include <juce_core/juce_core.h>
#include <juce_cryptography/juce_cryptography.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace voicegen
{
//==============================================================================
struct SigningKeys
{
    juce::RSAKey publicKey, privateKey;
};

/** A key pair of `bits` bits drawn deterministically from `seed`. */
SigningKeys makeSigningKeys (int bits, uint32_t seed);

//==============================================================================
/** A property-list value: dictionary (ordered keys), string, integer, real or truth value. Integers and
    reals are kept as the text written, so a test can write any text there. */
class PlistValue
{
public:
    static PlistValue string (std::string text);
    static PlistValue integer (std::string text);
    static PlistValue integer (int64_t value) { return integer (std::to_string (value)); }
    static PlistValue real (std::string text);
    static PlistValue boolean (bool value);
    static PlistValue dictionary();

    /** Sets a key of a dictionary (replacing its value when present, else appending). */
    PlistValue& set (const std::string& key, PlistValue value);
    /** Removes a key of a dictionary. */
    PlistValue& remove (const std::string& key);
    /** A dictionary's value under `key`, or null. */
    PlistValue* find (const std::string& key);

    /** The value as XML elements. */
    std::string toXml() const;

    /** A whole property-list document with this value as its root. */
    std::string toDocument() const;

private:
    enum class Kind
    {
        dictionary,
        string,
        integer,
        real,
        boolean
    } kind = Kind::string;
    std::string text;
    std::vector<std::pair<std::string, PlistValue>> members;
};

//==============================================================================
/** Every field of a vpl file. Unset lengths and offsets are computed from the parts. */
struct VplFile
{
    std::string magic = "VPL";
    uint8_t version = 1;
    std::optional<int32_t> dataOffset;         ///< default: right after the header and the gap
    std::optional<uint32_t> dataSize;          ///< default: the signed block's real size
    std::vector<uint8_t> gap;                  ///< bytes between the header and the signed block
    std::optional<uint32_t> signatureLength;   ///< default: signature.size()
    std::vector<uint8_t> signature;            ///< little-endian
    std::optional<uint32_t> payloadLength;     ///< default: payload.size()
    std::vector<uint8_t> payload;              ///< scrambled
    std::vector<uint8_t> trailing;             ///< ignored bytes after the payload, inside the block
};

/** The signature of a scrambled payload: the MD5 digest of the bytes as stored, raised to the private
    key, little-endian. */
std::vector<uint8_t> signPayload (const std::vector<uint8_t>& scrambledPayload, const juce::RSAKey& privateKey);

/** A vpl file carrying `text`, scrambled and signed with `privateKey`. */
VplFile makeSignedVpl (const std::string& text, const juce::RSAKey& privateKey);

/** The signed block alone (signature length, signature, payload length, payload, trailing bytes). */
std::vector<uint8_t> encodeSignedBlock (const VplFile& file);

/** The file's bytes. */
std::vector<uint8_t> encodeVpl (const VplFile& file);

//==============================================================================
struct MetadataText
{
    std::string language, name, description;
};

/** A component metadata document of schema "1.0.0" with every key the reader requires. */
std::string componentMetadataJson (const std::string& componentId, const std::vector<MetadataText>& texts,
                                   const std::string& image, const std::string& thumbnail, const std::string& vmot,
                                   bool imageShadow);

//==============================================================================
/** One installed voice and what is written for it. */
struct VoiceSpec
{
    std::string id;
    std::string name;
    int32_t major = 6, minor = 5, third = 0;
    uint32_t singerIds = 0;
    std::optional<uint32_t> timingSinger;
    std::string text2, text3, text5;
    std::string relativePath = "voice/voice.vdb";   ///< below the base folder; models take its base name
    bool ownPitchModel = true;
    bool ownTimingModel = true;
    bool placeholderModels = false;   ///< a few bytes for every model (the scan only tests existence)
    /** The model files' bytes when given (for example the neutral voice's); an empty one is written as above. */
    std::vector<uint8_t> timbreModel, pitchModel, timingModel;
    int componentCandidate = 0;                ///< 0 or 1: which component folder; -1: none
    std::optional<std::string> metadataJson;   ///< default: English and Japanese texts, two pictures
    bool writeMetadataFile = true;
    uint32_t seed = 1;
};

/** The files of an installation below a common application-data root, laid out as the instrument
    expects them there. */
class BankInstallation
{
public:
    explicit BankInstallation (juce::File commonRoot);

    juce::File registryFile() const;
    juce::File baseFolder (const std::string& voiceId) const;
    /** The component folder of a voice in candidate 0 or 1. */
    juce::File componentFolder (const std::string& voiceId, int candidate = 0) const;
    juce::File sharedModelFolder() const;

    /** The registry entry of a voice (a dictionary of its attributes). */
    PlistValue registryEntry (const VoiceSpec& voice) const;

    /** A registry document with these entries (voice id, entry) in its voice table. */
    static PlistValue registryDocument (const std::vector<std::pair<std::string, PlistValue>>& entries);

    /** Writes a registry document. */
    void writeRegistry (const PlistValue& document) const;
    /** Writes the registry of these voices. */
    void writeRegistry (const std::vector<VoiceSpec>& voices) const;

    /** Writes a voice's base folder (models) and component folder (signed metadata, pictures). */
    void writeVoice (const VoiceSpec& voice, const juce::RSAKey& privateKey) const;

    /** Writes the shared default pitch and timing models (a few bytes each with `placeholders`). */
    void writeSharedModels (uint32_t seed, bool placeholders = false) const;

    /** The default metadata document of a voice. */
    static std::string defaultMetadata (const VoiceSpec& voice);

    const juce::File commonRoot;
};

/** A GUID text drawn deterministically from `seed`: the identifier of a generated voice. */
std::string voiceIdForSeed (uint32_t seed);

/** Writes bytes to a file, creating its folder; throws std::runtime_error when it cannot. */
void writeBytes (const juce::File& file, const std::vector<uint8_t>& bytes);
}   // namespace voicegen
