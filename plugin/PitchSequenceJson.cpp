/*
 * Turns pitch frames into a sparse JSON object and back. On the way out, build makes the object
 * tree and write prints it into a memory block. On the way in, fromBlock parses a block and
 * filters out unusable numbers, and read converts such an object to frames. The total frame count
 * travels apart from the listed entries, so a frame without an edit needs no entry.
 */
#include "plugin/PitchSequenceJson.h"

#include "sequence/SequenceError.h"
#include "sequence/importers/JsonValues.h"

#include <cmath>
#include <limits>
#include <map>

namespace PitchSequenceJson
{
juce::var build (const std::vector<QO::TimeBasedPitchFrame>& frames)
{
    juce::Array<juce::var> pitchSequence;
    for (size_t i = 0; i < frames.size(); ++i)
    {
        // A skipped frame still counts in the total: four frames with only index 2 applicable give
        // a count of 4 and one entry at position 2.
        if (! frames[i].applicable)
            continue;
        auto* entry = new juce::DynamicObject();
        // The var takes shared ownership of the new object at once, so nothing has to delete it.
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
    // The stream grows the block ahead of need; flushing trims it to the bytes written.
    out.flush();
}

namespace
{
// Strings and booleans are refused, even where they would convert to a number.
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
    // A missing number passes; one that is present but not finite voids the whole object.
    for (const char* key : { "timeFramePeriodSeconds", "numFramesOverallSequence" })
        if (sequence.hasProperty (key) && ! isFiniteNumber (sequence[key]))
            return {};
    auto* object = new juce::DynamicObject();
    const juce::var result (object);
    // Copied into a new object because vars share their object: replacing the list in place would
    // change the caller's sequence too.
    for (const auto& property : source->getProperties())
        object->setProperty (property.name, property.value);
    juce::Array<juce::var> kept;
    // An entry without a pitch is dropped here, although read would take it as 0. Without an array
    // the kept list stays empty.
    if (const auto* entries = sequence["pitchSequence"].getArray())
        for (const auto& entry : *entries)
            if (entry.getDynamicObject() != nullptr && isFiniteNumber (entry["pitch"])
                && isFiniteNumber (entry["position"]))
                kept.add (entry);
    object->setProperty ("pitchSequence", kept);
    return result;
}

juce::var fromBlock (const juce::MemoryBlock& block)
{
    if (block.isEmpty())
        return {};
    try
    {
        const auto parsed = QO::jsonvalues::parseBytes (static_cast<const char*> (block.getData()), block.getSize(),
                                                        "pitch edits");
        // If the property is absent, the void default reaches the filter, which answers void as
        // well.
        return withFiniteNumbersOnly (parsed.getProperty ("TimeBasedPitchSequence", juce::var()));
    }
    catch (const QO::SequenceError&)
    {
        return {};
    }
}

namespace
{
bool isNumber (const juce::var& value)
{
    return value.isInt() || value.isInt64() || value.isDouble();
}

/** An integral number in 0..last, else -1. */
int64_t integerIn (const juce::var& value, int64_t last)
{
    if (! isNumber (value))
        return -1;
    const auto d = (double) value;
    // With last at 9, 3.0 passes and gives 3, while 3.5, -1 and 10 give -1.
    if (! std::isfinite (d) || d < 0.0 || d > (double) last || std::floor (d) != d)
        return -1;
    return (int64_t) d;   // integral and at most the int range: exact in a double
}
}   // namespace

QO::PitchSequence read (const juce::var& sequence)
{
    QO::PitchSequence result;
    if (! sequence.isObject())
        return result;

    const auto count = sequence["numFramesOverallSequence"];
    if (isNumber (count))
    {
        const auto d = (double) count;
        constexpr auto largest = (int64_t) std::numeric_limits<int>::max();
        // Limited before the cast, which is undefined for a double outside the integer's range:
        // 2.7 gives 2, 1e12 gives 2147483647, and 0.5 sets nothing.
        if (std::isfinite (d) && d >= 1.0)
            result.frameCount = d >= (double) largest ? largest : (int64_t) d;
    }
    if (result.frameCount <= 0)
        return result;

    // Keyed by position, so the entries come out in ascending order whatever their order in the
    // JSON. Storage grows with the listed elements, not with the stated frame count.
    std::map<int32_t, QO::PitchFrame> frames;
    if (const auto* elements = sequence["pitchSequence"].getArray())
        for (const auto& element : *elements)
        {
            const auto position = integerIn (element["position"], result.frameCount - 1);
            if (position < 0)
                continue;
            double pitch = 0.0;
            if (element.hasProperty ("pitch"))
            {
                const auto& p = element["pitch"];
                if (! isNumber (p))
                    continue;
                pitch = (double) p;
                // Tested as a double, because narrowing a value beyond the float range is
                // undefined: 1e39 is skipped here.
                if (! std::isfinite (pitch) || std::abs (pitch) > (double) std::numeric_limits<float>::max())
                    continue;
            }
            // Reached only after both checks, so a bad duplicate leaves the earlier frame as it
            // was and a rejected element creates none.
            auto& frame = frames[(int32_t) position];
            frame.pitch = (float) pitch;
            frame.applicable = (bool) element["applicable"];
        }
    result.entries.reserve (frames.size());
    for (const auto& [position, frame] : frames)
        result.entries.push_back ({ position, frame });
    return result;
}
}   // namespace PitchSequenceJson
