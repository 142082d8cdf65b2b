/*
 * Builds, owns and lends the twiddle and bit-reversal tables of power-of-two FFTs, together with
 * one work buffer. FftPlanSetInit checks the lengths, sizes the buffer and has FftPlanBuild fill
 * one plan per length, complex tables first because the cosine tables are placed behind them. The
 * ownsTable flag decides who deletes a table: init sets it, borrowing clears it, and each path
 * that drops the set's table consults it. A shortage of memory surfaces as a runtime_error.
 */
#include "synthlib/realtime/FftPlanSet.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace Dorn
{
namespace
{
/** Runs an allocation, turning a shortage into the set's own failure text. */
template <typename Allocate>
void allocateOrFail (Allocate allocate)
{
    try
    {
        allocate();
    }
    catch (const std::bad_alloc&)
    {
        throw std::runtime_error ("malloc failed.");
    }
}

void releaseTable (FftPlanTable* table) noexcept
{
    while (! table->plans.empty())
        table->plans.pop_back();   // last to first
    delete table;
}

// Needs FftBitReversalCount (n) integers in ip and n / 2 floats in w. Below n = 16 only the two
// leading integers are written.
void fillComplexTables (uint32_t n, int32_t* ip, float* w)
{
    const int32_t nw = static_cast<int32_t> (n >> 2);
    ip[0] = nw;
    ip[1] = 1;
    if (n < 16)
        return;
    int32_t nwh = static_cast<int32_t> (n >> 3);
    const float delta = 0.7853982f / static_cast<float> (nwh);
    const float wn4r = std::cos (static_cast<float> (nwh) * delta);
    w[0] = 1.0f;
    w[1] = wn4r;
    if (nwh == 4)
    {
        w[2] = std::cos (delta + delta);
        w[3] = std::sin (delta + delta);
    }
    else if (nwh > 4)
    {
        ip[2] = 0;
        ip[3] = 16;
        int32_t m = 2;
        // Each pass doubles the offset list. For n = 256, l starts at 64, so a single pass expands
        // 0, 16 into 0, 64, 32, 96 at ip[4] to ip[7].
        for (int32_t l = nw; l > 32; l /= 4)
        {
            const int32_t m2 = 2 * m;
            const int32_t q = 16 * m;
            for (int32_t j = m; j < m2; ++j)
            {
                const int32_t p = 4 * ip[j];
                ip[m + j] = p;
                ip[m2 + j] = p + q;
            }
            m = m2;
        }
        w[2] = 0.5f / std::cos (delta + delta);
        w[3] = 0.5f / std::cos (delta * 6.0f);
        // Groups of four: cosine and sine of the angle, then cosine and negated sine of three
        // times the angle.
        for (int32_t j = 4; j < nwh; j += 4)
        {
            const float fj = static_cast<float> (j);
            w[j] = std::cos (delta * fj);
            w[j + 1] = std::sin (delta * fj);
            w[j + 2] = std::cos (fj * (delta * 3.0f));
            w[j + 3] = -std::sin (fj * (delta * 3.0f));
        }
    }
    // Sub-tables of halving angular resolution, each ending where the next begins.
    int32_t nw0 = 0;
    // For n = 64 the tables start at 0, 8 and 12 with 8, 4 and 2 entries: 14 of the nw = 16
    // floats, which leaves w + nw free for the cosines.
    while (nwh > 2)
    {
        const int32_t nw1 = nw0 + nwh;
        nwh /= 2;
        w[nw1] = 1.0f;
        w[nw1 + 1] = wn4r;
        if (nwh == 4)
        {
            w[nw1 + 2] = w[nw0 + 4];
            w[nw1 + 3] = w[nw0 + 5];
        }
        else if (nwh > 4)
        {
            // Halving a table doubles its angle step, so the parent's cosines of 4 and 12 steps
            // serve as those of 2 and 6 steps here.
            w[nw1 + 2] = 0.5f / w[nw0 + 4];
            w[nw1 + 3] = 0.5f / w[nw0 + 6];
            for (int32_t j = 4; j < nwh; j += 4)
                for (int32_t k = 0; k < 4; ++k)
                    w[nw1 + j + k] = w[nw0 + 2 * j + k];
        }
        nw0 = nw1;
    }
}

// Must follow fillComplexTables: ip[0] locates the cosines, and the initial ip[1] = 1 makes
// lengths up to 4 return early.
void fillRealTables (uint32_t n, int32_t* ip, float* w)
{
    if (4u * static_cast<uint32_t> (ip[1]) >= n)
        return;
    const int32_t nc = static_cast<int32_t> (n >> 2);
    ip[1] = nc;
    float* c = w + ip[0];
    const int32_t nch = static_cast<int32_t> (n >> 3);
    const float deltaC = 0.7853982f / static_cast<float> (nch);
    c[0] = std::cos (static_cast<float> (nch) * deltaC);
    c[nch] = 0.5f * c[0];
    if (n > 8)
    {
        for (int32_t j = 1; j < nch; ++j)
        {
            const float fj = static_cast<float> (j);
            c[j] = 0.5f * std::cos (fj * deltaC);
            // nc steps make a quarter turn, so the sine of j steps is the cosine of nc - j steps
            // and one loop fills both halves.
            c[nc - j] = 0.5f * std::sin (fj * deltaC);
        }
    }
}
}   // namespace

int32_t FftLog2 (uint32_t length) noexcept
{
    // __builtin_clz is undefined for 0, hence the separate case. Length 8 has 28 leading zeros and
    // gives 3.
    return length == 0 ? -1 : 31 - __builtin_clz (length);
}

uint32_t FftBitReversalCount (uint32_t length) noexcept
{
    // Length 1024 gives floor (22.6 + 2) = 24; length 1 still gives 2, enough for ip[0] and ip[1].
    return static_cast<uint32_t> (std::floor (std::sqrt (static_cast<double> (length / 2)) + 2.0));
}

void FftPlanBuild (FftPlan& plan, uint32_t log2Length)
{
    const uint32_t n = 1u << log2Length;
    plan.length = n;
    allocateOrFail (
        [&]
        {
            plan.bitReversal.allocate (FftBitReversalCount (n));
            plan.twiddles.allocate (n / 2);
        });
    fillComplexTables (n, plan.bitReversal.data(), plan.twiddles.data());
    fillRealTables (n, plan.bitReversal.data(), plan.twiddles.data());
}

void FftWorkBufferResize (FftWorkBuffer& work, uint32_t length)
{
    work.values.reset();
    work.length = length;
    allocateOrFail ([&] { work.values.allocate (static_cast<std::size_t> (length) + 2); });
}

void FftPlanSetInit (FftPlanSet& set, uint32_t minLength, uint32_t maxLength)
{
    // 8 & 7 is 0, while 12 & 11 is 8 and is refused; 0 passes.
    if ((minLength & (minLength - 1)) != 0 || (maxLength & (maxLength - 1)) != 0)
        throw std::runtime_error ("DFT length must be power of two.");

    FftWorkBufferResize (set.work, maxLength);

    if (set.ownsTable && set.table != nullptr)
        releaseTable (set.table);
    set.table = nullptr;
    set.ownsTable = false;

    // Kept local until the last plan is built, so a failure leaves the set without a table rather
    // than with a partly filled one.
    FftPlanTable* table = nullptr;
    try
    {
        table = new FftPlanTable();
        table->minLog2 = FftLog2 (minLength);
        table->maxLog2 = FftLog2 (maxLength);
        // Lengths 256 to 1024 give 11 entries, of which 8, 9 and 10 get built.
        if (maxLength != 0)
            table->plans.resize (static_cast<std::size_t> (table->maxLog2) + 1);
        // Compared as unsigned numbers, so a minimum of 0 (log2 -1) builds nothing; the size check
        // keeps a maximum of 0 (no plan storage at all) from being indexed.
        for (uint32_t i = static_cast<uint32_t> (table->minLog2);
             i <= static_cast<uint32_t> (table->maxLog2) && i < table->plans.size(); ++i)
            FftPlanBuild (table->plans[i], i);
    }
    catch (const std::bad_alloc&)
    {
        if (table != nullptr)
            releaseTable (table);
        throw std::runtime_error ("malloc failed.");
    }
    catch (...)
    {
        // A failure inside FftPlanBuild already carries its final text, so it is rethrown
        // unchanged after the cleanup.
        if (table != nullptr)
            releaseTable (table);
        throw;
    }
    set.table = table;
    set.ownsTable = true;
}

void FftPlanSetRelease (FftPlanSet& set) noexcept
{
    if (set.ownsTable && set.table != nullptr)
        releaseTable (set.table);
    set.table = nullptr;
    set.ownsTable = false;
    set.work.values.reset();
}

// Keeps only the pointer, so the table must be non-null and outlive its use here.
void FftPlanSetBorrow (FftPlanSet& set, FftPlanTable* table)
{
    if (set.ownsTable && set.table != nullptr)
        releaseTable (set.table);
    set.table = table;
    set.ownsTable = false;
    // A table without plans (maximum 0) gets a buffer of length 0 rather than 2^31.
    const uint32_t length = table->maxLog2 < 0 ? 0u : (1u << (static_cast<uint32_t> (table->maxLog2) & 31u));
    FftWorkBufferResize (set.work, length);
}
}   // namespace Dorn
