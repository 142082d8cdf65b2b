#pragma once
// Phoneme entries of a phrase run and the numeric rows built from them: the entry feature rows
// that whole-sequence inference encodes, the symbol-to-index lookups and the per-frame context
// records that the phrase runs put into their output matrices.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "synthlib/core/NetworkConfig.h"
#include "synthlib/core/PhonemeClassTables.h"

namespace Dorn
{
/** One phoneme entry of a phrase run. */
struct SequenceEntry
{
    double start = 0.0;
    double end = 0.0;
    std::string symbol;
    int32_t phonemeValue = 0;
};

/** Per-frame context record of a phrase run's output. */
struct FrameContextRecord
{
    int32_t symbolIndex = 0;
    int32_t noteStart = 0;
    int32_t vowel = 0;
    int32_t specialClass = 0;
    int32_t continuation = 0;
    float duration = 0.0f;
    float offset = 0.0f;
};

/** Whether the symbol is one of the 84 Mandarin symbols that the English-style map replaces. */
bool IsMandarinTableSymbol (const std::string& symbol);

/** Copies every entry whose symbol differs from name, then joins the kept entries end to start. */
void CopyRecordsExceptName (std::vector<SequenceEntry>& out, const std::vector<SequenceEntry>& in,
                            const std::string& name);

/** Input index of a symbol for the entry features; bang (when given) receives 1 for a leading "!". */
int32_t PhonemeIndex (const std::string& symbol, const NameIndexMap& phonemes, uint8_t* bang);

/** Index of a symbol for the frame context records ("!" removed). */
int32_t SymbolIndex (const NameIndexMap& phonemes, const std::string& symbol);

/** Width of one entry feature row for these settings (checked in 64 bits). */
int32_t EntryFeatureWidth (const SequenceBundleHead& settings);

/** Fills N rows of EntryFeatureWidth floats. Throws std::out_of_range when a phoneme index or an
    entry's phonemeValue would fall outside its one-hot block. */
void EntryFeatures (std::vector<float>& out, const SequenceBundleHead& settings, const SequenceEntry* entries,
                    int32_t N);

/** Frame count ceil(seconds / framePeriod) or trunc(...), checked before it becomes an integer. */
int32_t FrameCountCeil (double seconds, float framePeriod);
int32_t FrameCountTrunc (double seconds, float framePeriod);

/** One context record per frame for a list of timed spans. Span is any record with start, end,
    symbol, noteStart and vowel (the singing models' PhonemeSpan). */
template <typename Span>
void PhonemeClassFeatures (std::vector<FrameContextRecord>& out, const std::vector<Span>& spans,
                           const NameIndexMap& phonemes, float framePeriod)
{
    out.clear();
    if (spans.empty())
        return;
    const int32_t T = FrameCountCeil (spans.back().end, framePeriod);
    out.assign (size_t (T), FrameContextRecord {});

    int32_t previous = SymbolIndex (phonemes, spans.front().symbol);
    int32_t first = 0;
    FrameContextRecord last {};
    float lastBase = 0.0f;
    for (const auto& span : spans)
    {
        FrameContextRecord rec;
        const bool dash = span.symbol == "-";
        rec.symbolIndex = dash ? previous : SymbolIndex (phonemes, span.symbol);
        previous = rec.symbolIndex;
        rec.noteStart = span.noteStart ? 1 : 0;
        rec.vowel = span.vowel ? 1 : 0;
        const auto& s = span.symbol;
        rec.specialClass =
            (s == "SIL" || s == "Sil" || s == "BR" || s == "Br" || VowelSymbols().count (s) != 0) ? 1 : 0;
        rec.continuation = dash ? 1 : 0;
        rec.duration = static_cast<float> (span.end - span.start);
        const float q = static_cast<float> (std::trunc (span.start / static_cast<double> (framePeriod)));
        const float base = static_cast<float> (span.start - static_cast<double> (q * framePeriod));

        const int32_t g = std::min (T, FrameCountCeil (span.end, framePeriod));
        for (int32_t f = std::max (first, 0), j = 0; f < g; ++f, ++j)
        {
            out[size_t (f)] = rec;
            out[size_t (f)].offset = base + static_cast<float> (j) * framePeriod;
        }
        first = g;
        last = rec;
        lastBase = base;
    }
    for (int32_t f = std::max (first, 0), j = 0; f < T; ++f, ++j)
    {
        out[size_t (f)] = last;
        out[size_t (f)].offset = lastBase + static_cast<float> (j) * framePeriod;
    }
}
}   // namespace Dorn
