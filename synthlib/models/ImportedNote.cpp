/*
 * Decides whether an imported note is silence or breath by comparing its name or phoneme text with
 * fixed words, ignoring ASCII case.
 */
#include "synthlib/models/ImportedNote.h"

namespace QO
{

namespace
{
bool equalsLowered (const std::string& text, const char* lower)
{
    size_t i = 0;
    for (; lower[i] != '\0'; ++i)
    {
        if (i >= text.size())
            return false;
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char> (c - 'A' + 'a');
        if (c != lower[i])
            return false;
    }
    // A longer text fails here: "sill" matches all of "sil" but has a character left over.
    return i == text.size();
}
}   // namespace

bool IsSilenceOrBreathNote (const ImportedNote& note)
{
    if (note.noteNumber < 0)
        return equalsLowered (note.noteName, "xx") || equalsLowered (note.phonemes, "sil");
    return equalsLowered (note.phonemes, "sil") || equalsLowered (note.phonemes, "br");
}

}   // namespace QO
