/*
 * Checks how unsent analytics events are stored as XML and read back. makeUnsentEventsDocument()
 * joins the text of an earlier file with new events, and parseUnsentEvents() fills a queue from
 * such text and says whether it accepted it. The tests go from a plain round trip, through foreign
 * and loosely formed documents and the limit on stored events, to damaged text. Refused text must
 * yield no events and must not keep a later save from working.
 */
#include "analytics/UnsentEventsFile.h"

#include "tests/analytics/AnalyticsTestSupport.h"

#include <gtest/gtest.h>

namespace unsentEventsFileTest
{

using AnalyticsEvent = juce::AnalyticsDestination::AnalyticsEvent;
using qotest::pairs;

TEST (UnsentEventsFile, EventsSurviveTheRoundTripInOrder)
{
    // 4000000000 is above 2147483647, so a timestamp passed through a signed 32-bit value would
    // not come back the same. The other events carry markup characters, line breaks, tabs and a
    // character outside the 16-bit range, which are easily lost in XML attributes.
    std::deque<AnalyticsEvent> events {
        { "", 0, 4000000000u, {}, "UID", {} },   // a counter beyond the signed range
        { "", 1, 17, pairs ({ { "total_time", "90" }, { "usage_minutes", "1" } }), "UID", {} },
        { "named", 5, 18, pairs ({ { "voice_load", "VB \"<&>\"" } }), "", pairs ({ { "tier", "x" } }) },
        // Control characters and text beyond ASCII.
        { "text",
          6,
          19,
          pairs ({ { "note", "line\nbreak\ttab\r" } }),
          juce::String (juce::CharPointer_UTF8 ("\xc3\xa9\xe6\x97\xa5 \xf0\x9f\x98\x80")),
          {} },
    };
    const auto document = MyAnalytics::makeUnsentEventsDocument ({}, events);
    const auto text = document->toString();
    // Pins the declaration, the CRLF line ends and the blank line before the root, which the round
    // trip below would not notice.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<events>")) << text;

    std::deque<AnalyticsEvent> restored;
    ASSERT_TRUE (MyAnalytics::parseUnsentEvents (text, restored));
    // Equal sizes are required before the loop, which indexes both queues by the same i.
    ASSERT_EQ (restored.size(), events.size());
    for (size_t i = 0; i < events.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (restored[i].name, events[i].name);
        EXPECT_EQ (restored[i].eventType, events[i].eventType);
        EXPECT_EQ (restored[i].timestamp, events[i].timestamp);
        EXPECT_EQ (restored[i].userID, events[i].userID);
        // Keys and values are compared as two ordered lists, so a changed order of parameters
        // fails as well.
        EXPECT_EQ (restored[i].parameters.getAllKeys(), events[i].parameters.getAllKeys());
        EXPECT_EQ (restored[i].parameters.getAllValues(), events[i].parameters.getAllValues());
        EXPECT_EQ (restored[i].userProperties.getAllValues(), events[i].userProperties.getAllValues());
    }
}

TEST (UnsentEventsFile, ForeignDocumentsAreRefusedAndLooseElementsReadWithDefaults)
{
    struct Case
    {
        const char* name;
        const char* text;
        bool accepted;
        size_t events;
    };
    // The root must be named "events", but the names of its children do not matter: "e" and "f"
    // each give an event. An empty root is accepted with no events, which differs from a refusal.
    const Case cases[] = {
        { "empty", "", false, 0 },
        { "not XML", "events: 3", false, 0 },
        { "truncated", "<events><google_analytics_event type=\"1\"", false, 0 },
        { "other root", "<queue><google_analytics_event type=\"1\"/></queue>", false, 0 },
        // The framework's parser would never return from this one.
        { "processing instruction among events", "<events><e type=\"1\"/><?p?>x</events>", false, 0 },
        { "declaration and comment before the root", "<?xml version=\"1.0\"?><!-- x --><events><e/></events>", true,
          1 },
        { "empty root", "<events/>", true, 0 },
        { "any element name, no children", "<events><e type=\"3\" timestamp=\"x\"/><f/></events>", true, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::deque<AnalyticsEvent> restored;
        EXPECT_EQ (MyAnalytics::parseUnsentEvents (c.text, restored), c.accepted);
        // Checked for refused texts too: they must leave the queue empty, even where a readable
        // event precedes the fault.
        EXPECT_EQ (restored.size(), c.events);
    }
    std::deque<AnalyticsEvent> restored;
    MyAnalytics::parseUnsentEvents ("<events><e type=\"3\" timestamp=\"x\"/></events>", restored);
    EXPECT_EQ (restored[0].eventType, 3);
    // "x" is not a number and reads as 0; the event is kept, and its absent attributes and
    // parameters come back empty.
    EXPECT_EQ (restored[0].timestamp, 0u);
    EXPECT_EQ (restored[0].parameters.size(), 0);
    EXPECT_TRUE (restored[0].name.isEmpty() && restored[0].userID.isEmpty());
}

TEST (UnsentEventsFile, SavingAppendsToAnEarlierRunsEventsAndKeepsTheNewest)
{
    std::deque<AnalyticsEvent> first, second;
    // The timestamp doubles as a running number, 0 to 599 here and 600 to 1099 in the second
    // queue, so the ends of the result show which events were kept.
    for (int i = 0; i < 600; ++i)
        first.push_back ({ "", 4, (juce::uint32) i, pairs ({ { "voice", "A" } }), "", {} });
    for (int i = 600; i < 1100; ++i)
        second.push_back ({ "", 4, (juce::uint32) i, pairs ({ { "voice", "B" } }), "", {} });

    // An earlier text with another root counts as holding no events, so this document has just the
    // 600 of the first queue.
    const auto earlier = MyAnalytics::makeUnsentEventsDocument ("<not-events/>", first)->toString();
    const auto both = MyAnalytics::makeUnsentEventsDocument (earlier, second)->toString();

    std::deque<AnalyticsEvent> restored;
    ASSERT_TRUE (MyAnalytics::parseUnsentEvents (both, restored));
    // 600 and 500 events make 1100. Dropping 0 to 99 leaves 100 to 1099, which is 1000 events, the
    // limit.
    ASSERT_EQ (restored.size(), (size_t) MyAnalytics::maxStoredEvents);
    EXPECT_EQ (restored.front().timestamp, 100u);   // the oldest 100 went
    EXPECT_EQ (restored.back().timestamp, 1099u);
}

TEST (UnsentEventsFile, TextTheOutsideXmlReaderRefusesIsDamaged)
{
    // Each text holds one event inside a good root; refused, nothing is read and a save starts a new document.
    const std::string event = "<google_analytics_event type=\"7\" timestamp=\"9\"/>";
    // The good event always comes first, so a reader that handed over events before reaching the
    // damage would be caught by the empty check below.
    const auto within = [&event] (const std::string& inside) { return "<events>" + event + inside + "</events>"; };
    std::string deep;
    // These 100000 elements are never closed. A reader that called itself once per level could run
    // out of stack here instead of refusing.
    for (int i = 0; i < 100000; ++i)
        deep += "<e>";
    const struct
    {
        const char* name;
        std::string text;
    } cases[] = {
        { "nested deeper than the file",
          within ("<e><e><e><e><e><e><e><e><e><e><e><e><e><e><e><e></e></e></e></e></e></e></e></e>"
                  "</e></e></e></e></e></e></e></e>") },
        { "nested far past any stack", within (deep) },
        { "a character cut at the end", within ("") + "\xe3\x81" },
        { "a processing instruction inside an element", within ("<?p?>x") },
        { "entities a document type defines",
          "<!DOCTYPE events [<!ENTITY a \"&b;&b;&b;&b;\"><!ENTITY b \"x\">]>"
          "<events><google_analytics_event name=\"&a;\" type=\"7\"/></events>" },
        { "an external document type", "<!DOCTYPE events SYSTEM \"analytics_events.dtd\">" + within ("") },
        { "a character reference cut at the end", within ("") + "<x>&#x" },
    };
    const std::deque<AnalyticsEvent> fresh { { "fresh", 1, 2, {}, "", {} } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto text = juce::String::fromUTF8 (c.text.data(), (int) c.text.size());
        std::deque<AnalyticsEvent> restored;
        EXPECT_FALSE (MyAnalytics::parseUnsentEvents (text, restored));
        EXPECT_TRUE (restored.empty());
        const auto saved = MyAnalytics::makeUnsentEventsDocument (text, fresh);
        // One child named "fresh" shows that the event inside the refused text was not carried
        // over. The count is asserted first because the next line uses child 0.
        ASSERT_EQ (saved->getNumChildElements(), 1);
        EXPECT_EQ (saved->getChildElement (0)->getStringAttribute ("name"), "fresh");
    }

    // The same event in a file of ours reads.
    std::deque<AnalyticsEvent> restored;
    // Serves as the control: the helper and its event are accepted with nothing added, so the
    // refusals above come from what each case adds.
    ASSERT_TRUE (MyAnalytics::parseUnsentEvents (within (""), restored));
    ASSERT_EQ (restored.size(), 1u);
    EXPECT_EQ (restored[0].eventType, 7);
}

}   // namespace unsentEventsFileTest
