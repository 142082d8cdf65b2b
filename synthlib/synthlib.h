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

    /* Rows of per-frame values in caller-owned memory: frames is the rows the caller has room for on
 * entry and the rows written on return; row r starts at data + r * stride. */
    typedef struct FrameMatrix
    {
        float* data;
        int32_t frames;
        int32_t stride;
    } FrameMatrix;

    /* ---- Timbre model records ---------------------------------------------------------------- */

    /* What a timbre model tells its users: the truncated sample rate, the hop, the decoder-group
 * count, the floats per feature row (W + 7), the leading context columns (7) and the vocoder kind
 * (0 signal model, 1 needs a neural vocoder). */
    typedef struct TimbreModelInfo
    {
        int32_t sampleRate;
        int32_t hopSize;
        int32_t decoderGroupCount;
        int32_t featureStride;
        int32_t contextColumns;
        int32_t vocoderKind;
    } TimbreModelInfo;

    /* Element `index` of the metadata array stored under the zero-terminated `key`. */
    typedef struct MetadataQuery
    {
        const char* key;
        int32_t index;
    } MetadataQuery;

    /* Caller-owned memory for one metadata element: size is the bytes available on entry; it
 * becomes 8 when a number is written and stays as it was when a text is copied. */
    typedef struct MetadataBuffer
    {
        void* data;
        int32_t size;
    } MetadataBuffer;

    /* ---- Pitch model records ----------------------------------------------------------------- */

    /* What a pitch model tells its users: the truncated sample rate, the hop, the floats per curve
 * row (width + 9), the singer count and the leading context columns of a row (always 9). */
    typedef struct PitchModelInfo
    {
        int32_t sampleRate;
        int32_t hopSize;
        int32_t curveStride;
        int32_t singerCount;
        int32_t leadingColumns;
    } PitchModelInfo;

    /* One frame of the real-time pitch generator: a pitch-curve row (9 leading columns, then the
 * features), the power control in -1..1, the fuzziness (clamped to 0..1 by the step) and the
 * singer whose embedding the network uses. */
    typedef struct RealtimePitchFrame
    {
        const float* row;
        float powerControl;
        float fuzziness;
        int32_t singerIndex;
    } RealtimePitchFrame;

    /* ---- Real-time synthesizer records ------------------------------------------------------ */

    /* One frame of the real-time synthesizer's input: a feature row of the timbre model's feature
 * width + 7 floats (column 0 the phoneme id, 5 the phoneme's duration, 6 the frame's position in
 * it, seconds; columns 7 on the acoustic features), pitch in cents relative to 440 Hz, power
 * control (-1..1, 0 neutral), decoder-group index, formant shift (an all-pass warp coefficient,
 * -0.3..0.3 from the engine) and air control (-1..1, read by the neural-vocoder path only). */
    typedef struct RealtimeSynthFrame
    {
        const float* row;
        float pitch;
        float power;
        int32_t group;
        float formant;
        float air;
    } RealtimeSynthFrame;

    /* ---- Flat functions -------------------------------------------------------------------- */

    /* Timing model. Create answers null on any failure; the other calls answer -1 on failure. */
    typedef struct TimingModel TimingModel;
    TimingModel* TimingModelCreate (const void* blob, int32_t length);
    void TimingModelDestroy (TimingModel* model);
    int32_t TimingModelGetConditionWidth (const TimingModel* model, int32_t* out);
    int32_t TimingModelGetOutputCount (const TimingModel* model, const TimingModelInput* input);
    int32_t TimingModelRun (const TimingModel* model, const TimingModelInput* input, PhonemeTimingList* list);

    /* Timbre model. Create answers null on any failure and Destroy accepts null. The queries and
 * the run answer -1 for a null pointer, a negative size or count they cannot serve; the run writes
 * rows only on success, and leaves the columns past W + 7 of each row untouched. */
    typedef struct TimbreModel TimbreModel;
    TimbreModel* TimbreModelCreate (const void* blob, int32_t length);
    void TimbreModelDestroy (TimbreModel* model);
    int32_t TimbreModelGetInfo (const TimbreModel* model, TimbreModelInfo* info);
    int32_t TimbreModelGetMetadataLength (const TimbreModel* model, const MetadataQuery* query);
    int32_t TimbreModelGetMetadata (const TimbreModel* model, const MetadataQuery* query, MetadataBuffer* buffer);
    int32_t TimbreModelGetGroupNameLength (const TimbreModel* model, int32_t group);
    int32_t TimbreModelGetGroupName (const TimbreModel* model, int32_t group, char* buffer, int32_t size);
    int32_t TimbreModelGetFrameCount (const TimbreModel* model, const PhonemeTimingList* timings);
    int32_t TimbreModelRun (const TimbreModel* model, const PhonemeTimingList* timings, FrameMatrix* matrix);

    /* Pitch model. Create answers null on any failure and Destroy accepts null. The queries and the
 * run answer -1 for a null pointer or a request they cannot serve; the run writes rows (width + 9
 * floats apart) only on success. A RealtimePitch borrows its model's real-time network: destroy
 * it first. */
    typedef struct PitchModel PitchModel;
    PitchModel* PitchModelCreate (const void* blob, int32_t length);
    void PitchModelDestroy (PitchModel* model);
    int32_t PitchModelGetInfo (const PitchModel* model, PitchModelInfo* info);
    int32_t PitchModelGetSingerNameLength (const PitchModel* model, int32_t index);
    int32_t PitchModelGetSingerName (const PitchModel* model, int32_t index, char* buffer, int32_t size);
    int32_t PitchModelGetFrameCount (const PitchModel* model, const PhonemeTimingList* timings);
    int32_t PitchModelRun (const PitchModel* model, const PhonemeTimingList* timings, FrameMatrix* curve);

    /* Real-time pitch generator. Process writes out[0] (cents, vibrato included) and out[1] (the
 * vibrato part of out[0]); it allocates nothing and answers -1 for a null pointer. */
    typedef struct RealtimePitch RealtimePitch;
    RealtimePitch* RealtimePitchCreate (const PitchModel* model, const RealtimePitchFrame* initial);
    int32_t RealtimePitchProcess (RealtimePitch* generator, const RealtimePitchFrame* frame, float* out);
    int32_t RealtimePitchGetDelay (const RealtimePitch* generator);
    /* The frames a generator must be stepped over before a frame for its output there to come from
 * those frames alone: its network's and slope filter's look-back and two prediction cycles. -1 for
 * a null pointer. */
    int32_t RealtimePitchGetLookBack (const RealtimePitch* generator);
    /* What one step of the generator costs, in multiply-adds of the network kernels: its network's
 * products and what its blocks and filters take beside them (a measure of its cost that does not depend
 * on the machine). -1 for a null pointer. */
    int64_t RealtimePitchGetStepWork (const RealtimePitch* generator);
    void RealtimePitchDestroy (RealtimePitch* generator);

    /* Neural vocoder model. Create answers a handle, a heap cell holding the model, or null on any
 * failure; the synthesizers take the handle and read the model through it on every frame, so
 * Destroy (which frees the model and the cell, and accepts null) comes after them. */
    typedef struct VocoderModel VocoderModel;
    typedef VocoderModel** VocoderModelHandle;
    VocoderModelHandle VocoderModelCreate (const void* blob, int32_t length);
    void VocoderModelDestroy (VocoderModelHandle handle);

    /* Auxiliary network model (the alternate engine's pitch network). Create answers the model or
 * null on any failure; Destroy accepts null. */
    typedef struct AuxNetworkModel AuxNetworkModel;
    AuxNetworkModel* AuxNetworkModelCreate (const void* blob, int32_t length);
    void AuxNetworkModelDestroy (AuxNetworkModel* model);

    /* Real-time synthesizer. Create answers null on any failure, including a timbre model whose
 * sizes its frame step cannot run; vocoderHandle is read only for a model that needs a neural
 * vocoder. Process writes hop samples of the harmonic part at buffer[0..hop) and of the noise
 * part at buffer[256..256 + hop) (the caller adds them) and answers 0, or -1 on failure. The
 * timbre model must outlive the synthesizer. */
    typedef struct RealtimeSynth RealtimeSynth;
    RealtimeSynth* RealtimeSynthCreate (const TimbreModel* timbre, VocoderModel* const* vocoderHandle,
                                        const RealtimeSynthFrame* initial);
    void RealtimeSynthDestroy (RealtimeSynth* synth);
    int32_t RealtimeSynthGetLatency (const RealtimeSynth* synth);
    /* What one frame step of the synthesizer costs, in multiply-adds of the network kernels: its networks'
 * products and its per-sample and per-frame signal work counted in the same units (a measure of its cost
 * that does not depend on the machine). -1 for a null pointer. */
    int64_t RealtimeSynthGetStepWork (const RealtimeSynth* synth);
    int32_t RealtimeSynthProcess (RealtimeSynth* synth, const RealtimeSynthFrame* frame, float* buffer);

    /* ---- Alternate real-time engine (voice converter) ----------------------------------------- */

    /* Takes a voice sample by sample, tracks its pitch (a fixed-point tracker, or the pitch network of
 * an auxiliary model) and loudness, and sings it again with a timbre model's voice. */
    typedef struct AltRealtimeSynth AltRealtimeSynth;

    /* Creation record: the tracker's F0 range in Hz (used without a pitch network), the pitch network
 * (null selects the tracker) and the vocoder handle (read for a model that needs a neural vocoder).
 * Both models are borrowed and must outlive the engine. */
    typedef struct AltRealtimeSynthParams
    {
        float lowestF0;
        float highestF0;
        const AuxNetworkModel* pitchNetworkModel;
        VocoderModel* const* vocoderModel;
    } AltRealtimeSynthParams;

    /* One block of input (the first hop samples, full scale 1.0) with its controls: pitch in cents (a
 * shift of the input's pitch with followPitch, else the sung pitch relative to 440 Hz), power,
 * decoder group, followPitch, followLoudness (adds the input's loudness to power), formant shift,
 * the pitch network's voicing threshold, voicingMode (tracker: a factor of the tracked F0 when 0 or
 * more; pitch network: 0 unvoiced, 1 voiced, else the threshold decides) and the input gain. */
    typedef struct AltRealtimeSynthFrame
    {
        float samples[256];
        float pitch;
        float power;
        int32_t group;
        uint8_t followPitch;
        uint8_t followLoudness;
        float formant;
        float voicingThreshold;
        int32_t voicingMode;
        float inputGain;
    } AltRealtimeSynthFrame;

    /* One block of output (hop samples in each part; the caller adds them) and the input's analysed
 * pitch in cents (-40000 when unvoiced), voicing (1 or 0) and loudness (-1..1). */
    typedef struct AltRealtimeSynthOutput
    {
        float harmonic[256];
        float noise[256];
        float inputPitchCents;
        float voiced;
        float inputLoudness;
    } AltRealtimeSynthOutput;

    /* A run of count samples with one pitch value per sample (used as given) and fixed controls,
 * including the conditioning's pitch bounds in cents. */
    typedef struct AltRealtimeSynthBatch
    {
        const float* samples;
        const float* pitch;
        int32_t count;
        float power;
        int32_t group;
        uint8_t followPitch;
        uint8_t followLoudness;
        float formant;
        float voicingThreshold;
        int32_t voicingMode;
        float inputGain;
        float lowerPitchBound;
        float upperPitchBound;
    } AltRealtimeSynthBatch;

    /* The caller's arrays of at least count samples for a batch's two output parts. */
    typedef struct AltRealtimeSynthBatchOutput
    {
        float* harmonic;
        float* noise;
    } AltRealtimeSynthBatchOutput;

    /* Create answers null on any failure, including a model or pitch network whose sizes the steps
 * cannot run. Process renders the block passed at the previous call (the first call renders
 * silence) and answers 0, or -1 for a null pointer or a failed step; ProcessBatch renders its
 * samples at once. Both allocate nothing. GetOutputDelay is GetLatency plus one hop: the samples
 * from an input sample to its rendition in Process's output. Destroy accepts null. */
    AltRealtimeSynth* AltRealtimeSynthCreate (const TimbreModel* timbre, const AltRealtimeSynthParams* params);
    int32_t AltRealtimeSynthProcess (AltRealtimeSynth* synth, const AltRealtimeSynthFrame* frame,
                                     AltRealtimeSynthOutput* output);
    int32_t AltRealtimeSynthProcessBatch (AltRealtimeSynth* synth, const AltRealtimeSynthBatch* batch,
                                          const AltRealtimeSynthBatchOutput* output);
    int32_t AltRealtimeSynthGetLatency (const AltRealtimeSynth* synth);
    int32_t AltRealtimeSynthGetOutputDelay (const AltRealtimeSynth* synth);
    void AltRealtimeSynthDestroy (AltRealtimeSynth* synth);

#ifdef __cplusplus
}
#endif
