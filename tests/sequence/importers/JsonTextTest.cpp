// Text the JSON readers hand to the framework's parser: bytes that are not UTF-8 (a sequence cut
// at the end, in a string, after a backslash or a number) are refused with a clear error by the
// svp and ppsf readers alike, through their text entries and as files through the import entry,
// and nothing is read past the end of the text.
#include "tests/sequence/importers/ImportTestSupport.h"

#include "sequence/importers/JsonValues.h"
#include "sequence/importers/PpsfImporter.h"
#include "sequence/importers/SvpImporter.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace jsonTextTest
{

using namespace QO;
using namespace qotest;

namespace
{
// A ppsf project archive whose "ppsf.json" entry holds `document`.
std::string ppsfArchive (const std::string& document)
{
    juce::ZipFile::Builder builder;
    builder.addEntry (new juce::MemoryInputStream (document.data(), document.size(), true), 0, "ppsf.json",
                      juce::Time());
    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return std::string (static_cast<const char*> (out.getData()), out.getDataSize());
}

void expectNotUtf8 (const std::function<void()>& read)
{
    try
    {
        read();
        ADD_FAILURE() << "no error";
    }
    catch (const SequenceError& e)
    {
        EXPECT_NE (std::string (e.what()).find ("is not valid UTF-8"), std::string::npos) << e.what();
    }
}
}   // namespace

TEST (JsonText, CutOrInvalidUtf8IsRefusedByEveryJsonReader)
{
    const struct
    {
        const char* what;
        std::string text;
    } cases[] = {
        { "a 2-byte lead after a backslash at the end", "'\\\xdc" },
        { "a cut sequence that reads as a digit", "\xb6\xe0\xb6" },
        { "a cut sequence after a number", "{\"a\":1\xe0\xb6" },
        { "a 2-byte lead at the end", "{\"a\":\"x\xc3" },
        { "a 3-byte sequence cut at the end", "{\"a\":\"x\xe3\x81" },
        { "a 4-byte sequence cut at the end", "{\"a\":\"x\xf0\x9f\x98" },
        { "a cut sequence inside a string", "{\"a\":\"\xe3\x81\"}" },
        { "a 3-byte lead after a backslash", "{\"a\":\"\\\xe3\"}" },
        { "a cut sequence inside a number",
          "{\"a\":12\xf0\x9f"
          "3}" },
        { "a cut sequence in an exponent", "[1e\xe0\xb6" },
        { "a stray continuation byte", "[\"\x80\"]" },
        { "an overlong encoding", "[\"\xc0\xaf\"]" },
        { "an encoded surrogate", "[\"\xed\xa0\x80\"]" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto text = juce::String::fromUTF8 (c.text.data(), int (c.text.size()));
        expectNotUtf8 (
            [&]
            {
                Imported r;
                importSvpText (text, 1, r.name, r.sequence);
            });
        expectNotUtf8 (
            [&]
            {
                Imported r;
                importPpsfDocument (text, 1, r.name, r.sequence);
            });

        // As files through the import entry: no notes, the caller's records as they were.
        for (const auto& [name, bytes] : { std::pair<const char*, std::string> { "cut.svp", c.text },
                                           std::pair<const char*, std::string> { "cut.ppsf", ppsfArchive (c.text) } })
        {
            SCOPED_TRACE (name);
            TempFile file (name, bytes);
            Imported r;
            EXPECT_TRUE (importSequenceFile (file.path(), 1, r.name, {}, r.sequence).empty());
            expectUntouched (r.sequence);
        }
    }
}

TEST (JsonText, WhereTheTextEndsAndWhatStaysReadable)
{
    // The error names the first byte that is not UTF-8.
    try
    {
        jsonvalues::checkParsable ("{\"a\":\"xy\xe3\x81", "svp");
        ADD_FAILURE() << "no error";
    }
    catch (const SequenceError& e)
    {
        EXPECT_STREQ (e.what(), "svp: the document is not valid UTF-8 (at byte 8)");
    }
    // Multi-byte text, escapes and a trailing NUL (after which nothing is read) are fine.
    std::string readable = "{\"a\":\"\xe3\x81\x82\\\"\xf0\x9f\x98\x80\"}";
    readable += '\0';
    readable += '\xff';
    EXPECT_NO_THROW (jsonvalues::checkParsable (readable, "svp"));
    const std::string document = "{\"tracks\":[{\"name\":\"\xe3\x81\x82\",\"mainGroup\":{\"notes\":[{\"onset\":0,"
                                 "\"duration\":705600000,\"lyrics\":\"\xe3\x82\x89\",\"pitch\":60}]}}]}";
    for (const auto& bytes : { document, "\xef\xbb\xbf" + document, document + std::string (1, '\0') })
    {
        TempFile file ("song.svp", bytes);
        const auto r = importWith (importSvp, file.path());
        EXPECT_EQ (r.name, "\xe3\x81\x82");
        ASSERT_EQ (r.sequence.notes.size(), 2u);
        EXPECT_EQ (r.sequence.notes[0].lyric, "\xe3\x82\x89");
    }
    // UTF-16 after its byte-order mark, both byte orders; a lone surrogate is refused.
    const auto utf16 = [] (const std::u16string& text, bool bigEndian)
    {
        std::string bytes = bigEndian ? "\xfe\xff" : "\xff\xfe";
        for (char16_t u : text)
        {
            const char hi = char (u >> 8), lo = char (u & 0xff);
            bytes += bigEndian ? std::string { hi, lo } : std::string { lo, hi };
        }
        return bytes;
    };
    const std::u16string wide = u"{\"tracks\":[{\"name\":\"\U0001F600\"}]}";
    for (bool bigEndian : { false, true })
    {
        TempFile file ("wide.svp", utf16 (wide, bigEndian));
        Imported r;
        EXPECT_TRUE (importSvp (file.path(), 1, r.name, r.sequence).empty());
        EXPECT_EQ (r.name, "\xf0\x9f\x98\x80");
    }
    TempFile lone ("lone.svp", utf16 (u"{\"tracks\":[{\"name\":\"\xd800\"}]}", false));
    Imported r;
    EXPECT_THROW (importSvp (lone.path(), 1, r.name, r.sequence), SequenceError);
}

}   // namespace jsonTextTest
