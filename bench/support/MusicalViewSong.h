#pragma once
// A three-minute song as the musical view sees it: 600 notes of 0.3 s with two phonemes each (every tenth a rest
// sung at its sequence note's pitch, every third continuing the vowel before it) and 36,000 synthesised frame
// records along a wavering pitch curve, the last second of them freshly drawn.
#include "engine/records/PreComputeData.h"
#include "sequence/QOSequenceData.h"
#include "ui/musicalview/MusicalViewData.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace qobench
{
inline MusicalViewData musicalViewSong (int64_t nowMs, bool withLevels = true)
{
    std::vector<DornNote> notes (600);
    auto sequence = std::make_shared<QO::QOSequenceData>();
    for (size_t i = 0; i < notes.size(); ++i)
    {
        auto& n = notes[i];
        n.start = (double) i * 0.3;
        n.end = n.start + 0.28;
        n.pitch = (float) ((int) (i * 7 % 24) - 12) * 100.0f;
        n.restFlag = i % 10 == 9 ? 1 : 0;
        n.continuation = i % 3 == 2 ? 1 : 0;
        n.phonemeCount = 2;
        std::memcpy (n.phonemes[0], "k", 1);
        std::memcpy (n.phonemes[1], "a", 1);
        sequence->notes.push_back ({ (int32_t) i * 240, 240, 69 + (int32_t) (n.pitch / 100.0f), "", "k-a", 0 });
    }
    std::vector<RozovAR::View::RozovARFrameInfo> frames (36000);
    for (size_t i = 0; i < frames.size(); ++i)
    {
        auto& f = frames[i];
        const auto& n = notes[std::min<size_t> (i / 60, notes.size() - 1)];
        f.renderedAtMs = nowMs - (int64_t) (frames.size() - i) * 5;
        f.frameValue = n.pitch + 30.0f * std::sin ((float) i * 0.05f);
        f.pitchCents = f.frameValue + 20.0f * std::sin ((float) i * 0.013f);
        f.outputLevel = withLevels ? 0.06f + 0.04f * std::sin ((float) i * 0.02f) : 0.0f;
        f.harmonicLevel = withLevels ? 0.05f : 0.0f;
    }
    MusicalViewData d;
    d.notes = std::make_shared<const std::vector<DornNote>> (std::move (notes));
    d.sequence = sequence;
    d.frameInfos = std::make_shared<const std::vector<RozovAR::View::RozovARFrameInfo>> (std::move (frames));
    d.playPositionSeconds = 62.0;
    d.isPlaying = true;
    d.hasVoicePitchStats = true;
    d.voicePitchMean = 0.0f;
    d.voicePitchStd = 400.0f;
    d.latencySeconds = 0.05f;
    return d;
}
}   // namespace qobench
