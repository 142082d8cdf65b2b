#pragma once
// An echoing double of the synthesis library's flat functions, for engine and encoder tests. Its
// "model files" are short texts: "<kind> key=value ...", kind timing, pitch or timbre:
//   pitch:  rate hop width singers names=a,b (singer names; "-" leaves one unnamed) vibrato
//           lookback (the frames its generator asks to be stepped over before a play position; 4)
//           work (what its generator reports one step costs; 1)
//   timbre: rate hop width groups names=... latency meta=0|1 icon=<base64> a b (the two arrays' values)
//           work (what its synthesizer reports one step costs; 19)
//   any:    delay=<ms> (create sleeps) hold=1 (create waits while creates are held, then any delay) fail=1 (create answers null)
// The runs echo their input: a timing run gives each note one entry per phoneme (the note's time
// divided evenly, the note's pitch, the note's index as value); a pitch or timbre row depends only on
// the entry sounding at the row's middle (its pitch and symbol), never on absolute time. The real-time
// steps answer from the row they are given and log the frames they receive (fixed storage).
#include "engine/records/ModelData.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace enginetest
{
enum ModelKind
{
    timingKind,
    pitchKind,
    realtimePitchKind,
    timbreKind,
    realtimeSynthKind,
    numKinds
};

/** One frame as the real-time synthesizer double received it. */
struct SynthFrameRecord
{
    float row0, row5, row6, row7, row8;
    float pitch, power, formant, air;
    int32_t group;
};

/** One frame as the real-time pitch double received it. */
struct PitchFrameRecord
{
    float row0, row1;
    float powerControl, fuzziness;
    int32_t singerIndex;
};

struct SynthDouble
{
    /** The double's table. */
    static const Kesto::SynthFunctions& table();

    /** Forgets every counter (not the handles). */
    static void resetCounters();

    /** While held, a create whose text says hold=1 waits (at most a minute) until released, so that a test
        can act while a job is surely loading, whatever the machine's pace. Release before destroying an
        engine whose job may be waiting. */
    static void holdCreates();
    static void releaseCreates();
    static std::atomic<int> waitingCreates;   ///< creates waiting now

    static std::atomic<int> live[numKinds];      ///< handles alive now
    static std::atomic<int> created[numKinds];   ///< handles made since the last reset
    static std::atomic<int> timingRuns, pitchRuns, timbreRuns;

    /** The real-time doubles' logs (the handles made last); cleared by clearLogs. */
    static std::vector<SynthFrameRecord> synthLog (const RealtimeSynth*);
    static std::vector<PitchFrameRecord> pitchLog (const RealtimePitch*);
    static void clearLogs (RealtimePitch*, RealtimeSynth*);
    /** The log of the real-time pitch handle destroyed last, copied when it was destroyed. */
    static std::vector<PitchFrameRecord> lastDestroyedPitchLog();

    /** The timing input the double's last run received. */
    static TimingModelInput lastTimingInput (const TimingModel*);

    /** A symbol's code, as the pitch and timbre rows carry it (column 1 and column 0). */
    static float symbolCode (const char* symbol8);
};

/** Holds the double's hold=1 creates for its lifetime, or until released. */
struct HeldCreates
{
    HeldCreates() { SynthDouble::holdCreates(); }
    ~HeldCreates() { SynthDouble::releaseCreates(); }
    HeldCreates (const HeldCreates&) = delete;
    HeldCreates& operator= (const HeldCreates&) = delete;
    void release() { SynthDouble::releaseCreates(); }
};

/** A complete voice made directly from the double (no files): the five handles and the infos
    loadModelData would cache. */
std::shared_ptr<RozovAR::Resource::ModelData> doubleVoice (const std::string& pitchExtra = {},
                                                           const std::string& timbreExtra = {});

/** Model "file" texts. */
std::string timingText (const std::string& extra = {});
std::string pitchText (int width = 4, int singers = 2, const std::string& extra = {});
std::string timbreText (int width = 6, int groups = 2, const std::string& extra = {});
}   // namespace enginetest
