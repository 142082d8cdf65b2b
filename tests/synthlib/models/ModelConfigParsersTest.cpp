/*
 * Checks the two parsers that turn parsed JSON objects into flat config records. The documents are
 * built in memory from members keyed by digest strings, so no model file is involved. The signal
 * parser takes a root holding two section objects, while the analysis parser takes one flat
 * object. Table cases pair an input with a lambda that inspects the parsed record, and separate
 * tests feed wrong types or missing sections and expect an exception.
 */
#include "synthlib/models/AnalysisConfig.h"
#include "synthlib/models/SignalModelConfig.h"
#include "synthlib/core/ModelKeys.h"

#include <gtest/gtest.h>
#include <cctype>
#include <functional>

namespace modelConfigParsersTest
{

using namespace Dorn;

namespace
{
using modelkeys::FixedKey;
using picojson::value;

// The pairs hold their keys by reference, which works because the callers pass the namespace-level
// constants. Members are assigned one after another, so a key listed twice would keep its last
// value.
picojson::object makeObject (std::initializer_list<std::pair<const FixedKey&, value>> members)
{
    picojson::object o;
    for (const auto& [key, v] : members)
        o[key.digest] = v;
    return o;
}

value num (double d)
{
    return value (d);
}
value str (const char* s)
{
    return value (std::string (s));
}

std::string upper (const char* s)
{
    std::string u (s);
    // The cast to unsigned char matters because toupper is undefined for negative values, which a
    // plain char may hold.
    for (auto& c : u)
        c = (char) std::toupper ((unsigned char) c);
    return u;
}

// Writes both sections even when they are empty, because the parser throws if one is missing. A
// case that needs a missing or malformed section therefore builds or edits the root by hand.
picojson::object signalRoot (picojson::object first, picojson::object second = {})
{
    picojson::object root;
    root[modelkeys::kSigSection.digest] = value (first);
    root[modelkeys::kSigSynthesisSection.digest] = value (second);
    return root;
}
}   // namespace

TEST (SignalModelConfig, EmptySectionsGiveDefaults)
{
    SignalModelConfig c;
    c.fftSize = 7;   // overwritten by the defaults
    ParseSignalModelConfig (c, signalRoot ({}));
    // A freshly constructed record supplies the expected spareThreshold, so the parser's default
    // has to agree with the record's own initial value. The other defaults are spelled out as
    // numbers.
    const SignalModelConfig d;
    EXPECT_EQ (c.periodicBandCount, 40);
    EXPECT_EQ (c.aperiodicBandCount, 20);
    EXPECT_EQ (c.fftSize, 1024);
    EXPECT_EQ (c.delayLength, 127);
    EXPECT_EQ (c.frequencyScale, 1);
    EXPECT_TRUE (c.sampledLevelCorrection);
    EXPECT_EQ (c.subharmonicFirst, 2);
    EXPECT_EQ (c.subharmonicLast, 3);
    EXPECT_FLOAT_EQ (c.spareThreshold, d.spareThreshold);
    EXPECT_EQ (c.periodicInterpolation, 1);
}

TEST (SignalModelConfig, ValuesAndChoices)
{
    using namespace modelkeys;
    // Each case carries its own check because the cases look at different fields. An empty second
    // object stands for a second section without members.
    struct Case
    {
        const char* what;
        picojson::object first, second;
        std::function<void (const SignalModelConfig&)> check;
    };
    const Case cases[] = {
        { "counts truncate toward zero, no range check",
          makeObject ({ { kSigPeriodicBandCount, num (40.7) }, { kSigAperiodicBandCount, num (-2.5) } }),
          {},
          [] (const SignalModelConfig& c)
          {
              EXPECT_EQ (c.periodicBandCount, 40);
              // Truncation moves toward zero, so -2.5 becomes -2 where rounding down would give
              // -3. The negative count is stored as it is.
              EXPECT_EQ (c.aperiodicBandCount, -2);
          } },
        { "a warp coefficient of 0 still selects the warped scale",
          makeObject ({ { kSigWarpCoefficient, num (0.0) } }),
          {},
          [] (const SignalModelConfig& c)
          {
              // The presence of the key makes the choice, not its value: 0.0 moves frequencyScale
              // from its default of 1 to 2, while spareFrequencyScale still reads 1.
              EXPECT_EQ (c.frequencyScale, 2);
              EXPECT_EQ (c.spareFrequencyScale, 1);
          } },
        { "choice strings match case-insensitively",
          makeObject ({ { kSigSubharmonicMode, value (upper (kOptSubharmonicThird.digest)) },
                        { kSigPeriodicInterpolation, str (kOptInterpolationLinear.digest) } }),
          makeObject (
              { { kSigOutputWindowKind, str (kOptWindowTrapezoid.digest) }, { kSigOutputWindowRamp, num (64) } }),
          [] (const SignalModelConfig& c)
          {
              EXPECT_EQ (c.subharmonicMode, 3);
              EXPECT_EQ (c.periodicInterpolation, 0);
              // Only the periodic interpolation was set to linear, so the aperiodic one must still
              // read 1. The two settings are independent.
              EXPECT_EQ (c.aperiodicInterpolation, 1);
              EXPECT_EQ (c.outputWindowKind, 1);
              EXPECT_EQ (c.outputWindowRamp, 64);
          } },
        { "unmatched choices keep their values",
          makeObject ({ { kSigSubharmonicMode, str ("0123456789abcdef0123456789abcdef") },
                        { kSigAperiodicInterpolation, str ("linear") } }),
          {},
          [] (const SignalModelConfig& c)
          {
              // An unknown digest and the plain word "linear" are both strings that match no
              // option, and they leave the fields at 0 and 1. This differs from a value of the
              // wrong type, which throws.
              EXPECT_EQ (c.subharmonicMode, 0);
              EXPECT_EQ (c.aperiodicInterpolation, 1);
          } },
        { "window settings in the first section are ignored",
          makeObject (
              { { kSigOutputWindowKind, str (kOptWindowTrapezoid.digest) }, { kSigOutputWindowRamp, num (9) } }),
          {},
          [] (const SignalModelConfig& c)
          {
              // The same two keys set the window in the earlier case, where they sat in the second
              // section. In the first section they have no effect and both fields stay 0.
              EXPECT_EQ (c.outputWindowKind, 0);
              EXPECT_EQ (c.outputWindowRamp, 0);
          } },
        { "flags and floats",
          makeObject ({ { kSigPitchScaledGain, value (true) },
                        { kSigSampledLevelCorrection, value (false) },
                        { kSigBandHighFrequency, num (8000.25) },
                        { kSigFftSize, num (2048) } }),
          {},
          [] (const SignalModelConfig& c)
          {
              EXPECT_TRUE (c.pitchScaledGain);
              // Sampled level correction is on by default, so reading false proves that the member
              // was taken from the document. The FFT size works the same way, with 2048 against a
              // default of 1024.
              EXPECT_FALSE (c.sampledLevelCorrection);
              EXPECT_FLOAT_EQ (c.bandHighFrequency, 8000.25f);
              EXPECT_EQ (c.fftSize, 2048);
          } },
    };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.what);
        // A new record per case keeps the values of one case from reaching the next.
        SignalModelConfig c;
        ParseSignalModelConfig (c, signalRoot (tc.first, tc.second));
        tc.check (c);
    }
}

TEST (SignalModelConfig, WrongTypesAndMissingSectionsFail)
{
    using namespace modelkeys;
    // No conversion between kinds takes place: a number is refused for a flag, a flag for a
    // number, and a number for a choice. Null counts as a wrong type here, not as an absent
    // member.
    const picojson::object bad[] = {
        signalRoot (makeObject ({ { kSigPitchScaledGain, num (1) } })),
        signalRoot (makeObject ({ { kSigFftSize, value (true) } })),
        signalRoot (makeObject ({ { kSigBandLowFrequency, value() } })),
        signalRoot (makeObject ({ { kSigSubharmonicMode, num (2) } })),
        signalRoot (makeObject ({ { kSigDelayLength, num (1e12) } })),   // no integer holds it
        signalRoot ({}, makeObject ({ { kSigOutputWindowKind, value() } })),
    };
    for (const auto& root : bad)
    {
        SignalModelConfig c;
        EXPECT_THROW (ParseSignalModelConfig (c, root), std::exception);
    }

    // The root holds the first section alone, so the failure comes from the missing second one.
    // Section errors are pinned to runtime_error, while the type errors above accept any
    // std::exception.
    picojson::object noSecond;
    noSecond[kSigSection.digest] = value (picojson::object {});
    SignalModelConfig c;
    EXPECT_THROW (ParseSignalModelConfig (c, noSecond), std::runtime_error);
    picojson::object firstNotObject = signalRoot ({});
    firstNotObject[kSigSection.digest] = num (3);
    EXPECT_THROW (ParseSignalModelConfig (c, firstNotObject), std::runtime_error);
}

TEST (AnalysisConfig, DefaultsValuesAndWindows)
{
    using namespace modelkeys;
    struct Case
    {
        const char* what;
        picojson::object obj;
        std::function<void (const AnalysisConfig&)> check;
    };
    const Case cases[] = {
        { "empty object gives the defaults",
          {},
          [] (const AnalysisConfig& c)
          {
              EXPECT_FLOAT_EQ (c.sampleRate, 32000.0f);
              EXPECT_EQ (c.windowLength, 1024);
              EXPECT_EQ (c.windowKind, 1);
              EXPECT_EQ (c.frequencyScale, 0);
              EXPECT_TRUE (c.historyTaps.empty());
          } },
        { "window length follows the FFT size when absent", makeObject ({ { kAnaFftSize, num (2048) } }),
          [] (const AnalysisConfig& c) { EXPECT_EQ (c.windowLength, 2048); } },
        { "explicit window length is kept",
          makeObject ({ { kAnaFftSize, num (2048) }, { kAnaWindowLength, num (800) } }),
          [] (const AnalysisConfig& c) { EXPECT_EQ (c.windowLength, 800); } },
        { "null warp keeps the mel scale", makeObject ({ { kAnaWarpCoefficient, value() } }),
          [] (const AnalysisConfig& c)
          {
              // Null means that no warp was given, so the default scale of 0 stays and the
              // coefficient reads 0. The next case shows that a numeric 0.0 does switch the scale,
              // to 2.
              EXPECT_EQ (c.frequencyScale, 0);
              EXPECT_EQ (c.warpCoefficient, 0.0f);
          } },
        { "numeric warp selects the warped scale", makeObject ({ { kAnaWarpCoefficient, num (0.0) } }),
          [] (const AnalysisConfig& c) { EXPECT_EQ (c.frequencyScale, 2); } },
        { "window strings match exactly", makeObject ({ { kAnaWindowKind, str (kOptWindowBlackmanNuttall.digest) } }),
          [] (const AnalysisConfig& c) { EXPECT_EQ (c.windowKind, 15); } },
        { "upper-case window string does not match",
          makeObject ({ { kAnaWindowKind, value (upper (kOptWindowRectangular.digest)) } }),
          [] (const AnalysisConfig& c) { EXPECT_EQ (c.windowKind, 1); } },
        { "null window is skipped", makeObject ({ { kAnaWindowKind, value() } }),
          [] (const AnalysisConfig& c) { EXPECT_EQ (c.windowKind, 1); } },
        { "hop truncates, taps are read",
          makeObject ({ { kAnaHopSize, num (160.9) },
                        { kAnaHistoryTaps, value (picojson::array { num (1.5), num (-2) }) },
                        { kAnaPowerSpectrum, value (true) },
                        { kAnaWindowPeak, num (300) } }),
          [] (const AnalysisConfig& c)
          {
              EXPECT_EQ (c.hopSize, 160);
              // The assertion stops the check before the index below could run past a shorter
              // list.
              ASSERT_EQ (c.historyTaps.size(), 2u);
              EXPECT_FLOAT_EQ (c.historyTaps[1], -2.0f);
              EXPECT_TRUE (c.powerSpectrum);
              EXPECT_EQ (c.windowPeak, 300);
          } },
    };
    // Each record starts with one stale tap. The empty-object case passes only if the parser
    // clears the list, and the case with two taps would count three if the parser appended to it.
    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.what);
        AnalysisConfig c;
        c.historyTaps = { 9.0f };   // a reused record is reset
        ParseAnalysisConfig (c, tc.obj);
        tc.check (c);
    }
}

// Null is refused for the hop size although the window kind and the warp coefficient accept it.
// One string among the taps fails the whole parse, and the text "32000" is not converted to a
// number.
TEST (AnalysisConfig, WrongTypesFail)
{
    using namespace modelkeys;
    const picojson::object bad[] = {
        makeObject ({ { kAnaPowerSpectrum, num (0) } }),
        makeObject ({ { kAnaHistoryTaps, value (picojson::array { num (1), str ("2") }) } }),
        makeObject ({ { kAnaHopSize, value() } }),
        makeObject ({ { kAnaWindowKind, num (1) } }),
        makeObject ({ { kAnaSampleRate, str ("32000") } }),
    };
    for (const auto& obj : bad)
    {
        AnalysisConfig c;
        EXPECT_THROW (ParseAnalysisConfig (c, obj), std::exception);
    }
}

}   // namespace modelConfigParsersTest
