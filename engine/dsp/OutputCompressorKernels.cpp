// The output compressor's block kernels with four lanes (the baseline level).
#include "engine/dsp/CompressorMath.h"

namespace Kesto::compressormath
{
void compressBlockSse2 (const CompressorSettings& s, float& value, const float* input, float* output,
                        int numSamples) noexcept
{
    compressBlock<Float4> (s, value, input, output, numSamples);
}

void compressQuadSse2 (const CompressorSettings (&s)[4], float (&values)[4], const float* input, float* output,
                       int numFrames) noexcept
{
    compressQuad<Float4> (s, values, input, output, numFrames);
}
}   // namespace Kesto::compressormath
