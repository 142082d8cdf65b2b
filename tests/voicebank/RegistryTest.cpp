// The installed-voice registry: reading the property list, dropping bad entries, keeping the previous list
// when the registry cannot be read, and the voice and list interfaces.
#include "tests/voicebank/VoiceBankTestSupport.h"
#include "voicebank/VoiceBankSettings.h"
#include "voicebank/platform/PropertyList.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
namespace S = VoiceBank::Settings;
using kivra::component::Voice;
using kivra::component::VoiceList;
using voicegen::PlistValue;

// The tests share one path: build a registry document in memory, change it, write it to the file
// the scoped installation names, and let a VoiceList read it back. GoogleTest constructs a new
// fixture for each test, so the scope is set up again every time.
class RegistryTest : public ::testing::Test
{
protected:
    // Gives a complete entry that the reader accepts. Tests that need a bad entry start from this
    // and spoil one attribute, so a rejection can be traced to that attribute alone.
    PlistValue entryFor (const std::string& id, const std::string& name)
    {
        return scope.installation.registryEntry (qotest::testVoice (id, name));
    }

    void writeDocument (const PlistValue& document) { scope.installation.writeRegistry (document); }

    // Writes the characters as they are, without going through PlistValue. Malformed XML, foreign
    // prefixes and raw entity references can only reach the reader this way.
    void writeText (const std::string& text)
    {
        voicegen::writeBytes (scope.installation.registryFile(), std::vector<uint8_t> (text.begin(), text.end()));
    }

    // Gives the concrete Voice, whose packed fields the checks read directly, where getVoice is
    // used for the interface. The result is dereferenced without a test, so the index must be
    // below getNumVoices.
    const Voice& voiceAt (const VoiceList& list, size_t i) { return *list.getVoiceRecord (i); }

    qotest::ScopedVoiceInstallation scope;
};

// One list object goes through all four reloads on purpose: what matters is what an earlier reload
// leaves behind when a later one fails or finds no voices.
TEST_F (RegistryTest, ReloadReplacesTheListOnlyWhenTheRegistryIsRead)
{
    VoiceList list;
    EXPECT_FALSE (list.reload()) << "no registry file";
    EXPECT_EQ (list.getNumVoices(), 0u);

    // The entry for zeta goes in before alpha, so a reader or writer that sorted its keys would
    // swap the two and fail the checks on index 0 and index 1.
    writeDocument (
        PlistValue::dictionary().set (S::kRegistrySectionKey,
                                      PlistValue::dictionary().set (S::kRegistryVoiceTableKey,
                                                                    PlistValue::dictionary()
                                                                        .set ("zeta", entryFor ("zeta", "Zeta"))
                                                                        .set ("alpha", entryFor ("alpha", "Alpha")))));
    ASSERT_TRUE (list.reload());
    ASSERT_EQ (list.getNumVoices(), 2u);
    EXPECT_EQ (std::wstring (list.getVoice (0)->getId()), L"zeta") << "the order of the file, unsorted";
    EXPECT_EQ (std::wstring (list.getVoice (1)->getName()), L"Alpha");
    EXPECT_EQ (std::wstring (list.getVoice (0)->getBaseFolder()),
               scope.installation.baseFolder ("zeta").getFullPathName().toWideCharPointer());
    EXPECT_EQ (std::wstring (list.getVoice (0)->getRelativePath()), L"voice/voice.vdb");

    // The failure comes after a reload that filled the list. Had the list been empty here, keeping
    // it and clearing it would look the same.
    writeText ("not a property list");
    EXPECT_FALSE (list.reload());
    EXPECT_EQ (list.getNumVoices(), 2u) << "a failed reload keeps the old list";

    // A readable registry with no voices differs from an unreadable one: the reload succeeds and
    // the two voices from before are removed.
    writeDocument (voicegen::BankInstallation::registryDocument ({}));
    EXPECT_TRUE (list.reload()) << "an empty voice table is a registry";
    EXPECT_EQ (list.getNumVoices(), 0u);
}

TEST_F (RegistryTest, RegistriesThatCannotBeReadFailTheReload)
{
    // The serialised good document is raw material for two of the broken cases, one with a prefix
    // and one cut in half, and is read unchanged at the end.
    const auto good = voicegen::BankInstallation::registryDocument ({ { "a", entryFor ("a", "A") } });
    const std::string goodText = good.toDocument();
    // The cases go down level by level: the root, the section, the voice table, and then the XML
    // itself. A failure at one of these levels fails the whole reload, unlike a bad voice entry,
    // which costs only that entry.
    const struct
    {
        const char* what;
        std::string text;
    } cases[] = {
        { "root without the section", PlistValue::dictionary().set ("Other", PlistValue::dictionary()).toDocument() },
        { "section that is no dictionary",
          PlistValue::dictionary().set (S::kRegistrySectionKey, PlistValue::string ("x")).toDocument() },
        { "section without the voice table",
          PlistValue::dictionary().set (S::kRegistrySectionKey, PlistValue::dictionary()).toDocument() },
        { "voice table that is no dictionary",
          PlistValue::dictionary()
              .set (S::kRegistrySectionKey,
                    PlistValue::dictionary().set (S::kRegistryVoiceTableKey, PlistValue::integer (int64_t (3))))
              .toDocument() },
        { "root that is no dictionary", PlistValue::string ("x").toDocument() },
        { "no plist element", "<?xml version=\"1.0\"?><dict></dict>" },
        { "binary property list", "bplist00" + goodText },
        { "malformed XML", goodText.substr (0, goodText.size() / 2) },
        { "empty file", "" },
        { "a dictionary with a value but no key",
          "<plist><dict><string>x</string><key>" + std::string (S::kRegistrySectionKey)
              + "</key><dict/></dict></plist>" },
        { "nesting no registry needs",
          "<plist><dict><key>" + std::string (S::kRegistrySectionKey) + "</key><dict><key>" + S::kRegistryVoiceTableKey
              + "</key><dict>" + std::string (40, ' ') + "</dict></dict>" +
              []
              {
                  // Thirty arrays inside one another, stored under an extra key after a
                  // well-formed section and voice table. The tags are balanced, so the depth is
                  // what the reader has to refuse, even though the part it needs is complete.
                  std::string deep;
                  for (int i = 0; i < 30; ++i)
                      deep += "<array>";
                  for (int i = 0; i < 30; ++i)
                      deep += "</array>";
                  return "<key>deep</key>" + deep;
              }()
              + "</dict></plist>" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        writeText (c.text);
        VoiceList list;
        EXPECT_FALSE (list.reload());
    }

    // Without this, a mistake in writeText or in the base document would make every case above
    // pass for the wrong reason.
    writeText (goodText);
    VoiceList list;
    EXPECT_TRUE (list.reload()) << "the control case reads";
}

TEST_F (RegistryTest, ExternalEntitiesAreNeverRead)
{
    // A secret file next to the registry and a document that names it as an external entity: the reader
    // must neither read it nor fail to keep other entries' text literal.
    const auto secret = scope.common.root.getChildFile ("secret.txt");
    ASSERT_TRUE (secret.replaceWithText ("SECRET"));
    // The writer escapes the ampersand in the name, so the document first holds the literal text
    // "&amp;xxe;". That makes the place to patch easy to find.
    auto document = voicegen::BankInstallation::registryDocument ({ { "a", entryFor ("a", "&xxe;") } }).toDocument();
    const auto at = document.find ("&amp;xxe;");
    ASSERT_NE (at, std::string::npos);
    // The 9 is the length of "&amp;xxe;": five characters for the escaped ampersand and four for
    // the rest. Replacing them turns plain text into a real entity reference.
    document.replace (at, 9, "&xxe;");
    // XML requires the document type declaration to stand before the root element, so it is
    // inserted directly in front of the plist tag.
    document.insert (document.find ("<plist"),
                     "<!DOCTYPE plist [<!ENTITY xxe SYSTEM \"file://" + secret.getFullPathName().toStdString()
                         + "\">]>\n");
    writeText (document);

    VoiceList list;
    // Refusing the document, dropping the entry and keeping it with some other name are all
    // acceptable. The one forbidden result is a voice name that contains the content of the other
    // file.
    if (list.reload() && list.getNumVoices() == 1)
    {
        EXPECT_EQ (std::wstring (list.getVoice (0)->getName()).find (L"SECRET"), std::wstring::npos);
    }
}

// Every case changes the middle one of three entries and then checks whether it survived and, if
// so, how its value was converted. Attributes of the wrong kind drop the entry, except for the
// timing singer, which falls back to 0.
TEST_F (RegistryTest, EntryAttributesByKindAndValue)
{
    using Check = std::function<void (const Voice&)>;
    const std::string nameKey = S::kVoiceNameKey, singerKey = S::kVoiceSingerIdsKey,
                      timingKey = S::kVoiceTimingSingerKey, versionKey = S::kVoiceVersionKey;
    // Reaches into the nested version dictionary of the entry and replaces one number there. The
    // inner lambdas capture by copy because they are stored in the table and run after the outer
    // call has returned, when its parameters no longer exist.
    auto setVersion = [&] (const char* key, PlistValue value)
    { return [=] (PlistValue& e) { e.find (versionKey)->set (key, value); }; };
    auto setAttr = [&] (std::string key, PlistValue value) { return [=] (PlistValue& e) { e.set (key, value); }; };
    auto drop = [&] (std::string key) { return [=] (PlistValue& e) { e.remove (key); }; };
    // Builds a check for the whole 32-bit word, so the conversion cases need to state only the
    // expected number.
    auto singerIds = [] (uint32_t expected) -> Check
    { return [=] (const Voice& v) { EXPECT_EQ (v.packedSingerIds, expected); }; };

    // Integers must fit 64 bits and are then cut to their low 32. 4294967298 is 2^32 + 2 and
    // becomes 2; 9223372036854775807 is 2^63 - 1 and leaves 32 one bits; 18446744073709551616 is
    // 2^64 and drops the entry. Reals lose their fraction first, so -1.5 becomes -1 and then
    // 0xffffffff.
    const struct
    {
        const char* what;
        std::function<void (PlistValue&)> change;
        bool kept;
        // May be null, in which case only the number of voices and the position of the last one
        // are checked.
        Check check;
    } cases[] = {
        { "complete entry", [] (PlistValue&) {}, true, nullptr },
        { "no name", drop (nameKey), false, nullptr },
        { "no base folder", drop (S::kVoiceBaseFolderKey), false, nullptr },
        { "no text attribute 2", drop (S::kVoiceText2Key), false, nullptr },
        { "no relative path", drop (S::kVoiceRelativePathKey), false, nullptr },
        { "version without its third number",
          [&] (PlistValue& e) { e.find (versionKey)->remove (S::kVersionThirdKey); }, false, nullptr },
        { "version that is no dictionary", setAttr (versionKey, PlistValue::integer (int64_t (6))), false, nullptr },
        { "name that is a number", setAttr (nameKey, PlistValue::integer (int64_t (1))), false, nullptr },
        { "singer numbers as a string", setAttr (singerKey, PlistValue::string ("4")), false, nullptr },
        { "singer numbers as a truth value", setAttr (singerKey, PlistValue::boolean (true)), false, nullptr },
        { "singer numbers beyond 64 bits", setAttr (singerKey, PlistValue::integer ("18446744073709551616")), false,
          nullptr },
        { "singer numbers that are no number", setAttr (singerKey, PlistValue::integer ("12abc")), false, nullptr },
        { "empty integer", setAttr (singerKey, PlistValue::integer ("")), false, nullptr },
        { "real that is not finite", setAttr (singerKey, PlistValue::real ("inf")), false, nullptr },
        { "real that is not a number", setAttr (singerKey, PlistValue::real ("nan")), false, nullptr },
        { "real beyond 64 bits", setAttr (singerKey, PlistValue::real ("1e30")), false, nullptr },
        { "version number that is no number", setVersion (S::kVersionMinorKey, PlistValue::integer ("x")), false,
          nullptr },
        { "name that is not UTF-8", setAttr (nameKey, PlistValue::string ("ab\xff")), false, nullptr },
        { "name with an encoded surrogate", setAttr (nameKey, PlistValue::string ("\xed\xa0\x80")), false, nullptr },
        { "singer word 0x1234", setAttr (singerKey, PlistValue::integer (int64_t (0x1234))), true,
          [] (const Voice& v)
          {
              // The default singer is the low byte of the word: 0x1234 gives 0x34, and 0x12
              // remains above it.
              EXPECT_EQ (v.getDefaultSingerId(), 0x34);
              EXPECT_EQ (v.packedSingerIds >> 8, 0x12u);
          } },
        { "negative integer taken modulo 2^32", setAttr (singerKey, PlistValue::integer (int64_t (-1))), true,
          singerIds (0xffffffffu) },
        { "integer above 32 bits taken modulo 2^32", setAttr (singerKey, PlistValue::integer ("4294967298")), true,
          singerIds (2u) },
        { "largest 64-bit integer", setAttr (singerKey, PlistValue::integer ("9223372036854775807")), true,
          singerIds (0xffffffffu) },
        { "integer with surrounding space and a plus", setAttr (singerKey, PlistValue::integer (" +42 ")), true,
          singerIds (42u) },
        { "real truncated", setAttr (singerKey, PlistValue::real ("4660.9")), true, singerIds (4660u) },
        { "negative real truncated then wrapped", setAttr (singerKey, PlistValue::real ("-1.5")), true,
          singerIds (0xffffffffu) },
        { "no timing singer", drop (timingKey), true, [] (const Voice& v) { EXPECT_EQ (v.timingSingerId, 0u); } },
        { "timing singer as a string", setAttr (timingKey, PlistValue::string ("7")), true,
          [] (const Voice& v) { EXPECT_EQ (v.timingSingerId, 0u); } },
        { "timing singer 7", setAttr (timingKey, PlistValue::integer (int64_t (7))), true,
          [] (const Voice& v) { EXPECT_EQ (v.timingSingerId, 7u); } },
        { "version numbers as signed 32-bit", setVersion (S::kVersionMajorKey, PlistValue::integer ("4294967295")),
          true,
          [] (const Voice& v)
          {
              // The value 4294967295 is 2^32 - 1, whose bits read as -1 in a signed 32-bit number.
              // The minor number still has the value from entryFor, which shows that the change
              // touched only its neighbour.
              int32_t major = 0, minor = 0, third = 0;
              v.getVersion (major, minor, third);
              EXPECT_EQ (major, -1);
              EXPECT_EQ (minor, 5);
          } },
        { "empty texts are kept", setAttr (nameKey, PlistValue::string ("")), true,
          [] (const Voice& v) { EXPECT_STREQ (v.getName(), L""); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Made anew for each case, since the change edits it in place and would otherwise carry
        // over into the next case.
        auto entry = entryFor ("voice", "Voice");
        c.change (entry);
        // The changed entry stands between two good ones, so the test also notices a reader that
        // stops at the first bad entry instead of going on to the next.
        writeDocument (voicegen::BankInstallation::registryDocument (
            { { "first", entryFor ("first", "First") }, { "voice", entry }, { "last", entryFor ("last", "Last") } }));
        VoiceList list;
        ASSERT_TRUE (list.reload());
        ASSERT_EQ (list.getNumVoices(), c.kept ? 3u : 2u) << "a bad entry drops only itself";
        EXPECT_EQ (std::wstring (list.getVoice (list.getNumVoices() - 1)->getId()), L"last");
        // Index 1 is the changed entry only if it was kept. When it was dropped, the voice called
        // last has moved up to that index.
        if (c.kept && c.check)
            c.check (voiceAt (list, 1));
    }
}

// Covers text that is legal in the file's bytes but cannot be carried whole by a zero-terminated
// string, and a key that is not valid UTF-8.
TEST_F (RegistryTest, KeysAndTextsEndAtTheirFirstNulAndBadKeysAreSkipped)
{
    // The byte 0x01 marks where a NUL shall go, because a string built from a literal would end at
    // a real one. The second key holds 0xff, a byte that cannot occur in UTF-8, while its entry is
    // otherwise complete, so the key alone must cause the skip.
    auto document = voicegen::BankInstallation::registryDocument (
        { { "KEEP\x01tail", entryFor ("k", "Name\x01tail") }, { "BAD\xff", entryFor ("b", "B") } });
    auto text = document.toDocument();
    // Turns every marker into a character reference to NUL, in the key as well as in the name. The
    // replacement contains no marker itself, so the search ends.
    for (std::string::size_type at; (at = text.find ('\x01')) != std::string::npos;)
        text.replace (at, 1, "&#0;");
    writeText (text);

    VoiceList list;
    ASSERT_TRUE (list.reload());
    ASSERT_EQ (list.getNumVoices(), 1u);
    EXPECT_EQ (std::wstring (list.getVoice (0)->getId()), L"KEEP");
    EXPECT_EQ (std::wstring (list.getVoice (0)->getName()), L"Name");
}

TEST_F (RegistryTest, ListInterface)
{
    writeDocument (
        voicegen::BankInstallation::registryDocument ({ { "a", entryFor ("a", "A") }, { "b", entryFor ("b", "B") } }));
    VoiceList list;
    ASSERT_TRUE (list.reload());

    // Index 2 is the first one past the end. The largest 64-bit index follows because a bounds
    // test that added one to it would wrap round to 0 and let it through.
    EXPECT_EQ (list.getVoice (2), nullptr);
    EXPECT_EQ (list.getVoice (uint64_t (-1)), nullptr);

    // The lookup works only with the very pointer that getId returned. The copy made next holds
    // the same characters at another address and must therefore find nothing.
    const wchar_t* idOfB = list.getVoice (1)->getId();
    const std::wstring copyOfB = idOfB;
    EXPECT_EQ (list.findVoice (idOfB), list.getVoice (1));
    EXPECT_EQ (list.findVoice (copyOfB.c_str()), nullptr) << "found by pointer, not by text";
    EXPECT_EQ (list.findVoice (nullptr), nullptr);
}

TEST_F (RegistryTest, OperationsNotProvidedThrowWithAnEmptyMessage)
{
    writeDocument (voicegen::BankInstallation::registryDocument ({ { "a", entryFor ("a", "A") } }));
    VoiceList list;
    ASSERT_TRUE (list.reload());
    // Both objects are used through references to their interfaces, so the calls below take the
    // route that a client of the interface takes.
    const Tazir5::IVoiceBank& voice = *list.getVoice (0);
    const Tazir5::IDatabaseManager& manager = list;

    using VoiceOp = void (Tazir5::IVoiceBank::*)() const;
    using ListOp = void (Tazir5::IDatabaseManager::*)() const;
    const VoiceOp voiceOps[] = { &Tazir5::IVoiceBank::notProvided1,  &Tazir5::IVoiceBank::notProvided2,
                                 &Tazir5::IVoiceBank::notProvided10, &Tazir5::IVoiceBank::notProvided11,
                                 &Tazir5::IVoiceBank::notProvided12, &Tazir5::IVoiceBank::notProvided14,
                                 &Tazir5::IVoiceBank::notProvided15, &Tazir5::IVoiceBank::notProvided16,
                                 &Tazir5::IVoiceBank::notProvided18 };
    const ListOp listOps[] = {
        &Tazir5::IDatabaseManager::notProvided1,  &Tazir5::IDatabaseManager::notProvided2,
        &Tazir5::IDatabaseManager::notProvided4,  &Tazir5::IDatabaseManager::notProvided7,
        &Tazir5::IDatabaseManager::notProvided8,  &Tazir5::IDatabaseManager::notProvided9,
        &Tazir5::IDatabaseManager::notProvided10, &Tazir5::IDatabaseManager::notProvided11,
        &Tazir5::IDatabaseManager::notProvided12, &Tazir5::IDatabaseManager::notProvided13,
        &Tazir5::IDatabaseManager::notProvided14, &Tazir5::IDatabaseManager::notProvided15,
        &Tazir5::IDatabaseManager::notProvided16, &Tazir5::IDatabaseManager::notProvided17,
        &Tazir5::IDatabaseManager::notProvided18,
    };
    // The failure line is reached only if the call returns normally. An exception of another type
    // is not caught here and leaves the test body, which GoogleTest reports as a failure too.
    auto expectDoNotCallThis = [] (const std::function<void()>& call)
    {
        try
        {
            call();
            ADD_FAILURE() << "no exception";
        }
        catch (const kivra::vassert::DoNotCallThis& e)
        {
            EXPECT_STREQ (e.what(), "");
        }
    };
    for (auto op : voiceOps)
        expectDoNotCallThis ([&] { (voice.*op)(); });
    for (auto op : listOps)
        expectDoNotCallThis ([&] { (manager.*op)(); });
}

TEST_F (RegistryTest, TheRegistryFileCanBeOverridden)
{
    const auto elsewhere = scope.common.root.getChildFile ("elsewhere.plist");
    const auto text =
        voicegen::BankInstallation::registryDocument ({ { "moved", entryFor ("moved", "Moved") } }).toDocument();
    voicegen::writeBytes (elsewhere, std::vector<uint8_t> (text.begin(), text.end()));
    // The usual registry file exists and is readable but lists no voices, so a voice called moved
    // can have come only from the other file.
    writeDocument (voicegen::BankInstallation::registryDocument ({}));

    kivra::component::setVoiceRegistryFileOverride (elsewhere);
    VoiceList list;
    // The result is kept and the override removed before anything is asserted. A failing ASSERT
    // returns from the test at once, and the override would stay set for tests that run later in
    // the same process.
    const bool read = list.reload();
    kivra::component::setVoiceRegistryFileOverride ({});
    ASSERT_TRUE (read);
    ASSERT_EQ (list.getNumVoices(), 1u);
    EXPECT_EQ (std::wstring (list.getVoice (0)->getId()), L"moved");
    // Setting an empty file ends the override, and the path goes back to the registry of the
    // scoped installation.
    EXPECT_EQ (kivra::component::getVoiceRegistryFile(), scope.installation.registryFile());
}
}   // namespace
