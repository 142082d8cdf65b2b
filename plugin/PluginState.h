#pragma once
// Reading the plug-in state from outside bytes (the host's state, "editor.dat"): the state's JSON text and the
// XML blocks inside it, through the shared outside-text guard. A text or block the guard refuses reads as
// damaged, which changes nothing.
#include <juce_core/juce_core.h>

#include <memory>

namespace PluginState
{
/** The state's JSON text is one flat object; nesting deeper than this is refused. */
inline constexpr int maxTextNesting = 64;

/** The XML blocks hold a root and its children; nesting deeper than this is refused. */
inline constexpr int maxXmlNesting = 32;

/** Reads the state's JSON text (UTF-8 up to the first NUL). False, leaving `state` as it was, when the text is
    refused by the outside-JSON guard or is not JSON; white space alone reads as a void state. */
bool readText (const void* data, int sizeInBytes, juce::var& state);

/** The XML of a block in the framework's binary XML form ("VC2!" magic, text length, text, a zero byte), read by
    the shared outside-XML reader instead of the framework's parser. Null for a damaged block: 8 bytes or fewer,
    another magic, a length below 1, text the reader refuses, or an attribute a value tree would decode as bytes
    (a "base64:" name) that holds no well-formed block text. */
std::unique_ptr<juce::XmlElement> readXmlBlock (const void* data, int sizeInBytes);
}   // namespace PluginState
