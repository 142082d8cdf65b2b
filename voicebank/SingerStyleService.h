#pragma once
// What the processor needs of the voice-bank loading service when the host or a control changes
// "singerStyle": find the singer style recorded for an index of the loaded voice bank, and ask for it.
#include <juce_core/juce_core.h>

namespace VoiceBank
{
class SingerStyleService
{
public:
    virtual ~SingerStyleService() = default;

    /** The GUID of the singer style recorded for an index in the voice bank with this vdef GUID, looked up under
        the service's own lock; empty when the bank or the index is unknown. */
    virtual juce::String findSingerStyleGuid (const juce::String& vdefGuid, int singerStyleIndex) = 0;

    /** Asks the service to load a singer style. */
    virtual void requestSingerStyle (const juce::String& vdefGuid, const juce::String& singerStyleGuid) = 0;
};
}   // namespace VoiceBank
