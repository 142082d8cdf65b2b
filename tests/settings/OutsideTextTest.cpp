// The shared guard for outside JSON and XML text: what it refuses before the framework's JSON parser sees a
// text (and why), that what it lets through parses as the framework parses it, where the XML nesting check
// must not be fooled by markup that hides tags, and that the XML it turns into the framework's element tree
// reads as the framework reads its own output.
#include "settings/OutsideJson.h"
#include "settings/OutsideXml.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace
{
std::string repeated (const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

std::string nested (const std::string& open, const std::string& close, int depth, const std::string& inside = {})
{
    return repeated (open, depth) + inside + repeated (close, depth);
}
}   // namespace

TEST (OutsideJson, RefusesWhatTheParserCannotReadSafelyAndNothingElse)
{
    struct Case
    {
        const char* name;
        std::string text;
        int maxNesting;
        const char* refusal;   // a part of the reason; nullptr: accepted
    };
    const Case cases[] = {
        { "arrays at the limit", nested ("[", "]", 16), 16, nullptr },
        { "arrays one level deeper", nested ("[", "]", 17), 16, "the document nests deeper than 16 levels" },
        { "objects count as levels", nested ("{\"a\":", "}", 5, "1"), 4, "nests deeper than 4 levels" },
        { "brackets inside either kind of string", R"(["[[[[[[", '{{{{{{', "\"[[[[["])", 1, nullptr },
        { "an 18-digit integer", "[123456789012345678, -123456789012345678]", 8, nullptr },
        { "a 19-digit integer", "[1234567890123456789]", 8, "a number with more digits than any value" },
        { "a 19-digit negative integer", "[-1234567890123456789]", 8, "a number with more digits" },
        { "19 digits before a fraction", "[1234567890123456789.5]", 8, "a number with more digits" },
        { "a long fraction", "[0.1234567890123456789012345678901234567890]", 8, nullptr },
        { "a 9-digit exponent", "[1e123456789, 2E-123456789]", 8, nullptr },
        { "a 10-digit exponent", "[1e1234567890]", 8, "a number with more digits" },
        { "a signed 10-digit exponent", "[1.5E+1234567890]", 8, "a number with more digits" },
        { "long digit runs inside strings", R"({"n": "123456789012345678901234567890"})", 8, nullptr },
        { "a 2-byte character cut at the end", "[1,\"\xc3", 8, "not valid UTF-8 (at byte 4)" },
        { "a 3-byte character cut at the end", "{\"a\":\"x\xe3\x81", 8, "not valid UTF-8 (at byte 7)" },
        { "a stray continuation byte", "[\"\x80\"]", 8, "not valid UTF-8 (at byte 2)" },
        { "nothing after a NUL counts", std::string ("[1]") + '\0' + nested ("[", "]", 40) + "\xe3", 8, nullptr },
        // The parser takes the character after a sign as a digit, whatever it is: past the end of the text, a
        // quote that hides digits from the digit count, a letter.
        { "a sign at the end", "[-", 8, "a sign without a number" },
        { "a sign before a string of digits", R"([-"123456789012345678901234567890"])", 8, "a sign without a number" },
        { "a sign before a letter", "[-x]", 8, "a sign without a number" },
        { "a sign, white space and digits", "[- 5, -\t7]", 8, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto why = OutsideText::checkJson (c.text, c.maxNesting);
        const auto reading = OutsideText::parseJsonBytes (c.text, c.maxNesting);
        if (c.refusal == nullptr)
        {
            EXPECT_EQ (why, "");
            EXPECT_FALSE (reading.refused());
            EXPECT_TRUE (reading.result.wasOk()) << reading.result.getErrorMessage();
        }
        else
        {
            EXPECT_NE (why.find (c.refusal), std::string::npos) << why;
            EXPECT_EQ (reading.refusal, why);
            EXPECT_EQ (reading.result.getErrorMessage().toStdString(), why);
            EXPECT_TRUE (reading.value.isVoid());
            // Framework text holding the same bytes is refused alike.
            const auto text = juce::String::fromUTF8 (c.text.data(), (int) c.text.size());
            EXPECT_EQ (OutsideText::parseJson (text, c.maxNesting).refusal, why);
        }
    }
}

TEST (OutsideJson, AcceptedTextReadsAsTheFrameworkReadsIt)
{
    for (const char* text : { R"({"a": [1, -2.5, "x\u00e9"], "b": {"c": true}, "d": null})", "[- 5, 1e-3]", "{}" })
    {
        SCOPED_TRACE (text);
        const auto reading = OutsideText::parseJson (juce::String (text), 8);
        ASSERT_TRUE (reading.result.wasOk());
        EXPECT_EQ (juce::JSON::toString (reading.value),
                   juce::JSON::toString (juce::JSON::parse (juce::String (text))));
    }

    // Not JSON: the parser's own verdict, no refusal, a void value. White space alone is no error.
    const auto malformed = OutsideText::parseJsonBytes ("{\"a\": tru", 8);
    EXPECT_FALSE (malformed.refused());
    EXPECT_TRUE (malformed.result.failed());
    EXPECT_TRUE (malformed.value.isVoid());
    const auto blank = OutsideText::parseJsonBytes (" \n", 8);
    EXPECT_TRUE (blank.result.wasOk());
    EXPECT_TRUE (blank.value.isVoid());
}

TEST (OutsideJson, IntegersConvertAsTheValueTypeDoesOrNotAtAll)
{
    constexpr auto none = std::nullopt;
    constexpr auto lowest = std::numeric_limits<int64_t>::min();
    const struct
    {
        const char* what;
        juce::var value;
        std::optional<int64_t> as64;
        std::optional<int32_t> as32;
    } cases[] = {
        { "an integer", juce::var (-7), -7, -7 },
        { "a fraction, truncated", juce::var (-2.75), -2, -2 },
        { "true", juce::var (true), 1, 1 },
        { "void", juce::var(), 0, 0 },
        { "an array", juce::var (juce::Array<juce::var> { 1, 2 }), 0, 0 },
        { "a text's leading integer", juce::var (" \t+42abc"), 42, 42 },
        { "a text without one", juce::var ("x1"), 0, 0 },
        { "2^31 - 1", juce::var (juce::int64 (2147483647)), 2147483647, 2147483647 },
        { "-2^31", juce::var (-2147483648.0), -2147483648LL, int32_t (-2147483647 - 1) },
        { "2^31", juce::var (2147483648.0), 2147483648LL, none },
        { "-2^63 as text", juce::var ("-9223372036854775808"), lowest, none },
        { "one past them", juce::var ("9223372036854775808"), none, none },
        { "a double of 2^63", juce::var (9223372036854775808.0), none, none },
        { "-2^63 as a double", juce::var (-9223372036854775808.0), lowest, none },
        { "not a number", juce::var (std::nan ("")), none, none },
        { "infinity", juce::var (std::numeric_limits<double>::infinity()), none, none },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (OutsideText::toInt64 (c.value), c.as64) << c.what;
        EXPECT_EQ (OutsideText::toInt32 (c.value), c.as32) << c.what;
    }
}

TEST (OutsideXml, NestingIsCheckedBeforeParsingWhereverMarkupHidesTags)
{
    struct Case
    {
        const char* name;
        std::string text;
        int maxNesting;
        const char* error;   // a part of the error; nullptr: parsed
    };
    const auto deep = nested ("<a>", "</a>", 4);
    const Case cases[] = {
        { "elements at the limit", nested ("<a>", "</a>", 3), 3, nullptr },
        { "one level deeper", nested ("<a>", "</a>", 3), 2, "the XML nests elements deeper than 2 levels" },
        { "empty elements add no level", "<a><b/><b x='1'/></a>", 1, nullptr },
        { "tags inside comments, CDATA, instructions and quoted values",
          "<r><!--" + deep + "--><![CDATA[" + deep + "]]><?p " + deep + "?><c x=\"" + deep + "\" y='<b>'/></r>", 1,
          nullptr },
        // rapidxml skips a document type's bracketed subset whole, '>' and "<!--" inside it included.
        { "a comment opened inside a document type's subset",
          "<!DOCTYPE a [ > <!-- ] >" + nested ("<a>", "</a>", 600) + "<!-- -->", 512,
          "the XML nests elements deeper than 512 levels" },
        // A document type before the root ends where the XML grammar ends it: quoted identifiers and the
        // subset's literals, comments and instructions may hold '>', '<' and ']'.
        { "a document type whose quoted identifiers hold '>' and '<'",
          "<!DOCTYPE a PUBLIC \"-//x//<b>//EN\" 'y>z<c'>\n<a><b/></a>", 2, nullptr },
        { "tags inside a document type's quoted identifier", "<!DOCTYPE a SYSTEM \"" + deep + "\"><a/>", 1, nullptr },
        { "a subset whose literal, comment and instruction hold \"]>\"",
          "<!DOCTYPE a [<!ENTITY e \"]>\"><!-- ]> --><?p ]>?>]><a/>", 1, nullptr },
        // Anywhere else rapidxml ends a document type at its first '>', quoted or not, and so does the count.
        { "a document type whose quote never closes", "<!DOCTYPE a SYSTEM \"x>" + deep, 3,
          "the XML nests elements deeper than 3 levels" },
        { "a document type inside an element", "<r><!DOCTYPE a SYSTEM \"x>" + deep + "\"></r>", 4,
          "the XML nests elements deeper than 4 levels" },
        // Each kind of markup ends where rapidxml looks for its end, not inside its own opening: closing tags
        // the parser skips must not lower the count.
        { "an instruction that opens with \"?>\"", "<r><?> </r></r> ?>" + deep + "</r>", 4,
          "the XML nests elements deeper than 4 levels" },
        { "a comment that opens with \"-->\"", "<r><!--> </r></r> -->" + deep + "</r>", 4,
          "the XML nests elements deeper than 4 levels" },
        // A quote inside an element's or an attribute's name is part of the name: rapidxml reads on into the
        // elements after it.
        { "a quote inside an element's name", "<r\">x" + deep + "\"</r\">", 4,
          "the XML nests elements deeper than 4 levels" },
        { "a quote inside an attribute's name", "<r b\"c='1'>x" + deep + "\"</r>", 4,
          "the XML nests elements deeper than 4 levels" },
        { "a quoted value after spaces around '='", "<r b = \"" + deep + "\" c\t=\t'1'/>", 1, nullptr },
        { "malformed", "<a><b></a", 8, "malformed XML (" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const OutsideText::XmlDocument document (c.text, c.maxNesting);
        if (c.error == nullptr)
        {
            EXPECT_TRUE (document.ok()) << document.error();
            EXPECT_NE (document.firstElement(), nullptr);
        }
        else
        {
            EXPECT_NE (document.error().find (c.error), std::string::npos) << document.error();
            EXPECT_EQ (document.firstNode(), nullptr);
        }
    }

    const OutsideText::XmlDocument malformed (std::string_view ("<a>\n<b x=1/></a>"), 8);
    EXPECT_EQ (malformed.error(), "malformed XML (expected ' or \" at byte 9)");
}

TEST (OutsideXml, ElementTreesReadAsTheFrameworkReadsItsOwnText)
{
    juce::XmlElement root ("root");
    root.setAttribute ("plain", "value");
    root.setAttribute ("marks", "a \"quoted\" <tag> & 'apostrophe'");
    root.setAttribute ("controls", "line\nbreak\ttab\rreturn");
    root.setAttribute ("wide", juce::String (juce::CharPointer_UTF8 ("\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80")));
    auto* child = root.createNewChildElement ("child");
    child->setAttribute ("n", 42);
    child->addTextElement ("text & <more>");
    root.createNewChildElement ("empty");
    const auto text = root.toString();

    const auto read = OutsideText::parseXmlElement (text.toStdString(), 8);
    ASSERT_NE (read, nullptr);
    EXPECT_TRUE (read->isEquivalentTo (&root, false)) << read->toString();
    EXPECT_TRUE (read->isEquivalentTo (juce::parseXML (text).get(), false));

    // A repeated attribute keeps its first value, as the framework's parser does; CDATA reads as text.
    const auto repeated = OutsideText::parseXmlElement ("<a x=\"1\" x=\"2\"><![CDATA[<c>]]></a>", 8);
    ASSERT_NE (repeated, nullptr);
    EXPECT_EQ (repeated->getStringAttribute ("x"), "1");
    EXPECT_EQ (repeated->getAllSubText(), "<c>");
}

TEST (OutsideXml, RefusesTextTheFrameworksParserCannotRead)
{
    struct Case
    {
        const char* name;
        std::string text;
        const char* error;   // a part of the reason; nullptr: read
    };
    const Case cases[] = {
        { "a character cut at the end", "<a>x\xe3\x81", "the XML is not valid UTF-8 (at byte 4)" },
        { "entities a document type defines", "<!DOCTYPE a [<!ENTITY e \"x\">]><a v=\"&e;\"/>",
          "the XML declares a document type" },
        { "an external entity", "<!DOCTYPE a SYSTEM \"/etc/hostname\"><a>&ext;</a>", "declares a document type" },
        { "an instruction inside an element followed by text", "<e><?p?>x</e>",
          "a processing instruction inside an element" },
        { "nesting past the limit", nested ("<a>", "</a>", 9), "the XML nests elements deeper than 8 levels" },
        { "a character reference cut at the end", "<a>&#x", "malformed XML" },
        { "no element", "<?xml version=\"1.0\"?><!-- nothing -->", "the XML holds no element" },
        { "declaration, comment and instructions outside the root", "<?xml version=\"1.0\"?><!-- c --><a/><?p?>",
          nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::string error = "unset";
        const auto read = OutsideText::parseXmlElement (c.text, 8, &error);
        if (c.error == nullptr)
        {
            EXPECT_NE (read, nullptr);
            EXPECT_EQ (error, "");
        }
        else
        {
            EXPECT_EQ (read, nullptr);
            EXPECT_NE (error.find (c.error), std::string::npos) << error;
        }
    }
}
