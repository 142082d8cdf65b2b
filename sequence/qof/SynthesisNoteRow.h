#pragma once
// One row of the lyric editor's list of synthesized notes: the note as the models sang it and its
// note number (129 for a rest). The QOF writer takes a note's phoneme text from its row.

#include "synthlib/synthlib.h"

#include <cstdint>

namespace QO
{
struct SynthesisNoteRow
{
    DornNote note;
    int32_t noteNumber;   // round(pitch in cents / 100) + 69, or 129 for a rest
};
}   // namespace QO
