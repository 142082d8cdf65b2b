#pragma once
// The one guard for JSON text from outside the process (files in the user folder, the host's plug-in state,
// documents inside sequence files and voice banks). The framework's JSON parser recurses once per nesting
// level, gathers a number's digits in unchecked integer arithmetic and steps its character pointer over as many
// bytes as a lead byte announces; text that would make it run out of stack, overflow or read past the end is
// refused here, with a reason, before the parser sees it.
#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace OutsideText
{
/** A number's integer part and exponent may hold this many digits; more overflow the parser's arithmetic. */
inline constexpr int maxJsonIntegerDigits = 18;
inline constexpr int maxJsonExponentDigits = 9;

/** What the parser would meet in the text, with strings skipped the way it reads them. */
struct JsonShape
{
    int deepestNesting = 0;         // arrays and objects
    int longestIntegerDigits = 0;   // digits of a number before any '.', 'e' or 'E'
    int longestExponentDigits = 0;
    bool signWithoutDigit = false;   // a '-' whose next character (after white space) is no digit
};

/** The shape of the UTF-8 bytes of `text`. Walks bytes only, never past the end of `text`. */
JsonShape scanJsonShape (std::string_view text);

/** Why the framework's parser cannot read the UTF-8 text safely, or an empty text when it can. The text is the
    bytes before the first NUL, as the parser sees it. The reasons: "the document is not valid UTF-8 (at byte N)",
    "the document nests deeper than N levels", "the document holds a number with more digits than any value it
    can carry", "the document holds a sign without a number". */
std::string checkJson (std::string_view text, int maxNesting);

/** One reading of outside JSON text. */
struct JsonReading
{
    juce::var value;                            // void when refused or not JSON
    std::string refusal;                        // why the text was refused unread; empty when it was parsed
    juce::Result result = juce::Result::ok();   // failed when refused or when the parser found no JSON

    bool refused() const { return ! refusal.empty(); }
};

/** checkJson, then the framework's parser, which reads an object or an array at the top (white space alone
    reads as a void value without error). The bytes are checked before any framework text is made of them; more
    bytes than framework text can hold are refused ("the document is too large"). */
JsonReading parseJsonBytes (std::string_view utf8, int maxNesting);

/** The same for framework text. */
JsonReading parseJson (const juce::String& text, int maxNesting);

/** A JSON value as a 64-bit integer, as the framework's value type converts it (a number with a fraction
    truncated, a text read by its leading integer after white space and a sign, true as 1, anything else 0);
    nothing for a number outside the 64-bit range or not finite, or a text whose leading integer leaves it. */
std::optional<int64_t> toInt64 (const juce::var& value);

/** The same for a 32-bit integer: nothing as well when the 64-bit value does not fit. */
std::optional<int32_t> toInt32 (const juce::var& value);

/** A JSON value as a truth value: true for true, a non-zero number, a text whose leading number (of any length)
    is not 0 or that reads "true" or "yes" ignoring case, an array or an object (even empty). */
bool truthOf (const juce::var& value);
}   // namespace OutsideText
