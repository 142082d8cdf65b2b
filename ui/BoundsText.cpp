/*
 * Turns a rectangle into four decimal numbers and reads such text back without ever failing.
 * Reading cuts the text at separators and hands each piece to readField, which yields 0 for what
 * it can't use, so one bad field leaves the others intact.
 */
#include "ui/BoundsText.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace QO
{
namespace
{
bool isSeparator (char c) noexcept
{
    return c == ',' || c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isBlank (char c) noexcept
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

/** Leading blanks, an optional sign and the digits up to the first other character; 0 for no digit or for a
    value an int cannot hold. */
int readField (std::string_view field) noexcept
{
    size_t i = 0;
    while (i < field.size() && isBlank (field[i]))
        ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-'))
        negative = field[i++] == '-';
    int64_t value = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i)
    {
        value = value * 10 + (field[i] - '0');
        // Stops long digit runs before they overflow 64 bits. 2147483648 itself passes, since with
        // a minus sign it is the lowest int; without one the range check below makes it 0.
        if (value > int64_t (1) << 31)
            return 0;
    }
    value = negative ? -value : value;
    if (value > INT32_MAX || value < INT32_MIN)
        return 0;
    return static_cast<int> (value);
}
}   // namespace

juce::String boundsToString (juce::Rectangle<int> bounds)
{
    return juce::String (bounds.getX()) + " " + juce::String (bounds.getY()) + " " + juce::String (bounds.getWidth())
         + " " + juce::String (bounds.getHeight());
}

juce::Rectangle<int> boundsFromString (const juce::String& text)
{
    // A view into the string's own UTF-8 data, valid only while text is alive and unchanged.
    std::string_view rest (text.toRawUTF8(), text.getNumBytesAsUTF8());
    while (! rest.empty() && isBlank (rest.front()))
        rest.remove_prefix (1);
    std::array<int, 4> fields {};
    for (size_t k = 0; k < fields.size() && ! rest.empty(); ++k)
    {
        size_t end = 0;
        while (end < rest.size() && ! isSeparator (rest[end]))
            ++end;
        fields[k] = readField (rest.substr (0, end));
        if (end == rest.size())
            break;
        // Takes off just one separator, so two in a row enclose an empty field: "1, 2 3 4" reads
        // as 1, 0, 2, 3.
        rest.remove_prefix (end + 1);
    }
    return { fields[0], fields[1], fields[2], fields[3] };
}
}   // namespace QO
