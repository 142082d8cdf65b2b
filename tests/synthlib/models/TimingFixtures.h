#pragma once
// Timing models (written by voicegen) and note lists for the timing tests and benchmark.
#include "synthlib/core/ModelKeys.h"
#include "synthlib/synthlib.h"
#include "tools/voicegen/TimingModelBuilder.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <picojson.h>

namespace Dorn::timingtest
{
using Weights = voicegen::TimingWeights;

inline voicegen::TimingModelShape shape (int inputWidth, int W, int C)
{
    voicegen::TimingModelShape s;
    s.inputWidth = inputWidth;
    s.hiddenWidth = W;
    s.conditionWidth = C;
    s.durations = { { "k", 0.05 }, { "s", 0.08 }, { "t", 0.04 } };
    return s;
}

inline Weights zeroWeights (int inputWidth, int W, int C)
{
    return voicegen::TimingZeroWeights (shape (inputWidth, W, C));
}

inline Weights seededWeights (int inputWidth, int W, int C, unsigned seed, float scale)
{
    return voicegen::TimingSeededWeights (shape (inputWidth, W, C), seed, scale);
}

/** The model document with tensors as arrays of numbers. */
inline std::string modelText (const Weights& w, int inputWidth, int W, int C)
{
    return voicegen::TimingModelDocument (shape (inputWidth, W, C), w, voicegen::TensorForm::array);
}

/** Parses a document, lets `edit` change its root object, and writes it again. */
template <typename Edit>
std::string editDocument (const std::string& text, Edit edit)
{
    picojson::value doc;
    picojson::parse (doc, text);
    edit (doc.get<picojson::object>());
    return doc.serialize();
}

/** A note: pitch in cents, phoneme symbols joined by "-" ("" for none). */
inline DornNote note (double start, double end, float pitch, const std::string& phonemes, bool rest = false,
                      float place = 0.0f, bool continuation = false)
{
    DornNote n;
    std::memset (&n, 0, sizeof n);
    n.start = start;
    n.end = end;
    n.pitch = pitch;
    n.placeInMeasure = place;
    n.numerator = 4;
    n.denominator = 4;
    n.restFlag = rest ? 1 : 0;
    n.continuation = continuation ? 1 : 0;
    size_t from = 0;
    while (! phonemes.empty() && n.phonemeCount < 8)
    {
        const size_t dash = phonemes.find ('-', from);
        const std::string s = phonemes.substr (from, dash == std::string::npos ? std::string::npos : dash - from);
        std::memcpy (n.phonemes[n.phonemeCount], s.data(), std::min<size_t> (s.size(), 8));
        n.phonemeValues[n.phonemeCount] = 10 * (n.phonemeCount + 1);
        ++n.phonemeCount;
        if (dash == std::string::npos)
            break;
        from = dash + 1;
    }
    return n;
}
}   // namespace Dorn::timingtest
