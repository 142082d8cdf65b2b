/*
 * Stores weight matrices in column-ordered panels of rows and multiplies them by input vectors
 * through a table of kernels. The geometry set at allocation decides the storage size, the element
 * positions and the kernel for the last panel, so allocation must come before elements are stored.
 * The two storage classes differ in element type and share the panel loop. The multi-frame product
 * uses panel kernels that take several frames at once when the table matches them, and otherwise
 * calls the single-frame methods.
 */
#include "synthlib/core/BlockMatrix.h"

#include "synthlib/core/KernelLevels.h"
#include "synthlib/core/platform/LargePages.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace Dorn
{
namespace
{
// Runs one kernel per panel: the 96-row kernel for full panels, the one of the last panel's width.
template <typename T, typename Kernel>
void forEachPanel (const BlockMatrix& m, const T* data, const float* x, int32_t n, float* y, Kernel full, Kernel last32,
                   Kernel last64)
{
    if (m.panelCount <= 0 || data == nullptr)
        return;   // no rows: nothing to touch
    // Clamped so that a kernel does not read columns beyond its panel.
    n = std::min (n, m.cols);
    const int64_t panelElements = int64_t (kPanelRows) * m.cols;
    for (int32_t p = 0; p + 1 < m.panelCount; ++p)
        full (data + p * panelElements, x, y + int64_t (p) * kPanelRows, n, kPanelRows);
    const int32_t p = m.panelCount - 1;
    // The last argument passed to a kernel is the distance between columns, which in a narrowed
    // last panel is that panel's own width.
    const Kernel kernel = m.lastPanelWidth == 32 ? last32 : m.lastPanelWidth == 64 ? last64 : full;
    kernel (data + p * panelElements, x, y + int64_t (p) * kPanelRows, n, m.lastPanelWidth);
}

/** Zero-filled storage for count elements of T, as ArenaAllocateArray gives it; storage of several
    large pages is advised onto them before it is first touched. */
template <typename T>
T* allocateStorage (Arena& arena, int64_t count)
{
    // The byte size must fit in 32 bits: for floats the limit is 536870911 elements. The test
    // divides the limit, so it cannot overflow itself.
    if (count < 0 || count > INT32_MAX / static_cast<int64_t> (sizeof (T)))
        ArenaFail();
    const int64_t bytes = count * static_cast<int64_t> (sizeof (T));
    void* piece = ArenaAllocate (arena, bytes);
    // The advice has to come before the memset, whose writes are the first touch of the pages.
    if (bytes >= (int64_t (4) << 20))
        AdviseLargePages (piece, size_t (bytes));
    std::memset (piece, 0, size_t (bytes));
    return static_cast<T*> (piece);
}
}   // namespace

// For 200 rows there are 3 panels, the last starts at row 192, and its 8 remaining rows are padded
// to a width of 32. With no rows panelCount is 0 while lastPanelWidth is still 96, so code must
// test panelCount before using the width.
void BlockMatrix::setGeometry (int32_t newRows, int32_t newCols)
{
    if (newRows < 0 || newCols < 0)
        throw std::length_error ("block matrix size is negative");
    rows = newRows;
    cols = newCols;
    panelCount = static_cast<int32_t> ((int64_t (newRows) + kPanelRows - 1) / kPanelRows);
    lastPanelStart = (panelCount - 1) * kPanelRows;
    const int32_t rem = newRows - kPanelRows * (newRows / kPanelRows);
    lastPanelWidth = rem == 0 ? 96 : rem <= 32 ? 32 : rem <= 64 ? 64 : 96;
}

// Counts the padding rows too: 200 rows give 96 * 2 + 32 = 224. Output buffers must have this
// size, not rows.
int64_t BlockMatrix::outputCount() const
{
    return panelCount > 0 ? int64_t (kPanelRows) * (panelCount - 1) + lastPanelWidth : 0;
}

int64_t BlockMatrix::elementCount() const
{
    return outputCount() * cols;
}

// Folds panel start, column start and row within the panel into one sum. With 200 rows and 10
// columns, element (195, 3) is 195 + 3 * 32 + 96 * 2 * 9 = 2019, which equals 1920 elements of two
// full panels, plus 96, plus 3.
int64_t BlockMatrix::elementIndex (int32_t row, int32_t col) const
{
    const int64_t width = row < lastPanelStart ? kPanelRows : lastPanelWidth;
    return row + col * width + int64_t (kPanelRows) * (row / kPanelRows) * (cols - 1);
}

// ---- 32-bit storage ---------------------------------------------------------------------------

void BlockMatrix32::release()
{
    // The geometry stays set; with null data the single-frame products return without writing y.
    data = nullptr;
}

void BlockMatrix32::allocate (int32_t newRows, int32_t newCols, Arena& arena)
{
    setGeometry (newRows, newCols);
    data = allocateStorage<float> (arena, elementCount());
}

void BlockMatrix32::setFloat (const KernelTable&, int32_t row, int32_t col, float value)
{
    data[elementIndex (row, col)] = value;
}

void BlockMatrix32::setHalf (const KernelTable& table, int32_t row, int32_t col, uint16_t value)
{
    // Tables without a conversion routine fall back to the portable one.
    data[elementIndex (row, col)] =
        table.halfToFloat != nullptr ? table.halfToFloat (value) : HalfToFloatPortable (value);
}

void BlockMatrix32::multiply (const KernelTable& t, const float* x, int32_t, int32_t n, float* y) const
{
    forEachPanel (*this, data, x, n, y, t.setF32R96, t.setF32R32, t.setF32R64);
}

void BlockMatrix32::multiplyAccumulate (const KernelTable& t, const float* x, int32_t, int32_t n, float* y) const
{
    forEachPanel (*this, data, x, n, y, t.accF32R96, t.accF32R32, t.accF32R64);
}

// ---- 16-bit storage ---------------------------------------------------------------------------

void BlockMatrix16::release()
{
    data = nullptr;
}

void BlockMatrix16::allocate (int32_t newRows, int32_t newCols, Arena& arena)
{
    setGeometry (newRows, newCols);
    // outputCount() is a multiple of 32, so two-byte elements fill whole 64-byte units.
    data = allocateStorage<uint16_t> (arena, elementCount());   // a multiple of 64 bytes
}

void BlockMatrix16::setFloat (const KernelTable& table, int32_t row, int32_t col, float value)
{
    data[elementIndex (row, col)] =
        table.floatToHalf != nullptr ? table.floatToHalf (value) : FloatToHalfPortable (value);
}

void BlockMatrix16::setHalf (const KernelTable&, int32_t row, int32_t col, uint16_t value)
{
    data[elementIndex (row, col)] = value;
}

void BlockMatrix16::multiply (const KernelTable& t, const float* x, int32_t, int32_t n, float* y) const
{
    forEachPanel (*this, data, x, n, y, t.setF16R96, t.setF16R32, t.setF16R64);
}

void BlockMatrix16::multiplyAccumulate (const KernelTable& t, const float* x, int32_t, int32_t n, float* y) const
{
    forEachPanel (*this, data, x, n, y, t.accF16R96, t.accF16R32, t.accF16R64);
}

float BlockMatrix16::getFloat (int32_t row, int32_t col) const
{
    return HalfToFloatPortable (data[elementIndex (row, col)]);
}

namespace
{
/** Runs a level's panel form over every panel (the full ones and the last one of its width). */
template <typename T, typename Panel>
void framesOverPanels (const BlockMatrix& m, const T* data, const float* const* xs, int32_t n, float* const* ys,
                       int32_t frames, bool accumulate, Panel panel)
{
    // Every panel before the last is 96 rows wide, so this step is right for each panel start even
    // when the last panel is narrower.
    const int64_t panelElements = int64_t (kPanelRows) * m.cols;
    for (int32_t p = 0; p < m.panelCount; ++p)
        panel (data + p * panelElements, xs, ys, p * kPanelRows, frames, n,
               p + 1 < m.panelCount ? kPanelRows : m.lastPanelWidth, accumulate);
}
}   // namespace

void BlockMatrixMultiplyFrames (const BlockMatrix& m, const KernelTable& t, const float* const* xs, int32_t n,
                                float* const* ys, int32_t frames, bool accumulate)
{
    if (m.panelCount <= 0 || frames <= 0)
        return;
    n = std::min (n, m.cols);
    const FramePanelKernels& avx2 = kFramePanelsAvx2;
    // The panel form is chosen only when both the set and the accumulate kernel of the table are
    // the AVX2 ones. A table that differs in either goes to the frame loop below, so its own
    // kernels decide the result.
    if (const auto* m32 = dynamic_cast<const BlockMatrix32*> (&m);
        m32 != nullptr && m32->data != nullptr && t.setF32R96 == avx2.setF32R96 && t.accF32R96 == avx2.accF32R96)
    {
        framesOverPanels (m, m32->data, xs, n, ys, frames, accumulate, avx2.f32);
        return;
    }
    if (const auto* m16 = dynamic_cast<const BlockMatrix16*> (&m);
        m16 != nullptr && m16->data != nullptr && t.setF16R96 == avx2.setF16R96 && t.accF16R96 == avx2.accF16R96)
    {
        framesOverPanels (m, m16->data, xs, n, ys, frames, accumulate, avx2.f16);
        return;
    }
    for (int32_t f = 0; f < frames; ++f)
    {
        if (accumulate)
            m.multiplyAccumulate (t, xs[f], n, n, ys[f]);
        else
            m.multiply (t, xs[f], n, n, ys[f]);
    }
}

// Placement new puts the object in arena memory, so it must not be passed to delete. Its data
// pointer is null until allocate() runs.
BlockMatrix* BlockMatrixCreate (int32_t level, Arena& arena)
{
    if (level == 0 || level == 2)
        return new (ArenaAllocate (arena, sizeof (BlockMatrix16))) BlockMatrix16();
    return new (ArenaAllocate (arena, sizeof (BlockMatrix32))) BlockMatrix32();
}
}   // namespace Dorn
