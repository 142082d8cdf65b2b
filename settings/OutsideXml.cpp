#include "settings/OutsideXml.h"

#include <utf8.h>

#include <algorithm>
#include <cstring>

namespace OutsideText
{
namespace
{
bool isXmlSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

struct Prescan
{
    int deepest = 0;
    bool documentType = false;
    bool instructionInsideElement = false;
};

// Where a document type declaration that starts at `p` ("<!DOCTYPE ") ends, reading it as the XML grammar does:
// quoted identifiers and literals may hold '>', '<', '[' and ']', and the bracketed internal subset may hold
// comments and processing instructions. Null when the text ends first.
const char* documentTypeEnd (const char* p)
{
    const auto skipPast = [] (const char* from, const char* end) -> const char*
    {
        const char* found = std::strstr (from, end);
        return found ? found + std::strlen (end) : nullptr;
    };
    bool subset = false;
    for (p += 10; p != nullptr && *p;)
    {
        if (*p == '"' || *p == '\'')
        {
            const char* close = std::strchr (p + 1, *p);
            p = close ? close + 1 : nullptr;
        }
        else if (subset && std::strncmp (p, "<!--", 4) == 0)
            p = skipPast (p + 4, "-->");
        else if (subset && std::strncmp (p, "<?", 2) == 0)
            p = skipPast (p + 2, "?>");
        else if (! subset && *p == '>')
            return p + 1;
        else
        {
            subset = (subset && *p != ']') || (! subset && *p == '[');
            ++p;
        }
    }
    return nullptr;
}

// Deepest element nesting of the text, found without recursion. The walk follows rapidxml's own reading, each
// kind of markup skipped from where rapidxml starts looking for its end: comments, CDATA sections, declarations,
// processing instructions and other "<!" markup; quoted attribute values. rapidxml skips a document type up to
// its first '>' outside brackets, quotes or not, which cuts a valid declaration short when a quoted identifier
// holds a '>'; so a declaration before the root element that ends where the XML grammar ends it is blanked out
// here (rapidxml keeps no node of it), and any other is walked as rapidxml walks it, with its bracketed subset,
// as is every one after a declaration that the text never ends.
// Where rapidxml would stop with an error the walk goes on, which can only count deeper.
Prescan prescan (char* p)
{
    Prescan result;
    int depth = 0;
    bool grammarEnds = true;   // whether document types are still ended as the XML grammar ends them
    const auto skipPast = [&p] (char* from, const char* end)
    {
        char* found = std::strstr (from, end);
        p = found ? found + std::strlen (end) : from + std::strlen (from);
    };
    while (*p)
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }
        if (std::strncmp (p, "<!--", 4) == 0)
        {
            skipPast (p + 4, "-->");
        }
        else if (std::strncmp (p, "<![CDATA[", 9) == 0)
        {
            skipPast (p + 9, "]]>");
        }
        else if (std::strncmp (p, "<!DOCTYPE", 9) == 0 && isXmlSpace (p[9]))
        {
            result.documentType = true;
            if (depth == 0 && grammarEnds)
            {
                if (const char* end = documentTypeEnd (p))
                {
                    std::fill (p, p + (end - p), ' ');
                    p += end - p;
                    continue;
                }
                // A declaration the text never ends was read to the end of the text; reading each later one
                // that far again would take a time of the text's length squared.
                grammarEnds = false;
            }
            p += 10;
            while (*p && *p != '>')
            {
                if (*p++ != '[')
                    continue;
                for (int brackets = 1; brackets > 0 && *p; ++p)
                    brackets += *p == '[' ? 1 : (*p == ']' ? -1 : 0);
            }
            if (*p)
                ++p;
        }
        else if (p[1] == '?')
        {
            result.instructionInsideElement = result.instructionInsideElement || depth > 0;
            skipPast (p + 2, "?>");
        }
        else if (p[1] == '!')
        {
            skipPast (p + 2, ">");
        }
        else if (p[1] == '/')
        {
            depth = std::max (0, depth - 1);
            skipPast (p + 2, ">");
        }
        else
        {
            // An element's tag as rapidxml reads it: its name, then attributes, each a name, '=' and a quoted
            // value. A quote inside a name is part of the name, not the start of a value. Where rapidxml would
            // stop with an error the element counts as opened.
            const auto skipName = [&p] (bool attribute)
            {
                while (*p && ! isXmlSpace (*p) && *p != '/' && *p != '>' && *p != '?' && ! (attribute && *p == '='))
                    ++p;
            };
            const auto skipSpace = [&p]
            {
                while (isXmlSpace (*p))
                    ++p;
            };
            ++p;
            skipName (false);
            for (;;)
            {
                skipSpace();
                if (! *p || *p == '/' || *p == '>' || *p == '?' || *p == '=')
                    break;
                skipName (true);
                skipSpace();
                if (*p != '=')
                    break;
                ++p;
                skipSpace();
                if (*p != '"' && *p != '\'')
                    break;
                const char quote = *p++;
                while (*p && *p != quote)
                    ++p;
                if (*p)
                    ++p;
            }
            if (p[0] == '/' && p[1] == '>')
            {
                p += 2;   // an empty element adds no level
                continue;
            }
            if (*p == '>')
                ++p;
            result.deepest = std::max (result.deepest, ++depth);
        }
    }
    return result;
}

// One element of the framework's tree from a rapidxml element; the depth is bounded by the nesting check.
std::unique_ptr<juce::XmlElement> convert (const rapidxml::xml_node<>& node)
{
    const auto text = [] (const char* data, size_t size) { return juce::String::fromUTF8 (data, int (size)); };
    auto element = std::make_unique<juce::XmlElement> (text (node.name(), node.name_size()));
    for (auto* a = node.first_attribute(); a != nullptr; a = a->next_attribute())
    {
        const auto name = text (a->name(), a->name_size());
        if (! element->hasAttribute (name))
            element->setAttribute (juce::Identifier (name), text (a->value(), a->value_size()));
    }
    for (auto* child = node.first_node(); child != nullptr; child = child->next_sibling())
    {
        if (child->type() == rapidxml::node_element)
            element->addChildElement (convert (*child).release());
        else if (child->type() == rapidxml::node_data || child->type() == rapidxml::node_cdata)
            element->addChildElement (juce::XmlElement::createTextElement (text (child->value(), child->value_size())));
    }
    return element;
}
}   // namespace

XmlDocument::XmlDocument (std::vector<char> text, int maxNesting)
    : buffer (std::move (text))
{
    buffer.push_back ('\0');
    const auto scan = prescan (buffer.data());
    documentType = scan.documentType;
    instructionInsideElement = scan.instructionInsideElement;
    if (scan.deepest > maxNesting)
    {
        failure = "the XML nests elements deeper than " + std::to_string (maxNesting) + " levels";
        return;
    }
    try
    {
        doc.parse<0> (buffer.data());
    }
    catch (const rapidxml::parse_error& e)
    {
        doc.clear();
        const auto offset = e.where<char>() != nullptr ? e.where<char>() - buffer.data() : 0;
        failure = std::string ("malformed XML (") + e.what() + " at byte " + std::to_string (offset) + ")";
    }
}

XmlDocument::XmlDocument (std::string_view text, int maxNesting)
    : XmlDocument (std::vector<char> (text.begin(), text.end()), maxNesting)
{
}

rapidxml::xml_node<>* XmlDocument::firstElement() const
{
    auto* n = doc.first_node();
    while (n != nullptr && n->type() != rapidxml::node_element)
        n = n->next_sibling();
    return n;
}

std::unique_ptr<juce::XmlElement> parseXmlElement (std::string_view utf8, int maxNesting, std::string* error)
{
    const auto refuse = [error] (std::string why)
    {
        if (error != nullptr)
            *error = std::move (why);
        return std::unique_ptr<juce::XmlElement>();
    };
    const auto text = utf8.substr (0, std::min (utf8.find ('\0'), utf8.size()));
    if (const auto bad = utf8::find_invalid (text.begin(), text.end()); bad != text.end())
        return refuse ("the XML is not valid UTF-8 (at byte " + std::to_string (bad - text.begin()) + ")");
    // On the heap: the document's first memory pool is large, and hosts read states on threads of their own.
    const auto document = std::make_unique<XmlDocument> (text, maxNesting);
    if (! document->ok())
        return refuse (document->error());
    if (document->hasDocumentType())
        return refuse ("the XML declares a document type");
    if (document->hasInstructionInsideElement())
        return refuse ("the XML holds a processing instruction inside an element");
    const auto* root = document->firstElement();
    if (root == nullptr)
        return refuse ("the XML holds no element");
    if (error != nullptr)
        error->clear();
    return convert (*root);
}
}   // namespace OutsideText
