#include "synthlib/models/TimingAssembly.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

#include <pystring/pystring.h>

namespace Dorn
{
namespace
{
constexpr double kNoPitch = -100000.0;

double onsetShift (float y, float scale)
{
    return (double) (((y + 1.0f) * 0.5f * 0.32f - 0.16f) * scale);
}
double clusterDuration (float y)
{
    return (double) ((y + 1.0f) * 0.5f * 0.31f + 0.01f);
}

double centsOf (const QO::ImportedNote& note)
{
    const int32_t n = NoteNameToNumber (note.noteName);
    if (n == 129)
        return -10000.0;
    return (double) n * 100.0 - 7200.0 + 300.0;
}

// The note's integer for symbol j, or its first when it has fewer; -1 when it has none.
int32_t valueAt (const std::vector<int32_t>& values, size_t j)
{
    if (values.empty())
        return -1;
    return j < values.size() ? values[j] : values[0];
}

std::string joinClusters (const std::vector<std::string>& s, size_t from, size_t to)
{
    std::string out;
    for (size_t j = from; j < to; ++j)
    {
        if (j > from)
            out += "++";
        out += s[j];
    }
    return out;
}

}   // namespace

std::vector<PhonemeSpan> AssemblePhonemeTimings (const std::vector<QO::ImportedNote>& notes, const float* outputs,
                                                 int32_t count, float onsetShiftScale,
                                                 const PhonemeDurationTable& durations)
{
    if (count < 2)
        throw std::invalid_argument ("a timing run needs at least two notes");
    if (notes.size() != (size_t) count + 2 * kTimingBoundaryNotes)
        throw std::invalid_argument ("working note list does not match the note count");

    auto y = [&] (size_t row, int k) { return outputs[row * 3 + (size_t) k]; };

    // 1. Opening entry, then 2. the clusters and vowel of every note after the first.
    std::vector<PhonemeSpan> L;
    L.push_back ({ 0.0, 0.0, "sil", { -1 }, 1, 1, kNoPitch });
    double prevPitch = kNoPitch;
    // A syllable held over continuation notes keeps its vowel through them: its coda waits for the last note
    // that holds it and closes the syllable there, before the next note's onset.
    struct Coda
    {
        std::string symbols;
        std::vector<int32_t> values;
        size_t row = 0;   // the network row whose coda duration it takes: the note the syllable is written on
    };
    std::optional<Coda> heldCoda;
    for (int32_t i = 1; i < count; ++i)
    {
        const size_t rc = (size_t) i + 3, rp = (size_t) i + 2;
        const auto& cur = notes[rc];
        const auto& prev = notes[rp];
        const auto sc = SplitPhonemeText (cur.phonemes);
        const auto sp = SplitPhonemeText (prev.phonemes);
        const int32_t kc = FindNucleusIndex (sc, (int32_t) sc.size());
        const int32_t kp = FindNucleusIndex (sp, (int32_t) sp.size());

        const int32_t vNuc = valueAt (cur.phonemeValues, (size_t) kc);
        std::vector<int32_t> onsetValues;
        for (int32_t j = 0; j < kc; ++j)
            onsetValues.push_back (valueAt (cur.phonemeValues, (size_t) j));
        int32_t codaValue = -1;
        if (! prev.phonemeValues.empty())
            codaValue = (size_t) kp + 1 < prev.phonemeValues.size() ? prev.phonemeValues[(size_t) kp + 1]
                                                                    : prev.phonemeValues.back();

        const double onsetDur = kc > 0 ? clusterDuration (y (rc, 1)) : 0.0;
        const double vCur = cur.start + onsetShift (y (rc, 0), onsetShiftScale);
        const double vPrev = prev.start + onsetShift (y (rp, 0), onsetShiftScale);
        const double pitch = centsOf (cur);

        const double a = std::min ((vCur + vPrev) * 0.5, vPrev + 0.06);
        const double onsetStart = std::max (a, vCur - onsetDur);

        const size_t codaCount = sp.size() - (size_t) kp - 1;
        // The last input note is never sung (the closing silence takes its place): a syllable held onto it
        // closes before it.
        const bool holds = cur.continuation && i + 1 < count;
        std::optional<Coda> coda = std::move (heldCoda);
        heldCoda.reset();
        if (codaCount > 0)
            coda = Coda { joinClusters (sp, (size_t) kp + 1, sp.size()), std::vector<int32_t> (codaCount, codaValue),
                          rp };
        if (holds)
        {
            heldCoda = std::move (coda);
            coda.reset();
        }
        if (coda)
        {
            const double codaDur = clusterDuration (y (coda->row, 2));
            const double codaStart = std::max (std::min ((vPrev + a) * 0.5, vPrev + 0.05), onsetStart - codaDur);
            L.push_back ({ codaStart, 0.0, coda->symbols, coda->values, 0, 0, prevPitch });
        }
        if (kc > 0)
            L.push_back ({ onsetStart, 0.0, joinClusters (sc, 0, (size_t) kc), onsetValues, 1, 0, pitch });
        if (cur.continuation)
            L.push_back ({ vCur, 0.0, "-", { vNuc }, 1, 1, pitch });
        else
            L.push_back ({ vCur, 0.0, sc[(size_t) kc], { vNuc }, (uint8_t) (kc == 0 ? 1 : 0), 1, pitch });
        prevPitch = pitch;
    }

    // 3. Split the joined clusters by the table's durations (the last entry of L is replaced by
    // the closing silence below).
    std::vector<PhonemeSpan> O;
    for (size_t k = 0; k + 1 < L.size(); ++k)
    {
        std::vector<std::string> parts;
        pystring::split (L[k].symbol, parts, "++");
        if (parts.size() == 1)
        {
            O.push_back (L[k]);
            continue;
        }
        const size_t P = parts.size();
        const double d = L[k + 1].start - L[k].start;
        std::vector<double> w (P);
        double sum = 0.0;
        for (size_t j = 0; j < P; ++j)
        {
            const auto it = durations.find (parts[j]);
            w[j] = it != durations.end() ? (double) it->second : d / (double) P;
            sum += w[j];
        }
        double scale = d / sum;
        if (! (sum > 0.0) || ! std::isfinite (scale))
        {
            // Durations that sum to nothing usable: divide the cluster evenly.
            std::fill (w.begin(), w.end(), 1.0);
            scale = d / (double) P;
        }
        double t = L[k].start;
        for (size_t j = 0; j < P; ++j)
        {
            O.push_back ({ t,
                           0.0,
                           parts[j],
                           { valueAt (L[k].values, j) },
                           (uint8_t) (j == 0 ? L[k].noteStart : 0),
                           (uint8_t) (j + 1 == P ? L[k].vowel : 0),
                           L[k].pitch });
            t += w[j] * scale;
        }
    }

    // 4. Entries without a pitch of their own carry the one before. Rests before the first sung entry have
    // none to carry: they take that entry's pitch, so the real-time generator reaches the first note already at
    // its pitch however long the song's opening rests are.
    if (O.size() > 1)
        O[0].pitch = O[1].pitch;
    for (size_t k = 1; k < O.size(); ++k)
        if (O[k].pitch < -9999.0)
            O[k].pitch = O[k - 1].pitch;
    if (const auto sung = std::find_if (O.begin(), O.end(), [] (const PhonemeSpan& e) { return e.pitch >= -9999.0; });
        sung != O.end())
        for (auto e = O.begin(); e != sung; ++e)
            e->pitch = sung->pitch;

    // 5. Closing silence in place of the last entry of L, and 6. end times.
    O.push_back ({ L.back().start, 0.0, "sil", { -1 }, 1, 1, O.back().pitch });
    for (size_t k = 0; k + 1 < O.size(); ++k)
        O[k].end = O[k + 1].start;
    O.back().end = notes[(size_t) count + 2].end;
    return O;
}
}   // namespace Dorn
