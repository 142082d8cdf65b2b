#include "plugin/PluginState.h"

#include "plugin/BlockText.h"
#include "plugin/settings/OutsideJson.h"
#include "plugin/settings/OutsideXml.h"

#include <string_view>
#include <vector>

namespace PluginState
{
namespace
{
// "VC2!" read as a little-endian word.
constexpr juce::uint32 magicXmlNumber = 0x21324356;

// The framework's value tree decodes a "base64:" attribute through a reader that allocates whatever size the
// text declares (-1 asks for the whole address space and throws out of the state reader; two billion takes two
// gigabytes); only well-formed block text, whose size its characters bear out, may reach it.
bool holdsOnlyWellFormedByteBlocks (const juce::XmlElement& root)
{
    std::vector<const juce::XmlElement*> pending { &root };
    while (! pending.empty())
    {
        const auto* element = pending.back();
        pending.pop_back();
        for (int i = 0; i < element->getNumAttributes(); ++i)
            if (element->getAttributeName (i).startsWith ("base64:")
                && ! BlockText::decode (element->getAttributeValue (i)).has_value())
                return false;
        for (const auto* child : element->getChildIterator())
            pending.push_back (child);
    }
    return true;
}
}   // namespace

bool readText (const void* data, int sizeInBytes, juce::var& state)
{
    if (data == nullptr || sizeInBytes <= 0)
        return false;
    auto reading = OutsideText::parseJsonBytes (
        std::string_view (static_cast<const char*> (data), (size_t) sizeInBytes), maxTextNesting);
    if (reading.result.failed())
        return false;
    state = std::move (reading.value);
    return true;
}

std::unique_ptr<juce::XmlElement> readXmlBlock (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magicXmlNumber)
        return nullptr;
    const auto length = (int) juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4);
    if (length <= 0)
        return nullptr;
    const std::string_view text (static_cast<const char*> (data) + 8, (size_t) juce::jmin (sizeInBytes - 8, length));
    auto xml = OutsideText::parseXmlElement (text, maxXmlNesting);
    if (xml == nullptr || ! holdsOnlyWellFormedByteBlocks (*xml))
        return nullptr;
    return xml;
}
}   // namespace PluginState
