#pragma once
// Reproducible, approximately normal noise for the synthesizers: a scalar xorshift128 generator
// drawn one value at a time, a 32-lane xorshift32 generator filled eight lanes per vector step
// (AVX2 only), and a source that holds one of each and picks the form once, at creation.
#include <cstdint>

namespace Dorn
{
/** One xorshift128 generator (shifts 11, 8, 19); never all zero. */
struct GaussianNoiseState
{
    uint32_t x, y, z, w;
};

/** 32 independent xorshift32 generators (shifts 13, 17, 5), four groups of eight lanes. */
struct alignas (32) GaussianNoiseLanes
{
    uint32_t lane[32];
};

/** A lane generator, a scalar generator and the flag that chooses between them. */
struct alignas (32) GaussianNoiseSource
{
    GaussianNoiseLanes lanes;
    GaussianNoiseState scalar;
    int32_t noAvx2;   // 1 when the processor lacks AVX2: every fill then uses the scalar form
};

/** Puts the fixed seed words into a state (the same for every instance). */
void GaussianNoiseSeed (GaussianNoiseState& state) noexcept;

/** Puts the fixed seeds into the 32 lanes: lane k = 0x92D68CA2 + k. */
void GaussianNoiseSeed (GaussianNoiseLanes& lanes) noexcept;

/** Seeds both generators of a source and probes the processor for its form. */
void GaussianNoiseSourceInit (GaussianNoiseSource& source) noexcept;

/** Twelve xorshift128 steps summed and centred: mean + (S - 6 * (2^32 - 1)) * deviation / (2^32 - 1). */
double GaussianNoiseNext (GaussianNoiseState& state, double mean, double deviation) noexcept;

/** The same draw one xorshift128 step at a time: the reference the grouped form is tested against. */
double GaussianNoiseNextStepwise (GaussianNoiseState& state, double mean, double deviation) noexcept;

/** Fills count values from the lanes, 32 per block of twelve vector steps. Requires AVX2. */
void GaussianNoiseFill (GaussianNoiseLanes& lanes, float* out, int32_t count) noexcept;

/** Fills count values in the source's form: the lanes with AVX2, else scalar draws of mean 0, deviation 1. */
void GaussianNoiseSourceFill (GaussianNoiseSource& source, float* out, int32_t count) noexcept;

/** The no-AVX2 rule from two CPUID answers: the highest basic leaf and leaf 7's EBX (read only when the leaf exists). */
int32_t GaussianNoiseNoAvx2FromCpuid (uint32_t highestLeaf, uint32_t leaf7Ebx) noexcept;

/** Reads CPUID and answers the no-AVX2 flag for this processor (honours the test override below). */
int32_t GaussianNoiseProbeNoAvx2() noexcept;

/** Test hook: while set, every probe answers 1, so sources made afterwards use the scalar form. */
void GaussianNoiseForceScalarForTesting (bool forceScalar) noexcept;

namespace detail
{
void gaussianNoiseFillAvx2 (GaussianNoiseLanes& lanes, float* out, int32_t count) noexcept;
}
}   // namespace Dorn
