#include "synthlib/realtime/SignalBanks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace Dorn
{
const CosineWindowRow kCosineWindowTable[kCosineWindowKinds] = {
    { 1, { 1.0f } },
    { 2, { 0.5f, 0.5f } },
    { 3, { 0.42f, 0.5f, 0.08f } },
    { 3, { 0.4265907f, 0.49656063f, 0.07684867f } },
    { 3, { 0.42323f, 0.49755f, 0.07922f } },
    { 3, { 0.44959f, 0.49364f, 0.05677f } },
    { 4, { 0.35875f, 0.48829f, 0.14128f, 0.01168f } },
    { 4, { 0.40217f, 0.49703f, 0.09892f, 0.00188f } },
    { 3, { 0.375f, 0.5f, 0.125f } },
    { 3, { 0.40897f, 0.5f, 0.09103f } },
    { 4, { 0.3125f, 0.46875f, 0.1875f, 0.03125f } },
    { 4, { 0.338946f, 0.481973f, 0.161054f, 0.018027f } },
    { 4, { 0.355768f, 0.487396f, 0.144232f, 0.012604f } },
    { 2, { 0.53836f, 0.46164f } },
    { 3, { 0.4243801f, 0.4973406f, 0.0782793f } },
    { 4, { 0.3635819f, 0.4891775f, 0.1365995f, 0.0106411f } },
    { 4, { 0.47f, 0.45f, 0.01f, 0.01f } },
    { 5, { 0.29404628f, 0.45398703f, 0.20226297f, 0.046012968f, 0.0036907422f } },
    { 6, { 0.26247102f, 0.42653352f, 0.22501656f, 0.07268316f, 0.012512421f, 0.0007833203f } },
};

namespace
{
/** Rows of a bank's ring: a power of two, at most 2^30. */
int32_t ringRows (int32_t minRows)
{
    return static_cast<int32_t> (std::min<int64_t> (nextPowerOfTwo (minRows), int64_t (1) << 30));
}
}   // namespace

void HarmonicBankInit (HarmonicBank& bank, int32_t width, int32_t minRows, Arena& arena, float sampleRate)
{
    bank.maxHarmonics = 192;
    bank.sampleRate = sampleRate;
    bank.phase = 0.0;
    bank.width = width;
    // The per-sample step writes up to maxHarmonics values into a row and priming clears that
    // many, so a row is never narrower than that, whatever the model's harmonic count.
    bank.stride = std::max (static_cast<int32_t> (roundUp (std::max (width, 0), 8)), bank.maxHarmonics);
    bank.samplesWritten = 0;
    bank.rows = ringRows (minRows);
    bank.mask = bank.rows - 1;
    bank.rowData = ArenaAllocateArray<float> (arena, static_cast<int64_t> (bank.rows) * bank.stride);
    bank.phaseHistory.assign (static_cast<size_t> (bank.rows), 0.0f);
    KernelTableInit (bank.kernels);
}

void SubharmonicBankInit (SubharmonicBank& bank, int32_t minRows, Arena& arena, float sampleRate)
{
    bank.firstDivisor = 2;
    bank.lastDivisor = 3;
    bank.sampleRate = sampleRate;
    bank.phases.assign (2, 0.0);
    bank.width = 2;
    bank.stride = 8;
    bank.samplesWritten = 0;
    bank.rows = ringRows (minRows);
    bank.mask = bank.rows - 1;
    bank.rowData = ArenaAllocateArray<float> (arena, static_cast<int64_t> (bank.rows) * 8);
}

void OlaStreamInit (OlaStream& stream, int32_t slotLength)
{
    stream.position = 0;
    stream.slotCount = 2;
    stream.slotLength = slotLength;
    stream.slotData.assign (2 * static_cast<size_t> (std::max (slotLength, 0)), 0.0f);
    stream.slots.assign (2, OlaSlot {});
}

void OlaStreamsStartFrame (OlaStream& harmonic, OlaStream& noise, OlaStream& windowPower, const float* window,
                           const float* harmonicFrame, const float* noiseFrame, int32_t frameLength, int32_t hop,
                           uint32_t frame) noexcept
{
    const int32_t slot = int32_t (frame & 1u);
    const int32_t o = frameLength / 2 - hop;
    const int32_t length = 2 * hop;
    const int32_t start = static_cast<int32_t> (frame * uint32_t (hop));
    OlaStream* streams[3] = { &harmonic, &noise, &windowPower };
    for (OlaStream* stream : streams)
        stream->slots[size_t (slot)] = OlaSlot { true, start, length };
    float* hd = harmonic.slotData.data() + slot * length;
    float* nd = noise.slotData.data() + slot * length;
    float* wd = windowPower.slotData.data() + slot * length;
    for (int32_t j = 0; j < length; ++j)
    {
        hd[j] = window[j] * harmonicFrame[o + j];
        nd[j] = window[j] * noiseFrame[o + j];
        wd[j] = window[j] * window[j];
    }
}

float OlaStreamNext (OlaStream& stream) noexcept
{
    const uint32_t x = static_cast<uint32_t> (stream.position);
    float sum = 0.0f;
    for (int32_t k = 0; k < 2; ++k)
    {
        OlaSlot& slot = stream.slots[size_t (k)];
        if (! slot.active)
            continue;
        // Positions and starts wrap at 2^32: compare their difference.
        const int32_t a = static_cast<int32_t> (x - static_cast<uint32_t> (slot.start));
        if (a >= 0 && a < slot.length)
            sum += stream.slotData[size_t (k * stream.slotLength + a)];
        if (a >= slot.length)
            slot.active = false;
    }
    stream.position = static_cast<int32_t> (x + 1u);
    return sum;
}

namespace
{
/** Adds the samples the stream's active slots hold for the next n positions into sums (slot 0's first,
    then slot 1's, as OlaStreamNext adds them), retires the slots that end within them and advances the
    position. Answers false, touching nothing, when a slot lies so far from the position that the
    differences could wrap: the caller then takes the positions one at a time. */
bool olaStreamAddRun (OlaStream& stream, float* sums, int32_t n) noexcept
{
    const uint32_t x = static_cast<uint32_t> (stream.position);
    constexpr int32_t kFar = 1 << 29;
    for (int32_t k = 0; k < 2; ++k)
    {
        const OlaSlot& slot = stream.slots[size_t (k)];
        const int32_t a = static_cast<int32_t> (x - static_cast<uint32_t> (slot.start));
        if (slot.active && (a <= -kFar || a >= kFar || slot.length < 0 || slot.length >= kFar))
            return false;
    }
    for (int32_t k = 0; k < 2; ++k)
    {
        OlaSlot& slot = stream.slots[size_t (k)];
        if (! slot.active)
            continue;
        const int32_t a = static_cast<int32_t> (x - static_cast<uint32_t> (slot.start));
        const int32_t from = std::max (0, -a), to = std::min (n, slot.length - a);
        const float* data = stream.slotData.data() + size_t (k * stream.slotLength);
        for (int32_t t = from; t < to; ++t)
            sums[t] += data[a + t];
        // The position at which the slot is found past its end retires it.
        if (n > 0 && a + n - 1 >= slot.length)
            slot.active = false;
    }
    stream.position = static_cast<int32_t> (x + static_cast<uint32_t> (n));
    return true;
}
}   // namespace

void OlaStreamsEmit (OlaStream& harmonic, OlaStream& noise, OlaStream& windowPower, float* harmonicOut, float* noiseOut,
                     uint32_t ringMask, uint32_t first, int32_t hop) noexcept
{
    constexpr int32_t kRun = 256;
    float H[kRun], S[kRun], W[kRun];
    for (int32_t done = 0; done < hop;)
    {
        const int32_t n = std::min (kRun, hop - done);
        std::fill_n (H, n, 0.0f);
        std::fill_n (S, n, 0.0f);
        std::fill_n (W, n, 0.0f);
        OlaStream* streams[3] = { &harmonic, &noise, &windowPower };
        float* sums[3] = { H, S, W };
        for (int32_t s = 0; s < 3; ++s)
            if (! olaStreamAddRun (*streams[s], sums[s], n))
                for (int32_t t = 0; t < n; ++t)
                    sums[s][t] = OlaStreamNext (*streams[s]);
        // The noise is divided by the square root of the window power, never less than 0.01.
        const __m128 least = _mm_set1_ps (0.01f);
        int32_t t = 0;
        for (; t + 4 <= n; t += 4)
            _mm_storeu_ps (S + t, _mm_div_ps (_mm_loadu_ps (S + t), _mm_max_ps (_mm_sqrt_ps (_mm_loadu_ps (W + t)), least)));
        for (; t < n; ++t)
            S[t] = S[t] / std::max (0.01f, std::sqrt (W[t]));
        // Into the rings in contiguous pieces.
        for (int32_t t0 = 0; t0 < n;)
        {
            const uint32_t i = (first + uint32_t (done + t0)) & ringMask;
            const int32_t piece = int32_t (std::min<uint32_t> (uint32_t (n - t0), ringMask + 1u - i));
            std::memcpy (harmonicOut + i, H + t0, size_t (piece) * sizeof (float));
            std::memcpy (noiseOut + i, S + t0, size_t (piece) * sizeof (float));
            t0 += piece;
        }
        done += n;
    }
}

void FillCosineWindow (int32_t kind, int32_t length, float* out) noexcept
{
    const CosineWindowRow& row = kCosineWindowTable[std::clamp (kind, 0, kCosineWindowKinds - 1)];
    for (int32_t k = 0; k < length; ++k)
    {
        double w = 0.0;
        for (int32_t i = 0; i < row.count; ++i)
        {
            const double term = row.c[i] * std::cos (2.0 * 3.14159265358979323846 * i * k / length);
            w += (i % 2 == 0) ? term : -term;
        }
        out[k] = static_cast<float> (w);
    }
}
}   // namespace Dorn
