// The model-document reader: one error text for a missing member whatever its kind, optional
// members that leave the caller's field alone, number ranges, choices and the tensor forms.
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "synthlib/core/Base64.h"
#include "synthlib/core/DigestKey.h"
#include "synthlib/core/ModelDocument.h"
#include "synthlib/core/ModelKeys.h"

using namespace Dorn;

namespace
{
namespace mk = modelkeys;

// EXPECT_TRUE only records a parse error and goes on, so get still runs and throws if the value is
// no object. The result comes back by value, and the tests keep it in a local declared before the
// ModelObject that reads it.
picojson::object parseObject (const std::string& json)
{
    picojson::value v;
    const std::string error = picojson::parse (v, json);
    EXPECT_TRUE (error.empty()) << error;
    return v.get<picojson::object>();
}

// Runs one read and turns its failure into text that EXPECT_EQ can compare. Only
// std::runtime_error is caught: std::out_of_range and std::length_error derive from
// std::logic_error, so they pass through and fail the test. Range checks therefore use
// EXPECT_THROW instead.
std::string failureText (const std::function<void()>& read)
{
    try
    {
        read();
    }
    catch (const std::runtime_error& e)
    {
        return e.what();
    }
    // A fixed text rather than an empty one, so a read that wrongly succeeds shows up plainly in
    // the comparison.
    return "(no failure)";
}

// Builds a tensor string: the tag in clear, then the Base64 of the raw bytes in host order. Only
// the bytes are encoded, so a reader has to cut off the tag before decoding.
std::string typed (const char* tag, const void* data, size_t size)
{
    return tag + Base64Encode (data, size);
}

// The object is empty, so each read has to fail at the lookup, before a conversion, a length check
// or a choice fallback can come into play. The choice row shows that its fallback of 0 covers an
// unmatched value, not a missing member.
TEST (ModelDocument, EveryRequiredKindReportsAMissingMemberTheSameWay)
{
    const picojson::object empty;
    const ModelObject obj (empty, "test model");
    // The message must show the readable name, although the document itself stores members under
    // digests.
    const std::string expected = std::string ("test model: missing ") + mk::kTmHiddenWidth.name;
    const struct
    {
        const char* kind;
        std::function<void()> read;
    } cases[] = {
        { "value", [&] { (void) obj.require (mk::kTmHiddenWidth); } },
        { "int", [&] { (void) obj.requireInt (mk::kTmHiddenWidth); } },
        { "float", [&] { (void) obj.requireFloat (mk::kTmHiddenWidth); } },
        { "bool", [&] { (void) obj.requireBool (mk::kTmHiddenWidth); } },
        { "object", [&] { (void) obj.requireObject (mk::kTmHiddenWidth); } },
        { "array", [&] { (void) obj.requireArray (mk::kTmHiddenWidth); } },
        { "choice", [&] { (void) obj.requireChoice (mk::kTmHiddenWidth, {}, ChoiceCase::exact, 0); } },
        { "tensor", [&] { (void) obj.requireTensor (mk::kTmHiddenWidth, 0); } },
        { "floats", [&] { (void) obj.requireFloats (mk::kTmHiddenWidth, 0); } },
    };
    // The kind is printed on a mismatch because the expected text is the same for each row.
    for (const auto& c : cases)
        EXPECT_EQ (failureText (c.read), expected) << c.kind;

    // Names formed at run time are looked up by digest and reported by name.
    EXPECT_EQ (failureText ([&] { (void) obj.requireFloats (NamedMember ("conv1.weight"), 1); }),
               "test model: missing conv1.weight");
    // A nested object carries its parent's label.
    picojson::object outer;
    // Fixed keys are looked up by digest, so the member has to be stored under the digest and not
    // the name.
    outer[mk::kTmSizes.digest] = picojson::value (picojson::object {});
    // The parent ModelObject is a temporary that ends with this statement, so the nested one must
    // not depend on it. The picojson object in outer stays alive.
    const ModelObject sizes = ModelObject (outer, "test model").requireObject (mk::kTmSizes);
    EXPECT_EQ (failureText ([&] { (void) sizes.requireInt (mk::kTmInputWidth); }),
               std::string ("test model: missing ") + mk::kTmInputWidth.name);
}

TEST (ModelDocument, RequiredMembersConvertAndCheckTheirKind)
{
    // Keys given as plain strings are looked up as they stand, without a digest. The value 3e9 is
    // above the int32 limit of 2147483647 but fits a float, while 1e39 is above the float limit of
    // about 3.4e38.
    const auto members = parseObject (R"({"i": -7.9, "f": 0.1, "b": true, "s": "x", "big": 3e9, "huge": 1e39,
                                           "o": {"inner": 2}, "a": [1, 2]})");
    const ModelObject obj (members, "test model");
    EXPECT_EQ (obj.requireInt ("i"), -7);   // truncated toward zero
    // The JSON number is a double, and narrowing it gives the float nearest to 0.1, so exact
    // equality holds.
    EXPECT_EQ (obj.requireFloat ("f"), 0.1f);
    EXPECT_TRUE (obj.requireBool ("b"));
    EXPECT_EQ (obj.requireObject ("o").requireInt ("inner"), 2);
    EXPECT_EQ (obj.requireArray ("a").size(), 2u);

    EXPECT_THROW ((void) obj.requireInt ("big"), std::out_of_range);
    EXPECT_THROW ((void) obj.requireFloat ("huge"), std::out_of_range);
    // Exact as well: 3e9 is 5859375 * 512, and 5859375 fits the 24-bit float significand.
    EXPECT_EQ (obj.requireFloat ("big"), 3.0e9f);
    // A member of another kind fails with the JSON library's type-mismatch text.
    EXPECT_EQ (failureText ([&] { (void) obj.requireInt ("s"); }),
               "\"type mismatch! call is<type>() before get<type>()\" && is<double>()");
    // The type named in the text is the one asked for, not the one found: a number read as a bool
    // reports is<bool>.
    EXPECT_EQ (failureText ([&] { (void) obj.requireBool ("i"); }),
               "\"type mismatch! call is<type>() before get<type>()\" && is<bool>()");
    EXPECT_EQ (failureText ([&] { (void) obj.requireObject ("a"); }),
               "\"type mismatch! call is<type>() before get<type>()\" && is<object>()");
}

TEST (ModelDocument, OptionalMembersLeaveTheFieldWhenAbsent)
{
    const auto members = parseObject (R"({"i": 12.5, "f": -2.5, "b": false, "list": [1, 2.5], "bad": "x"})");
    const ModelObject obj (members, "test model");

    // The starting values differ from those in the document, so both an unwanted write and a
    // skipped one would show.
    int32_t i = 99;
    float f = 9.0f;
    bool b = true;
    // A uint8_t field is accepted as a flag too, and receives 0 or 1.
    uint8_t flag = 1;
    std::vector<float> list { 7.0f };
    EXPECT_FALSE (obj.readInt ("none", i));
    EXPECT_FALSE (obj.readFloat ("none", f));
    EXPECT_FALSE (obj.readBool ("none", b));
    EXPECT_FALSE (obj.readBool ("none", flag));
    EXPECT_FALSE (obj.readFloatList ("none", list));
    EXPECT_EQ (i, 99);
    EXPECT_EQ (f, 9.0f);
    EXPECT_TRUE (b);
    EXPECT_EQ (flag, 1);
    EXPECT_EQ (list, std::vector<float> { 7.0f });

    EXPECT_TRUE (obj.readInt ("i", i));
    EXPECT_TRUE (obj.readFloat ("f", f));
    EXPECT_TRUE (obj.readBool ("b", b));
    EXPECT_TRUE (obj.readBool ("b", flag));
    EXPECT_TRUE (obj.readFloatList ("list", list));
    // 12.5 is truncated to 12, as in the required read.
    EXPECT_EQ (i, 12);
    EXPECT_EQ (f, -2.5f);
    EXPECT_FALSE (b);
    EXPECT_EQ (flag, 0);
    // The list is replaced, not appended to: the earlier 7 is gone.
    EXPECT_EQ (list, (std::vector<float> { 1.0f, 2.5f }));

    // Present but of the wrong kind is a failure, not an absence.
    EXPECT_THROW (obj.readInt ("bad", i), std::runtime_error);
    EXPECT_THROW (obj.readFloatList ("bad", list), std::runtime_error);
}

TEST (ModelDocument, ChoicesMatchDigestsExactlyOrIgnoringCase)
{
    // Upper-casing changes only the hex letters a to f, so the exact comparison below fails only
    // because the digest contains at least one of them.
    std::string upper = mk::kOptWindowHann.digest;
    // toupper is undefined for negative values other than EOF, hence the cast to unsigned char.
    for (auto& c : upper)
        c = char (std::toupper (static_cast<unsigned char> (c)));
    picojson::object members;
    members["lower"] = picojson::value (std::string (mk::kOptWindowHann.digest));
    members["upper"] = picojson::value (upper);
    members["other"] = picojson::value (std::string ("hann"));
    members["number"] = picojson::value (1.0);
    const ModelObject obj (members, "test model");
    // The results 1 and 2 differ from the fallback -1, so the returned number tells which option
    // matched, if one did.
    const auto options = { ModelChoice { mk::kOptWindowTrapezoid, 1 }, ModelChoice { mk::kOptWindowHann, 2 } };

    EXPECT_EQ (obj.requireChoice ("lower", options, ChoiceCase::exact, -1), 2);
    EXPECT_EQ (obj.requireChoice ("upper", options, ChoiceCase::exact, -1), -1);
    EXPECT_EQ (obj.requireChoice ("upper", options, ChoiceCase::ignoreCase, -1), 2);
    EXPECT_EQ (obj.requireChoice ("other", options, ChoiceCase::ignoreCase, -1), -1);
    // The fallback covers unknown strings only; a member that is not a string throws.
    EXPECT_THROW ((void) obj.requireChoice ("number", options, ChoiceCase::exact, -1), std::runtime_error);

    int32_t field = 5;
    // The return value reports that the member is present, not that it matched an option.
    EXPECT_TRUE (obj.readChoice ("other", field, options, ChoiceCase::ignoreCase));
    EXPECT_EQ (field, 5);   // no match keeps the field
    EXPECT_FALSE (obj.readChoice ("none", field, options, ChoiceCase::ignoreCase));
    EXPECT_TRUE (obj.readChoice ("upper", field, options, ChoiceCase::ignoreCase));
    EXPECT_EQ (field, 2);
}

TEST (ModelDocument, TensorFormsByTag)
{
    const float floats[2] = { 1.5f, -2.0f };
    const uint16_t halves[3] = { 0x3C00, 0xC000, 0x7C00 };   // 1, -2, infinity
    const int32_t ints[2] = { 7, -3 };
    const picojson::value f32 (typed ("*F32", floats, sizeof (floats)));
    const picojson::value f16 (typed ("*F16", halves, sizeof (halves)));
    const picojson::value s32 (typed ("*S32", ints, sizeof (ints)));
    const picojson::value array (picojson::array { picojson::value (0.25), picojson::value (-4.0) });

    const auto a = ModelTensor::typedFloats (f32);
    EXPECT_EQ (a.form(), ModelTensor::Form::f32);
    EXPECT_EQ (a.floats(), (std::vector<float> { 1.5f, -2.0f }));

    const auto h = ModelTensor::typedFloats (f16);
    ASSERT_EQ (h.form(), ModelTensor::Form::f16);
    EXPECT_EQ (h.size(), 3);
    // half gives the stored bits, floatAt the converted value. 0xC000 has the sign bit set and
    // exponent 16; less the bias of 15 that is -2^1 = -2.
    EXPECT_EQ (h.half (1), 0xC000);
    EXPECT_EQ (h.floatAt (1), -2.0f);
    EXPECT_TRUE (std::isinf (h.floatAt (2)));
    EXPECT_EQ (h.floatAt (2, [] (uint32_t) { return 42.0f; }), 42.0f);   // the caller's conversion

    EXPECT_EQ (ModelTensor::typedFloats (array).floats(), (std::vector<float> { 0.25f, -4.0f }));
    // A tag of the wrong family or an unknown one gives form none without throwing, so callers
    // have to check the form.
    EXPECT_EQ (ModelTensor::typedFloats (s32).form(), ModelTensor::Form::none);
    EXPECT_EQ (ModelTensor::typedFloats (picojson::value ("*X32AAAA")).form(), ModelTensor::Form::none);
    EXPECT_EQ (ModelTensor::typedFloats (picojson::value (3.0)).size(), 0);
    // With a known tag the payload is decoded, and the padding sign in its middle is an error.
    EXPECT_THROW (ModelTensor::typedFloats (picojson::value ("*F32A=AA")), Base64Error);
    // A float tensor's array is checked whole before any element is read.
    EXPECT_THROW (
        ModelTensor::typedFloats (picojson::value (picojson::array { picojson::value (1.0), picojson::value ("x") })),
        std::runtime_error);

    const auto i = ModelTensor::typedInts (s32);
    ASSERT_EQ (i.form(), ModelTensor::Form::s32);
    EXPECT_EQ (i.intAt (0), 7);
    EXPECT_EQ (i.intAt (1), -3);
    EXPECT_FALSE (i.holdsFloats());
    // Integer reads accept a plain JSON array too, here turning -4.0 into -4.
    EXPECT_EQ (ModelTensor::typedInts (array).intAt (1), -4);
    EXPECT_EQ (ModelTensor::typedInts (f32).form(), ModelTensor::Form::none);
}

TEST (ModelDocument, RequiredTensorsHoldFloatsAndEnoughOfThem)
{
    const float floats[3] = { 1.0f, 2.0f, 3.0f };
    const int32_t ints[3] = { 1, 2, 3 };
    picojson::object members;
    members[DigestKey ("w")] = picojson::value (typed ("*F32", floats, sizeof (floats)));
    members[DigestKey ("i")] = picojson::value (typed ("*S32", ints, sizeof (ints)));
    const ModelObject obj (members, "test model");

    EXPECT_EQ (obj.requireTensor (NamedMember ("w"), 3).size(), 3);
    // The second argument is a minimum count: three floats satisfy 3 but not 4.
    EXPECT_EQ (failureText ([&] { (void) obj.requireTensor (NamedMember ("w"), 4); }), "test model: w is too short");
    EXPECT_EQ (failureText ([&] { (void) obj.requireTensor (NamedMember ("i"), 1); }),
               "test model: i is not a float tensor");

    // The float reader does not look at the tag.
    const auto asFloats = obj.requireFloats (NamedMember ("i"), 3);
    // The integer 3 seen as a float is a denormal of about 4.2e-45, so the test copies out the
    // bits and compares those. memcpy avoids reading a float through an integer pointer.
    uint32_t bits;
    std::memcpy (&bits, &asFloats[2], 4);
    EXPECT_EQ (bits, 3u);
    EXPECT_EQ (failureText ([&] { (void) obj.requireFloats (NamedMember ("w"), 4); }), "test model: w is too short");
}
}   // namespace
