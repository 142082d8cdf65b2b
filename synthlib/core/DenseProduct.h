#pragma once
// The product of a small dense layer with one input row, for the per-row layers of the phrase runs
// (timing model, pitch model frame network).
#include "synthlib/core/KernelTable.h"
#include "synthlib/core/NetworkWeights.h"

namespace Dorn
{
/** y[c] = sum over r < m.rows of m(r, c) x x[r], for c < m.cols. When cols is a multiple of 64 the
    kernel table's 64-output product serves each block of 64 outputs; otherwise y is cleared and
    the rows are added in order. No bias. */
void DenseProduct (const KernelTable& kernels, const DenseMatrix& m, const float* x, float* y);
}   // namespace Dorn
