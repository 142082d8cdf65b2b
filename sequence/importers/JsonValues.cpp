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

// The leading integer of a text (white space, sign, digits), refused when it leaves 64 bits.
int64_t leadingInteger (const juce::String& text, std::string_view format, std::string_view what)
{
    auto p = text.getCharPointer();
    while (juce::CharacterFunctions::isWhitespace (*p))
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = (p.getAndAdvance() == '-');
    uint64_t magnitude = 0;
    const uint64_t limit =
        negative ? uint64_t (std::numeric_limits<int64_t>::max()) + 1 : uint64_t (std::numeric_limits<int64_t>::max());
    while (*p >= '0' && *p <= '9')
    {
        const auto digit = uint64_t (p.getAndAdvance() - '0');
        if (magnitude > (limit - digit) / 10)
            fail (format, what, "holds a number outside the 64-bit range");
        magnitude = magnitude * 10 + digit;
    }
    return negative ? int64_t (0 - magnitude) : int64_t (magnitude);
}

// Sequence documents nest a handful of levels; this leaves a wide margin and a small stack.
constexpr int kMaxNesting = 256;

juce::var valueOrThrow (OutsideText::JsonReading reading, std::string_view format)
{
    if (reading.refused())
        throw SequenceError (std::string (format) + ": " + reading.refusal);
    return std::move (reading.value);
}
}   // namespace

void checkParsable (std::string_view text, std::string_view format)
{
    if (auto why = OutsideText::checkJson (text, kMaxNesting); ! why.empty())
        throw SequenceError (std::string (format) + ": " + why);
}

juce::var parse (const juce::String& text, std::string_view format)
{
    return valueOrThrow (OutsideText::parseJson (text, kMaxNesting), format);
}

juce::var parseBytes (const char* data, size_t size, std::string_view format)
{
    return valueOrThrow (OutsideText::parseJsonBytes (std::string_view (data, size), kMaxNesting), format);
}

int64_t toInt64 (const juce::var& value, std::string_view format, std::string_view what)
{
    if (value.isDouble())
    {
        const double d = value;
        // 2^63 is exact in a double; the range is [-2^63, 2^63).
        if (! std::isfinite (d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
            fail (format, what, "holds a number outside the 64-bit range");
        return int64_t (d);
    }
    if (value.isString())
        return leadingInteger (value.toString(), format, what);
    if (value.isInt() || value.isInt64() || value.isBool())
        return int64_t (static_cast<juce::int64> (value));
    return 0;
}

int32_t toInt32 (const juce::var& value, std::string_view format, std::string_view what)
{
    const auto v = toInt64 (value, format, what);
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        fail (format, what, "holds a number outside the 32-bit range");
    return int32_t (v);
}

double toSingleAsDouble (const juce::var& value, std::string_view format, std::string_view what)
{
    double d = 0.0;
    if (value.isString())
    {
        // The leading number of the text; the framework's own conversion is not safe on long exponents.
        const auto utf8 = value.toString().trimStart().toStdString();
        const char* first = utf8.data();
        const char* last = first + utf8.size();
        if (first != last && *first == '+')
            ++first;
        std::from_chars (first, last, d);
    }
    else if (value.isDouble() || value.isInt() || value.isInt64() || value.isBool())
        d = value;
    if (std::isnan (d) || std::abs (d) > double (FLT_MAX))
        fail (format, what, "holds a number outside the single-precision range");
    return double (float (d));
}

std::string toText (const juce::var& value)
{
    return value.toString().toStdString();
}
}   // namespace QO::jsonvalues
