/*
 * Converts between bytes and padded base64 text. Both directions work on groups of four characters
 * and three bytes, gathered in one 24-bit integer. Decoding finds the padding length up front, so
 * only the final group may hold '=' characters.
 */
#include "synthlib/core/Base64.h"

namespace Dorn
{
namespace
{
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives the 6-bit value of a character, or -1 outside the alphabet. '=' also gives -1, which lets
// the decoder tell stray padding from other bad characters.
int sextet (char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}
}   // namespace

std::vector<uint8_t> Base64Decode (std::string_view text)
{
    if (text.size() % 4 != 0)
        throw Base64Error ("base64: input length is not a multiple of 4");

    std::vector<uint8_t> out;
    if (text.empty())
        return out;

    // The text holds at least four characters here, so the second last one exists.
    size_t padding = 0;
    if (text.back() == '=')
        padding = text[text.size() - 2] == '=' ? 2 : 1;
    out.reserve (text.size() / 4 * 3 - padding);

    const size_t groups = text.size() / 4;
    for (size_t g = 0; g < groups; ++g)
    {
        const bool last = g + 1 == groups;
        const size_t pad = last ? padding : 0;
        uint32_t bits = 0;
        for (size_t i = 0; i < 4; ++i)
        {
            const char c = text[4 * g + i];
            int v = 0;
            // With pad 2 positions 2 and 3 must be '='; with pad 0 the test is never true.
            if (i >= 4 - pad)
            {
                if (c != '=')
                    throw Base64Error ("base64: misplaced padding");
            }
            else
            {
                v = sextet (c);
                if (v < 0)
                    throw Base64Error (c == '=' ? "base64: misplaced padding" : "base64: invalid character");
            }
            bits = (bits << 6) | uint32_t (v);
        }
        // "TWE=" gathers 0x4D6100 with pad 1, so 0x4D and 0x61 are written and the low byte is
        // dropped.
        out.push_back (uint8_t (bits >> 16));
        if (pad < 2)
            out.push_back (uint8_t (bits >> 8));
        if (pad < 1)
            out.push_back (uint8_t (bits));
    }
    return out;
}

std::string Base64Encode (const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*> (data);
    std::string out;
    out.reserve ((size + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= size; i += 3)
    {
        const uint32_t bits = (uint32_t (bytes[i]) << 16) | (uint32_t (bytes[i + 1]) << 8) | bytes[i + 2];
        out += kAlphabet[(bits >> 18) & 63];
        out += kAlphabet[(bits >> 12) & 63];
        out += kAlphabet[(bits >> 6) & 63];
        out += kAlphabet[bits & 63];
    }
    // One or two bytes can remain: one gives two characters and "==", two give three characters
    // and "=".
    const size_t rest = size - i;
    if (rest > 0)
    {
        uint32_t bits = uint32_t (bytes[i]) << 16;
        if (rest == 2)
            bits |= uint32_t (bytes[i + 1]) << 8;
        out += kAlphabet[(bits >> 18) & 63];
        out += kAlphabet[(bits >> 12) & 63];
        out += rest == 2 ? kAlphabet[(bits >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}
}   // namespace Dorn
