#pragma once
// The singer's lip-sync animation: a flip-book of pictures stepped on a fixed 41 ms tick and drawn scaled into
// the player. `load` reads a vmot file's small header at once (its picture shows while loading); a thread of
// the player's own reads the frames and hands the finished animation over under the player's lock. Painting
// and ticking only try that lock, so the message thread never waits for the loader.
#include "voicebank/LipSyncSource.h"
#include "voicebank/VmotResource.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace VoiceBank
{
class VmotPlayer : public juce::Component, public juce::Timer
{
public:
    /** What the processor keeps up to date with the note at the play position (one interface, declared with
        the voice-bank services). The player holds none and asks none. */
    using LipSyncSource = VoiceBank::LipSyncSource;

    /** The loader thread, "Vmot Resource Load Thread". It looks for a stop request between steps and between
        frames; a stopped run hands nothing over and keeps nothing half-built. */
    class AsyncFileLoader : public juce::Thread
    {
    public:
        explicit AsyncFileLoader (VmotPlayer& owner);
        /** Asks the thread to stop and waits until it has. */
        ~AsyncFileLoader() override;

        void run() override;

        /** Asks a running thread to stop and waits until it has ended, however long the step it is in. */
        void stopAndWait();

        juce::String path;   // set only while the thread is not running; emptied after a hand-over

    private:
        VmotPlayer& owner;

        JUCE_DECLARE_NON_COPYABLE (AsyncFileLoader)
    };

    static constexpr int tickIntervalMs = 41;

    VmotPlayer();
    ~VmotPlayer() override;

    /** Reads the header of a vmot file at `path` (none for a folder or a file that is no vmot file), shows its
        picture as the loading image, and starts the loader on `path`. Waits for a running loader to end first. */
    void load (const juce::String& path);

    /** Stops a running load and waits until it has ended; it hands nothing over. The animation shown stays. */
    void stopLoading();

    /** Makes `newResource` (or none) the animation and frees the previous one. Waits for the lock. */
    void resetResource (std::unique_ptr<VmotResource> newResource);

    void setLoadingImage (const juce::Image& image);
    void setImagePlacement (juce::RectanglePlacement placement);

    /** Rewinds to the first tick of the cycle; starts or stops the tick. */
    void setPlaying (bool shouldPlay);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    const VmotHeader* getHeader() const noexcept { return header.get(); }
    const juce::Image& getLoadingImage() const noexcept { return loadingImage; }
    uint32_t getFrameCounter() const noexcept { return frameCounter; }
    double getPlaybackProgress() const noexcept { return playbackProgress; }
    bool isLoading() const { return loader->isThreadRunning(); }
    const juce::ProgressBar& getProgressBar() const noexcept { return *progressBar; }

    /** Calls `inspect` with the animation (or null) under the lock. Message thread. */
    void inspectResource (const std::function<void (const VmotResource*)>& inspect);

    /** The lock that guards the animation, for tests that hold it across a paint. */
    std::mutex& getResourceLock() noexcept { return lock; }

private:
    juce::Image loadingImage;
    juce::RectanglePlacement imagePlacement { juce::RectanglePlacement::centred };
    std::unique_ptr<VmotHeader> header;
    std::unique_ptr<VmotResource> resource;
    uint32_t frameCounter = 0;
    std::unique_ptr<AsyncFileLoader> loader;
    std::unique_ptr<juce::ProgressBar> progressBar;
    double playbackProgress = 0.0;
    std::mutex lock;

    JUCE_DECLARE_NON_COPYABLE (VmotPlayer)
};
}   // namespace VoiceBank
