/*
 * Builds an ImportedNote from ticks, a note number and either phoneme text made by the system or
 * the symbols of a source format. Both makers call initImportedNote first, which settles seconds,
 * tempo, metre and name and clears the phoneme fields; they then write the phoneme text and its
 * values. The previous note's phonemes arrive as an argument, so a caller has to build notes in
 * order for "-" to carry a sound on. Source symbols go through the alias tables and the inventory,
 * and a token no rule accepts is dropped without an error.
 */
#include "sequence/NoteConstruction.h"

#include "sequence/NoteNames.h"
#include "sequence/PhonemeAliases.h"
#include "sequence/SequenceError.h"

#include <pystring/pystring.h>

#include <algorithm>

namespace QO
{

namespace
{

// Counts bytes, not phonemes: "k-a" gets three values, the hyphen's included.
std::vector<int32_t> unsetValuesPerByte (const std::string& text)
{
    return std::vector<int32_t> (text.size(), -1);
}

// Keeps these spellings as they are: otherwise "Sil" would turn into "sil" through the Japanese
// table, and "BR" into "br" through the lower-casing step of mapSourceToken.
bool isWholeTextPassThrough (const std::string& text)
{
    return text == "SIL" || text == "Sil" || text == "BR" || text == "Br";
}

const std::string* findAlias (const std::map<std::string, std::string>& table, const std::string& key)
{
    auto it = table.find (key);
    return it == table.end() ? nullptr : &it->second;
}

// One source token to at most one piece; false when no rule accepts it.
bool mapSourceToken (const std::string& token, bool english, std::string& piece)
{
    if (isWholeTextPassThrough (token))
    {
        piece = token;
        return true;
    }
    // The note's own language is asked first because the tables disagree on shared keys: "e" is
    // "eh" in English but "e" in Japanese, and "N" is "ng" against "N". The other table still
    // catches symbols the first lacks.
    const auto& first = english ? EnglishPhonemeAliases : JapanesePhonemeAliases;
    const auto& second = english ? JapanesePhonemeAliases : EnglishPhonemeAliases;
    if (auto* alias = findAlias (first, token))
    {
        piece = *alias;
        return true;
    }
    if (auto* alias = findAlias (second, token))
    {
        piece = *alias;
        return true;
    }
    // A "$" marks a symbol to be taken literally: the rest is passed on without a look at the
    // inventory. A lone "$" is too short for this rule and ends up refused.
    if (token.size() > 1 && token[0] == '$')
    {
        piece = token.substr (1);
        return true;
    }
    if (isInPhonemeList (PhonemeInventory, token))
    {
        piece = token;
        return true;
    }
    // Tried after the exact lookup, since the inventory holds "N" as well as "n". "AA" is accepted
    // here as "aa".
    std::string lowered = token;
    for (auto& c : lowered)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char> (c - 'A' + 'a');
    if (isInPhonemeList (PhonemeInventory, lowered))
    {
        piece = std::move (lowered);
        return true;
    }
    return false;
}

// Maps every whitespace-separated token; a leading "-" token takes over the previous phonemes.
// Returns whether the first token was "-".
bool mapSourceTokens (const std::string& source, const std::string& previousPhonemes, bool english,
                      std::vector<std::string>& pieces)
{
    std::vector<std::string> tokens;
    pystring::split (source, tokens);
    const bool continues = ! tokens.empty() && tokens.front() == "-";
    for (size_t i = 0; i < tokens.size(); ++i)
    {
        if (i == 0 && continues)
        {
            // Takes the place of the "-" token, so "- k" after "a" becomes "a-k". A "-" further on
            // matches no rule and is dropped.
            pieces.push_back (previousPhonemes);
            continue;
        }
        std::string piece;
        if (mapSourceToken (tokens[i], english, piece))
            pieces.push_back (std::move (piece));
    }
    return continues;
}

void checkBeatResolution (int32_t ticksPerQuarter)
{
    if (ticksPerQuarter <= 0)
        throw SequenceError ("A beat resolution of " + std::to_string (ticksPerQuarter)
                             + " ticks per quarter is not allowed: it must be positive");
}

}   // namespace

// The timing is worked out in locals first, so a refused tempo, resolution or signature throws
// before the note is written to.
void initImportedNote (ImportedNote& note, uint32_t onset, uint32_t end, uint32_t lengthTicks, int32_t noteNumber,
                       const NoteTimingContext& timing)
{
    checkBeatResolution (timing.beatTicksPerQuarter);

    const double start = ticksToSeconds (timing.tempoList, timing.tempoTicksPerQuarter, onset);
    const double endSeconds = ticksToSeconds (timing.tempoList, timing.tempoTicksPerQuarter, end);
    const double bpm = tempoEntryAt (timing.tempoList, onset).bpm;

    int32_t numerator = 4;
    int32_t denominator = 4;
    uint32_t place = 0;
    const auto& sigs = timing.timeSignatures;
    if (! sigs.empty())
    {
        // A reach of another length than the signature list is ignored in favour of the walk. One
        // of equal length is believed, so it must be updated after every change to the list.
        const auto it = timing.signatureReach != nullptr && timing.signatureReach->size() == sigs.size()
            ? sigs.begin() + std::ptrdiff_t (firstSignatureFrom (*timing.signatureReach, onset))
            : std::find_if (sigs.begin(), sigs.end(), [&] (const TimeSignatureEntry& e) { return e.tick >= onset; });
        // An onset at a signature, or before the first one, takes that signature and stays at
        // place 0.
        if (it == sigs.begin() || (it != sigs.end() && it->tick == onset))
        {
            numerator = it->numerator;
            denominator = it->denominator;
        }
        else
        {
            // Every entry before the one found has a tick below the onset, so the subtraction
            // below cannot wrap.
            const auto& inForce = *(it - 1);
            numerator = inForce.numerator;
            denominator = inForce.denominator;
            const uint32_t measure = measureLengthTicks (timing.measureTicksPerQuarter, inForce);
            if (measure == 0)
                throw SequenceError ("Time signature " + std::to_string (numerator) + "/" + std::to_string (denominator)
                                     + " at measure " + std::to_string (uint64_t (inForce.measureIndex) + 1)
                                     + " gives a measure of zero ticks");
            place = (onset - inForce.tick) % measure;
        }
    }

    // Multiplying by the denominator here, instead of dividing the measure by it, avoids an
    // integer division. In 6/8 at 480 ticks per quarter, place 240 gives 240 * 8 = 1920 over 480 *
    // 6 * 4 = 11520, a sixth of the measure.
    const uint32_t placeScaled = place * static_cast<uint32_t> (denominator);
    const uint32_t beatMeasure =
        static_cast<uint32_t> (timing.beatTicksPerQuarter) * static_cast<uint32_t> (numerator) * 4u;
    // A signature taken right at the onset has not been through the measure check above, so a zero
    // numerator is caught here before the division.
    if (beatMeasure == 0)
        throw SequenceError ("Time signature " + std::to_string (numerator) + "/" + std::to_string (denominator)
                             + " at tick " + std::to_string (onset) + " gives a measure of zero ticks");

    note.start = start;
    note.end = endSeconds;
    note.noteName = noteNameForNumber (noteNumber);
    note.noteNumber = noteNumber;
    note.lengthInBeats = static_cast<double> (lengthTicks) / static_cast<double> (timing.beatTicksPerQuarter);
    note.phonemes.clear();
    note.phonemeValues.clear();
    note.tempo = bpm;
    note.numerator = numerator;
    note.denominator = denominator;
    note.placeInMeasure = static_cast<double> (placeScaled) / static_cast<double> (beatMeasure);
    note.continuation = false;
}

void makeSequenceNote (ImportedNote& note, uint32_t onset, uint32_t end, uint32_t lengthTicks, int32_t noteNumber,
                       const std::string& phonemeText, const std::string& previousPhonemes,
                       const NoteTimingContext& timing)
{
    initImportedNote (note, onset, end, lengthTicks, noteNumber, timing);

    if (phonemeText == "-")
    {
        note.phonemes = previousPhonemes;
        note.continuation = true;
    }
    else if (! phonemeText.empty())
    {
        std::vector<std::string> pieces;
        pystring::split (phonemeText, pieces);
        note.phonemes = pystring::join ("-", pieces);
    }
    else
    {
        note.phonemes = "sil";
    }
    // Set after all three branches so that the count follows the final text, whether inherited,
    // joined or "sil".
    note.phonemeValues = unsetValuesPerByte (note.phonemes);
}

void makeSequenceNoteFromSourcePhonemes (ImportedNote& note, uint32_t onset, uint32_t end, uint32_t lengthTicks,
                                         int32_t noteNumber, const std::string& lyric,
                                         const std::string& sourcePhonemes, const std::string& previousPhonemes,
                                         const NoteTimingContext& timing, int phonemeLanguage)
{
    initImportedNote (note, onset, end, lengthTicks, noteNumber, timing);
    std::vector<std::string> pieces;

    if (phonemeLanguage == kEnglishPhonemeLanguage)
    {
        // Unlike the Japanese path there is no "sil" fallback: if no token is accepted, text and
        // values stay empty. "h @U" becomes "hh-ow" with five values.
        note.continuation = mapSourceTokens (sourcePhonemes, previousPhonemes, true, pieces);
        note.phonemes = pystring::join ("-", pieces);
        note.phonemeValues = unsetValuesPerByte (note.phonemes);
        return;
    }

    // Has to precede the pass-through test, which would accept "Sil" as well and lose the small
    // tsu.
    if (sourcePhonemes == "Sil" && (lyric == "っ" || lyric == "ッ"))
    {
        note.phonemes = "cl";
        note.phonemeValues = { -1 };
        return;
    }
    if (isWholeTextPassThrough (sourcePhonemes))
    {
        note.phonemes = sourcePhonemes;
        note.phonemeValues = { -1 };
        return;
    }
    // The whole text is looked up before it is split, because syllable keys contain a space and
    // can differ from their parts: "k' i" is "k-i" here, but token by token it would become
    // "ky-i".
    if (auto* alias = findAlias (JapanesePhonemeAliases, sourcePhonemes))
    {
        if (*alias == "o" && lyric == "を")
        {
            note.phonemes = "wo";
            note.phonemeValues = { -1 };
        }
        else
        {
            note.phonemes = *alias;   // a whole-syllable match carries no values
        }
        return;
    }

    const bool continues = mapSourceTokens (sourcePhonemes, previousPhonemes, false, pieces);
    // A leading "-" adds a piece even when the previous phonemes are empty, so this is reached
    // only without one.
    if (pieces.empty())
    {
        note.phonemes = "sil";
        note.phonemeValues = { -1 };
        return;
    }
    note.phonemes = pystring::join ("-", pieces);
    note.phonemeValues = unsetValuesPerByte (note.phonemes);
    note.continuation = continues;
}

std::string solfegeLyricForNoteNumber (int32_t noteNumber)
{
    // noteNameForNumber throws for negative numbers, so they leave here; the rest's "xx" falls
    // through to the default.
    if (noteNumber < 0)
        return {};
    switch (noteNameForNumber (noteNumber)[0])
    {
        case 'C': return "ド";
        case 'D': return "レ";
        case 'E': return "ミ";
        case 'F': return "ファ";
        case 'G': return "ソ";
        case 'A': return "ラ";
        case 'B': return "シ";
        default: return {};
    }
}

std::string normalisePhonemeString (const std::string& phonemes)
{
    std::vector<std::string> pieces;
    pystring::split (phonemes, pieces, "-");
    if (pieces.size() <= 1)
        return phonemes;
    // Searched from the end, so the last vowel wins; "N" counts as one, and "k-a-N" gives "N".
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it)
        if (isInPhonemeList (VowelPhonemes, *it))
            return *it;
    return pieces.front();
}

}   // namespace QO
