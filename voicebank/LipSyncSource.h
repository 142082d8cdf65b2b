#pragma once
// What the lip-sync animation asks of the instrument: after getLipSyncPhonemes() the phonemes of the note
// sounding at the play position ("k-a") and the output level. Called and read on the message thread.
#include <juce_core/juce_core.h>

namespace VoiceBank
{
class LipSyncSource
{
public:
    virtual ~LipSyncSource() = default;
    /** Updates phonemes and level. */
    virtual void getLipSyncPhonemes() = 0;

    juce::String phonemes;
    float level = 0.0f;
};
}   // namespace VoiceBank
