#pragma once
// The instrument's sixteen public parameters (the host's list, in host order), the ids of the two private
// ones, and PluginParameter_v1: reference copies of the public parameters that normalise the "Parameters"
// tree when the plug-in state is saved or restored.
#include "engine/records/ParameterIds.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <memory>
#include <vector>

/** The value-to-text and text-to-value functions of the public parameters that have their own. A maximum
    length greater than 0 cuts the text to that many characters where the parameter allows it. */
namespace ParameterText
{
juce::String pitchShiftToText (float value, int maximumLength);
float pitchShiftFromText (const juce::String& text);
juce::String powerToText (int value, int maximumLength);
juce::String outGainToText (float value, int maximumLength);
juce::String timingToText (float value, int maximumLength);
juce::String keyToText (int value, int maximumLength);
juce::String tuningToText (float value, int maximumLength);
}   // namespace ParameterText

class PluginParameter_v1
{
public:
    using ParameterList = std::vector<std::unique_ptr<juce::RangedAudioParameter>>;

    /** The type of the public parameters' tree. */
    static inline const juce::Identifier treeType { "Parameters" };

    /** Builds the reference parameters (never attached to a processor, so always at their defaults). */
    PluginParameter_v1();

    /** The sixteen public parameters in host order; new objects on every call. */
    static ParameterList createPublicParameterList();

    /** Normalises a restored "Parameters" tree in place: missing children and values get defaults, values are
        snapped to their ranges, children are sorted by id, "version" becomes 1. Other trees are left alone. */
    void restoreParameters (juce::ValueTree& saved) const;

    /** Normalises a copy of the public tree before it is saved (same rules as a restore). */
    void prepareParametersForSave (juce::ValueTree& copy) const;

    /** The reference parameter of an id, or nullptr. */
    const juce::RangedAudioParameter* getReference (const juce::String& id) const;

    /** Snaps a value to a parameter's range and step; a value that is not a number becomes the default. */
    static float snapToRange (const juce::RangedAudioParameter& parameter, float value);

private:
    void snapValueOf (juce::ValueTree& child, const juce::RangedAudioParameter& reference) const;
    static void sortChildrenById (juce::ValueTree& tree);

    ParameterList references;
    std::map<juce::String, juce::RangedAudioParameter*> referencesById;
};
