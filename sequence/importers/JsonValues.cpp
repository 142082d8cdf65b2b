/*
 * Turns what the shared outside-text guard reports into SequenceErrors that name the format.
 * Parsing throws only when the guard refuses the text; the number conversions throw when a value
 * does not fit the type asked for, and their messages also name the value concerned.
 */
#include "sequence/importers/JsonValues.h"

#include "sequence/SequenceError.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace QO::jsonvalues
{
namespace
{
[[noreturn]] void fail (std::string_view format, std::string_view what, const std::string& why)
{
    throw SequenceError (std::string (format) + ": " + std::string (what) + " " + why);
}

// Sequence documents nest a handful of levels; this leaves a wide margin and a small stack.
constexpr int kMaxJsonNesting = 256;

// A refusal is tested before the value is moved out. Malformed JSON that was not refused passes
// through as a void value, so callers must check for that themselves.
juce::var valueOrThrow (OutsideText::JsonReading reading, std::string_view format)
{
    if (reading.refused())
        throw SequenceError (std::string (format) + ": " + reading.refusal);
    return std::move (reading.value);
}
}   // namespace

// An empty reason means the text may be parsed.
void checkParsable (std::string_view text, std::string_view format)
{
    if (auto why = OutsideText::checkJson (text, kMaxJsonNesting); ! why.empty())
        throw SequenceError (std::string (format) + ": " + why);
}

juce::var parse (const juce::String& text, std::string_view format)
{
    return valueOrThrow (OutsideText::parseJson (text, kMaxJsonNesting), format);
}

juce::var parseBytes (const char* data, size_t size, std::string_view format)
{
    return valueOrThrow (OutsideText::parseJsonBytes (std::string_view (data, size), kMaxJsonNesting), format);
}

int64_t toInt64 (const juce::var& value, std::string_view format, std::string_view what)
{
    const auto v = OutsideText::toInt64 (value);
    if (! v)
        fail (format, what, "holds a number outside the 64-bit range");
    return *v;
}

// Narrows in two stages: 3000000000 passes the 64-bit conversion and is refused here, while a
// number beyond 64 bits already throws there, with the message for that range.
int32_t toInt32 (const juce::var& value, std::string_view format, std::string_view what)
{
    const auto v = toInt64 (value, format, what);
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        fail (format, what, "holds a number outside the 32-bit range");
    return int32_t (v);
}

double toSingleAsDouble (const juce::var& value, std::string_view format, std::string_view what)
{
    // Stays 0 for a void value, an array or an object, and for text without a leading number.
    double d = 0.0;
    if (value.isString())
    {
        // The leading number of the text; the framework's own conversion is not safe on long exponents.
        const auto utf8 = value.toString().trimStart().toStdString();
        const char* first = utf8.data();
        const char* last = first + utf8.size();
        // from_chars takes no plus sign, so without this step "+1.5" would read as 0.
        if (first != last && *first == '+')
            ++first;
        std::from_chars (first, last, d);
    }
    else if (value.isDouble() || value.isInt() || value.isInt64() || value.isBool())
        d = value;
    // NaN needs its own test because it compares false with the limit. The range is checked before
    // the cast, since narrowing a larger double is undefined.
    if (std::isnan (d) || std::abs (d) > double (FLT_MAX))
        fail (format, what, "holds a number outside the single-precision range");
    // Rounds to the nearest float on the usual platforms: 0.1 comes back as about 0.1000000015.
    return double (float (d));
}

std::string toText (const juce::var& value)
{
    return value.toString().toStdString();
}
}   // namespace QO::jsonvalues
