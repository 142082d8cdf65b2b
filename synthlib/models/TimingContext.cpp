/*
 * Turns the caller's note records into a list of working notes padded with boundary notes, and
 * codes each one as a row of 82 floats for the timing model. BuildTimingContext converts and pads
 * the whole list first, because fillRow then reads both neighbours of a note. Pitch and phonemes
 * travel as text between those two steps: workingNote writes a note name and a "-" joined string,
 * which NoteNameToNumber and SplitPhonemeText read back, so each pair must keep the same format. A
 * pitch or name that cannot be converted ends the build with an exception.
 */
#include "synthlib/models/TimingContext.h"

#include "synthlib/core/Json.h"
#include "synthlib/core/PhonemeClassTables.h"

#include <cmath>
#include <map>
#include <stdexcept>

#include <pystring/pystring.h>

namespace Dorn
{
namespace
{
// Built once on the first call and only read afterwards, so the returned reference stays valid and
// concurrent callers can share it.
const std::map<std::string, int32_t>& classMap()
{
    // Walked group by group; a symbol met again later takes the later group's index.
    static const std::map<std::string, int32_t> map = []
    {
        std::map<std::string, int32_t> m;
        const auto& classes = SilenceSymbols();
        for (size_t c = 0; c < classes.size(); ++c)
            for (const auto& s : classes[c])
                m[s] = (int32_t) c;
        return m;
    }();
    return map;
}

// The padding note is a silence of length 2, the upper end of the length code in fillRow. Its
// place of 0 sets all four measure flags there.
QO::ImportedNote boundaryNote()
{
    QO::ImportedNote n;
    n.start = 0.0;
    n.end = 2.0;
    n.noteName = "xx";
    n.noteNumber = -1;
    n.phonemes = "sil";
    n.numerator = 4;
    n.denominator = 4;
    n.placeInMeasure = 0.0;
    n.continuation = false;
    return n;
}

// A symbol that fills all 8 bytes has no terminator, so the scan stops at the field's end as well
// as at a zero byte.
std::string symbolText (const char (&field)[8])
{
    size_t len = 0;
    while (len < 8 && field[len] != '\0')
        ++len;
    return std::string (field, len);
}

QO::ImportedNote workingNote (const DornNote& d, bool withValues)
{
    static const char* const names[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    QO::ImportedNote n;
    n.start = d.start;
    n.end = d.end;

    // The range test comes before the cast because converting a non-finite or huge float to
    // int32_t is undefined. It applies to rests too.
    const float semis = std::round (d.pitch * 0.01f);
    if (! std::isfinite (semis) || semis < -1.0e6f || semis > 1.0e6f)
        throw std::invalid_argument ("note pitch out of range");
    const int32_t number = (int32_t) semis + 69;
    n.noteNumber = number;
    // Pitch 0 gives number 69 and the name "A3", which NoteNameToNumber reads back as 36 + 9 + 24
    // = 69. Number 129 is what "xx" reads back as, so a note there is named as a rest. Numbers
    // under 24 would need a negative octave, and NoteNameToNumber ignores a minus sign.
    if (d.restFlag != 0 || number == 129)
        n.noteName = "xx";
    else if (number < 24)
        throw std::invalid_argument ("note below the lowest named note");
    else
        n.noteName = std::string (names[number % 12]) + std::to_string ((number - 24) / 12);

    const int32_t count = std::min (std::max (d.phonemeCount, 0), 8);
    for (int32_t i = 0; i < count; ++i)
    {
        if (i > 0)
            n.phonemes += "-";
        n.phonemes += symbolText (d.phonemes[i]);
        if (withValues)
            n.phonemeValues.push_back (d.phonemeValues[i]);
    }
    n.numerator = d.numerator;
    n.denominator = d.denominator;
    n.placeInMeasure = (double) d.placeInMeasure;
    n.continuation = d.continuation != 0;
    return n;
}

// Two-anchor code of v over [lo, hi] into slots a and b; NaN leaves both 0.
void twoAnchor (float* row, int a, float v, float lo, float hi, float span)
{
    if (std::isnan (v))
        return;
    if (v < lo)
        row[a] = 1.0f;
    else if (v >= hi)
        row[a + 1] = 1.0f;
    else
    {
        // An interval of +6 over -12 to 12 gives x = 18 / 24 = 0.75, so the slots hold 0.25 and
        // 0.75.
        const float x = (v - lo) / span;
        row[a] = 1.0f - x;
        row[a + 1] = x;
    }
}

void oneHot (float* row, int blockStart, int32_t value)
{
    const int index = blockStart + value;
    if (index >= 0 && index < kTimingFeatureWidth)
        row[index] = 1.0f;
}

void fillRow (float* row, const QO::ImportedNote& cur, const QO::ImportedNote& prev, const QO::ImportedNote& next)
{
    std::fill (row, row + kTimingFeatureWidth, 0.0f);
    const auto s = SplitPhonemeText (cur.phonemes);
    const int32_t m = (int32_t) s.size();
    const int32_t k = FindNucleusIndex (s, m);
    const int32_t after = m - k - 1;

    // Class 14 also stands for an absent onset or coda, so each of these four blocks is 15 slots
    // wide. With a single onset symbol, first and before are the same class.
    const int32_t first = k > 0 ? TimingPhonemeClass (s[0]) : 14;
    const int32_t before = k > 0 ? TimingPhonemeClass (s[(size_t) k - 1]) : 14;
    const int32_t afterFirst = after > 0 ? TimingPhonemeClass (s[(size_t) k + 1]) : 14;
    const int32_t last = after > 0 ? TimingPhonemeClass (s[(size_t) m - 1]) : 14;

    oneHot (row, 0, k);
    oneHot (row, 3, after);
    oneHot (row, 6, first);
    oneHot (row, 21, before);
    oneHot (row, 36, afterFirst);
    oneHot (row, 51, last);

    row[66] = cur.continuation ? 1.0f : 0.0f;
    row[67] = prev.continuation ? 1.0f : 0.0f;
    row[68] = next.continuation ? 1.0f : 0.0f;

    const bool silCur = QO::IsSilenceOrBreathNote (cur);
    const bool silPrev = QO::IsSilenceOrBreathNote (prev);
    const bool silNext = QO::IsSilenceOrBreathNote (next);
    row[69] = silCur ? 1.0f : 0.0f;
    row[70] = silPrev ? 1.0f : 0.0f;
    row[71] = silNext ? 1.0f : 0.0f;

    // Both intervals are later note minus earlier note, so a rise is positive. Silence on either
    // side gives 0, coded as 0.5 and 0.5 just like a repeated pitch.
    const float dPrev =
        (silCur || silPrev) ? 0.0f : (float) (NoteNameToNumber (cur.noteName) - NoteNameToNumber (prev.noteName));
    const float dNext =
        (silCur || silNext) ? 0.0f : (float) (NoteNameToNumber (next.noteName) - NoteNameToNumber (cur.noteName));
    twoAnchor (row, 72, dPrev, -12.0f, 12.0f, 24.0f);
    twoAnchor (row, 74, dNext, -12.0f, 12.0f, 24.0f);

    const double length = cur.end - cur.start;
    // The bounds are the logarithms of 0.05 and 2. Length 1 has logarithm 0 and gives about 0.19
    // and 0.81; length 0 gives minus infinity and sets the first slot.
    twoAnchor (row, 76, std::log ((float) length), -2.9957323f, 0.6931472f, 3.6888795f);

    // The place is compared with one beat, half a beat and a quarter beat as fractions of the
    // measure. With numerator 4 these are 0.25, 0.125 and 0.0625, so place 0.125 sets slots 80 and
    // 81 but not 79.
    const float q = 1.0f / (float) cur.numerator;
    const double p = cur.placeInMeasure;
    const double tolerance = (double) 0.001f;
    const auto onGrid = [&] (float unit) { return std::fabs (std::fmod (p, (double) unit)) < tolerance; };
    row[78] = std::fabs (p) < tolerance ? 1.0f : 0.0f;
    row[79] = onGrid (q) ? 1.0f : 0.0f;
    row[80] = onGrid (0.5f * q) ? 1.0f : 0.0f;
    row[81] = onGrid (0.25f * q) ? 1.0f : 0.0f;
}
}   // namespace

bool IsSilenceOrBreathSymbol (const std::string& symbol)
{
    const auto l = LowerAscii (symbol);
    return l == "sil" || l == "br";
}

int32_t NoteNameToNumber (const std::string& name)
{
    if (LowerAscii (name) == "xx")
        return 129;
    static const std::map<char, int32_t> semitones { { 'C', 0 }, { 'D', 2 }, { 'E', 4 }, { 'F', 5 },
                                                     { 'G', 7 }, { 'A', 9 }, { 'B', 11 } };
    const auto it = name.empty() ? semitones.end() : semitones.find (name[0]);
    if (it == semitones.end())
        throw std::invalid_argument ("note name does not start with a note letter: " + name);
    std::string digits;
    int32_t sharps = 0, flats = 0;
    for (char c : name)
    {
        if (c >= '0' && c <= '9')
            digits += c;
        else if (c == '#')
            ++sharps;
        else if (c == 'b')
            ++flats;
    }
    const int32_t octave = std::stoi (digits);   // invalid_argument without digits, out_of_range when huge
    // The limit keeps 12 * octave inside 32 bits; std::stoi alone would let through values that
    // overflow it.
    if (octave > 100000000)
        throw std::out_of_range ("note name octave out of range");
    return 12 * octave + it->second + 24 + sharps - flats;
}

int32_t FindNucleusIndex (const std::vector<std::string>& symbols, int32_t count)
{
    count = std::min (count, (int32_t) symbols.size());
    // The list is the outer loop, so a vowel anywhere wins over a voiced consonant nearer the end.
    for (const auto* list : { &VowelSymbols(), &VoicedConsonantSymbols(), &VoicelessFricativeSymbols() })
        for (int32_t i = count - 1; i >= 0; --i)
            if (list->count (symbols[(size_t) i]) != 0)
                return i;
    return count - 1;
}

std::vector<std::string> SplitPhonemeText (const std::string& text)
{
    std::vector<std::string> out;
    pystring::split (text, out, "-");
    return out;
}

int32_t TimingPhonemeClass (const std::string& symbol)
{
    const auto& map = classMap();
    const auto it = map.find (symbol);
    return it == map.end() ? 14 : it->second;
}

TimingContext BuildTimingContext (const DornNote* notes, int32_t count, bool withValues)
{
    TimingContext ctx;
    const auto boundary = boundaryNote();
    ctx.notes.reserve ((size_t) std::max (count, 0) + 2 * kTimingBoundaryNotes);
    ctx.notes.insert (ctx.notes.end(), kTimingBoundaryNotes, boundary);
    for (int32_t i = 0; i < count; ++i)
        ctx.notes.push_back (workingNote (notes[i], withValues));
    ctx.notes.insert (ctx.notes.end(), kTimingBoundaryNotes, boundary);

    // Input note i now sits at index i + 3, the offset AssemblePhonemeTimings uses for notes and
    // network rows alike. A count of zero or less leaves just the six boundary notes.
    const size_t n = ctx.notes.size();
    ctx.features.assign (n * kTimingFeatureWidth, 0.0f);
    for (size_t i = 0; i < n; ++i)
    {
        const auto& prev = i == 0 ? boundary : ctx.notes[i - 1];
        const auto& next = i + 1 == n ? boundary : ctx.notes[i + 1];
        fillRow (ctx.features.data() + i * kTimingFeatureWidth, ctx.notes[i], prev, next);
    }
    return ctx;
}
}   // namespace Dorn
