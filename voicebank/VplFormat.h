#pragma once
// The vpl resource format: a plain origin header (magic "VPL", version, offset and size of a signed
// block) and the signed block (an RSA signature of the MD5 digest of a scrambled payload, then the
// payload). It carries a voice bank's component metadata document. Readers report failure through
// an error text that is empty on success and never empty on failure, and leave their outputs as they
// were on failure. Every function here keeps no state and may run on any thread.
#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>

namespace VoiceBank::VplFormat
{
namespace InternalSpecs
{
class Header_origin
{
public:
    Header_origin() = default;
    virtual ~Header_origin() = default;

    /** Always 0; nothing relies on it. */
    virtual int reservedQuery() const { return 0; }

    std::string magic { "VPL" };
    uint8_t version = 0;
    int32_t dataOffset = 0;
    int32_t dataSize = 0;
};
}   // namespace InternalSpecs

/** The nesting a component metadata document may reach before it is refused unread. */
inline constexpr int kMaxMetadataNesting = 256;

/** The largest signed block a vpl file may declare. */
inline constexpr uint32_t kMaxSignedBlockSize = 16u * 1024u * 1024u;

/** Checks a signed block against the verification key and answers its unscrambled payload as text.
    Lengths that do not fit the block, a signature longer than the key's modulus, a digest that does
    not match and a payload that is not UTF-8 each fail with their own message; `text` is then
    unchanged. Bytes after the payload are ignored. */
void unpackSignedBlock (juce::String& errorText, const juce::MemoryBlock& block, juce::String& text);

/** Reads a vpl file and answers the component metadata document's text once it has checked the header,
    the signed block, that the text is a JSON object with "schemaVersion" "1.0.0", and that it has
    "componentId", "texts", "image", "thumbnail", "vmot" and "imageShadow". Throws nothing but
    std::bad_alloc. */
void readComponentMetadata (juce::String& errorText, const juce::File& file, juce::String& jsonText);

/** The payload keystream: xorshift128 from the scrambler seed, XORed over the bytes in place (whole
    little-endian words first, then the 1 to 3 bytes left). Applying it twice restores the bytes. */
void scramblePayload (uint8_t* bytes, size_t size) noexcept;

/** The verification key text (exponent and modulus in hexadecimal, separated by a comma): the override
    when one is set, else the key this build was configured with (empty when none). */
juce::String vplVerificationKey();

/** Sets the verification key for tests and tools; an empty text restores the configured key. */
void setVerificationKeyOverride (const juce::String& keyText);
}   // namespace VoiceBank::VplFormat
