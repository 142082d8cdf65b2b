// The output compressor's block kernels with eight lanes; this file alone is built for AVX2.
#include "engine/dsp/CompressorMath.h"

namespace Kesto::compressormath
{
void compressBlockAvx2 (const CompressorSettings& s, float& value, const float* input, float* output,
                        int numSamples) noexcept
{
    compressBlock<Float8> (s, value, input, output, numSamples);
}

void compressQuadAvx2 (const CompressorSettings (&s)[4], float (&values)[4], const float* input, float* output,
                       int numFrames) noexcept
{
    compressQuad<Float8> (s, values, input, output, numFrames);
}
}   // namespace Kesto::compressormath
