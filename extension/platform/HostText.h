#pragma once
// Texts crossing the host's interfaces: note attributes hold zero-terminated UTF-16, this system keeps UTF-8.
// Neither conversion throws on bad input: a lone surrogate or a malformed UTF-8 sequence becomes U+FFFD.
#include "extension/platform/HostInterfaces.h"

#include <string>
#include <string_view>

namespace Steinberg::HostText
{
inline void appendUtf8 (std::string& out, char32_t c)
{
    if (c < 0x80)
    {
        out += static_cast<char> (c);
    }
    else if (c < 0x800)
    {
        out += static_cast<char> (0xC0 | (c >> 6));
        out += static_cast<char> (0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        out += static_cast<char> (0xE0 | (c >> 12));
        out += static_cast<char> (0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char> (0x80 | (c & 0x3F));
    }
    else
    {
        out += static_cast<char> (0xF0 | (c >> 18));
        out += static_cast<char> (0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char> (0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char> (0x80 | (c & 0x3F));
    }
}

/** UTF-8 of a zero-terminated UTF-16 text (null gives the empty text); surrogate pairs become one code point. */
inline std::string utf16ToUtf8 (const char16* text)
{
    std::string out;
    if (text == nullptr)
        return out;
    for (const char16* p = text; *p != 0; ++p)
    {
        const char32_t unit = static_cast<char16_t> (*p);
        if (unit >= 0xD800 && unit < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000)
        {
            const char32_t low = static_cast<char16_t> (p[1]);
            appendUtf8 (out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            ++p;
        }
        else
        {
            appendUtf8 (out, unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
        }
    }
    return out;
}

/** UTF-16 of a UTF-8 text; each byte that starts no well-formed sequence becomes U+FFFD. */
inline std::u16string utf8ToUtf16 (std::string_view text)
{
    std::u16string out;
    out.reserve (text.size());
    const auto byteAt = [&] (std::size_t i) { return static_cast<unsigned char> (text[i]); };
    std::size_t i = 0;
    while (i < text.size())
    {
        const unsigned char lead = byteAt (i);
        std::size_t length = 0;
        char32_t c = 0, minimum = 0;
        if (lead < 0x80)
            length = 1, c = lead;
        else if (lead >= 0xC2 && lead < 0xE0)
            length = 2, c = lead & 0x1F, minimum = 0x80;
        else if (lead >= 0xE0 && lead < 0xF0)
            length = 3, c = lead & 0x0F, minimum = 0x800;
        else if (lead >= 0xF0 && lead < 0xF5)
            length = 4, c = lead & 0x07, minimum = 0x10000;

        bool valid = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k)
        {
            const unsigned char next = byteAt (i + k);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        valid = valid && c >= minimum && c <= 0x10FFFF && ! (c >= 0xD800 && c < 0xE000);
        if (! valid)
        {
            out += u'\xFFFD';
            ++i;
            continue;
        }
        if (c >= 0x10000)
        {
            out += static_cast<char16_t> (0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t> (0xDC00 + ((c - 0x10000) & 0x3FF));
        }
        else
        {
            out += static_cast<char16_t> (c);
        }
        i += length;
    }
    return out;
}

/** A note's text attribute as UTF-8: the empty text unless the note has it as a UTF-16 string. A value the
    variant owns is freed by the variant when it goes. */
inline std::string readTextAttribute (IMidiNoteEvent& note, const char8* name)
{
    FVariant value;
    if (note.getAttribute (name, value) != kResultOk || (value.type & FVariant::kString16) == 0)
        return {};
    return utf16ToUtf8 (value.string16);
}
}   // namespace Steinberg::HostText
