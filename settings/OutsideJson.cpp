#include "settings/OutsideJson.h"

#include <utf8.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace OutsideText
{
namespace
{
std::string_view beforeFirstNul (std::string_view text)
{
    return text.substr (0, std::min (text.find ('\0'), text.size()));
}

// The white space the parser skips between a sign and its digits (ASCII; any other character ends the skip
// here, which refuses rather than misses a number).
bool isAsciiSpace (char c)
{
    return c == ' ' || (c >= 9 && c <= 13);
}

JsonReading parseChecked (const juce::String& text)
{
    JsonReading reading;
    reading.result = juce::JSON::parse (text, reading.value);
    if (reading.result.failed())
        reading.value = juce::var();
    return reading;
}

// The leading integer of a text (white space, sign, digits); nothing when it leaves 64 bits.
std::optional<int64_t> leadingInteger (const juce::String& text)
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
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    return negative ? int64_t (0 - magnitude) : int64_t (magnitude);
}

JsonReading refusedWith (std::string why)
{
    JsonReading reading;
    reading.result = juce::Result::fail (why);
    reading.refusal = std::move (why);
    return reading;
}
}   // namespace

JsonShape scanJsonShape (std::string_view text)
{
    // JSON's structure is ASCII, and the bytes of a multi-byte UTF-8 character are all 0x80 or above, so a walk
    // over bytes sees what the parser's walk over characters sees.
    JsonShape shape;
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
            // The parser reads a string up to its own quote character, a backslash taking the character after it.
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
        else if (c == '-' && ! isE (previous))
        {
            // A value's sign: the parser takes the next character after white space as the first digit, whatever
            // it is (past the end of the text when there is none).
            size_t next = i;
            while (next < text.size() && isAsciiSpace (text[next]))
                ++next;
            if (next == text.size() || ! isDigit (text[next]))
                shape.signWithoutDigit = true;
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

std::string checkJson (std::string_view text, int maxNesting)
{
    text = beforeFirstNul (text);
    if (const auto bad = utf8::find_invalid (text.begin(), text.end()); bad != text.end())
        return "the document is not valid UTF-8 (at byte " + std::to_string (bad - text.begin()) + ")";
    const auto shape = scanJsonShape (text);
    if (shape.deepestNesting > maxNesting)
        return "the document nests deeper than " + std::to_string (maxNesting) + " levels";
    if (shape.longestIntegerDigits > maxJsonIntegerDigits || shape.longestExponentDigits > maxJsonExponentDigits)
        return "the document holds a number with more digits than any value it can carry";
    if (shape.signWithoutDigit)
        return "the document holds a sign without a number";
    return {};
}

JsonReading parseJsonBytes (std::string_view utf8, int maxNesting)
{
    const auto text = beforeFirstNul (utf8);
    if (text.size() > size_t (std::numeric_limits<int>::max()))
        return refusedWith ("the document is too large");
    if (auto why = checkJson (text, maxNesting); ! why.empty())
        return refusedWith (std::move (why));
    return parseChecked (juce::String::fromUTF8 (text.data(), int (text.size())));
}

JsonReading parseJson (const juce::String& text, int maxNesting)
{
    const char* bytes = text.toRawUTF8();
    if (auto why = checkJson (std::string_view (bytes, std::strlen (bytes)), maxNesting); ! why.empty())
        return refusedWith (std::move (why));
    return parseChecked (text);
}

std::optional<int64_t> toInt64 (const juce::var& value)
{
    if (value.isDouble())
    {
        const double d = value;
        // 2^63 is exact in a double; the range is [-2^63, 2^63).
        if (! std::isfinite (d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
            return std::nullopt;
        return int64_t (d);
    }
    if (value.isString())
        return leadingInteger (value.toString());
    if (value.isInt() || value.isInt64() || value.isBool())
        return int64_t (static_cast<juce::int64> (value));
    return 0;
}

std::optional<int32_t> toInt32 (const juce::var& value)
{
    const auto v = toInt64 (value);
    if (! v || *v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return int32_t (*v);
}

bool truthOf (const juce::var& value)
{
    if (value.isString())
    {
        const auto text = value.toString().trim();
        // Only the leading number's being non-zero matters: any non-zero digit before the first character that
        // ends it.
        auto p = text.getCharPointer();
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
}   // namespace OutsideText
