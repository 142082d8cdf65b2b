// The vpl resource format: the signed block (lengths, signature, keystream, text) and the whole file with
// its header and the component metadata checks. Damaged files come from voicegen's writer.
#include "synthlib/core/ModelFile.h"
#include "tests/voicebank/VoiceBankTestSupport.h"
#include "voicebank/VoiceBankSettings.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using namespace VoiceBank::VplFormat;
using voicegen::VplFile;

// Builds signed blocks and whole vpl files in memory, damages them in chosen places, and checks
// that reading either yields the text or reports an error and leaves the caller's text as it was.
// Block tests hand the bytes straight to the unpacker, while file tests write them to a temporary
// folder and read them back with header and document checks on top. Expected messages are taken
// from sample failures instead of being spelled out, so the tests compare stages and not wording.
// They share a verification key override that the fixture sets and clears, and a test that changes
// it must restore it before relying on signatures again.
juce::MemoryBlock blockOf (const std::vector<uint8_t>& bytes)
{
    return juce::MemoryBlock (bytes.data(), bytes.size());
}

// An empty error means success. The text is what the caller's variable holds afterwards, whether
// or not the call wrote to it.
struct Unpacked
{
    juce::String error, text;
};

// The text starts as "previous", so a call that left it alone can be told from one that set it to
// empty.
Unpacked unpack (const std::vector<uint8_t>& block, const juce::String& previousText = "previous")
{
    Unpacked r { {}, previousText };
    unpackSignedBlock (r.error, blockOf (block), r.text);
    return r;
}

class SignedBlockTest : public ::testing::Test
{
protected:
    // The key must be the public half of the pair that signs the test files, or even undamaged
    // blocks would fail verification.
    SignedBlockTest() { setVerificationKeyOverride (keys().publicKey.toString()); }
    ~SignedBlockTest() override { setVerificationKeyOverride ({}); }

    static const voicegen::SigningKeys& keys() { return qotest::testSigningKeys(); }
    // Returns the parts before they are encoded, so a test can change one of them afterwards. The
    // signature is not made again, which is what turns a changed payload into a verification
    // failure.
    static VplFile signedFile (const std::string& text) { return voicegen::makeSignedVpl (text, keys().privateKey); }
    static std::vector<uint8_t> block (const VplFile& f) { return voicegen::encodeSignedBlock (f); }

    /** The message of a block whose payload was changed after signing. */
    static juce::String verificationFailure()
    {
        auto tampered = signedFile ("text");
        // Flipping one bit keeps all lengths right, so the block is still well formed and only the
        // signature check can refuse it.
        tampered.payload[0] ^= 1;
        return unpack (block (tampered)).error;
    }
};

TEST_F (SignedBlockTest, AVerifiedBlockGivesItsText)
{
    // The bytes c3 a9 are one character in UTF-8, so the text must be decoded and not copied byte
    // by byte into characters.
    const auto r = unpack (block (signedFile ("{\"a\": \"\xc3\xa9\"}")));
    EXPECT_TRUE (r.error.isEmpty());
    EXPECT_EQ (r.text, juce::String::fromUTF8 ("{\"a\": \"\xc3\xa9\"}"));

    auto withTrailing = signedFile ("text");
    withTrailing.trailing = { 1, 2, 3, 4, 5 };
    EXPECT_EQ (unpack (block (withTrailing)).text, "text") << "bytes after the payload are ignored";
}

TEST_F (SignedBlockTest, FailuresKeepTheTextAndNameTheirStage)
{
    const auto good = block (signedFile ("text"));
    // A block of no bytes supplies the message for everything that fails on its lengths.
    const auto malformed = unpack ({}).error;
    const auto verification = verificationFailure();
    ASSERT_TRUE (verification.isNotEmpty());

    auto anotherSignature = signedFile ("text");
    // A genuine signature by the same key, but for other text: it must be tied to this payload,
    // not just be well made.
    anotherSignature.signature = signedFile ("other text").signature;
    auto longSignature = signedFile ("text");
    longSignature.signature.resize (longSignature.signature.size() + 80, 0);   // more bytes than the modulus
    auto zeroSignature = signedFile ("text");
    zeroSignature.signature.assign (4, 0);
    auto tampered = signedFile ("text");
    tampered.payload[0] ^= 1;
    auto hugeSignatureLength = signedFile ("text");
    // The largest 32-bit length also catches a bounds check that overflows: 0xffffffff + 8 wraps
    // round to 7 in 32 bits and would seem to fit.
    hugeSignatureLength.signatureLength = 0xffffffffu;
    auto hugePayloadLength = signedFile ("text");
    hugePayloadLength.payloadLength = 0xffffffffu;
    auto payloadOneTooLong = signedFile ("text");
    // One more than the bytes present, the smallest excess that a bounds check must refuse.
    payloadOneTooLong.payloadLength = uint32_t (payloadOneTooLong.payload.size() + 1);

    const struct
    {
        const char* what;
        std::vector<uint8_t> block;
        juce::String expectedError;
    } cases[] = {
        { "0 bytes", {}, malformed },
        { "3 bytes", { 4, 0, 0 }, malformed },
        { "signature length past the block", block (hugeSignatureLength), malformed },
        { "payload length past the block", block (hugePayloadLength), malformed },
        { "payload one byte longer than the block holds", block (payloadOneTooLong), malformed },
        { "cut inside the payload length", std::vector<uint8_t> (good.begin(), good.begin() + 6), malformed },
        { "another payload's signature", block (anotherSignature), verification },
        { "tampered payload", block (tampered), verification },
        { "signature longer than the modulus", block (longSignature), verification },
        { "zero signature", block (zeroSignature), verification },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto r = unpack (c.block);
        EXPECT_EQ (r.error, c.expectedError);
        EXPECT_EQ (r.text, "previous");
    }
    // Were the two messages equal, the table above could not show at which stage a block failed.
    EXPECT_NE (malformed, verification);

    // Every cut of a good block fails one way or the other.
    for (size_t n = 0; n < good.size(); ++n)
    {
        // n runs from an empty block to one that lacks only its last byte. Which message comes
        // depends on where the cut falls, so just the failure and the untouched text are checked.
        const auto r = unpack (std::vector<uint8_t> (good.begin(), good.begin() + std::ptrdiff_t (n)));
        EXPECT_TRUE (r.error.isNotEmpty()) << n;
        EXPECT_EQ (r.text, "previous") << n;
    }
}

TEST_F (SignedBlockTest, TheKeyIsCheckedFirst)
{
    setVerificationKeyOverride ({});
    const auto noKey = unpack ({}).error;   // before any length check
    EXPECT_TRUE (noKey.isNotEmpty());
    // A good block gives the same message as an empty one, so the key is looked at before anything
    // in the block.
    EXPECT_EQ (unpack (block (signedFile ("text"))).error, noKey);

    setVerificationKeyOverride ("10001");   // no comma: both parts zero
    const auto r = unpack (block (signedFile ("text")));
    // The real key goes back before verificationFailure() runs, because that helper needs it to
    // reach the signature stage. The result to compare was already taken under the odd key, which
    // must count as a failed verification and not as no key.
    setVerificationKeyOverride (keys().publicKey.toString());
    EXPECT_EQ (r.error, verificationFailure());
    EXPECT_NE (r.error, noKey);
    EXPECT_EQ (r.text, "previous");
}

TEST_F (SignedBlockTest, EmptyTextAndTextThatIsNotUtf8)
{
    EXPECT_EQ (unpack (block (signedFile (""))).text, "") << "an empty payload";
    // The length is passed because a string made from the literal alone would end at the zero
    // byte. A leading zero is a success with empty text, so "previous" is replaced here.
    const auto zeroFirst = unpack (block (signedFile (std::string ("\0abc", 4))));
    EXPECT_TRUE (zeroFirst.error.isEmpty());
    EXPECT_EQ (zeroFirst.text, "");
    EXPECT_EQ (unpack (block (signedFile (std::string ("ab\0cd", 5)))).text, "ab") << "a zero byte ends the text";

    // The byte 0xff never occurs in UTF-8. The block is signed correctly, so this failure comes
    // after verification and must still leave the text alone.
    const auto bad = unpack (block (signedFile ("ab\xff")));
    EXPECT_TRUE (bad.error.isNotEmpty());
    EXPECT_EQ (bad.text, "previous");
    EXPECT_NE (bad.error, unpack ({}).error);
}

TEST (VplKeystream, WholeWordsThenTheLowBytesOfTheNextOutput)
{
    const auto& s = VoiceBank::Settings::kVplScramblerSeed;
    // The expected stream is set up by hand: the first seed word goes to the constructor and the
    // other three replace y, z and w.
    Dorn::ModelKeystream keystream (s[0]);
    keystream.y = s[1];
    keystream.z = s[2];
    keystream.w = s[3];
    auto next = [&] { return keystream.next(); };
    // Declarators are initialised from left to right, so first really is the first output.
    const uint32_t first = next(), second = next();

    // Five bytes are one whole word and one left over, the shortest input that reaches both ways
    // of applying the stream.
    uint8_t bytes[5] = { 0x10, 0x20, 0x30, 0x40, 0x50 };
    scramblePayload (bytes, 5);
    // A word is used from its low byte up: the first byte takes bits 0 to 7, the second bits 8 to
    // 15, and so on. The fifth byte takes the low bits of the second output.
    EXPECT_EQ (bytes[0], uint8_t (0x10 ^ first));
    EXPECT_EQ (bytes[1], uint8_t (0x20 ^ (first >> 8)));
    EXPECT_EQ (bytes[2], uint8_t (0x30 ^ (first >> 16)));
    EXPECT_EQ (bytes[3], uint8_t (0x40 ^ (first >> 24)));
    EXPECT_EQ (bytes[4], uint8_t (0x50 ^ second));

    scramblePayload (bytes, 5);   // started afresh: the same keystream undoes it
    EXPECT_EQ (bytes[4], 0x50);
    EXPECT_EQ (bytes[0], 0x10);
}

//==============================================================================
class ComponentMetadataFileTest : public SignedBlockTest
{
protected:
    juce::File write (const std::vector<uint8_t>& bytes)
    {
        // The name is the same each time, so every write replaces the file before it, and a File
        // returned earlier then stands for the newest bytes.
        const auto file = folder.root.getChildFile ("component.vpl");
        voicegen::writeBytes (file, bytes);
        return file;
    }

    Unpacked read (const juce::File& file)
    {
        Unpacked r { {}, "previous" };
        readComponentMetadata (r.error, file, r.text);
        return r;
    }

    Unpacked readBytes (const std::vector<uint8_t>& bytes) { return read (write (bytes)); }
    // The JSON is signed as given, so a bad document still passes verification and fails only on
    // its content.
    Unpacked readDocument (const std::string& json) { return readBytes (voicegen::encodeVpl (signedFile (json))); }

    // The change is applied to the parsed object before signing, so a test can drop or replace a
    // key without spoiling the signature.
    static std::string document (const std::function<void (juce::DynamicObject&)>& change = nullptr)
    {
        auto var = juce::JSON::parse (juce::String (voicegen::componentMetadataJson (
            "voice", { { "en", "Name", "Text" } }, "image.png", "thumb.png", "anim.vmot", true)));
        if (change)
            change (*var.getDynamicObject());
        // The document is written out again even when nothing was changed, so document() gives the
        // same text on each call and can serve as the expected value.
        return juce::JSON::toString (var).toStdString();
    }

    qotest::ScopedCommonFolder folder;
};

TEST_F (ComponentMetadataFileTest, AGoodFileGivesItsDocument)
{
    const auto r = readDocument (document());
    EXPECT_TRUE (r.error.isEmpty()) << r.error;
    EXPECT_EQ (r.text, juce::String (document()));

    // The six keys only need to be there, whatever their types.
    const auto oddTypes = document (
        [] (juce::DynamicObject& d)
        {
            // An empty var keeps the key in the document without a useful value. schemaVersion is
            // not in this list because its value does matter.
            for (const char* key : { "componentId", "texts", "image", "thumbnail", "vmot", "imageShadow" })
                d.setProperty (key, juce::var());
        });
    EXPECT_TRUE (readDocument (oddTypes).error.isEmpty());
}

TEST_F (ComponentMetadataFileTest, DamagedFilesFailWithTheirMessageAndLeaveTheTextAlone)
{
    const auto good = signedFile (document());
    const auto openMessage = read (folder.root.getChildFile ("missing.vpl")).error;
    auto wrongMagic = good;
    wrongMagic.magic = "VPK";
    const auto formatMessage = readBytes (voicegen::encodeVpl (wrongMagic)).error;
    auto version2 = good;
    version2.version = 2;
    const auto versionMessage = readBytes (voicegen::encodeVpl (version2)).error;
    // A valid JSON array that is properly signed: it parses, but it is not an object with the
    // required keys.
    const auto contentMessage = readDocument ("[]").error;
    const juce::String messages[] = { openMessage, formatMessage, versionMessage, contentMessage };
    for (const auto& m : messages)
    {
        EXPECT_TRUE (m.isNotEmpty());
        // Each message must occur exactly once among the four, otherwise the table below could not
        // tell the kinds of failure apart.
        EXPECT_EQ (std::count (std::begin (messages), std::end (messages), m), 1) << m;
    }

    // Works on a copy, so the cases do not affect each other, and does not sign again after the
    // change.
    auto with = [&good] (const std::function<void (VplFile&)>& change)
    {
        auto f = good;
        change (f);
        return voicegen::encodeVpl (f);
    };
    auto anotherSignature = good;
    anotherSignature.signature = signedFile ("{}").signature;
    // The real size of the block, so that the dataSize cases can miss it by exactly one in each
    // direction.
    const uint32_t blockSize = uint32_t (voicegen::encodeSignedBlock (good).size());

    // A header that does not fit the file gives the format message. Damage within the block gives
    // the content message, the same as a document with wrong contents, while text that does not
    // parse as JSON counts as a format failure.
    const struct
    {
        const char* what;
        std::vector<uint8_t> bytes;
        juce::String expected;
    } cases[] = {
        { "version 0", with ([] (VplFile& f) { f.version = 0; }), versionMessage },
        { "dataSize one short", with ([=] (VplFile& f) { f.dataSize = blockSize - 1; }), formatMessage },
        { "dataSize one beyond", with ([=] (VplFile& f) { f.dataSize = blockSize + 1; }), formatMessage },
        { "dataSize over 16 MiB", with ([] (VplFile& f) { f.dataSize = 0x01000001u; }), formatMessage },
        { "dataOffset negative", with ([] (VplFile& f) { f.dataOffset = -4; }), formatMessage },
        { "dataOffset past the end", with ([] (VplFile& f) { f.dataOffset = 100000; }), formatMessage },
        { "signature length 0xFFFFFFFF", with ([] (VplFile& f) { f.signatureLength = 0xffffffffu; }), contentMessage },
        { "payload length 0xFFFFFFFF", with ([] (VplFile& f) { f.payloadLength = 0xffffffffu; }), contentMessage },
        { "tampered payload", with ([] (VplFile& f) { f.payload.back() ^= 0x20; }), contentMessage },
        { "another payload's signature", voicegen::encodeVpl (anotherSignature), contentMessage },
        { "a gap before the block",
          with (
              [] (VplFile& f) {
                  // The only case that expects success: three bytes lie between header and block,
                  // so the block has to be found through its offset and not assumed to follow the
                  // header.
                  f.gap = { 0, 0, 0 };
              }),
          juce::String() },
        { "text that is not JSON", voicegen::encodeVpl (signedFile ("{\"a\":")), formatMessage },
        { "JSON nested past any document", voicegen::encodeVpl (signedFile (std::string (5000, '['))), formatMessage },
        { "JSON null", voicegen::encodeVpl (signedFile ("null")), contentMessage },
        { "schema 1.0",
          voicegen::encodeVpl (signedFile (document ([] (auto& d) { d.setProperty ("schemaVersion", "1.0"); }))),
          contentMessage },
        { "schema as the number 1",
          voicegen::encodeVpl (signedFile (document ([] (auto& d) { d.setProperty ("schemaVersion", 1); }))),
          contentMessage },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto r = readBytes (c.bytes);
        EXPECT_EQ (r.error, c.expected);
        EXPECT_EQ (r.text, c.expected.isEmpty() ? juce::String (document()) : juce::String ("previous"));
    }

    for (const char* key : { "schemaVersion", "componentId", "texts", "image", "thumbnail", "vmot", "imageShadow" })
    {
        SCOPED_TRACE (key);
        // The key is removed before signing, so its absence is the only thing wrong with the file.
        const auto r = readDocument (document ([key] (auto& d) { d.removeProperty (key); }));
        EXPECT_EQ (r.error, contentMessage);
        EXPECT_EQ (r.text, "previous");
    }

    // A file cut at every length: never a success, never a changed text.
    const auto whole = voicegen::encodeVpl (good);
    for (size_t n = 0; n < whole.size(); ++n)
    {
        // The file is written again for each length, from empty to one byte short, so the cuts
        // pass through the header as well as the block.
        const auto r = readBytes (std::vector<uint8_t> (whole.begin(), whole.begin() + std::ptrdiff_t (n)));
        EXPECT_TRUE (r.error.isNotEmpty()) << n;
        EXPECT_EQ (r.text, "previous") << n;
    }
}
}   // namespace
