#pragma once
// Helpers for the lyric editor's text tests: rows made from symbols, the symbols a note holds, a small pronouncing
// dictionary put in place of the process-wide one, and the lines the host extension's division gives a text.
#include "extension/LyricDivision.h"
#include "extension/g2p/IG2P.h"
#include "plugin/editor/LyricText.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace qotest
{
inline juce::String u8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

inline QO::LyricNoteRow lyricRow (std::initializer_list<const char*> symbols, int noteNumber, double start = 0.0)
{
    QO::LyricNoteRow row {};
    row.noteNumber = noteNumber;
    row.note.start = start;
    row.note.end = start + 0.5;
    row.note.numerator = 4;
    row.note.denominator = 4;
    for (const char* s : symbols)
        std::memcpy (row.note.phonemes[row.note.phonemeCount++], s, std::min<size_t> (8, std::strlen (s)));
    return row;
}

inline std::vector<std::string> symbolsOf (const DornNote& note)
{
    std::vector<std::string> symbols;
    for (int i = 0; i < std::clamp (note.phonemeCount, 0, 8); ++i)
        symbols.emplace_back (note.phonemes[i], strnlen (note.phonemes[i], 8));
    return symbols;
}

/** A small dictionary in place of the process-wide one while it lives. */
struct ScopedTestDictionary
{
    ScopedTestDictionary()
    {
        const std::string text = "hello\thh ah0 . l ow1\the . llo\nworld\tw er1 l d\tworld\n"
                                 "lyrics\tl ih1 . r ih0 k s\tly . rics\n";
        saved = std::make_unique<IG2P::CMUDic> (std::move (sCMUDic));
        sCMUDic = IG2P::LoadCMUDicFromBinray (reinterpret_cast<const unsigned char*> (text.data()), (int) text.size());
    }
    ~ScopedTestDictionary() { sCMUDic = std::move (*saved); }
    std::unique_ptr<IG2P::CMUDic> saved;   // held apart from the guard itself
};

/** The lines the host extension's division gives a text without brackets: the syllables it puts in brackets with
    spaces turned into "-", or the trimmed text when it finds none (no line when that is empty). */
inline juce::StringArray hostDivisionLines (const std::string& bytes, const IG2P::CMUDic& dictionary)
{
    const auto text = QO::LyricText::validUtf8 (bytes);
    const auto pieces = Steinberg::divideLyric (text, dictionary);
    juce::StringArray lines;
    if (pieces.size() == 1 && pieces[0] == text)
    {
        const auto trimmed = IG2P::strip (text);
        if (! trimmed.empty())
            lines.add (juce::String::fromUTF8 (trimmed.data(), (int) trimmed.size()));
        return lines;
    }
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        auto syllable = pieces[i].substr (i == 0 ? text.size() : 0);
        syllable = syllable.substr (1, syllable.size() - 2);
        std::replace (syllable.begin(), syllable.end(), ' ', '-');
        lines.add (juce::String::fromUTF8 (syllable.data(), (int) syllable.size()));
    }
    return lines;
}
}   // namespace qotest
