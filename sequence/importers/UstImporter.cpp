/*
 * Reads a ust file as sections of key=value lines and lays their notes end to end at 480 ticks per
 * quarter. importUst collects the keys of the open section and hands them to
 * UstReader::processSection when the next header or the end of the file comes, so a section is
 * handled with all its keys known. Two things carry over between sections: the builder, whose
 * cursor is the current position, and the charset flag, which affects only lyrics read after it is
 * set. The caller's sequence is filled at the end by finish.
 */
#include "sequence/importers/UstImporter.h"

#include "sequence/NoteConstruction.h"
#include "sequence/importers/ImportSupport.h"
#include "sequence/importers/SequenceBuilder.h"
#include "sequence/importers/platform/ShiftJisText.h"

#include <utf8.h>

#include <algorithm>
#include <map>

namespace QO
{
namespace
{
constexpr std::string_view kUstFormat = "ust";
constexpr int32_t kUstTicksPerQuarter = 480;

// The result is a view into the argument's memory. Lines are split at '\n' alone, so the '\r' of a
// CRLF file is removed here; a line of white space only gives an empty view.
std::string_view trim (std::string_view s)
{
    constexpr std::string_view ws = "\t\n\v\r ";
    const auto b = s.find_first_not_of (ws);
    if (b == std::string_view::npos)
        return {};
    return s.substr (b, s.find_last_not_of (ws) - b + 1);
}

bool equalsIgnoringAsciiCase (std::string_view a, std::string_view b)
{
    const auto lower = [] (char c) { return (c >= 'A' && c <= 'Z') ? char (c - 'A' + 'a') : c; };
    return a.size() == b.size()
        && std::equal (a.begin(), a.end(), b.begin(), [&] (char x, char y) { return lower (x) == lower (y); });
}

bool isNoteSection (const std::string& name)
{
    // A '#' followed by nothing but digits, as in "#0012". "#VERSION" and "#SETTING" fail on their
    // first letter.
    return ! name.empty() && name[0] == '#' && name.find_first_not_of ("0123456789", 1) == std::string::npos;
}

class UstReader
{
public:
    SequenceBuilder builder { kUstTicksPerQuarter, kUstFormat };
    bool utf8Charset = false;

    void processSection (const std::string& name, const std::map<std::string, std::string>& keys)
    {
        // Keys that stand before the first header have no section name and are dropped here.
        if (name.empty())
            return;
        // Null means that the key is absent, which differs from a key with an empty value.
        const auto value = [&keys] (const char* key) -> const std::string*
        {
            const auto it = keys.find (key);
            return it == keys.end() ? nullptr : &it->second;
        };
        const std::string where = "section [" + name + "]";

        if (isNoteSection (name))
        {
            const std::string* lengthText = value ("Length");
            const std::string* noteText = value ("NoteNum");
            // An absent Length or NoteNum counts as 0, but one that is present must parse as a
            // number.
            const int32_t length = lengthText ? importsupport::toInt (*lengthText, kUstFormat, "Length of " + where) : 0;
            int32_t noteNumber = noteText ? importsupport::toInt (*noteText, kUstFormat, "NoteNum of " + where) : 0;
            // Refused before the casts to uint32_t below, which would turn a negative length into
            // a huge one. The text pointer is not null here, since an absent key gave 0.
            if (length < 0)
                importsupport::fail (kUstFormat, "Length of " + where + " is negative: " + *lengthText);
            if (noteNumber > 127)
                importsupport::fail (kUstFormat, "NoteNum of " + where + " is above 127: " + *noteText);
            // Inserted while the cursor still stands at this note's start, so the new tempo
            // already governs this note.
            insertTempoFrom (value ("Tempo"), where);

            // Sections give lengths and no positions, so each note starts where the one before it
            // ended.
            const uint32_t start = builder.cursor;
            const uint32_t end = builder.endTick (start, uint32_t (length));
            const std::string* lyricText = value ("Lyric");
            std::string lyric = lyricText ? *lyricText : std::string();

            // Tested on the raw bytes before any decoding, and only an exact "R" counts: "Lyric=
            // R" keeps its space and is read as a sung note.
            if (lyric == "R")
                builder.appendRest (start, end, uint32_t (length));
            else
            {
                // A lyric that cannot be converted becomes empty instead of failing the import.
                if (! utf8Charset)
                    lyric = platform::shiftJisToUtf8 (lyric).value_or (std::string());
                if (! utf8::is_valid (lyric.begin(), lyric.end()))
                    importsupport::fail (kUstFormat, "the lyric of " + where + " is not valid UTF-8");
                // Phonemes come from the part after the last space, while the note keeps the whole
                // lyric: "a ka" is sung from "ka". If the space is the last character nothing
                // would be left, so the whole lyric is used.
                const auto space = lyric.find_last_of (' ');
                const std::string source =
                    (space == std::string::npos || space + 1 == lyric.size()) ? lyric : lyric.substr (space + 1);
                std::string phonemes = lyricToPhonemes (source.c_str());
                // A negative note number makes the note a rest without phonemes; its lyric is
                // kept.
                if (noteNumber < 0)
                {
                    noteNumber = kRestNoteNumber;
                    phonemes.clear();
                }
                builder.appendNote (start, uint32_t (length), noteNumber, lyric, phonemes);
            }
            builder.cursor = end;
        }
        else if (name == "#VERSION")
        {
            if (const std::string* charset = value ("Charset"))
                utf8Charset = equalsIgnoringAsciiCase (*charset, "UTF-8");
        }
        else if (name == "#SETTING")
            insertTempoFrom (value ("Tempo"), where);
    }

private:
    void insertTempoFrom (const std::string* text, const std::string& where)
    {
        if (text == nullptr)
            return;
        const double bpm = importsupport::toDouble (*text, kUstFormat, "Tempo of " + where);
        // Written as a negation so that a NaN is refused too.
        if (! (bpm > 0.0))
            importsupport::fail (kUstFormat, "Tempo of " + where + " must be above 0: " + *text);
        builder.insertTempo (builder.cursor, bpm);
    }
};
}   // namespace

std::vector<ImportedNote> importUst (const char* path, int /*trackNumber*/, std::string& /*trackName*/,
                                     QOSequenceData& sequence)
{
    const std::vector<char> bytes = importsupport::readFile (path, kUstFormat);
    // The view points into the byte buffer, which must stay alive and unchanged through the loop.
    const std::string_view text (bytes.data(), bytes.size());

    UstReader reader;
    std::string sectionName;
    std::map<std::string, std::string> keys;

    size_t pos = 0;
    while (pos < text.size())
    {
        size_t eol = text.find ('\n', pos);
        // A last line without a newline runs to the end of the text, and the step past it then
        // ends the loop.
        if (eol == std::string_view::npos)
            eol = text.size();
        const std::string_view line = trim (text.substr (pos, eol - pos));
        pos = eol + 1;

        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[' && line.back() == ']' && line.size() >= 2)
        {
            reader.processSection (sectionName, keys);
            // Without this a note lacking a Tempo or Lyric key would inherit the value of the
            // section before it.
            keys.clear();
            sectionName = std::string (line.substr (1, line.size() - 2));
            continue;
        }
        const auto eq = line.find ('=');
        if (eq == std::string_view::npos || eq == 0)
            continue;
        // Split at the first '=', so "Lyric=a=b" has the value "a=b". When a key is repeated in
        // one section, emplace keeps the first value.
        keys.emplace (std::string (line.substr (0, eq)), std::string (line.substr (eq + 1)));
    }
    // The section still open at the end of the file holds a note as well.
    reader.processSection (sectionName, keys);

    return reader.builder.finish (sequence, 0, std::string());
}
}   // namespace QO
