/*
 * Multiplies one input row by a dense matrix, using the 64-output kernel when the width allows it
 * and the table has one, and plain loops otherwise.
 */
#include "synthlib/core/DenseProduct.h"

#include <algorithm>

namespace Dorn
{
void DenseProduct (const KernelTable& kernels, const DenseMatrix& m, const float* x, float* y)
{
    if (m.cols % 64 == 0 && kernels.setF32R64 != nullptr)
    {
        // Blocks are column ranges, so each starts 64 elements further along the first row.
        for (int32_t p = 0; p < m.cols / 64; ++p)
            kernels.setF32R64 (m.data + p * 64, x, y + p * 64, m.rows, m.stride);
        return;
    }
    std::fill (y, y + m.cols, 0.0f);
    for (int32_t r = 0; r < m.rows; ++r)
    {
        const float* row = m.row (r);
        for (int32_t c = 0; c < m.cols; ++c)
            y[c] = y[c] + x[r] * row[c];
    }
}
}   // namespace Dorn
