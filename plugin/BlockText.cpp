/*
 * Turns bytes into counted six-bit text and back. Both directions number the bits from the lowest
 * bit of the first byte, and both take the character count from one formula, so decode can reject
 * a text of the wrong length before it allocates anything. The byte FF becomes "1.+C": six set
 * bits give 63, the two left give 3.
 */
#include "plugin/BlockText.h"

namespace BlockText
{
namespace
{
int valueOfCharacter (juce::juce_wchar c) noexcept
{
    if (c == '.')
        return 0;
    if (c >= 'A' && c <= 'Z')
        return 1 + (int) (c - 'A');
    if (c >= 'a' && c <= 'z')
        return 27 + (int) (c - 'a');
    if (c >= '0' && c <= '9')
        return 53 + (int) (c - '0');
    if (c == '+')
        return 63;
    // Zero is a real value, that of ".", so failure needs a negative number.
    return -1;
}

uint64_t charactersForBytes (uint64_t numBytes) noexcept
{
    // Adding 5 rounds up: 1 byte needs 13 / 6 = 2 characters, 3 bytes need 29 / 6 = 4.
    return (numBytes * 8 + 5) / 6;
}
}   // namespace

juce::String encode (const void* data, size_t numBytes)
{
    const auto* bytes = static_cast<const uint8_t*> (data);
    const auto numChars = (size_t) charactersForBytes (numBytes);
    std::string out = std::to_string (numBytes) + ".";
    out.reserve (out.size() + numChars);

    for (size_t i = 0; i < numChars; ++i)
    {
        // Six bits starting at bit 6i, least significant bit first, zero past the last byte.
        int value = 0;
        for (int b = 0; b < 6; ++b)
        {
            const size_t bit = i * 6 + (size_t) b;
            const size_t byteIndex = bit >> 3;
            if (byteIndex < numBytes && ((bytes[byteIndex] >> (bit & 7)) & 1) != 0)
                value |= 1 << b;
        }
        out.push_back (alphabet[value]);
    }
    return juce::String (out);
}

juce::String encode (const juce::MemoryBlock& block)
{
    return encode (block.getData(), block.getSize());
}

std::optional<juce::MemoryBlock> decode (juce::StringRef text)
{
    const juce::String s (text);
    const int dot = s.indexOfChar ('.');
    // Also refuses a text that starts with the dot and so has no count. Later dots are payload.
    if (dot <= 0)
        return std::nullopt;

    // The count: plain decimal digits only, read in 64 bits and bounded by what the text can hold.
    uint64_t declared = 0;
    for (int i = 0; i < dot; ++i)
    {
        const auto c = s[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        declared = declared * 10 + (uint64_t) (c - '0');
        // Testing after each digit keeps the next multiplication by ten within 64 bits, however
        // many digits follow.
        if (declared > (uint64_t) std::numeric_limits<int>::max())
            return std::nullopt;
    }

    const auto payload = s.substring (dot + 1);
    const auto numChars = (uint64_t) payload.length();
    if (numChars != charactersForBytes (declared))
        return std::nullopt;

    // Zero-filled, because the loop below only ever sets bits.
    juce::MemoryBlock block ((size_t) declared, true);
    auto* bytes = static_cast<uint8_t*> (block.getData());
    size_t bit = 0;
    for (auto p = payload.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const int value = valueOfCharacter (*p);
        if (value < 0)
            return std::nullopt;
        for (int b = 0; b < 6; ++b, ++bit)
        {
            const size_t byteIndex = bit >> 3;
            // The last character can reach past the block: 1 byte takes 2 characters, and 4 of
            // their 12 bits are dropped.
            if (byteIndex < (size_t) declared && ((value >> b) & 1) != 0)
                bytes[byteIndex] = (uint8_t) (bytes[byteIndex] | (1u << (bit & 7)));
        }
    }
    return block;
}
}   // namespace BlockText
