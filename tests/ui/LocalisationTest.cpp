/*
 * Covers the way from language files to the texts shown: the table of ids and keys, the lookup
 * with and without the English fallback, the layout of the built-in English resource, and the
 * choice of one table from a folder. The table in force is shared by the whole process, so a test
 * that installs one also removes it at its end. Tests of the choice itself work on the returned
 * table and leave the installed one alone.
 */
#include "ui/Localisation.h"

#include "BinaryData.h"
#include "tests/support/ScopedAppDataFolders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string_view>
#include <thread>

namespace
{
/** Installs a table for the test's duration and removes every table afterwards. */
struct ScopedTranslation
{
    // JUCE takes ownership of the released table and deletes it when another one, or none, is
    // installed.
    explicit ScopedTranslation (std::unique_ptr<juce::LocalisedStrings> table)
    {
        juce::LocalisedStrings::setCurrentMappings (table.release());
    }
    // Leaves no table installed; one that was in force before this object is not brought back.
    ~ScopedTranslation() { juce::LocalisedStrings::setCurrentMappings (nullptr); }
};

/** A temporary language folder holding the given files, deleted afterwards. */
struct LanguageFolder
{
    LanguageFolder() { folder.createDirectory(); }
    ~LanguageFolder() { folder.deleteRecursively(); }

    void add (const char* name, const juce::String& text) const { folder.getChildFile (name).replaceWithText (text); }

    const juce::File folder = qotest::uniqueTempFolder ("qo-languages");
};

// Gives the text of a language file: two header lines, an empty line and then the keys. The same
// text serves as a file on disk and as input for a table built directly.
juce::String languageText (const char* language, const char* countries, const juce::String& keys = {})
{
    return juce::String ("language: ") + language + "\ncountries: " + countries + "\n\n" + keys;
}

// Has two keys only, so a lookup of a different key shows what happens when a table lacks it.
const char* const frenchKeys = "\"CommonOk\": \"D'accord\"\n\"AlertDialogTitle\": \"Avertissement\"\n";

// Gives empty text when the resource is missing, which then fails the caller's first assertion
// instead of reading through a null pointer.
juce::String builtInText()
{
    int size = 0;
    const char* data = BinaryData::getNamedResource ("en_us_txt", size);
    return data != nullptr ? juce::String::fromUTF8 (data, size) : juce::String();
}
}   // namespace

// The key table is constant data: lookups work during constant evaluation, so no static initialiser
// can ever see it unfilled.
static_assert (std::string_view (QO::LocalisedMessageKeys::find (28)) == "ProcessorLogMessageLoading");
// Id 29 lies in a gap between two groups and -1 lies below the table; both must give null and not
// a neighbour's key.
static_assert (QO::LocalisedMessageKeys::find (29) == nullptr && QO::LocalisedMessageKeys::find (-1) == nullptr);

TEST (Localisation, UnknownIdsMissingTablesAndMissingKeysGiveEmptyText)
{
    juce::LocalisedStrings::setCurrentMappings (nullptr);
    for (const auto& entry : QO::LocalisedMessageKeys::entries)
        EXPECT_EQ (QO::getLocalisedText (entry.id), juce::String()) << entry.key;   // never the key

    const ScopedTranslation french (
        std::make_unique<juce::LocalisedStrings> (languageText ("fr", "fr", frenchKeys), true));
    for (int id : { 43, -1, 8, 29 })
        EXPECT_EQ (QO::getLocalisedText (id), juce::String()) << id;
    EXPECT_EQ (QO::getLocalisedText (QO::commonOk), "D'accord");
    // Reaches empty text by another route than the ids above: this id has a key, but the installed
    // table has no text for it.
    EXPECT_EQ (QO::getLocalisedText (QO::infoDialogSupport), juce::String());   // the file lacks this key
}

TEST (Localisation, TheBuiltInTableGivesTheEnglishTexts)
{
    const ScopedTranslation english (QO::createBuiltInTranslationTable());
    // Plain numbers pin the ids themselves, so a renumbered key table fails here even if the named
    // constants moved along with it.
    EXPECT_EQ (QO::getLocalisedText (36), "Warning");
    EXPECT_EQ (QO::getLocalisedText (28), "Loading...");
    EXPECT_EQ (QO::getLocalisedText (2), "OK");

    juce::StringArray lines;
    // The resource keeps each key on a single line, so the breaks in this text are written as
    // escapes that the table's reader turns into real line breaks.
    lines.addLines (QO::getLocalisedText (5));
    ASSERT_EQ (lines.size(), 3);
    EXPECT_TRUE (lines[0].startsWith ("In order to improve"));
    EXPECT_TRUE (lines[2].startsWith ("Do you permit"));

    EXPECT_EQ (juce::translate ("alertdialogtitle", juce::String()), "Warning");   // keys ignore case
    for (const auto& entry : QO::LocalisedMessageKeys::entries)
        EXPECT_TRUE (QO::getLocalisedText (entry.id).isNotEmpty()) << entry.key;
}

TEST (Localisation, ATextThatMustShowFallsBackToEnglishOnlyForAKeyTheTableLacks)
{
    const ScopedTranslation french (
        std::make_unique<juce::LocalisedStrings> (languageText ("fr", "fr", frenchKeys), true));
    EXPECT_EQ (QO::getLocalisedText (QO::voiceLoadErrorMessage), juce::String());
    // The placeholders in braces come back unfilled; the lookup returns the text as the table
    // holds it.
    EXPECT_EQ (QO::getLocalisedTextOrEnglish (QO::voiceLoadErrorMessage),
               "The singer style \"{style}\" could not be loaded: {reason}.");
    EXPECT_EQ (QO::getLocalisedTextOrEnglish (QO::commonOk), "D'accord");   // the table's own text where it has one
    // An id without a key has no English text to fall back to, so the result stays empty.
    EXPECT_EQ (QO::getLocalisedTextOrEnglish (43), juce::String());
}

TEST (Localisation, TheEnglishResourceFollowsTheKeyTable)
{
    const auto text = builtInText();
    ASSERT_TRUE (text.endsWithChar ('\n'));
    EXPECT_FALSE (text.endsWith ("\n\n"));
    EXPECT_FALSE (text.containsChar ('\r'));

    juce::StringArray lines;
    // The final line break is dropped because splitting there would add an empty entry at the end.
    // Empty lines in between are kept as empty entries, which the group check needs, and the empty
    // quote set makes quotes ordinary characters.
    lines.addTokens (text.dropLastCharacters (1), "\n", {});
    ASSERT_GE (lines.size(), 3);
    EXPECT_EQ (lines[0], "language: en");
    EXPECT_EQ (lines[1], "countries: us");
    EXPECT_EQ (lines[2], "");

    // Key lines in id order; an empty line before the first id of each later group.
    const int groupStarts[] = { 5, 15, 21, 22, 28, 30, 31, 36, 37, 39, 40, 42 };
    // Index 3 is the first line after the two header lines and the empty line below them. Ids
    // below 5 follow directly; at id 5 one empty line is consumed first, then its key line.
    int line = 3;
    for (const auto& entry : QO::LocalisedMessageKeys::entries)
    {
        if (std::find (std::begin (groupStarts), std::end (groupStarts), entry.id) != std::end (groupStarts))
        {
            // Indexing a StringArray past its end gives an empty string, so without this check a
            // missing separator at the end would pass for an empty line.
            ASSERT_LT (line, lines.size());
            EXPECT_EQ (lines[line++], "") << "before " << entry.key;
        }
        ASSERT_LT (line, lines.size());
        const auto& keyLine = lines[line++];
        EXPECT_TRUE (keyLine.startsWith (juce::String ("\"") + entry.key + "\": \"")) << keyLine;
        EXPECT_TRUE (keyLine.endsWithChar ('"')) << keyLine;
    }
    EXPECT_EQ (line, lines.size());   // nothing after the last key
}

TEST (Localisation, TableChoiceFollowsTheDisplayClassAndNameOrder)
{
    struct File
    {
        const char* name;
        juce::String text;
    };
    struct Case
    {
        const char* what;
        std::vector<File> files;
        bool nonJapanese;
        const char* expectedOk;   // the chosen table's text for "CommonOk"; "OK" is the built-in text
    };
    // The texts for CommonOk differ between these files and from the built-in "OK", so the text
    // found tells which table was chosen.
    const auto fr = languageText ("fr", "fr", frenchKeys);
    const auto ja = languageText ("ja", "jp", "\"CommonOk\": \"OK-ja\"\n");
    const auto en = languageText ("en", "us gb", "\"CommonOk\": \"Okay\"\n");
    // The first file in name order that fits the display's class wins, whatever its language:
    // French beats English on an English display because a-fr.txt sorts first. When no file fits,
    // the built-in English is used, even if the folder holds files of the other class.
    const Case cases[] = {
        { "only Japanese, English display", { { "ja.txt", ja } }, true, "OK" },
        { "French then English", { { "a-fr.txt", fr }, { "b-en.txt", en } }, true, "D'accord" },
        { "listing order is name order", { { "b-en.txt", en }, { "a-fr.txt", fr } }, true, "D'accord" },
        { "Japanese display takes the Japanese file", { { "a-fr.txt", fr }, { "b-ja.txt", ja } }, false, "OK-ja" },
        { "Japanese display without a Japanese file", { { "a-fr.txt", fr }, { "b-en.txt", en } }, false, "OK" },
        { "no countries never matches",
          { { "a.txt", languageText ("fr", "", frenchKeys) }, { "b.txt", en } },
          true,
          "Okay" },
        { "other patterns are not language files", { { "fr.lang", fr }, { "fr.txt.old", fr } }, true, "OK" },
        { "empty folder", {}, true, "OK" },
        { "class comes from language and code",
          { { "a.txt", languageText ("ja", "us", "\"CommonOk\": \"OK-ja-us\"\n") } },
          false,
          "OK-ja-us" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LanguageFolder folder;
        for (const auto& f : c.files)
            folder.add (f.name, f.text);
        const auto table = QO::chooseTranslationTable (folder.folder, c.nonJapanese);
        // Cases without a fitting file must still give a table, and the next line reads through
        // the pointer.
        ASSERT_NE (table, nullptr);
        EXPECT_EQ (table->translate ("CommonOk", {}), c.expectedOk);
    }
}

TEST (Localisation, LinesThatLeaveAQuoteOpenGiveNoTranslationAndTheRestOfTheTableReads)
{
    // Each broken line ends where the reader looks for a further quote: a key never closed, a translation never
    // opened, and the same at the file's very end with no line break after it.
    const char* const broken[] = { "\"CommonCancel\n", "\"CommonCancel\": Annuler\n", "\"CommonCancel\\\"\n",
                                   "\"CommonCancel\"" };
    // In the third line the backslash escapes the second quote, so that key is still open when the
    // line ends.
    for (const char* line : broken)
    {
        SCOPED_TRACE (line);
        LanguageFolder folder;
        // The good keys stand before the broken line, so a reader that gave up on the whole file
        // would lose them and the language name with them.
        folder.add ("fr.txt", languageText ("fr", "fr", juce::String (frenchKeys) + line));
        const auto table = QO::chooseTranslationTable (folder.folder, true);
        EXPECT_EQ (table->getLanguageName(), "fr");
        EXPECT_EQ (table->translate ("CommonOk", {}), "D'accord");
        EXPECT_EQ (table->translate ("AlertDialogTitle", {}), "Avertissement");
        // Empty text is the fallback passed in, so the broken line added no entry, not even one
        // with part of the line as its text.
        EXPECT_EQ (table->translate ("CommonCancel", {}), "");
    }
}

TEST (Localisation, MissingFoldersUnreadableFilesAndSubfoldersAreSkipped)
{
    // The folder is named but never created, so the choice has to cope with a listing of nothing
    // and give the built-in table.
    EXPECT_EQ (QO::chooseTranslationTable (qotest::uniqueTempFolder ("qo-missing"), true)->translate ("CommonOk"),
               "OK");

    LanguageFolder folder;
    // A link to a missing target has a fitting name but cannot be read. It sorts first, so the
    // choice meets it before the usable file.
    ASSERT_TRUE (
        juce::File ("/nonexistent/qo-language.txt").createSymbolicLink (folder.folder.getChildFile ("a.txt"), true));
    folder.folder.getChildFile ("b.txt").createDirectory();
    // This valid file would win over c.txt if the search went down into subfolders, since b.txt
    // sorts before it.
    folder.folder.getChildFile ("b.txt").getChildFile ("fr.txt").replaceWithText (languageText ("fr", "fr"));
    folder.add ("c.txt", languageText ("de", "de", "\"CommonOk\": \"Gut\"\n"));
    const auto table = QO::chooseTranslationTable (folder.folder, true);
    EXPECT_EQ (table->getLanguageName(), "de");
    EXPECT_EQ (table->translate ("commonok"), "Gut");
}

TEST (Localisation, InstallingUsesTheCommonFolderAndTheDisplayLanguage)
{
    qotest::ScopedCommonFolder common;
    const auto languages = QO::LanguageFiles::folder();
    EXPECT_EQ (languages.getParentDirectory(), common.commonFolder());
    ASSERT_TRUE (languages.createDirectory());
    languages.getChildFile ("fr.txt").replaceWithText (languageText ("fr", "fr", frenchKeys));

    // An English display accepts the French file, as it is not Japanese and is the only file in
    // the folder.
    DisplayLanguage::setOverrideForTesting ("en-US");
    QO::installTranslationTable();
    EXPECT_EQ (QO::getLocalisedText (QO::alertDialogTitle), "Avertissement");

    DisplayLanguage::setOverrideForTesting ("ja-JP");
    QO::installTranslationTable();   // the newest choice replaces the table in force
    // The folder has no Japanese file, so the built-in English is installed. A table left over
    // from the first call would still say "Avertissement".
    EXPECT_EQ (QO::getLocalisedText (QO::alertDialogTitle), "Warning");

    // The override and the installed table both outlast this test unless cleared, and would change
    // what later tests see.
    DisplayLanguage::setOverrideForTesting ({});
    juce::LocalisedStrings::setCurrentMappings (nullptr);
}

TEST (Localisation, LookupsOnOtherThreadsRaceTableReplacement)
{
    std::atomic<bool> stop { false };
    std::atomic<int> odd { 0 };
    std::thread reader (
        [&]
        {
            while (! stop)
            {
                const auto text = QO::getLocalisedText (QO::alertDialogTitle);
                // Empty text is allowed because the reader may start before the first table is
                // installed. Any other text would mean a lookup that saw a table half replaced.
                if (text.isNotEmpty() && text != "Warning" && text != "Avertissement")
                    ++odd;
            }
        });
    // Even rounds install English and odd ones French, and each replacement deletes the table
    // before it. A lookup still reading that table without protection would use freed memory.
    for (int i = 0; i < 200; ++i)
        juce::LocalisedStrings::setCurrentMappings (
            i % 2 == 0 ? QO::createBuiltInTranslationTable().release()
                       : new juce::LocalisedStrings (languageText ("fr", "fr", frenchKeys), true));
    stop = true;
    // The reader uses stop and odd by reference, so it has to finish before they go out of scope
    // and before the count is read.
    reader.join();
    EXPECT_EQ (odd.load(), 0);
    juce::LocalisedStrings::setCurrentMappings (nullptr);
}
