/*
 * Sings the engine's current render resource at the models' sample rate, handing a resampler
 * however many samples it asks for. A request first drains what the last frame left over, then
 * renders whole frames of one hop each and keeps the surplus for the next request. A frame finds
 * its song row from the transport time, steps the pitch generator and then the synthesizer, and
 * mixes harmonic and noise parts. Both models carry state from row to row, so a start or jump
 * first runs the rows before it through them (priming), spread over several silent frames when
 * that is much work.
 */
#include "engine/runtime/ResampleSupplyer.h"

#include "engine/records/ParameterIds.h"
#include "engine/runtime/RenderResource.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

ResampleSupplyer::ResampleSupplyer (RozovAREngine& owner)
    : engine (owner)
    , leftover ((size_t) leftoverSize, 0.0f)
{
    pitchShiftSmoother.setFixedModelRateCoefficients();
    airGainSmoother.setFixedModelRateCoefficients();
    // The three followers are stepped once per generated sample, hence the model rate. The output
    // level is fed plain samples, the two harmonic ones squares, so their readers take a square
    // root.
    outputLevel.setup ((float) modelRate, 0.001f, 0.02f, true);
    harmonicFast.setup ((float) modelRate, 0.001f, 0.02f, true);
    harmonicSlow.setup ((float) modelRate, 0.01f, 0.2f, true);
}

// Converts the frontend's parameters and the controller values into the units the models take. The
// neutral points are 50 for most knobs, 64 for expression and breath, and 8192 for the bend.
ResampleSupplyer::Controls ResampleSupplyer::readControls() const noexcept
{
    auto& f = engine.frontend;
    const float pitchShift = f.getParameterValue (ParameterIds::pitchShift, 0.0f);
    const float power = f.getParameterValue (ParameterIds::power, 0.0f);
    const float air = f.getParameterValue (ParameterIds::air, 0.0f);
    const float kero = f.getParameterValue (ParameterIds::kero, 0.0f);
    const float fuzzy = f.getParameterValue (ParameterIds::fuzzy, 0.0f);
    const float attack = f.getParameterValue (ParameterIds::attack, 0.0f);
    const float timing = f.getParameterValue (ParameterIds::timing, 0.0f);
    const float formant = f.getParameterValue (ParameterIds::formant, 0.0f);
    const float key = f.getParameterValue (ParameterIds::key, 0.0f);
    const float tuning = f.getParameterValue (ParameterIds::tuning, 0.0f);
    const float vibrato = f.getParameterValue (ParameterIds::vibrato, 0.0f);
    const int voiceIndex = f.getVoiceIndex();
    const int styleIndex = f.getStyleIndex();
    const int expression = engine.expression.load(), bend = engine.pitchBend.load(), breath = engine.breath.load();

    Controls c {};
    c.pitchShift = pitchShift;
    c.kero = kero;
    // Weight of the vibrato part that stepModels adds to the base pitch: 50 gives 0 and leaves the
    // base pitch alone, 0 gives about -0.95, 100 about 19.
    c.vibratoFactor = std::exp ((vibrato - 50.0f) * 3.0f / 50.0f) - 1.0f;
    // Knob and expression add up before the clamp: power 75 with expression 96 is 0.5 + 0.5 = 1,
    // and more of either changes nothing.
    c.powerControl = std::clamp ((power - 50.0f) / 50.0f + (float) (expression - 64) / 64.0f, -1.0f, 1.0f);
    // Two slopes meet at 0 dB: air 25 gives -12 dB, air 75 gives +6 dB. Breath then adds up to 12
    // dB either way, before the sum becomes a linear gain.
    const float airDb = air < 50.0f ? -24.0f * (1.0f - air / 50.0f) : 12.0f * (air - 50.0f) / 50.0f;
    c.airGainTarget = std::pow (10.0f, (airDb + (float) (breath - 64) * 12.0f / 64.0f) / 20.0f);
    c.airControl = (air - 50.0f) / 50.0f;
    c.fuzziness = fuzzy / 100.0f;
    // Ranges from 0.5 to 1.5 for a knob of 0 to 100; 1 selects the primary feature matrix
    // unchanged.
    c.attackWeight = (attack - 50.0f) / 50.0f * 0.5f + 1.0f;
    c.timingOffsetSamples = (double) timing / 1000.0 * (double) modelRate;
    c.formantControl = (std::trunc (formant) - 50.0f) * 0.3f / 50.0f;
    c.keyCents = std::trunc (key) * 100.0f;
    // Cents relative to 440: a tuning of 442 gives about +7.85.
    c.tuningCents = 1200.0f * std::log2 (tuning / 440.0f);
    // The full bend range is two semitones: 0 gives -200 cents, 8192 none.
    c.bendCents = (float) (bend - 8192) * 200.0f / 8192.0f;
    c.voiceIndex = voiceIndex;
    c.styleIndex = styleIndex;
    return c;
}

void ResampleSupplyer::supply (Kesto::PullHybridResampler<float>&, std::uint32_t numSamples, float* destination)
{
    const auto* resource = engine.audioResource.get();
    if (resource == nullptr)
        return;
    const auto& models = *resource->modelData;
    // The model functions may only be stepped with a complete voice, so anything less is answered
    // with silence.
    if (! models.isComplete())
    {
        std::fill_n (destination, numSamples, 0.0f);
        return;
    }

    // Read once per request: all its frames, and the priming rows taken between them, use the same
    // values.
    const Controls c = readControls();

    const std::uint32_t taken = std::min (leftoverCount, numSamples);
    std::copy_n (leftover.data(), taken, destination);
    std::copy (leftover.data() + taken, leftover.data() + leftoverCount, leftover.data());
    leftoverCount -= taken;

    const auto hop = (std::uint32_t) models.timbreInfo.hopSize;
    // While the models catch up, the samples of the last frame handed out pay ahead for the rows before the
    // next one, so each call spends about what its samples pay and the next frame finds little left to do.
    auto payAhead = [this, &c, hop] (std::uint32_t samples)
    {
        // Only matters during a priming spread over frames; a stopped transport takes no priming
        // rows.
        if (! priming.active || samples == 0 || ! engine.isPlaying())
            return;
        priming.handedOut += samples;
        // The target is the row the next frame is expected to play, which is itself left for that
        // frame. The cap is the allowance the next renderFrame will have, so paying ahead moves
        // work forward but never adds to it.
        primeWithin (c, lastRawIndex + 1,
                     std::min (priming.frame * (std::int64_t) hop * primeWorkPerSample,
                               priming.spentByFrame + priming.handedOut * primeWorkPerSample));
    };
    payAhead (taken);
    // Rounded up to whole frames. With a hop of 256, a request for 600 samples and 100 left over,
    // 500 are missing: two frames give 512, and 12 stay for the next request.
    const std::uint32_t frames = (numSamples - taken + hop - 1) / hop;
    for (std::uint32_t k = 0; k < frames; ++k)
        renderFrame (c, (std::int64_t) k, taken, numSamples, destination);
    // Counts only the part of the last frame that went out in this request, 256 - 12 = 244 in the
    // example above; the rest is counted when it leaves the leftover.
    if (frames > 0)
        payAhead (hop - std::min (hop, leftoverCount));

    for (std::uint32_t i = 0; i < numSamples; ++i)
        destination[i] = std::clamp (destination[i], -2.0f, 2.0f);
}

// Advances the models by one row. Without the synthesizer only the pitch generator moves and the
// answer is 0; otherwise the frame lands in synthOutput and the answer is the final pitch in
// cents, tuning included. Rows must come in song order, because each step builds on the state the
// previous one left.
float ResampleSupplyer::stepModels (const Controls& c, std::int64_t rawIndex, float shift, bool withSynth) noexcept
{
    const auto& resource = *engine.audioResource;
    const auto& models = *resource.modelData;
    const auto& f = *models.functions;
    const auto& data = *resource.preComputeData;
    const int hop = models.timbreInfo.hopSize;
    const int rate = models.timbreInfo.sampleRate;
    const auto stride = (size_t) models.timbreInfo.featureStride;
    const auto pitchStride = (size_t) models.pitchInfo.curveStride;
    const auto frameCount = (std::int64_t) (data.timbreFeatures.size() / stride);
    // Rows before the song repeat its first row and rows after it the last, which priming near the
    // start relies on.
    const std::int64_t frameIndex = std::clamp<std::int64_t> (rawIndex, 0, std::max<std::int64_t> (0, frameCount - 1));

    // The pitch step, from the curve's own row (the curve may be shorter than the features).
    const auto pitchRows = (std::int64_t) (data.pitchCurve.size() / pitchStride);
    if (pitchRows > 0)
        std::copy_n (data.pitchCurve.data() + (size_t) std::min (frameIndex, pitchRows - 1) * pitchStride, pitchStride,
                     frameVector.data());
    else
        std::fill_n (frameVector.data(), pitchStride, 0.0f);
    const RealtimePitchFrame pitchFrame { frameVector.data(), c.powerControl, c.fuzziness,
                                          std::max (0, std::min (models.pitchInfo.singerCount - 1, c.styleIndex)) };
    float generated[2] = { 0.0f, 0.0f };
    // Must run before the feature row is built: both inputs share frameVector, and the copy below
    // overwrites the pitch row.
    f.realtimePitchProcess (models.realtimePitch, &pitchFrame, generated);
    if (! withSynth)
        return 0.0f;
    float basePitch = generated[0], vibratoPart = generated[1];

    // Edits replace the generator's answer only after it has run, so its state moves on the same
    // way whether or not a row is edited.
    if (const auto* edits = resource.userModificationData.get(); edits != nullptr && edits->isApplicable)
        if (frameIndex < (std::int64_t) edits->frames.size() && edits->frames[(size_t) frameIndex].isEdited)
        {
            basePitch = edits->frames[(size_t) frameIndex].userPitch;
            vibratoPart = edits->frames[(size_t) frameIndex].userVibrato;
        }

    // The feature row: context columns from the primary matrix, features blended towards the secondary.
    if (frameCount > 0)
    {
        const float* a = data.timbreFeatures.data() + (size_t) frameIndex * stride;
        const auto secondaryRows = (std::int64_t) (data.secondaryTimbreFeatures.size() / stride);
        const float* b = secondaryRows > 0
            ? data.secondaryTimbreFeatures.data() + (size_t) std::min (frameIndex, secondaryRows - 1) * stride
            : a;
        // The first seven columns are context and are never blended; the minimum guards a narrower
        // row.
        std::copy_n (a, std::min<size_t> (7, stride), frameVector.data());
        // Weight 1 gives the primary value, 0.5 the midpoint, and 1.5 goes past the primary by
        // half the difference. Without secondary rows both pointers are equal and the weight has
        // no effect.
        for (size_t j = 7; j < stride; ++j)
            frameVector[j] = b[j] + (a[j] - b[j]) * c.attackWeight;
    }
    else
        std::fill_n (frameVector.data(), stride, 0.0f);

    if (rawIndex >= frameCount)
    {
        // After the song: a silence that never ends. A song that ends in silence goes on with it, so its gate
        // stays as it was at the last row instead of opening again. The time past the end counts the frame's
        // own row: the sample position under it lies a few samples either side of the row's start, by how the
        // host's blocks fell, and rounding it down would move the gate's fade by a whole frame.
        float position = (float) (rawIndex - frameCount) * (float) hop / (float) rate;
        // With a hop of 240 at 24000 Hz a row lasts 0.01 s. If the last row is silent with 0.50 in
        // column 6, the first row past the end gets 0.51 and the one two later 0.53.
        if (frameCount > 0 && std::round (frameVector[0]) == 0.0f)
            position += frameVector[6] + (float) hop / (float) rate;
        // Overwritten only now, since the test above still needs the last row's own value.
        frameVector[0] = 0.0f;
        frameVector[5] = 1000000.0f;
        frameVector[6] = position;
    }

    float p = vibratoPart * c.vibratoFactor + basePitch;
    // The shift goes in before the snapping, while bend, tuning and key come after it and stay
    // continuous. With a kero of 100, a pitch of 340 shifted by 30 snaps from 370 to 400, and a
    // bend of 50 then gives 450. Below 0.05 the division is skipped.
    p += shift;
    if (c.kero >= 0.05f)
        p = std::round (p / c.kero) * c.kero;
    p += c.bendCents;
    p += c.tuningCents;
    p += c.keyCents;
    p = std::clamp (p, -5400.0f, 4800.0f);

    const RealtimeSynthFrame synthFrame {
        frameVector.data(), p,           c.powerControl, std::max (0, std::min (models.groupCount - 1, c.voiceIndex)),
        c.formantControl,   c.airControl
    };
    f.realtimeSynthProcess (models.realtimeSynth, &synthFrame, synthOutput);
    return p;
}

// Plans the rows to run before rawIndex. For row 100 with 20 generator-only rows and 10 for both
// models, priming begins at row 70 and the synthesizer joins at 90. Near the song's start the
// first rows are negative, and stepModels feeds row 0 for them.
void ResampleSupplyer::startPriming (std::int64_t rawIndex, float shift, bool jump) noexcept
{
    const auto& models = *engine.audioResource->modelData;
    const auto size = Kesto::primingSizeOf (models);
    priming.active = true;
    priming.nextRow = rawIndex - size.pitchOnlyRows - size.bothRows;
    priming.synthFrom = rawIndex - size.bothRows;
    priming.atOnce = size.work <= primeAtOnceWork;
    // Held for the whole priming, as the shift's smoother advances only with frames that are
    // played.
    priming.shift = shift;
    priming.frame = 0;
    priming.spent = 0;
    priming.spentByFrame = 0;
    priming.handedOut = 0;
    priming.sinceStart = 0;
    // Landing within a sung row needs a fade, which begins only after the synthesizer's latency,
    // when that row becomes audible. -1 means no fade.
    priming.fadeFrom = landsInsideSinging (rawIndex) ? std::max (0, models.synthLatency) : -1;
    // A jump cuts what sounded before it: that falls to silence over the fade's length instead of at once.
    priming.release = jump && priming.fadeFrom >= 0 ? lastSample : 0.0f;
}

void ResampleSupplyer::primeWithin (const Controls& c, std::int64_t target, std::int64_t allowed) noexcept
{
    // Rows go in order, first those only the generator takes, then those both take. While the frames move on,
    // the rows between the start and the frame now playing are taken too.
    const auto& models = *engine.audioResource->modelData;
    while (priming.nextRow < target)
    {
        const bool withSynth = priming.nextRow >= priming.synthFrom;
        const std::int64_t cost = models.pitchStepWork + (withSynth ? models.synthStepWork : 0);
        // Stops before a row that would overspend. Both amounts count from the start of the
        // priming, so an unspent rest carries over: at 10 spent and 17 allowed a row costing 8
        // waits, and is taken once 18 is allowed.
        if (priming.spent + cost > allowed)
            break;
        priming.spent += cost;
        stepModels (c, priming.nextRow++, priming.shift, withSynth);
    }
}

bool ResampleSupplyer::landsInsideSinging (std::int64_t rawIndex) const noexcept
{
    const auto& resource = *engine.audioResource;
    const auto& data = *resource.preComputeData;
    const auto stride = (size_t) resource.modelData->timbreInfo.featureStride;
    const auto frameCount = (std::int64_t) (data.timbreFeatures.size() / stride);
    // Row 0 does not count, so a song played from its beginning is not faded in. The range tests
    // come first and keep the read within the matrix.
    return rawIndex > 0 && rawIndex < frameCount
        && std::round (data.timbreFeatures[(size_t) rawIndex * stride]) != 0.0f;
}

void ResampleSupplyer::renderFrame (const Controls& c, std::int64_t k, std::uint32_t taken, std::uint32_t numSamples,
                                    float* destination) noexcept
{
    const auto& resource = *engine.audioResource;
    const auto& models = *resource.modelData;
    const auto& data = *resource.preComputeData;
    const int hop = models.timbreInfo.hopSize;
    const int rate = models.timbreInfo.sampleRate;
    const auto stride = (size_t) models.timbreInfo.featureStride;
    const auto frameCount = (std::int64_t) (data.timbreFeatures.size() / stride);

    // Position.
    const double pos = std::trunc ((time * rate / hop + (double) k) * hop + taken);
    // The transport position is advanced by the frames already made and by the leftover samples
    // ahead of them in the destination. A positive offset makes the song later: 480 samples at a
    // hop of 240 select a row two lower.
    const auto posF = (float) (pos - c.timingOffsetSamples);
    // Takes the nearest row: at a hop of 240, sample 359 belongs to row 1 and sample 360 to row 2.
    const auto rawIndex = (std::int64_t) std::round (std::trunc (posF) / (float) hop);
    const std::int64_t frameIndex = std::clamp<std::int64_t> (rawIndex, 0, std::max<std::int64_t> (0, frameCount - 1));

    float smoothedShift = 0.0f;
    if (hop > 0 && pitchShiftSmoother.isSettledAt (c.pitchShift))
        smoothedShift = pitchShiftSmoother.y1;   // what each of the hop steps would give
    else
    {
        auto smoother = pitchShiftSmoother;
        // One shift serves the whole frame, but the smoother still takes a step per sample so that
        // its speed does not depend on the hop.
        for (int i = 0; i < hop; ++i)
            smoothedShift = smoother.step (c.pitchShift);
        pitchShiftSmoother = smoother;
    }

    // Playback that starts (or jumps) here: the generator and the synthesizer first go over the song's rows
    // before it, so the first frame that sounds has its own pitch and level. When the transport stops, frames
    // are stepped as they come.
    const bool playingNow = engine.isPlaying();
    // Block timing may move the row by up to two from the expected one without a restart: after
    // row 100, rows 99 to 103 go on, while 98 or 104 primes again.
    if (playingNow && (! wasPlaying || std::abs (rawIndex - (lastRawIndex + 1)) > 2))
        startPriming (rawIndex, smoothedShift, wasPlaying);
    else if (! playingNow)
        priming.active = false;
    // Updated only after the test above, which needs the previous frame's values to tell a start
    // from a jump.
    wasPlaying = playingNow;
    lastRawIndex = rawIndex;

    bool sounds = true;
    if (priming.active)
    {
        primeWithin (c, rawIndex,
                     priming.atOnce ? std::numeric_limits<std::int64_t>::max()
                                    : priming.frame * (std::int64_t) hop * primeWorkPerSample);
        // The first frame's allowance is zero unless the work is done at once; each later frame
        // adds one hop's worth.
        ++priming.frame;
        priming.spentByFrame = priming.spent;
        priming.handedOut = 0;
        // The frame may sound once every row before its own has been taken; stepModels then takes
        // that row itself.
        sounds = priming.nextRow >= rawIndex;
        priming.active = ! sounds;
        // The first frame that sounds after silent ones fades in (if the start's own fade is not still to come).
        if (sounds && priming.silenced)
            priming.fadeFrom = std::max (priming.fadeFrom, priming.sinceStart);
    }
    priming.silenced = ! sounds;

    float p = 0.0f;
    float* harmonic = synthOutput;
    // The synthesizer's buffer holds the harmonic part first and the noise part from index 256, so
    // a hop must not exceed 256.
    float* noise = synthOutput + 256;
    if (sounds)
        p = stepModels (c, rawIndex, smoothedShift, true);
    else
    {
        std::fill_n (harmonic, hop, 0.0f);
        std::fill_n (noise, hop, 0.0f);
    }
    // The air gain touches the noise part only. It is smoothed through silent frames too, so it is
    // up to date when sound returns.
    if (airGainSmoother.isSettledAt (c.airGainTarget))
    {
        const float gain = airGainSmoother.y1;
        for (int i = 0; i < hop; ++i)
            noise[i] *= gain;
    }
    else
    {
        auto smoother = airGainSmoother;
        for (int i = 0; i < hop; ++i)
            noise[i] *= smoother.step (c.airGainTarget);
        airGainSmoother = smoother;
    }
    // Kept from before the increment: the fades below are placed by the frame's first sample,
    // counted from the start of priming.
    const std::int64_t sinceStart = priming.sinceStart;
    priming.sinceStart += hop;
    if (priming.fadeFrom >= 0)
    {
        // Silent up to where the start is heard, then rising over fadeInSamples.
        for (int i = 0; i < hop; ++i)
        {
            const std::int64_t at = sinceStart + i;
            if (at < priming.fadeFrom)
                harmonic[i] = noise[i] = 0.0f;
            else if (at < priming.fadeFrom + fadeInSamples)
            {
                const float gain = (float) (at - priming.fadeFrom + 1) / (float) fadeInSamples;
                harmonic[i] *= gain;
                noise[i] *= gain;
            }
        }
        if (sinceStart + hop >= priming.fadeFrom + fadeInSamples)
            priming.fadeFrom = -1;
    }

    // In the example of 100 leftover samples and a hop of 256, the second frame begins at 356 and
    // its samples from 600 on go to the leftover.
    const std::int64_t base = (std::int64_t) taken + k * hop;
    for (int i = 0; i < hop; ++i)
    {
        float sample = harmonic[i] + noise[i];
        // The old sound's last value falls linearly to zero: from 0.4 over 100 samples, the first
        // adds 0.396 and the last nothing.
        if (priming.release != 0.0f && sinceStart + i < fadeInSamples)
            sample += priming.release * (1.0f - (float) (sinceStart + i + 1) / (float) fadeInSamples);
        // Includes the release, so another jump during it continues from the level reached.
        lastSample = sample;
        const std::int64_t at = base + i;
        if (at < (std::int64_t) numSamples)
            destination[at] = sample;
        else if (leftoverCount < (std::uint32_t) leftoverSize)
            leftover[leftoverCount++] = sample;
        outputLevel.step (sample);
        harmonicFast.step (harmonic[i] * harmonic[i]);
        harmonicSlow.step (harmonic[i] * harmonic[i]);
    }
    if (sinceStart + hop >= fadeInSamples)
        priming.release = 0.0f;

    if (engine.isPlaying() || engine.isRecording())
        if (auto* counter = engine.frontend.getUsageCounter(); counter != nullptr && outputLevel.value >= 0.01f)
            counter->countVoicedFrames (1);

    if (sounds && ! resource.isIncomplete && resource.frameInfos != nullptr && ! resource.frameInfos->empty())
    {
        // What is heard now entered the synthesizer earlier: a latency of 480 samples at a hop of
        // 240 puts frame 100's record on row 98. The first rows give a negative index, which the
        // test below rejects.
        const std::int64_t heard = frameIndex - models.synthLatency / hop;
        float h = 0.0f;
        auto& infos = *resource.frameInfos;
        if (heard >= 0 && heard < frameCount && heard < (std::int64_t) infos.size()
            && heard < (std::int64_t) data.frameValues.size())
        {
            h = data.frameValues[(size_t) heard];
            RozovAR::View::RozovARFrameInfo record;
            record.renderedAtMs = juce::Time::currentTimeMillis();
            record.frameValue = h;
            // The tuning is taken out again, so the recorded pitch does not move with the
            // reference.
            record.pitchCents = p - c.tuningCents;
            record.outputLevel = outputLevel.value;
            record.harmonicLevel = std::sqrt (harmonicFast.value);
            RozovAR::View::RozovARFrameInfo::store (infos[(size_t) heard], record);
        }
        // Outside the song h is 0, so the monitors show no frame value and the bare shift. Frames
        // silent for priming skip this and leave the previous values standing.
        engine.monitoredFrameValue.store (h, std::memory_order_relaxed);
        engine.monitoredShiftedValue.store (smoothedShift + h, std::memory_order_relaxed);
        engine.monitoredHarmonicLevel.store (std::sqrt (harmonicSlow.value), std::memory_order_relaxed);
    }
}
