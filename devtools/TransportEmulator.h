#pragma once
// The developer's transport emulator: under the framework's standalone window, which has no host transport, it
// lets a developer play, record, rewind and speed up the play position the audio callback sees. The menu writes
// the settings on the message thread; the audio thread reads them and keeps the origin and the elapsed time.
// Every field is atomic, so neither side ever sees a torn value.
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

class TransportEmulator
{
public:
    std::atomic<bool> enabled { false };
    std::atomic<bool> resetRequested { false };
    std::atomic<double> origin { 0.0 };    // written by the audio thread on a reset
    std::atomic<double> elapsed { 0.0 };   // written by the audio thread
    std::atomic<double> speedRatio { 1.0 };
    std::atomic<bool> playing { false };
    std::atomic<bool> recording { false };
    const bool timeOverride = true;

    TransportEmulator() = default;
    ~TransportEmulator() { selfToken.reset(); }

    /** The "Transport Emulator" menu, built anew each time it opens (message thread): "Active", then "Playing"
        and "Recording", then the position reset and the three speed ratios, each enabled while active. A tick
        item sets the opposite of the tick it showed; an item chosen after the emulator is gone does nothing. */
    juce::PopupMenu createMenu();

    // The menu's items (message thread).
    void toggleEnabled() noexcept { enabled.store (! enabled.load()); }
    void requestResetToZero() noexcept { resetRequested.store (true); }
    void setSpeedRatio (double ratio) noexcept { speedRatio.store (ratio); }
    void togglePlaying() noexcept { playing.store (! playing.load()); }
    void toggleRecording() noexcept { recording.store (! recording.load()); }

    /** Audio thread: when enabled, replaces the position's play and record flags with the emulator's, takes a
        requested reset (the origin becomes the position's time, 0 without one), and replaces the time with the
        elapsed time since the origin times the speed ratio. A disabled emulator changes nothing. Answers whether
        it was enabled. */
    bool apply (juce::AudioPlayHead::PositionInfo& position) noexcept
    {
        if (! enabled.load (std::memory_order_relaxed))
            return false;

        position.setIsPlaying (playing.load (std::memory_order_relaxed));
        position.setIsRecording (recording.load (std::memory_order_relaxed));

        const double hostTime = position.getTimeInSeconds().orFallback (0.0);
        if (resetRequested.load (std::memory_order_relaxed) && resetRequested.exchange (false))
            origin.store (hostTime, std::memory_order_relaxed);

        if (timeOverride)
        {
            const double e = hostTime - origin.load (std::memory_order_relaxed);
            elapsed.store (e, std::memory_order_relaxed);
            position.setTimeInSeconds (e * speedRatio.load (std::memory_order_relaxed));
        }
        return true;
    }

private:
    std::shared_ptr<TransportEmulator*> selfToken { std::make_shared<TransportEmulator*> (this) };

    JUCE_DECLARE_NON_COPYABLE (TransportEmulator)
};
