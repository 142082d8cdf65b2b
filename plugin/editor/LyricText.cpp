#include "plugin/editor/LyricText.h"

#include "extension/g2p/IG2P.h"
#include "sequence/NoteConstruction.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace QO::LyricText
{
namespace
{
constexpr const char* replacement = "\xEF\xBF\xBD";

/** The length of the well-formed sequence starting at bytes[i], or 0 when none starts there. */
size_t sequenceLength (std::string_view bytes, size_t i) noexcept
{
    const auto at = [&] (size_t k) { return static_cast<unsigned char> (bytes[k]); };
    const auto continuation = [&] (size_t k, unsigned lo = 0x80, unsigned hi = 0xBF)
    { return k < bytes.size() && at (k) >= lo && at (k) <= hi; };
    const unsigned b = at (i);
    if (b < 0x80)
        return 1;
    if (b >= 0xC2 && b <= 0xDF)
        return continuation (i + 1) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF)
    {
        const unsigned lo = b == 0xE0 ? 0xA0 : 0x80, hi = b == 0xED ? 0x9F : 0xBF;   // no overlong, no surrogate
        return continuation (i + 1, lo, hi) && continuation (i + 2) ? 3 : 0;
    }
    if (b >= 0xF0 && b <= 0xF4)
    {
        const unsigned lo = b == 0xF0 ? 0x90 : 0x80, hi = b == 0xF4 ? 0x8F : 0xBF;   // U+10000..U+10FFFF
        return continuation (i + 1, lo, hi) && continuation (i + 2) && continuation (i + 3) ? 4 : 0;
    }
    return 0;
}

bool isValidUtf8 (std::string_view bytes) noexcept
{
    for (size_t i = 0; i < bytes.size();)
    {
        // Runs of ASCII, most of what users type, are passed eight bytes at a time.
        uint64_t word;
        if (i + sizeof word <= bytes.size()
            && (std::memcpy (&word, bytes.data() + i, sizeof word), (word & 0x8080808080808080ull) == 0))
        {
            i += sizeof word;
            continue;
        }
        const auto n = sequenceLength (bytes, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

juce::String fromUtf8 (std::string_view bytes)
{
    return juce::String::fromUTF8 (bytes.data(), static_cast<int> (bytes.size()));
}

/** Writes a symbol of valid UTF-8 into a slot, cut to fit and padded with NUL. */
void writeValidSymbol (DornNote& note, int slot, std::string_view symbol) noexcept
{
    const auto fitted = fitSymbol (symbol);
    std::memset (note.phonemes[slot], 0, symbolBytes);
    std::memcpy (note.phonemes[slot], fitted.data(), fitted.size());
}

void writeSymbol (DornNote& note, int slot, std::string_view symbol)
{
    // Only the slot's bytes matter: what lies beyond them cannot change how the start reads.
    const auto start = symbol.substr (0, 4 * symbolBytes);
    if (isValidUtf8 (start))
        writeValidSymbol (note, slot, start);
    else
        writeValidSymbol (note, slot, validUtf8 (start));
}

/** writeLine for a line of ASCII, whose bytes are characters each: false at the first byte that is not ASCII,
    leaving the rest to the general path (which writes every slot this one wrote, and the count). */
bool writeAsciiLine (const char* text, DornNote& note) noexcept
{
    if (*text == 0)
    {
        note.phonemeCount = 0;
        return true;
    }
    int count = 0;
    const char* start = text;
    for (const char* p = text;; ++p)
    {
        const auto c = static_cast<unsigned char> (*p);
        if (c >= 0x80)
            return false;
        if (c != 0 && c != '-')
            continue;
        if (count < maxSymbols)
        {
            char* slot = note.phonemes[count];
            std::memset (slot, 0, symbolBytes);
            std::memcpy (slot, start, std::min (static_cast<size_t> (p - start), symbolBytes));
        }
        ++count;
        if (c == 0)
            break;
        start = p + 1;
    }
    note.phonemeCount = std::min (count, maxSymbols);
    return true;
}

/** Writes a line's symbols into the note (see splitPhonemeLine). */
void writeLine (const juce::String& line, DornNote& note)
{
    if (writeAsciiLine (bytesOf (line), note))
        return;
    const std::string_view raw (bytesOf (line), line.getNumBytesAsUTF8());
    const bool valid = isValidUtf8 (raw);
    const std::string checked = valid ? std::string() : validUtf8 (raw);
    const std::string_view text = valid ? raw : std::string_view (checked);

    int count = 0;
    if (! text.empty())
    {
        for (size_t start = 0;; ++count)
        {
            const auto dash = text.find ('-', start);
            if (count < maxSymbols)
                writeValidSymbol (note, count,
                                  text.substr (start, dash == std::string_view::npos ? dash : dash - start));
            if (dash == std::string_view::npos)
            {
                ++count;
                break;
            }
            start = dash + 1;
        }
    }
    note.phonemeCount = std::min (count, maxSymbols);
}

/** Whether the note's only symbol reads "sil" or "br" once lower-cased as the framework lower-cases text. */
bool isSilenceSymbol (const DornNote& note)
{
    const char* s = note.phonemes[0];
    const std::string_view bytes (s, strnlen (s, symbolBytes));
    const auto ascii = [] (char c) { return static_cast<unsigned char> (c) < 0x80; };
    if (std::all_of (bytes.begin(), bytes.end(), ascii))
    {
        // One character per byte: folded in place, without making the text.
        const auto foldsTo = [&bytes] (std::string_view word)
        {
            if (bytes.size() != word.size())
                return false;
            for (size_t i = 0; i < bytes.size(); ++i)
                if (juce::CharacterFunctions::toLowerCase (static_cast<juce::juce_wchar> (bytes[i]))
                    != static_cast<juce::juce_wchar> (word[i]))
                    return false;
            return true;
        };
        return foldsTo ("sil") || foldsTo ("br");
    }
    const auto symbol = fromUtf8 (symbolText (note, 0)).toLowerCase();
    return symbol == "sil" || symbol == "br";
}
}   // namespace

std::string validUtf8 (std::string_view bytes)
{
    std::string out;
    out.reserve (bytes.size());
    for (size_t i = 0; i < bytes.size();)
    {
        const auto n = sequenceLength (bytes, i);
        if (n == 0)
        {
            out += replacement;
            ++i;
        }
        else
        {
            out.append (bytes.data() + i, n);
            i += n;
        }
    }
    return out;
}

juce::String validText (const juce::String& text)
{
    const std::string_view bytes (text.toRawUTF8(), text.getNumBytesAsUTF8());
    if (isValidUtf8 (bytes))
        return text;
    return fromUtf8 (validUtf8 (bytes));
}

std::string_view fitSymbol (std::string_view symbol) noexcept
{
    size_t end = 0;
    while (end < symbol.size())
    {
        const auto n = std::max<size_t> (1, sequenceLength (symbol, end));
        if (end + n > symbolBytes)
            break;
        end += n;
    }
    return symbol.substr (0, end);
}

int symbolCount (const DornNote& note) noexcept
{
    return std::clamp<int> (note.phonemeCount, 0, maxSymbols);
}

std::string symbolText (const DornNote& note, int index)
{
    const char* s = note.phonemes[index];
    return validUtf8 (std::string_view (s, strnlen (s, symbolBytes)));
}

namespace
{
/** Appends a row's line: "-" for a continuation, else its symbols joined with "-". */
void appendRowLine (std::string& text, const LyricNoteRow& row)
{
    if (row.note.continuation != 0)
    {
        text += '-';
        return;
    }
    for (int i = 0; i < symbolCount (row.note); ++i)
    {
        if (i > 0)
            text += '-';
        const char* symbol = row.note.phonemes[i];
        const std::string_view bytes (symbol, strnlen (symbol, symbolBytes));
        if (isValidUtf8 (bytes))
            text += bytes;
        else
            text += validUtf8 (bytes);
    }
}
}   // namespace

juce::String lyricRowsToText (const LyricNoteRow* first, const LyricNoteRow* last)
{
    std::string text;
    text.reserve (static_cast<size_t> (last - first) * 8);
    for (auto* row = first; row != last; ++row)
    {
        appendRowLine (text, *row);
        text += "\r\n";
    }
    return fromUtf8 (text);
}

namespace
{
/** Whether the text has white space at either end (an empty line counts), which trimming the rows' text removes. */
bool trimsAtEnds (const juce::StringArray& lines)
{
    const auto spaceAt = [] (juce::juce_wchar c) { return juce::CharacterFunctions::isWhitespace (c); };
    return ! lines.isEmpty()
        && (lines[0].isEmpty() || lines[lines.size() - 1].isEmpty() || spaceAt (lines[0][0])
            || spaceAt (lines[lines.size() - 1].getLastCharacter()));
}
}   // namespace

bool lyricRowsToLines (const LyricNoteRow* first, const LyricNoteRow* last, bool skipRests, juce::StringArray& lines,
                       const juce::StringArray* previous)
{
    lines.clearQuick();
    const auto count = static_cast<size_t> (last - first);
    lines.ensureStorageAllocated (static_cast<int> (count));

    // Equal lines share one string (a song repeats its syllables): an open-addressed table of the lines made so
    // far, by the hash of their bytes.
    struct Made
    {
        uint32_t hash = 0;
        int index = -1;
        size_t bytes = 0;
    };
    size_t tableSize = 16;
    while (tableSize < 2 * count)
        tableSize *= 2;
    std::vector<Made> made (tableSize);

    std::string line;
    for (auto* row = first; row != last; ++row)
    {
        if (skipRests && row->noteNumber == restNoteNumber)
            continue;
        line.clear();
        appendRowLine (line, *row);
        uint32_t hash = 2166136261u;   // FNV-1a
        bool lineBreak = false;
        for (const char c : line)
        {
            hash = (hash ^ static_cast<unsigned char> (c)) * 16777619u;
            lineBreak = lineBreak || c == '\r' || c == '\n';
        }
        if (lineBreak)
        {
            lines.clear();
            return false;
        }
        const auto sameBytes = [&line] (const juce::String& s, size_t bytes)
        { return bytes == line.size() && std::memcmp (bytesOf (s), line.data(), bytes) == 0; };
        auto slot = static_cast<size_t> (hash) & (tableSize - 1);
        while (made[slot].index >= 0
               && ! (made[slot].hash == hash && sameBytes (lines.getReference (made[slot].index), made[slot].bytes)))
            slot = (slot + 1) & (tableSize - 1);
        if (made[slot].index >= 0)
        {
            juce::String shared (lines.getReference (made[slot].index));   // a copy: the array may not add its own
            lines.add (std::move (shared));
            continue;
        }
        const int k = lines.size();
        made[slot] = { hash, k, line.size() };
        if (previous != nullptr && k < previous->size()
            && sameBytes ((*previous)[k], static_cast<size_t> ((*previous)[k].getNumBytesAsUTF8())))
            lines.add ((*previous)[k]);
        else
            lines.add (fromUtf8 (line));
    }
    // Trimming the text removes something only when an end of it is white space (an empty line included).
    if (! trimsAtEnds (lines))
        return true;
    lines.clear();
    return false;
}

bool rowsHoldLines (const LyricNoteRow* first, const LyricNoteRow* last, bool skipRests,
                    const juce::StringArray& lines) noexcept
{
    int k = 0;
    for (auto* row = first; row != last; ++row)
    {
        if (skipRests && row->noteNumber == restNoteNumber)
            continue;
        if (k == lines.size())
            return false;
        const char* p = bytesOf (lines.getReference (k++));
        if (row->note.continuation != 0)
        {
            if (p[0] != '-' || p[1] != 0)
                return false;
            continue;
        }
        for (int i = 0; i < symbolCount (row->note); ++i)
        {
            if (i > 0 && *p++ != '-')
                return false;
            const char* symbol = row->note.phonemes[i];
            const size_t n = strnlen (symbol, symbolBytes);
            bool plain = true;
            for (size_t b = 0; b < n; ++b)
            {
                const auto c = static_cast<unsigned char> (symbol[b]);
                if (c == '\r' || c == '\n' || c != static_cast<unsigned char> (p[b]))
                    return false;
                plain = plain && c < 0x80;
            }
            if (! plain && ! isValidUtf8 (std::string_view (symbol, n)))
                return false;
            p += n;
        }
        if (*p != 0)
            return false;
    }
    return k == lines.size() && ! trimsAtEnds (lines);
}

void splitPhonemeLine (const juce::String& line, LyricNoteRow& row)
{
    writeLine (line, row.note);
}

namespace
{
/** Whether valid UTF-8 bytes fit a note: at most 8 symbols of at most 8 bytes each. */
bool lineFits (std::string_view raw) noexcept
{
    int symbols = 1;
    size_t symbolStart = 0;
    for (size_t i = 0; i < raw.size();)
    {
        if (raw[i] == '-')
        {
            if (++symbols > maxSymbols)
                return false;
            symbolStart = ++i;
            continue;
        }
        const auto n = sequenceLength (raw, i);
        i += n;
        if (n == 0 || i - symbolStart > symbolBytes)
            return false;
    }
    return true;
}

/** The first 8 symbols of valid UTF-8 text, each cut to its slot. */
std::string fittedLine (std::string_view text)
{
    std::string fitted;
    size_t start = 0;
    for (int count = 0; count < maxSymbols; ++count)
    {
        const auto dash = text.find ('-', start);
        if (count > 0)
            fitted += '-';
        fitted += fitSymbol (text.substr (start, dash == std::string_view::npos ? dash : dash - start));
        if (dash == std::string_view::npos)
            break;
        start = dash + 1;
    }
    return fitted;
}
}   // namespace

juce::String fitLine (const juce::String& line)
{
    // Most lines fit already: valid UTF-8, at most 8 symbols of at most 8 bytes each; those are kept as they are.
    const std::string_view raw (line.toRawUTF8(), line.getNumBytesAsUTF8());
    if (lineFits (raw))
        return line;
    return fromUtf8 (fittedLine (validUtf8 (raw)));
}

void fitLine (std::string& line)
{
    if (! lineFits (line))
        line = fittedLine (validUtf8 (line));
}

bool holdsLine (const juce::String& line, std::string_view bytes) noexcept
{
    const char* raw = bytesOf (line);
    for (const char c : bytes)
        if (*raw == 0 || *raw++ != c)
            return false;
    return *raw == 0;
}

bool fitAndHoldsLine (std::string& piece, const juce::String& line)
{
    // The piece is compared with the line while its symbols are counted and measured; anything else (bytes that
    // differ, a byte beyond ASCII, a piece that does not fit) is left to fitLine and holdsLine.
    const char* raw = bytesOf (line);
    int symbols = 1;
    size_t run = 0, longest = 0;
    unsigned bits = 0;
    for (const char c : piece)
    {
        if (*raw == 0 || *raw != c)
        {
            fitLine (piece);
            return holdsLine (line, piece);
        }
        ++raw;
        const bool dash = c == '-';
        symbols += dash ? 1 : 0;
        run = dash ? 0 : run + 1;
        longest = std::max (longest, run);
        bits |= static_cast<unsigned char> (c);
    }
    if (*raw == 0 && bits < 0x80 && symbols <= maxSymbols && longest <= symbolBytes)
        return true;
    fitLine (piece);
    return holdsLine (line, piece);
}

int firstUnshared (const juce::String* a, const juce::String* b, int from, int count) noexcept
{
    // Eight at a time without a branch for each; a block that differs is then read one by one.
    int k = from;
    for (; k + 8 <= count; k += 8)
    {
        bool differs = false;
        for (int i = 0; i < 8; ++i)
            differs |= bytesOf (a[k + i]) != bytesOf (b[k + i]);
        if (differs)
            break;
    }
    while (k < count && bytesOf (a[k]) == bytesOf (b[k]))
        ++k;
    return k;
}

juce::StringArray splitLines (const juce::String& text)
{
    juce::StringArray lines;
    const std::string_view bytes (text.toRawUTF8(), text.getNumBytesAsUTF8());
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        if (bytes[i] != '\r' && bytes[i] != '\n')
            continue;
        lines.add (fromUtf8 (bytes.substr (start, i - start)));
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < bytes.size())
        lines.add (fromUtf8 (bytes.substr (start)));
    return lines;
}

int noteNumberFromPitch (float pitchCents) noexcept
{
    if (pitchCents == -10000.0f)
        return restNoteNumber;
    const float number = std::round (pitchCents * 0.01f) + 69.0f;
    if (! std::isfinite (number) || number < -2147483648.0f || number >= 2147483648.0f)
        return restNoteNumber;
    return static_cast<int> (number);
}

juce::String defaultLyricLine (int noteNumber)
{
    const auto lyric = solfegeLyricForNoteNumber (noteNumber);
    auto phonemes = lyricToPhonemes (lyric.c_str());
    std::replace (phonemes.begin(), phonemes.end(), ' ', '-');
    return fromUtf8 (phonemes);
}

void appendLyricPiece (juce::StringArray& pieces, const juce::String& text, bool bracketed)
{
    // Trimmed as the grapheme-to-phoneme conversion trims what it reads, so both see one text.
    const auto piece = fromUtf8 (IG2P::strip (std::string_view (text.toRawUTF8(), text.getNumBytesAsUTF8())));
    if (piece.isEmpty())
        return;
    pieces.add (bracketed ? "[" + piece + "]" : piece);
}

std::vector<std::string> divideTypedLines (const juce::String& text)
{
    // Valid text is read up to its end as it is; other text as the framework counts its bytes, then made valid.
    const char* data = bytesOf (text);
    std::string_view raw (data, std::strlen (data));
    std::string checked;
    if (! isValidUtf8 (raw))
    {
        raw = std::string_view (data, text.getNumBytesAsUTF8());
        if (! isValidUtf8 (raw))
            checked = validUtf8 (raw);
    }
    const std::string_view bytes = IG2P::strip (checked.empty() ? raw : std::string_view (checked));

    // Pieces: the text inside each pair of brackets, and the runs between them, each trimmed as the
    // grapheme-to-phoneme conversion trims what it reads (see appendLyricPiece).
    struct Piece
    {
        std::string text;
        bool bracketed;
    };
    std::vector<Piece> pieces;
    bool inside = false;
    size_t start = 0;
    std::string current;   // the start of a piece from which a stray bracket was dropped
    const auto flush = [&] (size_t end, bool bracketed)
    {
        std::string_view run (bytes.data() + start, end - start);
        if (! current.empty())
        {
            current.append (run);
            run = current;
        }
        if (const auto piece = IG2P::strip (run); ! piece.empty())
            pieces.push_back ({ std::string (piece), bracketed });
        current.clear();
    };
    // The brackets are found by searching for each kind, not by reading the text byte by byte.
    constexpr auto none = std::string_view::npos;
    size_t nextOpen = bytes.find ('['), nextClose = bytes.find (']');
    for (size_t i = std::min (nextOpen, nextClose); i != none; i = std::min (nextOpen, nextClose))
    {
        const char c = bytes[i];
        if (c == '[')
            nextOpen = bytes.find ('[', i + 1);
        else
            nextClose = bytes.find (']', i + 1);
        if (c == '[' && ! inside)
        {
            flush (i, false);
            inside = true;
        }
        else if (c == ']' && inside)
        {
            flush (i, true);
            inside = false;
        }
        else
        {
            current.append (bytes.data() + start, i - start);   // a stray bracket is dropped
        }
        start = i + 1;
    }
    flush (bytes.size(), inside);

    // Bracketed pieces are symbols already; the others become their phoneme groups.
    std::vector<std::string> lines;
    for (auto& piece : pieces)
    {
        if (piece.bracketed)
        {
            lines.push_back (std::move (piece.text));
            continue;
        }
        auto groups = IG2P::ExecuteIG2P (piece.text);
        if (groups.empty())
        {
            lines.push_back (std::move (piece.text));
            continue;
        }
        for (auto& group : groups)
            std::replace (group.begin(), group.end(), ' ', '-');
        if (lines.empty())
            lines = std::move (groups);
        else
            lines.insert (lines.end(), std::make_move_iterator (groups.begin()), std::make_move_iterator (groups.end()));
    }
    return lines;
}

juce::StringArray divideTypedText (const juce::String& text)
{
    juce::StringArray lines;
    for (const auto& line : divideTypedLines (text))
        lines.add (fromUtf8 (line));
    return lines;
}

std::vector<DornNote> applyLyricLines (std::vector<LyricNoteRow> rows, const juce::StringArray& lines)
{
    return applyLyricLines (rows.data(), rows.data() + rows.size(), lines);
}

std::vector<DornNote> applyLyricLines (const LyricNoteRow* first, const LyricNoteRow* last, const juce::StringArray& lines)
{
    std::vector<DornNote> notes;
    applyLyricLines (first, last, lines, notes);
    return notes;
}

namespace
{
bool isContinuationLine (const juce::String& line) noexcept
{
    const char* raw = bytesOf (line);
    return raw[0] == '-' && raw[1] == 0;
}

/** The vowel a "-" line continues: that of the last other line before it, read only when a "-" needs it. */
struct ContinuedVowel
{
    std::string vowel = "sil";
    const juce::String* line = nullptr;

    const std::string& get()
    {
        if (line != nullptr)
        {
            vowel = normalisePhonemeString (validUtf8 (std::string_view (bytesOf (*line), line->getNumBytesAsUTF8())));
            line = nullptr;
        }
        return vowel;
    }
};

/** Writes the line into the note, a copy of the row's (see applyLyricLines); a line other than "-" becomes the
    vowel the next "-" continues. */
void writeRowLine (const LyricNoteRow& row, const juce::String& line, ContinuedVowel& vowel, DornNote& note)
{
    if (isContinuationLine (line))
    {
        note.continuation = 1;
        note.phonemeCount = 1;
        writeSymbol (note, 0, vowel.get());
    }
    else
    {
        note.continuation = 0;
        writeLine (line, note);
        vowel.line = &line;
    }
    const int symbols = symbolCount (note);
    for (int i = 0; i < symbols; ++i)
        note.phonemeValues[i] = -1;

    const bool silent = symbols == 1 && isSilenceSymbol (note);
    if (silent != (note.restFlag != 0))
    {
        note.restFlag = silent ? 1 : 0;
        if (silent)
            note.pitch = 0.0f;
        else
            note.pitch = row.noteNumber == restNoteNumber ? -10000.0f
                                                          : static_cast<float> (row.noteNumber * 100.0 - 7200.0 + 300.0);
    }
}

/** Whether two lines hold the same text, read as the same string first. */
bool sameLine (const juce::String& a, const juce::String& b) noexcept
{
    const char* x = bytesOf (a);
    const char* y = bytesOf (b);
    return x == y || std::strcmp (x, y) == 0;
}
}   // namespace

void applyLyricLines (const LyricNoteRow* first, const LyricNoteRow* last, const juce::StringArray& lines,
                      std::vector<DornNote>& notes)
{
    // The notes are copied once and written in place; a row's note number is read from the row.
    const auto count = static_cast<size_t> (last - first);
    notes.resize (count);
    for (size_t i = 0; i < count; ++i)
        notes[i] = first[i].note;

    ContinuedVowel vowel;
    size_t cursor = 0;
    for (int k = 0; k < lines.size() && static_cast<size_t> (k) < count; ++k)
    {
        while (cursor < count && first[cursor].noteNumber == restNoteNumber)
            ++cursor;
        if (cursor == count)
            break;
        writeRowLine (first[cursor], lines.begin()[k], vowel, notes[cursor]);
        ++cursor;
    }
}

bool applyChangedLyricLines (const LyricNoteRow* first, const LyricNoteRow* last, const juce::StringArray& lines,
                             juce::StringArray& applied, std::vector<DornNote>& notes)
{
    const auto count = static_cast<size_t> (last - first);
    if (lines.size() != applied.size() || notes.size() != count)
        return false;
    const juce::String* line0 = lines.begin();   // read in place: the array's own accessors are calls
    const juce::String* applied0 = applied.begin();

    // A note is written again when its line changed, and a "-" also when a line since the one whose vowel it
    // continues changed (that line, or one of the "-" lines between, may be another line now). An unchanged line
    // is told by its string alone while no such change is pending; its text is not read.
    bool vowelChanged = false;
    size_t cursor = 0;   // the row of voiced row `reached`, walked only as far as a changed line needs
    int reached = 0;

    // The vowel a rewritten "-" continues: that of the last other line before it. The lines before `readFrom`
    // are known, `source` being the last other line among them (-1: none, silence); later ones are read back
    // only when a "-" needs them, each once.
    ContinuedVowel vowel, unused;
    int source = -1, readFrom = 0, vowelOf = -1;
    const auto vowelBefore = [&] (int k) -> ContinuedVowel&
    {
        for (int j = k - 1; j >= readFrom; --j)
        {
            if (! isContinuationLine (line0[j]))
            {
                source = j;
                break;
            }
        }
        readFrom = k + 1;
        if (source != vowelOf)
        {
            vowel.vowel = "sil";
            vowel.line = source >= 0 ? line0 + source : nullptr;
            vowelOf = source;
        }
        return vowel;
    };

    const int lineCount = lines.size();
    for (int k = 0; k < lineCount; ++k)
    {
        if (! vowelChanged)
        {
            // Lines that are the applied strings change nothing here while no vowel change is pending.
            k = firstUnshared (line0, applied0, k, lineCount);
            if (k == lineCount)
                break;
        }
        const auto& line = line0[k];
        const bool changed = ! sameLine (line, applied0[k]);
        if (! changed && ! vowelChanged)
            continue;
        const bool continuation = isContinuationLine (line);
        vowelChanged = continuation ? vowelChanged || changed : changed;
        if (! changed && ! continuation)
            continue;
        for (;; ++cursor)
        {
            if (cursor == count)
            {
                // Lines beyond the voiced rows reach no note; they are kept as the lines applied all the same.
                for (; k < lines.size(); ++k)
                    if (! sameLine (line0[k], applied.getReference (k)))
                        applied.set (k, line0[k]);
                return true;
            }
            if (first[cursor].noteNumber == restNoteNumber)
                continue;
            if (reached == k)
                break;
            ++reached;
        }
        notes[cursor] = first[cursor].note;
        if (continuation)
        {
            writeRowLine (first[cursor], line, vowelBefore (k), notes[cursor]);
        }
        else
        {
            writeRowLine (first[cursor], line, unused, notes[cursor]);
            source = k;
            readFrom = k + 1;
        }
        if (changed)
            applied.set (k, line);
    }
    return true;
}
}   // namespace QO::LyricText
