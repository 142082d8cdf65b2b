#pragma once
// Single-precision filter records of the output chain and their coefficient designs.
// Feedback coefficients are stored negated: y = b0*x + b1*x1 + b2*x2 + c1*y1 + c2*y2.

namespace Kesto
{
/** Equal bit for bit (tells -0 from +0; a NaN equals only the same NaN). */
inline bool sameBits (float a, float b) noexcept
{
    return __builtin_memcmp (&a, &b, sizeof (float)) == 0;
}

/** The largest frequency a design may use at rate fs. Designs asked for a frequency at or
    above the Nyquist frequency (a fixed 9 kHz band at a 16 kHz host rate, say) use this
    instead, so every filter stays stable at every rate. */
double clampDesignFrequency (double frequency, double sampleRate) noexcept;

struct Biquad
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, c1 = 0.0f, c2 = 0.0f;
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;

    float step (float x) noexcept
    {
        const float y = b0 * x + b1 * x1 + b2 * x2 + c1 * y1 + c2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    void resetState() noexcept { x1 = x2 = y1 = y2 = 0.0f; }

    /** True when a step with input x would leave the state bit for bit as it is: then every step
        with x gives y1 and changes nothing, so a caller may use y1 without stepping. */
    bool isSettledAt (float x) const noexcept
    {
        Biquad next = *this;
        next.step (x);
        return sameBits (next.x1, x1) && sameBits (next.x2, x2) && sameBits (next.y1, y1) && sameBits (next.y2, y2);
    }

    /** True for the identity's coefficients: then step() gives its input (zero's sign aside). */
    bool isIdentity() const noexcept { return b0 == 1.0f && b1 == 0.0f && b2 == 0.0f && c1 == 0.0f && c2 == 0.0f; }

    /** Copies the coefficients of another record and clears the state. */
    void setCoefficientsFrom (const Biquad& other) noexcept;

    static Biquad identity() noexcept { return {}; }
    /** Butterworth high-pass of order 1 or 2; any other order gives the identity. */
    static Biquad butterworthHighPass (int order, double frequency, double sampleRate) noexcept;
    /** Second-order Butterworth low-pass. */
    static Biquad butterworthLowPass (double frequency, double sampleRate) noexcept;
    /** Peaking equaliser with gain in dB (boost and cut forms); gain 0 gives the identity. */
    static Biquad peaking (double gainDb, double frequency, double quality, double sampleRate) noexcept;
    /** High shelf with gain in dB at the shelf frequency and quality. */
    static Biquad highShelf (double gainDb, double frequency, double quality, double sampleRate) noexcept;
};

/** Bilinear one-pole low-pass used to smooth gain targets. */
struct OnePoleSmoother
{
    float b0 = 0.0f, b1 = 0.0f, c1 = 0.0f;
    float x1 = 0.0f, y1 = 0.0f;

    float step (float x) noexcept
    {
        const float y = b0 * x + b1 * x1 + c1 * y1;
        x1 = x;
        y1 = y;
        return y;
    }

    /** True when a step with input x would leave the state bit for bit as it is: then every step
        with x gives y1 and changes nothing, so a caller may use y1 without stepping. */
    bool isSettledAt (float x) const noexcept
    {
        OnePoleSmoother next = *this;
        next.step (x);
        return sameBits (next.x1, x1) && sameBits (next.y1, y1);
    }

    /** Sets the low-pass for cornerHz at sampleRate and clears the state. */
    void setLowPass (double cornerHz, double sampleRate) noexcept;
};

/** Five biquad stages per channel (both channels share coefficients), run in order. */
struct BiquadCascade
{
    static constexpr int numStages = 5;
    Biquad stages[numStages][2];
    int numChannels = 1;
    double sampleRate = 44100.0;

    /** Gives stage index the design for both channels and clears their state. */
    void setStage (int index, const Biquad& design) noexcept;
    void resetState() noexcept;
};

/** Runs numSamples samples through numStages records in order (input may equal output),
    with each record's state held in registers over the block: the bits of stepping them one by one. */
void processBiquadStages (Biquad* const* stages, int numStages, const float* input, float* output,
                          int numSamples) noexcept;

/** Runs numSamples samples through numStages records in order (at most maxPipelineStages), like
    processBiquadStages, writing the last stage's output to output and, where tapOutput is not null,
    stage tapStage's output to tapOutput (input may equal either). The stages run side by side in
    vector lanes, each a sample behind the one before it; every lane does a record's own arithmetic,
    so the bits are those of stepping the records one by one. */
void processBiquadPipeline (Biquad* const* stages, int numStages, const float* input, float* output, int tapStage,
                            float* tapOutput, int numSamples) noexcept;
inline constexpr int maxPipelineStages = 12;

/** Runs every channel below the cascade's channel count through its five stages; input and
    output may be the same memory. Identity stages are passed over. */
void processBiquadCascade (BiquadCascade& cascade, const float* const* input, float* const* output,
                           int numSamples) noexcept;
}   // namespace Kesto
