#pragma once
// The one reader for XML text from outside the process. The framework's own XML parser never returns from a
// processing instruction inside an element followed by text, recurses once per element level, expands entities
// a document type defines (and would read external entity files), and steps past the end of text cut inside a
// character. This reader uses rapidxml instead: no document-type processing at all, entities limited to the five
// predefined ones and character references, and nesting checked without recursion before parsing.
#include <juce_core/juce_core.h>
#include <rapidxml/rapidxml.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace OutsideText
{
/** An XML document parsed in place from its own NUL-terminated copy of the text, with rapidxml's default flags
    (no comment, declaration, document-type or processing-instruction nodes). Never throws for bad text: a refused
    text leaves the document empty and says why. */
class XmlDocument
{
public:
    /** Parses the text (the bytes before the first NUL), refusing elements nested deeper than `maxNesting`
        before any parsing. */
    XmlDocument (std::vector<char> text, int maxNesting);
    XmlDocument (std::string_view text, int maxNesting);

    XmlDocument (const XmlDocument&) = delete;
    XmlDocument& operator= (const XmlDocument&) = delete;

    bool ok() const noexcept { return failure.empty(); }

    /** Empty when parsed; otherwise "the XML nests elements deeper than N levels" or "malformed XML (<what> at
        byte N)". */
    const std::string& error() const noexcept { return failure; }

    /** True when the text holds a document type declaration ("<!DOCTYPE ..."). It is skipped unread: entities
        it defines are never expanded, so readers whose own files hold none may refuse such a text. */
    bool hasDocumentType() const noexcept { return documentType; }

    /** True when a processing instruction ("<?...?>") stands inside an element. It is skipped unread; the
        framework's parser would never return from one followed by text. */
    bool hasInstructionInsideElement() const noexcept { return instructionInsideElement; }

    const rapidxml::xml_document<>& document() const noexcept { return doc; }
    rapidxml::xml_node<>* firstNode() const { return doc.first_node(); }

    /** The first element at the top of the document, or null. */
    rapidxml::xml_node<>* firstElement() const;

private:
    std::vector<char> buffer;
    rapidxml::xml_document<> doc;
    std::string failure;
    bool documentType = false;
    bool instructionInsideElement = false;
};

/** The framework's element tree of outside XML text, read by XmlDocument: the first element at the top with its
    attributes (the first of a repeated name, as the framework's parser keeps), character data and CDATA sections
    as text elements. Null, with the reason in `error` when one is given, for text that is not valid UTF-8, is
    refused or malformed, holds a document type declaration (whose entities would be read wrongly) or a processing
    instruction inside an element (text the framework's parser cannot read), or has no element. */
std::unique_ptr<juce::XmlElement> parseXmlElement (std::string_view utf8, int maxNesting, std::string* error = nullptr);
}   // namespace OutsideText
