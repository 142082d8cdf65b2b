/*
 * Checks the text form of a binary block, a decimal byte count, a "." and then characters of six
 * bits each, in both directions. Fixed pairs pin the exact characters, random blocks compare the
 * encoder with the framework's own, and both tests decode the text again to get the same bytes
 * back. Malformed texts must come back as an empty optional.
 */
#include "plugin/BlockText.h"
#include "tests/plugin/PluginTestSupport.h"

#include <gtest/gtest.h>

namespace blockTextTest
{

namespace
{
juce::MemoryBlock bytes (std::initializer_list<int> values)
{
    juce::MemoryBlock block;
    for (auto v : values)
        block.append (&v, 1);   // little-endian: the low byte
    return block;
}
}   // namespace

TEST (BlockText, EncodesKnownBlocks)
{
    struct Case
    {
        juce::MemoryBlock block;
        const char* text;
    };
    // Bits are taken lowest first. The bytes 01 02 make 0x0201: its low six bits are 1 ("A"), the
    // next six are 8 ("H") and the last four are 0 ("."), hence "2.AH.".
    const Case cases[] = {
        { {}, "0." },
        { juce::MemoryBlock ("abc", 3), "3.gI1X" },
        { bytes ({ 0x00 }), "1..." },
        { bytes ({ 0xff }), "1.+C" },
        { bytes ({ 0x01, 0x02 }), "2.AH." },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (BlockText::encode (c.block), juce::String (c.text));
        const auto decoded = BlockText::decode (c.text);
        ASSERT_TRUE (decoded.has_value()) << c.text;
        EXPECT_EQ (qotest::bytesOf (*decoded), qotest::bytesOf (c.block)) << c.text;
    }
}

TEST (BlockText, MatchesTheFrameworkFormOnRandomBlocks)
{
    juce::Random random (1234);
    // Three bytes fill four characters exactly, so consecutive sizes also cover last characters
    // that carry only two or four bits.
    for (int size = 0; size < 200; ++size)
    {
        juce::MemoryBlock block ((size_t) size);
        for (int i = 0; i < size; ++i)
            block[(size_t) i] = (char) random.nextInt (256);

        const auto text = BlockText::encode (block);
        EXPECT_EQ (text, block.toBase64Encoding()) << size;
        const auto decoded = BlockText::decode (text);
        ASSERT_TRUE (decoded.has_value()) << size;
        EXPECT_EQ (qotest::bytesOf (*decoded), qotest::bytesOf (block)) << size;
    }
}

TEST (BlockText, RejectsDamagedText)
{
    const char* damaged[] = {
        "",                  // nothing
        "gI1X",              // no "."
        ".gI1X",             // no count
        "-3.gI1X",           // negative count
        "3a.gI1X",           // count with a letter
        "4.gI1X",            // count larger than the characters hold
        "2000000000.gI1X",   // huge count: never allocated
        "99999999999999999999999.A",
        "3.gI1",     // truncated
        "3.gI1XA",   // trailing characters
        "3.gI 1",    // character outside the alphabet
        "3.gI1*",
    };
    // No value differs from an empty block, which "0." decodes to.
    for (const auto* text : damaged)
        EXPECT_FALSE (BlockText::decode (text).has_value()) << text;
}

}   // namespace blockTextTest
