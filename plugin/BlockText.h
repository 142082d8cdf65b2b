#pragma once
// Block text: the framework's own text form of a byte block ("<size>.<6-bit characters>"),
// used for every byte block inside the plug-in state. Not RFC 4648 base64.
#include <juce_core/juce_core.h>

#include <optional>

namespace BlockText
{
/** The 64 characters of the block text, in value order. */
inline constexpr const char* alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

/** Encodes bytes: the byte count in decimal, ".", then ceil(8n / 6) characters. An empty block is "0.". */
juce::String encode (const void* data, size_t numBytes);
juce::String encode (const juce::MemoryBlock& block);

/** Decodes a block text. A damaged text gives no block: no ".", a count that is not a plain decimal
    number, a character outside the alphabet, or a character count that does not match the declared
    byte count (a count larger than the characters can hold is never read past the text). */
std::optional<juce::MemoryBlock> decode (juce::StringRef text);
}   // namespace BlockText
