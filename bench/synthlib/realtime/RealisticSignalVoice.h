#pragma once
// The signal-model voice of realistic size that both synthesizers' benchmarks load through the model loader from a
// voicegen file: 32 kHz, hop 160; frame network residual 128, 16 blocks of kernel 2 with dilations 1..128 twice,
// skip and post 128, 88 outputs; pre-network residual 64, 4 blocks; analysis settings of 80 and 40 bands;
// 192 harmonics; shaped noise; the phase-model phase.
#include "tools/voicegen/TimbreModelBuilder.h"

namespace qobench
{
inline voicegen::TimbreModelShape realisticSignalShape()
{
    voicegen::TimbreModelShape s;
    s.featureWidth = 80;
    s.groupBandCounts = { 80, 40 };
    s.analysisFftSize = 512;
    s.analysisWindowLength = 512;
    s.periodicBandCount = 60;
    s.aperiodicBandCount = 20;
    s.signalFftSize = 512;
    s.noiseModelMode = -1;
    s.outputSpectrumMode = 1;   // 60 + 20 + 8 = 88 outputs
    s.harmonicCount = 193;      // harmonics 1..192
    auto& main = s.frameNetwork;
    main.residualWidth = 128;
    main.kernelSize = 2;
    main.dilations.clear();
    for (int stack = 0; stack < 2; ++stack)
        for (int d = 1; d <= 128; d *= 2)
            main.dilations.push_back (d);
    main.skipWidth = 128;
    main.postWidth = 128;
    main.postLayerCount = 1;
    s.framePreNetwork = true;
    s.framePreNetworkOutputs = 64;
    auto& pre = s.framePreNetworkShape;
    pre.residualWidth = 64;
    pre.dilations = { 1, 2, 4, 8 };
    pre.skipWidth = 64;
    pre.postWidth = 64;
    pre.postLayerCount = 1;
    return s;
}
}   // namespace qobench
