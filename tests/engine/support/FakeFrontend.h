/*
 * Stands in for the engine's host side: it answers the engine's queries from values a test sets
 * and keeps part of what the engine reports back. Parameter reads go through one linear search
 * over an array the constructor fills with defaults. Latencies, counts and build results flow the
 * other way, into atomics and a mutex-guarded list. Suspend requests, analytics events and
 * host-note collection are ignored.
 */
#pragma once
// A frontend for engine tests: parameters by id in fixed storage (read without allocating), the
// host-track record, and a record of every call the engine makes.
#include "analytics/MyAnalyticsData.h"
#include "engine/RozovAREngine.h"
#include "engine/records/ParameterIds.h"
#include "engine/runtime/RenderResource.h"

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

namespace enginetest
{
class FakeFrontend : public RozovAREngine::IRozovARFrontend
{
public:
    FakeFrontend()
    {
        // Points the base class at this object's own record, so a test can edit hostState
        // directly.
        hostSequenceState = &hostState;
        // The processor's defaults.
        set (ParameterIds::pitchShift, 0.0f);
        set (ParameterIds::power, 50.0f);
        set (ParameterIds::presence, 50.0f);
        set (ParameterIds::outGain, 0.0f);
        set (ParameterIds::air, 50.0f);
        set (ParameterIds::kero, 0.0f);
        set (ParameterIds::fuzzy, 0.0f);
        set (ParameterIds::attack, 50.0f);
        set (ParameterIds::timing, 0.0f);
        set (ParameterIds::keepVoicing, 0.0f);
        set (ParameterIds::formant, 50.0f);
        set (ParameterIds::vibrato, 50.0f);
        set (ParameterIds::key, 0.0f);
        set (ParameterIds::tuning, 440.0f);
    }

    void set (const juce::Identifier& id, float value)
    {
        // Takes the slot that already holds the id, or else the first empty one. Slots fill from
        // the front and are never cleared, so an empty slot means the id is not stored further on.
        // With all 24 slots taken, a new id is dropped without a sign.
        for (auto& p : parameters)
            if (p.id == id.toString() || p.id.isEmpty())
            {
                p.id = id.toString();
                p.value.store (value);
                return;
            }
    }

    bool hasParameter (juce::StringRef id) const override { return find (id) != nullptr; }
    float getParameterValue (juce::StringRef id, float fallback) const override
    {
        const auto* p = find (id);
        return p != nullptr ? p->value.load() : fallback;
    }
    // Null even for ids that hasParameter confirms: values can be had only through
    // getParameterValue.
    juce::RangedAudioParameter* getParameter (juce::StringRef) const override { return nullptr; }
    int getVoiceIndex() const override { return voiceIndex.load(); }
    int getStyleIndex() const override { return styleIndex.load(); }
    bool isHostSequenceActive() const override { return false; }
    bool isHostSequenceFollowed() const override { return false; }
    void collectHostNotes (int*, int, float, double, double) override {}
    void setRenderSuspended (bool) override {}
    void setLatencySamples (int samples) override { latencySamples.store (samples); }
    void setLatencySeconds (float seconds) override { latencySeconds.store (seconds); }
    void reportAnalyticsEvent (int, const juce::var&) override {}
    VoiceSynthUsageCounter* getUsageCounter() override { return &usage; }
    void renderResourceBuildStarted() override { ++buildsStarted; }
    void renderResourceSwappedOnAudioThread() override { ++swaps; }
    void renderResourceChanged() override { ++changes; }
    void renderResourceBuilt (const RozovAREngine::RenderResourceBuildResult& result) override
    {
        const std::lock_guard<std::mutex> lock (resultsMutex);
        results.push_back (result);
    }

    std::vector<RozovAREngine::RenderResourceBuildResult> copyResults()
    {
        // Copies under the lock, so the caller can walk its list while further builds append to
        // results.
        const std::lock_guard<std::mutex> lock (resultsMutex);
        return results;
    }

    std::atomic<int> voiceIndex { 0 }, styleIndex { 0 };
    // Starts at -1, so a reported latency of 0 differs from no report yet.
    std::atomic<int> latencySamples { -1 };
    std::atomic<float> latencySeconds { -1.0f };
    std::atomic<int> buildsStarted { 0 }, swaps { 0 }, changes { 0 };
    std::atomic<std::int64_t> totalVoiced { 0 };
    // Must stay declared after totalVoiced, which its constructor takes: members are initialised
    // in declaration order.
    VoiceSynthUsageCounter usage { totalVoiced };
    RozovAREngine::HostSequenceState hostState;

private:
    struct Parameter
    {
        juce::String id;
        std::atomic<float> value { 0.0f };
    };
    const Parameter* find (juce::StringRef id) const noexcept
    {
        // Unused slots are skipped, so an empty id finds nothing and the caller gets its fallback.
        for (const auto& p : parameters)
            if (p.id.isNotEmpty() && p.id == id)
                return &p;
        return nullptr;
    }

    std::array<Parameter, 24> parameters;
    std::mutex resultsMutex;
    std::vector<RozovAREngine::RenderResourceBuildResult> results;
};
}   // namespace enginetest
