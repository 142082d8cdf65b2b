#pragma once
// An owning array of trivially copyable values on a 32-byte boundary, zero-filled when allocated: the
// one way to hold vector-aligned buffers (an arena's block included). Allocation happens only in
// allocate(), never on access, so a buffer sized off the audio thread can be used on it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace Dorn
{
template <typename T>
class AlignedBuffer
{
    static_assert (std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                   "AlignedBuffer holds plain values only");

public:
    static constexpr std::size_t alignment = 32;

    AlignedBuffer() noexcept = default;
    explicit AlignedBuffer (std::size_t count) { allocate (count); }
    ~AlignedBuffer() { std::free (values); }

    AlignedBuffer (AlignedBuffer&& other) noexcept
        : values (std::exchange (other.values, nullptr))
        , count (std::exchange (other.count, 0))
    {
    }

    AlignedBuffer& operator= (AlignedBuffer&& other) noexcept
    {
        if (this != &other)
        {
            std::free (values);
            values = std::exchange (other.values, nullptr);
            count = std::exchange (other.count, 0);
        }
        return *this;
    }

    AlignedBuffer (const AlignedBuffer&) = delete;
    AlignedBuffer& operator= (const AlignedBuffer&) = delete;

    /** Replaces the contents with `newCount` zeroed values (at least one aligned block is taken even for
        zero, so data() is never null after a successful call). Throws std::bad_alloc when the size
        overflows or memory is short; the old contents are freed either way. */
    void allocate (std::size_t newCount)
    {
        reset();
        void* p = alignedBlock (newCount);
        std::memset (p, 0, blockBytes (newCount));
        values = static_cast<T*> (p);
        count = newCount;
    }

    /** As allocate, but the values are left as the system hands them out: for large blocks that are
        handed out piece by piece and filled as they go (an arena), so untouched pages cost nothing. */
    void allocateUninitialised (std::size_t newCount)
    {
        reset();
        values = static_cast<T*> (alignedBlock (newCount));
        count = newCount;
    }

    /** Frees the values; the buffer is empty afterwards. */
    void reset() noexcept
    {
        std::free (values);
        values = nullptr;
        count = 0;
    }

    T* data() noexcept { return values; }
    const T* data() const noexcept { return values; }
    std::size_t size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }
    T& operator[] (std::size_t i) noexcept { return values[i]; }
    const T& operator[] (std::size_t i) const noexcept { return values[i]; }
    T* begin() noexcept { return values; }
    T* end() noexcept { return values + count; }
    const T* begin() const noexcept { return values; }
    const T* end() const noexcept { return values + count; }

private:
    static std::size_t blockBytes (std::size_t n) noexcept
    {
        const std::size_t bytes = (n * sizeof (T) + alignment - 1) / alignment * alignment;
        return bytes == 0 ? alignment : bytes;
    }

    /** At least one aligned block for n values; std::bad_alloc when the size overflows or memory is short. */
    static void* alignedBlock (std::size_t n)
    {
        if (n > (SIZE_MAX - alignment) / sizeof (T))
            throw std::bad_alloc();
        void* p = nullptr;
        if (posix_memalign (&p, alignment, blockBytes (n)) != 0 || p == nullptr)
            throw std::bad_alloc();
        return p;
    }

    T* values = nullptr;
    std::size_t count = 0;
};
}   // namespace Dorn
