/*
 * Computes FIR dot products for a resampler, either one history window against several filter
 * phases or many filter and sample pairs at once. Shared inline bodies hold the arithmetic, and
 * thin wrappers compile them once with AVX enabled and once for the baseline target. Callers reach
 * them through a direct four-window call, a function for separate lane sums, or a kernel chosen by
 * phase count. The paths for eight phases and for lane sums depend on one cached processor check.
 * Nothing else is kept between calls.
 */
#include "engine/resampler/FirDotProductKernel.h"

namespace Kesto
{
namespace
{
// One accumulator lane per phase, eight phases to a vector; j ascends, and multiply and add
// stay separate operations (this file is compiled without floating-point contraction), so
// the AVX and the baseline build give the same bits as the generic loop.
typedef float Vec8 __attribute__ ((vector_size (32)));

// Coefficients are interleaved: row j holds the tap j value of every phase, so one history sample
// multiplies a whole row. Phases must be a multiple of 8, since the division below would leave a
// remainder uncomputed. The output must not overlap either input, because the pointers are
// declared __restrict.
template <std::uint32_t Phases>
__attribute__ ((always_inline)) inline void firFixed (const float* __restrict coefficients,
                                                      const float* __restrict history, std::uint32_t taps,
                                                      float* __restrict phaseOut) noexcept
{
    constexpr std::uint32_t vectors = Phases / 8;
    Vec8 acc[vectors] = {};
    for (std::uint32_t j = 0; j < taps; ++j)
    {
        const float h = history[j];
        const Vec8 hv = { h, h, h, h, h, h, h, h };
        // With 16 phases and j = 3 the row starts at coefficient 48, and v = 1 loads coefficients
        // 56 to 63. The cast widens the product before it can overflow 32 bits.
        const float* c = coefficients + (std::size_t) j * Phases;
        for (std::uint32_t v = 0; v < vectors; ++v)
        {
            Vec8 cv;
            // Copying through memcpy is an unaligned load, so callers need not align the table to
            // 32 bytes.
            __builtin_memcpy (&cv, c + v * 8, sizeof (cv));
            acc[v] += cv * hv;
        }
    }
    // Writes exactly Phases floats; with zero taps they are all zero.
    __builtin_memcpy (phaseOut, acc, sizeof (acc));
}

// The 8-phase case is the one the resampler runs; with AVX one register holds all eight sums.
__attribute__ ((target ("avx"))) void fir8Avx (const float* __restrict coefficients, const float* __restrict history,
                                               std::uint32_t taps, float* __restrict phaseOut) noexcept
{
    // The body is forced inline, so it takes on this function's AVX target. Call this only after
    // cpuHasAvx() has returned true, or the processor may meet an instruction it lacks.
    firFixed<8> (coefficients, history, taps, phaseOut);
}

void fir8Plain (const float* __restrict coefficients, const float* __restrict history, std::uint32_t taps,
                float* __restrict phaseOut) noexcept
{
    firFixed<8> (coefficients, history, taps, phaseOut);
}

// Four windows at once: four independent accumulator chains hide the adder's latency; each
// chain still sums its own window in increasing j, so the bits match four single calls.
__attribute__ ((always_inline)) inline void fir8x4 (const float* __restrict coefficients, const float* const* histories,
                                                    std::uint32_t taps, float* __restrict phaseOut) noexcept
{
    const float* h0 = histories[0];
    const float* h1 = histories[1];
    const float* h2 = histories[2];
    const float* h3 = histories[3];
    Vec8 a0 = {}, a1 = {}, a2 = {}, a3 = {};
    for (std::uint32_t j = 0; j < taps; ++j)
    {
        Vec8 c;
        // One coefficient row is loaded once and serves all four windows, which must therefore
        // share the same filter table.
        __builtin_memcpy (&c, coefficients + (std::size_t) j * 8, sizeof (c));
        a0 += c * (Vec8) { h0[j], h0[j], h0[j], h0[j], h0[j], h0[j], h0[j], h0[j] };
        a1 += c * (Vec8) { h1[j], h1[j], h1[j], h1[j], h1[j], h1[j], h1[j], h1[j] };
        a2 += c * (Vec8) { h2[j], h2[j], h2[j], h2[j], h2[j], h2[j], h2[j], h2[j] };
        a3 += c * (Vec8) { h3[j], h3[j], h3[j], h3[j], h3[j], h3[j], h3[j], h3[j] };
    }
    // Window w fills phaseOut[8w] to phaseOut[8w + 7], so the caller provides room for 32 floats.
    __builtin_memcpy (phaseOut, &a0, sizeof (a0));
    __builtin_memcpy (phaseOut + 8, &a1, sizeof (a1));
    __builtin_memcpy (phaseOut + 16, &a2, sizeof (a2));
    __builtin_memcpy (phaseOut + 24, &a3, sizeof (a3));
}

__attribute__ ((target ("avx"))) void fir8x4Avx (const float* __restrict coefficients, const float* const* histories,
                                                 std::uint32_t taps, float* __restrict phaseOut) noexcept
{
    fir8x4 (coefficients, histories, taps, phaseOut);
}

void fir8x4Plain (const float* __restrict coefficients, const float* const* histories, std::uint32_t taps,
                  float* __restrict phaseOut) noexcept
{
    fir8x4 (coefficients, histories, taps, phaseOut);
}

bool cpuHasAvx() noexcept
{
    // The function-local static is initialised once, even when several threads make the first call
    // together.
    static const bool has = __builtin_cpu_supports ("avx");
    return has;
}

typedef float Vec4 __attribute__ ((vector_size (16)));

__attribute__ ((always_inline)) inline Vec4 low (const Vec8& v) noexcept
{
    return __builtin_shufflevector (v, v, 0, 1, 2, 3);
}

__attribute__ ((always_inline)) inline Vec4 high (const Vec8& v) noexcept
{
    return __builtin_shufflevector (v, v, 4, 5, 6, 7);
}

// The grouping is fixed because float addition is not associative: another order could change the
// last bits. Lanes 1 to 8 give a = (1 + 5) + (3 + 7) = 16 and b = (2 + 6) + (4 + 8) = 20, so 36.
// The block of four in dotLanes8 must keep the same grouping.
__attribute__ ((always_inline)) inline float sumLanes (const Vec8& acc) noexcept
{
    const float a = (acc[0] + acc[4]) + (acc[2] + acc[6]);
    const float b = (acc[1] + acc[5]) + (acc[3] + acc[7]);
    return a + b;
}

__attribute__ ((always_inline)) inline void addProducts (Vec8& acc, const float* f, const float* x) noexcept
{
    Vec8 a, b;
    __builtin_memcpy (&a, f, sizeof (a));
    __builtin_memcpy (&b, x, sizeof (b));
    acc += a * b;
}

// Four sums at once (their chains overlap), then the rest one by one; every sum keeps its own order.
__attribute__ ((always_inline)) inline void dotLanes8 (const float* const* filters, const float* const* samples,
                                                       std::uint32_t taps, float* out, std::uint32_t count) noexcept
{
    std::uint32_t i = 0;
    // With count = 6 one block handles sums 0 to 3 and the loop after it handles 4 and 5. Testing
    // i + 4 avoids the unsigned wrap that count - 4 would give for counts below 4.
    for (; i + 4 <= count; i += 4)
    {
        Vec8 a0 = {}, a1 = {}, a2 = {}, a3 = {};
        const float *f0 = filters[i], *f1 = filters[i + 1], *f2 = filters[i + 2], *f3 = filters[i + 3];
        const float *x0 = samples[i], *x1 = samples[i + 1], *x2 = samples[i + 2], *x3 = samples[i + 3];
        // Whole vectors are read, so each filter and sample array must be readable up to the next
        // multiple of 8: taps = 12 reads and sums 16 values.
        for (std::uint32_t r = 0; r < taps; r += 8)
        {
            addProducts (a0, f0 + r, x0 + r);
            addProducts (a1, f1 + r, x1 + r);
            addProducts (a2, f2 + r, x2 + r);
            addProducts (a3, f3 + r, x3 + r);
        }
        // The four lane sums side by side: halves first (lane l with l + 4), then a transpose puts lane
        // k of every sum in one vector, and (k0 + k2) + (k1 + k3) finishes all four in sumLanes' order.
        const Vec4 h0 = low (a0) + high (a0), h1 = low (a1) + high (a1), h2 = low (a2) + high (a2),
                   h3 = low (a3) + high (a3);
        // Indices 4 to 7 pick from the second operand, so t0 is h0[0], h1[0], h0[1], h1[1]. Joined
        // with t2, k0 becomes lane 0 of h0, h1, h2 and h3.
        const Vec4 t0 = __builtin_shufflevector (h0, h1, 0, 4, 1, 5), t1 = __builtin_shufflevector (h0, h1, 2, 6, 3, 7);
        const Vec4 t2 = __builtin_shufflevector (h2, h3, 0, 4, 1, 5), t3 = __builtin_shufflevector (h2, h3, 2, 6, 3, 7);
        const Vec4 k0 = __builtin_shufflevector (t0, t2, 0, 1, 4, 5), k1 = __builtin_shufflevector (t0, t2, 2, 3, 6, 7);
        const Vec4 k2 = __builtin_shufflevector (t1, t3, 0, 1, 4, 5), k3 = __builtin_shufflevector (t1, t3, 2, 3, 6, 7);
        const Vec4 sums = (k0 + k2) + (k1 + k3);
        __builtin_memcpy (out + i, &sums, sizeof (sums));
    }
    for (; i < count; ++i)
    {
        Vec8 a = {};
        for (std::uint32_t r = 0; r < taps; r += 8)
            addProducts (a, filters[i] + r, samples[i] + r);
        out[i] = sumLanes (a);
    }
}

__attribute__ ((target ("avx"))) void dotLanes8Avx (const float* const* filters, const float* const* samples,
                                                    std::uint32_t taps, float* out, std::uint32_t count) noexcept
{
    dotLanes8 (filters, samples, taps, out, count);
}

void dotLanes8Plain (const float* const* filters, const float* const* samples, std::uint32_t taps, float* out,
                     std::uint32_t count) noexcept
{
    dotLanes8 (filters, samples, taps, out, count);
}
}   // namespace

void firDotProduct8x4 (const float* coefficients, const float* const* histories, std::uint32_t taps,
                       float* phaseOut) noexcept
{
    if (cpuHasAvx())
        fir8x4Avx (coefficients, histories, taps, phaseOut);
    else
        fir8x4Plain (coefficients, histories, taps, phaseOut);
}

// Hands out the chosen function itself, so a caller that keeps it makes the processor choice once
// instead of per call.
FirDotLanes8Kernel firDotLanes8Kernel() noexcept
{
    return cpuHasAvx() ? dotLanes8Avx : dotLanes8Plain;
}

// Works for any phase count, one phase at a time, adding taps in the same ascending order as the
// vector lanes.
void firDotProductGeneric (const float* coefficients, const float* history, std::uint32_t taps, float* phaseOut,
                           std::uint32_t phases) noexcept
{
    for (std::uint32_t p = 0; p < phases; ++p)
    {
        float acc = 0.0f;
        for (std::uint32_t j = 0; j < taps; ++j)
            acc += coefficients[(std::size_t) j * phases + p] * history[j];
        phaseOut[p] = acc;
    }
}

FirDotProductKernel makeFirDotProductKernel (std::uint32_t phases)
{
    // Only exact counts get a fixed kernel: 24 phases, though a multiple of 8, takes the generic
    // loop.
    switch (phases)
    {
        case 8:
            if (cpuHasAvx())
                return [] (const float* c, const float* h, std::uint32_t taps, float* out, std::uint32_t)
                { fir8Avx (c, h, taps, out); };
            return [] (const float* c, const float* h, std::uint32_t taps, float* out, std::uint32_t)
            { fir8Plain (c, h, taps, out); };
        case 16:
            return [] (const float* c, const float* h, std::uint32_t taps, float* out, std::uint32_t)
            { firFixed<16> (c, h, taps, out); };
        case 32:
            return [] (const float* c, const float* h, std::uint32_t taps, float* out, std::uint32_t)
            { firFixed<32> (c, h, taps, out); };
        default:
            // Only this kernel uses its last argument, so the caller must pass the table's real
            // phase count on every call.
            return [] (const float* c, const float* h, std::uint32_t taps, float* out, std::uint32_t n)
            { firDotProductGeneric (c, h, taps, out, n); };
    }
}
}   // namespace Kesto
