/*
 * Stores a weight matrix as row panels, each laid out column by column, and multiplies it by
 * vectors through the strip kernels of a KernelTable. allocate fixes the geometry and then takes
 * the storage; the element accessors and the products derive their addresses from that geometry,
 * so allocate comes first. The float and half classes differ in element type and conversion, and
 * share one panel loop and one five-vector helper. BlockMatrixCreate picks the class once from the
 * table, and the object keeps that element form from then on.
 */
#include "synthlib/core/PelgonBlockMatrix.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace Dorn::Pelgon
{
namespace
{
/** The table's strip kernels of one element type, by panel width. */
template <typename Strip>
struct StripSet
{
    Strip r16, r32, r64, r96;

    // Gives the kernel for a panel's width, or null where the set has none. setGeometry lets
    // through 16, 32, 64 and 96 alone, so the default branch stands for 96.
    Strip forWidth (int32_t width) const
    {
        switch (width)
        {
            case 16: return r16;
            case 32: return r32;
            case 64: return r64;
            default: return r96;
        }
    }
};

StripSet<KernelStripF32> accumulateF32 (const KernelTable& k)
{
    return { k.accF32R16, k.accF32R32, k.accF32R64, k.accF32R96 };
}
StripSet<KernelStripF32> setF32 (const KernelTable& k)
{
    return { nullptr, k.setF32R32, k.setF32R64, k.setF32R96 };
}
StripSet<KernelStripF16> accumulateF16 (const KernelTable& k)
{
    return { k.accF16R16, k.accF16R32, k.accF16R64, k.accF16R96 };
}
StripSet<KernelStripF16> setF16 (const KernelTable& k)
{
    return { nullptr, k.setF16R32, k.setF16R64, k.setF16R96 };
}

// One kernel per panel, each with its own width as stride; panel p starts at p * W * cols. There
// is no 16-row set kernel: such a panel is cleared and accumulated.
template <typename T, typename Strip>
void forEachPanel (const BlockMatrix& m, const T* values, const float* x, int32_t n, float* y,
                   const StripSet<Strip>& kernels, const StripSet<Strip>* accumulate)
{
    // Without storage the call returns with y untouched, for a setting product as well as an
    // accumulating one.
    if (m.panelCount <= 0 || values == nullptr)
        return;
    // A larger n is cut to the stored columns and a negative one to 0, so a kernel is not sent
    // past its panel's last column.
    n = std::clamp (n, 0, m.cols);
    // The step between panels counts every stored column, not just the n in use: with 10 columns
    // and width 96, panel 1 starts at element 960 even when n is 4.
    const int64_t panelElements = int64_t (m.panelWidth) * m.cols;
    for (int32_t p = 0; p < m.panelCount; ++p)
    {
        // Just the last panel can be narrower, so full-width steps reach each panel's start in y.
        // With 200 rows at width 96 the widths are 96, 96 and 32, and 224 floats are written.
        const int32_t width = p + 1 < m.panelCount ? m.panelWidth : m.lastPanelWidth;
        float* out = y + int64_t (p) * m.panelWidth;
        Strip kernel = kernels.forWidth (width);
        // accumulate is read only here, so a caller may pass null for it as long as its own set
        // has a kernel for each width in use. multiplyAccumulate relies on that.
        if (kernel == nullptr)
        {
            std::fill_n (out, width, 0.0f);
            kernel = accumulate->forWidth (width);
        }
        kernel (values + p * panelElements, x, out, n, width);
    }
}

template <typename T, typename Five, typename Strip>
void panel5 (const T* block, const float* const* x, float* const* y, int32_t n, int32_t stride, Five five,
             Strip strip16)
{
    // Both routes add to the outputs and take the enclosing panel's width as stride, since a
    // 16-row block inside a 96-row panel finds its next column 96 elements further on.
    if (five != nullptr)
    {
        five (block, x[0], x[1], x[2], x[3], x[4], y[0], y[1], y[2], y[3], y[4], n, stride);
        return;
    }
    for (int j = 0; j < 5; ++j)
        strip16 (block, x[j], y[j], n, stride);
}

int64_t storageBytes (const BlockMatrix& m, int64_t elementSize)
{
    const int64_t elements = m.elementCount();
    // The limit is tested by division before the product is formed, and keeps the byte count
    // within int32_t: at most 536870911 floats or 1073741823 halves, padding rows included.
    if (elements > INT32_MAX / elementSize)
        ArenaFail();
    return elements * elementSize;
}
}   // namespace

void BlockMatrix::setGeometry (int32_t newRows, int32_t newCols, int32_t width)
{
    const int32_t W = width > 0 ? width : kDefaultPanelWidth;
    // Both checks come before the first assignment, so a rejected width or size leaves the old
    // geometry in place.
    if (W != 16 && W != 32 && W != 64 && W != 96)
        throw std::invalid_argument ("panel width without a kernel");
    if (newRows < 0 || newCols < 0)
        throw std::length_error ("block matrix size is negative");
    rows = newRows;
    cols = newCols;
    panelWidth = W;
    panelCount = newRows / W + (newRows % W != 0 ? 1 : 0);
    const int32_t rem = newRows % W;
    // Picks the narrowest of 32, 64 and W that holds the leftover rows without exceeding W. At W =
    // 96, 8 rows over give 32, 40 give 64 and 70 give 96; at W = 16 the last panel stays at 16.
    lastPanelWidth = rem == 0 ? W : (W >= 32 && rem <= 32) ? 32 : (W >= 64 && rem <= 64) ? 64 : W;
    lastPanelStart = (panelCount - 1) * W;
}

int64_t BlockMatrix::outputCount() const
{
    // The sum is widened first, because padding can carry a row count near INT32_MAX past the
    // int32_t range.
    return panelCount > 0 ? int64_t (lastPanelStart) + lastPanelWidth : 0;
}

int64_t BlockMatrix::elementCount() const
{
    return outputCount() * cols;
}

int64_t BlockMatrix::elementIndex (int32_t row, int32_t col) const
{
    // The last term skips the earlier panels' remaining columns. With 200 rows, 10 columns and
    // width 96, element (100, 2) is 100 + 2 * 96 + 96 * 9 = 1156: panel 1's start at 960, two
    // columns of 96, and row 4 inside the panel.
    return row + int64_t (col) * widthAt (row) + int64_t (row - row % panelWidth) * (cols - 1);
}

// ---- 32-bit storage ---------------------------------------------------------------------------

void BlockMatrix32::release()
{
    values = nullptr;
}

void BlockMatrix32::allocate (int32_t newRows, int32_t newCols, Arena& arena, int32_t width)
{
    setGeometry (newRows, newCols, width);
    const int64_t bytes = storageBytes (*this, 4);
    // A matrix with no rows or no columns takes nothing from the arena, and the null pointer makes
    // the products return early.
    if (bytes == 0)
    {
        values = nullptr;
        return;
    }
    values = ArenaAllocateArray<float> (arena, bytes / 4);
}

void BlockMatrix32::setFloat (const KernelTable&, int32_t row, int32_t col, float value)
{
    values[elementIndex (row, col)] = value;
}

float BlockMatrix32::getFloat (int32_t row, int32_t col) const
{
    return values[elementIndex (row, col)];
}

void BlockMatrix32::setHalf (const KernelTable& kernels, int32_t row, int32_t col, uint16_t half)
{
    values[elementIndex (row, col)] =
        kernels.halfToFloat != nullptr ? kernels.halfToFloat (half) : HalfToFloatPortable (half);
}

void BlockMatrix32::multiply (const KernelTable& k, const float* x, int32_t, int32_t n, float* y) const
{
    const auto accumulate = accumulateF32 (k);
    forEachPanel (*this, values, x, n, y, setF32 (k), &accumulate);
}

void BlockMatrix32::multiplyAccumulate (const KernelTable& k, const float* x, int32_t, int32_t n, float* y) const
{
    forEachPanel (*this, values, x, n, y, accumulateF32 (k), static_cast<const StripSet<KernelStripF32>*> (nullptr));
}

void BlockMatrix32::multiplyPanel5 (const KernelTable& k, const float* const* x, float* const* y, int32_t startRow,
                                    int32_t, int32_t n) const
{
    if (values == nullptr)
        return;
    n = std::clamp (n, 0, cols);
    // Each panel width is a multiple of 16, so an aligned 16-row block never crosses a panel edge.
    // With 200 rows, 10 columns and width 96, row 112 begins at element 976, 16 into panel 1.
    panel5 (values + elementIndex (startRow, 0), x, y, n, widthAt (startRow), k.accF32R16Five, k.accF32R16);
}

// ---- 16-bit storage ---------------------------------------------------------------------------

void BlockMatrix16::release()
{
    values = nullptr;
}

void BlockMatrix16::allocate (int32_t newRows, int32_t newCols, Arena& arena, int32_t width)
{
    setGeometry (newRows, newCols, width);
    const int64_t bytes = storageBytes (*this, 2);
    if (bytes == 0)
    {
        values = nullptr;
        return;
    }
    values = ArenaAllocateArray<uint16_t> (arena, bytes / 2);
}

void BlockMatrix16::setFloat (const KernelTable& kernels, int32_t row, int32_t col, float value)
{
    values[elementIndex (row, col)] =
        kernels.floatToHalf != nullptr ? kernels.floatToHalf (value) : FloatToHalfPortable (value);
}

float BlockMatrix16::getFloat (int32_t row, int32_t col) const
{
    // No kernel table is passed in here, so the portable conversion serves. A value stored through
    // setFloat comes back rounded to half precision.
    return HalfToFloatPortable (values[elementIndex (row, col)]);
}

void BlockMatrix16::setHalf (const KernelTable&, int32_t row, int32_t col, uint16_t half)
{
    values[elementIndex (row, col)] = half;
}

void BlockMatrix16::multiply (const KernelTable& k, const float* x, int32_t, int32_t n, float* y) const
{
    const auto accumulate = accumulateF16 (k);
    forEachPanel (*this, values, x, n, y, setF16 (k), &accumulate);
}

void BlockMatrix16::multiplyAccumulate (const KernelTable& k, const float* x, int32_t, int32_t n, float* y) const
{
    forEachPanel (*this, values, x, n, y, accumulateF16 (k), static_cast<const StripSet<KernelStripF16>*> (nullptr));
}

void BlockMatrix16::multiplyPanel5 (const KernelTable& k, const float* const* x, float* const* y, int32_t startRow,
                                    int32_t, int32_t n) const
{
    if (values == nullptr)
        return;
    n = std::clamp (n, 0, cols);
    panel5 (values + elementIndex (startRow, 0), x, y, n, widthAt (startRow), k.accF16R16Five, k.accF16R16);
}

BlockMatrix* BlockMatrixCreate (const KernelTable& kernels, Arena& arena)
{
    static_assert (sizeof (BlockMatrix16) <= 64 && sizeof (BlockMatrix32) <= 64, "a matrix object fits its block");
    // One block size serves both classes, and the assertion stops the build if an added member
    // outgrows it. The weights are not part of the block: allocate takes them separately.
    void* block = ArenaAllocate (arena, 64);
    if (UsesHalfWeights (kernels))
        return new (block) BlockMatrix16();
    return new (block) BlockMatrix32();
}
}   // namespace Dorn::Pelgon
