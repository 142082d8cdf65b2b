#include "plugin/PitchSequenceJson.h"

#include <cmath>

namespace PitchSequenceJson
{
juce::var build (const std::vector<QO::TimeBasedPitchFrame>& frames)
{
    juce::Array<juce::var> pitchSequence;
    for (size_t i = 0; i < frames.size(); ++i)
    {
        if (! frames[i].applicable)
            continue;
        auto* entry = new juce::DynamicObject();
        const juce::var entryValue (entry);
        entry->setProperty ("pitch", (double) frames[i].pitch);
        entry->setProperty ("applicable", true);
        entry->setProperty ("position", (juce::int64) i);
        pitchSequence.add (entryValue);
    }

    auto* sequence = new juce::DynamicObject();
    const juce::var sequenceValue (sequence);
    sequence->setProperty ("timeFramePeriodSeconds", framePeriodSeconds);
    sequence->setProperty ("numFramesOverallSequence", (juce::int64) frames.size());
    sequence->setProperty ("pitchSequence", pitchSequence);

    auto* root = new juce::DynamicObject();
    const juce::var rootValue (root);
    root->setProperty ("TimeBasedPitchSequence", sequenceValue);
    return rootValue;
}

void write (const std::vector<QO::TimeBasedPitchFrame>& frames, juce::MemoryBlock& block)
{
    juce::MemoryOutputStream out (block, false);
    juce::JSON::writeToStream (out, build (frames), true, 15);
    out.flush();
}

namespace
{
bool isFiniteNumber (const juce::var& value)
{
    return (value.isInt() || value.isInt64() || value.isDouble()) && std::isfinite ((double) value);
}
}   // namespace

juce::var withFiniteNumbersOnly (const juce::var& sequence)
{
    auto* source = sequence.getDynamicObject();
    if (source == nullptr)
        return {};
    for (const char* key : { "timeFramePeriodSeconds", "numFramesOverallSequence" })
        if (sequence.hasProperty (key) && ! isFiniteNumber (sequence[key]))
            return {};
    auto* object = new juce::DynamicObject();
    const juce::var result (object);
    for (const auto& property : source->getProperties())
        object->setProperty (property.name, property.value);
    juce::Array<juce::var> kept;
    if (const auto* entries = sequence["pitchSequence"].getArray())
        for (const auto& entry : *entries)
            if (entry.getDynamicObject() != nullptr && isFiniteNumber (entry["pitch"])
                && isFiniteNumber (entry["position"]))
                kept.add (entry);
    object->setProperty ("pitchSequence", kept);
    return result;
}
}   // namespace PitchSequenceJson
