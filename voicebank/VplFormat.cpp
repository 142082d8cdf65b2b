#include "voicebank/VplFormat.h"

#include "settings/OutsideJson.h"
#include "synthlib/core/ModelFile.h"
#include "voicebank/VoiceBankSettings.h"

#include <juce_cryptography/juce_cryptography.h>
#include <utf8.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#ifndef QO_VPL_KEY_EXPONENT
#define QO_VPL_KEY_EXPONENT ""
#endif
#ifndef QO_VPL_KEY_MODULUS
#define QO_VPL_KEY_MODULUS ""
#endif

namespace VoiceBank::VplFormat
{
namespace
{
std::mutex keyOverrideMutex;
juce::String keyOverride;

// Failure messages, put together when needed.
juce::String noKeyMessage()
{
    return juce::String ("No verification key") + " is set for voice-bank resources.";
}
juce::String malformedBlockMessage()
{
    return juce::String ("The signed block") + " is malformed: its lengths do not fit its size.";
}
juce::String verificationMessage()
{
    return juce::String ("The signed block") + " failed verification.";
}
juce::String conversionMessage()
{
    return juce::String ("The signed block's text") + " is not UTF-8.";
}
juce::String openMessage (const juce::File& file)
{
    return juce::String ("Cannot open ") + "the component metadata file " + file.getFullPathName() + ".";
}
juce::String formatMessage()
{
    return juce::String ("The component metadata file") + " is not in the vpl format.";
}
juce::String versionMessage()
{
    return juce::String ("The component metadata file") + " has an unsupported format version.";
}
juce::String contentMessage()
{
    return juce::String ("The component metadata") + " is not a valid document.";
}

void setError (juce::String& errorText, const juce::String& message)
{
    errorText = message.isNotEmpty() ? message : juce::String ("Unknown Error");
}

uint32_t readLE32 (const uint8_t* p) noexcept
{
    return uint32_t (p[0]) | uint32_t (p[1]) << 8 | uint32_t (p[2]) << 16 | uint32_t (p[3]) << 24;
}

// The two parts of the verification key text, parsed the way the framework's key parses them.
struct VerificationKey : juce::RSAKey
{
    explicit VerificationKey (const juce::String& text)
    {
        if (! text.containsChar (','))
            return;   // both parts stay zero
        part1.parseString (text.upToFirstOccurrenceOf (",", false, false), 16);
        part2.parseString (text.fromFirstOccurrenceOf (",", false, false), 16);
    }

    bool hasZeroPart() const { return part1.isZero() || part2.isZero(); }
    int modulusBytes() const { return (part2.getHighestBit() + 8) / 8; }
};

// 0 when the stream ends first.
bool readInt32 (juce::InputStream& in, int32_t& value)
{
    uint8_t bytes[4];
    if (in.read (bytes, 4) != 4)
        return false;
    value = int32_t (readLE32 (bytes));
    return true;
}

bool hasKey (const juce::var& object, const char* key)
{
    return object.getDynamicObject()->hasProperty (key);
}
}   // namespace

//==============================================================================
void scramblePayload (uint8_t* bytes, size_t size) noexcept
{
    // The model container's xorshift128 keystream, started from the four vpl seed words.
    Dorn::ModelKeystream keystream (Settings::kVplScramblerSeed[0]);
    keystream.y = Settings::kVplScramblerSeed[1];
    keystream.z = Settings::kVplScramblerSeed[2];
    keystream.w = Settings::kVplScramblerSeed[3];
    auto next = [&keystream] { return keystream.next(); };

    size_t i = 0;
    for (; i + 4 <= size; i += 4)
    {
        const uint32_t word = readLE32 (bytes + i) ^ next();
        for (int b = 0; b < 4; ++b)
            bytes[i + size_t (b)] = uint8_t (word >> (8 * b));
    }
    if (i < size)
    {
        uint32_t word = 0;
        for (size_t b = 0; i + b < size; ++b)
            word |= uint32_t (bytes[i + b]) << (8 * b);
        word ^= next();
        for (size_t b = 0; i + b < size; ++b)
            bytes[i + b] = uint8_t (word >> (8 * b));
    }
}

juce::String vplVerificationKey()
{
    {
        std::lock_guard<std::mutex> lock (keyOverrideMutex);
        if (keyOverride.isNotEmpty())
            return keyOverride;
    }
    const juce::String exponent (QO_VPL_KEY_EXPONENT), modulus (QO_VPL_KEY_MODULUS);
    if (exponent.isEmpty() && modulus.isEmpty())
        return {};
    return exponent + "," + modulus;
}

void setVerificationKeyOverride (const juce::String& keyText)
{
    std::lock_guard<std::mutex> lock (keyOverrideMutex);
    keyOverride = keyText;
}

//==============================================================================
void unpackSignedBlock (juce::String& errorText, const juce::MemoryBlock& block, juce::String& text)
{
    const auto keyText = vplVerificationKey();
    if (keyText.isEmpty())
        return setError (errorText, noKeyMessage());

    // Lengths, in 64 bits so no sum can wrap.
    const auto* bytes = static_cast<const uint8_t*> (block.getData());
    const uint64_t n = block.getSize();
    if (n < 4)
        return setError (errorText, malformedBlockMessage());
    const uint64_t signatureLength = readLE32 (bytes);
    if (n < 8 + signatureLength)
        return setError (errorText, malformedBlockMessage());
    const uint64_t payloadLength = readLE32 (bytes + 4 + signatureLength);
    if (n < 8 + signatureLength + payloadLength)
        return setError (errorText, malformedBlockMessage());
    const uint8_t* payload = bytes + 8 + signatureLength;

    // The signature must decrypt to the digest of the payload as stored (still scrambled). Zero key
    // parts, a zero signature and a signature longer than the modulus fail before any big-number work.
    const VerificationKey key (keyText);
    if (key.hasZeroPart() || signatureLength > uint64_t (key.modulusBytes()))
        return setError (errorText, verificationMessage());
    juce::BigInteger signature;
    signature.loadFromMemoryBlock (juce::MemoryBlock (bytes + 4, size_t (signatureLength)));
    if (signature.isZero() || signature.isNegative() || ! key.applyToValue (signature))
        return setError (errorText, verificationMessage());
    juce::BigInteger digest;
    digest.loadFromMemoryBlock (juce::MD5 (payload, size_t (payloadLength)).getRawChecksumData());
    if (signature != digest)
        return setError (errorText, verificationMessage());

    std::vector<uint8_t> plain (payload, payload + payloadLength);
    scramblePayload (plain.data(), plain.size());
    const auto end = std::find (plain.begin(), plain.end(), uint8_t (0));
    if (! utf8::is_valid (plain.begin(), end))
        return setError (errorText, conversionMessage());

    text = juce::String::fromUTF8 (reinterpret_cast<const char*> (plain.data()), int (end - plain.begin()));
    errorText = juce::String();
}

//==============================================================================
void readComponentMetadata (juce::String& errorText, const juce::File& file, juce::String& jsonText)
{
    juce::FileInputStream in (file);
    if (in.failedToOpen())
        return setError (errorText, openMessage (file));

    InternalSpecs::Header_origin header;
    char magic[3] = {};
    if (in.read (magic, 3) != 3 || std::memcmp (magic, header.magic.data(), 3) != 0)
        return setError (errorText, formatMessage());
    if (in.read (&header.version, 1) != 1 || header.version != 1)
        return setError (errorText, versionMessage());
    if (! readInt32 (in, header.dataOffset) || ! readInt32 (in, header.dataSize))
        return setError (errorText, formatMessage());

    // The signed block runs from dataOffset exactly to the end of the file.
    const uint32_t dataSize = uint32_t (header.dataSize);
    if (header.dataOffset < 0 || dataSize > kMaxSignedBlockSize || ! in.setPosition (header.dataOffset))
        return setError (errorText, formatMessage());
    const int64_t total = in.getTotalLength();
    if (total < 0 || total - int64_t (header.dataOffset) != int64_t (dataSize))
        return setError (errorText, formatMessage());
    juce::MemoryBlock block;
    if (in.readIntoMemoryBlock (block, ssize_t (dataSize)) != size_t (dataSize))
        return setError (errorText, formatMessage());

    juce::String blockError, text;
    unpackSignedBlock (blockError, block, text);   // a failed block leaves the text empty

    juce::var document;
    if (text.isNotEmpty())
    {
        const auto reading = OutsideText::parseJson (text, kMaxMetadataNesting);
        if (reading.refused())
            return setError (errorText, formatMessage());
        document = reading.value;
        if (document.isVoid() && text.trim() != "null")
            return setError (errorText, formatMessage());
    }

    if (document.getDynamicObject() == nullptr)   // an array counts as an "object" to isObject()
        return setError (errorText, contentMessage());
    if (! hasKey (document, "schemaVersion") || document["schemaVersion"].toString() != "1.0.0")
        return setError (errorText, contentMessage());
    for (const char* key : { "componentId", "texts", "image", "thumbnail", "vmot", "imageShadow" })
        if (! hasKey (document, key))
            return setError (errorText, contentMessage());

    jsonText = text;
    errorText = juce::String();
}
}   // namespace VoiceBank::VplFormat
