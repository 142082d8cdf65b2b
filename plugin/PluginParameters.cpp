/*
 * Defines the public parameters with their ranges, defaults and text conversions, and brings saved
 * parameter trees into line with them. Each parameter comes from a helper whose text reader falls
 * back on the current value when the text is not a finite number. The constructor keeps one set as
 * the reference for ranges and defaults. Restoring and saving both look values up in that set,
 * snap them to legal ones, sort the children by id and stamp the version. Trees hold values in
 * real units, so normalised defaults are converted before they are written.
 */
#include "plugin/PluginParameters.h"

#include <cmath>

namespace ParameterText
{
namespace
{
// A maximum length of zero or less means no limit.
juce::String cut (const juce::String& text, int maximumLength)
{
    return maximumLength > 0 ? text.substring (0, maximumLength) : text;
}

// Halves away from zero; a small negative value keeps its sign and is shown as "-0".
double roundHalfAway (float value)
{
    return std::round ((double) value);
}
}   // namespace

juce::String pitchShiftToText (float value, int maximumLength)
{
    return cut (juce::String (roundHalfAway (value)), maximumLength);
}

float pitchShiftFromText (const juce::String& text)
{
    // Reads the leading number and ignores what follows it; text without a number gives 0.
    return (float) text.getDoubleValue();
}

juce::String powerToText (int value, int)
{
    return juce::String ((float) value);
}

juce::String outGainToText (float value, int maximumLength)
{
    // The cut comes after the unit is added, so a tight limit shortens the unit first: "-12.0 dB"
    // at length 5 becomes "-12.0".
    return cut (juce::String (value, 1) + " dB", maximumLength);
}

juce::String timingToText (float value, int maximumLength)
{
    return cut (juce::String (roundHalfAway (value)) + " ms", maximumLength);
}

juce::String keyToText (int value, int)
{
    // Only positive values need an added sign: 3 gives "+3", 0 gives "0" and -3 gives "-3".
    return value > 0 ? "+" + juce::String (value) : juce::String (value);
}

juce::String tuningToText (float value, int maximumLength)
{
    return cut (juce::String (value, 1) + " Hz", maximumLength);
}
}   // namespace ParameterText

namespace
{
juce::ParameterID idOf (const juce::Identifier& id)
{
    return juce::ParameterID { id.toString(), 1 };
}

// Text that reads as a non-finite number ("nan", "inf", "1e999") leaves a public parameter at its value: its text
// reader answers the value it holds. Through the framework such text became a NaN (or the range's end), and a NaN
// parameter reaches the voice. Host text entry and the editor's boxes both read text here. Each reader keeps a
// pointer to its own parameter, which owns the reader.
bool readsAsFiniteNumber (const juce::String& text)
{
    // Text without any number reads as 0 and therefore counts as finite, so plain words get past
    // this test.
    return std::isfinite (text.getDoubleValue());
}

std::unique_ptr<juce::RangedAudioParameter> floatParameter (const juce::Identifier& id, const char* name,
                                                            juce::NormalisableRange<float> range, float def,
                                                            juce::AudioParameterFloatAttributes attributes,
                                                            std::function<float (const juce::String&)> read = {})
{
    // Callers without a reader of their own get the plain float reading.
    if (! read)
        read = [] (const juce::String& text) { return text.getFloatValue(); };
    // The reader is built before the parameter exists, so it captures a shared slot that is filled
    // once construction is done. The slot holds a plain pointer: an owning one would make the
    // parameter keep itself alive.
    auto self = std::make_shared<juce::AudioParameterFloat*> (nullptr);
    auto parameter = std::make_unique<juce::AudioParameterFloat> (
        idOf (id), name, range, def,
        std::move (attributes)
            .withValueFromStringFunction (
                [self, read] (const juce::String& text)
                {
                    const auto value = read (text);
                    // Both tests are needed: "1e39" is finite as a double but becomes infinite as
                    // a float.
                    if (readsAsFiniteNumber (text) && std::isfinite (value))
                        return value;
                    // The slot is null only until the parameter has been constructed; 0 stands in
                    // until then.
                    return *self != nullptr ? (*self)->get() : 0.0f;
                }));
    *self = parameter.get();
    return parameter;
}

std::unique_ptr<juce::RangedAudioParameter> intParameter (const juce::Identifier& id, const char* name, int lo, int hi,
                                                          int def,
                                                          juce::AudioParameterIntAttributes attributes = {})
{
    // Same late-filled slot as in floatParameter, since this reader also has to answer the
    // parameter's current value.
    auto self = std::make_shared<juce::AudioParameterInt*> (nullptr);
    auto parameter = std::make_unique<juce::AudioParameterInt> (
        idOf (id), name, lo, hi, def,
        std::move (attributes)
            .withValueFromStringFunction (
                [self] (const juce::String& text)
                {
                    // The finite test reads the text as a double, while the result is its leading
                    // integer: "12.7" passes and gives 12.
                    if (readsAsFiniteNumber (text))
                        return text.getIntValue();
                    return *self != nullptr ? (*self)->get() : 0;
                }));
    *self = parameter.get();
    return parameter;
}

// An on/off parameter that stores exactly 0 or 1. A host may set any raw value in between (on from 0.5 up);
// kept as it came, that value would be reported back to the host as it is, and a restore that finds the
// rounded value already in place skips the parameter, so "off" restored over a raw 0.164 would still read 0.164.
class ToggleParameter final : public juce::AudioParameterBool
{
public:
    using juce::AudioParameterBool::AudioParameterBool;

private:
    void valueChanged (bool on) override
    {
        // Called through the base class, where getValue and setValue are public; the framework's
        // bool parameter overrides them as private.
        auto& parameter = static_cast<juce::AudioProcessorParameter&> (*this);
        const float exact = on ? 1.0f : 0.0f;
        // A raw 0.7 counts as on, so 1 is stored; a raw 0.164 counts as off, so 0 is stored.
        // Without the comparison, setValue and this callback would call each other without end.
        if (parameter.getValue() != exact)
            parameter.setValue (exact);   // stores the exact value and comes back here once, finding it in place
    }
};

std::unique_ptr<juce::RangedAudioParameter> boolParameter (const juce::Identifier& id, const char* name, bool def)
{
    auto self = std::make_shared<juce::AudioParameterBool*> (nullptr);
    auto parameter = std::make_unique<ToggleParameter> (
        idOf (id), name, def,
        juce::AudioParameterBoolAttributes().withValueFromStringFunction (
            [self] (const juce::String& text)
            {
                // Words such as "on" read as 0, which is finite, so they pass on to the word lists
                // below; "nan" stops here and keeps the current state.
                if (! readsAsFiniteNumber (text))
                    return *self != nullptr && (*self)->get();
                // The framework's own reading: its on and off words, else a number other than 0.
                const auto lower = text.toLowerCase();
                // The words go through the translation in force, so a localised interface accepts
                // its own on and off words.
                for (const auto& on : { TRANS ("on"), TRANS ("yes"), TRANS ("true") })
                    if (lower == on)
                        return true;
                for (const auto& off : { TRANS ("off"), TRANS ("no"), TRANS ("false") })
                    if (lower == off)
                        return false;
                return text.getIntValue() != 0;
            }));
    *self = parameter.get();
    return parameter;
}

const juce::Identifier typeParam { "PARAM" };
const juce::Identifier attrId { "id" };
const juce::Identifier attrValue { "value" };
const juce::Identifier attrVersion { "version" };
}   // namespace

// Each call builds a new, independent set, and the returned list owns it. The third number of a
// float range is its step, and snapping a saved value relies on it.
PluginParameter_v1::ParameterList PluginParameter_v1::createPublicParameterList()
{
    using namespace ParameterIds;
    using FloatAttributes = juce::AudioParameterFloatAttributes;
    using IntAttributes = juce::AudioParameterIntAttributes;
    const auto generic = juce::AudioProcessorParameter::genericParameter;

    ParameterList list;
    // A step of 0 leaves the range continuous, so snapping only limits the value to the two ends.
    list.push_back (floatParameter (pitchShift, "Pitch Shift", juce::NormalisableRange<float> (-2400.0f, 2400.0f, 0.0f),
                                    0.0f, FloatAttributes().withStringFromValueFunction (ParameterText::pitchShiftToText),
                                    ParameterText::pitchShiftFromText));
    list.push_back (intParameter (power, "Power", 0, 100, 65,
                                  IntAttributes().withLabel ("%").withStringFromValueFunction (ParameterText::powerToText)));
    list.push_back (intParameter (presence, "Presence", 0, 100, 10));
    list.push_back (floatParameter (outGain, "Out Gain", juce::NormalisableRange<float> (-12.0f, 12.0f, 0.1f), 0.0f,
                                    FloatAttributes().withLabel ("dB").withCategory (generic).withStringFromValueFunction (
                                        ParameterText::outGainToText)));
    list.push_back (intParameter (air, "Air", 0, 100, 50));
    list.push_back (intParameter (singerStyle, "Singer/Style", 0, 127, 0));
    list.push_back (intParameter (kero, "Kero", 0, 100, 0));
    list.push_back (intParameter (fuzzy, "Fuzzy", 0, 100, 15));
    list.push_back (intParameter (attack, "Attack", 0, 100, 50));
    // Steps are counted from the lower end: 12 lies 262 above -250, the nearest multiple of 5 is
    // 260, and the value becomes 10.
    list.push_back (floatParameter (timing, "Timing", juce::NormalisableRange<float> (-250.0f, 250.0f, 5.0f), 0.0f,
                                    FloatAttributes().withLabel ("ms").withCategory (generic).withStringFromValueFunction (
                                        ParameterText::timingToText)));
    list.push_back (boolParameter (keepVoicing, "Keep Voicing", false));
    list.push_back (boolParameter (guideTone, "GuideTone", true));
    list.push_back (intParameter (formant, "Formant", 0, 100, 50));
    list.push_back (intParameter (vibrato, "Vibrato", 0, 100, 50));
    list.push_back (intParameter (key, "Key", -12, 12, 0,
                                  IntAttributes().withStringFromValueFunction (ParameterText::keyToText)));
    list.push_back (floatParameter (tuning, "Tuning", juce::NormalisableRange<float> (415.3f, 466.2f, 0.1f), 440.0f,
                                    FloatAttributes().withLabel ("Hz").withCategory (generic).withStringFromValueFunction (
                                        ParameterText::tuningToText)));
    return list;
}

PluginParameter_v1::PluginParameter_v1()
    : references (createPublicParameterList())
{
    // The map holds plain pointers to parameters that the list owns, so an entry is valid only
    // while the list keeps its parameter.
    for (auto& p : references)
        referencesById[p->getParameterID()] = p.get();
}

// Answers null for an unknown id; callers use that to leave foreign children alone.
const juce::RangedAudioParameter* PluginParameter_v1::getReference (const juce::String& id) const
{
    const auto it = referencesById.find (id);
    return it != referencesById.end() ? it->second : nullptr;
}

// Takes and returns a value in real units, not the normalised 0 to 1. Values outside the range go
// to the nearer end: 130 in a range of 0 to 100 becomes 100.
float PluginParameter_v1::snapToRange (const juce::RangedAudioParameter& parameter, float value)
{
    const auto& range = parameter.getNormalisableRange();
    // NaN needs its own case because its comparisons are false, so limiting to the range could let
    // it through. The default is stored normalised and has to be converted first.
    if (std::isnan (value))
        return range.convertFrom0to1 (parameter.getDefaultValue());
    return range.snapToLegalValue (value);
}

// The child must already have a value, as a missing one would read as 0 and be snapped as if it
// had been saved; both callers fill it in first.
void PluginParameter_v1::snapValueOf (juce::ValueTree& child, const juce::RangedAudioParameter& reference) const
{
    const auto stored = (float) (double) child[attrValue];
    const auto snapped = snapToRange (reference, stored);
    // Written only when the value changes, so a legal value keeps the form in which it was stored.
    // The null argument keeps the change out of any undo history.
    if (std::isnan (stored) || snapped != stored)
        child.setProperty (attrValue, snapped, nullptr);
}

void PluginParameter_v1::sortChildrenById (juce::ValueTree& tree)
{
    struct ById
    {
        static int compareElements (const juce::ValueTree& a, const juce::ValueTree& b)
        {
            // Natural order compares runs of digits as numbers, so an id ending in 2 comes before
            // one ending in 10.
            return a[attrId].toString().compareNatural (b[attrId].toString());
        }
    } comparator;
    // The last argument asks for a stable sort: children with equal ids keep their relative order.
    tree.sort (comparator, nullptr, true);
}

// Changes the caller's tree in place, as a value tree is a handle to shared data. Afterwards each
// reference parameter has a child with a legal value. Children with unknown ids stay, with their
// values untouched.
void PluginParameter_v1::restoreParameters (juce::ValueTree& saved) const
{
    if (! saved.isValid() || ! saved.hasType (PluginParameter_v1::treeType))
        return;

    for (const auto& reference : references)
    {
        const auto id = reference->getParameterID();
        // The lookup finds the first child with this id, so an existing child is never doubled.
        auto child = saved.getChildWithProperty (attrId, id);
        if (! child.isValid())
        {
            child = juce::ValueTree (typeParam);
            child.setProperty (attrId, id, nullptr);
            // A tree saved without this parameter gets the default, so restoring does not depend
            // on what was set before.
            child.setProperty (attrValue, reference->convertFrom0to1 (reference->getDefaultValue()), nullptr);
            saved.appendChild (child, nullptr);
        }
    }

    for (const auto& reference : references)
    {
        auto child = saved.getChildWithProperty (attrId, reference->getParameterID());
        // By now each id has a child, but one that came with the saved tree may lack its value.
        if (! child.hasProperty (attrValue))
            child.setProperty (attrValue, reference->convertFrom0to1 (reference->getDefaultValue()), nullptr);
        snapValueOf (child, *reference);
    }

    // Sorted after the additions, since new children are appended at the end whatever their id.
    sortChildrenById (saved);
    saved.setProperty (attrVersion, 1, nullptr);
}

// Unlike restoring, this adds no missing parameters: it only completes and snaps the known
// children that are there.
void PluginParameter_v1::prepareParametersForSave (juce::ValueTree& copy) const
{
    if (! copy.hasType (PluginParameter_v1::treeType))
        return;

    copy.setProperty (attrVersion, 1, nullptr);
    // The loop goes over the children rather than the references, so a repeated id has each of its
    // children snapped, not just the first.
    for (auto child : copy)
        if (const auto* reference = getReference (child[attrId].toString()))
        {
            if (! child.hasProperty (attrValue))
                child.setProperty (attrValue, reference->convertFrom0to1 (reference->getDefaultValue()), nullptr);
            snapValueOf (child, *reference);
        }
    // Sorting waits until the loop is over, so the children are not reordered while they are being
    // walked.
    sortChildrenById (copy);
}
