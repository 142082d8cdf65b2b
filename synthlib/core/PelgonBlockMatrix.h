#pragma once
// The neural vocoder's weight matrices: rows grouped in panels of a width chosen per matrix (16,
// 32, 64 or 96; default 96), the last panel narrowed to 32 or 64 rows when that covers the rest,
// each panel stored column by column. Besides the products of Dorn::BlockMatrix it reads elements
// back and applies one 16-row block to five input vectors at once. The object and its storage
// live in the owner's Arena; nothing is freed one by one.
#include <cstdint>

#include "synthlib/core/Arena.h"
#include "synthlib/core/KernelTable.h"

namespace Dorn::Pelgon
{
inline constexpr int32_t kDefaultPanelWidth = 96;

class BlockMatrix
{
public:
    virtual ~BlockMatrix() = default;

    /** Forgets the storage (it stays in the arena). */
    virtual void release() = 0;
    /** Sets the geometry and takes zero-filled storage from the arena. A panel width of 0 or less
        means 96; a width without a kernel (other than 16, 32, 64, 96) throws std::invalid_argument,
        negative sizes std::length_error, an exhausted arena std::runtime_error("Failed to alloc
        memory.") (the matrix then keeps its new geometry and its previous storage). */
    virtual void allocate (int32_t rows, int32_t cols, Arena& arena, int32_t panelWidth) = 0;
    /** Stores element (row, col): a half form converts with the table's floatToHalf (portable
        rounding when the table has none). */
    virtual void setFloat (const KernelTable& kernels, int32_t row, int32_t col, float value) = 0;
    /** Element (row, col) as a float (a half form widens it). */
    virtual float getFloat (int32_t row, int32_t col) const = 0;
    /** Stores a half-precision bit pattern: a float form widens it with the table's halfToFloat. */
    virtual void setHalf (const KernelTable& kernels, int32_t row, int32_t col, uint16_t half) = 0;
    /** y[r] = sum over c of element (r, c) * x[c] for every row of every panel, padding rows
        included: y receives outputCount() floats. rows is not used; cols is clamped to the
        matrix's columns. Each panel runs the kernel of its own width with that width as stride. */
    virtual void multiply (const KernelTable& kernels, const float* x, int32_t rows, int32_t cols, float* y) const = 0;
    /** y[r] += the same sums (outputCount() floats). */
    virtual void multiplyAccumulate (const KernelTable& kernels, const float* x, int32_t rows, int32_t cols,
                                     float* y) const = 0;
    /** y[j][0..16) += rows startRow .. startRow + 15 times x[j], for j = 0..4. startRow is a
        multiple of 16 below outputCount(); rows is not used. Runs the table's five-input kernel,
        or five 16-row products where the table has none. */
    virtual void multiplyPanel5 (const KernelTable& kernels, const float* const* x, float* const* y, int32_t startRow,
                                 int32_t rows, int32_t cols) const = 0;
    /** The storage (floats or half bit patterns), null before allocate and after release. */
    virtual const void* data() const = 0;
    virtual bool isHalf() const = 0;

    int32_t rows = 0;
    int32_t cols = 0;
    int32_t panelCount = 0;
    int32_t lastPanelStart = 0;
    int32_t lastPanelWidth = 0;
    int32_t panelWidth = kDefaultPanelWidth;

    /** Floats a product writes: lastPanelStart + lastPanelWidth (0 without rows). */
    int64_t outputCount() const;
    /** Elements of the storage: outputCount() * cols. */
    int64_t elementCount() const;
    /** Index of element (row, col) in the storage: row + col * w(row) + (row - row mod W) * (cols - 1),
        w(row) being the width of the row's panel. */
    int64_t elementIndex (int32_t row, int32_t col) const;

protected:
    /** Stores the sizes and the panel geometry; throws for negative sizes and unusable widths. */
    void setGeometry (int32_t rows, int32_t cols, int32_t panelWidth);
    /** The panel width of a row: W before the last panel, lastPanelWidth inside it. */
    int32_t widthAt (int32_t row) const { return row < lastPanelStart ? panelWidth : lastPanelWidth; }
};

class BlockMatrix32 final : public BlockMatrix
{
public:
    void release() override;
    void allocate (int32_t rows, int32_t cols, Arena& arena, int32_t panelWidth) override;
    void setFloat (const KernelTable& kernels, int32_t row, int32_t col, float value) override;
    float getFloat (int32_t row, int32_t col) const override;
    void setHalf (const KernelTable& kernels, int32_t row, int32_t col, uint16_t half) override;
    void multiply (const KernelTable& kernels, const float* x, int32_t rows, int32_t cols, float* y) const override;
    void multiplyAccumulate (const KernelTable& kernels, const float* x, int32_t rows, int32_t cols,
                             float* y) const override;
    void multiplyPanel5 (const KernelTable& kernels, const float* const* x, float* const* y, int32_t startRow,
                         int32_t rows, int32_t cols) const override;
    const void* data() const override { return values; }
    bool isHalf() const override { return false; }

    float* values = nullptr;
};

class BlockMatrix16 final : public BlockMatrix
{
public:
    void release() override;
    void allocate (int32_t rows, int32_t cols, Arena& arena, int32_t panelWidth) override;
    void setFloat (const KernelTable& kernels, int32_t row, int32_t col, float value) override;
    float getFloat (int32_t row, int32_t col) const override;
    void setHalf (const KernelTable& kernels, int32_t row, int32_t col, uint16_t half) override;
    void multiply (const KernelTable& kernels, const float* x, int32_t rows, int32_t cols, float* y) const override;
    void multiplyAccumulate (const KernelTable& kernels, const float* x, int32_t rows, int32_t cols,
                             float* y) const override;
    void multiplyPanel5 (const KernelTable& kernels, const float* const* x, float* const* y, int32_t startRow,
                         int32_t rows, int32_t cols) const override;
    const void* data() const override { return values; }
    bool isHalf() const override { return true; }

    uint16_t* values = nullptr;
};

/** Whether a kernel table keeps weights as halves: level 0, or the reserved level 2. */
inline bool UsesHalfWeights (const KernelTable& kernels)
{
    return kernels.level == 0 || kernels.level == 2;
}

/** A new matrix without storage, placed in a 64-byte block of the arena: BlockMatrix16 for a table
    that keeps halves, BlockMatrix32 otherwise. Throws "Failed to alloc memory." when the arena is
    exhausted. */
BlockMatrix* BlockMatrixCreate (const KernelTable& kernels, Arena& arena);
}   // namespace Dorn::Pelgon
