/*
 * Turns timed phoneme entries into numeric rows for a network. Symbols become indices through a
 * name map, durations become values from -1 to 1 on a log scale, and each row combines an entry
 * with its neighbours. The row width is computed in one place and the row filling relies on
 * exactly that layout, so the two must change together. Indices, codes and frame counts are
 * range-checked before they are used as positions or sizes.
 */
#include "synthlib/core/EntryFeatures.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>

#include <pystring/pystring.h>

namespace Dorn
{
namespace
{
// The SIL and BR spellings get 0 and 1 without consulting the map. An unknown name gives 0 as
// well, so it cannot be told from SIL.
int32_t lookupSpecial (const std::string& s, const NameIndexMap& phonemes)
{
    if (s == "SIL" || s == "Sil")
        return 0;
    if (s == "BR" || s == "Br")
        return 1;
    auto it = phonemes.find (s);
    return it == phonemes.end() ? 0 : it->second;
}

int32_t checkedFrameCount (double frames)
{
    // Checked first because converting an out-of-range or NaN double to an integer is undefined.
    if (! std::isfinite (frames) || frames < 0.0 || frames > double (std::numeric_limits<int32_t>::max()))
        throw std::length_error ("frame count out of range");
    return static_cast<int32_t> (frames);
}

// Needs 0 < dmin < dmax. With dmin 0.01 and dmax 1, a duration of 0.1 lies halfway in log scale
// and gives 0. Shorter durations than dmin give -1, longer ones than dmax give 1.
float durationValue (const SequenceEntry& e, float dmin, float dmax)
{
    const float dur = static_cast<float> (e.end - e.start);
    const float lmin = std::log (dmin);
    float v = 2.0f * (std::log (std::max (dmin, dur)) - lmin) / (std::log (dmax) - lmin) - 1.0f;
    if (v < -1.0f)
        v = -1.0f;
    if (v >= 1.0f)
        v = 1.0f;
    return v;
}
}   // namespace

bool IsMandarinTableSymbol (const std::string& symbol)
{
    return MandarinToEnglishPhonemeMap().count (symbol) != 0;
}

// The time of a dropped entry goes to the kept one before it: a 0-1, x 1-2, b 2-3 without x
// becomes a 0-2, b 2-3. Entries dropped at the front do not move the first kept start. out is
// cleared first, so it must not be the same vector as in.
void CopyRecordsExceptName (std::vector<SequenceEntry>& out, const std::vector<SequenceEntry>& in,
                            const std::string& name)
{
    out.clear();
    for (const auto& e : in)
        if (e.symbol != name)
            out.push_back (e);
    for (size_t i = 0; i + 1 < out.size(); ++i)
        out[i].end = out[i + 1].start;
    if (! out.empty())
        out.back().end = in.back().end;
}

// A table symbol is kept when the map knows it and is replaced by its English-style name
// otherwise. Other symbols lose everything but letters, so "!AH1" is looked up as "AH". bang is
// taken from the symbol before this.
int32_t PhonemeIndex (const std::string& symbol, const NameIndexMap& phonemes, uint8_t* bang)
{
    if (bang != nullptr)
        *bang = (! symbol.empty() && symbol[0] == '!') ? 1 : 0;
    std::string s;
    if (IsMandarinTableSymbol (symbol))
        s = phonemes.count (symbol) != 0 ? symbol : MandarinToEnglishPhonemeMap().at (symbol);
    else
        for (char c : symbol)
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
                s.push_back (c);
    return lookupSpecial (s, phonemes);
}

int32_t SymbolIndex (const NameIndexMap& phonemes, const std::string& symbol)
{
    // Digits stay in the name here, unlike in PhonemeIndex.
    return lookupSpecial (pystring::replace (symbol, "!", ""), phonemes);
}

int32_t FrameCountCeil (double seconds, float framePeriod)
{
    // Written as a negation so that a NaN period is rejected too.
    if (! (framePeriod > 0.0f))
        throw std::length_error ("frame period must be positive");
    return checkedFrameCount (std::ceil (seconds / static_cast<double> (framePeriod)));
}

int32_t FrameCountTrunc (double seconds, float framePeriod)
{
    if (! (framePeriod > 0.0f))
        throw std::length_error ("frame period must be positive");
    return checkedFrameCount (std::trunc (seconds / static_cast<double> (framePeriod)));
}

// A full-context block holds the duration, two optional flags, X + 1 code slots when X > 0, and P
// one-hot slots. With P 40, X 5, flags and 4 context entries that is 49 * 4 = 196; the compact
// form gives 40 * 4 + 2 + 1 = 163.
int32_t EntryFeatureWidth (const SequenceBundleHead& s)
{
    const int64_t P = s.phonemeCount, p = s.precedingContext, n = s.followingContext, X = s.extraCodeWidth;
    if (P < 1 || p < 0 || n < 0 || X < 0)
        throw std::out_of_range ("entry feature settings out of range");
    const int64_t flags = s.classFlagColumns ? 2 : 0;
    int64_t width;
    if (s.fullContextEntries)
        width = (flags + (X > 0 ? X + P + 2 : P + 1)) * (1 + p + n);
    else
        width = P * (1 + p + n) + flags + 1;
    if (width > std::numeric_limits<int32_t>::max())
        throw std::length_error ("entry feature width out of range");
    return static_cast<int32_t> (width);
}

void EntryFeatures (std::vector<float>& out, const SequenceBundleHead& s, const SequenceEntry* entries, int32_t N)
{
    const int32_t Wf = EntryFeatureWidth (s);
    if (N < 0)
        throw std::length_error ("negative entry count");
    out.assign (static_cast<size_t> (N) * static_cast<size_t> (Wf), 0.0f);
    if (N == 0)
        return;

    const int32_t P = s.phonemeCount, p = s.precedingContext, n = s.followingContext, X = s.extraCodeWidth;
    const bool flags = s.classFlagColumns != 0;
    const int32_t c0 = 1 + (flags ? 2 : 0);

    std::vector<int32_t> index (static_cast<size_t> (N));
    std::vector<uint8_t> bang (static_cast<size_t> (N));
    std::vector<float> duration (static_cast<size_t> (N));
    for (int32_t i = 0; i < N; ++i)
    {
        index[size_t (i)] = PhonemeIndex (entries[i].symbol, s.phonemes, &bang[size_t (i)]);
        // The map may hold an index beyond P, which would land in a neighbouring block of the row.
        if (index[size_t (i)] < 0 || index[size_t (i)] >= P)
            throw std::out_of_range ("phoneme index outside the phoneme count");
        duration[size_t (i)] = durationValue (entries[i], s.minPhonemeDuration, s.maxPhonemeDuration);
    }

    // Context order: the entry itself, p preceding entries (oldest first), n following ones.
    std::vector<int32_t> order (size_t (1 + p + n));
    for (int32_t i = 0; i < N; ++i)
    {
        float* row = out.data() + static_cast<size_t> (i) * size_t (Wf);
        order[0] = i;
        // Positions beyond either end repeat the first or last entry: for i 0, p 2, n 1 and N 3
        // the order is 0, 0, 0, 1.
        for (int32_t k = 0; k < p; ++k)
            order[size_t (1 + k)] = std::clamp (i - p + k, 0, N - 1);
        for (int32_t k = 0; k < n; ++k)
            order[size_t (1 + p + k)] = std::clamp (i + 1 + k, 0, N - 1);

        if (s.fullContextEntries)
        {
            const int32_t B = Wf / (1 + p + n);
            // With flags and X 5 the code slots are 3 to 8 and the one-hot part starts at 9.
            const int32_t oneHotStart = X > 0 ? c0 + X + 1 : c0;
            for (size_t b = 0; b < order.size(); ++b)
            {
                const int32_t e = order[b];
                float* block = row + b * size_t (B);
                block[0] = duration[size_t (e)];
                if (flags)
                {
                    block[1] = bang[size_t (e)] ? 1.0f : 0.0f;
                    block[2] = 1.0f - block[1];
                }
                if (X > 0)
                {
                    const int32_t value = entries[e].phonemeValue;
                    if (value < -1 || value >= X)
                        throw std::out_of_range ("phoneme value outside the code width");
                    // A value of -1 is allowed and takes the first code slot, which is why there
                    // are X + 1 of them.
                    block[c0 + 1 + value] = 1.0f;
                }
                block[oneHotStart + index[size_t (e)]] = 1.0f;
            }
        }
        else
        {
            // In the compact form only the entry itself gives duration and flags; neighbours add
            // just their one-hot blocks. With flags and P 40, index 7 of the first neighbour is
            // column 3 + 40 + 7 = 50.
            row[0] = duration[size_t (i)];
            if (flags)
            {
                row[1] = bang[size_t (i)] ? 1.0f : 0.0f;
                row[2] = 1.0f - row[1];
            }
            for (size_t b = 0; b < order.size(); ++b)
                row[size_t (c0) + b * size_t (P) + size_t (index[size_t (order[b])])] = 1.0f;
        }
    }
}
}   // namespace Dorn
