#pragma once
// One note of the instrument's own host track, as the host-sequence bridge collects it.
#include <cstdint>
#include <string>

namespace QO
{
struct HostSequenceNote
{
    double start = 0.0;   // the host's first time value of the note
    double end = 0.0;     // the host's second time value of the note
    int32_t noteNumber = 0;
    std::string lyrics;        // the note's "lyrics" attribute, UTF-8
    std::string phonemeText;   // left empty by the bridge; the processor fills it from the lyric
};
}   // namespace QO
