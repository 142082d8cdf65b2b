// The lyric editor's reading of what a user types or pastes: bytes as the text of a row (divided into lines and
// written into fixed rows), as a whole editor text (lines and back), and as stored panel bounds. A symbol that is
// not valid UTF-8 or longer than its slot, a count beyond 8, a division that differs from the host extension's for
// text without brackets, or bounds that do not read back are faults.
#include "tests/fuzz/FuzzEntries.h"

#include "extension/LyricDivision.h"
#include "plugin/editor/LyricText.h"
#include "tests/plugin/editor/LyricTextSupport.h"
#include "ui/BoundsText.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace qofuzz
{
namespace
{
void checkAt (bool condition, int line)
{
    if (condition)
        return;
    std::fprintf (stderr, "lyric_text: check at line %d failed\n", line);
    std::abort();
}
#define check(condition) checkAt ((condition), __LINE__)

const IG2P::CMUDic& dictionary()
{
    // The instrument's division reads the process-wide dictionary; fill it when nothing else has.
    static const bool filled = []
    {
        if (sCMUDic.empty())
        {
            const std::string text = "hello\thh ah0 . l ow1\the . llo\nworld\tw er1 l d\tworld\n";
            sCMUDic = IG2P::LoadCMUDicFromBinray (reinterpret_cast<const unsigned char*> (text.data()),
                                                  int (text.size()));
        }
        return true;
    }();
    (void) filled;
    return sCMUDic;
}

std::vector<QO::LyricNoteRow> fixedRows()
{
    std::vector<QO::LyricNoteRow> rows;
    const int numbers[] = { 60, 129, 62, 64, 129, 65, 67, 69, 71, 72 };
    double t = 0.0;
    for (int n : numbers)
    {
        QO::LyricNoteRow row {};
        row.noteNumber = n;
        row.note.start = t;
        row.note.end = t += 0.5;
        row.note.restFlag = n == 129 ? 1 : 0;
        row.note.phonemeCount = 1;
        std::memcpy (row.note.phonemes[0], n == 129 ? "sil" : "a", n == 129 ? 3 : 1);
        rows.push_back (row);
    }
    return rows;
}

void checkNote (const DornNote& note)
{
    check (note.phonemeCount >= 0 && note.phonemeCount <= QO::LyricText::maxSymbols);
    for (int i = 0; i < note.phonemeCount; ++i)
    {
        const std::string symbol (note.phonemes[i], strnlen (note.phonemes[i], QO::LyricText::symbolBytes));
        check (QO::LyricText::validUtf8 (symbol) == symbol);
    }
}
}   // namespace

void lyricText (const uint8_t* data, size_t size)
{
    dictionary();
    // A framework string ends at the first NUL; what comes before it is what a user could type.
    const std::string bytes = size == 0 ? std::string()
                                        : std::string (reinterpret_cast<const char*> (data),
                                                       strnlen (reinterpret_cast<const char*> (data), size));
    const auto typed = juce::String::fromUTF8 (bytes.data(), int (bytes.size()));

    // As a row's text: its lines, written into fixed rows from the first voiced one on.
    const auto lines = QO::LyricText::divideTypedText (typed);
    for (const auto& note : QO::LyricText::applyLyricLines (fixedRows(), lines))
        checkNote (note);
    if (bytes.find_first_of ("[]") == std::string::npos)
    {
        // The division sees the text as the framework string holds it, made valid.
        const std::string held (typed.toRawUTF8(), typed.getNumBytesAsUTF8());
        check (lines == qotest::hostDivisionLines (held, dictionary()));
    }

    // As a whole editor text: its lines written into rows read back as the same lines.
    const auto textLines = QO::LyricText::splitLines (typed);

    // The typed lines written over the text's lines one changed line at a time give the notes of the whole rewrite.
    {
        const auto rows = fixedRows();
        juce::StringArray applied (textLines);
        applied.removeRange (lines.size(), applied.size());
        while (applied.size() < lines.size())
            applied.add ("-");
        auto notes = QO::LyricText::applyLyricLines (rows, applied);
        check (QO::LyricText::applyChangedLyricLines (rows.data(), rows.data() + rows.size(), lines, applied, notes));
        check (applied == lines);
        const auto whole = QO::LyricText::applyLyricLines (rows, lines);
        check (notes.size() == whole.size());
        for (size_t i = 0; i < notes.size(); ++i)
        {
            const auto& a = notes[i];
            const auto& b = whole[i];
            check (a.start == b.start && a.end == b.end && a.pitch == b.pitch && a.restFlag == b.restFlag
                   && a.continuation == b.continuation && a.phonemeCount == b.phonemeCount
                   && std::memcmp (a.phonemes, b.phonemes, sizeof (a.phonemes)) == 0
                   && std::memcmp (a.phonemeValues, b.phonemeValues, sizeof (a.phonemeValues)) == 0);
        }
    }
    std::vector<QO::LyricNoteRow> rows (size_t (std::min (textLines.size(), 64)), fixedRows()[0]);
    for (size_t i = 0; i < rows.size(); ++i)
    {
        QO::LyricText::splitPhonemeLine (textLines[int (i)], rows[i]);
        checkNote (rows[i].note);
    }
    const auto back = QO::LyricText::splitLines (QO::LyricText::lyricRowsToText (rows));
    check (back.size() == int (rows.size()));
    // The list's lines made one per row are those of the trimmed text, or left to the text.
    juce::StringArray rowLines;
    if (QO::LyricText::lyricRowsToLines (rows.data(), rows.data() + rows.size(), false, rowLines, &back))
        check (rowLines == QO::LyricText::splitLines (QO::LyricText::lyricRowsToText (rows).trim()));
    else
        check (rowLines.isEmpty());
    // Rows that hold a list in place hold the lines made one per row.
    if (QO::LyricText::rowsHoldLines (rows.data(), rows.data() + rows.size(), false, back))
        check (rowLines == back);

    // As stored bounds: whatever they read as is written and read back unchanged.
    const auto bounds = QO::boundsFromString (typed);
    check (QO::boundsFromString (QO::boundsToString (bounds)) == bounds);
}
}   // namespace qofuzz
