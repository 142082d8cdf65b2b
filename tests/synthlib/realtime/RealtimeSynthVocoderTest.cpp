// The synthesizer on the neural-vocoder path: a timbre model of kind 1 written by voicegen with a
// vocoder model written by voicegen, through the flat functions.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/AllocationCounter.h"
#include "tests/synthlib/core/VocoderFixtures.h"
#include "tests/synthlib/models/TimbreFixtures.h"
#include "synthlib/core/SequenceInference.h"
#include "synthlib/realtime/RealtimeSynth.h"

namespace realtimeSynthVocoderTest
{

using namespace Dorn;

namespace
{
struct SynthDeleter
{
    void operator() (RealtimeSynth* s) const { RealtimeSynthDestroy (s); }
};
using SynthPtr = std::unique_ptr<RealtimeSynth, SynthDeleter>;

struct HandleDeleter
{
    void operator() (VocoderModel** h) const { VocoderModelDestroy (h); }
};
using HandlePtr = std::unique_ptr<VocoderModel*, HandleDeleter>;

/** A kind-1 timbre model (16 cepstral values, 4 bands, 4 chunks) and a vocoder of its 25 features. */
struct Voice
{
    Voice()
    {
        timbre = timbretest::create (timbretest::kindShape (1), voicegen::TimbreWeights::seeded, 5);
        auto shape = vocodertest::smallShape();
        shape.featureCount = 25;
        const auto file = voicegen::VocoderModelFile (shape, voicegen::VocoderSeededTensors (shape, 6, 1.0f), 6);
        vocoder.reset (VocoderModelCreate (file.data(), int32_t (file.size())));
    }

    std::vector<float> row (float phonemeId) const
    {
        std::vector<float> r (size_t (timbre->featureWidth()) + 7, 0.1f);
        r[0] = phonemeId;
        r[5] = 0.3f;    // duration
        r[6] = 0.05f;   // position
        return r;
    }

    SynthPtr synth (const std::vector<float>& initialRow, std::string* whyNot = nullptr) const
    {
        const RealtimeSynthFrame initial { initialRow.data(), 0.0f, 0.0f, 0, 0.0f, 0.0f };
        return SynthPtr (
            RealtimeSynthCreateWith (timbre.get(), vocoder.get(), &initial, RealtimeSynthOptions {}, whyNot));
    }

    timbretest::ModelPtr timbre;
    HandlePtr vocoder;
};

/** frames frames of a moving pitch on a sung row; the first 160 samples of every buffer. */
std::vector<float> render (RealtimeSynth& synth, const std::vector<float>& row, int frames)
{
    std::vector<float> out;
    float buffer[512];
    for (int f = 0; f < frames; ++f)
    {
        std::fill (std::begin (buffer), std::end (buffer), 9.0f);
        const RealtimeSynthFrame frame { row.data(), -600.0f + 8.0f * float (f), 0.1f, f % 2, 0.05f, 0.3f };
        EXPECT_EQ (RealtimeSynthProcess (&synth, &frame, buffer), 0);
        for (int i = 256; i < 416; ++i)
            EXPECT_EQ (buffer[i], 0.0f);
        out.insert (out.end(), buffer, buffer + 160);
    }
    return out;
}
}   // namespace

TEST (RealtimeSynthVocoder, RendersOneSecondFiniteAndDeterministic)
{
    const Voice voice;
    ASSERT_NE (voice.timbre, nullptr);
    ASSERT_NE (voice.vocoder, nullptr);
    const auto row = voice.row (2.0f);   // a vowel
    std::string why;
    const SynthPtr a = voice.synth (row, &why), b = voice.synth (row);
    ASSERT_NE (a, nullptr) << why;
    ASSERT_NE (b, nullptr);

    const auto first = render (*a, row, 200), second = render (*b, row, 200);
    double energy = 0.0;
    for (const float s : first)
    {
        ASSERT_TRUE (std::isfinite (s));
        energy += double (s) * s;
    }
    EXPECT_GT (energy, 0.0);
    EXPECT_TRUE (kerneltest::sameBits (first, second));

    // The latency: the pre-network's frame delay in hops plus the vocoder's own.
    const int32_t preDelay = NetworkLatency (voice.timbre->optionalNetwork);
    EXPECT_EQ (RealtimeSynthGetLatency (a.get()), preDelay * 160 + (*voice.vocoder)->latency);
}

TEST (RealtimeSynthVocoder, RefusesWhatTheStreamCannotRun)
{
    Voice voice;
    const auto row = voice.row (2.0f);
    const RealtimeSynthFrame initial { row.data(), 0.0f, 0.0f, 0, 0.0f, 0.0f };
    VocoderModel* none = nullptr;
    EXPECT_EQ (RealtimeSynthCreate (voice.timbre.get(), nullptr, &initial), nullptr);
    EXPECT_EQ (RealtimeSynthCreate (voice.timbre.get(), &none, &initial), nullptr);
    EXPECT_NE (SynthPtr (RealtimeSynthCreate (voice.timbre.get(), voice.vocoder.get(), &initial)), nullptr);

    std::string why;
    voice.timbre->settings.sampleRate = 44100.0f;
    EXPECT_EQ (voice.synth (row, &why), nullptr);
    EXPECT_NE (why.find ("rate"), std::string::npos) << why;
    voice.timbre->settings.sampleRate = 32000.0f;
    voice.timbre->optionalNetworkPresent = 0;
    EXPECT_EQ (voice.synth (row), nullptr);
    voice.timbre->optionalNetworkPresent = 1;
    voice.timbre->vocoderIntSetting = 3;   // 100 outputs are not three chunks of the network's 25 inputs
    EXPECT_EQ (voice.synth (row, &why), nullptr);
    EXPECT_NE (why.find ("vocoder stream"), std::string::npos) << why;
}

TEST (RealtimeSynthVocoder, AirOnlyForVowelsAndTheSilenceGate)
{
    const Voice voice;
    // The stored row of the stream after one frame with air: the bands rise only when the previous
    // row's phoneme is a vowel ("a" is 2, "k" is 7).
    auto bandsAfter = [&] (float phonemeId, float air)
    {
        const auto row = voice.row (phonemeId);
        const SynthPtr synth = voice.synth (row);
        float buffer[512];
        const RealtimeSynthFrame frame { row.data(), 0.0f, 0.0f, 0, 0.0f, air };
        RealtimeSynthProcess (synth.get(), &frame, buffer);
        const VocoderStream& s = synth->vocoder.stream;
        const float* stored = s.rowData + int64_t ((s.rowCount - 1) & uint32_t (s.rowMask)) * s.rowStride;
        return std::vector<float> (stored + 16, stored + 20);
    };
    EXPECT_NE (bandsAfter (2.0f, 1.0f), bandsAfter (2.0f, 0.0f));
    EXPECT_EQ (bandsAfter (7.0f, 1.0f), bandsAfter (7.0f, 0.0f));
    EXPECT_EQ (bandsAfter (-3.0f, 1.0f), bandsAfter (-3.0f, 0.0f));   // outside the table: no air

    // A silent row in the middle of a long rest silences the frame after it.
    auto rest = voice.row (0.0f);
    rest[5] = 1000000.0f;
    rest[6] = 0.5f;
    const SynthPtr synth = voice.synth (rest);
    float buffer[512];
    const RealtimeSynthFrame frame { rest.data(), 0.0f, 0.0f, 0, 0.0f, 0.0f };
    for (int f = 0; f < 3; ++f)
    {
        ASSERT_EQ (RealtimeSynthProcess (synth.get(), &frame, buffer), 0);
        for (int i = 0; i < 160; ++i)
            ASSERT_EQ (buffer[i], 0.0f);
    }
}

TEST (RealtimeSynthVocoder, FramesAllocateNothing)
{
    const Voice voice;
    const auto row = voice.row (2.0f);
    const SynthPtr synth = voice.synth (row);
    float buffer[512];
    qotest::ScopedAllocationCount count;
    for (int f = 0; f < 200; ++f)
    {
        const RealtimeSynthFrame frame { row.data(), float (f % 7) * 100.0f, 0.1f, 1, 0.1f, 0.5f };
        RealtimeSynthProcess (synth.get(), &frame, buffer);
    }
    EXPECT_EQ (count.allocations(), 0u);
}

}   // namespace realtimeSynthVocoderTest
