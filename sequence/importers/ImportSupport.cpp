/*
 * Gives the score readers null-tolerant XML lookups and strict conversions of text to numbers. The
 * lookups answer null for a null node, so they can be chained and checked once at the end.
 * Failures in opening, parsing or converting go through one function that throws with the format's
 * name in front.
 */
#include "sequence/importers/ImportSupport.h"

#include "sequence/SequenceError.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>

namespace QO::importsupport
{
namespace
{
constexpr int kMaxXmlNesting = 512;

// Keeps a huge value from flooding a message: 40 bytes are shown whole, 41 as the first 40 and
// dots.
std::string quoted (std::string_view text)
{
    std::string s = "'";
    s.append (text.substr (0, 40));
    if (text.size() > 40)
        s += "...";
    return s + "'";
}
}   // namespace

std::string elementOf (std::string_view name, std::string_view where)
{
    std::string s = "<";
    s.append (name).append ("> of ").append (where);
    return s;
}

void fail (std::string_view format, std::string_view message)
{
    throw SequenceError (std::string (format) + ": " + std::string (message));
}

std::vector<char> readFile (const char* path, std::string_view format)
{
    std::ifstream in (path, std::ios::binary);
    if (! in)
        fail (format, std::string ("cannot open the file '") + path + "'");
    // The extra parentheses keep this from being read as a function declaration. An empty file
    // gives an empty vector, not an error.
    std::vector<char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    if (in.bad())
        fail (format, std::string ("cannot read the file '") + path + "'");
    return bytes;
}

XmlDocument::XmlDocument (std::vector<char> text, std::string_view format)
    : doc (std::move (text), kMaxXmlNesting)
{
    if (! doc.ok())
        fail (format, doc.error());
}

Node* child (const Node* parent, std::string_view name)
{
    return parent ? parent->first_node (name.data(), name.size()) : nullptr;
}

Node* nextSibling (const Node* node, std::string_view name)
{
    return node ? node->next_sibling (name.data(), name.size()) : nullptr;
}

Attribute* attribute (const Node* node, std::string_view name)
{
    return node ? node->first_attribute (name.data(), name.size()) : nullptr;
}

// Only the very first child counts: when an element comes before the text, the result is empty.
std::string firstChildText (const Node* node)
{
    const Node* first = node ? node->first_node() : nullptr;
    if (first == nullptr || (first->type() != rapidxml::node_data && first->type() != rapidxml::node_cdata))
        return {};
    return std::string (first->value(), first->value_size());
}

int32_t toInt (std::string_view text, std::string_view format, std::string_view what)
{
    // The copy supplies the terminator that strtoll needs and a string_view does not promise.
    const std::string s (text);
    // strtoll sets errno only on failure, so an old ERANGE would make a good number look out of
    // range.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll (s.c_str(), &end, 10);
    // An unmoved end means no digits were found. Trailing text is accepted: "12.7" reads as 12.
    if (end == s.c_str())
        fail (format, std::string (what) + " is not a number: " + quoted (text));
    if (errno == ERANGE || v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        fail (format, std::string (what) + " is out of range: " + quoted (text));
    return int32_t (v);
}

double toDouble (std::string_view text, std::string_view format, std::string_view what)
{
    const std::string s (text);
    char* end = nullptr;
    const double v = std::strtod (s.c_str(), &end);
    if (end == s.c_str())
        fail (format, std::string (what) + " is not a number: " + quoted (text));
    // strtod also accepts "inf" and "nan", and turns 1e999 into infinity; all three are refused
    // here.
    if (! std::isfinite (v))
        fail (format, std::string (what) + " is out of range: " + quoted (text));
    return v;
}
}   // namespace QO::importsupport
