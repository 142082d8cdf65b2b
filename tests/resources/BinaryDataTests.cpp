// The embedded resource table: every entry against its file, the two lookups and the hash rule.
#include "BinaryData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace
{
// Binary mode keeps line endings untouched, so the bytes can be compared one for one. A file that
// cannot be opened yields an empty string, which the caller has to reject itself.
std::string readFile (const std::string& name)
{
    std::ifstream in (std::string (QO_RESOURCE_DIR) + "/" + name, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), {} };
}

struct Resource
{
    const char* name;
    const char* file;
    int width = 0;   // PNG pixel size, 0 for other resources
    int height = 0;
};

// The order is part of the test: ListsInOrder compares this table with the embedded lists index by
// index, so a new resource must be added here at the same position.
const Resource kResources[] = {
    { "cmudict0_7butf8spll", "cmudict-0.7b-utf8-spll" },
    { "tobrin_qo_ttf", "tobrin_qo.ttf" },
    { "MPLUS1pMedium_ttf", "MPLUS1p-Medium.ttf" },
    { "NotoSerifJPSemiBold_ttf", "NotoSerifJP-SemiBold.ttf" },
    { "down_arrow_png", "down_arrow.png", 36, 36 },
    { "up_arrow_png", "up_arrow.png", 36, 36 },
    { "reload_png", "reload.png", 256, 256 },
    { "qo_check_off_png", "qo_check_off.png", 28, 28 },
    { "qo_check_on_png", "qo_check_on.png", 28, 28 },
    { "qo_head_logo_png", "qo_head_logo.png", 500, 56 },
    { "qo_info_off_png", "qo_info_off.png", 32, 32 },
    { "qo_info_on_png", "qo_info_on.png", 32, 32 },
    { "qo_export_qof_off_png", "qo_export_qof_off.png", 20, 14 },
    { "qo_export_qof_on_png", "qo_export_qof_on.png", 20, 14 },
    { "qo_wave_png", "qo_wave.png", 128, 256 },
    { "qo_pitch_pencil_png", "qo_pitch_pencil.png", 48, 48 },
    { "qo_pitch_eraser_png", "qo_pitch_eraser.png", 48, 48 },
    { "qo_visibility_off_png", "qo_visibility_off.png", 28, 28 },
    { "qo_visibility_on_png", "qo_visibility_on.png", 28, 28 },
    { "en_us_txt", "en_us.txt" },
};

// The bytes are read as unsigned because a plain char of 0x80 or more could be negative and would
// spoil the sum. The logo's width has the bytes 00 00 01 F4, which give 256 + 244 = 500.
int bigEndian32 (const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*> (p);
    return (u[0] << 24) | (u[1] << 16) | (u[2] << 8) | u[3];
}

TEST (BinaryData, ListsInOrder)
{
    // This must be fatal, since the loop below indexes both embedded lists by the length of the
    // local table.
    ASSERT_EQ (BinaryData::namedResourceListSize, (int) std::size (kResources));
    for (int i = 0; i < (int) std::size (kResources); ++i)
    {
        EXPECT_STREQ (BinaryData::namedResourceList[i], kResources[i].name);
        EXPECT_STREQ (BinaryData::originalFilenames[i], kResources[i].file);
    }
}

TEST (BinaryData, EveryResourceIsItsFileFollowedByAZeroByte)
{
    for (const auto& r : kResources)
    {
        SCOPED_TRACE (r.name);
        // No file has this size, so a lookup that left the argument unwritten could not pass by
        // chance.
        int size = -1;
        const char* data = BinaryData::getNamedResource (r.name, size);
        ASSERT_NE (data, nullptr);
        const auto file = readFile (r.file);
        ASSERT_FALSE (file.empty());
        ASSERT_EQ (size, static_cast<int> (file.size()));
        EXPECT_EQ (std::memcmp (data, file.data(), file.size()), 0);
        // The terminator lies just past the reported size and is not counted in it, so text
        // resources can also be used as C strings.
        EXPECT_EQ (data[size], 0);
        EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename (r.name), r.file);

        if (r.width > 0)
        {
            // A PNG starts with an 8-byte signature, then the IHDR chunk's 4-byte length and
            // 4-byte type. Width therefore sits at offset 16 and height at offset 20, and both
            // reads end at byte 24.
            ASSERT_GT (size, 24);
            EXPECT_EQ (std::memcmp (data, "\x89PNG\r\n\x1a\n", 8), 0);
            EXPECT_EQ (bigEndian32 (data + 16), r.width);
            EXPECT_EQ (bigEndian32 (data + 20), r.height);
        }
    }
    // The named pointers and sizes are the same blocks.
    int size = 0;
    // Comparing two char pointers with EXPECT_EQ compares addresses, not text, so this proves that
    // no second copy is handed out.
    EXPECT_EQ (BinaryData::getNamedResource ("cmudict0_7butf8spll", size), BinaryData::cmudict0_7butf8spll);
    EXPECT_EQ (size, BinaryData::cmudict0_7butf8spllSize);
    EXPECT_EQ (BinaryData::en_us_txtSize, static_cast<int> (readFile ("en_us.txt").size()));
}

TEST (BinaryData, FontsAndTextAreWhatTheyClaim)
{
    // A font file opens with version 1.0 for TrueType outlines or with "OTTO" for CFF ones. memcmp
    // is needed because the first form begins with a zero byte, where a string comparison would
    // stop.
    for (const char* font :
         { BinaryData::tobrin_qo_ttf, BinaryData::MPLUS1pMedium_ttf, BinaryData::NotoSerifJPSemiBold_ttf })
        EXPECT_TRUE (std::memcmp (font, "\x00\x01\x00\x00", 4) == 0 || std::memcmp (font, "OTTO", 4) == 0);
    EXPECT_EQ (std::string (BinaryData::en_us_txt, 13), "language: en\n");
}

TEST (BinaryData, MissesGiveNullAndZero)
{
    // The last name is a real one short of its final letter, so a prefix must not match. The size
    // starts at 123 to show that a miss overwrites it with 0.
    for (const char* name : { static_cast<const char*> (nullptr), "", "nosuchresource", "cmudict0_7butf8spl" })
    {
        int size = 123;
        EXPECT_EQ (BinaryData::getNamedResource (name, size), nullptr);
        EXPECT_EQ (size, 0);
        EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename (name), nullptr);
    }
}

TEST (BinaryData, LookupGoesByHashAlone)
{
    // "xt" and "yU" add the same to the hash ('x' * 31 + 't' == 'y' * 31 + 'U').
    int size = 0;
    // Both endings come to 3836, as 120 * 31 + 116 and 121 * 31 + 85. The shared prefix "en_us_t"
    // adds the same amount to each, so the full hashes are equal too.
    EXPECT_EQ (BinaryData::getNamedResource ("en_us_tyU", size), BinaryData::en_us_txt);
    EXPECT_EQ (size, BinaryData::en_us_txtSize);
    // The file-name lookup compares whole names.
    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename ("en_us_tyU"), nullptr);
    // Bytes above 0x7F count as negative: a name with such a byte differs from its unsigned reading.
    EXPECT_EQ (BinaryData::getNamedResource ("\xc3\xa9", size), nullptr);
}
}   // namespace
