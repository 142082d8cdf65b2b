// Configuration readers: the 27 settings with their defaults and conversions, option digests,
// name-index maps, sections and the SequenceBundle head.
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "synthlib/core/ModelKeys.h"
#include "synthlib/core/NetworkConfig.h"

using namespace Dorn;

namespace
{
namespace mk = modelkeys;
using picojson::value;

// Only the letters a to z change, whatever the locale; digits and other bytes pass through. A
// digest put through this differs from its key table spelling in case alone, so it can show that
// an option is matched without regard to case.
std::string upper (std::string s)
{
    for (auto& c : s)
        if (c >= 'a' && c <= 'z')
            c = char (c - 'a' + 'A');
    return s;
}

/** A root holding a configuration with only the eight required settings. */
picojson::object minimalRoot()
{
    // The settings sit in an object nested under its own key, so a test that changes one has to
    // reach through the root. Each call builds a new root, which keeps the edits of one case out
    // of the next. The JSON types matter: six settings are numbers, one is an option digest held
    // as a string and one is a boolean. A string for the sample rate or a number for the control
    // column makes the read throw.
    picojson::object cfg;
    cfg[mk::kNetPitchRangeLow.digest] = value (-1200.0);
    cfg[mk::kNetPitchRangeHigh.digest] = value (2400.0);
    cfg[mk::kNetMinPhonemeDuration.digest] = value (0.01);
    cfg[mk::kNetMaxPhonemeDuration.digest] = value (1.0);
    cfg[mk::kNetHopSize.digest] = value (240.0);
    cfg[mk::kNetSampleRate.digest] = value (48000.0);
    cfg[mk::kNetFeatureKind.digest] = value (std::string (mk::kOptFeatureKindSpectral.digest));
    cfg[mk::kNetControlColumn.digest] = value (true);
    picojson::object root;
    root[mk::kNetConfig.digest] = value (cfg);
    return root;
}

TEST (NetworkConfig, RequiredSettingsOnlyGiveTheDefaults)
{
    const auto c = ReadNetworkConfig (minimalRoot());
    EXPECT_EQ (c.pitchRangeLow, -1200.0f);
    EXPECT_EQ (c.pitchRangeHigh, 2400.0f);
    // The JSON number is a double and the field a float. Exact comparison works because narrowing
    // 0.01 gives the same float as the literal 0.01f.
    EXPECT_EQ (c.minPhonemeDuration, 0.01f);
    EXPECT_EQ (c.hopSize, 240);
    EXPECT_EQ (c.sampleRate, 48000.0f);
    EXPECT_EQ (c.featureKind, 1);
    // Feature kind 1 takes no size, so the field stays 0 here. Kind 2 makes the size setting
    // mandatory.
    EXPECT_EQ (c.featureKindSize, 0);
    EXPECT_EQ (c.conditioningMode, 1);
    EXPECT_TRUE (c.coefficientList.empty());
    EXPECT_EQ (c.coefficientScale, 1.0f);
    EXPECT_EQ (c.controlColumn, 1);
    EXPECT_EQ (c.phaseColumns, 0);
    // The two pitch column modes have different defaults, 0 for the first and 2 for the second, so
    // one default cannot serve both.
    EXPECT_EQ (c.firstPitchColumnMode, 0);
    EXPECT_EQ (c.secondPitchColumnMode, 2);
    EXPECT_EQ (c.pitchContextCountFirst, 0);
    EXPECT_EQ (c.pitchContextCountSecond, 0);
    EXPECT_EQ (c.tableDivisions, 1);
    EXPECT_EQ (c.precedingContext, 0);
    EXPECT_EQ (c.followingContext, 0);
    EXPECT_EQ (c.trailingFeatureCount, 0);
    EXPECT_EQ (c.classFlagColumns, 0);
    EXPECT_EQ (c.fullContextEntries, 0);
    EXPECT_EQ (c.extraFlag, 0);
    EXPECT_EQ (c.extraCodeWidth, 0);
    EXPECT_EQ (c.altSynthSettingA, 0);
    EXPECT_EQ (c.altSynthSettingB, 1);
}

// One row of the table below. The edit runs on a minimal configuration that would otherwise read
// without error, so the outcome of a case comes from its own edit. A null check turns the row into
// a failure case, and only then is the failure text looked at.
struct ConfigCase
{
    const char* name;
    std::function<void (picojson::object&)> edit;       // edits the configuration object
    std::function<void (const NetworkConfig&)> check;   // null: the read must fail
    const char* failure = nullptr;                      // expected text, when checked
};

class NetworkConfigCases : public ::testing::TestWithParam<ConfigCase>
{
};

TEST_P (NetworkConfigCases, Read)
{
    const auto& c = GetParam();
    auto root = minimalRoot();
    // The non-const get returns a reference into the root, so the edit changes the document that
    // is read next. Editing a copy would leave the minimal settings in place.
    c.edit (root[mk::kNetConfig.digest].get<picojson::object>());
    if (c.check)
    {
        c.check (ReadNetworkConfig (root));
        return;
    }
    try
    {
        (void) ReadNetworkConfig (root);
        // FAIL records the failure and returns from the test body, so a read that succeeds ends
        // the case here without reaching the handler's text comparison.
        FAIL() << "expected a failure";
    }
    catch (const std::exception& e)
    {
        // Without an expected text, any standard exception passes the case. The text is pinned
        // only for type mismatches, where it shows which JSON type the reader asked for.
        if (c.failure != nullptr)
        {
            EXPECT_STREQ (e.what(), c.failure);
        }
    }
}

// picojson reports a failed check by throwing the condition's own source text. That is why the
// quoted message and the && are part of the expected string, and why the two constants differ only
// in the type at the end.
const char* kBoolMismatch = "\"type mismatch! call is<type>() before get<type>()\" && is<bool>()";
const char* kDoubleMismatch = "\"type mismatch! call is<type>() before get<type>()\" && is<double>()";

// Assigning through the index operator replaces a setting that the minimal configuration already
// has and adds one that it lacks, so the same helper serves required and optional settings.
void set (picojson::object& o, const mk::FixedKey& k, value v)
{
    o[k.digest] = std::move (v);
}
value digest (const mk::FixedKey& k)
{
    return value (std::string (k.digest));
}

// The rows also fix how numbers are converted. Integer settings truncate towards zero: a hop size
// of 240.9 reads as 240 and -3.7 as -3. A value the target type cannot hold throws instead of
// wrapping, such as 3.0e9 for the hop size or 1.0e300 for a float setting. Unknown option strings
// do not throw: the feature kind becomes 0, while a pitch column mode keeps its default. Row names
// become test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (
    Cases, NetworkConfigCases,
    ::testing::Values (
        ConfigCase { "feature_kind_upper_case",
                     [] (auto& o)
                     {
                         set (o, mk::kNetFeatureKind, value (upper (mk::kOptFeatureKindBandsFft.digest)));
                         // The size has to be supplied along with this kind. The row that selects
                         // the other kind 2 option without a size expects the read to throw.
                         set (o, mk::kNetFeatureKindSize, value (64.0));
                     },
                     [] (const NetworkConfig& c)
                     {
                         EXPECT_EQ (c.featureKind, 2);
                         EXPECT_EQ (c.featureKindSize, 64);
                     } },
        ConfigCase { "feature_kind_unknown_is_zero", [] (auto& o) { set (o, mk::kNetFeatureKind, value ("spectral")); },
                     [] (const NetworkConfig& c) { EXPECT_EQ (c.featureKind, 0); } },
        ConfigCase { "feature_kind_two_needs_size",
                     [] (auto& o) { set (o, mk::kNetFeatureKind, digest (mk::kOptFeatureKindBands)); }, nullptr },
        ConfigCase { "feature_kind_one_ignores_size", [] (auto& o) { set (o, mk::kNetFeatureKindSize, value ("x")); },
                     [] (const NetworkConfig& c) { EXPECT_EQ (c.featureKindSize, 0); } },
        ConfigCase { "conditioning_mode_match",
                     [] (auto& o) { set (o, mk::kNetConditioningMode, digest (mk::kOptFeatureKindBands)); },
                     [] (const NetworkConfig& c) { EXPECT_EQ (c.conditioningMode, 0); } },
        ConfigCase { "conditioning_mode_other",
                     [] (auto& o) { set (o, mk::kNetConditioningMode, digest (mk::kOptFeatureKindSpectral)); },
                     [] (const NetworkConfig& c) { EXPECT_EQ (c.conditioningMode, 1); } },
        ConfigCase { "pitch_column_modes",
                     [] (auto& o)
                     {
                         // Each column is given an option that differs from its default, so both
                         // fields must move: the first from 0 to 2, the second from 2 to 1.
                         // Leaving either setting unread would show.
                         set (o, mk::kNetFirstPitchColumnMode, digest (mk::kOptPitchColumnNone));
                         set (o, mk::kNetSecondPitchColumnMode, digest (mk::kOptPitchColumnRelative));
                     },
                     [] (const NetworkConfig& c)
                     {
                         EXPECT_EQ (c.firstPitchColumnMode, 2);
                         EXPECT_EQ (c.secondPitchColumnMode, 1);
                     } },
        ConfigCase { "pitch_column_unknown_keeps_default",
                     [] (auto& o) { set (o, mk::kNetSecondPitchColumnMode, value ("none")); },
                     [] (const NetworkConfig& c) { EXPECT_EQ (c.secondPitchColumnMode, 2); } },
        ConfigCase { "pitch_column_not_string", [] (auto& o) { set (o, mk::kNetFirstPitchColumnMode, value (1.0)); },
                     nullptr },
        ConfigCase { "hop_size_truncates", [] (auto& o) { set (o, mk::kNetHopSize, value (240.9)); },
                     [] (const NetworkConfig& c) { EXPECT_EQ (c.hopSize, 240); } },
        ConfigCase { "hop_size_negative_truncates", [] (auto& o) { set (o, mk::kNetHopSize, value (-3.7)); },
                     [] (const NetworkConfig& c) { EXPECT_EQ (c.hopSize, -3); } },
        ConfigCase { "hop_size_out_of_range", [] (auto& o) { set (o, mk::kNetHopSize, value (3.0e9)); }, nullptr },
        ConfigCase { "context_out_of_range", [] (auto& o) { set (o, mk::kNetPrecedingContext, value (-1.0e20)); },
                     nullptr },
        ConfigCase { "alt_setting_through_float",
                     [] (auto& o)
                     {
                         set (o, mk::kNetAltSynthSettingB, value (2.5));
                         // 16777217 is 2^24 + 1, the first whole number a float cannot hold. It
                         // rounds to 16777216, which shows that this integer setting passes
                         // through float before it becomes an integer. A direct conversion from
                         // double would keep the last digit.
                         set (o, mk::kNetAltSynthSettingA, value (16777217.0));
                     },
                     [] (const NetworkConfig& c)
                     {
                         // 2.5 is exact as a float, so the 2 comes from the truncation to an
                         // integer alone.
                         EXPECT_EQ (c.altSynthSettingB, 2);
                         EXPECT_EQ (c.altSynthSettingA, 16777216);
                     } },
        ConfigCase { "float_setting_out_of_range", [] (auto& o) { set (o, mk::kNetPitchRangeHigh, value (1.0e300)); },
                     nullptr },
        ConfigCase { "alt_setting_out_of_range", [] (auto& o) { set (o, mk::kNetAltSynthSettingA, value (1.0e300)); },
                     nullptr },
        ConfigCase { "control_column_number", [] (auto& o) { set (o, mk::kNetControlColumn, value (1.0)); }, nullptr,
                     kBoolMismatch },
        ConfigCase { "control_column_missing", [] (auto& o) { o.erase (mk::kNetControlColumn.digest); }, nullptr },
        ConfigCase { "sample_rate_string", [] (auto& o) { set (o, mk::kNetSampleRate, value ("48000")); }, nullptr,
                     kDoubleMismatch },
        ConfigCase { "coefficient_list_with_string",
                     [] (auto& o) {
                         // The first element is valid and the second is not. One bad element makes
                         // the whole read throw; it is neither skipped nor read as 0.
                         set (o, mk::kNetCoefficientList, value (picojson::array { value (1.0), value ("x") }));
                     },
                     nullptr, kDoubleMismatch },
        ConfigCase { "coefficient_list_empty",
                     [] (auto& o) { set (o, mk::kNetCoefficientList, value (picojson::array {})); },
                     [] (const NetworkConfig& c) { EXPECT_TRUE (c.coefficientList.empty()); } },
        ConfigCase { "coefficient_list_values",
                     [] (auto& o)
                     {
                         set (o, mk::kNetCoefficientList, value (picojson::array { value (0.1), value (2.0) }));
                         set (o, mk::kNetCoefficientScale, value (0.5));
                     },
                     [] (const NetworkConfig& c)
                     {
                         // List order is kept and each element is narrowed on its own, so the
                         // double 0.1 compares equal to 0.1f.
                         EXPECT_EQ (c.coefficientList, (std::vector<float> { 0.1f, 2.0f }));
                         EXPECT_EQ (c.coefficientScale, 0.5f);
                     } },
        ConfigCase { "optional_numbers_and_flags",
                     [] (auto& o)
                     {
                         // The seven numbers are all different, so two settings read from each
                         // other's keys would give wrong values below.
                         set (o, mk::kNetPrecedingContext, value (2.0));
                         set (o, mk::kNetFollowingContext, value (3.0));
                         set (o, mk::kNetTableDivisions, value (4.0));
                         set (o, mk::kNetExtraCodeWidth, value (5.0));
                         set (o, mk::kNetTrailingFeatureCount, value (6.0));
                         set (o, mk::kNetPitchContextCountFirst, value (7.0));
                         set (o, mk::kNetPitchContextCountSecond, value (8.0));
                         set (o, mk::kNetClassFlagColumns, value (true));
                         set (o, mk::kNetFullContextEntries, value (true));
                         set (o, mk::kNetExtraFlag, value (true));
                         set (o, mk::kNetPhaseColumns, value (true));
                     },
                     [] (const NetworkConfig& c)
                     {
                         EXPECT_EQ (c.precedingContext, 2);
                         EXPECT_EQ (c.followingContext, 3);
                         EXPECT_EQ (c.tableDivisions, 4);
                         EXPECT_EQ (c.extraCodeWidth, 5);
                         EXPECT_EQ (c.trailingFeatureCount, 6);
                         EXPECT_EQ (c.pitchContextCountFirst, 7);
                         EXPECT_EQ (c.pitchContextCountSecond, 8);
                         // Each flag defaults to 0 and reads as 1 when true, so the sum reaches 4
                         // only when all four were read.
                         EXPECT_EQ (c.classFlagColumns + c.fullContextEntries + c.extraFlag + c.phaseColumns, 4);
                     } },
        ConfigCase { "flag_as_number", [] (auto& o) { set (o, mk::kNetExtraFlag, value (1.0)); }, nullptr,
                     kBoolMismatch }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (NetworkConfig, MissingConfigurationFails)
{
    EXPECT_ANY_THROW (ReadNetworkConfig (picojson::object {}));
    picojson::object root;
    // A key that is present with a value of the wrong type has to fail just as an absent key does.
    root[mk::kNetConfig.digest] = value (1.0);
    EXPECT_ANY_THROW (ReadNetworkConfig (root));
}

TEST (NetworkConfig, NameIndexMapsAndCounts)
{
    picojson::object root;
    // An absent voice map is allowed and reads as empty, while an absent phoneme map is an error.
    EXPECT_TRUE (ConfigReadNameIndexMap (root, NameIndexMapMember::voices).empty());
    EXPECT_ANY_THROW (ConfigReadNameIndexMap (root, NameIndexMapMember::phonemes));

    picojson::object phonemes;
    phonemes["a"] = value (3.0);
    phonemes["b"] = value (0.0);
    root[mk::kNetPhonemeMap.digest] = value (phonemes);
    const auto map = ConfigReadNameIndexMap (root, NameIndexMapMember::phonemes);
    EXPECT_EQ (map.at ("a"), 3);
    // The count is the highest index plus one, not the number of entries: indices 3 and 0 give 4.
    // It can therefore size a table that is addressed by index, even when the indices have gaps.
    EXPECT_EQ (NameIndexMapPhonemeCount (map), 4);
    EXPECT_EQ (NameIndexMapPhonemeCount ({}), 1);
    // Negative indices never lower a count below its floor. The floor is 1 for phonemes and 0 for
    // voices, the same results as for an empty map.
    EXPECT_EQ (NameIndexMapPhonemeCount ({ { "x", -4 } }), 1);
    EXPECT_EQ (NameIndexMapVoiceCount ({}), 0);
    EXPECT_EQ (NameIndexMapVoiceCount ({ { "x", -4 } }), 0);
    EXPECT_EQ (NameIndexMapVoiceCount ({ { "x", 2 }, { "y", 0 } }), 3);
    // Adding one to the largest 32-bit index would overflow, so the count throws.
    EXPECT_ANY_THROW (NameIndexMapVoiceCount ({ { "x", INT32_MAX } }));

    phonemes["c"] = value ("x");
    // The root holds its own copy of the map, so the changed map has to be stored again before the
    // reader can see the new entry.
    root[mk::kNetPhonemeMap.digest] = value (phonemes);
    try
    {
        (void) ConfigReadNameIndexMap (root, NameIndexMapMember::phonemes);
        FAIL();
    }
    catch (const std::exception& e)
    {
        EXPECT_STREQ (e.what(), kDoubleMismatch);
    }
}

TEST (NetworkConfig, SectionsArePresenceTestedAndCopied)
{
    picojson::object root;
    // A null or false value still counts as present, because only the key is looked up. Presence
    // alone does not make a section readable: reading the null one below throws for its type.
    root[mk::kNetRecurrentSection.digest] = value();   // null
    root[mk::kNetSecondNetwork.digest] = value (false);
    EXPECT_TRUE (ConfigHasKey (root, SectionMember::recurrent));
    EXPECT_TRUE (ConfigHasKey (root, SectionMember::secondNetwork));
    try
    {
        (void) ConfigReadSection (root, SectionMember::recurrent);
        FAIL();
    }
    catch (const std::exception& e)
    {
        EXPECT_STREQ (e.what(), "\"type mismatch! call is<type>() before get<type>()\" && is<object>()");
    }
    EXPECT_ANY_THROW (ConfigReadSection (root, SectionMember::mainNetwork));

    // Declared outside the block so that it outlives the document. A section that only referred to
    // the document would dangle at the last check on it.
    ConfigSection copy;
    {
        auto doc = std::make_unique<picojson::object>();
        picojson::object inner, settings;
        inner["w"] = value (picojson::array { value (1.0) });
        settings["n"] = value (4.0);
        inner[mk::kNetRecurrentSettings.digest] = value (settings);
        (*doc)[mk::kNetRecurrentSection.digest] = value (inner);
        // The nested read goes two levels down, through the recurrent section to its settings, and
        // returns n = 4. The plain read on the next line stops one level earlier and finds w.
        copy = ConfigReadNestedSection (*doc);
        EXPECT_EQ (ConfigReadSection (*doc, SectionMember::recurrent).count ("w"), 1u);
    }
    EXPECT_EQ (copy.at ("n").get<double>(), 4.0);   // independent of the freed document

    picojson::object noSettings;
    // The outer section exists but is empty, so the throw comes from the missing inner settings.
    noSettings[mk::kNetRecurrentSection.digest] = value (picojson::object {});
    EXPECT_ANY_THROW (ConfigReadNestedSection (noSettings));
}

TEST (NetworkConfig, SequenceBundleHead)
{
    auto c = ReadNetworkConfig (minimalRoot());
    c.precedingContext = 2;
    c.extraCodeWidth = 3;
    SequenceBundleHead head;
    FillSequenceBundleHead (head, { { "a", 3 }, { "b", 0 } }, c, true, false);
    EXPECT_EQ (head.phonemeCount, 4);
    // A hop of 240 samples at 48000 samples per second gives 0.005 seconds per frame. The next
    // check widens the value to double to show that it is the nearest float to 0.005.
    EXPECT_EQ (head.framePeriod, 0.005f);
    EXPECT_DOUBLE_EQ (double (head.framePeriod), 0.004999999888241291);
    EXPECT_EQ (head.precedingContext, 2);
    EXPECT_EQ (head.extraCodeWidth, 3);
    EXPECT_EQ (head.secondNetworkPresent, 1);
    EXPECT_EQ (head.recurrentPresent, 0);
    EXPECT_EQ (head.minPhonemeDuration, 0.01f);
}
}   // namespace
