/*
 * Pins down what hosts and saved songs depend on in the public parameters: their order, ranges,
 * defaults, display texts, text entry and step snapping, and how a saved tree is repaired. The
 * expected table serves both halves, as the reference for the created list and as the source of
 * default entries for a tree to restore. Several tests address parameters by their index in that
 * table, so a change of order affects them as well. Parameters work with values normalised to
 * 0..1, which is why the checks convert to and from real units.
 */
#include "plugin/PluginParameters.h"

#include <gtest/gtest.h>

#include <cmath>

namespace parametersTest
{

namespace
{
struct Expected
{
    const char* id;
    const char* name;
    // These are in real units, not normalised. An interval of 0 means a continuous range without
    // steps.
    float start, end, interval, defaultValue;
    const char* label;
};

// Host order, ranges, defaults and labels of the public parameters.
const Expected expectedParameters[] = {
    { "pitchShift", "Pitch Shift", -2400.0f, 2400.0f, 0.0f, 0.0f, "" },
    { "power", "Power", 0, 100, 1, 65, "%" },
    { "presence", "Presence", 0, 100, 1, 10, "" },
    { "outGain", "Out Gain", -12.0f, 12.0f, 0.1f, 0.0f, "dB" },
    { "air", "Air", 0, 100, 1, 50, "" },
    { "singerStyle", "Singer/Style", 0, 127, 1, 0, "" },
    { "kero", "Kero", 0, 100, 1, 0, "" },
    { "fuzzy", "Fuzzy", 0, 100, 1, 15, "" },
    { "attack", "Attack", 0, 100, 1, 50, "" },
    { "timing", "Timing", -250.0f, 250.0f, 5.0f, 0.0f, "ms" },
    { "keepVoicing", "Keep Voicing", 0, 1, 1, 0, "" },
    { "guideTone", "GuideTone", 0, 1, 1, 1, "" },
    { "formant", "Formant", 0, 100, 1, 50, "" },
    { "vibrato", "Vibrato", 0, 100, 1, 50, "" },
    { "key", "Key", -12, 12, 1, 0, "" },
    { "tuning", "Tuning", 415.3f, 466.2f, 0.1f, 440.0f, "Hz" },
};

juce::ValueTree paramChild (const char* id, const juce::var& value)
{
    juce::ValueTree child ("PARAM");
    child.setProperty ("id", id, nullptr);
    // A void value leaves the property out altogether, which gives an entry that has an id but no
    // value.
    if (! value.isVoid())
        child.setProperty ("value", value, nullptr);
    return child;
}

float valueOf (const juce::ValueTree& tree, const char* id)
{
    // Going through double also converts values stored as text. An id that is not in the tree
    // reads as 0.
    return (float) (double) tree.getChildWithProperty ("id", id)["value"];
}
}   // namespace

TEST (PublicParameters, SixteenInHostOrderWithRangesDefaultsAndLabels)
{
    const auto list = PluginParameter_v1::createPublicParameterList();
    // A wrong count stops the test here, before the loop could index past the end of either list.
    ASSERT_EQ (list.size(), std::size (expectedParameters));
    for (size_t i = 0; i < list.size(); ++i)
    {
        const auto& p = *list[i];
        const auto& e = expectedParameters[i];
        SCOPED_TRACE (e.id);
        EXPECT_EQ (p.getParameterID(), e.id);
        EXPECT_EQ (p.getVersionHint(), 1);
        EXPECT_EQ (p.getName (100), e.name);
        EXPECT_EQ (p.getLabel(), e.label);
        EXPECT_TRUE (p.isAutomatable());
        EXPECT_FALSE (p.isMetaParameter());
        EXPECT_FALSE (p.isOrientationInverted());
        EXPECT_EQ (p.getCategory(), juce::AudioProcessorParameter::genericParameter);
        const auto& range = p.getNormalisableRange();
        EXPECT_EQ (range.start, e.start);
        EXPECT_EQ (range.end, e.end);
        EXPECT_EQ (range.interval, e.interval);
        EXPECT_EQ (range.skew, 1.0f);
        // getDefaultValue is normalised, so it is converted back before the comparison; power, for
        // example, gives 0.65, which is 65 on its 0..100 range.
        EXPECT_EQ (p.convertFrom0to1 (p.getDefaultValue()), e.defaultValue);
    }
    // Each call makes new objects.
    EXPECT_NE (PluginParameter_v1::createPublicParameterList()[0].get(), list[0].get());
}

TEST (PublicParameters, ValueTexts)
{
    using namespace ParameterText;
    struct Case
    {
        juce::String text;
        const char* expected;
    };
    // The second argument is a maximum length, with 0 for no limit. It cuts the finished text,
    // unit included: "250 ms" at 2 becomes "25". Power and key ignore it, so -12 at 1 stays whole.
    // Halves round away from zero, as in -2.5 to "-3 ms", and a small negative pitch shift keeps
    // its sign as "-0".
    const Case cases[] = {
        { pitchShiftToText (1234.5f, 0), "1235" },
        { pitchShiftToText (-1234.5f, 0), "-1235" },
        { pitchShiftToText (-0.3f, 0), "-0" },
        { pitchShiftToText (-2400.0f, 0), "-2400" },
        { pitchShiftToText (-2400.0f, 3), "-24" },
        { powerToText (65, 1), "65" },
        { outGainToText (-12.0f, 0), "-12.0 dB" },
        { outGainToText (-12.0f, 4), "-12." },
        { timingToText (5.0f, 0), "5 ms" },
        { timingToText (-2.5f, 0), "-3 ms" },
        { timingToText (250.0f, 2), "25" },
        { tuningToText (440.0f, 0), "440.0 Hz" },
        { tuningToText (415.3f, 0), "415.3 Hz" },
        { tuningToText (466.2f, 5), "466.2" },
        { keyToText (3, 0), "+3" },
        { keyToText (0, 0), "0" },
        { keyToText (-12, 1), "-12" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.text, juce::String (c.expected));
}

TEST (PublicParameters, ParametersUseTheirTextsAndTheFrameworkDefaults)
{
    const auto list = PluginParameter_v1::createPublicParameterList();
    // getText expects a normalised value, so the real one is converted first. A maximum length of
    // 0 asks for the whole text.
    auto text = [&] (size_t index, float value, int maximumLength = 0)
    { return list[index]->getText (list[index]->convertTo0to1 (value), maximumLength); };
    EXPECT_EQ (text (0, -2400.0f, 3), "-24");
    EXPECT_EQ (text (1, 65.0f), "65");
    EXPECT_EQ (text (2, 10.0f), "10");   // framework default
    EXPECT_EQ (text (3, -12.0f), "-12.0 dB");
    EXPECT_EQ (text (9, -250.0f), "-250 ms");
    EXPECT_EQ (text (11, 1.0f), "On");   // framework default for switches
    EXPECT_EQ (text (14, 12.0f), "+12");
    EXPECT_EQ (text (15, 415.3f), "415.3 Hz");

    // pitchShift reads its text's leading number; other texts read 0.
    auto& pitchShift = *list[0];
    // Leading spaces and trailing words are skipped. "-1200" reads as 0.25 normalised, since -2400
    // + 0.25 * 4800 = -1200, and a text without a number reads as 0, the middle of the range.
    for (const auto& [input, expected] :
         { std::pair { "-1200", -1200.0f }, { "   -1200", -1200.0f }, { "-1200 cents", -1200.0f }, { "cents", 0.0f } })
        EXPECT_EQ (pitchShift.convertFrom0to1 (pitchShift.getValueForText (input)), expected) << input;
}

TEST (PublicParameters, TextReadingAsNoFiniteNumberLeavesEveryParameterAtItsValue)
{
    // Host text entry and the editor's boxes read text through the parameter: "nan" became a NaN parameter, and
    // "1e999" the end of the range.
    auto list = PluginParameter_v1::createPublicParameterList();
    for (auto& parameter : list)
    {
        parameter->setValue (1.0f);   // away from every default, switches included
        // getValueForText only returns a value and does not set the parameter. Returning the
        // current one means that a caller who applies the result changes nothing.
        const auto held = parameter->getValue();
        for (const auto* text : { "nan", "NaN", "inf", "-inf", "1e999", "-1e999", " nan dB" })
            EXPECT_EQ (parameter->getValueForText (text), held) << parameter->getParameterID() << " " << text;
        // Empty text need not keep the held value; the only demand is a finite result.
        EXPECT_TRUE (std::isfinite (parameter->getValueForText ("")));
    }
    // Finite texts still read as before.
    EXPECT_EQ (list[14]->convertFrom0to1 (list[14]->getValueForText ("5")), 5.0f);
    // Switches understand words as well as numbers, with no regard to the case used here.
    EXPECT_EQ (list[11]->getValueForText ("off"), 0.0f);
    EXPECT_EQ (list[11]->getValueForText ("On"), 1.0f);
    // 442.5 lies on the grid, 272 steps of 0.1 above 415.3, but float steps are not exact, hence
    // the tolerance.
    EXPECT_NEAR (list[15]->convertFrom0to1 (list[15]->getValueForText ("442.5")), 442.5f, 1e-3f);
}

TEST (PublicParameters, HostValuesSnapToTheStep)
{
    auto list = PluginParameter_v1::createPublicParameterList();
    auto& outGain = *list[3];
    // 0.5004 stands for -12 + 0.5004 * 24 = 0.0096 dB, and the nearest step of 0.1 is 0.
    outGain.setValue (0.5004f);
    EXPECT_NEAR (outGain.convertFrom0to1 (outGain.getValue()), 0.0f, 1e-4f);
    auto& timing = *list[9];
    // Steps count from the start of the range: 7.4 is 51.48 steps of 5 above -250, which rounds to
    // 51 and gives 5.
    timing.setValue (timing.convertTo0to1 (7.4f));
    EXPECT_EQ (timing.convertFrom0to1 (timing.getValue()), 5.0f);
}

TEST (ParametersTree, RestoreFillsDefaultsSnapsValuesAndSorts)
{
    const PluginParameter_v1 v1;
    juce::ValueTree saved ("Parameters");   // no "version", no "vibrato"
    // Each entry is a different kind of damage or rounding: above the range, between steps, text
    // without a number, NaN, an unknown id and a missing value. Only air is already valid. Numbers
    // stored as text have to be converted as well.
    const std::pair<const char*, juce::var> values[] = {
        { "tuning", "500" },      { "timing", "7.4" },      { "outGain", "0.04" },
        { "power", "65.4" },      { "key", "abc" },         { "pitchShift", std::numeric_limits<double>::quiet_NaN() },
        { "unknownThing", "42" }, { "fuzzy", juce::var() }, { "air", "77" },
    };
    for (const auto& [id, value] : values)
        saved.appendChild (paramChild (id, value), nullptr);
    // The remaining parameters are added at their defaults, so that vibrato is the only one with
    // no entry at all.
    for (const auto& e : expectedParameters)
        if (juce::String (e.id) != "vibrato" && ! saved.getChildWithProperty ("id", e.id).isValid())
            saved.appendChild (paramChild (e.id, e.defaultValue), nullptr);

    // The tree is changed in place; there is no result to pick up.
    v1.restoreParameters (saved);

    EXPECT_EQ ((int) saved["version"], 1);
    // Tuning 500 is limited to 466.2 and timing 7.4 snaps to 5. NaN, the missing fuzzy value and
    // the absent vibrato entry end at the defaults 0, 15 and 50.
    const std::pair<const char*, float> expected[] = {
        { "tuning", 466.2f },   { "timing", 5.0f },   { "outGain", 0.0f }, { "power", 65.0f }, { "key", 0.0f },
        { "pitchShift", 0.0f }, { "vibrato", 50.0f }, { "fuzzy", 15.0f },  { "air", 77.0f },
    };
    for (const auto& [id, value] : expected)
        EXPECT_NEAR (valueOf (saved, id), value, 1e-6f) << id;
    // An id that matches no parameter is kept with its value untouched, so restoring does not
    // discard it.
    EXPECT_EQ (saved.getChildWithProperty ("id", "unknownThing")["value"].toString(), "42");

    juce::StringArray order;
    for (const auto& child : saved)
        order.add (child["id"].toString());
    // Entries are sorted by id, not by host order, and the unknown one is sorted in with the rest.
    EXPECT_EQ (order.joinIntoString (","),
               "air,attack,formant,fuzzy,guideTone,keepVoicing,kero,key,outGain,pitchShift,power,presence,singerStyle,"
               "timing,tuning,unknownThing,vibrato");
}

TEST (ParametersTree, SnapsTimingHalfwayUpAndLeavesOtherTreesAlone)
{
    const PluginParameter_v1 v1;
    juce::ValueTree saved ("Parameters");
    saved.appendChild (paramChild ("timing", 7.5), nullptr);
    v1.restoreParameters (saved);
    // 7.5 is exactly 51.5 steps above -250, and the half goes up to step 52, which is 10.
    EXPECT_EQ (valueOf (saved, "timing"), 10.0f);
    // One entry was saved, and restoring added the other fifteen.
    EXPECT_EQ (saved.getNumChildren(), 16);

    // Both functions check the tree's type first: one not called "Parameters" gains neither
    // entries nor a version.
    juce::ValueTree other ("Other");
    other.appendChild (paramChild ("timing", 7.5), nullptr);
    v1.restoreParameters (other);
    v1.prepareParametersForSave (other);
    EXPECT_EQ (other.getNumChildren(), 1);
    EXPECT_FALSE (other.hasProperty ("version"));
}

TEST (ParametersTree, PrepareForSaveFillsMissingValuesButAddsNoChildren)
{
    const PluginParameter_v1 v1;
    juce::ValueTree copy ("Parameters");
    copy.appendChild (paramChild ("tuning", 1000.0), nullptr);
    copy.appendChild (paramChild ("kero", juce::var()), nullptr);
    copy.appendChild (paramChild ("air", 30.0), nullptr);
    v1.prepareParametersForSave (copy);
    EXPECT_EQ ((int) copy["version"], 1);
    // Unlike restoring, preparing for a save leaves absent parameters absent, so three entries
    // stay three. They are still sorted by id, limited to their ranges and given a default where
    // the value is missing.
    ASSERT_EQ (copy.getNumChildren(), 3);
    EXPECT_EQ (copy.getChild (0)["id"].toString(), "air");
    EXPECT_EQ (copy.getChild (1)["id"].toString(), "kero");
    EXPECT_EQ (valueOf (copy, "kero"), 0.0f);
    EXPECT_NEAR (valueOf (copy, "tuning"), 466.2f, 1e-6f);
}

}   // namespace parametersTest
