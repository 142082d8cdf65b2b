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
constexpr int kMaxNesting = 512;

std::string quoted (std::string_view text)
{
    std::string s = "'";
    s.append (text.substr (0, 40));
    if (text.size() > 40)
        s += "...";
    return s + "'";
}

// Deepest element nesting of the text, found without recursion (comments, CDATA sections,
// declarations and processing instructions skipped; quoted attribute values honoured).
int nestingDepth (const char* p)
{
    int depth = 0, deepest = 0;
    auto skipPast = [&p] (const char* end)
    {
        const char* found = std::strstr (p, end);
        p = found ? found + std::strlen (end) : p + std::strlen (p);
    };
    while (*p)
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }
        if (std::strncmp (p, "<!--", 4) == 0)
            skipPast ("-->");
        else if (std::strncmp (p, "<![CDATA[", 9) == 0)
            skipPast ("]]>");
        else if (p[1] == '?')
            skipPast ("?>");
        else if (p[1] == '!')
            skipPast (">");
        else if (p[1] == '/')
        {
            --depth;
            skipPast (">");
        }
        else
        {
            char quote = 0, last = 0;
            for (++p; *p; ++p)
            {
                if (quote)
                {
                    if (*p == quote)
                        quote = 0;
                }
                else if (*p == '"' || *p == '\'')
                    quote = *p;
                else if (*p == '>')
                    break;
                last = *p;
            }
            if (*p)
                ++p;
            if (last != '/' && ++depth > deepest)
                deepest = depth;
        }
    }
    return deepest;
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
    std::vector<char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    if (in.bad())
        fail (format, std::string ("cannot read the file '") + path + "'");
    return bytes;
}

XmlDocument::XmlDocument (std::vector<char> text, std::string_view format)
    : buffer (std::move (text))
{
    buffer.push_back ('\0');
    if (nestingDepth (buffer.data()) > kMaxNesting)
        fail (format, "the XML nests elements deeper than " + std::to_string (kMaxNesting) + " levels");
    try
    {
        doc.parse<0> (buffer.data());
    }
    catch (const rapidxml::parse_error& e)
    {
        const auto offset = e.where<char>() != nullptr ? e.where<char>() - buffer.data() : 0;
        fail (format, std::string ("malformed XML (") + e.what() + " at byte " + std::to_string (offset) + ")");
    }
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

std::string firstChildText (const Node* node)
{
    const Node* first = node ? node->first_node() : nullptr;
    if (first == nullptr || (first->type() != rapidxml::node_data && first->type() != rapidxml::node_cdata))
        return {};
    return std::string (first->value(), first->value_size());
}

int32_t toInt (std::string_view text, std::string_view format, std::string_view what)
{
    const std::string s (text);
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll (s.c_str(), &end, 10);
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
    if (! std::isfinite (v))
        fail (format, std::string (what) + " is out of range: " + quoted (text));
    return v;
}
}   // namespace QO::importsupport
