#pragma once
// An audio device for window tests of the framework's standalone window: added to its device manager as a device
// type of its own, it calls the player back from its own thread at real-time pace and keeps what it is given.
#include "devtools/TransportEmulator.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace qotest
{
constexpr double pacedSampleRate = 44100.0;
constexpr int pacedBlockSize = 512;

/** An output device that calls its callback from its own thread at real-time pace and keeps the first channel of
    what it is given. It also notes the block at which the transport emulator's reset and play took effect, which
    the audio thread alone sees. */
class PacedDevice : public juce::AudioIODevice, private juce::Thread
{
public:
    PacedDevice (const TransportEmulator* emulatorToWatch, int maximumSeconds)
        : juce::AudioIODevice ("Paced output", "Paced"), juce::Thread ("Paced output"), emulator (emulatorToWatch)
    {
        kept.resize ((size_t) (maximumSeconds * pacedSampleRate), 0.0f);
    }
    ~PacedDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { pacedSampleRate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { pacedBlockSize }; }
    int getDefaultBufferSize() override { return pacedBlockSize; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override
    {
        opened = true;
        return {};
    }
    void close() override
    {
        stop();
        opened = false;
    }
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (newCallback == nullptr || isThreadRunning())
            return;
        newCallback->audioDeviceAboutToStart (this);
        callback = newCallback;
        startThread (juce::Thread::Priority::high);
    }
    void stop() override
    {
        stopThread (10000);
        if (auto* c = callback.exchange (nullptr))
            c->audioDeviceStopped();
    }
    bool isPlaying() override { return isThreadRunning(); }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return pacedBlockSize; }
    double getCurrentSampleRate() override { return pacedSampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return 3; }
    juce::BigInteger getActiveInputChannels() const override { return 0; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    /** Samples kept so far. */
    size_t getNumKept() const noexcept { return written.load(); }
    const std::vector<float>& getKept() const noexcept { return kept; }
    /** The first kept sample of the block in which the reset, and then playing, took effect; -1 before. */
    long long getResetSample() const noexcept { return resetSample.load(); }
    long long getPlaySample() const noexcept { return playSample.load(); }

private:
    void run() override
    {
        juce::AudioBuffer<float> buffer (2, pacedBlockSize);
        const auto startMs = juce::Time::getMillisecondCounterHiRes();
        long long blocks = 0;
        while (! threadShouldExit())
        {
            // Real-time pace: block n starts n block lengths after the first.
            const auto due = startMs + (double) blocks * pacedBlockSize * 1000.0 / pacedSampleRate;
            const auto now = juce::Time::getMillisecondCounterHiRes();
            if (due > now)
            {
                wait ((int) std::ceil (due - now));
                continue;
            }
            auto* c = callback.load();
            if (c == nullptr)
                break;
            const bool resetPending = emulator != nullptr && emulator->resetRequested.load();
            float* outputs[] = { buffer.getWritePointer (0), buffer.getWritePointer (1) };
            c->audioDeviceIOCallbackWithContext (nullptr, 0, outputs, 2, pacedBlockSize, {});
            const auto at = written.load();
            if (emulator != nullptr)
            {
                if (resetPending && ! emulator->resetRequested.load() && resetSample.load() < 0)
                    resetSample = (long long) at;
                if (resetSample.load() >= 0 && emulator->playing.load() && playSample.load() < 0)
                    playSample = (long long) at;
            }
            const auto n = std::min ((size_t) pacedBlockSize, kept.size() - at);
            std::copy (outputs[0], outputs[0] + n, kept.begin() + (std::ptrdiff_t) at);
            written = at + n;
            ++blocks;
        }
    }

    const TransportEmulator* emulator;
    std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
    bool opened = false;
    std::vector<float> kept;
    std::atomic<size_t> written { 0 };
    std::atomic<long long> resetSample { -1 }, playSample { -1 };
};

class PacedDeviceType : public juce::AudioIODeviceType
{
public:
    PacedDeviceType (const TransportEmulator* e, int seconds, PacedDevice*& made)
        : juce::AudioIODeviceType ("Paced"), emulator (e), maximumSeconds (seconds), lastMade (made)
    {
    }
    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        return wantInputNames ? juce::StringArray() : juce::StringArray ("Paced output");
    }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        return device != nullptr && ! asInput ? 0 : -1;
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String&) override
    {
        if (outputName != "Paced output")
            return nullptr;
        lastMade = new PacedDevice (emulator, maximumSeconds);
        return lastMade;
    }

private:
    const TransportEmulator* emulator;
    int maximumSeconds;
    PacedDevice*& lastMade;
};
}   // namespace qotest
