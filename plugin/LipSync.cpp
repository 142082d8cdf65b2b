/*
 * Turns a play time into the phonemes to show, letting later matching notes override earlier ones.
 */
#include "plugin/LipSync.h"

#include <algorithm>
#include <cstring>

namespace LipSync
{
juce::String phonemeText (const DornNote& note)
{
    juce::String text;
    const int count = std::clamp<int> (note.phonemeCount, 0, 8);
    for (int i = 0; i < count; ++i)
    {
        if (i > 0)
            text << "-";
        // strnlen stops at 8 bytes, so a full slot needs no terminator.
        text << juce::String::fromUTF8 (note.phonemes[i], (int) strnlen (note.phonemes[i], 8));
    }
    return text;
}

void updatePhonemes (const std::vector<DornNote>& notes, double playTime, juce::String& phonemes)
{
    for (const auto& note : notes)
    {
        // Both ends are exclusive: at its exact start or end a note changes nothing, and the
        // caller's text stays.
        if (! ((double) (float) note.start < playTime && playTime < (double) (float) note.end))
            continue;
        if (note.restFlag != 0)
            phonemes = juce::String();
        else if (note.continuation == 0)
            phonemes = phonemeText (note);
    }
}
}   // namespace LipSync
