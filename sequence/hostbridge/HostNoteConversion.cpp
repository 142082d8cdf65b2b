/*
 * Turns host notes with lyrics into the DornNote list and picks out the notes that sound in a time
 * range. extractPhonemeTexts writes phonemeText from the lyric, and convertHostNotes reads
 * phonemeText but not the lyric, so the extraction has to run first. Both walk the list in order
 * and carry a symbol from one note to the next, so the order of the notes changes the result.
 * collectSoundingNotes works apart from them and uses only the times and note numbers.
 */
#include "sequence/hostbridge/HostNoteConversion.h"

#include <algorithm>
#include <cstring>

namespace QO::HostNotes
{
namespace
{
bool endsLine (char c) noexcept
{
    return c == '\n' || c == '\r';
}

/** The last UTF-8 code point of a non-empty text (a lone trailing byte counts as one). */
std::string lastCodePoint (std::string_view text)
{
    // Steps back over at most three continuation bytes (10xxxxxx) to the lead byte, as a code
    // point has at most four bytes. The text must not be empty, or size() - 1 wraps.
    size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char> (text[start]) & 0xc0) == 0x80 && text.size() - start < 4)
        --start;
    if ((static_cast<unsigned char> (text[start]) & 0xc0) == 0x80)
        start = text.size() - 1;
    return std::string (text.substr (start));
}

bool isSpace (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

void setSymbol (DornNote& note, int index, std::string_view symbol) noexcept
{
    // Clearing all eight bytes first pads a short symbol with zeros. A symbol of eight bytes or
    // more fills the field and leaves no terminator.
    std::memset (note.phonemes[index], 0, 8);
    std::memcpy (note.phonemes[index], symbol.data(), std::min<size_t> (symbol.size(), 8));
    note.phonemeValues[index] = -1;
}

float pitchOf (int32_t noteNumber) noexcept
{
    // One semitone is 100, counted from note 69: note 60 gives (60 - 69) * 100 = -900. The rest
    // number 129 gets a fixed -10000 instead of 6000.
    return noteNumber == 129 ? -10000.0f : (float) ((noteNumber - 69) * 100);
}

DornNote silence (double start, double end, float pitch) noexcept
{
    DornNote d {};
    d.start = start;
    d.end = end;
    d.pitch = pitch;
    d.numerator = 4;
    d.denominator = 4;
    d.restFlag = 1;
    d.phonemeCount = 1;
    setSymbol (d, 0, "sil");
    return d;
}
}   // namespace

std::optional<std::string_view> bracketedPart (std::string_view lyric) noexcept
{
    size_t lineStart = 0;
    while (lineStart <= lyric.size())
    {
        size_t lineEnd = lineStart;
        while (lineEnd < lyric.size() && ! endsLine (lyric[lineEnd]))
            ++lineEnd;
        const auto line = lyric.substr (lineStart, lineEnd - lineStart);
        const size_t close = line.rfind (']');
        // A ']' at position 0 has nothing before it, and close - 1 would wrap. In "x[a][b]" close
        // is 6 and open is 4, so the answer is "b".
        if (close != std::string_view::npos && close > 0)
        {
            const size_t open = line.rfind ('[', close - 1);
            if (open != std::string_view::npos)
                return line.substr (open + 1, close - open - 1);
        }
        lineStart = lineEnd + 1;
    }
    return std::nullopt;
}

void extractPhonemeTexts (std::vector<HostSequenceNote>& notes)
{
    std::string remembered = "a";
    for (auto& note : notes)
    {
        const auto part = bracketedPart (note.lyrics);
        if (! part)
            continue;
        // After "[s a]" the remembered text is "a", so "[-]" gives "a". The remembered text stays
        // as it was, so a run of "-" keeps repeating the same sound.
        if (*part == "-")
        {
            note.phonemeText = remembered;
            continue;
        }
        note.phonemeText = std::string (*part);
        if (! part->empty())
            remembered = lastCodePoint (*part);
    }
}

std::vector<DornNote> convertHostNotes (const std::vector<HostSequenceNote>& notes)
{
    std::vector<DornNote> out;
    if (notes.empty())
        return out;
    out.reserve (notes.size() + 16);
    std::string previousSymbol = "sil";

    double previousEnd = 0.0;
    if (notes.front().start > 0.0)
    {
        out.push_back (silence (0.0, notes.front().start, pitchOf (notes.front().noteNumber)));
        previousEnd = notes.front().start;
    }

    // 0.1f widened to double lies slightly above 0.1, so a gap from 1.0 to 1.1 is still closed and
    // not filled with a silence.
    constexpr double gapForSilence = (double) 0.1f;
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const auto& n = notes[i];
        const float pitch = pitchOf (n.noteNumber);
        // Touching or overlapping notes need neither step. From the second note on, out.back() is
        // the note before, because a silence is pushed only right before its note.
        if (n.start - previousEnd > gapForSilence)
            out.push_back (silence (previousEnd, n.start, pitch));
        else if (i > 0 && n.start > previousEnd)
            out.back().end = n.start;

        DornNote d {};
        d.start = n.start;
        d.end = n.end;
        d.pitch = pitch;
        d.numerator = 4;
        d.denominator = 4;
        d.continuation = n.phonemeText.rfind ("-", 0) == 0 ? 1 : 0;

        std::vector<std::string_view> items;
        std::string_view text (n.phonemeText);
        for (size_t p = 0; p < text.size();)
        {
            while (p < text.size() && isSpace (text[p]))
                ++p;
            size_t q = p;
            while (q < text.size() && ! isSpace (text[q]))
                ++q;
            if (q > p)
                items.push_back (text.substr (p, q - p));
            p = q;
        }
        if (items.empty())
        {
            d.phonemeCount = 1;
            setSymbol (d, 0, "a");
        }
        else
        {
            d.phonemeCount = (int32_t) std::min<size_t> (items.size(), 8);
            for (int k = 0; k < d.phonemeCount; ++k)
            {
                // previousSymbol carries over from note to note, so a leading "-" takes the last
                // symbol of an earlier note, or "sil" if there was none. The default "a" of a note
                // without items does not change it, nor do items after the eighth.
                if (items[(size_t) k] == "-")
                    setSymbol (d, k, previousSymbol);
                else
                {
                    setSymbol (d, k, items[(size_t) k]);
                    previousSymbol = std::string (items[(size_t) k]);
                }
            }
        }
        out.push_back (d);
        previousEnd = n.end;
    }
    out.push_back (silence (previousEnd, previousEnd + 1.0, pitchOf (notes.back().noteNumber)));
    return out;
}

int collectSoundingNotes (const std::vector<HostSequenceNote>& notes, int* out, int capacity, double rangeStart,
                          double rangeEnd) noexcept
{
    // The first note that does not start before the range, then back over notes that still sound.
    size_t i = (size_t) (std::lower_bound (notes.begin(), notes.end(), rangeStart,
                                           [] (const HostSequenceNote& n, double t) { return n.start < t; })
                         - notes.begin());
    while (i > 0 && notes[i - 1].end >= rangeStart)
        --i;
    int written = 0;
    for (; i < notes.size() && written < capacity; ++i)
    {
        const auto& n = notes[i];
        if (n.start > rangeEnd)
            break;
        // The walk back also stops on notes that end exactly at rangeStart; this test drops them.
        // For the range 2 to 3, a note from 1 to 2 is left out and a note starting at 3 is
        // written.
        if (n.end > rangeStart)
            out[written++] = n.noteNumber;
    }
    return written;
}
}   // namespace QO::HostNotes
