#pragma once
// The private interface by which a walker of the host project recognises this system's instrument: the edit
// controller of the instrument's VST3 build answers it, and its one operation gives the audio processor behind
// that controller. The extension only tests for it; the instrument's host bridge compares the processor with
// itself to find its own track.
#include "extension/platform/HostInterfaces.h"

namespace juce
{
class AudioProcessor;
}

namespace Steinberg
{
class IJUCESKIVST3Private : public FUnknown
{
public:
    /** 3: the audio processor behind the edit controller; no reference is involved. */
    virtual juce::AudioProcessor* PLUGIN_API getAudioProcessor() = 0;

    using IID = InterfaceId<0x8EF21080, 0x67A8DE15, 0x7687EC5F, 0x126671EA>;
};
}   // namespace Steinberg
