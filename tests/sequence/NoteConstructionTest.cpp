// Note construction: placing notes in time and metre, the system's phoneme rules, source phoneme
// symbols through the alias tables, solfège lyrics and the continuation phoneme.
#include "sequence/NoteConstruction.h"
#include "sequence/PhonemeAliases.h"
#include "sequence/SequenceError.h"
#include "extension/g2p/IG2P.h"

#include <gtest/gtest.h>

using namespace QO;

namespace
{

// -1 marks a phoneme value as not set. The number of values mostly follows the bytes of the
// phoneme text, so "ky-a" has four, not two; the tables below also show cases with a single value
// or none.
std::vector<int32_t> unset (size_t n)
{
    return std::vector<int32_t> (n, -1);
}

// 120 bpm, 60 bpm from tick 960; 3/4 from measure 0, 4/4 from measure 2 (tick 2880); 480 ticks
// per quarter throughout.
struct Fixture
{
    std::vector<TempoEntry> tempo = makeTempoList();
    std::vector<TimeSignatureEntry> sigs;
    Fixture()
    {
        // Up to here a quarter lasts 0.5 s, so tick 960 falls at 1.0 s. From there on a quarter
        // lasts a full second.
        insertTempo (tempo, 480, 960, 60.0);
        insertTimeSignature (sigs, 480, { 0, 3, 4 });
        // Two 3/4 measures of 3 * 480 = 1440 ticks come before measure 2, which puts it at tick
        // 2880.
        insertTimeSignature (sigs, 480, { 2, 4, 4 });
    }
    // The three 480s are separate settings. Tests below change them one at a time: the third
    // member goes into the measure length and the last one into the length in beats.
    NoteTimingContext timing() const { return { tempo, 480, 480, sigs, 480 }; }
};

}   // namespace

TEST (AliasTables, SizesAndNotableEntries)
{
    // The exact sizes catch an entry that is lost or added, which the samples below could miss.
    EXPECT_EQ (JapanesePhonemeAliases.size(), 172u);
    EXPECT_EQ (EnglishPhonemeAliases.size(), 52u);
    EXPECT_EQ (PhonemeInventory.size(), 62u);
    EXPECT_EQ (VowelPhonemes.size(), 22u);

    const struct
    {
        const char* key;
        const char* alias;
    } japanese[] = {
        { "Sil", "sil" },   { "p'", "p" },       { "p' a", "py-a" }, { "p' M", "py-u" }, { "p' e", "py-e" },
        { "p' o", "py-o" }, { "p' i", "p-i" },   { "n", "N" },       { "m", "N" },       { "N", "N" },
        { "N'", "N" },      { "m'", "N" },       { "N\\", "N" },     { "N a", "g-a" },   { "p\\", "f" },
        { "p\\'", "f" },    { "p\\' i", "f-i" }, { "ts M", "ts-u" }, { "w o", "w-o" },
    };
    for (const auto& c : japanese)
    {
        auto it = JapanesePhonemeAliases.find (c.key);
        ASSERT_NE (it, JapanesePhonemeAliases.end()) << c.key;
        EXPECT_EQ (it->second, c.alias) << c.key;
    }
    // Absence matters as much as presence here: a source text without a key of its own cannot be
    // resolved as a whole by this table.
    for (const char* missing : { "k i", "t i", "t M", "ts a", "p\\ i", "w M", "N' i", "p", "d", "b" })
        EXPECT_EQ (JapanesePhonemeAliases.count (missing), 0u) << missing;

    const struct
    {
        const char* key;
        const char* alias;
    } english[] = {
        { "e@", "er-r" }, { "U@", "uw-r" }, { "{", "ae" }, { "N", "ng" }, { "h", "hh" }, { "@", "ax" }, { "l0", "l" },
    };
    for (const auto& c : english)
        EXPECT_EQ (EnglishPhonemeAliases.at (c.key), c.alias) << c.key;

    EXPECT_TRUE (isInPhonemeList (PhonemeInventory, "wo"));
    EXPECT_FALSE (isInPhonemeList (PhonemeInventory, "ax"));   // a vowel, but not accepted as it is
    EXPECT_TRUE (isInPhonemeList (VowelPhonemes, "N"));
    // The lookup is case-sensitive, so the syllabic "N" is a vowel and the consonant "n" is not.
    EXPECT_FALSE (isInPhonemeList (VowelPhonemes, "n"));
}

TEST (InitImportedNote, TimeAndMetre)
{
    Fixture f;
    const struct
    {
        uint32_t onset, end;
        // For tick 1500, the first 960 ticks take 1.0 s and the other 540 run at 60 bpm, adding
        // 540 / 480 = 1.125 s. Tick 2880 likewise gives 1.0 + 1920 / 480 = 5.0 s.
        double start, endSeconds, bpm;
        int32_t num;
        // The place is the fraction of the measure that has passed at the onset. Tick 1500 is 60
        // ticks into the measure that starts at 1440, so it is 60 / 1440. The last case, tick
        // 9600, is 960 ticks into a 1920-tick measure, hence 0.5.
        double place;
    } cases[] = {
        { 0, 480, 0.0, 0.5, 120.0, 3, 0.0 },
        { 960, 1440, 1.0, 2.0, 60.0, 3, (960.0 * 4) / (480 * 3 * 4) },   // on the tempo change: new tempo
        { 1500, 1560, 1.0 + 540 / 480.0, 1.0 + 600 / 480.0, 60.0, 3, (60.0 * 4) / (480 * 3 * 4) },
        { 2880, 3360, 5.0, 6.0, 60.0, 4, 0.0 },   // on a time-signature entry
        { 3360, 3840, 6.0, 7.0, 60.0, 4, 0.25 },
        { 2880 + 1920 * 3 + 960, 9999, 5.0 + 14.0, 1.0 + 9039 / 480.0, 60.0, 4, 0.5 },
    };
    for (const auto& c : cases)
    {
        ImportedNote n;
        // Leftovers from an earlier use are put in on purpose; the last check in this loop
        // requires them to be cleared.
        n.phonemes = "stale";
        n.continuation = true;
        initImportedNote (n, c.onset, c.end, c.end - c.onset, 62, f.timing());
        EXPECT_DOUBLE_EQ (n.start, c.start) << c.onset;
        EXPECT_DOUBLE_EQ (n.end, c.endSeconds) << c.onset;
        EXPECT_EQ (n.tempo, c.bpm) << c.onset;
        EXPECT_EQ (n.numerator, c.num) << c.onset;
        EXPECT_EQ (n.denominator, 4) << c.onset;
        EXPECT_DOUBLE_EQ (n.placeInMeasure, c.place) << c.onset;
        EXPECT_DOUBLE_EQ (n.lengthInBeats, (c.end - c.onset) / 480.0) << c.onset;
        EXPECT_EQ (n.noteName, "D3");
        EXPECT_EQ (n.noteNumber, 62);
        EXPECT_TRUE (n.phonemes.empty() && n.phonemeValues.empty() && ! n.continuation);
    }

    // No time signatures: 4/4 from the start, place 0 wherever the note lies.
    std::vector<TimeSignatureEntry> none;
    ImportedNote n;
    // The last member is 960 here while the others stay 480, which shows that the beat length
    // comes from it alone: 200 / 960.
    initImportedNote (n, 700, 900, 200, 129, { f.tempo, 480, 480, none, 960 });
    EXPECT_EQ (n.numerator, 4);
    EXPECT_EQ (n.placeInMeasure, 0.0);
    EXPECT_EQ (n.noteName, "xx");
    EXPECT_DOUBLE_EQ (n.lengthInBeats, 200 / 960.0);
}

// Each context has one value that would lead to a division by zero or leave no tempo to look up.
// Such input must end in a SequenceError and not in an infinite or undefined time.
TEST (InitImportedNote, UnusableTimingIsRefused)
{
    Fixture f;
    ImportedNote n;
    std::vector<TempoEntry> zeroTempo { { 0, 0.0, 0.0 } };
    std::vector<TempoEntry> empty;
    std::vector<TimeSignatureEntry> zeroNumerator { { 0, 0, 0, 4 } };
    // Only the second entry is bad, so the onset used below is 2000, past tick 1920. An onset
    // before that would be served by the valid 4/4 entry.
    std::vector<TimeSignatureEntry> zeroDenominator { { 0, 0, 4, 4 }, { 1920, 1, 3, 0 } };
    std::vector<TimeSignatureEntry> tinyMeasure { { 0, 0, 1, 8 } };   // 1 * 1 * 4 / 8 = 0 ticks at q = 1

    EXPECT_THROW (initImportedNote (n, 0, 10, 10, 60, { zeroTempo, 480, 480, f.sigs, 480 }), SequenceError);
    EXPECT_THROW (initImportedNote (n, 0, 10, 10, 60, { empty, 480, 480, f.sigs, 480 }), SequenceError);
    EXPECT_THROW (initImportedNote (n, 0, 10, 10, 60, { f.tempo, 0, 480, f.sigs, 480 }), SequenceError);
    EXPECT_THROW (initImportedNote (n, 0, 10, 10, 60, { f.tempo, 480, 480, f.sigs, 0 }), SequenceError);
    EXPECT_THROW (initImportedNote (n, 0, 10, 10, 60, { f.tempo, 480, 480, zeroNumerator, 480 }), SequenceError);
    EXPECT_THROW (initImportedNote (n, 2000, 2010, 10, 60, { f.tempo, 480, 480, zeroDenominator, 480 }), SequenceError);
    EXPECT_THROW (initImportedNote (n, 5, 10, 5, 60, { f.tempo, 480, 1, tinyMeasure, 480 }), SequenceError);
}

// Outer white space is trimmed and each inner run of it becomes one hyphen, so "k  a" gives "k-a".
// Two texts are matched exactly before that: "-" repeats the previous phonemes as a continuation,
// and an empty text becomes "sil". Text made only of spaces is not empty in this sense and ends up
// as "".
TEST (MakeSequenceNote, SystemPhonemeText)
{
    Fixture f;
    const struct
    {
        const char* text;
        const char* phonemes;
        size_t values;
        bool continuation;
    } cases[] = {
        { "-", "ky-a", 4, true },   // takes over the previous phonemes
        { "", "sil", 3, false },        { "k  a", "k-a", 3, false }, { "\tsh a\n", "sh-a", 4, false },
        { "   ", "", 0, false },        { " - ", "-", 1, false },   // spaces around "-": no continuation
        { "hh ah", "hh-ah", 5, false },
    };
    for (const auto& c : cases)
    {
        ImportedNote n;
        makeSequenceNote (n, 0, 480, 480, 60, c.text, "ky-a", f.timing());
        EXPECT_EQ (n.phonemes, c.phonemes) << '"' << c.text << '"';
        EXPECT_EQ (n.phonemeValues, unset (c.values)) << '"' << c.text << '"';
        EXPECT_EQ (n.continuation, c.continuation) << '"' << c.text << '"';
    }
}

// Japanese first tries the whole source as one key, then goes token by token; English goes
// straight to tokens. An unknown token is dropped, and if nothing is left Japanese falls back to
// "sil" while English stays empty. A leading "-" stands for the sung phoneme of the previous note
// and sets the continuation flag.
TEST (MakeSequenceNoteFromSourcePhonemes, JapaneseAndEnglishRules)
{
    Fixture f;
    const int ja = 0, en = kEnglishPhonemeLanguage;
    const struct
    {
        int language;
        // The lyric decides only in special cases: the source "o" becomes "wo" under を but stays
        // "o" under お, and "Sil" becomes "cl" under a small っ or ッ.
        const char* lyric;
        const char* source;
        const char* previous;
        const char* phonemes;
        // An empty list means that a whole key was found. Otherwise there is one -1 per byte of
        // the joined text, so "ae-aa-N" has seven, except for special results such as "wo" and
        // "cl", which have just one.
        std::vector<int32_t> values;
        bool continuation;
    } cases[] = {
        { ja, "か", "k a", "a", "k-a", {}, false },   // whole-syllable key: no values
        { ja, "きゃ", "k' a", "a", "ky-a", {}, false },
        { ja, "を", "o", "a", "wo", unset (1), false },
        { ja, "お", "o", "a", "o", {}, false },
        { ja, "っ", "Sil", "a", "cl", unset (1), false },
        { ja, "ッ", "Sil", "a", "cl", unset (1), false },
        { ja, "あ", "Sil", "a", "Sil", unset (1), false },
        { ja, "あ", "SIL", "a", "SIL", unset (1), false },
        { ja, "あ", "Br", "a", "Br", unset (1), false },
        { ja, "ん", "m'", "a", "N", {}, false },
        { ja, "x", "$xyz", "a", "xyz", unset (3), false },
        { ja, "x", "$", "a", "sil", unset (1), false },   // nothing after "$": dropped
        { ja, "x", "qq", "a", "sil", unset (1), false },
        { ja, "x", "", "a", "sil", unset (1), false },
        { ja, "x", "  ", "a", "sil", unset (1), false },
        { ja, "あ", "- a", "a", "a-a", unset (3), true },
        { ja, "x", "tS M qq", "a", "ch-u", unset (4), false },     // per token, unknown token dropped
        { ja, "x", "{ AA N", "a", "ae-aa-N", unset (7), false },   // other table, lowered inventory
        { ja, "x", "a -", "o", "a", unset (1), false },            // a later "-" is no continuation
        { en, "and", "{ n d", "a", "ae-n-d", unset (6), false },
        { en, "x", "N", "a", "ng", unset (2), false },        // English table first
        { en, "x", "k' M", "a", "ky-u", unset (4), false },   // then the Japanese one
        { en, "x", "qq zz", "a", "", {}, false },
        { en, "x", "", "a", "", {}, false },
        { en, "x", "- V", "ah", "ah-ah", unset (5), true },
        { en, "x", "Sil", "a", "Sil", unset (3), false },
        { en, "x", "k a", "a", "k-a", unset (3), false },   // syllable keys are never tokens
        { 7, "か", "k a", "a", "k-a", {}, false },          // any language but 1 is Japanese
    };
    for (const auto& c : cases)
    {
        ImportedNote n;
        // The onset of 960 lies on the tempo change, so each row starts at 1.0 s whatever its
        // phonemes are.
        makeSequenceNoteFromSourcePhonemes (n, 960, 1440, 480, 64, c.lyric, c.source, c.previous, f.timing(),
                                            c.language);
        const auto label = std::to_string (c.language) + " \"" + c.source + "\"";
        EXPECT_EQ (n.phonemes, c.phonemes) << label;
        EXPECT_EQ (n.phonemeValues, c.values) << label;
        EXPECT_EQ (n.continuation, c.continuation) << label;
        EXPECT_DOUBLE_EQ (n.start, 1.0) << label;
        EXPECT_EQ (n.noteName, "E3") << label;
    }
}

// The syllable follows the note's place in the octave, and a sharp shares the name of the natural
// below it, so 60 and 61 are both ド. The rest number 129 and the unset -1 give no lyric.
TEST (NoteTexts, SolfegeLyrics)
{
    const struct
    {
        int32_t number;
        const char* lyric;
    } cases[] = {
        { 60, "ド" }, { 61, "ド" }, { 62, "レ" }, { 64, "ミ" }, { 65, "ファ" }, { 66, "ファ" },
        { 67, "ソ" }, { 69, "ラ" }, { 71, "シ" }, { 0, "ド" },  { 129, "" },    { -1, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (solfegeLyricForNoteNumber (c.number), c.lyric) << c.number;
}

// The result is the last vowel among the hyphen-separated pieces: "k-a-i" gives "i", and "a-k"
// still gives "a". With no vowel present the first piece is used, so "s-t" gives "s" and "--"
// gives an empty text.
TEST (NoteTexts, NormalisedContinuationPhoneme)
{
    const struct
    {
        const char* text;
        const char* phoneme;
    } cases[] = {
        { "k-a", "a" },   { "ky-u", "u" }, { "N", "N" },      { "s-t", "s" },  { "sil", "sil" }, { "", "" },
        { "k-a-i", "i" }, { "a-k", "a" },  { "hh-ah", "ah" }, { "a--b", "a" }, { "--", "" },     { "xyz", "xyz" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (normalisePhonemeString (c.text), c.phoneme) << '"' << c.text << '"';
}

TEST (NoteTexts, LyricToPhonemes)
{
    // The dictionary is shared by the whole program, so the test adds the word it needs and
    // removes it at the end. The checks in between are non-fatal, so a failed one does not skip
    // that removal.
    sCMUDic["hello"] = { "hh ah . l ow", "he . llo" };
    const struct
    {
        const char* lyric;
        const char* phonemes;
    } cases[] = {
        { "hello", "hh ah l ow" }, { "Hello", "hh ah l ow" }, { "かきゃ", "k a ky a" }, { "ン", "N" }, { "", "" },
        { "unknownword", "" },     { "\xff\xfe", "" },   // invalid UTF-8 gives nothing
    };
    for (const auto& c : cases)
        EXPECT_EQ (lyricToPhonemes (c.lyric), c.phonemes) << c.lyric;
    EXPECT_EQ (lyricToPhonemes (nullptr), "");

    // The system's text becomes the note's phoneme text.
    Fixture f;
    ImportedNote n;
    // "きゃ" gives "ky a", and the space then turns into the hyphen of the note's text.
    makeSequenceNote (n, 0, 480, 480, 60, lyricToPhonemes ("きゃ"), "", f.timing());
    EXPECT_EQ (n.phonemes, "ky-a");
    // An unknown word gives an empty text, which the note takes as silence.
    makeSequenceNote (n, 0, 480, 480, 60, lyricToPhonemes ("unknownword"), "", f.timing());
    EXPECT_EQ (n.phonemes, "sil");
    sCMUDic.erase ("hello");
}

// The whole lyric belongs to one note, so a hyphen in it can't mean that a later note is being
// held. A hyphenated word is first looked up with its hyphens removed, as "hel-lo" is found under
// "hello"; failing that, its parts are looked up one by one, and an unknown part adds nothing.
TEST (NoteTexts, AHyphenInsideOneNotesLyricStretchesNothing)
{
    const std::pair<const char*, IG2P::CMUDicEntry> entries[] = {
        { "hello", { "hh ah . l ow", "he . llo" } },
        { "major", { "m ey . jh er", "ma . jor" } },
        { "seventh", { "s eh . v ah n th", "se . venth" } },
    };
    for (const auto& [word, entry] : entries)
        sCMUDic[word] = entry;
    const struct
    {
        const char* lyric;
        const char* phonemes;
    } cases[] = {
        // No dictionary word without its hyphens: the words between them.
        { "major-seventh", "m ey jh er s eh v ah n th" },
        { "Major-Seventh hello", "m ey jh er s eh v ah n th hh ah l ow" },
        { "unknownword-hello", "hh ah l ow" },
        // A dictionary word without its hyphens: the word, with no stretch marks after it.
        { "hel-lo", "hh ah l ow" },
        { "hello-", "hh ah l ow" },
        { "-hello", "hh ah l ow" },
        // Kana end a word; hyphens alone sing nothing, as before.
        { "か-hello-き", "k a hh ah l ow k i" },
        { "- か", "k a" },
        { "--", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (lyricToPhonemes (c.lyric), c.phonemes) << c.lyric;
    // The same keys are taken out again so that later tests find the shared dictionary without
    // them.
    for (const auto& [word, entry] : entries)
        sCMUDic.erase (word);
}
