#pragma once
// Small timing models and note lists for the timing tests: a model document with chosen or seeded
// weights (number arrays) and DornNote construction.
#include "synthlib/core/DigestKey.h"
#include "synthlib/core/ModelKeys.h"
#include "synthlib/synthlib.h"

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <picojson.h>

namespace timingtest
{
struct Layer
{
    const char* name;
    int in, out, taps;
};

inline std::vector<Layer> layers (int inputWidth, int W, int C)
{
    return { { "pre1", inputWidth, W, 1 }, { "pre2", W, W, 1 },     { "conv1", W, 2 * W, 3 },
             { "cond1", C, 2 * W, 1 },     { "conv2", W, 2 * W, 3 }, { "cond2", C, 2 * W, 1 },
             { "conv3", W, 2 * W, 3 },     { "cond3", C, 2 * W, 1 }, { "linear", W, 3, 1 } };
}

/** Weights per layer name: "<layer>.weight" (out x in x taps) and "<layer>.bias" (out). */
using Weights = std::map<std::string, std::vector<float>>;

inline Weights zeroWeights (int inputWidth, int W, int C)
{
    Weights w;
    for (const auto& l : layers (inputWidth, W, C))
    {
        w[std::string (l.name) + ".weight"].assign ((size_t) l.out * l.in * l.taps, 0.0f);
        w[std::string (l.name) + ".bias"].assign ((size_t) l.out, 0.0f);
    }
    return w;
}

inline Weights seededWeights (int inputWidth, int W, int C, unsigned seed, float scale)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> u (-scale, scale);
    auto w = zeroWeights (inputWidth, W, C);
    for (auto& [name, v] : w)
        for (auto& x : v)
            x = u (rng);
    return w;
}

inline picojson::value numbers (const std::vector<float>& v)
{
    picojson::array a;
    for (float x : v)
        a.emplace_back ((double) x);
    return picojson::value (a);
}

inline std::string modelText (const Weights& w, int inputWidth, int W, int C,
                              const std::map<std::string, double>& durations = { { "k", 0.05 }, { "s", 0.08 }, { "t", 0.04 } })
{
    using namespace modelkeys;
    picojson::object root, d, sizes, weights;
    for (const auto& [sym, sec] : durations)
        d[sym] = picojson::value (sec);
    sizes[kTmInputWidth.digest] = picojson::value ((double) inputWidth);
    sizes[kTmHiddenWidth.digest] = picojson::value ((double) W);
    sizes[kTmConditionWidth.digest] = picojson::value ((double) C);
    for (const auto& [name, values] : w)
        weights[DigestKey (name)] = numbers (values);
    root[kTmDurations.digest] = picojson::value (d);
    root[kTmSizes.digest] = picojson::value (sizes);
    root[kTmWeights.digest] = picojson::value (weights);
    return picojson::value (root).serialize();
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
} // namespace timingtest
