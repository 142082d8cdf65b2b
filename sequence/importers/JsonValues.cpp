#include "sequence/importers/JsonValues.h"

#include "sequence/SequenceError.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace QO::jsonvalues
{
namespace
{
// Sequence documents nest a handful of levels; this leaves a wide margin and a small stack.
constexpr int kMaxNesting = 256;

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
    const uint64_t limit = negative ? uint64_t (std::numeric_limits<int64_t>::max()) + 1
                                    : uint64_t (std::numeric_limits<int64_t>::max());
    while (*p >= '0' && *p <= '9')
    {
        const auto digit = uint64_t (p.getAndAdvance() - '0');
        if (magnitude > (limit - digit) / 10)
            fail (format, what, "holds a number outside the 64-bit range");
        magnitude = magnitude * 10 + digit;
    }
    return negative ? int64_t (0 - magnitude) : int64_t (magnitude);
}
} // namespace

int nestingDepth (const juce::String& text)
{
    int depth = 0, deepest = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c == '"' || c == '\'')
        {
            // The parser reads a string up to its own quote character, a backslash taking the
            // character after it.
            while (! p.isEmpty())
            {
                const auto s = p.getAndAdvance();
                if (s == c)
                    break;
                if (s == '\\' && ! p.isEmpty())
                    ++p;
            }
        }
        else if (c == '[' || c == '{')
        {
            deepest = std::max (deepest, ++depth);
        }
        else if ((c == ']' || c == '}') && depth > 0)
        {
            --depth;
        }
    }
    return deepest;
}

juce::var parse (const juce::String& text, std::string_view format)
{
    if (nestingDepth (text) > kMaxNesting)
        throw SequenceError (std::string (format) + ": the document nests deeper than "
                             + std::to_string (kMaxNesting) + " levels");
    return juce::JSON::parse (text);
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
    const double d = value;
    if (std::isnan (d) || std::abs (d) > double (FLT_MAX))
        fail (format, what, "holds a number outside the single-precision range");
    return double (float (d));
}

std::string toText (const juce::var& value)
{
    return value.toString().toStdString();
}
} // namespace QO::jsonvalues
