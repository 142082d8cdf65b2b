// The voice converter made from a timbre model file: the model create, the converter's create (whose
// checks decide whether an odd model converts, stays silent or crashes), blocks of a moving voice with
// samples and controls at their extremes, one batch, then the teardown.
#include "tests/fuzz/FuzzEntries.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "synthlib/synthlib.h"

namespace qofuzz
{
// Create, use and destroy are nested: the converter is made from the model and destroyed before
// it, and the model is destroyed even when no converter could be made.
void altSynth (const uint8_t* data, size_t size)
{
    // The size is capped before the cast, since one above INT32_MAX would not fit the create's
    // 32-bit count.
    TimbreModel* model = TimbreModelCreate (data, int32_t (std::min<size_t> (size, INT32_MAX)));
    if (model == nullptr)
        return;
    AltRealtimeSynthParams params {};
    params.lowestF0 = 60.0f;
    params.highestF0 = 1000.0f;
    if (AltRealtimeSynth* synth = AltRealtimeSynthCreate (model, &params))
    {
        AltRealtimeSynthFrame frame {};
        frame.followPitch = 1;
        frame.voicingThreshold = 0.5f;
        frame.voicingMode = -1;
        frame.inputGain = 1.0f;
        AltRealtimeSynthOutput out {};
        const float pitches[] = { 0.0f, 1200.0f, -1e30f, 4800.0f, std::numeric_limits<float>::quiet_NaN(), -300.0f };
        double phase = 0.0;
        for (int b = 0; b < 24; ++b)
        {
            for (int i = 0; i < 256; ++i)
            {
                // The phase carries over from block to block, so the sine stays continuous while
                // its step grows from 0.04 to 0.086 radians a sample in block 23.
                phase += 0.04 + 0.002 * b;
                frame.samples[i] = float (0.6 * std::sin (phase));
            }
            // The infinite sample lasts for block 5 only, because the loop above rewrites all 256
            // samples in each block.
            if (b == 5)
                frame.samples[17] = std::numeric_limits<float>::infinity();
            if (b == 9)
                std::fill_n (frame.samples, 256, 4.0f);
            // The controls cycle with different periods, so extremes meet in changing
            // combinations: the NaN pitch comes with followPitch on in block 4 and off in block
            // 10.
            frame.pitch = pitches[b % 6];
            frame.power = b % 2 == 0 ? 0.5f : -1.0f;
            frame.group = b % 3;
            frame.followPitch = b % 7 != 3;
            frame.followLoudness = b % 4 == 1;
            frame.formant = b % 4 == 1 ? 0.3f : b % 4 == 3 ? -0.3f : 0.0f;
            frame.voicingMode = b % 5 == 2 ? 2 : (b % 5 == 4 ? 0 : -1);
            frame.inputGain = b % 8 == 6 ? 50.0f : 1.0f;
            AltRealtimeSynthProcess (synth, &frame, &out);
        }
        // Both output buffers have as many values as batch.count states, and 700 is not a multiple
        // of the 256-sample block.
        std::vector<float> samples (700), pitch (700, 150.0f), harmonic (700), noise (700);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = float (0.3 * std::sin (0.05 * double (i)));
        AltRealtimeSynthBatch batch {};
        batch.samples = samples.data();
        batch.pitch = pitch.data();
        batch.count = int32_t (samples.size());
        batch.followPitch = 1;
        batch.voicingMode = -1;
        batch.inputGain = 1.0f;
        batch.lowerPitchBound = -4800.0f;
        batch.upperPitchBound = 3600.0f;
        const AltRealtimeSynthBatchOutput outputs { harmonic.data(), noise.data() };
        AltRealtimeSynthProcessBatch (synth, &batch, &outputs);
        (void) AltRealtimeSynthGetOutputDelay (synth);
        AltRealtimeSynthDestroy (synth);
    }
    TimbreModelDestroy (model);
}
}   // namespace qofuzz
