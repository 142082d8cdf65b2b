/*
 * Pins the exact JSON text that buildRequestBody() makes from a batch of analytics events. The
 * helpers build events and inputs with a fixed client id, clock and system facts, so whole
 * documents can be compared as strings. Separate tests cover the choice of user id, the shared
 * voiced-frame counter and string escaping. The last one swaps in the real system facts and
 * therefore checks mostly types instead of text.
 */
#include "analytics/AnalyticsRequestBody.h"

#include "tests/analytics/AnalyticsTestSupport.h"

#include <gtest/gtest.h>

namespace requestBodyTest
{

using qotest::pairs;
using AnalyticsEvent = juce::AnalyticsDestination::AnalyticsEvent;

namespace
{
// The event's own name is left empty, so the names in the expected JSON come from the type number
// alone.
AnalyticsEvent event (int type, juce::StringPairArray parameters = {}, const char* userId = "U1")
{
    return { {}, type, 0, std::move (parameters), userId, {} };
}

// The inputs hold a plain pointer to the counter, so the caller keeps it alive until the body is
// built. It is null except in the synth time test.
MyAnalytics::RequestBodyInputs fixedInputs (std::atomic<std::int64_t>* total = nullptr)
{
    MyAnalytics::RequestBodyInputs in;
    in.clientId = "C1";
    in.totalVoicedFrames = total;
    in.systemFacts = &qotest::fixedFacts;
    in.wallClockMs = qotest::fixedWallClockMs;
    return in;
}

std::string body (std::initializer_list<AnalyticsEvent> events, const MyAnalytics::RequestBodyInputs& in)
{
    juce::Array<AnalyticsEvent> batch;
    for (const auto& e : events)
        batch.add (e);
    // Keeps the text and drops takenVoicedFrames; a test that needs the count calls
    // buildRequestBody() itself.
    return MyAnalytics::buildRequestBody (batch, in).json;
}
}   // namespace

TEST (RequestBody, EachEventTypeIsWrittenInTheServicesTextForm)
{
    struct Case
    {
        const char* name;
        AnalyticsEvent event;
        const char* expected;   // the event object
    };
    // The comparison is byte for byte, so key order and the space after "language": and "utc":
    // count too. Types 1 and 5 without parameters have no "params" object at all, while a shutdown
    // with one of its two keys writes the missing one as an empty string. Types 9 and -1 become
    // "undefined", and the parameters given with type 9 are dropped.
    const Case cases[] = {
        { "startup", event (0),
          R"({"name":"startup","params":{"version":"3.0.4 Linux","host":"Unknown","host_file":"test_analytics","os":"Linux",)"
          R"("device":"bench \"rig\"","manufacturer":"","cpu_cores":4,"cpu_logical_cores":8,"memory":16384,)"
          R"("cpu_vendor":"GenuineTest","cpu_model":"Model 7","cpu_speed":3000,"language": "en-US","utc": "1700000000123"}})" },
        { "bare shutdown", event (1), R"({"name":"shutdown"})" },
        { "shutdown", event (1, pairs ({ { "usage_minutes", "1" }, { "total_time", "90" } })),
          R"({"name":"shutdown","params":{"version":"3.0.4 Linux","total_time":"90","usage_minutes":"1"}})" },
        { "shutdown lacking a key", event (1, pairs ({ { "total_time", "90" } })),
          R"({"name":"shutdown","params":{"version":"3.0.4 Linux","total_time":"90","usage_minutes":""}})" },
        { "button", event (2, pairs ({ { "id", "play" } })),
          R"({"name":"button","params":{"version":"3.0.4 Linux","button":"play"}})" },
        { "bare voice_load", event (5), R"({"name":"voice_load"})" },
        { "voice_load, quoted", event (5, pairs ({ { "voice_load", "VB \"7\" \\ 1\n" } })),
          R"({"name":"voice_load","params":{"version":"3.0.4 Linux","voice":"VB \"7\" \\ 1\n"}})" },
        { "smpl_voice_synth",
          event (4, pairs ({ { "voicing_seconds", "6" }, { "voice", "VB" }, { "singer_style", "-1" } })),
          R"({"name":"smpl_voice_synth","params":{"version":"3.0.4 Linux","voice":"VB","singer_style":"-1","voicing_seconds":"6"}})" },
        { "type 9", event (9, pairs ({ { "a", "b" } })), R"({"name":"undefined"})" },
        { "type -1", event (-1), R"({"name":"undefined"})" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case is a batch of one, wrapped in the same envelope, so the closing brackets are
        // checked as well.
        EXPECT_EQ (body ({ c.event }, fixedInputs()),
                   std::string (R"({"client_id":"C1","non_personalized_ads":true,"user_id":"U1","events":[)")
                       + c.expected + "]}");
    }
}

TEST (RequestBody, TheUserIdIsTheFirstEventsAndIsLeftOutWhenEmpty)
{
    // An empty id on the first event leaves the key out; the "U2" of the second is not used in its
    // place.
    EXPECT_EQ (body ({ event (1, {}, ""), event (1, {}, "U2") }, fixedInputs()),
               R"({"client_id":"C1","non_personalized_ads":true,"events":[{"name":"shutdown"},{"name":"shutdown"}]})");
    EXPECT_EQ (
        body ({ event (1, {}, "U2"), event (1, {}, "") }, fixedInputs()),
        R"({"client_id":"C1","non_personalized_ads":true,"user_id":"U2","events":[{"name":"shutdown"},{"name":"shutdown"}]})");
}

TEST (RequestBody, TheFirstSynthTimeEventTakesTheWholeTotal)
{
    std::atomic<std::int64_t> total { 1234 };
    juce::Array<AnalyticsEvent> batch;
    batch.add (event (3));
    batch.add (event (3));
    // Both events read the same counter. The first takes all 1234 frames, written as 6, and sets
    // the counter to 0, so the second writes 0. The result reports the 1234 taken, which can no
    // longer be read from the counter.
    const auto result = MyAnalytics::buildRequestBody (batch, fixedInputs (&total));
    EXPECT_EQ (result.json,
               R"({"client_id":"C1","non_personalized_ads":true,"user_id":"U1","events":[)"
               R"({"name":"synth_time","params":{"version":"3.0.4 Linux","synth_time":6}},)"
               R"({"name":"synth_time","params":{"version":"3.0.4 Linux","synth_time":0}}]})");
    EXPECT_EQ (result.takenVoicedFrames, 1234);
    EXPECT_EQ (total.load(), 0);
}

TEST (RequestBody, ControlCharactersAreEscapedAndOtherTextKeptAsUtf8)
{
    std::string out;
    MyAnalytics::appendJsonString (out, juce::String::fromUTF8 ("a\x01\x1f\t\r\b\f/\xc3\xa9"));
    EXPECT_EQ (out, "\"a\\u0001\\u001f\\t\\r\\b\\f/\xc3\xa9\"");
}

TEST (RequestBody, RealSystemFactsGiveNumbersAndParseAsJson)
{
    auto in = fixedInputs();
    in.systemFacts = &MyAnalytics::readStartupSystemFacts;
    const auto json = body ({ event (0) }, in);
    const auto parsed = juce::JSON::parse (juce::String::fromUTF8 (json.data(), (int) json.size()));
    const auto params = parsed["events"][0]["params"];
    // Stops here if parsing failed or the path is missing, and prints the text, since the lookups
    // below would then say little.
    ASSERT_TRUE (params.isObject()) << json;
    for (const char* key : { "cpu_cores", "cpu_logical_cores", "memory", "cpu_speed" })
    {
        // The parser picks int or int64 by the size of the number, so both are accepted. A quoted
        // number would fail.
        EXPECT_TRUE (params[key].isInt() || params[key].isInt64()) << key;
    }
    // Just these two must be above zero; cpu_cores and cpu_speed may be 0 on the machine that runs
    // the test.
    EXPECT_GT ((int) params["cpu_logical_cores"], 0);
    EXPECT_GT ((int) params["memory"], 0);
    for (const char* key :
         { "host", "host_file", "os", "device", "manufacturer", "cpu_vendor", "cpu_model", "language", "utc" })
        EXPECT_TRUE (params[key].isString()) << key;
    EXPECT_EQ (params["os"].toString(), "Linux");
    // The time still comes from the fixed clock in the inputs, not from the system facts, so its
    // exact text is known.
    EXPECT_EQ (params["utc"].toString(), "1700000000123");
}

}   // namespace requestBodyTest
