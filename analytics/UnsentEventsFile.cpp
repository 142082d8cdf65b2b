/*
 * Turns queued analytics events into an XML document and back. Saving merges: the existing text is
 * parsed, the new events are appended behind the old ones, and the front is trimmed to
 * maxStoredEvents before the caller writes the result. Restoring applies the same limit by
 * skipping the front, so an overlong file gives the same newest events either way. Both directions
 * share one root check, which yields null for text they cannot use.
 */
#include "analytics/UnsentEventsFile.h"

#include "settings/OutsideXml.h"

#include <cstring>
#include <string>

namespace MyAnalytics
{
namespace
{
const juce::Identifier eventsTag ("events");
const juce::Identifier eventTag ("google_analytics_event");
const juce::Identifier parametersTag ("parameters");
const juce::Identifier userPropertiesTag ("user_properties");

// The file nests events, their parameters and user properties; anything much deeper is not ours.
constexpr int maxEventsNesting = 16;

std::unique_ptr<juce::XmlElement> parseEventsRoot (const juce::String& xmlText)
{
    // Read by the shared outside-XML reader, never the framework's parser: text that is not UTF-8, nests deeper
    // than the file does, declares a document type (entities) or holds a processing instruction inside an
    // element is refused.
    const char* bytes = xmlText.toRawUTF8();
    auto root = OutsideText::parseXmlElement (std::string_view (bytes, std::strlen (bytes)), maxEventsNesting);
    if (root == nullptr || ! root->hasTagName (eventsTag.toString()))
        return nullptr;
    return root;
}

// A null element gives an empty array, so an event without the child simply has no pairs.
// StringPairArray ignores case in keys by default: of two attributes that differ only in case, the
// later value stays.
juce::StringPairArray pairsOf (const juce::XmlElement* element)
{
    juce::StringPairArray pairs;
    if (element != nullptr)
        for (int i = 0; i < element->getNumAttributes(); ++i)
            pairs.set (element->getAttributeName (i), element->getAttributeValue (i));
    return pairs;
}

void addPairs (juce::XmlElement& element, const juce::StringPairArray& pairs)
{
    const auto& keys = pairs.getAllKeys();
    const auto& values = pairs.getAllValues();
    // A key that is not a valid XML name cannot become an attribute, so that pair is left out and
    // the rest of the event is kept.
    for (int i = 0; i < keys.size(); ++i)
        if (juce::XmlElement::isValidXmlName (keys[i]))
            element.setAttribute (juce::Identifier (keys[i]), values[i]);
}

void keepNewest (juce::XmlElement& root)
{
    // The oldest events come first, so trimming starts there: 990 stored plus 20 new make 1010,
    // and the first 10 are removed and deleted. At 1000 or fewer the loop does not run.
    for (int excess = root.getNumChildElements() - maxStoredEvents; excess > 0; --excess)
        root.removeChildElement (root.getFirstChildElement(), true);
}
}   // namespace

bool parseUnsentEvents (const juce::String& xmlText, std::deque<AnalyticsEvent>& events)
{
    const auto root = parseEventsRoot (xmlText);
    if (root == nullptr)
        return false;

    const int count = root->getNumChildElements();
    int index = 0;
    for (const auto* element : root->getChildIterator())
    {
        // With 1010 children, indexes 0 to 9 are skipped. Below the limit the difference is
        // negative and nothing is skipped.
        if (index++ < count - maxStoredEvents)
            continue;
        AnalyticsEvent event;
        event.name = element->getStringAttribute ("name");
        event.eventType = element->getIntAttribute ("type");
        event.timestamp = static_cast<juce::uint32> (element->getIntAttribute ("timestamp"));
        event.parameters = pairsOf (element->getChildByName (parametersTag.toString()));
        event.userID = element->getStringAttribute ("user_id");
        event.userProperties = pairsOf (element->getChildByName (userPropertiesTag.toString()));
        events.push_back (std::move (event));
    }
    return true;
}

std::unique_ptr<juce::XmlElement> makeUnsentEventsDocument (const juce::String& existingText,
                                                            const std::deque<AnalyticsEvent>& events)
{
    auto root = parseEventsRoot (existingText);
    if (root == nullptr)
        root = std::make_unique<juce::XmlElement> (eventsTag);

    for (const auto& event : events)
    {
        auto* element = root->createNewChildElement (eventTag);
        element->setAttribute ("name", event.name);
        element->setAttribute ("type", event.eventType);
        // Stored as a signed number, since XML attributes take an int: 4000000000 is written as
        // -294967296, and the cast in parseUnsentEvents turns it back into the same unsigned
        // value.
        element->setAttribute ("timestamp", static_cast<int> (event.timestamp));
        element->setAttribute ("user_id", event.userID);
        addPairs (*element->createNewChildElement (parametersTag), event.parameters);
        addPairs (*element->createNewChildElement (userPropertiesTag), event.userProperties);
    }
    keepNewest (*root);
    return root;
}

bool writeUnsentEventsDocument (const juce::XmlElement& document, const juce::File& file)
{
    return document.writeTo (file);
}
}   // namespace MyAnalytics
