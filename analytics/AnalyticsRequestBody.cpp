/*
 * Builds the JSON text of one batch by appending to a single string, without a JSON object tree,
 * which keeps key order and spacing exact. buildRequestBody writes the batch header and then one
 * object per event, choosing the members by event type. Building has a side effect: a synth_time
 * event empties the shared voiced-frame total, and the amount is returned beside the text.
 */
#include "analytics/AnalyticsRequestBody.h"

#include "analytics/MyAnalyticsData.h"

namespace MyAnalytics
{
namespace
{
// Keys are written unescaped, so they must be plain literals without quotation marks or
// backslashes.
void appendKey (std::string& out, const char* key)
{
    out += '"';
    out += key;
    out += "\":";
}

// Starts with a comma, so the object being written must already have a member; "client_id" or
// "version" fills that role.
void appendStringMember (std::string& out, const char* key, const juce::String& value)
{
    out += ',';
    appendKey (out, key);
    appendJsonString (out, value);
}

void appendNumberMember (std::string& out, const char* key, std::int64_t value)
{
    out += ',';
    appendKey (out, key);
    out += std::to_string (value);
}

// Ignores the key name: whichever pair was added first supplies the value, and an empty array
// gives empty text.
juce::String firstValue (const juce::StringPairArray& parameters)
{
    return parameters.size() > 0 ? parameters.getAllValues()[0] : juce::String();
}

void appendStartupParams (std::string& out, const StartupSystemFacts& f, juce::int64 utc)
{
    appendStringMember (out, "host", f.host);
    appendStringMember (out, "host_file", f.hostFile);
    appendStringMember (out, "os", f.os);
    appendStringMember (out, "device", f.device);
    appendStringMember (out, "manufacturer", f.manufacturer);
    appendNumberMember (out, "cpu_cores", f.cpuCores);
    appendNumberMember (out, "cpu_logical_cores", f.cpuLogicalCores);
    appendNumberMember (out, "memory", f.memoryMiB);
    appendStringMember (out, "cpu_vendor", f.cpuVendor);
    appendStringMember (out, "cpu_model", f.cpuModel);
    appendNumberMember (out, "cpu_speed", f.cpuSpeedMHz);
    // Written out by hand because appendKey puts no space after the colon, which this key and
    // "utc" need.
    out += ",\"language\": ";
    appendJsonString (out, f.language);
    out += ",\"utc\": \"";
    // The time goes out as a quoted string, unlike the number members above.
    out += std::to_string (utc);
    out += '"';
}
}   // namespace

const char* eventTypeName (int eventType) noexcept
{
    switch (eventType)
    {
        case 0: return "startup";
        case 1: return "shutdown";
        case 2: return "button";
        case 3: return "synth_time";
        case 4: return "smpl_voice_synth";
        case 5: return "voice_load";
        default: return "undefined";
    }
}

juce::String versionText()
{
    return juce::String (QO_PRODUCT_VERSION) + " " + juce::SystemStats::getOperatingSystemName();
}

void appendJsonString (std::string& out, const juce::String& text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    // Walks the UTF-8 bytes up to the terminating zero. Bytes of multi-byte characters fall
    // through to the default branch and are copied unchanged, so non-ASCII text stays raw UTF-8.
    for (const char* p = text.toRawUTF8(); *p != 0; ++p)
    {
        // Where char is signed, a byte from 0x80 up would be negative, pass the c < 0x20 test and
        // index hex out of range.
        const auto c = static_cast<unsigned char> (*p);
        switch (c)
        {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20)
                {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                }
                else
                {
                    out += static_cast<char> (c);
                }
        }
    }
    out += '"';
}

RequestBody buildRequestBody (const juce::Array<juce::AnalyticsDestination::AnalyticsEvent>& events,
                              const RequestBodyInputs& inputs)
{
    RequestBody body;
    auto& out = body.json;
    // A size estimate that saves reallocations, 1856 bytes for 10 events; a longer body still
    // grows as needed.
    out.reserve (256 + 160 * (size_t) events.size());

    out += "{\"client_id\":";
    appendJsonString (out, inputs.clientId);
    out += ",\"non_personalized_ads\":true";
    // The first event's user id stands for the whole batch; those of later events are not looked
    // at. An empty id leaves the member out.
    if (! events.isEmpty() && events.getReference (0).userID.isNotEmpty())
        appendStringMember (out, "user_id", events.getReference (0).userID);
    out += ",\"events\":[";

    const auto version = versionText();
    bool firstEvent = true;
    for (const auto& event : events)
    {
        if (! firstEvent)
            out += ',';
        firstEvent = false;

        const auto type = event.eventType;
        const auto& params = event.parameters;
        out += "{\"name\":\"";
        out += eventTypeName (type);
        out += '"';

        const bool hasParams = params.size() > 0;
        // Types 0, 3 and 4 carry "params" even without parameters of their own, while 1, 2 and 5
        // need at least one. A voice_load event without any becomes {"name":"voice_load"}, and an
        // unlisted type is likewise just its name.
        const bool writeParams =
            type == 0 || type == 3 || type == 4 || ((type == 1 || type == 2 || type == 5) && hasParams);
        if (writeParams)
        {
            out += ",\"params\":{\"version\":";
            // "version" comes first in the object, so the members appended below can all begin
            // with a comma.
            appendJsonString (out, version);
            switch (type)
            {
                case 0:
                    appendStartupParams (out, inputs.systemFacts ? inputs.systemFacts() : StartupSystemFacts(),
                                         inputs.wallClockMs);
                    break;
                case 1:
                    // A key the event does not have reads as empty text, so the member is still
                    // written, with "" as its value.
                    appendStringMember (out, "total_time", params["total_time"]);
                    appendStringMember (out, "usage_minutes", params["usage_minutes"]);
                    break;
                case 2: appendStringMember (out, "button", firstValue (params)); break;
                case 3:
                {
                    // Reading and zeroing in one step loses no frames the audio thread adds
                    // meanwhile. With two synth_time events in a batch, the first takes the total
                    // and the second gets only what has arrived since, often 0.
                    const auto frames =
                        inputs.totalVoicedFrames != nullptr ? inputs.totalVoicedFrames->exchange (0) : 0;
                    // Summed in frames rather than seconds, so the caller knows the exact amount
                    // removed from the total.
                    body.takenVoicedFrames += frames;
                    // Rounded down: 450 frames are 2250 ms and are sent as 2, while
                    // takenVoicedFrames still counts all 450.
                    appendNumberMember (out, "synth_time",
                                        static_cast<std::int64_t> (MyAnalyticsData::secondsOfFrames (frames)));
                    break;
                }
                case 4:
                    appendStringMember (out, "voice", params["voice"]);
                    appendStringMember (out, "singer_style", params["singer_style"]);
                    appendStringMember (out, "voicing_seconds", params["voicing_seconds"]);
                    break;
                case 5: appendStringMember (out, "voice", firstValue (params)); break;
                default: break;
            }
            out += '}';
        }
        out += '}';
    }
    out += "]}";
    return body;
}
}   // namespace MyAnalytics
