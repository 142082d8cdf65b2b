/*
 * Checks the path from a model blob to its float values, one stage at a time. Member names are
 * hashed with a salt to form document keys, a blob is unscrambled if it starts with a known magic,
 * the text is parsed into a JSON object, and tensor members are decoded from tagged Base64 or
 * number arrays. Scrambled input is built here by container, which draws on the local Stream, so
 * the decoder is compared with a second implementation of the keystream. Both sides must agree on
 * a 16-byte header with the magic at 0 and the little-endian seed at 12.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "synthlib/core/Base64.h"
#include "synthlib/core/DigestKey.h"
#include "synthlib/core/Md5.h"
#include "synthlib/core/ModelDocument.h"
#include "synthlib/core/ModelFile.h"
#include "synthlib/core/ModelKeys.h"

using namespace Dorn;

namespace
{
// An independent xorshift128 keystream with the fixed words, for building containers by hand.
struct Stream
{
    // Only x comes from the seed; the other three words start from the shared constants, so those
    // must match the ones the decoder uses.
    uint32_t x, y = modelkeys::kKeystreamY, z = modelkeys::kKeystreamZ, w = modelkeys::kKeystreamW;
    explicit Stream (uint32_t seed)
        : x (seed)
    {
    }
    // One step: t is formed from the oldest word before the others move down, and the new w is
    // both stored and returned. Shifting first would lose the old x and change the whole stream.
    uint32_t next()
    {
        uint32_t t = x ^ (x << 11);
        x = y;
        y = z;
        z = w;
        w = w ^ (w >> 19) ^ t ^ (t >> 8);
        return w;
    }
};

// Lays out magic, eight filler bytes, seed and scrambled payload. XOR is its own inverse, so
// decoding with the same seed gives the text back. The filler survives only in bytes 4 to 11, as
// the rest is overwritten.
std::vector<uint8_t> container (const char* magic, uint32_t seed, const std::string& text, uint8_t filler = 0)
{
    std::vector<uint8_t> blob (16 + text.size(), filler);
    std::memcpy (blob.data(), magic, 4);
    // Low byte first: 0xDEADBEEF is stored as EF BE AD DE.
    for (int i = 0; i < 4; ++i)
        blob[size_t (12 + i)] = uint8_t (seed >> (8 * i));
    Stream s (seed);
    for (size_t i = 0; i < text.size(); i += 4)
    {
        const uint32_t word = s.next();
        // One keystream word covers four bytes, low byte first. The second bound handles the tail:
        // with 5 bytes of text, the second word supplies only its lowest byte.
        for (size_t b = 0; b < 4 && i + b < text.size(); ++b)
            blob[16 + i + b] = uint8_t (uint8_t (text[i + b]) ^ uint8_t (word >> (8 * b)));
    }
    return blob;
}

std::string asText (const std::vector<uint8_t>& bytes)
{
    return std::string (bytes.begin(), bytes.end());
}

// Unlike a loader, this accepts a JSON value of whatever kind, which the tensor tests need for
// null, numbers and arrays.
picojson::value parse (const std::string& json)
{
    picojson::value v;
    const std::string err = picojson::parse (v, json);
    EXPECT_TRUE (err.empty()) << err;
    return v;
}
}   // namespace

// Padding adds one byte and an 8-byte length, so 55 bytes just fill a 64-byte block (55 + 1 + 8),
// while 56 spill into a second one.
TEST (Md5, MatchesReferenceVectors)
{
    const std::pair<const char*, const char*> cases[] = {
        { "", "d41d8cd98f00b204e9800998ecf8427e" },
        { "a", "0cc175b9c0f1b6a831c399e269772661" },
        { "abc", "900150983cd24fb0d6963f7d28e17f72" },
        { "message digest", "f96b697d7cb7938d525a2f31aaf161d0" },
        { "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b" },
        { "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
          "57edf4a22be3c955ac49da2e2107b67a" },
        // 55, 56 and 64 bytes: the padding boundaries
        { "0123456789012345678901234567890123456789012345678901234", "6e7a4fc92eb1c3f6e652425bcc8d44b5" },
        { "01234567890123456789012345678901234567890123456789012345", "8af270b2847610e742b0791b53648c09" },
        { "0123456789012345678901234567890123456789012345678901234567890123", "7f7bfd348709deeaace19e3f535f8c54" },
    };
    for (const auto& [text, digest] : cases)
        EXPECT_EQ (Md5HexDigest (text), digest) << text;
    // The input is read as a C string: hashing stops at the first NUL, so the result is that of
    // "abc".
    const char withNul[] = "abc\0def";
    EXPECT_EQ (Md5HexDigest (withNul), "900150983cd24fb0d6963f7d28e17f72");
}

TEST (DigestKey, IsSaltedStableAndLowercase)
{
    const std::string key = DigestKey ("layer0.weight");
    EXPECT_EQ (key, DigestKey ("layer0.weight"));
    EXPECT_EQ (key.size(), 32u);
    EXPECT_EQ (key.find_first_not_of ("0123456789abcdef"), std::string::npos);
    EXPECT_NE (key, Md5HexDigest ("layer0.weight"));
    // The salt goes after the name; putting it in front would change each key.
    EXPECT_EQ (key, Md5HexDigest ((std::string ("layer0.weight") + modelkeys::kDigestSalt).c_str()));
    EXPECT_NE (key, DigestKey ("layer0.bias"));
}

// Guards the table of precomputed digests: a change to the salt, a name or the hash that is not
// carried through to the table fails here.
TEST (ModelKeys, EveryFixedKeyIsTheDigestOfItsName)
{
    EXPECT_EQ (std::strlen (modelkeys::kDigestSalt), 24u);
    for (const char c : std::string (modelkeys::kDigestSalt))
        EXPECT_TRUE (c >= 0x21 && c <= 0x7E);
    std::set<std::string> names, digests;
    for (const auto& key : modelkeys::kAllFixedKeys)
    {
        EXPECT_EQ (DigestKey (key.name), key.digest) << key.name;
        names.insert (key.name);
        digests.insert (key.digest);
    }
    // A set drops duplicates, so a smaller size than the table means a repeated name. The next
    // check does the same for digests, where a clash would make two members share one key.
    EXPECT_EQ (names.size(), std::size (modelkeys::kAllFixedKeys)) << "two keys share a name";
    EXPECT_EQ (digests.size(), names.size());
}

TEST (Base64, DecodesPaddedTextAndRoundTrips)
{
    EXPECT_EQ (asText (Base64Decode ("")), "");
    EXPECT_EQ (asText (Base64Decode ("Zg==")), "f");
    EXPECT_EQ (asText (Base64Decode ("Zm8=")), "fo");
    EXPECT_EQ (asText (Base64Decode ("Zm9v")), "foo");
    EXPECT_EQ (asText (Base64Decode ("Zm9vYmFy")), "foobar");
    EXPECT_EQ (Base64Encode ("foob", 4), "Zm9vYg==");
    std::vector<uint8_t> all (256);
    for (int i = 0; i < 256; ++i)
        all[size_t (i)] = uint8_t (i);
    // Takes the len bytes that end just before index 250, so len 7 covers values 243 to 249.
    // Lengths 0 to 7 go through each remainder modulo 3, and so each form of padding, with bytes
    // above 0x7F.
    for (size_t len = 0; len < 8; ++len)
        EXPECT_EQ (Base64Decode (Base64Encode (all.data() + 250 - len, len)),
                   std::vector<uint8_t> (all.begin() + 250 - long (len), all.begin() + 250));
    EXPECT_EQ (Base64Decode (Base64Encode (all.data(), all.size())), all);
}

TEST (Base64, RejectsMalformedText)
{
    // Covers wrong lengths, missing, misplaced or surplus padding, and foreign characters.
    // Whitespace counts as foreign, so a trailing newline is rejected and not skipped.
    for (const char* bad : { "Zg=", "Zg", "Z===", "====", "Zg==Zg==", "Z=g=", "Zm9v!mFy", "Zm9 ", "Zm9v\n", "=Zm9" })
        EXPECT_THROW (Base64Decode (bad), Base64Error) << bad;
}

TEST (ModelFileDecode, UnscramblesContainersOfEveryMagic)
{
    const std::string text = R"({"a": [1, 2, 3], "b": "hello, model"})";
    for (const auto& magic : kModelFileMagics)
    {
        const auto blob = container (magic, 0xDEADBEEF, text);
        // Makes sure the payload really is scrambled; otherwise a decoder that merely dropped the
        // header would pass.
        EXPECT_NE (asText (std::vector<uint8_t> (blob.begin() + 16, blob.end())), text);
        EXPECT_EQ (asText (ModelFileDecode (blob.data(), int64_t (blob.size()))), text) << magic;
    }
}

TEST (ModelFileDecode, TailBytesUseTheNextKeystreamWord)
{
    // Payloads of 1..3 bytes and 4k+1..4k+3 bytes: the tail takes the low bytes of word k+1.
    for (const size_t size : { 1u, 2u, 3u, 9u, 10u, 11u })
    {
        const std::vector<uint8_t> payload (size, 0);   // zero payload: decoded bytes are the keystream itself
        std::vector<uint8_t> blob (16, 0);
        std::memcpy (blob.data(), "VPIT", 4);
        // The low byte of the seed; the other three stay zero, so the seed is 7 as in the Stream
        // below.
        blob[12] = 7;
        blob.insert (blob.end(), payload.begin(), payload.end());
        const auto decoded = ModelFileDecode (blob.data(), int64_t (blob.size()));
        ASSERT_EQ (decoded.size(), size);
        Stream s (7);
        std::vector<uint8_t> expected;
        // Produces size / 4 + 1 words, enough to cover the tail. For size 11 that is three words
        // or 12 bytes, which the resize cuts to 11.
        for (size_t k = 0; k <= size / 4; ++k)
        {
            const uint32_t word = s.next();
            for (int b = 0; b < 4; ++b)
                expected.push_back (uint8_t (word >> (8 * b)));
        }
        expected.resize (size);
        EXPECT_EQ (decoded, expected) << size;
    }
}

TEST (ModelFileDecode, EdgeCases)
{
    const std::string text = "{\"k\": 1, \"pad\": \"xxxxxxxx\"}";
    // Header bytes 4..11 are not read.
    EXPECT_EQ (ModelFileDecode (container ("VTMG", 42, text, 0x00).data(), int64_t (16 + text.size())),
               ModelFileDecode (container ("VTMG", 42, text, 0xA5).data(), int64_t (16 + text.size())));
    // Near-magics are plain text.
    for (const char* notMagic : { "VPIx", "vpit", "VPI " })
    {
        // Without an exact, case-sensitive magic the blob comes back whole, its first four bytes
        // included.
        std::string plain = std::string (notMagic) + text;
        EXPECT_EQ (asText (ModelFileDecode (plain.data(), int64_t (plain.size()))), plain);
    }
    // Short blobs and an empty container give empty text; a negative length throws.
    EXPECT_TRUE (ModelFileDecode ("{}", 2).empty());
    EXPECT_TRUE (ModelFileDecode (container ("VHNV", 1, "").data(), 16).empty());
    EXPECT_THROW (ModelFileDecode (text.data(), -1), std::length_error);
}

TEST (ModelDocumentLoad, NeedsSixteenBytesAndAnObject)
{
    // Valid JSON, but only 7 bytes long. The same object padded with spaces loads.
    EXPECT_THROW (ModelDocumentLoad ("{\"a\":1}", 7), std::runtime_error);
    const std::string padded = "{\"a\":1}         ";
    const auto root = ModelDocumentLoad (padded.data(), int64_t (padded.size()));
    EXPECT_EQ (root.get ("a").get<double>(), 1.0);

    // Parsing stops after the first complete value, so what follows the object is ignored.
    const std::string trailing = "{\"a\":2} trailing garbage";
    EXPECT_EQ (ModelDocumentLoad (trailing.data(), int64_t (trailing.size())).get ("a").get<double>(), 2.0);

    const std::string array = "[1, 2, 3, 4, 5, 6, 7, 8]";
    EXPECT_THROW (ModelDocumentLoad (array.data(), int64_t (array.size())), std::runtime_error);

    const std::string broken = "{\"a\": [1, 2,, 3]}\n{}";
    try
    {
        ModelDocumentLoad (broken.data(), int64_t (broken.size()));
        FAIL() << "no error";
    }
    catch (const std::runtime_error& e)
    {
        // rfind with position 0 tests for a prefix, which leaves the quoted remainder of the
        // message open.
        EXPECT_EQ (std::string (e.what()).rfind ("syntax error at line 1 near: ", 0), 0u) << e.what();
    }

    const auto blob = container ("VPNV", 99, "{\"scrambled\": true}");
    EXPECT_TRUE (ModelDocumentLoad (blob.data(), int64_t (blob.size())).get ("scrambled").get<bool>());

    // Truncating a container anywhere ends in an exception, never in a bad read.
    const auto big = container ("VTBR", 5, "{\"list\": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10], \"s\": \"text\"}");
    // Cuts below 16 fail for length, a cut at 16 leaves no text, and later ones lose at least the
    // closing brace, so no prefix parses as an object.
    for (size_t cut = 0; cut < big.size(); ++cut)
        EXPECT_ANY_THROW (ModelDocumentLoad (big.data(), int64_t (cut))) << cut;
}

TEST (ReadTensorValues, ReadsTypedStringsAndArrays)
{
    const float values[2] = { 1.5f, -2.25f };
    const std::string b64 = Base64Encode (values, sizeof (values));
    EXPECT_EQ (ReadTensorValues (picojson::value ("*F32" + b64)), (std::vector<float> { 1.5f, -2.25f }));

    // 9 to 11 bytes still give two floats; the tag is not examined.
    for (size_t extra = 1; extra <= 3; ++extra)
    {
        // Only whole floats count: 9 to 11 bytes divided by 4 give 2, and the 0x11 filler is
        // dropped.
        std::vector<uint8_t> bytes (8 + extra, 0x11);
        std::memcpy (bytes.data(), values, 8);
        const auto read = ReadTensorValues (picojson::value ("*S32" + Base64Encode (bytes.data(), bytes.size())));
        EXPECT_EQ (read, (std::vector<float> { 1.5f, -2.25f }));
    }
    const uint16_t halves[2] = { 0x3C00, 0x0000 };   // reinterpreted as one float: bits 0x00003C00
    const auto reinterpreted = ReadTensorValues (picojson::value ("*F16" + Base64Encode (halves, 4)));
    ASSERT_EQ (reinterpreted.size(), 1u);
    uint32_t bits;
    std::memcpy (&bits, &reinterpreted[0], 4);
    EXPECT_EQ (bits, 0x00003C00u);

    // A bare tag is an empty tensor, not an error.
    EXPECT_EQ (ReadTensorValues (picojson::value ("*F32")), std::vector<float> {});
    EXPECT_EQ (ReadTensorValues (parse ("[1, 0.1, -3e3]")), (std::vector<float> { 1.0f, 0.1f, -3000.0f }));
    // Values that are neither string nor array give an empty result without throwing, so a caller
    // must check the size.
    for (const char* other : { "null", "true", "3.5", "{\"a\": 1}" })
        EXPECT_TRUE (ReadTensorValues (parse (other)).empty()) << other;
}

TEST (ReadTensorValues, BadInputThrows)
{
    // Three characters are too short to hold the four-character tag.
    EXPECT_THROW (ReadTensorValues (picojson::value ("*F3")), std::length_error);
    EXPECT_THROW (ReadTensorValues (picojson::value ("*F32AAA")), Base64Error);
    EXPECT_THROW (ReadTensorValues (picojson::value ("*F32AA!A")), Base64Error);
    EXPECT_THROW (ReadTensorValues (parse ("[1, \"2\"]")), std::runtime_error);
    EXPECT_THROW (ReadTensorValues (parse ("[1, 1e39]")), std::out_of_range);
    // The float range is checked on the negative side as well.
    EXPECT_THROW (ReadTensorValues (parse ("[-1e300]")), std::out_of_range);
}
