#pragma once
// The ids of the instrument's parameters: the sixteen public ones in host order and the two private
// ones. The engine reads values by these ids through its frontend; the processor declares the
// parameters.
#include <juce_core/juce_core.h>

namespace ParameterIds
{
inline const juce::Identifier pitchShift { "pitchShift" };
inline const juce::Identifier power { "power" };
inline const juce::Identifier presence { "presence" };
inline const juce::Identifier outGain { "outGain" };
inline const juce::Identifier air { "air" };
inline const juce::Identifier singerStyle { "singerStyle" };
inline const juce::Identifier kero { "kero" };
inline const juce::Identifier fuzzy { "fuzzy" };
inline const juce::Identifier attack { "attack" };
inline const juce::Identifier timing { "timing" };
inline const juce::Identifier keepVoicing { "keepVoicing" };
inline const juce::Identifier guideTone { "guideTone" };
inline const juce::Identifier formant { "formant" };
inline const juce::Identifier vibrato { "vibrato" };
inline const juce::Identifier key { "key" };
inline const juce::Identifier tuning { "tuning" };

// private parameters (never shown to the host or saved)
inline const juce::Identifier voice { "voice" };
inline const juce::Identifier style { "style" };
}   // namespace ParameterIds
