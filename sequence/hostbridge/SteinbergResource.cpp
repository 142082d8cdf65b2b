/*
 * Holds counted references to the host's classes, its project information, the current project and
 * the processor's own track, all guarded by one mutex. bindHostContext fills them in that order
 * from the host context, and setProject replaces the project later. Methods ending in Locked
 * expect the caller to hold the mutex, while the others take it themselves.
 */
#include "sequence/hostbridge/SteinbergResource.h"

using namespace Steinberg;

namespace QO
{
namespace JuceSkiBridge
{
namespace
{
// The new reference is added before the old one is released, because releasing the old object
// could otherwise destroy the new one if it was kept alive only through it.
template <typename Interface>
void assign (Interface*& field, Interface* value)
{
    if (field == value)
        return;
    if (value != nullptr)
        value->addRef();
    if (field != nullptr)
        field->release();
    field = value;
}

// The added reference is taken while the caller holds the lock, so the result stays valid after
// unlocking even if the field is replaced. A null field gives an empty pointer.
template <typename Interface>
IPtr<Interface> withReference (Interface* value)
{
    return IPtr<Interface> (value);
}
}   // namespace

SteinbergResource::~SteinbergResource()
{
    // The cast is needed because the template cannot deduce Interface from a bare nullptr.
    assign (ownTrack, static_cast<ITrack2*> (nullptr));
    assign (project, static_cast<IProject*> (nullptr));
    assign (projectInformation, static_cast<IProjectInformation*> (nullptr));
    assign (hostClasses, static_cast<IHostClasses*> (nullptr));
}

bool SteinbergResource::bindHostContext (FUnknown* context)
{
    const std::lock_guard<std::mutex> lock (mutex);
    IHostClasses* classes = nullptr;
    if (context == nullptr
        || context->queryInterface (IHostClasses::IID::toTUID(), reinterpret_cast<void**> (&classes)) != kResultOk)
        classes = nullptr;
    // Adopts the reference that queryInterface added; assign adds a separate one for the field.
    // Binding the same host classes again returns early and keeps the project and the own track.
    const IPtr<IHostClasses> answered (classes, false);
    if (classes == hostClasses)
        return hostClasses != nullptr;

    assign (hostClasses, classes);
    if (hostClasses == nullptr)
    {
        // Going through setProjectLocked also drops the own track, which a plain assign of the
        // project would leave behind.
        setProjectLocked (nullptr);
        assign (projectInformation, static_cast<IProjectInformation*> (nullptr));
        return false;
    }
    IProjectInformation* information = nullptr;
    if (hostClasses->getHostInterface (IProjectInformation::IID::toTUID(), reinterpret_cast<void**> (&information))
        != kResultOk)
        information = nullptr;
    const IPtr<IProjectInformation> obtained (information, false);
    assign (projectInformation, information);
    // Without project information the project becomes null, but the binding still counts as
    // successful because the host classes are there.
    setProjectLocked (projectInformation != nullptr ? projectInformation->getCurrentProject() : nullptr);
    return true;
}

IPtr<IProject> SteinbergResource::currentProject()
{
    const std::lock_guard<std::mutex> lock (mutex);
    return withReference (project);
}

IPtr<IHostClasses> SteinbergResource::boundHostClasses()
{
    const std::lock_guard<std::mutex> lock (mutex);
    return withReference (hostClasses);
}

IPtr<IProjectInformation> SteinbergResource::boundProjectInformation()
{
    const std::lock_guard<std::mutex> lock (mutex);
    return withReference (projectInformation);
}

void SteinbergResource::setProject (IProject* newProject)
{
    const std::lock_guard<std::mutex> lock (mutex);
    setProjectLocked (newProject);
}

void SteinbergResource::setProjectLocked (IProject* newProject)
{
    // The own track belongs to the project it was found in: a changed or closed project must not keep it.
    if (newProject != project)
        assign (ownTrack, static_cast<ITrack2*> (nullptr));
    assign (project, newProject);
}

// The mutex must already be held, as findOwnHostTrack does during its search; the resource then
// keeps a reference until the track is replaced or the project changes.
void SteinbergResource::setOwnTrackLocked (ITrack2* track)
{
    assign (ownTrack, track);
}
}   // namespace JuceSkiBridge

JuceSkiBridgeClient::JuceSkiBridgeClient()
    : steinbergResource (std::make_shared<JuceSkiBridge::SteinbergResource>())
{
}

JuceSkiBridgeClient::~JuceSkiBridgeClient() = default;
}   // namespace QO
