#pragma once
// The store of unsent events between runs, "analytics_events.xml": a root "events" with one element per event
// (name, type, timestamp, user id as attributes; "parameters" and "user_properties" children holding one
// attribute per pair), oldest first, at most the newest maxStoredEvents.
#include <juce_analytics/juce_analytics.h>

#include <deque>
#include <memory>

namespace MyAnalytics
{
using AnalyticsEvent = juce::AnalyticsDestination::AnalyticsEvent;

/** The most events the file keeps (and a restore reads): the newest ones. */
constexpr int maxStoredEvents = 1000;

/** Reads the events of a document's text and appends them in order (only the newest maxStoredEvents). Returns
    false, appending nothing, unless the text parses with the root element "events". Any child element counts
    as an event whatever its name; missing attributes read empty or 0. The text is read by the shared outside-XML
    reader; text it refuses (not UTF-8, nested deeper than 16 levels, a document type declaration, a processing
    instruction inside an element) is damaged. */
bool parseUnsentEvents (const juce::String& xmlText, std::deque<AnalyticsEvent>& events);

/** The document to store: the events of an existing document with the root "events" stay first, the new ones
    follow in queue order, and only the newest maxStoredEvents remain. Any other existing text is replaced. */
std::unique_ptr<juce::XmlElement> makeUnsentEventsDocument (const juce::String& existingText,
                                                            const std::deque<AnalyticsEvent>& events);

/** Writes the document with the framework's default text format, through a temporary file. */
bool writeUnsentEventsDocument (const juce::XmlElement& document, const juce::File& file);
}   // namespace MyAnalytics
