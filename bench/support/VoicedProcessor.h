#pragma once
// A processor singing a voice of realistic size over the three-minute song with a guide note held, its
// play head moving a block at a time: the whole block as a host calls it, for the processor benchmarks.
#include "bench/support/RealisticVoice.h"
#include "engine/runtime/RenderResource.h"
#include "plugin/RozovArAudioProcessor.h"
#include "plugin/SequenceSourceInfoPostman.h"
#include "plugin/editor/PitchEditorModel.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <mutex>

namespace qobench
{
constexpr double kBlockSeconds48k512 = 512.0 / 48000.0;

struct MovingPlayHead : juce::AudioPlayHead
{
    explicit MovingPlayHead (double start = 10.0)
        : seconds (start)
    {
    }
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo p;
        p.setTimeInSeconds (seconds);
        p.setIsPlaying (true);
        return p;
    }
    void advance() noexcept { seconds = seconds > 170.0 ? 10.0 : seconds + kBlockSeconds48k512; }
    double seconds;
};

/** Prepares the processor (48 kHz, blocks of 512) and asks for the voice's build and, at once, for its song as
    the editor's note source; neither build is waited for. */
inline void requestVoiceAndSong (RozovArAudioProcessor& processor, const RealisticVoice& voice)
{
    processor.prepareToPlay (48000.0, 512);
    processor.getEngine().requestBuildWithConfig (voice.config);
    SequenceSourceInfo source;
    source.type = SequenceSourceType::DornNote;
    source.filePath = "__bench_song__";
    source.trackNumber = 1;
    source.notes = voice.notes;
    processor.getSequenceSourceInfoPostman().loadSequenceSource (source, SequenceSourceOrigin::Editor, 0);
}

/** The voice first, then the song on it, each build made current before the next request; the voice's
    files are read by this processor's own build (the voice's loaded models are not used). */
struct VoicedProcessor
{
    /** afterVoice, when given, runs once the voice is current, before the song is asked for. */
    explicit VoicedProcessor (const RealisticVoice& voice, double startSeconds = 10.0,
                              const std::function<void()>& afterVoice = {})
        : head (startSeconds)
    {
        processor.setPlayHead (&head);
        processor.prepareToPlay (48000.0, 512);
        processor.getEngine().requestBuildWithConfig (voice.config);
        if (! waitUntilRendered (false))
            return;
        if (afterVoice)
            afterVoice();
        SequenceSourceInfo source;
        source.type = SequenceSourceType::DornNote;
        source.filePath = kLyricEditorSourcePath;
        source.notes = voice.notes;
        processor.getSequenceSourceInfoPostman().loadSequenceSource (source, SequenceSourceOrigin::Editor, 0);
        ready = waitUntilRendered (true);
        midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);   // the held guide note
        processBlock();
    }
    ~VoicedProcessor() { processor.setPlayHead (nullptr); }

    /** Blocks and the message loop until the newest build's complete resource is the one the audio side
        renders (with frames when asked) and the pitch editor's data-set builds for it have ended, at most about
        a minute: a build still running would share the measured core. */
    bool waitUntilRendered (bool withFrames)
    {
        for (int i = 0; i < 12000; ++i)
        {
            processBlock();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            auto& engine = processor.getEngine();
            const auto* rendered = engine.getAudioResource();
            uint64_t currentSerial = 0;
            if (const auto current = engine.getCurrentResource())
                currentSerial = current->jobSerial;
            // Both sides: the audio thread renders it and the message thread has made it current.
            if (rendered != nullptr && ! rendered->isIncomplete && rendered->jobSerial == engine.getNewestJobSerial()
                && currentSerial == rendered->jobSerial && engine.getNumBuildJobs() == 0 && ! engine.isBuilding()
                && processor.getPitchEditorModel().getNumJobs() == 0
                && (! withFrames || ! rendered->preComputeData->timbreFeatures.empty()))
                return true;
        }
        return false;
    }

    void processBlock()
    {
        processor.processBlock (buffer, midi);
        head.advance();
    }

    /** The engine's part of processBlock alone: hand-over, transport, controllers, voice, block end. */
    void voicePath()
    {
        auto& engine = processor.getEngine();
        engine.beginAudioBlock();
        engine.setTransport (head.seconds, true, true, false);
        engine.readControllers (midi);
        engine.renderVoice (buffer, 2);
        engine.endAudioBlock();
        head.advance();
    }

    RozovArAudioProcessor processor;
    MovingPlayHead head;
    juce::AudioBuffer<float> buffer { 2, 512 };
    juce::MidiBuffer midi;
    bool ready = false;
};
}   // namespace qobench
