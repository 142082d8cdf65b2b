// The engine runtime's readers of outside bytes: a voice's model configuration (plain or in the model-file
// container, with the values read as the JSON form reads them), a decoder group's icon text, and lyrics as
// the host track's notes hold them (the bracket scan, checked against the regular-expression search it
// replaces on short texts, the phoneme texts and the note conversion).
#include "tests/fuzz/FuzzEntries.h"

#include "engine/runtime/ModelLoading.h"
#include "sequence/hostbridge/HostNoteConversion.h"

#include <cstdlib>
#include <regex>
#include <string>

namespace qofuzz
{
void modelConfiguration (const uint8_t* data, size_t size)
{
    try
    {
        const auto object = Kesto::parseModelJson (std::vector<uint8_t> (data, data + size));
        (void) Kesto::modelFileSetFromJson (object);
    }
    catch (const std::exception&)
    {
    }
    const std::string text (reinterpret_cast<const char*> (data), size);
    (void) Kesto::decodeGroupIcon (text);
}

void hostPhonemes (const uint8_t* data, size_t size)
{
    const std::string text (reinterpret_cast<const char*> (data), size);
    const auto part = QO::HostNotes::bracketedPart (text);
    if (size <= 64)
    {
        static const std::regex pattern (".*\\[(.*)\\]", std::regex::ECMAScript);
        std::smatch m;
        const bool found = std::regex_search (text, m, pattern);
        if (found != part.has_value() || (found && m[1].str() != *part))
            std::abort();
    }

    // The text as the lyrics of a few notes, one per line, then through the note conversion.
    std::vector<QO::HostSequenceNote> notes;
    size_t start = 0;
    for (int i = 0; i < 16 && start <= text.size(); ++i)
    {
        const size_t end = std::min (text.find ('\n', start), text.size());
        notes.push_back ({ 0.25 * i, 0.25 * i + 0.2, 60 + i, text.substr (start, end - start), {} });
        start = end + 1;
    }
    QO::HostNotes::extractPhonemeTexts (notes);
    const auto converted = QO::HostNotes::convertHostNotes (notes);
    for (const auto& n : converted)
        if (n.phonemeCount < 1 || n.phonemeCount > 8)
            std::abort();
    int sounding[8];
    (void) QO::HostNotes::collectSoundingNotes (notes, sounding, 8, 0.3, 1.0);
}
}   // namespace qofuzz
