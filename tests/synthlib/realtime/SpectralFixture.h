#pragma once
// A spectral frame state of its own for the stage tests, with the plan table a timbre model would lend.
#include <utility>
#include <vector>

#include "synthlib/realtime/FftPlanSet.h"
#include "synthlib/realtime/SpectralFrameStep.h"

namespace spectraltest
{
using namespace Dorn;

inline AnalysisConfig analysisConfig (float fs = 32000.0f, int32_t fftSize = 512, int32_t bands = 40)
{
    AnalysisConfig a;
    a.sampleRate = fs;
    a.hopSize = 160;
    a.fftSize = fftSize;
    a.windowLength = fftSize;
    a.bandCount = bands;
    a.maxFrequency = 15000.0f;
    return a;
}

/** A spectral frame state of its own, with the timbre model's shared plans. */
struct Spectral
{
    FftPlanSet shared;
    std::vector<AnalysisConfig> configs;
    SpectralFrameState st;

    Spectral (const SignalModelConfig& config, const AnalysisConfig& analysis, int32_t harmonicCount)
        : Spectral (config, std::vector<AnalysisConfig> { analysis }, harmonicCount)
    {
    }
    Spectral (const SignalModelConfig& config, std::vector<AnalysisConfig> analysis, int32_t harmonicCount)
        : configs (std::move (analysis))
    {
        FftPlanSetInit (shared, 256, 2048);
        SpectralFrameSetup su;
        su.config = &config;
        su.analysisConfigs = &configs;
        su.harmonicCount = harmonicCount;
        su.sharedFft = shared.table;
        SpectralFrameStateSetup (st, su);
    }
    ~Spectral()
    {
        SpectralFrameStateRelease (st);
        FftPlanSetRelease (shared);
    }
};

inline SignalModelConfig bands (int32_t N, int32_t M)
{
    SignalModelConfig c;
    c.periodicBandCount = N;
    c.aperiodicBandCount = M;
    c.fftSize = 512;
    return c;
}

}   // namespace spectraltest
