#pragma once
// Turning a source note (ticks, note number, lyric or phoneme symbols) into an ImportedNote: its
// place in time and metre, and its phoneme text by the system's lyric rules or from the source's
// own symbols through the alias tables. Free functions without state; every importer and the
// lyric editor use them.
#include "synthlib/models/ImportedNote.h"
#include "sequence/QOSequenceData.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QO
{

// What places a note in time and metre: the sequence's tempo list with its own resolution, the
// resolution measure lengths are computed with, the time signatures (may be empty: 4/4), and the
// resolution beats are counted in. The signatures' reach (updateSignatureReach), when given, lets the
// signature in force be found by a binary search instead of a walk from the front.
struct NoteTimingContext
{
    const std::vector<TempoEntry>& tempoList;
    int32_t tempoTicksPerQuarter;
    int32_t measureTicksPerQuarter;
    const std::vector<TimeSignatureEntry>& timeSignatures;
    int32_t beatTicksPerQuarter;
    const std::vector<uint32_t>* signatureReach = nullptr;
};

// Which rules makeSequenceNoteFromSourcePhonemes applies: 1 is English, any other value Japanese.
inline constexpr int kEnglishPhonemeLanguage = 1;

// Fills every field but the phoneme fields (phoneme text and values empty, continuation false).
// Throws SequenceError when no tempo is in force at a tick, for a zero tempo or resolution, or a
// time signature whose measure comes to zero ticks.
void initImportedNote (ImportedNote& note, uint32_t onset, uint32_t end, uint32_t lengthTicks, int32_t noteNumber,
                       const NoteTimingContext& timing);

// Phoneme text made by the system (space-separated pieces, as lyricToPhonemes returns them) or
// empty: "-" continues the previous phonemes, pieces are joined with "-", an empty text is "sil".
void makeSequenceNote (ImportedNote& note, uint32_t onset, uint32_t end, uint32_t lengthTicks, int32_t noteNumber,
                       const std::string& phonemeText, const std::string& previousPhonemes,
                       const NoteTimingContext& timing);

// Phoneme text translated from the source file's own symbols through the alias tables.
void makeSequenceNoteFromSourcePhonemes (ImportedNote& note, uint32_t onset, uint32_t end, uint32_t lengthTicks,
                                         int32_t noteNumber, const std::string& lyric,
                                         const std::string& sourcePhonemes, const std::string& previousPhonemes,
                                         const NoteTimingContext& timing, int phonemeLanguage);

// The default lyric of a bare note: the katakana solfège syllable of its letter ("ド" for C and
// C#); empty for a rest or a number without a name.
std::string solfegeLyricForNoteNumber (int32_t noteNumber);

// The lyric's phoneme pieces from the grapheme-to-phoneme conversion, joined with single spaces:
// what one note sings. A hyphen inside a word stretches nothing on one note: "hel-lo" is read as
// "hello", and a word that is no dictionary word without its hyphens as the words between them
// ("major-seventh" as "major seventh").
std::string lyricToPhonemes (const char* lyric);

// The phoneme texts (as lyricToPhonemes gives them) of the syllables of one word that a score splits over
// notes ("Ly", "rics"), when at least one of them is no dictionary word on its own: the word is put together,
// converted whole and divided into its syllables there. Empty when every syllable reads on its own, or when the
// whole word does not divide into exactly as many syllables: each note then keeps its own reading.
std::vector<std::string> wordSyllablePhonemes (const std::vector<std::string>& syllables);

// The phoneme a following continuation note inherits: the last vowel of a multi-symbol text, or
// its first symbol when it has no vowel; a single symbol unchanged ("k-a" gives "a").
std::string normalisePhonemeString (const std::string& phonemes);

}   // namespace QO
