#pragma once
// The lyric editor's text: note rows turned into phoneme lines and back, lines written into notes, and what a
// user types into a row divided into lines (bracketed phoneme symbols verbatim, other text through the
// grapheme-to-phoneme conversion). Plain functions without state, reached by the fuzz build; any text is
// accepted, and every symbol written into a note is valid UTF-8 of at most 8 bytes.
#include "sequence/qof/SynthesisNoteRow.h"

#include <juce_core/juce_core.h>

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace QO
{
/** One row of the lyric editor: a synthesized note and its note number (129 for a rest). */
using LyricNoteRow = SynthesisNoteRow;

namespace LyricText
{
/** A note holds at most this many symbols, each in a slot of this many bytes. */
inline constexpr int maxSymbols = 8;
inline constexpr size_t symbolBytes = 8;
inline constexpr int restNoteNumber = 129;

static_assert (std::is_same_v<juce::String::CharPointerType, juce::CharPointer_UTF8>, "strings hold UTF-8");

/** A string's bytes in place: what toRawUTF8 gives, read inline (that accessor is a call into the framework, which
    adds up over the hundreds of lines a Return compares). */
inline const char* bytesOf (const juce::String& text) noexcept
{
    return text.getCharPointer().getAddress();
}

/** The bytes as well-formed UTF-8: every byte that starts no well-formed sequence (an encoded surrogate, an
    overlong form and a code point beyond U+10FFFF included) becomes U+FFFD. */
std::string validUtf8 (std::string_view bytes);
/** The text with every broken sequence it may carry replaced by U+FFFD. */
juce::String validText (const juce::String& text);

/** The longest start of a valid UTF-8 symbol that fits a slot: cut before the first character that would not. */
std::string_view fitSymbol (std::string_view symbol) noexcept;

/** The note's phoneme count, clamped to 0..8. */
int symbolCount (const DornNote& note) noexcept;
/** Symbol i of a note, up to its first NUL or its 8 bytes, as valid UTF-8. */
std::string symbolText (const DornNote& note, int index);

/** Every row's line followed by CR LF: "-" for a continuation, else its symbols joined with "-". */
juce::String lyricRowsToText (const LyricNoteRow* first, const LyricNoteRow* last);
inline juce::String lyricRowsToText (const std::vector<LyricNoteRow>& rows)
{
    return lyricRowsToText (rows.data(), rows.data() + rows.size());
}

/** The lines of the rows' text (lyricRowsToText) trimmed and split at its line breaks (splitLines), rests
    skipped when asked, made one string per row without the text: false, and no lines, when a symbol holds a
    line break or the text has white space at either end, which only the text itself divides right. A line equal
    to the same line of `previous` is that string shared, not a new one. */
bool lyricRowsToLines (const LyricNoteRow* first, const LyricNoteRow* last, bool skipRests, juce::StringArray& lines,
                       const juce::StringArray* previous = nullptr);

/** Whether the rows' lines (lyricRowsToLines, rests skipped when asked) are `lines` byte for byte, read from the
    rows in place without making a line: false too whenever lyricRowsToLines would give no lines, or a symbol is
    not valid UTF-8 (its line is then made with U+FFFD, which only lyricRowsToLines writes). */
bool rowsHoldLines (const LyricNoteRow* first, const LyricNoteRow* last, bool skipRests,
                    const juce::StringArray& lines) noexcept;

/** Writes a line's symbols (split at every "-", empty symbols kept) into the row: its first 8 symbols, each
    cut to its slot and padded with NUL; an empty line gives no symbol. */
void splitPhonemeLine (const juce::String& line, LyricNoteRow& row);

/** The part of a line a note can hold: its first 8 symbols, each cut to its slot ("-" and "" stay). */
juce::String fitLine (const juce::String& line);
/** The same for a line of bytes, cut in place. */
void fitLine (std::string& line);
/** Whether the line's text is these bytes. */
bool holdsLine (const juce::String& line, std::string_view bytes) noexcept;
/** fitLine on the piece, then whether the line holds it (holdsLine): one pass over the bytes when the line holds
    an ASCII piece that fits as it is, which is what a row typed again gives. */
bool fitAndHoldsLine (std::string& piece, const juce::String& line);

/** The first index from `from` on below `count` where the arrays hold different strings, read as the same string
    shared (strings of equal text apart count as different), or `count`. */
int firstUnshared (const juce::String* a, const juce::String* b, int from, int count) noexcept;

/** The lines of a text: CR LF, LF or a lone CR ends a line; empty lines inside stay; a final line break
    starts no further line. */
juce::StringArray splitLines (const juce::String& text);

/** The note number of a synthesized note read without a sequence: 129 for the pitch -10000 cents, else the
    nearest semitone to the pitch (halves away from zero) plus 69; 129 too for a pitch that gives no int. */
int noteNumberFromPitch (float pitchCents) noexcept;

/** The default line of a note: its solfege syllable's phonemes joined with "-"; empty for a rest. */
juce::String defaultLyricLine (int noteNumber);

/** Adds a trimmed piece to the pieces unless it is empty, in brackets when it was bracketed. */
void appendLyricPiece (juce::StringArray& pieces, const juce::String& text, bool bracketed);

/** What a user typed into a row, as the lines it fills from that row on: text in brackets is kept as phoneme
    symbols; other text gives one line per phoneme group of the grapheme-to-phoneme conversion (symbols joined
    with "-"), or itself when it has none. An unclosed bracket still closes at the end. */
juce::StringArray divideTypedText (const juce::String& text);
/** The same lines as UTF-8 bytes. */
std::vector<std::string> divideTypedLines (const juce::String& text);

/** The notes of the rows with the lines written into the voiced rows in order (rest rows are skipped and kept):
    "-" continues the current vowel, any other line gives the note its symbols; a note whose only symbol is
    "sil" or "br" becomes a rest (pitch 0), a voiced one gets its note's pitch. Lines beyond the voiced rows are
    ignored; voiced rows beyond the lines keep their phonemes. */
std::vector<DornNote> applyLyricLines (std::vector<LyricNoteRow> rows, const juce::StringArray& lines);
std::vector<DornNote> applyLyricLines (const LyricNoteRow* first, const LyricNoteRow* last, const juce::StringArray& lines);
/** The same written into `notes`, whose storage is kept. */
void applyLyricLines (const LyricNoteRow* first, const LyricNoteRow* last, const juce::StringArray& lines,
                      std::vector<DornNote>& notes);
/** The same for `notes` that hold the rows with `applied` written (applyLyricLines), rewriting only the notes whose
    line changed and the "-" notes after them that continue another vowel now; `applied` takes the changed lines.
    False, and nothing changed, when the lines are not as many as `applied` or the notes not one per row. */
bool applyChangedLyricLines (const LyricNoteRow* first, const LyricNoteRow* last, const juce::StringArray& lines,
                             juce::StringArray& applied, std::vector<DornNote>& notes);
}   // namespace LyricText
}   // namespace QO
