#pragma once
// Weight matrices stored for the strip kernels: rows are grouped in panels of 96 (the last one
// narrowed to 32 or 64 rows when that covers the rest), each panel column by column. The object
// and its storage live in the owner's Arena. BlockMatrix32 keeps floats, BlockMatrix16 halves.
#include <cstdint>

#include "synthlib/core/Arena.h"
#include "synthlib/core/KernelTable.h"

namespace Dorn
{
inline constexpr int32_t kPanelRows = 96;

class BlockMatrix
{
public:
    virtual ~BlockMatrix() = default;

    /** Forgets the storage (it stays in the arena). */
    virtual void release() = 0;
    /** Sets the geometry and takes zero-filled storage from the arena. Negative sizes throw
        std::length_error; an exhausted arena throws std::runtime_error("Failed to alloc memory."). */
    virtual void allocate (int32_t rows, int32_t cols, Arena& arena) = 0;
    /** Stores element (row, col); callers pass row < rows and col < cols. */
    virtual void setFloat (const KernelTable& table, int32_t row, int32_t col, float value) = 0;
    virtual void setHalf (const KernelTable& table, int32_t row, int32_t col, uint16_t value) = 0;
    /** y[r] = sum over c < n of element (r, c) * x[c], for every row of every panel (padding rows
        included: y holds outputCount() floats). inputCount is not used; n is clamped to cols. */
    virtual void multiply (const KernelTable& table, const float* x, int32_t inputCount, int32_t n, float* y) const = 0;
    /** y[r] += the same sum. */
    virtual void multiplyAccumulate (const KernelTable& table, const float* x, int32_t inputCount, int32_t n,
                                     float* y) const = 0;

    int32_t rows = 0;
    int32_t cols = 0;
    int32_t panelCount = 0;
    int32_t lastPanelStart = 0;
    int32_t lastPanelWidth = 0;

    /** Floats a product writes: 96 * (panelCount - 1) + lastPanelWidth (0 without rows). */
    int64_t outputCount() const;
    /** Elements of the storage: outputCount() * cols. */
    int64_t elementCount() const;
    /** Index of element (row, col) in the storage. */
    int64_t elementIndex (int32_t row, int32_t col) const;

protected:
    /** Sets rows, cols and the panel geometry; throws std::length_error for negative sizes. */
    void setGeometry (int32_t rows, int32_t cols);
};

class BlockMatrix32 final : public BlockMatrix
{
public:
    void release() override;
    void allocate (int32_t rows, int32_t cols, Arena& arena) override;
    void setFloat (const KernelTable& table, int32_t row, int32_t col, float value) override;
    void setHalf (const KernelTable& table, int32_t row, int32_t col, uint16_t value) override;
    void multiply (const KernelTable& table, const float* x, int32_t inputCount, int32_t n, float* y) const override;
    void multiplyAccumulate (const KernelTable& table, const float* x, int32_t inputCount, int32_t n,
                             float* y) const override;

    /** Element (row, col) as stored. */
    float getFloat (int32_t row, int32_t col) const { return data[elementIndex (row, col)]; }

    float* data = nullptr;
};

class BlockMatrix16 final : public BlockMatrix
{
public:
    void release() override;
    void allocate (int32_t rows, int32_t cols, Arena& arena) override;
    void setFloat (const KernelTable& table, int32_t row, int32_t col, float value) override;
    void setHalf (const KernelTable& table, int32_t row, int32_t col, uint16_t value) override;
    void multiply (const KernelTable& table, const float* x, int32_t inputCount, int32_t n, float* y) const override;
    void multiplyAccumulate (const KernelTable& table, const float* x, int32_t inputCount, int32_t n,
                             float* y) const override;

    /** Element (row, col) widened to float. */
    float getFloat (int32_t row, int32_t col) const;

    uint16_t* data = nullptr;
};

/** Products of one matrix with several frames' input vectors, for offline callers that run a layer over
    many frames: for f < frames, ys[f] = (or, with accumulate, +=) the product with xs[f] over columns
    c < n (n clamped to cols), outputCount() floats each, exactly as multiply / multiplyAccumulate give
    them frame by frame, bit for bit. Levels with multi-frame kernels read each weight once per group of
    frames; other tables run their strip kernels frame by frame. */
void BlockMatrixMultiplyFrames (const BlockMatrix& matrix, const KernelTable& table, const float* const* xs, int32_t n,
                                float* const* ys, int32_t frames, bool accumulate);

/** A new matrix placed in the arena, without storage: BlockMatrix16 for kernel level 0 or 2,
    BlockMatrix32 otherwise. Throws std::runtime_error("Failed to alloc memory.") when the arena
    is exhausted. */
BlockMatrix* BlockMatrixCreate (int32_t level, Arena& arena);
}   // namespace Dorn
