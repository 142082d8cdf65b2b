#pragma once
// The synthesis library's flat interface: the records that cross it and the create, destroy,
// query and run functions of every model kind. Plain C layout; no JUCE, no C++ types in records.
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Records shared by the sequence code, the engine and the models -------------------- */

/* One note as the singing models take it: seconds, pitch in cents relative to A4 (-10000 marks
 * a rest, 0 a silence or breath note) and up to eight phoneme symbols. Only the first
 * phonemeCount slots carry meaning; a symbol is a fixed 8-byte field, NUL-padded when shorter
 * and without a terminator when it fills all eight bytes. */
typedef struct DornNote {
    double start;
    double end;
    float pitch;
    float placeInMeasure;
    int32_t numerator;
    int32_t denominator;
    uint8_t restFlag;
    uint8_t continuation;
    int32_t phonemeCount;
    char phonemes[8][8];
    int32_t phonemeValues[8];
} DornNote;

/* ---- Flat functions -------------------------------------------------------------------- */

#ifdef __cplusplus
}
#endif
