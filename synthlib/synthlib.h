#pragma once
// The synthesis library's flat interface: the records that cross it and the create, destroy,
// query and run functions of every model kind. Plain C layout; no JUCE, no C++ types in records.
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

    /* ---- Records shared by the sequence code, the engine and the models -------------------- */

    /* One note as the singing models take it: seconds, pitch in cents relative to A4 (-10000 marks
 * a rest, 0 a silence or breath note) and up to eight phoneme symbols. Only the first
 * phonemeCount slots carry meaning; a symbol is a fixed 8-byte field, NUL-padded when shorter
 * and without a terminator when it fills all eight bytes. */
    typedef struct DornNote
    {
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

    /* Input of a timing run: the phrase's notes in time order, the singer's conditioning column, the
 * silence-to-breath switch and the scale of the predicted vowel-onset shift. */
    typedef struct TimingModelInput
    {
        const DornNote* notes;
        int32_t count;
        int32_t singerIndex;
        uint8_t postProcess;
        float onsetShiftScale;
    } TimingModelInput;

    /* One timed phoneme of a timing run. The symbol is NUL-padded when shorter than 8 characters and
 * has no terminator when it fills the field. */
    typedef struct PhonemeTiming
    {
        double start;
        double end;
        float pitch;
        uint8_t noteStart;
        uint8_t vowel;
        char symbol[8];
        int32_t phonemeValue;
    } PhonemeTiming;

    /* The caller's record array: count is the capacity on entry and the number written on return. */
    typedef struct PhonemeTimingList
    {
        PhonemeTiming* entries;
        int32_t count;
    } PhonemeTimingList;

    /* ---- Flat functions -------------------------------------------------------------------- */

    /* Timing model. Create answers null on any failure; the other calls answer -1 on failure. */
    typedef struct TimingModel TimingModel;
    TimingModel* TimingModelCreate (const void* blob, int32_t length);
    void TimingModelDestroy (TimingModel* model);
    int32_t TimingModelGetConditionWidth (const TimingModel* model, int32_t* out);
    int32_t TimingModelGetOutputCount (const TimingModel* model, const TimingModelInput* input);
    int32_t TimingModelRun (const TimingModel* model, const TimingModelInput* input, PhonemeTimingList* list);

#ifdef __cplusplus
}
#endif
