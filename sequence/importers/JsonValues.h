#pragma once
// Reading the framework's JSON values the way the JSON-based sequence readers need: a parse that
// refuses nesting deep enough to exhaust the stack, and number conversions that refuse values no
// integer or single-precision number can hold instead of converting them with undefined results.
#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace QO::jsonvalues
{
/** Parses `text` with the framework's parser. Malformed text gives a void value, as the parser
    does. Throws SequenceError naming `format` when arrays and objects nest deeper than any
    sequence document needs (the recursive parser would run out of stack). */
juce::var parse (const juce::String& text, std::string_view format);

/** Deepest nesting of arrays and objects the parser would reach in `text` (strings skipped as the
    parser reads them). */
int nestingDepth (const juce::String& text);

/** The value as a 64-bit integer, as the value type converts it (numbers with a fraction are
    truncated, strings read by their leading number, true is 1, anything else 0). Throws
    SequenceError naming `format` and `what` for a number outside the 64-bit range or not finite. */
int64_t toInt64 (const juce::var& value, std::string_view format, std::string_view what);

/** The same for a 32-bit integer: the 64-bit value must fit. */
int32_t toInt32 (const juce::var& value, std::string_view format, std::string_view what);

/** The value as a double, then narrowed to single precision and widened again. Throws
    SequenceError for a value beyond the single-precision range or not a number. */
double toSingleAsDouble (const juce::var& value, std::string_view format, std::string_view what);

/** The value's text as UTF-8 (empty for a void value). */
std::string toText (const juce::var& value);
} // namespace QO::jsonvalues
