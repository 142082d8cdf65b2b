#pragma once
// Reading the framework's JSON values the way the JSON-based sequence readers need: a parse that
// refuses, through the shared outside-text guard, text the framework's parser cannot read safely
// (bytes that are not UTF-8, nesting deep enough to exhaust the stack, numbers its arithmetic
// overflows on) with a SequenceError naming the format, and number conversions that
// refuse values no integer or single-precision number can hold instead of converting them with
// undefined results.
#include "settings/OutsideJson.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace QO::jsonvalues
{
/** Throws SequenceError ("<format>: <reason>") for text the framework's JSON parser cannot read safely, as the
    shared guard (settings/OutsideJson.h) finds it with a nesting limit of 256: bytes that are not valid
    UTF-8, nesting deeper than any document needs, a number whose integer part has more than 18 digits or whose
    exponent has more than 9, a sign without a number. The text is the bytes before the first NUL. */
void checkParsable (std::string_view text, std::string_view format);

/** checkParsable on the text, then the framework's parser. Malformed JSON gives a void value, as
    the parser does. */
juce::var parse (const juce::String& text, std::string_view format);

/** The same for document bytes of a file: checked before any text is made of them. */
juce::var parseBytes (const char* data, size_t size, std::string_view format);

using TextShape = OutsideText::JsonShape;

/** What the parser would meet in the UTF-8 bytes of `text`, with strings skipped as the parser
    reads them. Walks bytes only, never past the end of `text`. */
inline TextShape scanShape (std::string_view text)
{
    return OutsideText::scanJsonShape (text);
}

/** The value as a truth value: true for true, a non-zero number, a text whose leading number is
    not 0 or that reads "true" or "yes" ignoring case, an array or an object (even empty). */
inline bool toTruth (const juce::var& value)
{
    return OutsideText::truthOf (value);
}

/** The value as a 64-bit integer, as the value type converts it (numbers with a fraction are
    truncated, strings read by their leading number, true is 1, anything else 0). Throws
    SequenceError naming `format` and `what` for a number outside the 64-bit range or not finite. */
int64_t toInt64 (const juce::var& value, std::string_view format, std::string_view what);

/** The same for a 32-bit integer: the 64-bit value must fit. */
int32_t toInt32 (const juce::var& value, std::string_view format, std::string_view what);

/** The value as a double (a text read by its leading number, 0 without one; anything else that
    is no number 0), then narrowed to single precision and widened again. Throws
    SequenceError for a value beyond the single-precision range or not a number. */
double toSingleAsDouble (const juce::var& value, std::string_view format, std::string_view what);

/** The value's text as UTF-8 (empty for a void value). */
std::string toText (const juce::var& value);
}   // namespace QO::jsonvalues
