#pragma once
// Whole-sequence inference: encodes a phrase's phoneme entries, spreads them over the frame grid
// and runs the main network frame by frame with warm-up and latency compensation, so that output
// row f belongs to frame f. Runs offline (build worker, pitch editor job).
#include <cstdint>
#include <vector>

#include "synthlib/core/EntryFeatures.h"
#include "synthlib/core/NetworkConfig.h"
#include "synthlib/core/NetworkStep.h"
#include "synthlib/core/NetworkWeights.h"
#include "synthlib/core/RecurrentWeights.h"

namespace Dorn
{
/** What whole-sequence inference reads of a pitch or timbre model: the head (phoneme settings,
    frame period, presence flags) followed by the optional second network, the optional
    recurrent part and the main network. */
struct SequenceBundle : SequenceBundleHead
{
    Network secondNetwork;
    RecurrentWeights recurrent;
    Network mainNetwork;
};

/** Warm-up step count of a network: input taps plus every block's dilated span. */
int32_t NetworkWarmupSteps (const Network& network);
/** Output latency of a network in frames (its last centring delay). */
int32_t NetworkLatency (const Network& network);
/** About the multiply-adds one frame step and its first group's output step perform: the matrix products
    of the input convolution, the blocks, the conditioning, the post and the final layers. */
int64_t NetworkStepMultiplyAdds (const Network& network);
/** What one frame step costs, in multiply-adds of the network kernels: its multiply-adds and, per block, the
    activations, the dilation rings and the calls (about 0.15 us a block beside 0.045 ns a multiply-add where the
    benchmarks ran, on AVX2), so that a narrow network with many blocks is not counted as nearly free. */
int64_t NetworkStepWork (const Network& network);

/** Runs the phrase: output receives frameCount rows of the main network's first group output
    width. states[0] serves the second network (only when present), states[1] the main network;
    both are fresh from NetworkStateCreate. Throws on inconsistent widths or frame counts. */
void SequenceForward (std::vector<float>& output, const SequenceBundle& bundle, const SequenceEntry* entries, int32_t N,
                      int32_t& frameCount, NetworkState states[2]);
}   // namespace Dorn
