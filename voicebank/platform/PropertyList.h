#pragma once
// The platform layer under the installed-voice registry: where the system-wide Library folder is, and
// reading an XML property list into a tree of dictionaries, strings and numbers. On this system the
// Library folder is the common application-data root; a binary property list is not read.
#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace VoiceBank
{
/** One value of a property list. Kinds the registry does not use (arrays, data, dates, truth values)
    are kept as "other". */
class PropertyListValue
{
public:
    enum class Kind
    {
        dictionary,
        string,
        integer,
        real,
        other
    };

    Kind kind() const noexcept { return valueKind; }
    bool isDictionary() const noexcept { return valueKind == Kind::dictionary; }
    bool isString() const noexcept { return valueKind == Kind::string; }
    bool isNumber() const noexcept { return valueKind == Kind::integer || valueKind == Kind::real; }

    /** In a dictionary, the value under `key` (compared byte for byte; the last one when a key repeats),
        else null. */
    const PropertyListValue* find (std::string_view key) const;

    /** A dictionary's entries in the order of the file, each key once, with its last value. */
    std::vector<std::pair<const std::string*, const PropertyListValue*>> entries() const;

    /** A string as UTF-32, ending at its first NUL character; nothing for another kind or for text that
        is not valid UTF-8. */
    std::optional<std::wstring> toUtf32() const;

    /** A number as an unsigned 32-bit integer: an integer is read in 64 bits (nothing when it overflows
        or is no decimal number) and taken modulo 2^32; a real must be finite and inside the 64-bit range,
        and is truncated first. Nothing for another kind. */
    std::optional<uint32_t> toUInt32() const;

    // Building (the reader and tests).
    static PropertyListValue makeDictionary();
    static PropertyListValue make (Kind kind, std::string text);
    void add (std::string key, PropertyListValue value);

private:
    Kind valueKind = Kind::other;
    std::string text;
    std::vector<std::pair<std::string, PropertyListValue>> members;
};

/** UTF-8 as UTF-32, ending at the first NUL character; nothing when the bytes are not valid UTF-8. */
std::optional<std::wstring> utf8ToUtf32 (std::string_view utf8);

/** The system-wide Library folder: the common application-data root (or its override). An invalid File
    when the system has none. */
juce::File localLibraryFolder();

/** Reads an XML property list whose root is a dictionary. Nothing when the file is missing or
    unreadable, is a binary property list, is not well-formed XML, nests deeper than a registry ever
    needs, or its root is not a dictionary. Entities other than XML's own are never expanded and no
    external document is read. */
std::optional<PropertyListValue> readPropertyListFile (const juce::File& file);

/** The same for bytes already in memory. */
std::optional<PropertyListValue> parsePropertyList (const void* data, size_t size);
}   // namespace VoiceBank
