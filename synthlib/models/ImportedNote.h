#pragma once
// An importer's note before encoding: times in seconds, text fields for name and phonemes, the
// tempo and metre in force at its onset. Made by the note constructors, cleaned and converted to
// DornNote records before the singing models see it.
#include <cstdint>
#include <string>
#include <vector>

namespace QO
{

struct ImportedNote
{
    double start = 0.0;                   // seconds
    double end = 0.0;                     // seconds
    std::string noteName;                 // "xx" for a rest
    int32_t noteNumber = 0;               // 129 = rest; negative: given by noteName alone
    double lengthInBeats = 0.0;           // length in ticks / ticks per quarter
    std::string phonemes;                 // symbols joined by "-"
    std::vector<int32_t> phonemeValues;   // -1 each ("not set")
    double tempo = 0.01;                  // bpm in force at the onset
    int32_t numerator = 4;
    int32_t denominator = 4;
    double placeInMeasure = 0.0;   // fraction of the measure at which the note starts
    bool continuation = false;     // continues the previous note's phonemes
};

// True for a silence or breath note. For a note number >= 0 (129 included): the phoneme text,
// ASCII lower-cased, is "sil" or "br". For a negative note number: the name, lower-cased, is "xx"
// or the phoneme text, lower-cased, is "sil".
bool IsSilenceOrBreathNote (const ImportedNote& note);

}   // namespace QO
