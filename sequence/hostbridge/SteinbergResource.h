#pragma once
// What the instrument holds of the host's project when it runs inside a host with project-extension interfaces:
// the host classes, the project information, the current project and the instrument's own track, each holding one
// reference, and the latest notes of the own track. JuceSkiBridgeClient is the processor's base that holds it.
#include "sequence/hostbridge/HostSequenceNote.h"

#include "extension/platform/HostInterfaces.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace juce
{
class AudioProcessor;
}

namespace QO
{
namespace JuceSkiBridge
{
class SteinbergResource
{
public:
    SteinbergResource() = default;
    ~SteinbergResource();
    SteinbergResource (const SteinbergResource&) = delete;
    SteinbergResource& operator= (const SteinbergResource&) = delete;

    /** Serialises walks of the project (findOwnHostTrack holds it for its whole walk) with changes of the bound
        host context. The accessors below take it themselves: never call them while holding it. */
    std::mutex mutex;

    /** Binds the host classes that a host context answers (none when the context is null or refuses them). When
        they differ from the bound ones, the project information and its current project are read again from
        them, or cleared when there are none. Answers whether host classes are bound. */
    bool bindHostContext (Steinberg::FUnknown* context);

    /** The bound project with a reference for the caller; null when none is bound. */
    Steinberg::IPtr<Steinberg::IProject> currentProject();
    Steinberg::IPtr<Steinberg::IHostClasses> boundHostClasses();
    Steinberg::IPtr<Steinberg::IProjectInformation> boundProjectInformation();

    /** Binds a project; a project other than the bound one forgets the own track found in the old one. */
    void setProject (Steinberg::IProject* project);

    /** The own-track cache; hold the mutex. The track holds one reference while cached. */
    Steinberg::ITrack2* getOwnTrackLocked() const noexcept { return ownTrack; }
    void setOwnTrackLocked (Steinberg::ITrack2* track);

    /** The processor's latest host notes; hold the mutex. */
    std::shared_ptr<const std::vector<HostSequenceNote>> hostNotes;

private:
    void setProjectLocked (Steinberg::IProject* project);

    Steinberg::IHostClasses* hostClasses = nullptr;
    Steinberg::IProjectInformation* projectInformation = nullptr;
    Steinberg::IProject* project = nullptr;
    Steinberg::ITrack2* ownTrack = nullptr;
};
}   // namespace JuceSkiBridge

/** The processor's base through which the host bridge reaches its resource (a cross-cast from the processor). */
class JuceSkiBridgeClient
{
public:
    JuceSkiBridgeClient();
    virtual ~JuceSkiBridgeClient();

    const std::shared_ptr<JuceSkiBridge::SteinbergResource>& getSteinbergResource() const noexcept
    {
        return steinbergResource;
    }

    /** The processor that owns this client: set once its construction has made everything the bridge may reach,
        null again from the part of its teardown where it stops answering. Any thread may read it. */
    juce::AudioProcessor* getOwningProcessor() const noexcept
    {
        return owningProcessor.load (std::memory_order_acquire);
    }
    void setOwningProcessor (juce::AudioProcessor* processor) noexcept
    {
        owningProcessor.store (processor, std::memory_order_release);
    }

private:
    std::shared_ptr<JuceSkiBridge::SteinbergResource> steinbergResource;
    std::atomic<juce::AudioProcessor*> owningProcessor { nullptr };
};
}   // namespace QO
