#include "sequence/NoteCleanup.h"

#include "sequence/NoteNames.h"

#include <pystring/pystring.h>

#include <algorithm>
#include <cstring>

namespace QO
{

namespace
{
constexpr double kShortRestSeconds = static_cast<double> (0.1f);
constexpr int kMaxPhonemes = 8;
constexpr size_t kSymbolBytes = 8;

float pitchCentsOf (const ImportedNote& n)
{
    if (n.noteNumber < 0)
        return pitchCentsForNote (noteNumberFromName (n.noteName));   // "xx" and 129 give the rest
    return pitchCentsForNote (n.noteNumber);
}
}   // namespace

std::vector<ImportedNote> absorbShortRests (const std::vector<ImportedNote>& notes)
{
    std::vector<ImportedNote> out;
    out.reserve (notes.size());
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const auto& n = notes[i];
        if (i > 0 && ! out.empty() && IsSilenceOrBreathNote (n) && n.end - n.start < kShortRestSeconds)
            out.back().end = n.end;
        else
            out.push_back (n);
    }
    return out;
}

std::vector<ImportedNote> clipNoteEnds (const std::vector<ImportedNote>& notes)
{
    std::vector<ImportedNote> out;
    out.reserve (notes.size());
    for (const auto& n : notes)
    {
        if (! out.empty() && out.back().end > n.start)
            out.back().end = n.start;
        out.push_back (n);
    }
    return out;
}

void dropAbsorbedRests (std::vector<SequenceNote>& sequenceNotes, const std::vector<ImportedNote>& cleaned)
{
    if (sequenceNotes.size() == cleaned.size())
        return;
    // Walks both lists by one index i, removing sequence note i where the cleaned note is sung and
    // the sequence note is a rest; after a removal the next sequence note takes place i and is not
    // compared there, since i advances in both lists. Done as one compaction pass: `w` is i, `r` the
    // original position of the sequence note now at i.
    auto& q = sequenceNotes;
    const size_t n = q.size();
    size_t w = 0, r = 0;
    while (w < cleaned.size() && r < n)
    {
        if (cleaned[w].noteNumber != kRestNoteNumber && q[r].noteNumber == kRestNoteNumber)
        {
            ++r;   // removed
            if (r == n)
                break;
        }
        if (w != r)
            q[w] = std::move (q[r]);
        ++w;
        ++r;
    }
    for (; r < n; ++w, ++r)
        if (w != r)
            q[w] = std::move (q[r]);
    q.resize (w);
}

std::vector<DornNote> makeDornNotes (const std::vector<ImportedNote>& notes)
{
    std::vector<DornNote> out;
    out.reserve (notes.size());
    std::vector<std::string> pieces;
    for (const auto& n : notes)
    {
        DornNote d {};
        d.start = n.start;
        d.end = n.end;
        d.pitch = pitchCentsOf (n);
        d.placeInMeasure = static_cast<float> (n.placeInMeasure);
        d.numerator = n.numerator;
        d.denominator = n.denominator;
        const bool restLike = IsSilenceOrBreathNote (n);
        d.restFlag = restLike ? 1 : 0;
        d.continuation = n.continuation ? 1 : 0;
        if (restLike)
            d.pitch = 0.0f;

        pieces.clear();
        pystring::split (pystring::strip (n.phonemes), pieces, "-");
        if (pieces.empty())
            pieces.emplace_back();   // an empty text is one empty symbol
        d.phonemeCount = std::min (static_cast<int> (pieces.size()), kMaxPhonemes);
        for (int i = 0; i < d.phonemeCount; ++i)
        {
            const auto& p = pieces[static_cast<size_t> (i)];
            std::memcpy (d.phonemes[i], p.data(), std::min (p.size(), kSymbolBytes));
            d.phonemeValues[i] = -1;
        }
        out.push_back (d);
    }
    return out;
}

std::string_view dornPhonemeSymbol (const DornNote& note, int index)
{
    const char* s = note.phonemes[index];
    return { s, strnlen (s, kSymbolBytes) };
}

}   // namespace QO
