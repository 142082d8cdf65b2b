#include "analytics/UnsentEventsFile.h"

#include <string>

namespace MyAnalytics
{
namespace
{
const juce::Identifier eventsTag ("events");
const juce::Identifier eventTag ("google_analytics_event");
const juce::Identifier parametersTag ("parameters");
const juce::Identifier userPropertiesTag ("user_properties");

// The framework's parser never ends on a processing instruction inside an element followed by text
// ("<e><?p?>x"): it skips the instruction as white space, then steps back before it to read the text. Our files
// hold no processing instruction after the declaration, so text with one after the root's start is damaged.
bool holdsProcessingInstructionInsideElements (const juce::String& xmlText)
{
    const auto text = xmlText.toStdString();
    // Past the prolog: the declaration, comments and a document type come before the root's '<'.
    for (auto at = text.find ('<'); at != std::string::npos; at = text.find ('<', at + 1))
        if (at + 1 < text.size() && text[at + 1] != '?' && text[at + 1] != '!')
            return text.find ("<?", at) != std::string::npos;
    return false;
}

std::unique_ptr<juce::XmlElement> parseEventsRoot (const juce::String& xmlText)
{
    if (holdsProcessingInstructionInsideElements (xmlText))
        return nullptr;
    auto root = juce::parseXML (xmlText);
    if (root == nullptr || ! root->hasTagName (eventsTag.toString()))
        return nullptr;
    return root;
}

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
    for (int i = 0; i < keys.size(); ++i)
        if (juce::XmlElement::isValidXmlName (keys[i]))
            element.setAttribute (juce::Identifier (keys[i]), values[i]);
}

void keepNewest (juce::XmlElement& root)
{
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
