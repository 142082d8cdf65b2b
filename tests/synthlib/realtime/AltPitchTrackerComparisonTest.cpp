// The pitch tracker beside aubio's yin (an independent reference detector) on one set of test signals at
// 48 kHz: sines, vowel-like harmonic tones, tones in white noise, vibrato and a tone between silences.
// The table is printed; only the tracker's accuracy on the clean signals is asserted.
#include "synthlib/realtime/AltPitchTracker.h"

#include <aubio/aubio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace altPitchTrackerComparisonTest
{

using namespace Dorn;

namespace
{
constexpr int rate = 48000;
constexpr uint32_t yinBuffer = 2048;   // two periods of 60 Hz fit
// One estimate comes out per hop, so 256 samples give one every 5.3 ms and a signal of 1.5 s
// yields 281 of them.
constexpr uint32_t yinHop = 256;

// The truth at any time: F0 in Hz, 0 where the signal is silent.
struct Signal
{
    std::string name;
    std::vector<float> samples;
    // Evaluated at the time an estimate describes, so it has to follow the same contour and the
    // same silent stretches that went into samples.
    std::function<double (double seconds)> f0;
    enum Gate
    {
        // Scores are printed and nothing is asserted.
        reportOnly,
        sineGate,   // every estimate within 1 cent
        toneGate    // median within 10 cents
    } gate;
    // A negative value means there is no such edge: score() then skips the edge margins and the
    // latency search. Both come after gate so that a four-item brace list can leave them at their
    // defaults.
    double onset = -1.0, offset = -1.0;   // of the one tone between silences
};

// A vowel-like tone: harmonics up to 5 kHz under three formants and a falling tilt, fixed random phases,
// following an F0 contour. Peak about 0.3 of full scale.
std::vector<float> vowel (double seconds, const std::function<double (double)>& f0, double start = 0.0,
                          double end = 1e9)
{
    const double formants[3][2] = { { 700.0, 130.0 }, { 1220.0, 70.0 }, { 2600.0, 160.0 } };
    // The fixed seed gives each tone the same phases on every run, so scores can be compared
    // between runs.
    std::mt19937 rng (7);
    std::uniform_real_distribution<double> phaseDist (0.0, 2.0 * M_PI);
    std::complex<double> phases[64];
    for (auto& p : phases)
        p = std::polar (1.0, phaseDist (rng));
    const auto count = static_cast<size_t> (seconds * rate);
    std::vector<double> x (count, 0.0);
    // The tiny starting peak keeps the final scaling from dividing by zero when every sample is
    // silent.
    double cycles = 0.0, peak = 1e-9;
    for (size_t i = 0; i < count; ++i)
    {
        const double t = static_cast<double> (i) / rate;
        const double f = f0 (t);
        // Phase is the running sum of F0 over the samples, which keeps the waveform continuous
        // while the contour moves; f * t would give a wrong instantaneous pitch under vibrato. The
        // sum also runs on through silent samples, ahead of the test that skips them.
        cycles += f / rate;
        if (t < start || t >= end)
            continue;
        // Harmonic h's phase from powers of the fundamental's (one sine and cosine per sample).
        const std::complex<double> fundamental = std::polar (1.0, 2.0 * M_PI * cycles);
        std::complex<double> harmonic = 1.0;
        double v = 0.0;
        // The bound of 64 is the size of phases. At 82 Hz the 5 kHz limit stops the loop first,
        // after 60 harmonics (4920 Hz); below about 78 Hz the array bound would take over.
        for (int h = 1; h <= 64 && h * f < 5000.0; ++h)
        {
            harmonic *= fundamental;
            double gain = 0.15;
            for (const auto& fm : formants)
            {
                const double d = (h * f - fm[0]) / fm[1];
                // Each formant adds 1 at its centre and a half at one bandwidth away: for the
                // first, 1 at 700 Hz and 0.5 at 830 Hz. The 0.15 floor keeps harmonics between
                // formants from vanishing.
                gain += 1.0 / (1.0 + d * d);
            }
            // Multiplying by the stored unit phasor shifts the harmonic by its fixed phase, and
            // dividing by h is the falling tilt.
            v += gain / h * (harmonic * phases[h - 1]).imag();
        }
        x[i] = v;
        peak = std::max (peak, std::fabs (v));
    }
    std::vector<float> out (count);
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<float> (0.3 * x[i] / peak);
    return out;
}

std::vector<float> sine (double seconds, double f)
{
    std::vector<float> x (static_cast<size_t> (seconds * rate));
    // Phase is computed from the sample index each time, so no rounding error builds up over the
    // signal.
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float> (0.3 * std::sin (2.0 * M_PI * f * static_cast<double> (i) / rate));
    return x;
}

// A bright tone: every harmonic below 20 kHz at 1/h.
std::vector<float> saw (double seconds, double f)
{
    std::vector<float> x (static_cast<size_t> (seconds * rate));
    std::vector<double> v (x.size(), 0.0);
    double peak = 1e-9;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const std::complex<double> fundamental = std::polar (1.0, 2.0 * M_PI * f * static_cast<double> (i) / rate);
        std::complex<double> harmonic = 1.0;
        // At 110 Hz this adds 181 harmonics, the last at 19910 Hz, all below half the sample rate
        // so that none alias. F0 must be positive, because nothing else ends the loop.
        for (int h = 1; h * f < 20000.0; ++h)
        {
            harmonic *= fundamental;
            v[i] += harmonic.imag() / h;
        }
        peak = std::max (peak, std::fabs (v[i]));
    }
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float> (0.3 * v[i] / peak);
    return x;
}

std::vector<float> withNoise (std::vector<float> x, double snrDb)
{
    double power = 0.0;
    for (float v : x)
        power += static_cast<double> (v) * v;
    power /= static_cast<double> (x.size());
    std::mt19937 rng (11);
    // The noise variance is the signal's mean power divided by 10^(dB/10): at 40 dB a
    // ten-thousandth of the power, hence a standard deviation of a hundredth of the RMS level.
    // Power is averaged over the whole vector, which must not be empty, and silence in it would
    // lower the noise too.
    std::normal_distribution<double> noise (0.0, std::sqrt (power / std::pow (10.0, snrDb / 10.0)));
    for (float& v : x)
        v = static_cast<float> (v + noise (rng));
    return x;
}

std::vector<Signal> signals()
{
    // The inner lambda copies f because it is stored in the Signal and outlives the loop variable
    // it came from.
    const auto steady = [] (double f) { return [f] (double) { return f; }; };
    std::vector<Signal> s;
    for (double f : { 82.0, 196.0, 523.0 })
        s.push_back ({ "sine " + std::to_string (static_cast<int> (f)), sine (1.5, f), steady (f), Signal::sineGate });
    for (double f : { 110.0, 220.0, 440.0 })
        s.push_back (
            { "tone " + std::to_string (static_cast<int> (f)), vowel (1.5, steady (f)), steady (f), Signal::toneGate });
    s.push_back ({ "saw 110", saw (1.5, 110.0), steady (110.0), Signal::toneGate });
    // Near the lowest bound the smoothest band's events can lie further apart than the gap limit allows.
    s.push_back ({ "tone 82", vowel (1.5, steady (82.0)), steady (82.0), Signal::reportOnly });
    for (double f : { 110.0, 220.0 })
        for (double snr : { 40.0, 30.0 })
            s.push_back ({ "tone " + std::to_string (static_cast<int> (f)) + " "
                               + std::to_string (static_cast<int> (snr)) + " dB SNR",
                           withNoise (vowel (1.5, steady (f)), snr), steady (f), Signal::reportOnly });
    // Swings 50 cents either way 5.5 times a second, so F0 moves between about 213.7 and 226.4 Hz.
    // The same function drives the synthesis and serves as the truth.
    const auto vibrato = [] (double t)
    { return 220.0 * std::pow (2.0, 50.0 / 1200.0 * std::sin (2.0 * M_PI * 5.5 * t)); };
    s.push_back ({ "vibrato 220 +-50c", vowel (1.5, vibrato), vibrato, Signal::reportOnly });
    // The truth uses the same half-open interval, 0.5 to 1.5 s, as the start and end given to
    // vowel(); the two must change together, along with onset and offset below.
    Signal gap { "silence-tone-silence", vowel (2.0, steady (196.0), 0.5, 1.5),
                 [] (double t) { return t >= 0.5 && t < 1.5 ? 196.0 : 0.0; }, Signal::reportOnly };
    gap.onset = 0.5;
    gap.offset = 1.5;
    s.push_back (gap);
    return s;
}

// One estimate: when it became available (seconds), the time of input it describes, and its F0 (0 = unvoiced).
struct Estimate
{
    double available;
    double describes;
    double f0;
};

std::vector<Estimate> runTracker (const std::vector<float>& x)
{
    AltPitchTracker* t = AltPitchTrackerCreate (rate, 60.0, 1000.0, 4);
    // Read before the first step and used as a constant lag between the arrival of a sample and
    // the time an estimate describes.
    const double delay = static_cast<double> (t->publishCountdown) / rate;
    std::vector<Estimate> out;
    for (size_t i = 0; i < x.size(); ++i)
    {
        // Clamping first keeps the rounded value within +-32767, so the cast cannot overflow. A
        // sample of 0.3 becomes 9830.
        const auto v = static_cast<int16_t> (std::lround (std::clamp (x[i], -1.0f, 1.0f) * 32767.0f));
        const AltPitchEstimate e = AltPitchTrackerStep (*t, v);
        if (e.isNew)
        {
            // Sample i has been consumed by now, so i + 1 samples of time have passed.
            const double now = static_cast<double> (i + 1) / rate;
            out.push_back ({ now, now - delay, e.f0 });
        }
    }
    AltPitchTrackerDestroy (t);
    return out;
}

// aubio's yin: voiced when its confidence reaches 1 - tolerance (the threshold of its own dip search).
std::vector<Estimate> runYin (const std::vector<float>& x)
{
    aubio_pitch_t* pitch = new_aubio_pitch ("yin", yinBuffer, yinHop, rate);
    aubio_pitch_set_unit (pitch, "Hz");
    const double tolerance = aubio_pitch_get_tolerance (pitch);
    fvec_t* in = new_fvec (yinHop);
    fvec_t* out = new_fvec (1);
    std::vector<Estimate> result;
    // Only whole hops are fed: of 72000 samples the last 64 are left out.
    for (size_t at = 0; at + yinHop <= x.size(); at += yinHop)
    {
        for (uint32_t k = 0; k < yinHop; ++k)
            in->data[k] = x[at + k];
        aubio_pitch_do (pitch, in, out);
        const double f = out->data[0];
        const bool voiced = f > 0.0 && aubio_pitch_get_confidence (pitch) >= 1.0 - tolerance;
        const double now = static_cast<double> (at + yinHop) / rate;
        // The estimate is credited to the middle of the analysis window, 1024 samples or 21.3 ms
        // back. The first few therefore describe negative times, which score() discards with the
        // start margin.
        result.push_back ({ now, now - 0.5 * yinBuffer / rate, voiced ? f : 0.0 });
    }
    del_fvec (out);
    del_fvec (in);
    del_aubio_pitch (pitch);
    return result;
}

struct Scores
{
    double medianCents = 0.0, p95Cents = 0.0, maxCents = 0.0, grossPercent = 0.0, voicingPercent = 0.0;
    // Stay at -1 when the signal has no edges or no estimate qualifies.
    double onsetMs = -1.0, offsetMs = -1.0;
    int frames = 0;
};

// Nearest-rank percentile on a sorted copy: with 10 values, p = 0.95 gives 8.55, rounded to index
// 9, and p = 1 is the maximum. The empty case returns early because size() - 1 would wrap around.
double percentile (std::vector<double> v, double p)
{
    if (v.empty())
        return 0.0;
    std::sort (v.begin(), v.end());
    const auto at = static_cast<size_t> (std::lround (p * static_cast<double> (v.size() - 1)));
    return v[at];
}

Scores score (const Signal& s, const std::vector<Estimate>& estimates)
{
    const double length = static_cast<double> (s.samples.size()) / rate;
    // Steady parts only: 100 ms clear of the start, the end and any onset or offset.
    auto steady = [&] (double t)
    {
        // In a signal of 1.5 s this keeps estimates describing 0.1 to 1.45 s.
        if (t < 0.1 || t > length - 0.05)
            return false;
        for (double edge : { s.onset, s.offset })
            if (edge >= 0.0 && std::fabs (t - edge) < 0.1)
                return false;
        return true;
    };
    Scores r;
    std::vector<double> errors;
    int voicingRight = 0, gross = 0;
    for (const Estimate& e : estimates)
    {
        // Selection and truth go by the described time, so a detector's delay does not count as a
        // pitch error.
        if (! steady (e.describes))
            continue;
        ++r.frames;
        const double truth = s.f0 (e.describes);
        voicingRight += (truth > 0.0) == (e.f0 > 0.0) ? 1 : 0;
        // Cents need both values positive for the logarithm. A frame with wrong voicing lowers
        // voicingPercent but adds nothing to the pitch errors.
        if (truth > 0.0 && e.f0 > 0.0)
        {
            // An octave is 1200 cents, so reporting 110 Hz for a 220 Hz tone scores 1200 and
            // counts as gross.
            const double c = std::fabs (1200.0 * std::log2 (e.f0 / truth));
            errors.push_back (c);
            gross += c > 50.0 ? 1 : 0;
        }
    }
    r.medianCents = percentile (errors, 0.5);
    r.p95Cents = percentile (errors, 0.95);
    r.maxCents = percentile (errors, 1.0);
    // The share is of frames voiced in both truth and estimate, whereas voicing below is a share
    // of all steady frames.
    r.grossPercent = errors.empty() ? 0.0 : 100.0 * gross / static_cast<double> (errors.size());
    r.voicingPercent = r.frames == 0 ? 0.0 : 100.0 * voicingRight / r.frames;
    // The 196 Hz in the search is the pitch of the one gapped tone in signals(); a gapped tone of
    // another pitch would need it changed. Times here are those of availability, so the detector's
    // own delay is included.
    if (s.onset >= 0.0)
    {
        // Stream latency: from the tone's start to the first estimate within 50 cents, and from its end to
        // the first unvoiced estimate.
        for (const Estimate& e : estimates)
            if (e.available >= s.onset && e.f0 > 0.0 && std::fabs (1200.0 * std::log2 (e.f0 / 196.0)) <= 50.0)
            {
                r.onsetMs = 1000.0 * (e.available - s.onset);
                break;
            }
        for (const Estimate& e : estimates)
            if (e.available >= s.offset && e.f0 == 0.0)
            {
                r.offsetMs = 1000.0 * (e.available - s.offset);
                break;
            }
    }
    return r;
}
}   // namespace

TEST (AltPitchTrackerComparisonTest, BesideAubioYin)
{
    std::printf ("\n%-26s | %-44s | %-44s\n", "48 kHz, F0 60..1000 Hz", "tracker (lag 4)",
                 "aubio yin (2048 / 256, voiced: confidence)");
    std::printf ("%-26s | %8s %8s %8s %8s %8s | %8s %8s %8s %8s %8s\n", "signal", "median", "p95", "gross%", "voiced%",
                 "frames", "median", "p95", "gross%", "voiced%", "frames");
    std::vector<std::pair<std::string, Scores>> latencies;
    for (const Signal& s : signals())
    {
        const Scores ours = score (s, runTracker (s.samples));
        const Scores yin = score (s, runYin (s.samples));
        std::printf ("%-26s | %8.2f %8.2f %8.1f %8.1f %8d | %8.2f %8.2f %8.1f %8.1f %8d\n", s.name.c_str(),
                     ours.medianCents, ours.p95Cents, ours.grossPercent, ours.voicingPercent, ours.frames,
                     yin.medianCents, yin.p95Cents, yin.grossPercent, yin.voicingPercent, yin.frames);
        if (s.onset >= 0.0)
            std::printf ("%-26s | onset %.1f ms, offset %.1f ms%*s | onset %.1f ms, offset %.1f ms\n", "  latency",
                         ours.onsetMs, ours.offsetMs, 14, "", yin.onsetMs, yin.offsetMs);

        // The expectations below do not stop the loop, so the trace tells which signal a failure
        // belongs to.
        SCOPED_TRACE (s.name);
        if (s.gate != Signal::reportOnly)
        {
            // The steady part of a gated signal is 1.35 s or 64800 samples, so this demands an
            // estimate at least every 65 samples or so on average, and rules out passing with
            // hardly any output.
            EXPECT_GT (ours.frames, 1000);
            // Gated signals are voiced throughout, so full agreement also means that every steady
            // frame contributed an error, and the limits on cents below cannot pass on an empty
            // list. Exact comparison works because 100 * n / n has no rounding.
            EXPECT_EQ (ours.voicingPercent, 100.0);
            if (s.gate == Signal::sineGate)
                EXPECT_LE (ours.maxCents, 1.0);
            else
                EXPECT_LE (ours.medianCents, 10.0);
        }
    }
    std::printf ("cents are absolute errors on voiced frames of the steady parts; gross: above 50 cents; voiced: "
                 "frames whose voicing matches the signal's\n");
}

}   // namespace altPitchTrackerComparisonTest
