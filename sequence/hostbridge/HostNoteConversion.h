#pragma once
// The host track's notes on their way to the singing models: phoneme texts from the bracketed part of
// each lyric, the conversion into DornNote records with silences between and around the notes, and the
// audio thread's search for the notes sounding in a block.
#include "sequence/hostbridge/HostSequenceNote.h"
#include "synthlib/synthlib.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QO::HostNotes
{
/** The text between the brackets of the first line (lines end at '\n' or '\r') that holds a '[' with a
    ']' after it: from after the last '[' before the line's last ']' up to that ']'. What searching
    ".*\[(.*)\]" finds as its group, without a regular expression (whose matcher recurses per character
    of outside text). */
std::optional<std::string_view> bracketedPart (std::string_view lyric) noexcept;

/** Fills every note's phoneme text from its lyric, in list order: no bracketed part leaves the text as it
    is; a part of exactly "-" continues the remembered text (the last sound of the note before); any other
    part becomes the text, and its last code point the remembered text (an empty part keeps it). The
    remembered text starts as "a". */
void extractPhonemeTexts (std::vector<HostSequenceNote>& notes);

/** The DornNote list of the host notes: a silence from 0 to the first note, a silence in every gap of more
    than 0.1 s (shorter gaps close by extending the note before), a closing one-second silence. Symbols
    come from the phoneme text split at white space ("-" repeats the previous symbol; no item gives "a"),
    at most eight, each cut to eight bytes. */
std::vector<DornNote> convertHostNotes (const std::vector<HostSequenceNote>& notes);

/** Writes the note numbers of the start-sorted notes sounding in [rangeStart, rangeEnd] (a note sounds
    when it starts at or before the end and ends after the start), in note order, at most capacity of
    them. Binary search, no allocation, no lock. Answers how many it wrote. */
int collectSoundingNotes (const std::vector<HostSequenceNote>& notes, int* out, int capacity, double rangeStart,
                          double rangeEnd) noexcept;
}   // namespace QO::HostNotes
