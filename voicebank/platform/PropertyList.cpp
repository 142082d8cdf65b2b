/*
 * Turns the bytes of an XML property list into a tree of PropertyListValue objects that own their
 * text, so the result outlives the parsed document. A file is loaded whole and handed to the
 * in-memory parser, which rejects binary lists, checks the plist and dict elements, then converts
 * the nodes recursively. Numbers stay as text during that pass and are read only when toUInt32
 * asks for them, so a malformed number does not spoil the rest of the tree.
 */
#include "voicebank/platform/PropertyList.h"

#include "settings/AppDataFolders.h"
#include "settings/OutsideXml.h"

#include <utf8.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>

namespace VoiceBank
{
namespace
{
// The registry's deepest value: plist, root, section, voice table, entry, version, number. Anything
// much deeper is no registry, and is refused before it is parsed.
constexpr int kMaxElementDepth = 16;

using Node = rapidxml::xml_node<>;

bool isElement (const Node* n)
{
    return n != nullptr && n->type() == rapidxml::node_element;
}

// Skips text and comments between elements, so the indentation of the XML never counts as a key or
// a value. The parent must not be null.
const Node* firstElement (const Node* parent)
{
    for (auto* n = parent->first_node(); n != nullptr; n = n->next_sibling())
        if (isElement (n))
            return n;
    return nullptr;
}

const Node* nextElement (const Node* node)
{
    for (auto* n = node->next_sibling(); n != nullptr; n = n->next_sibling())
        if (isElement (n))
            return n;
    return nullptr;
}

// The view points into the parsed document and is valid only while that document lives.
std::string_view nameOf (const Node* n)
{
    return { n->name(), n->name_size() };
}

// The text of an element: its character data and CDATA sections joined.
std::string textOf (const Node* element)
{
    std::string text;
    // A comment or CDATA section can split one text into several nodes, so taking just the first
    // would cut it short.
    for (auto* n = element->first_node(); n != nullptr; n = n->next_sibling())
        if (n->type() == rapidxml::node_data || n->type() == rapidxml::node_cdata)
            text.append (n->value(), n->value_size());
    return text;
}

// Declared ahead because convert and convertDictionary call each other; the depth limit given to
// the XML document bounds that recursion.
PropertyListValue convert (const Node* element);

PropertyListValue convertDictionary (const Node* element)
{
    // <key> elements alternate with values; anything else makes the dictionary unreadable.
    auto dict = PropertyListValue::makeDictionary();
    for (const Node* key = firstElement (element); key != nullptr;)
    {
        const Node* value = nextElement (key);
        // Two keys in a row, a value without a key or a last key without a value turns this whole
        // dictionary into "other". A nested one loses only its own branch, while at the root
        // parsePropertyList returns nothing.
        if (nameOf (key) != "key" || value == nullptr || nameOf (value) == "key")
            return PropertyListValue::make (PropertyListValue::Kind::other, {});
        dict.add (textOf (key), convert (value));
        key = nextElement (value);
    }
    return dict;
}

PropertyListValue convert (const Node* element)
{
    using Kind = PropertyListValue::Kind;
    const auto name = nameOf (element);
    if (name == "dict")
        return convertDictionary (element);
    if (name == "string")
        return PropertyListValue::make (Kind::string, textOf (element));
    if (name == "integer")
        return PropertyListValue::make (Kind::integer, textOf (element));
    if (name == "real")
        return PropertyListValue::make (Kind::real, textOf (element));
    // The contents of such an element are dropped, but its key stays in the enclosing dictionary.
    return PropertyListValue::make (Kind::other, {});
}

std::string_view trimmed (std::string_view s)
{
    const auto isSpace = [] (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (! s.empty() && isSpace (s.front()))
        s.remove_prefix (1);
    while (! s.empty() && isSpace (s.back()))
        s.remove_suffix (1);
    return s;
}

// A decimal integer with an optional sign that fits 64 bits.
std::optional<int64_t> readInteger (std::string_view s)
{
    s = trimmed (s);
    // from_chars accepts a minus but no plus, so one plus is removed here. "+5" reads as 5, while
    // "+-5" keeps its plus and fails.
    if (s.size() > 1 && s.front() == '+' && s[1] != '-')
        s.remove_prefix (1);
    int64_t value = 0;
    const auto [end, error] = std::from_chars (s.data(), s.data() + s.size(), value, 10);
    // Requiring the end to be reached refuses trailing characters, so "12a" is not read as 12.
    if (s.empty() || error != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return value;
}

// A real number, finite and truncated into the 64-bit range.
std::optional<int64_t> readReal (std::string_view s)
{
    s = trimmed (s);
    if (s.size() > 1 && s.front() == '+' && s[1] != '-')
        s.remove_prefix (1);
    double value = 0;
    const auto [end, error] = std::from_chars (s.data(), s.data() + s.size(), value);
    // from_chars also accepts "inf" and "nan", which the finite check refuses.
    if (s.empty() || error != std::errc() || end != s.data() + s.size() || ! std::isfinite (value))
        return std::nullopt;
    const double truncated = std::trunc (value);
    // The bounds are -2^63, which fits, and 2^63, which does not. Checking before the cast matters
    // because converting an out-of-range double to an integer is undefined behaviour.
    if (truncated < -9223372036854775808.0 || truncated >= 9223372036854775808.0)
        return std::nullopt;
    return int64_t (truncated);
}
}   // namespace

//==============================================================================
const PropertyListValue* PropertyListValue::find (std::string_view key) const
{
    // Searching from the back makes the last of several equal keys win.
    for (auto it = members.rbegin(); it != members.rend(); ++it)
        if (it->first == key)
            return &it->second;
    return nullptr;
}

// The pointers refer to this object's own members, so a later add or the end of this object
// invalidates them. With a=1, b=2, a=3 the result is a=3, then b=2.
std::vector<std::pair<const std::string*, const PropertyListValue*>> PropertyListValue::entries() const
{
    std::vector<std::pair<const std::string*, const PropertyListValue*>> result;
    for (const auto& member : members)
    {
        bool seen = false;
        for (const auto& e : result)
            seen = seen || *e.first == member.first;
        if (! seen)
            result.emplace_back (&member.first, find (member.first));
    }
    return result;
}

std::optional<std::wstring> PropertyListValue::toUtf32() const
{
    if (valueKind != Kind::string)
        return std::nullopt;
    return utf8ToUtf32 (text);
}

std::optional<uint32_t> PropertyListValue::toUInt32() const
{
    std::optional<int64_t> value;
    if (valueKind == Kind::integer)
        value = readInteger (text);
    else if (valueKind == Kind::real)
        value = readReal (text);
    if (! value)
        return std::nullopt;
    // Going through uint64_t wraps negative values: -1 gives 4294967295, and 4294967297 gives 1. A
    // real of -1.9 is first truncated to -1.
    return uint32_t (uint64_t (*value));   // modulo 2^32
}

PropertyListValue PropertyListValue::makeDictionary()
{
    PropertyListValue v;
    v.valueKind = Kind::dictionary;
    return v;
}

PropertyListValue PropertyListValue::make (Kind kind, std::string text)
{
    PropertyListValue v;
    v.valueKind = kind;
    v.text = std::move (text);
    return v;
}

// Appends without looking for an equal key; find and entries settle duplicates.
void PropertyListValue::add (std::string key, PropertyListValue value)
{
    members.emplace_back (std::move (key), std::move (value));
}

//==============================================================================
std::optional<std::wstring> utf8ToUtf32 (std::string_view utf8)
{
    const auto end = std::find (utf8.begin(), utf8.end(), '\0');
    // The unchecked conversion below does no validation of its own, so this test must come first.
    // Bytes after the first NUL are neither checked nor converted.
    if (! utf8::is_valid (utf8.begin(), end))
        return std::nullopt;
    std::wstring result;
    static_assert (sizeof (wchar_t) == 4, "wide text is UTF-32 here");
    utf8::unchecked::utf8to32 (utf8.begin(), end, std::back_inserter (result));
    return result;
}

juce::File localLibraryFolder()
{
    const auto root = AppDataFolders::commonRoot();
    return root.getFullPathName().isEmpty() ? juce::File() : root;
}

std::optional<PropertyListValue> parsePropertyList (const void* data, size_t size)
{
    static constexpr char binaryMagic[] = { 'b', 'p', 'l', 'i', 's', 't' };
    // The size test comes first so that memcmp never reads past a shorter input.
    if (size >= sizeof (binaryMagic) && std::memcmp (data, binaryMagic, sizeof (binaryMagic)) == 0)
        return std::nullopt;

    const OutsideText::XmlDocument document (std::string_view (static_cast<const char*> (data), size),
                                             kMaxElementDepth);
    if (! document.ok())
        return std::nullopt;   // malformed XML, or nested deeper than a registry ever is
    const Node* plist = document.firstElement();
    if (plist == nullptr || nameOf (plist) != "plist")
        return std::nullopt;
    // Only the first element inside plist is used; later siblings are ignored.
    const Node* root = firstElement (plist);
    if (root == nullptr || nameOf (root) != "dict")
        return std::nullopt;
    auto value = convert (root);
    // The root is a dict element by now, so this fails only when its keys and values do not pair
    // up.
    if (! value.isDictionary())
        return std::nullopt;
    return value;
}

std::optional<PropertyListValue> readPropertyListFile (const juce::File& file)
{
    if (file == juce::File() || ! file.existsAsFile())
        return std::nullopt;
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return std::nullopt;
    return parsePropertyList (bytes.getData(), bytes.getSize());
}
}   // namespace VoiceBank
