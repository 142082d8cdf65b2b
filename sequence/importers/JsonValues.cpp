#include "sequence/importers/JsonValues.h"

#include "sequence/SequenceError.h"

#include <utf8.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace QO::jsonvalues
{
namespace
{
// Sequence documents nest a handful of levels; this leaves a wide margin and a small stack.
constexpr int kMaxNesting = 256;
// The parser gathers a number's leading digits in a 64-bit integer and an exponent in an int.
constexpr int kMaxIntegerDigits = 18;
constexpr int kMaxExponentDigits = 9;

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
}   // namespace

TextShape scanShape (std::string_view text)
{
    // JSON's structure is ASCII, and the bytes of a multi-byte UTF-8 character are all 0x80 or
    // above, so a walk over bytes sees what the parser's walk over characters sees.
    TextShape shape;
    int depth = 0;
    char previous = 0, beforePrevious = 0;   // the characters before a run of digits
    const auto isDigit = [] (char x) { return x >= '0' && x <= '9'; };
    const auto isE = [] (char x) { return x == 'e' || x == 'E'; };
    size_t i = 0;
    while (i < text.size())
    {
        const char c = text[i++];
        if (c == '"' || c == '\'')
        {
            // The parser reads a string up to its own quote character, a backslash taking the
            // character after it.
            while (i < text.size())
            {
                const char s = text[i++];
                if (s == c)
                    break;
                if (s == '\\' && i < text.size())
                    ++i;
            }
        }
        else if (c == '[' || c == '{')
        {
            shape.deepestNesting = std::max (shape.deepestNesting, ++depth);
        }
        else if ((c == ']' || c == '}') && depth > 0)
        {
            --depth;
        }
        else if (isDigit (c))
        {
            int digits = 1;
            while (i < text.size() && isDigit (text[i]))
            {
                ++i;
                ++digits;
            }
            if (isE (previous) || ((previous == '+' || previous == '-') && isE (beforePrevious)))
                shape.longestExponentDigits = std::max (shape.longestExponentDigits, digits);
            else if (previous != '.')
                shape.longestIntegerDigits = std::max (shape.longestIntegerDigits, digits);
            beforePrevious = previous;
            previous = '0';
            continue;
        }
        beforePrevious = previous;
        previous = c;
    }
    return shape;
}

void checkParsable (std::string_view text, std::string_view format)
{
    text = text.substr (0, std::min (text.find ('\0'), text.size()));
    if (const auto bad = utf8::find_invalid (text.begin(), text.end()); bad != text.end())
        throw SequenceError (std::string (format) + ": the document is not valid UTF-8 (at byte "
                             + std::to_string (bad - text.begin()) + ")");
    const auto shape = scanShape (text);
    if (shape.deepestNesting > kMaxNesting)
        throw SequenceError (std::string (format) + ": the document nests deeper than " + std::to_string (kMaxNesting)
                             + " levels");
    if (shape.longestIntegerDigits > kMaxIntegerDigits || shape.longestExponentDigits > kMaxExponentDigits)
        throw SequenceError (std::string (format)
                             + ": the document holds a number with more digits than "
                               "any value it can carry");
}

juce::var parse (const juce::String& text, std::string_view format)
{
    const char* bytes = text.toRawUTF8();
    checkParsable (std::string_view (bytes, std::strlen (bytes)), format);
    return juce::JSON::parse (text);
}

juce::var parseBytes (const char* data, size_t size, std::string_view format)
{
    const std::string_view bytes (data, size);
    const auto text = bytes.substr (0, std::min (bytes.find ('\0'), bytes.size()));
    if (text.size() > size_t (std::numeric_limits<int>::max()))
        throw SequenceError (std::string (format) + ": the document is too large");
    checkParsable (text, format);
    return juce::JSON::parse (juce::String::fromUTF8 (text.data(), int (text.size())));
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

bool toTruth (const juce::var& value)
{
    if (value.isString())
    {
        const auto text = value.toString().trim();
        const auto digits = text.getCharPointer();
        // Only the leading number's being non-zero matters: any non-zero digit before the first
        // character that ends it.
        auto p = digits;
        while (juce::CharacterFunctions::isWhitespace (*p))
            ++p;
        if (*p == '-' || *p == '+')
            ++p;
        for (; *p >= '0' && *p <= '9'; ++p)
            if (*p != '0')
                return true;
        return text.equalsIgnoreCase ("true") || text.equalsIgnoreCase ("yes");
    }
    if (value.isDouble())
        return double (value) != 0.0;
    return bool (value);
}

std::string toText (const juce::var& value)
{
    return value.toString().toStdString();
}
}   // namespace QO::jsonvalues
