#pragma once
// Helpers shared by the kernel and block-matrix tests: the levels this machine can run, 32-byte
// aligned buffers, and the reference accumulation step of each level.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "synthlib/core/KernelTable.h"

namespace Dorn::kerneltest
{
/** Every level this machine runs (0 only with AVX2, FMA and F16C). */
inline std::vector<int> availableLevels()
{
    std::vector<int> levels;
    for (int level : { 0, 1, 3 })
    {
        KernelTable t;
        if (KernelTableInitForLevel (t, level))
            levels.push_back (level);
    }
    return levels;
}

inline KernelTable tableFor (int level)
{
    KernelTable t;
    KernelTableInitForLevel (t, level);
    return t;
}

/** The step that adds one product: one fused multiply-add at level 0, product then sum elsewhere. */
inline float step (int level, float acc, float w, float x)
{
    return level == 0 ? std::fma (w, x, acc) : acc + w * x;
}

/** A 32-byte aligned test buffer filled with a chosen value (NaN shows writes past the end). */
template <typename T>
struct FilledBuffer
{
    explicit FilledBuffer (size_t count, T fill = T {})
        : size (count)
        , data (static_cast<T*> (::operator new[] (sizeof (T) * (count ? count : 1), std::align_val_t (32))))
    {
        for (size_t i = 0; i < count; ++i)
            data[i] = fill;
    }
    ~FilledBuffer() { ::operator delete[] (data, std::align_val_t (32)); }
    FilledBuffer (FilledBuffer&& other) noexcept
        : size (other.size)
        , data (other.data)
    {
        other.size = 0;
        other.data = nullptr;
    }
    FilledBuffer (const FilledBuffer&) = delete;
    FilledBuffer& operator= (const FilledBuffer&) = delete;
    T& operator[] (size_t i) { return data[i]; }
    const T& operator[] (size_t i) const { return data[i]; }
    std::vector<T> vec() const { return std::vector<T> (data, data + size); }

    size_t size;
    T* data;
};

inline uint32_t bitsOf (float v)
{
    uint32_t b;
    std::memcpy (&b, &v, 4);
    return b;
}

/** Bit-exact comparison of float vectors (so NaN padding or -0 differences are seen). */
inline ::testing::AssertionResult sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size();
    for (size_t i = 0; i < a.size(); ++i)
        if (bitsOf (a[i]) != bitsOf (b[i]))
            return ::testing::AssertionFailure() << "element " << i << ": " << a[i] << " vs " << b[i];
    return ::testing::AssertionSuccess();
}

inline std::string levelName (const ::testing::TestParamInfo<int>& info)
{
    return "Level" + std::to_string (info.param);
}
}   // namespace Dorn::kerneltest
