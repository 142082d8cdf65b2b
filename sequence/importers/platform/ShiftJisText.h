#pragma once
// Conversion of Shift_JIS text (as Japanese singing-sequence files store their lyrics) to UTF-8,
// through the C library's character-set converter.

#include <optional>
#include <string>

namespace QO::platform
{
/** The UTF-8 form of Shift_JIS bytes (the common Windows code page 932 reading, in which the bytes
    0x00..0x7F are ASCII); nothing when the bytes are not valid Shift_JIS. */
std::optional<std::string> shiftJisToUtf8 (const std::string& bytes);
}   // namespace QO::platform
