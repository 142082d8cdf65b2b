#pragma once
// The model-document reader every model loader uses: the document load, one checked accessor per
// member kind, the number conversions, choice strings and the one tensor decoder.
//
// Failures are the same for every loader:
//   - a required member that is absent: std::runtime_error "<where>: missing <name>", where being the
//     label the loader gave the object and name the member's plain key name;
//   - a member of the wrong JSON kind: picojson's type-mismatch std::runtime_error;
//   - a number outside the type it is read into: std::out_of_range;
//   - a tensor payload that is not base64: Base64Error.
// An absent optional member leaves the caller's field as it was.
//
//   const picojson::value doc = ModelDocumentLoad (blob, length);
//   const ModelObject root (doc.get<picojson::object>(), "timing model");
//   const ModelObject sizes = root.requireObject (modelkeys::kTmSizes);
//   model.hiddenWidth = sizes.requireInt (modelkeys::kTmHiddenWidth);
//   signal.readInt (modelkeys::kSigFftSize, config.fftSize);   // optional: kept when absent
//   const auto bias = weights.requireFloats (NamedMember ("linear.bias"), model.hiddenWidth);
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "synthlib/core/Json.h"
#include "synthlib/core/KernelTable.h"
#include "synthlib/core/ModelKeys.h"

namespace Dorn
{
/** Decodes a blob (ModelFileDecode), parses its text as one JSON value (text after the first value is
    ignored) and requires an object. Throws std::runtime_error with the parser's message on a syntax
    error and when the value is not an object. */
picojson::value ModelDocumentLoad (const void* blob, int64_t length);

/** The JSON number truncated toward zero; std::out_of_range when it is not finite or lies outside the
    signed 32-bit range. */
int32_t ModelNumberToInt (const picojson::value& v);
/** The JSON number rounded to single precision; std::out_of_range beyond the single-precision range. */
float ModelNumberToFloat (const picojson::value& v);

/** The key a member is stored under and the name error texts give it. */
struct MemberKey
{
    /** A fixed key of ModelKeys.h: its digest, named by its plain name. */
    MemberKey (const modelkeys::FixedKey& fixed) noexcept
        : key (fixed.digest)
        , name (fixed.name)
    {
    }
    /** A member stored under its own text (plain-text members, tests). */
    MemberKey (const char* plainKey) noexcept
        : key (plainKey)
        , name (plainKey)
    {
    }
    MemberKey (std::string_view storedKey, std::string_view plainName) noexcept
        : key (storedKey)
        , name (plainName)
    {
    }

    std::string_view key;
    std::string_view name;
};

/** The key of a member whose name is formed at run time (a layer's tensors): DigestKey of the name.
    Pass it wherever a MemberKey is asked for; it must outlive the call (a temporary does). */
class NamedMember
{
public:
    explicit NamedMember (std::string plainName);
    operator MemberKey() const noexcept { return { digest, name }; }

private:
    std::string name;
    std::string digest;
};

/** One option of a choice string and the value it selects. */
struct ModelChoice
{
    const modelkeys::FixedKey& option;
    int32_t value;
};

/** Whether a choice string is compared as stored or with ASCII capitals lowered first. */
enum class ChoiceCase
{
    exact,
    ignoreCase
};

/** The value of the first option whose digest equals the string v, else `otherwise`. A v that is not
    a string throws the type-mismatch error. */
int32_t ModelChoiceValue (const picojson::value& v, std::initializer_list<ModelChoice> options, ChoiceCase matching,
                          int32_t otherwise);

/** One tensor, decoded once. A typed string is a four-character tag followed by base64 of little-endian
    elements (one to three trailing payload bytes are ignored); an array holds one number per element.
    Array elements and any f16 payload are converted only when read. Holds a pointer into the document
    for arrays: the document must outlive the tensor. */
class ModelTensor
{
public:
    enum class Form
    {
        none,
        f32,
        f16,
        s32,
        array
    };

    /** Floats by the tag: "*F32" and "*F16" strings, and arrays whose every element is a number (else
        the type-mismatch error). Any other value has form none. */
    static ModelTensor typedFloats (const picojson::value& v);
    /** Integers by the tag: "*S32" strings and arrays (elements checked as they are read). Any other
        value has form none. */
    static ModelTensor typedInts (const picojson::value& v);
    /** Floats whatever the tag: a string of at least four characters is f32 after its tag (shorter:
        std::length_error); an array's elements are checked as they are read. Any other value has form
        none. */
    static ModelTensor untagged (const picojson::value& v);

    Form form() const noexcept { return tensorForm; }
    /** Whether the elements can be read as floats (f32, f16 or array). */
    bool holdsFloats() const noexcept;
    /** Elements held (0 for form none). */
    int64_t size() const noexcept;

    /** Element i of an f16 tensor as stored. */
    uint16_t half (int64_t i) const noexcept;
    /** Element i (below size()) as a float: f32 bits, f16 through halfToFloat (a kernel table's slot;
        null: HalfToFloatPortable), an array's number through ModelNumberToFloat. */
    float floatAt (int64_t i, KernelHalfToFloat halfToFloat = nullptr) const;
    /** Element i (below size()) of an s32 tensor, or an array's number through ModelNumberToInt. */
    int32_t intAt (int64_t i) const;
    /** Every element as floats, in order (forms s32 and none: none). */
    std::vector<float> floats (KernelHalfToFloat halfToFloat = nullptr) const;

private:
    static ModelTensor fromPayload (Form form, std::string_view typedText);
    static ModelTensor fromArray (const picojson::array& elements);

    Form tensorForm = Form::none;
    std::vector<uint8_t> bytes;
    const picojson::array* elements = nullptr;
};

/** A tensor value as floats, ModelTensor::untagged (...).floats(). */
std::vector<float> ReadTensorValues (const picojson::value& value);

/** One JSON object of a model document and the label its error texts carry. A view: the document and
    the label (a literal) must outlive it. */
class ModelObject
{
public:
    ModelObject (const picojson::object& members, std::string_view where) noexcept
        : object (&members)
        , label (where)
    {
    }

    const picojson::object& members() const noexcept { return *object; }
    std::string_view where() const noexcept { return label; }

    /** The member, or null when the object has none. */
    const picojson::value* find (MemberKey key) const;
    bool has (MemberKey key) const { return find (key) != nullptr; }
    /** The member; "<where>: missing <name>" when absent. */
    const picojson::value& require (MemberKey key) const;
    /** Throws std::runtime_error "<where>: <what>": a loader's own checks in the same form. */
    [[noreturn]] void fail (std::string_view what) const;

    // ---- required members, one accessor per kind ----
    int32_t requireInt (MemberKey key) const;
    float requireFloat (MemberKey key) const;
    bool requireBool (MemberKey key) const;
    /** A nested object, labelled like this one. */
    ModelObject requireObject (MemberKey key) const;
    const picojson::array& requireArray (MemberKey key) const;
    int32_t requireChoice (MemberKey key, std::initializer_list<ModelChoice> options, ChoiceCase matching,
                           int32_t otherwise) const;
    /** A typed tensor (ModelTensor::typedFloats) holding floats and at least minimumSize of them:
        "<where>: <name> is not a float tensor" or "<where>: <name> is too short" otherwise. */
    ModelTensor requireTensor (MemberKey key, int64_t minimumSize) const;
    /** The member's floats (ReadTensorValues): "<where>: <name> is too short" below minimumSize. */
    std::vector<float> requireFloats (MemberKey key, int64_t minimumSize) const;

    // ---- optional members: each answers whether the member was there ----
    bool readInt (MemberKey key, int32_t& field) const;
    bool readFloat (MemberKey key, float& field) const;
    bool readBool (MemberKey key, bool& field) const;
    /** A truth value kept as 1 or 0. */
    bool readBool (MemberKey key, uint8_t& field) const;
    /** An array of numbers, each through ModelNumberToFloat. */
    bool readFloatList (MemberKey key, std::vector<float>& field) const;
    /** A choice string; one that matches no option leaves the field as it was. */
    bool readChoice (MemberKey key, int32_t& field, std::initializer_list<ModelChoice> options,
                     ChoiceCase matching) const;

private:
    const picojson::object* object;
    std::string_view label;
};
}   // namespace Dorn
