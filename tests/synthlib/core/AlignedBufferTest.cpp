/*
 * Checks a buffer that owns zero-filled, 32-byte aligned storage: construction, moving by
 * constructor and by assignment, reset, and a size too large to allocate. A move hands over the
 * pointer itself and leaves the source empty.
 */
#include "synthlib/core/AlignedBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>

TEST (AlignedBuffer, AllocatesZeroedAlignedValuesAndMovesOwnership)
{
    for (std::size_t count : { std::size_t (0), std::size_t (1), std::size_t (7), std::size_t (8), std::size_t (1000) })
    {
        Dorn::AlignedBuffer<float> buffer (count);
        ASSERT_NE (buffer.data(), nullptr) << count;
        EXPECT_EQ (reinterpret_cast<std::uintptr_t> (buffer.data()) % 32, 0u) << count;
        EXPECT_EQ (buffer.size(), count);
        for (float v : buffer)
            EXPECT_EQ (v, 0.0f);
    }

    Dorn::AlignedBuffer<int32_t> a (5);
    a[4] = 42;
    const int32_t* before = a.data();
    Dorn::AlignedBuffer<int32_t> b (std::move (a));
    EXPECT_EQ (b.data(), before);
    EXPECT_EQ (b[4], 42);
    EXPECT_EQ (a.data(), nullptr);
    EXPECT_EQ (a.size(), 0u);
    a = std::move (b);
    EXPECT_EQ (a.data(), before);
    a.reset();
    EXPECT_TRUE (a.empty());
    EXPECT_EQ (a.data(), nullptr);
}

TEST (AlignedBuffer, AnOverflowingSizeThrowsAndLeavesTheBufferEmpty)
{
    Dorn::AlignedBuffer<double> buffer (3);
    // SIZE_MAX / 4 doubles of 8 bytes would need about twice SIZE_MAX bytes. The 3 values held
    // before are gone too, since a failed allocate ends with an empty buffer.
    EXPECT_THROW (buffer.allocate (SIZE_MAX / 4), std::bad_alloc);
    EXPECT_TRUE (buffer.empty());
    EXPECT_EQ (buffer.data(), nullptr);
}
