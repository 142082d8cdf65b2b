#pragma once
// Helpers the sequence-file readers share: reading a file whole, parsing XML with the shared
// outside-text reader (rapidxml under a nesting limit), and converting text to numbers the way the standard conversions read a leading
// number, but with a SequenceError that names the format and the value instead of a bare exception.

#include "settings/OutsideXml.h"

#include <rapidxml/rapidxml.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace QO::importsupport
{
/** The whole file as bytes. Throws SequenceError ("<format>: cannot read the file ...") when it
    cannot be opened or read. */
std::vector<char> readFile (const char* path, std::string_view format);

/** An XML document parsed in place from its own NUL-terminated copy of the text. */
class XmlDocument
{
public:
    /** Parses with rapidxml's default flags. Throws SequenceError for malformed XML or nesting
        deeper than a sequence file ever needs (which would exhaust the stack). */
    XmlDocument (std::vector<char> text, std::string_view format);

    XmlDocument (const XmlDocument&) = delete;
    XmlDocument& operator= (const XmlDocument&) = delete;

    rapidxml::xml_node<>* firstNode() const { return doc.firstNode(); }
    const rapidxml::xml_document<>& document() const { return doc.document(); }

private:
    OutsideText::XmlDocument doc;
};

using Node = rapidxml::xml_node<>;
using Attribute = rapidxml::xml_attribute<>;

/** First child element with exactly this name, or null. */
Node* child (const Node* parent, std::string_view name);
/** Next sibling element with exactly this name, or null. */
Node* nextSibling (const Node* node, std::string_view name);
/** First attribute with exactly this name, or null. */
Attribute* attribute (const Node* node, std::string_view name);
/** The text of a node's first child node (plain text or CDATA); empty without one. */
std::string firstChildText (const Node* node);

/** Integer read from the leading number of `text` (white space, sign, digits; the rest ignored).
    Throws SequenceError naming `format` and `what` when there is no leading number or it does
    not fit 32 bits. */
int32_t toInt (std::string_view text, std::string_view format, std::string_view what);
/** Real number read from the leading number of `text`, as the standard conversion reads it. Throws
    SequenceError when there is none, or it is not finite. */
double toDouble (std::string_view text, std::string_view format, std::string_view what);

/** "<name> of where", for messages. */
std::string elementOf (std::string_view name, std::string_view where);

/** Throws SequenceError with the text "<format>: <message>". */
[[noreturn]] void fail (std::string_view format, std::string_view message);
}   // namespace QO::importsupport
